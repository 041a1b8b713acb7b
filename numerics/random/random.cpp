// Uniform deviates (Park-Miller minimal standard generator with a Bays-Durham
// shuffle) and standard normal deviates (polar Box-Muller) from a caller's seed.
//
// The generator state (shuffle table and last output) and gasdev's saved deviate
// live in a morvane::RandomStream; the global ran1 and gasdev use one such
// object for the whole process, unlocked: one caller on one thread at a time.

#include "random/random.h"

#include <cmath>

#include "morvane_fit.h"

namespace {

constexpr long kMultiplier = 16807;
constexpr long kModulus = 2147483647;      // 2^31 - 1, prime
constexpr long kSchrageQuotient = 127773;  // kModulus / kMultiplier
constexpr long kSchrageRemainder = 2836;   // kModulus % kMultiplier
constexpr int kTableSize = 32;
constexpr long kTableDivisor = 1 + (kModulus - 1) / kTableSize;  // 2^26
constexpr int kWarmUp = 8;
constexpr double kScale = 1.0 / kModulus;
constexpr double kLargestThreshold = 1.0 - 1.2e-7;
// The largest float below 1 that the threshold admits: 1 - 2^-23.
constexpr float kLargest = 0.99999988079071044921875f;

// One step s -> 16807 s mod (2^31 - 1) by Schrage's decomposition: with
// q = s / 127773, s' = 16807 (s - 127773 q) - 2836 q, plus the modulus when
// negative. Since 16807 * 127773 + 2836 is the modulus, s' = 16807 s - q M
// exactly; in 64-bit arithmetic that form is evaluated as is (16807 s < 2^46),
// which gives the same value with a shorter chain of dependent multiplications.
// s is never negative, so the quotient is taken unsigned.
inline long generatorStep(long s) {
  static_assert(kMultiplier * kSchrageQuotient + kSchrageRemainder == kModulus,
                "Schrage's decomposition of the modulus");
  const long q = static_cast<long>(static_cast<unsigned long>(s) /
                                   static_cast<unsigned long>(kSchrageQuotient));
  s = kMultiplier * s - q * kModulus;
  if (s < 0) s += kModulus;
  return s;
}

// A generator value in 1..2^31-2 congruent to `magnitude`. The generator never
// leaves 0, so a magnitude that is a multiple of the modulus becomes 1.
long reducedSeed(unsigned long magnitude) {
  const long r = static_cast<long>(magnitude % static_cast<unsigned long>(kModulus));
  return r == 0 ? 1 : r;
}

// Outputs are capped where the float, widened, exceeds 1 - 1.2e-7. The floats
// that do are exactly those from 1 - 2^-23 up, so the cap is a float minimum.
static_assert(static_cast<double>(kLargest) > kLargestThreshold &&
                  static_cast<double>(kLargest - 0x1p-24f) <= kLargestThreshold,
              "the cap is the least float above the threshold");

static_assert(kTableSize == 32, "the stream's table holds 32 values");

morvane::RandomStream processStream;

}  // namespace

namespace morvane {

// The seed to take the next step from, when it is not simply the caller's
// value: a restart (seed <= 0, or the very first call) refills the table from
// |seed| (1 for a zero seed, or for a positive seed on the first call), after
// discarding the warm-up values, from the top index down; a continuing seed
// outside the generator's range stands for its residue. The magnitude is taken
// unsigned so that the most negative long is valid too.
__attribute__((noinline)) long RandomStream::restartOrReduce(long seed) noexcept {
  if (seed > 0 && last_ != 0) return reducedSeed(static_cast<unsigned long>(seed));
  long s = 1;
  if (seed < 0) s = reducedSeed(0UL - static_cast<unsigned long>(seed));
  for (int j = kTableSize + kWarmUp - 1; j >= 0; --j) {
    s = generatorStep(s);
    if (j < kTableSize) table_[j] = s;
  }
  last_ = table_[0];
  return s;
}

float RandomStream::ran1(long* idum) noexcept {
  long s = *idum;
  // The usual case: a continuing seed in 1..2^31-2.
  if (__builtin_expect(static_cast<unsigned long>(s) - 1 >= kModulus - 1 || last_ == 0, 0))
    s = restartOrReduce(s);
  s = generatorStep(s);
  *idum = s;
  // Bays-Durham shuffle: the previous output picks the slot (it is positive, so
  // the shift is the truncating division by 2^26); the new value takes its place.
  static_assert(kTableDivisor == (1L << 26), "table divisor is 2^26");
  const unsigned long slot = static_cast<unsigned long>(last_) >> 26;
  last_ = table_[slot];
  table_[slot] = s;
  // Scaled in double and rounded to float; outputs near the modulus would round
  // to 1.0f, so they are capped at the largest float below 1.
  const float value = static_cast<float>(kScale * static_cast<double>(last_));
  return value < kLargest ? value : kLargest;
}

float RandomStream::gasdev(long* idum) noexcept {
  if (haveSaved_ != 0) {
    haveSaved_ = 0;
    return saved_;
  }
  float x, y, r;
  do {
    // A point uniform in the square (-1, 1)^2, kept when inside the unit circle
    // and not at the origin.
    x = static_cast<float>(2.0 * static_cast<double>(ran1(idum)) - 1.0);
    y = static_cast<float>(2.0 * static_cast<double>(ran1(idum)) - 1.0);
    r = x * x + y * y;
  } while (r >= 1.0f || r == 0.0f);
  const double rd = static_cast<double>(r);
  const float f = static_cast<float>(std::sqrt(-2.0 * std::log(rd) / rd));
  saved_ = x * f;
  haveSaved_ = 1;
  return y * f;
}

}  // namespace morvane

float ran1(long* idum) { return processStream.ran1(idum); }

float gasdev(long* idum) { return processStream.gasdev(idum); }
