// The deferred rotations of svdcmp's diagonalisation at a capacity of a few
// rotations, so that nearly every step overflows the log and flushes it: the
// rows must come out exactly as if every rotation had been made at once.

#include "svd/rotation_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "nrutil.h"

namespace {

struct Rows {
  long rows, len;
  float** m;
  Rows(long r, long l) : rows(r), len(l), m(matrix(1, r, 1, l)) {}
  ~Rows() { free_matrix(m, 1, rows, 1, len); }
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
};

// The rotation (y, z) -> (y c + z s, z c - y s) of rows p and q, made at once.
void rotate(const Rows& x, long p, long q, float c, float s) {
  for (long j = 1; j <= x.len; j++) {
    const float y = x.m[p][j], z = x.m[q][j];
    x.m[p][j] = y * c + z * s;
    x.m[q][j] = z * c - y * s;
  }
}

TEST(RotationLog, SmallCapacityFlushesChangeNoBit) {
  const long rows = 7;
  // Lengths past one band of both lane widths, with columns left for the
  // padded tail; capacities from the longest step up.
  for (const long len : {5L, 37L, 70L})
    for (const long capacity : {3L, 4L, 6L})
      for (int l = 0; l <= static_cast<int>(morvane_simd::detectedLevel()); l++) {
        // Every level's kernel the processor runs.
        const morvane_simd::Level level = static_cast<morvane_simd::Level>(l);
        SCOPED_TRACE(::testing::Message()
                     << "len " << len << ", capacity " << capacity << ", level " << l);
        Rows logged(rows, len), direct(rows, len);
        std::mt19937 gen(static_cast<unsigned>(len * 10 + capacity));
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (long i = 1; i <= rows; i++)
          for (long j = 1; j <= len; j++) logged.m[i][j] = direct.m[i][j] = value(gen);
        {
          RotationLog log(logged.m, rows, len, capacity, level);
          for (int step = 0; step < 200; step++) {
            const int kind = static_cast<int>(gen() % 3);
            const int r = 1 + static_cast<int>(gen() % (rows - 1));
            if (kind == kNegate) {
              log.negate(r);
              for (long j = 1; j <= len; j++) direct.m[r][j] = -direct.m[r][j];
              continue;
            }
            const long most = std::min<long>(capacity, rows - r);
            const long count = 1 + static_cast<long>(gen() % most);
            log.begin(static_cast<RotationKind>(kind), r, most);
            for (long q = 0; q < count; q++) {
              const float c = value(gen), s = value(gen);
              log.add(c, s);
              if (kind == kChase)
                rotate(direct, r + q, r + q + 1, c, s);
              else
                rotate(direct, r, r + 1 + q, c, s);
            }
          }
          log.flush();
        }
        for (long i = 1; i <= rows; i++)
          ASSERT_EQ(0, std::memcmp(&logged.m[i][1], &direct.m[i][1], sizeof(float) * len))
              << "row " << i;
      }
}

// Two chases in a row whose rows overlap (the second starting at or below the
// first's start and above its end) are applied in one walk: every such pair
// on 9 rows (one band of four blocks and the tail at both widths), the second
// ending before, with or after the first, at each level.
TEST(RotationLog, OverlappingChasesChangeNoBit) {
  const long rows = 9, len = 70;
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (int l = 0; l <= static_cast<int>(morvane_simd::detectedLevel()); l++)
    for (int ra = 1; ra < rows; ra++)
      for (int ca = 1; ra + ca <= rows; ca++)
        for (int rb = ra; rb < ra + ca; rb++)
          for (int cb = 1; rb + cb <= rows; cb++) {
            SCOPED_TRACE(::testing::Message() << "level " << l << ", chases (" << ra << ", " << ca
                                              << ") then (" << rb << ", " << cb << ")");
            Rows logged(rows, len), direct(rows, len);
            for (long i = 1; i <= rows; i++)
              for (long j = 1; j <= len; j++) logged.m[i][j] = direct.m[i][j] = value(gen);
            {
              RotationLog log(logged.m, rows, len, 2 * rows, static_cast<morvane_simd::Level>(l));
              const int starts[] = {ra, rb}, counts[] = {ca, cb};
              for (int chase = 0; chase < 2; chase++) {
                log.begin(kChase, starts[chase], counts[chase]);
                for (int q = 0; q < counts[chase]; q++) {
                  const float c = value(gen), s = value(gen);
                  log.add(c, s);
                  rotate(direct, starts[chase] + q, starts[chase] + q + 1, c, s);
                }
              }
              log.flush();
            }
            for (long i = 1; i <= rows; i++)
              ASSERT_EQ(0, std::memcmp(&logged.m[i][1], &direct.m[i][1], sizeof(float) * len))
                  << "row " << i;
          }
}

}  // namespace
