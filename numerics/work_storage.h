#ifndef MORVANE_WORK_STORAGE_H
#define MORVANE_WORK_STORAGE_H

// Work storage of a routine, from the library's allocators (the same calls, in
// the same order, as a routine would make by hand), released when the routine
// leaves: by a return, or by a morvane::numerical_error thrown inside a
// morvane::throw_on_error scope. Outside a scope an error ends the process and
// nothing is released.

#include "nrutil.h"

namespace morvane_work {

template <class T>
struct Allocator;
template <>
struct Allocator<float> {
  static float* get(long lo, long hi) { return vector(lo, hi); }
  static void put(float* v, long lo, long hi) { free_vector(v, lo, hi); }
};
template <>
struct Allocator<int> {
  static int* get(long lo, long hi) { return ivector(lo, hi); }
  static void put(int* v, long lo, long hi) { free_ivector(v, lo, hi); }
};

// An offset-indexed vector over lo..hi.
template <class T>
class Vector {
 public:
  Vector(long lo, long hi) : lo_(lo), hi_(hi), v_(Allocator<T>::get(lo, hi)) {}
  ~Vector() { Allocator<T>::put(v_, lo_, hi_); }
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;

  operator T*() const { return v_; }

 private:
  const long lo_, hi_;
  T* const v_;
};

// A float row-pointer matrix over r0..r1 x c0..c1.
class Matrix {
 public:
  Matrix(long r0, long r1, long c0, long c1)
      : r0_(r0), r1_(r1), c0_(c0), c1_(c1), m_(matrix(r0, r1, c0, c1)) {}
  ~Matrix() { free_matrix(m_, r0_, r1_, c0_, c1_); }
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;

  operator float**() const { return m_; }

 private:
  const long r0_, r1_, c0_, c1_;
  float** const m_;
};

}  // namespace morvane_work

#endif
