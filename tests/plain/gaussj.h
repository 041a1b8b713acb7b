/*
 * Replaces a by its inverse and the m columns of b by the solutions, all indexed from 1. Each pass
 * picks the largest entry among unused rows and columns, swaps it onto the diagonal and clears the
 * rest of its column. On a false return both arrays are left partly reduced.
 */
#ifndef MORVANE_TEST_PLAIN_GAUSSJ_H
#define MORVANE_TEST_PLAIN_GAUSSJ_H

#include <cmath>
#include <utility>
#include <vector>

namespace plain {

// Plain transcription of Gauss-Jordan elimination with full pivoting, kept
// independent of the library's row kernels. Returns false where the library
// would end the process on a singular matrix.
inline bool gaussj(float** a, int n, float** b, int m) {
  std::vector<int> indxc(n + 1), indxr(n + 1), ipiv(n + 1, 0);
  for (int i = 1; i <= n; i++) {
    float big = 0.0f;
    int irow = 0, icol = 0;
    for (int j = 1; j <= n; j++) {
      if (ipiv[j] == 1) continue;
      for (int k = 1; k <= n; k++) {
        if (ipiv[k] == 0) {
          if (std::fabs(a[j][k]) >= big) {
            big = std::fabs(a[j][k]);
            irow = j;
            icol = k;
          }
        } else if (ipiv[k] > 1) {
          return false;
        }
      }
    }
    // icol stays 0 when no comparison succeeded, as when all candidates are NaN.
    if (icol == 0) return false;
    ++ipiv[icol];
    if (irow != icol) {
      for (int l = 1; l <= n; l++) std::swap(a[irow][l], a[icol][l]);
      for (int l = 1; l <= m; l++) std::swap(b[irow][l], b[icol][l]);
    }
    indxr[i] = irow;
    indxc[i] = icol;
    if (a[icol][icol] == 0.0f) return false;
    const float pivinv = 1.0f / a[icol][icol];
    // Storing 1 before scaling builds the inverse in place: a pivot of 4 leaves 0.25 here.
    a[icol][icol] = 1.0f;
    for (int l = 1; l <= n; l++) a[icol][l] *= pivinv;
    for (int l = 1; l <= m; l++) b[icol][l] *= pivinv;
    for (int ll = 1; ll <= n; ll++) {
      if (ll == icol) continue;
      const float dum = a[ll][icol];
      a[ll][icol] = 0.0f;
      for (int l = 1; l <= n; l++) a[ll][l] -= a[icol][l] * dum;
      for (int l = 1; l <= m; l++) b[ll][l] -= b[icol][l] * dum;
    }
  }
  // Row swaps of the input become column swaps of the inverse, undone in reverse order.
  for (int l = n; l >= 1; l--)
    if (indxr[l] != indxc[l])
      for (int k = 1; k <= n; k++) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
  return true;
}

}  // namespace plain

#endif
