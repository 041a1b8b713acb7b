// The twiddle tables: each one the values of one recurrence, computed once per
// process and shared by every later call (see passes.h).

#include <atomic>
#include <new>

#include "fft/passes.h"
#include "fft/twiddle_hook.h"

namespace morvane_fft {

void (*twiddlePublishHook)(int kind, int lg, int isign) = nullptr;

namespace {

// One slot per kind, sign and length. A slot is written once, by the first
// thread whose fully built table wins the exchange; a thread that loses frees
// its own copy and uses the winner's. Published tables live until the process
// ends and stay reachable from here.
std::atomic<const double*> slots[2][2][kMaxTwiddleLog + 1];

const double* build(int kind, int lg, int isign) {
  const unsigned long count = kind == 0 ? 1UL << lg : (1UL << lg) >> 1;
  double* const t = new (std::nothrow) double[2 * (count ? count : 1)];
  if (t == nullptr) return nullptr;
  double wr = 1.0;
  double wi = 0.0;
  if (kind == 0) {
    // The pass of four1 and fourn with 2^lg twiddles: angle isign 2 pi / 2^(lg+1).
    const Rotation rot(isign * (kTwoPi / static_cast<double>(2UL << lg)));
    for (unsigned long m = 0; m < count; ++m) {
      t[2 * m] = wr;
      t[2 * m + 1] = wi;
      rot.rotate(wr, wi);
    }
  } else {
    // realft's untangling over 2^lg complex points: angle isign pi / 2^lg,
    // starting one step from 1 as the routine does (entry 0 is never read).
    const Rotation rot(isign * (kPi / static_cast<double>(1UL << lg)));
    t[0] = wr;
    t[1] = wi;
    wr = 1.0 + rot.alpha;
    wi = rot.beta;
    for (unsigned long m = 1; m < count; ++m) {
      t[2 * m] = wr;
      t[2 * m + 1] = wi;
      rot.rotate(wr, wi);
    }
  }
  return t;
}

const double* table(int kind, int lg, int isign) {
  if ((isign != 1 && isign != -1) || lg < 0 || lg > kMaxTwiddleLog) return nullptr;
  std::atomic<const double*>& slot = slots[kind][isign > 0][lg];
  const double* t = slot.load(std::memory_order_acquire);
  if (t != nullptr) return t;
  const double* const fresh = build(kind, lg, isign);
  if (fresh == nullptr) return nullptr;
  if (twiddlePublishHook != nullptr) twiddlePublishHook(kind, lg, isign);
  if (slot.compare_exchange_strong(t, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
    return fresh;
  delete[] fresh;
  return t;
}

}  // namespace

const double* passTwiddles(int lg, int isign) { return table(0, lg, isign); }
const double* realftTwiddles(int lg, int isign) { return table(1, lg, isign); }

}  // namespace morvane_fft
