#ifndef MORVANE_STAT_MODULE_H
#define MORVANE_STAT_MODULE_H

// State shared between the files of the stat module and nowhere else.

// Raised by svdcmp when a singular value reaches its sweep limit unconverged;
// cleared at the start of every svdcmp call. Not exported from the library.
__attribute__((visibility("hidden"))) extern bool NoConvergenceInSVD;

#endif
