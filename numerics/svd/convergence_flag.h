#ifndef MORVANE_SVD_CONVERGENCE_FLAG_H
#define MORVANE_SVD_CONVERGENCE_FLAG_H

// State shared by the files of the SVD family and nowhere else.

// Raised by svdcmp when a singular value reaches its sweep limit unconverged;
// cleared at the start of every svdcmp call; read by getInverseMatrixUsingSVD.
// Process-wide and unlocked. Not exported from the library.
__attribute__((visibility("hidden"))) extern bool NoConvergenceInSVD;

#endif
