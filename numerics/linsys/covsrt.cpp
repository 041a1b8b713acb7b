// Covariance reordering: spreads the covariance of the fitted parameters over
// the positions of all parameters.

#include <utility>

#include "linsys/linsys.h"

void covsrt(float** covar, int ma, int* ia, int mfit) {
  // Clear the rows and columns beyond the fitted block.
  for (int i = mfit + 1; i <= ma; i++)
    for (int j = 1; j <= i; j++) covar[i][j] = covar[j][i] = 0.0f;

  // Move the fitted block out to the positions of the fitted parameters, last first.
  int k = mfit;
  for (int j = ma; j >= 1; j--) {
    if (ia[j]) {
      for (int i = 1; i <= ma; i++) std::swap(covar[i][k], covar[i][j]);
      for (int i = 1; i <= ma; i++) std::swap(covar[k][i], covar[j][i]);
      k--;
    }
  }
}
