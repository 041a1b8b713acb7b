#ifndef MORVANE_RANDOM_H
#define MORVANE_RANDOM_H

// Random deviates. Part of the numerical library (umbrella header stat.h);
// arrays as in nrutil.h.

#include "morvane_api.h"

// ---------------------------------------------------------------------------
// Random deviates (shared state: one thread at a time)
// ---------------------------------------------------------------------------
//
// The caller owns the seed, a long whose address is passed on every call:
//   long seed = -42;           // negative (or zero): restart from |seed|
//   float u = ran1(&seed);     // uniform in (0, 1); seed now holds the state
//   float z = gasdev(&seed);   // standard normal, from pairs of ran1 values
// ran1 is the minimal standard generator (16807 s mod 2^31-1) behind a 32-entry
// shuffle table. A seed <= 0 refills the table, and what follows depends on
// |seed| alone (seed magnitudes are taken modulo 2^31-1, a multiple of it as
// 1); a positive seed continues from that value (on the very first call it
// counts as 1). Values lie strictly inside (0, 1): from 1/(2^31-1) up to
// 1 - 2^-23. gasdev (polar Box-Muller) returns one deviate of each pair and
// saves the other for its next call, which then uses no seed at all, even if
// the seed was reset meanwhile. The table, the last output and the saved
// deviate are process-wide, shared by every seed variable.

MORVANE_API float ran1(long* idum);
MORVANE_API float gasdev(long* idum);

#endif
