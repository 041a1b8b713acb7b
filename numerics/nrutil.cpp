#include "nrutil.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "morvane_errors.h"

namespace {

// Number of indices in lo..hi, or -1 when it does not fit in a long.
long extent(long lo, long hi) {
  long diff;
  if (__builtin_sub_overflow(hi, lo, &diff) || __builtin_add_overflow(diff, 1L, &diff)) return -1;
  return diff;
}

// a * b, or -1 when either is negative or the product overflows.
long product(long a, long b) {
  long p;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &p)) return -1;
  return p;
}

// A block of count elements of the given size, or null when the request is
// impossible (negative count, byte count beyond size_t) or refused by malloc.
void* request(long count, std::size_t size) {
  if (count < 0) return nullptr;
  std::size_t bytes;
  if (__builtin_mul_overflow(static_cast<std::size_t>(count), size, &bytes)) return nullptr;
  return std::malloc(bytes);
}

// Offset pointers. A block serves indices lo..hi through the pointer
// block - lo; that pointer, and every element address formed from it, must be
// plain address arithmetic: each index's byte offset fits in a long, and
// block - lo does not wrap around the address space. Bounds that break either
// rule are reported like a request malloc refused, before any arithmetic on
// them.

// lo and hi times the element size both fit in a long.
bool indexable(long lo, long hi, std::size_t size) {
  long bytes;
  return !__builtin_mul_overflow(lo, static_cast<long>(size), &bytes) &&
         !__builtin_mul_overflow(hi, static_cast<long>(size), &bytes);
}

// p - lo elements of the given size stays inside the address space (lo times
// the size is known to fit in a long).
bool offsetFits(const void* p, long lo, std::size_t size) {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
  const long offset = lo * static_cast<long>(size);
  std::uintptr_t moved;
  if (offset >= 0)
    return !__builtin_sub_overflow(address, static_cast<std::uintptr_t>(offset), &moved);
  return !__builtin_add_overflow(address, std::uintptr_t{0} - static_cast<std::uintptr_t>(offset),
                                 &moved);
}

// Rows that start at first, first + stride, ..., first + (rows - 1) * stride
// elements, each offset by lo: the outermost two decide whether any wraps.
bool rowsFit(const void* first, long rows, long stride, long lo, std::size_t size) {
  if (!offsetFits(first, lo, size)) return false;
  if (rows < 2) return true;
  long elements, bytes;
  if (__builtin_mul_overflow(rows - 1, stride, &elements) ||
      __builtin_mul_overflow(elements, static_cast<long>(size), &bytes))
    return false;
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(first);
  std::uintptr_t last;
  const bool wraps =
      bytes >= 0 ? __builtin_add_overflow(address, static_cast<std::uintptr_t>(bytes), &last)
                 : __builtin_sub_overflow(
                       address, std::uintptr_t{0} - static_cast<std::uintptr_t>(bytes), &last);
  return !wraps && offsetFits(reinterpret_cast<const void*>(last), lo, size);
}

// A block of count elements that can stand behind offset pointers with lower
// index lo, rows of stride elements; null when it cannot.
void* requestOffset(long count, std::size_t size, long rows, long stride, long lo) {
  void* block = request(count, size);
  if (block && !rowsFit(block, rows, stride, lo, size)) {
    std::free(block);
    return nullptr;
  }
  return block;
}

// requestOffset for the block behind indices lo..hi, after checking that those
// indices times the element size fit in a long: null when either fails.
void* requestIndexed(long lo, long hi, long count, std::size_t size, long rows, long stride) {
  if (!indexable(lo, hi, size)) return nullptr;
  return requestOffset(count, size, rows, stride, lo);
}

// Pointer blocks of an empty shape still get one slot: the address of the next
// block is stored in the first slot, so allocation and release stay uniform and
// never write outside a block.
long atLeastOne(long count) { return count == 0 ? 1 : count; }

// Reports a failed request of a multi-block allocation after releasing the
// blocks it had already made (which only matters where nrerror throws: an
// exit releases everything anyway).
[[noreturn]] void failReleasing(const char* message, void* first, void* second = nullptr) {
  std::free(second);
  std::free(first);
  nrerror(message);
}

template <class T>
T* offsetVector(long nl, long nh, const char* message) {
  T* v = static_cast<T*>(requestIndexed(nl, nh, extent(nl, nh), sizeof(T), 1, 0));
  if (!v) nrerror(message);
  return v - nl;
}

template <class T>
T** rowPointerMatrix(long nrl, long nrh, long ncl, long nch) {
  const long nrow = extent(nrl, nrh);
  const long ncol = extent(ncl, nch);
  T** rows = static_cast<T**>(requestIndexed(nrl, nrh, atLeastOne(nrow), sizeof(T*), 1, 0));
  if (!rows) nrerror("allocation failure 1 in matrix()");
  T* elements =
      static_cast<T*>(requestIndexed(ncl, nch, product(nrow, ncol), sizeof(T), nrow, ncol));
  if (!elements) failReleasing("allocation failure 2 in matrix()", rows);
  T** m = rows - nrl;
  m[nrl] = elements - ncl;
  for (long i = nrl + 1; i <= nrh; i++) m[i] = m[i - 1] + ncol;
  return m;
}

template <class T>
T*** offsetTensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh, const char* message1,
                  const char* message2, const char* message3) {
  const long nrow = extent(nrl, nrh);
  const long ncol = extent(ncl, nch);
  const long ndep = extent(ndl, ndh);
  const long nrowcol = product(nrow, ncol);

  T*** top = static_cast<T***>(requestIndexed(nrl, nrh, atLeastOne(nrow), sizeof(T**), 1, 0));
  if (!top) nrerror(message1);

  T** pointers =
      static_cast<T**>(requestIndexed(ncl, nch, atLeastOne(nrowcol), sizeof(T*), nrow, ncol));
  if (!pointers) failReleasing(message2, top);

  T* elements =
      static_cast<T*>(requestIndexed(ndl, ndh, product(nrowcol, ndep), sizeof(T), nrowcol, ndep));
  if (!elements) failReleasing(message3, top, pointers);

  T*** t = top - nrl;
  t[nrl] = pointers - ncl;
  t[nrl][ncl] = elements - ndl;

  // The first row's pointers exist only when there is a first row: with no
  // rows the pointer block has its single slot and nothing more.
  if (nrow > 0)
    for (long j = ncl + 1; j <= nch; j++) t[nrl][j] = t[nrl][j - 1] + ndep;
  for (long i = nrl + 1; i <= nrh; i++) {
    t[i] = t[i - 1] + ncol;
    t[i][ncl] = t[i - 1][ncl] + ncol * ndep;
    for (long j = ncl + 1; j <= nch; j++) t[i][j] = t[i][j - 1] + ndep;
  }
  return t;
}

template <class T>
void freeRowPointerMatrix(T** m, long nrl, long ncl) {
  std::free(m[nrl] + ncl);
  std::free(m + nrl);
}

template <class T>
void freeOffsetTensor(T*** t, long nrl, long ncl, long ndl) {
  std::free(t[nrl][ncl] + ndl);
  std::free(t[nrl] + ncl);
  std::free(t + nrl);
}

// Number of throw_on_error scopes alive on this thread.
thread_local int throwScopes = 0;

}  // namespace

namespace morvane {

numerical_error::numerical_error(const std::string& message) : std::runtime_error(message) {}
numerical_error::numerical_error(const char* message) : std::runtime_error(message) {}
numerical_error::numerical_error(const numerical_error&) noexcept = default;
numerical_error& numerical_error::operator=(const numerical_error&) noexcept = default;
numerical_error::~numerical_error() = default;

throw_on_error::throw_on_error() noexcept { ++throwScopes; }
throw_on_error::~throw_on_error() { --throwScopes; }
bool throw_on_error::active() noexcept { return throwScopes > 0; }

}  // namespace morvane

void nrerror(const char* error_text) {
  if (throwScopes > 0) throw morvane::numerical_error(error_text);
  std::fputs("Numerical library run-time error...\n", stderr);
  std::fprintf(stderr, "%s\n", error_text);
  std::fputs("...now exiting to system...\n", stderr);
  std::exit(1);
}

void nrerror(char error_text[]) { nrerror(static_cast<const char*>(error_text)); }

float* vector(long nl, long nh) {
  return offsetVector<float>(nl, nh, "allocation failure in vector()");
}
int* ivector(long nl, long nh) {
  return offsetVector<int>(nl, nh, "allocation failure in ivector()");
}
unsigned char* cvector(long nl, long nh) {
  return offsetVector<unsigned char>(nl, nh, "allocation failure in cvector()");
}
unsigned long* lvector(long nl, long nh) {
  return offsetVector<unsigned long>(nl, nh, "allocation failure in lvector()");
}
double* dvector(long nl, long nh) {
  return offsetVector<double>(nl, nh, "allocation failure in dvector()");
}

float** matrix(long nrl, long nrh, long ncl, long nch) {
  return rowPointerMatrix<float>(nrl, nrh, ncl, nch);
}
double** dmatrix(long nrl, long nrh, long ncl, long nch) {
  return rowPointerMatrix<double>(nrl, nrh, ncl, nch);
}
int** imatrix(long nrl, long nrh, long ncl, long nch) {
  return rowPointerMatrix<int>(nrl, nrh, ncl, nch);
}

float** submatrix(float** a, long oldrl, long oldrh, long oldcl, long /*oldch*/, long newrl,
                  long newcl) {
  const char* const message = "allocation failure in submatrix()";
  const long nrow = extent(oldrl, oldrh);
  // The rows read from a, the new row range and the column shift must all be
  // plain address arithmetic.
  long newrh, shift;
  if (!indexable(oldrl, oldrh, sizeof(float*)) || __builtin_add_overflow(newrl, nrow - 1, &newrh) ||
      !indexable(newrl, newrh, sizeof(float*)) || __builtin_sub_overflow(oldcl, newcl, &shift) ||
      !indexable(shift, -shift, sizeof(float)))
    nrerror(message);
  float** m = static_cast<float**>(requestOffset(nrow, sizeof(float*), 1, 0, newrl));
  if (!m) nrerror(message);
  m -= newrl;
  for (long i = oldrl, j = newrl; i <= oldrh; i++, j++) {
    if (!offsetFits(a[i], -shift, sizeof(float))) {
      std::free(m + newrl);
      nrerror(message);
    }
    m[j] = a[i] + shift;
  }
  return m;
}

float** convert_matrix(float* a, long nrl, long nrh, long ncl, long nch) {
  const char* const message = "allocation failure in convert_matrix()";
  const long nrow = extent(nrl, nrh);
  const long ncol = extent(ncl, nch);
  // The rows point into the caller's array: each of them, offset by ncl, must
  // be plain address arithmetic as well.
  if (!indexable(nrl, nrh, sizeof(float*)) || !indexable(ncl, nch, sizeof(float)) ||
      !rowsFit(a, nrow, ncol, ncl, sizeof(float)))
    nrerror(message);
  float** m = static_cast<float**>(requestOffset(atLeastOne(nrow), sizeof(float*), 1, 0, nrl));
  if (!m) nrerror(message);
  m -= nrl;
  m[nrl] = a - ncl;
  for (long i = 1, j = nrl + 1; i < nrow; i++, j++) m[j] = m[j - 1] + ncol;
  return m;
}

float*** f3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh) {
  return offsetTensor<float>(nrl, nrh, ncl, nch, ndl, ndh, "allocation failure 1 in f3tensor()",
                             "allocation failure 2 in f3tensor()",
                             "allocation failure 3 in f3tensor()");
}
unsigned char*** c3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh) {
  return offsetTensor<unsigned char>(
      nrl, nrh, ncl, nch, ndl, ndh, "allocation failure 1 in c3tensor()",
      "allocation failure 2 in c3tensor()", "allocation failure 3 in c3tensor()");
}

void free_vector(float* v, long nl, long /*nh*/) { std::free(v + nl); }
void free_ivector(int* v, long nl, long /*nh*/) { std::free(v + nl); }
void free_cvector(unsigned char* v, long nl, long /*nh*/) { std::free(v + nl); }
void free_lvector(unsigned long* v, long nl, long /*nh*/) { std::free(v + nl); }
void free_dvector(double* v, long nl, long /*nh*/) { std::free(v + nl); }

void free_matrix(float** m, long nrl, long /*nrh*/, long ncl, long /*nch*/) {
  freeRowPointerMatrix(m, nrl, ncl);
}
void free_dmatrix(double** m, long nrl, long /*nrh*/, long ncl, long /*nch*/) {
  freeRowPointerMatrix(m, nrl, ncl);
}
void free_imatrix(int** m, long nrl, long /*nrh*/, long ncl, long /*nch*/) {
  freeRowPointerMatrix(m, nrl, ncl);
}
void free_submatrix(float** b, long nrl, long /*nrh*/, long /*ncl*/, long /*nch*/) {
  std::free(b + nrl);
}
void free_convert_matrix(float** b, long nrl, long /*nrh*/, long /*ncl*/, long /*nch*/) {
  std::free(b + nrl);
}
void free_f3tensor(float*** t, long nrl, long /*nrh*/, long ncl, long /*nch*/, long ndl,
                   long /*ndh*/) {
  freeOffsetTensor(t, nrl, ncl, ndl);
}
void free_c3tensor(unsigned char*** t, long nrl, long /*nrh*/, long ncl, long /*nch*/, long ndl,
                   long /*ndh*/) {
  freeOffsetTensor(t, nrl, ncl, ndl);
}
