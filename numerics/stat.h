#ifndef MORVANE_STAT_H
#define MORVANE_STAT_H

// Single-precision numerical and statistical routines.
//
// Arrays are those of nrutil.h: offset-indexed vectors and row-pointer matrices.
// Every routine indexes from 1 (v[1..n], a[1..m][1..n]) except the dense kernels
// and getInverseMatrixUsingSVD, which index from 0. A plain C array p of n
// elements is passed to a 1-based routine as `p - 1`.
//
// Values are stored as float; the steps that each routine documents run in
// double and are rounded back. Callers allocate every output; routines allocate
// only their own work storage and release it before returning.
//
// Failures are fixed per routine: fatal through nrerror (three lines on stderr,
// exit status 1), a defined value without a report, or the SVD's convergence
// flag. Routines that keep state between calls (mrqmin, ran1, gasdev, and the
// SVD flag read by getInverseMatrixUsingSVD) serve one thread at a time; all
// others keep no state and may run concurrently on separate data.

#include "dense/dense.h"
#include "eigen/eigen.h"
#include "fft/fft.h"
#include "fitting/fitting.h"
#include "gammabeta/gammabeta.h"
#include "linsys/linsys.h"
#include "random/random.h"
#include "sort/sort.h"
#include "stats/stats.h"
#include "svd/svd.h"

#endif
