// A twiddle table built while another thread publishes the same one loses the
// exchange: it frees its own copy and hands out the winner's. The hook makes
// that happen on one thread, every time; under AddressSanitizer a freed table
// still in use, or a lost copy never freed, is reported.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fft/passes.h"
#include "fft/twiddle_hook.h"
#include "plain/fft.h"
#include "stat.h"
#include "uniform_values.h"

namespace {

const double* winner = nullptr;

const double* tableOf(int kind, int lg, int isign) {
  return kind == 0 ? morvane_fft::passTwiddles(lg, isign) : morvane_fft::realftTwiddles(lg, isign);
}

// Publishes the table being built before its builder can.
void publishFirst(int kind, int lg, int isign) {
  morvane_fft::twiddlePublishHook = nullptr;
  winner = tableOf(kind, lg, isign);
}

TEST(TwiddleTables, ABuildThatLosesThePublicationUsesTheWinnersTable) {
  // Tables that no earlier call of this process has built: the pass with 2^6
  // factors (four1 of 128 points, forward) and the untangling of realft over
  // 2^7 points.
  const int lg[] = {6, 7};
  for (int kind = 0; kind < 2; kind++) {
    SCOPED_TRACE(kind == 0 ? "pass table" : "realft table");
    winner = nullptr;
    morvane_fft::twiddlePublishHook = publishFirst;
    const double* const lost = tableOf(kind, lg[kind], 1);
    morvane_fft::twiddlePublishHook = nullptr;
    ASSERT_NE(winner, nullptr);
    EXPECT_EQ(lost, winner);
    EXPECT_EQ(tableOf(kind, lg[kind], 1), winner);
    const long count = kind == 0 ? 1L << lg[kind] : (1L << lg[kind]) >> 1;
    for (long m = kind; m < count; m++)
      EXPECT_NEAR(std::hypot(winner[2 * m], winner[2 * m + 1]), 1.0, 1e-12) << m;
  }
  // The transforms that read them, against the plain transcription.
  for (const unsigned long n : {128ul, 256ul}) {
    std::vector<float> a = morvane_test::uniformValues(2 * n, 5), b = a;
    if (n == 128) {
      four1(a.data() - 1, n, 1);
      plain::four1(b.data() - 1, n, 1);
    } else {
      realft(a.data() - 1, n, 1);
      plain::realft(b.data() - 1, n, 1);
    }
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float))) << n;
  }
}

}  // namespace
