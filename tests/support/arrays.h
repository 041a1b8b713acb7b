#ifndef MORVANE_TEST_ARRAYS_H
#define MORVANE_TEST_ARRAYS_H

// Owning arrays for the tests, in the library's layouts and from its allocators.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bits.h"
#include "nrutil.h"
#include "same_bits.h"

namespace morvane_test {

// A rows x cols row-pointer float matrix over base..base+rows-1 in both indices
// (1-based by default), filled with `fill`, released on scope exit. `m` is what
// the routines take; m[i][j] and (*this)[i][j] are element (i, j).
class Matrix {
 public:
  Matrix(int rows, int cols, int base = 1, float fill = 0.0f)
      : rows(rows),
        cols(cols),
        base(base),
        m(matrix(base, base + rows - 1, base, base + cols - 1)) {
    for (int i = 0; i < rows; i++)
      for (int j = 0; j < cols; j++) m[base + i][base + j] = fill;
  }
  // Row-major values, as many as the matrix holds.
  Matrix(int rows, int cols, const std::vector<float>& values, int base = 1)
      : Matrix(rows, cols, base) {
    for (int i = 0; i < rows; i++)
      for (int j = 0; j < cols; j++) m[base + i][base + j] = values[i * cols + j];
  }
  Matrix(const Matrix& o) : Matrix(o.rows, o.cols, o.flat(), o.base) {}
  Matrix& operator=(const Matrix&) = delete;
  ~Matrix() { free_matrix(m, base, base + rows - 1, base, base + cols - 1); }

  static Matrix fromRows(const std::vector<std::vector<float>>& r, int base = 1) {
    std::vector<float> values;
    for (const auto& row : r) values.insert(values.end(), row.begin(), row.end());
    return Matrix(static_cast<int>(r.size()), static_cast<int>(r[0].size()), values, base);
  }
  static Matrix column(const std::vector<float>& v) {
    return Matrix(static_cast<int>(v.size()), 1, v);
  }

  float* operator[](int i) const { return m[i]; }
  // The elements row by row.
  std::vector<float> flat() const {
    std::vector<float> out;
    for (int i = 0; i < rows; i++)
      for (int j = 0; j < cols; j++) out.push_back(m[base + i][base + j]);
    return out;
  }

  const int rows, cols, base;
  float** const m;
};

// Every element of got has the bits of the corresponding element of want.
inline void expectSameBits(const Matrix& got, const Matrix& want, const std::string& what) {
  ASSERT_TRUE(got.rows == want.rows && got.cols == want.cols && got.base == want.base) << what;
  expectSameBits(got.m, want.m, got.base, got.base + got.rows - 1, got.base,
                 got.base + got.cols - 1, what);
}

}  // namespace morvane_test

#endif
