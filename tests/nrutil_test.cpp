/*
 * Checks the bounds-based vector, matrix and tensor allocators and the fatal exit they share. The
 * template helpers take an allocator with its matching release function, ask malloc whether each
 * offset pointer leads back to the start of a block, check the layout by pointer differences and
 * release with the bounds used to allocate. The tests run those helpers over ordinary, empty and
 * far negative index ranges. Impossible requests go through the fatal-path macros, which compare
 * the exit and its message, so the wording and block numbers of those messages are part of what is
 * fixed here.
 */
#include "nrutil.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <climits>
#include <cstring>

#include "fatal.h"

namespace {

// True when p is the start of a live malloc block of at least `bytes` bytes.
// (malloc_usable_size is only defined on block starts; ASan reports misuse.)
bool blockStart(const void* p, std::size_t bytes) {
  // Compares with >= because malloc may round a request up, so the usable size can exceed what was
  // asked for.
  return malloc_usable_size(const_cast<void*>(p)) >= bytes;
}

TEST(Nrerror, WritesThreeLinesAndExitsWithStatusOne) {
  // Passes a string literal here and a writable char array below, so the parameter type has to
  // accept both.
  EXPECT_NR_FATAL(nrerror("something failed"), "something failed");
  char text[] = "classic char array";
  EXPECT_NR_FATAL(nrerror(text), "classic char array");
}

TEST(Nrerror, LeakedWorkStorageOnFatalPathIsNotReported) {
  // The vector is deliberately not freed: a numerical routine that fails midway leaves its work
  // storage allocated in the same way, and the expected output must still be the message alone.
  EXPECT_NR_FATAL(
      {
        float* v = vector(1, 10);
        v[1] = 1.0f;
        nrerror("after allocating");
      },
      "after allocating");
}

// Every vector type: v[lo..hi] lie in one block that starts at v + lo.
template <class T>
void checkVector(T* (*alloc)(long, long), void (*release)(T*, long, long), long lo, long hi) {
  // The returned pointer is offset, so only v + lo is a real block address. For -7..-3 there are
  // five elements and the block starts at v - 7; passing v itself to malloc_usable_size would be
  // invalid.
  T* v = alloc(lo, hi);
  const long n = hi - lo + 1;
  EXPECT_TRUE(blockStart(v + lo, n * sizeof(T)));
  // Writes the whole range before reading any of it back, so two indices sharing storage would
  // show up as a wrong value. The values run from 1 to n, at most 11 for the ranges below, and so
  // fit an unsigned char too.
  for (long i = lo; i <= hi; i++) v[i] = static_cast<T>(i - lo + 1);
  for (long i = lo; i <= hi; i++) EXPECT_EQ(v[i], static_cast<T>(i - lo + 1));
  release(v, lo, hi);
}

TEST(Allocators, VectorsOverAnyIndexRange) {
  // Covers the usual base 1, base 0, a range across zero, one wholly below zero and one far above
  // it.
  const long ranges[][2] = {{1, 10}, {0, 9}, {-5, 5}, {-7, -3}, {1000, 1002}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(testing::Message() << r[0] << ".." << r[1]);
    checkVector<float>(vector, free_vector, r[0], r[1]);
    checkVector<int>(ivector, free_ivector, r[0], r[1]);
    checkVector<unsigned char>(cvector, free_cvector, r[0], r[1]);
    checkVector<unsigned long>(lvector, free_lvector, r[0], r[1]);
    checkVector<double>(dvector, free_dvector, r[0], r[1]);
  }
  // 0..n-1 is a plain array.
  float* plain = vector(0, 3);
  // With a lower bound of 0 the offset vanishes, so the returned pointer is itself the start of
  // the block.
  EXPECT_TRUE(blockStart(plain, 4 * sizeof(float)));
  free_vector(plain, 0, 3);
}

// Row-pointer matrices: two blocks, rows one after another in the second.
template <class T>
void checkMatrix(T** (*alloc)(long, long, long, long), void (*release)(T**, long, long, long, long),
                 long r0, long r1, long c0, long c1) {
  T** m = alloc(r0, r1, c0, c1);
  const long nrow = r1 - r0 + 1, ncol = c1 - c0 + 1;
  // The first block holds one pointer per row and the second holds nrow * ncol elements. Both are
  // reached through the lower bounds, since neither m nor m[r0] need point into its block when a
  // bound is not zero.
  EXPECT_TRUE(blockStart(m + r0, nrow * sizeof(T*)));
  EXPECT_TRUE(blockStart(m[r0] + c0, nrow * ncol * sizeof(T)));
  for (long i = r0; i <= r1; i++) {
    if (i > r0) {
      EXPECT_EQ(m[i], m[i - 1] + ncol);
    }
    for (long j = c0; j <= c1; j++) {
      // Measures from the first element, so the bases cancel out. With rows -2..0 and columns
      // -1..1, ncol is 3 and m[0][1] lies 2 * 3 + 2 = 8 elements in, the last of nine.
      EXPECT_EQ(&m[i][j] - &m[r0][c0], (i - r0) * ncol + (j - c0));
      m[i][j] = static_cast<T>((i - r0) * ncol + (j - c0));
    }
  }
  release(m, r0, r1, c0, c1);
}

TEST(Allocators, MatricesAreContiguousRowMajor) {
  float** m = matrix(1, 3, 1, 4);
  EXPECT_EQ(m[2], m[1] + 4);
  // Two full rows of four plus three columns give 11, which shows there is no padding between
  // rows.
  EXPECT_EQ(&m[3][4] - &m[1][1], 11);
  free_matrix(m, 1, 3, 1, 4);
  const long shapes[][4] = {{1, 3, 1, 4}, {0, 2, 0, 1}, {-2, 0, -1, 1}, {5, 5, -3, -3}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(testing::Message() << s[0] << ".." << s[1] << " x " << s[2] << ".." << s[3]);
    checkMatrix<float>(matrix, free_matrix, s[0], s[1], s[2], s[3]);
    checkMatrix<double>(dmatrix, free_dmatrix, s[0], s[1], s[2], s[3]);
    checkMatrix<int>(imatrix, free_imatrix, s[0], s[1], s[2], s[3]);
  }
}

TEST(Allocators, BorrowedMatricesShareTheCallersElements) {
  float a[6] = {1, 2, 3, 4, 5, 6};
  // Only the row pointers are allocated; the elements stay in the local array. Row 2 therefore
  // starts at a[3], and the write to c[2][3] lands in a[5].
  float** c = convert_matrix(a, 1, 2, 1, 3);
  EXPECT_EQ(&c[1][1], &a[0]);
  EXPECT_EQ(&c[1][3], &a[2]);
  EXPECT_EQ(&c[2][1], &a[3]);
  EXPECT_TRUE(blockStart(c + 1, 2 * sizeof(float*)));
  c[2][3] = 60;
  free_convert_matrix(c, 1, 2, 1, 3);
  // Reads the array after the release, because freeing the view must drop the row pointers and
  // leave the caller's elements alone.
  EXPECT_EQ(a[5], 60);
  EXPECT_EQ(a[0], 1);

  float** c0 = convert_matrix(a, -1, 0, 0, 2);  // other bases
  EXPECT_EQ(&c0[-1][0], &a[0]);
  EXPECT_EQ(&c0[0][2], &a[5]);
  free_convert_matrix(c0, -1, 0, 0, 2);

  float** big = matrix(1, 3, 1, 3);
  for (int i = 1; i <= 3; i++)
    for (int j = 1; j <= 3; j++) big[i][j] = 10.0f * i + j;
  // The first four bounds select rows and columns of big, and the last two give the lower bounds
  // of the view. sub[1][2] is therefore big[2][3], and the view is released with its own bounds
  // 1..2, not with those of big.
  float** sub = submatrix(big, 2, 3, 2, 3, 1, 1);
  EXPECT_EQ(&sub[1][1], &big[2][2]);
  EXPECT_EQ(&sub[2][2], &big[3][3]);
  EXPECT_TRUE(blockStart(sub + 1, 2 * sizeof(float*)));
  sub[1][2] = -1;
  EXPECT_EQ(big[2][3], -1);
  free_submatrix(sub, 1, 2, 1, 2);
  float** shifted = submatrix(big, 1, 2, 1, 3, 0, 5);  // new bases 0 and 5
  EXPECT_EQ(&shifted[0][5], &big[1][1]);
  // New column 7 is two past base 5, hence old column 1 + 2 = 3, and new row 1 is old row 2.
  EXPECT_EQ(&shifted[1][7], &big[2][3]);
  free_submatrix(shifted, 0, 1, 5, 7);
  // Both views are gone by now, yet big still holds 10 * 3 + 3 here. Its storage belongs to the
  // matrix call and is released last.
  EXPECT_EQ(big[3][3], 33);
  free_matrix(big, 1, 3, 1, 3);
}

template <class T>
void checkTensor(T*** (*alloc)(long, long, long, long, long, long),
                 void (*release)(T***, long, long, long, long, long, long), long r0, long r1,
                 long c0, long c1, long d0, long d1) {
  T*** t = alloc(r0, r1, c0, c1, d0, d1);
  const long nrow = r1 - r0 + 1, ncol = c1 - c0 + 1, ndep = d1 - d0 + 1;
  // Three blocks are expected: row pointers, one column pointer for each row and column pair, and
  // the elements.
  EXPECT_TRUE(blockStart(t + r0, nrow * sizeof(T**)));
  EXPECT_TRUE(blockStart(t[r0] + c0, nrow * ncol * sizeof(T*)));
  EXPECT_TRUE(blockStart(t[r0][c0] + d0, nrow * ncol * ndep * sizeof(T)));
  for (long i = r0; i <= r1; i++)
    for (long j = c0; j <= c1; j++)
      for (long k = d0; k <= d1; k++) {
        // For 1..2 by 1..3 by 1..4, the last element gives (1 * 3 + 2) * 4 + 3 = 23. The shapes
        // used below stay small enough for this number to fit an unsigned char.
        const long flat = ((i - r0) * ncol + (j - c0)) * ndep + (k - d0);
        EXPECT_EQ(&t[i][j][k] - &t[r0][c0][d0], flat);
        t[i][j][k] = static_cast<T>(flat);
      }
  release(t, r0, r1, c0, c1, d0, d1);
}

TEST(Allocators, TensorsAreContiguousLastIndexFastest) {
  float*** t = f3tensor(1, 2, 1, 3, 1, 4);
  EXPECT_EQ(&t[2][3][4] - &t[1][1][1], 23);
  free_f3tensor(t, 1, 2, 1, 3, 1, 4);
  const long shapes[][6] = {{1, 2, 1, 3, 1, 4}, {0, 1, 0, 0, 0, 2}, {-1, 1, -2, -1, 3, 4}};
  for (const auto& s : shapes) {
    checkTensor<float>(f3tensor, free_f3tensor, s[0], s[1], s[2], s[3], s[4], s[5]);
    checkTensor<unsigned char>(c3tensor, free_c3tensor, s[0], s[1], s[2], s[3], s[4], s[5]);
  }
}

// Empty shapes allocate and release without writing outside any block (the
// sanitizer build checks the writes).
TEST(Allocators, EmptyShapes) {
  // An upper bound one below the lower bound means zero elements and is a valid request. One step
  // lower the extent turns negative, and the death tests expect a failure.
  free_vector(vector(1, 0), 1, 0);
  free_dvector(dvector(-3, -4), -3, -4);
  const long shapes[][4] = {{1, 0, 1, 5}, {1, 5, 1, 0}, {1, 0, 1, 0}, {-2, -3, 4, 3}};
  for (const auto& s : shapes) {
    free_matrix(matrix(s[0], s[1], s[2], s[3]), s[0], s[1], s[2], s[3]);
    free_dmatrix(dmatrix(s[0], s[1], s[2], s[3]), s[0], s[1], s[2], s[3]);
    free_imatrix(imatrix(s[0], s[1], s[2], s[3]), s[0], s[1], s[2], s[3]);
    float a[1] = {0};
    free_convert_matrix(convert_matrix(a, s[0], s[1], s[2], s[3]), s[0], s[1], s[2], s[3]);
  }
  float** big = matrix(1, 2, 1, 2);
  // Selecting old rows 2..1 gives no rows, so the view has new rows 1..0 and is released with
  // those bounds.
  free_submatrix(submatrix(big, 2, 1, 1, 2, 1, 1), 1, 0, 1, 2);
  free_matrix(big, 1, 2, 1, 2);
  // A matrix with rows but no columns: every row pointer is the same.
  float** noColumns = matrix(1, 3, 1, 0);
  // Each row pointer is the previous one plus ncol, and ncol is zero here.
  EXPECT_EQ(noColumns[1], noColumns[3]);
  free_matrix(noColumns, 1, 3, 1, 0);

  // Puts the zero extent in each dimension in turn, then in all three, then in the rows alone with
  // other bases. An empty outer dimension leaves no first row pointer to write, which is where a
  // careless setup would go outside its block.
  const long tshapes[][6] = {{1, 0, 1, 3, 1, 4},
                             {1, 2, 1, 0, 1, 4},
                             {1, 2, 1, 3, 1, 0},
                             {1, 0, 1, 0, 1, 0},
                             {0, -1, -5, -2, 0, 0}};
  for (const auto& s : tshapes) {
    free_f3tensor(f3tensor(s[0], s[1], s[2], s[3], s[4], s[5]), s[0], s[1], s[2], s[3], s[4], s[5]);
    free_c3tensor(c3tensor(s[0], s[1], s[2], s[3], s[4], s[5]), s[0], s[1], s[2], s[3], s[4], s[5]);
  }
}

// Impossible requests end in the allocator's own message: negative extents,
// and sizes whose byte count overflows or that malloc refuses.
const long kHuge = LONG_MAX / 2;

// A request that reaches malloc and is refused. AddressSanitizer (run with
// allocator_may_return_null=1) warns on stderr before returning null, so under
// it only the end of stderr is fixed; elsewhere the whole of it is.
#if defined(__SANITIZE_ADDRESS__)
#define EXPECT_REFUSED_BY_MALLOC(statement, message) \
  EXPECT_EXIT(                                       \
      {                                              \
        ::morvane_test::enterFatalPath();            \
        statement;                                   \
      },                                             \
      ::testing::ExitedWithCode(1), ::morvane_test::nrFatalPattern(message).substr(1))
#else
#define EXPECT_REFUSED_BY_MALLOC(statement, message) EXPECT_NR_FATAL(statement, message)
#endif

TEST(AllocatorsDeathTest, VectorsReportTheirOwnFailure) {
  EXPECT_NR_FATAL(vector(1, -5), "allocation failure in vector()");
  // With a 64-bit long, kHuge + 1 is 2^62, and 2^62 floats take 2^64 bytes, which wraps to 0 in a
  // size_t. The size has to be checked before the multiplication, or malloc would be asked for
  // almost nothing and succeed.
  EXPECT_NR_FATAL(vector(0, kHuge), "allocation failure in vector()");
  // Here even hi - lo overflows a long, so the extent cannot be computed by plain signed
  // subtraction.
  EXPECT_NR_FATAL(vector(LONG_MIN, LONG_MAX), "allocation failure in vector()");
  EXPECT_NR_FATAL(ivector(3, 1), "allocation failure in ivector()");
  EXPECT_NR_FATAL(ivector(0, kHuge), "allocation failure in ivector()");
  EXPECT_NR_FATAL(cvector(3, 1), "allocation failure in cvector()");
  // One-byte elements keep the size at 2^62 - 1 bytes, which does not overflow. The request gets
  // as far as malloc, hence the other macro.
  EXPECT_REFUSED_BY_MALLOC(cvector(1, kHuge), "allocation failure in cvector()");
  EXPECT_NR_FATAL(lvector(3, 1), "allocation failure in lvector()");
  EXPECT_NR_FATAL(lvector(1, kHuge), "allocation failure in lvector()");
  EXPECT_NR_FATAL(dvector(3, 1), "allocation failure in dvector()");
  EXPECT_NR_FATAL(dvector(1, kHuge), "allocation failure in dvector()");
}

TEST(AllocatorsDeathTest, MatricesNameTheFailingBlock) {
  // The element types differ in their return type, so each entry fills just one of the three
  // function pointers and the lambda below calls whichever is set. All three kinds must report the
  // name matrix(); failure 1 means the row pointers and failure 2 the elements.
  struct Case {
    const char* name;
    float** (*f)(long, long, long, long);
    double** (*d)(long, long, long, long);
    int** (*i)(long, long, long, long);
  } kinds[] = {{"float", matrix, nullptr, nullptr},
               {"double", nullptr, dmatrix, nullptr},
               {"int", nullptr, nullptr, imatrix}};
  for (const Case& k : kinds) {
    SCOPED_TRACE(k.name);
    auto call = [&](long r0, long r1, long c0, long c1) {
      if (k.f) k.f(r0, r1, c0, c1);
      if (k.d) k.d(r0, r1, c0, c1);
      if (k.i) k.i(r0, r1, c0, c1);
    };
    EXPECT_NR_FATAL(call(1, -5, 1, 3), "allocation failure 1 in matrix()");
    EXPECT_NR_FATAL(call(0, kHuge, 1, 3), "allocation failure 1 in matrix()");
    EXPECT_NR_FATAL(call(1, 3, 1, -5), "allocation failure 2 in matrix()");
    EXPECT_NR_FATAL(call(1, 3, 1, kHuge), "allocation failure 2 in matrix()");
    // Zero rows times a negative column count is zero, so testing only the product would let this
    // through. The column extent needs its own check.
    EXPECT_NR_FATAL(call(1, 0, 1, -5), "allocation failure 2 in matrix()");
  }
}

// Bounds whose offset pointers cannot be formed by plain address arithmetic:
// an index whose byte offset overflows a long (near LONG_MAX, where the row
// loops would also overflow), or a base pointer that would wrap around the
// address space (2^60 floats below the block). Each ends in the message of the
// block whose pointer it is, before any arithmetic on the bounds.
TEST(AllocatorsDeathTest, BoundsBeyondTheAddressSpace) {
  constexpr long kMax = LONG_MAX;
  // As a float index this is 2^62 bytes, which fits a long but would wrap the base pointer. As an
  // unsigned long index it is 2^63 bytes, which already overflows a long.
  constexpr long kFar = 1L << 60;
  float a[4] = {0};
  float** big = matrix(1, 2, 1, 2);
  // The lambdas must capture nothing to convert to plain function pointers, so the array and
  // matrix arrive as arguments. The two constants can still be used inside because they are
  // constexpr.
  struct Case {
    const char* call;
    void (*run)(float* a, float** big);
    const char* message;
  } cases[] = {
      {"vector(2^60, 2^60 + 3)", [](float*, float**) { vector(kFar, kFar + 3); },
       "allocation failure in vector()"},
      {"ivector(LONG_MAX - 3, LONG_MAX)", [](float*, float**) { ivector(kMax - 3, kMax); },
       "allocation failure in ivector()"},
      {"cvector(LONG_MAX - 3, LONG_MAX)", [](float*, float**) { cvector(kMax - 3, kMax); },
       "allocation failure in cvector()"},
      {"lvector(2^60, 2^60 + 3)", [](float*, float**) { lvector(kFar, kFar + 3); },
       "allocation failure in lvector()"},
      {"dvector(-LONG_MAX, 3 - LONG_MAX)", [](float*, float**) { dvector(-kMax, 3 - kMax); },
       "allocation failure in dvector()"},
      {"matrix(LONG_MAX - 1, LONG_MAX, 1, 2)",
       [](float*, float**) { matrix(kMax - 1, kMax, 1, 2); }, "allocation failure 1 in matrix()"},
      {"dmatrix(1, 2, LONG_MAX - 1, LONG_MAX)",
       [](float*, float**) { dmatrix(1, 2, kMax - 1, kMax); }, "allocation failure 2 in matrix()"},
      {"imatrix(1, 2, 2^60, 2^60 + 1)", [](float*, float**) { imatrix(1, 2, kFar, kFar + 1); },
       "allocation failure 2 in matrix()"},
      {"f3tensor(LONG_MAX - 1, LONG_MAX, ...)",
       [](float*, float**) { f3tensor(kMax - 1, kMax, 1, 2, 1, 2); },
       "allocation failure 1 in f3tensor()"},
      {"f3tensor(1, 2, LONG_MAX - 1, LONG_MAX, 1, 2)",
       [](float*, float**) { f3tensor(1, 2, kMax - 1, kMax, 1, 2); },
       "allocation failure 2 in f3tensor()"},
      {"f3tensor(1, 2, 1, 2, LONG_MAX - 1, LONG_MAX)",
       [](float*, float**) { f3tensor(1, 2, 1, 2, kMax - 1, kMax); },
       "allocation failure 3 in f3tensor()"},
      {"c3tensor(1, 2, 1, 2, LONG_MAX - 1, LONG_MAX)",
       [](float*, float**) { c3tensor(1, 2, 1, 2, kMax - 1, kMax); },
       "allocation failure 3 in c3tensor()"},
      {"convert_matrix(a, LONG_MAX - 1, LONG_MAX, 1, 2)",
       [](float* x, float**) { convert_matrix(x, kMax - 1, kMax, 1, 2); },
       "allocation failure in convert_matrix()"},
      {"convert_matrix(a, 1, 2, 2^60, 2^60 + 1)",
       [](float* x, float**) { convert_matrix(x, 1, 2, kFar, kFar + 1); },
       "allocation failure in convert_matrix()"},
      {"submatrix(big, 1, 2, 1, 2, LONG_MAX - 1, 1)",
       [](float*, float** m) { submatrix(m, 1, 2, 1, 2, kMax - 1, 1); },
       "allocation failure in submatrix()"},
      {"submatrix(big, 1, LONG_MAX, 1, 2, 1, 1)",
       [](float*, float** m) { submatrix(m, 1, kMax, 1, 2, 1, 1); },
       "allocation failure in submatrix()"},
      {"submatrix(big, 1, 2, 1, 2, 1, LONG_MIN)",
       [](float*, float** m) { submatrix(m, 1, 2, 1, 2, 1, LONG_MIN); },
       "allocation failure in submatrix()"},
      {"submatrix(big, 1, 2, 1, 2, 1, 2^61)",
       [](float*, float** m) { submatrix(m, 1, 2, 1, 2, 1, 2 * kFar); },
       "allocation failure in submatrix()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // A death test runs the statement in a child process, so big is intact in the parent for the
    // next case and for the release after the loop.
    EXPECT_NR_FATAL(c.run(a, big), c.message);
  }
  free_matrix(big, 1, 2, 1, 2);
}

// A far negative lower bound moves the base pointer up, which stays inside the
// address space: such vectors work as any other.
TEST(Allocators, FarNegativeBoundsStayUsable) {
  // For floats the base pointer sits 2^42 bytes above the block. The helpers index only within the
  // bounds and derive their values from offsets, so the size of lo does not affect them.
  const long lo = -(1L << 40);
  checkVector<float>(vector, free_vector, lo, lo + 3);
  checkVector<double>(dvector, free_dvector, lo, lo + 3);
  checkMatrix<float>(matrix, free_matrix, lo, lo + 2, lo, lo + 1);
}

TEST(AllocatorsDeathTest, BorrowedMatricesAndTensors) {
  float a[4] = {0};
  float** big = matrix(1, 2, 1, 2);
  EXPECT_NR_FATAL(convert_matrix(a, 1, -5, 1, 2), "allocation failure in convert_matrix()");
  EXPECT_NR_FATAL(convert_matrix(a, 0, kHuge, 1, 2), "allocation failure in convert_matrix()");
  EXPECT_NR_FATAL(submatrix(big, 2, -5, 1, 2, 1, 1), "allocation failure in submatrix()");
  // big has only rows 1 and 2, so the row count must be refused before any of its row pointers are
  // copied.
  EXPECT_NR_FATAL(submatrix(big, 0, kHuge, 1, 2, 1, 1), "allocation failure in submatrix()");
  free_matrix(big, 1, 2, 1, 2);

  EXPECT_NR_FATAL(f3tensor(1, -5, 1, 2, 1, 2), "allocation failure 1 in f3tensor()");
  EXPECT_NR_FATAL(f3tensor(1, 2, 1, -5, 1, 2), "allocation failure 2 in f3tensor()");
  EXPECT_NR_FATAL(f3tensor(1, 2, 1, kHuge, 1, 2), "allocation failure 2 in f3tensor()");
  EXPECT_NR_FATAL(f3tensor(1, 2, 1, 2, 1, -5), "allocation failure 3 in f3tensor()");
  EXPECT_NR_FATAL(f3tensor(1, 2, 1, 2, 1, kHuge), "allocation failure 3 in f3tensor()");
  EXPECT_NR_FATAL(c3tensor(1, -5, 1, 2, 1, 2), "allocation failure 1 in c3tensor()");
  EXPECT_NR_FATAL(c3tensor(1, 2, 1, -5, 1, 2), "allocation failure 2 in c3tensor()");
  EXPECT_NR_FATAL(c3tensor(1, 2, 1, 2, 1, -5), "allocation failure 3 in c3tensor()");
  // Four column pointers times 2^61 - 1 bytes is 2^63 - 4, just under LONG_MAX. No overflow check
  // applies, and it is malloc that refuses the third block.
  EXPECT_REFUSED_BY_MALLOC(c3tensor(1, 2, 1, 2, 1, kHuge / 2),
                           "allocation failure 3 in c3tensor()");
}

}  // namespace
