#ifndef MORVANE_NRUTIL_H
#define MORVANE_NRUTIL_H

// Fatal error reporting and offset-indexed storage.
//
// Layouts (all index bounds are `long`, chosen by the caller):
//   vector  v over lo..hi      v[lo] .. v[hi]; one malloc block of exactly hi-lo+1
//                              elements starting at v + lo. A plain array p of n
//                              elements is the vector over 1..n `p - 1`.
//   matrix  m over r0..r1 x c0..c1
//                              m[i][j]; a row-pointer array (at m + r0) and one
//                              contiguous row-major element block (at m[r0] + c0).
//   tensor  t over r0..r1 x c0..c1 x d0..d1
//                              t[i][j][k]; three blocks, the elements contiguous
//                              with the last index fastest (at t[r0][c0] + d0).
// convert_matrix and submatrix borrow their elements; their release functions
// free only the row pointers.
//
// Release functions take the same bounds as the allocator and use only the low
// ones. A request that cannot be met (negative extent, a size that overflows, a
// refusal by malloc, or bounds whose offset pointers would overflow a long or
// wrap around the address space) ends the process through nrerror with the
// allocator's message; nothing allocated earlier in that call is released.

#include "morvane_api.h"

// Writes "Numerical library run-time error...", the message and
// "...now exiting to system..." to stderr, one per line, and exits with status 1.
// Inside a morvane::throw_on_error scope (morvane_errors.h) it throws
// morvane::numerical_error(message) instead and writes nothing.
[[noreturn]] MORVANE_API void nrerror(char error_text[]);
[[noreturn]] MORVANE_API void nrerror(const char* error_text);

MORVANE_API float* vector(long nl, long nh);
MORVANE_API int* ivector(long nl, long nh);
MORVANE_API unsigned char* cvector(long nl, long nh);
MORVANE_API unsigned long* lvector(long nl, long nh);
MORVANE_API double* dvector(long nl, long nh);
MORVANE_API float** matrix(long nrl, long nrh, long ncl, long nch);
MORVANE_API double** dmatrix(long nrl, long nrh, long ncl, long nch);
MORVANE_API int** imatrix(long nrl, long nrh, long ncl, long nch);
MORVANE_API float** submatrix(float** a, long oldrl, long oldrh, long oldcl, long oldch, long newrl,
                              long newcl);
MORVANE_API float** convert_matrix(float* a, long nrl, long nrh, long ncl, long nch);
MORVANE_API float*** f3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh);
MORVANE_API unsigned char*** c3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh);

MORVANE_API void free_vector(float* v, long nl, long nh);
MORVANE_API void free_ivector(int* v, long nl, long nh);
MORVANE_API void free_cvector(unsigned char* v, long nl, long nh);
MORVANE_API void free_lvector(unsigned long* v, long nl, long nh);
MORVANE_API void free_dvector(double* v, long nl, long nh);
MORVANE_API void free_matrix(float** m, long nrl, long nrh, long ncl, long nch);
MORVANE_API void free_dmatrix(double** m, long nrl, long nrh, long ncl, long nch);
MORVANE_API void free_imatrix(int** m, long nrl, long nrh, long ncl, long nch);
MORVANE_API void free_submatrix(float** b, long nrl, long nrh, long ncl, long nch);
MORVANE_API void free_convert_matrix(float** b, long nrl, long nrh, long ncl, long nch);
MORVANE_API void free_f3tensor(float*** t, long nrl, long nrh, long ncl, long nch, long ndl,
                               long ndh);
MORVANE_API void free_c3tensor(unsigned char*** t, long nrl, long nrh, long ncl, long nch, long ndl,
                               long ndh);

#endif
