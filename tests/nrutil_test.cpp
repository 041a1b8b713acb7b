#include "nrutil.h"

#include <gtest/gtest.h>

#include "fatal.h"

TEST(Nrerror, WritesThreeLinesAndExitsWithStatusOne) {
  EXPECT_NR_FATAL(nrerror("something failed"), "something failed");
  char text[] = "classic char array";
  EXPECT_NR_FATAL(nrerror(text), "classic char array");
}

TEST(Nrerror, LeakedWorkStorageOnFatalPathIsNotReported) {
  EXPECT_NR_FATAL(
      {
        float* v = vector(1, 10);
        v[1] = 1.0f;
        nrerror("after allocating");
      },
      "after allocating");
}
