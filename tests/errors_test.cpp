// The opt-in error scope: inside a morvane::throw_on_error scope every condition
// that would end the process throws morvane::numerical_error with the exact
// message and writes nothing; outside it the report and the exit stay as they
// are; scopes nest and belong to one thread.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "arrays.h"
#include "fatal.h"
#include "morvane_errors.h"
#include "nrutil.h"
#include "stat.h"

namespace {

// A NaN compares false with everything, itself included, so it can defeat checks and convergence
// tests that any ordinary number would pass.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The message serves twice, as the trace label and as the text that what() must equal; call
// triggers the condition and needs a scope around it.
struct Case {
  const char* message;
  std::function<void()> call;
};

using morvane_test::Matrix;

// A 1-based square matrix of the row-major values.
Matrix square(const std::vector<float>& rowMajor) {
  // The value count must be a perfect square. Rounding rather than truncating keeps n right if the
  // root lands just below a whole number: 4 values give n = 2.
  const int n = static_cast<int>(std::lround(std::sqrt(rowMajor.size())));
  return Matrix(n, n, rowMajor);
}

// With alamda at 0, not negative, this call does not initialise, so mrqmin must refuse it. The
// outcome depends on state mrqmin keeps between calls: no earlier caller may leave a fit open.
void mrqminOutsideAFit() {
  float x[3] = {0, 1, 2}, y[3] = {0, 1, 2}, sig[3] = {0, 1, 1}, a[4] = {0, 1, 1, 1};
  int ia[4] = {0, 1, 1, 1};
  Matrix covar(3, 3), alpha(3, 3);
  float chisq = 0, alamda = 0;
  mrqmin(x, y, sig, 2, a, ia, 3, covar.m, alpha.m, &chisq, fgauss, &alamda);
}

// An f3tensor over 1..n1 x 1..n2 x 1..n3, released on scope exit.
struct Tensor {
  Tensor(long n1, long n2, long n3) : n1(n1), n2(n2), n3(n3), t(f3tensor(1, n1, 1, n2, 1, n3)) {}
  // The bounds must be those given to f3tensor, which is why they are kept as const members.
  ~Tensor() { free_f3tensor(t, 1, n1, 1, n2, 1, n3); }
  const long n1, n2, n3;
  float*** const t;
};

// Bounds such as 5..3 ask for 3 - 5 + 1 = -1 elements, which makes each allocator report failure
// at the chosen stage. Some entries expect a message naming another routine, because the text is
// compared as it is really reported.
std::vector<Case> everyMessage() {
  // These arrays are static because the lambdas run after this function has returned; static
  // storage also lets them be used without a capture. Element 0 is padding for the 1-based
  // routines.
  static float data[9] = {0, 3, 1, 2, 0, 0, 0, 0, 0};
  static float nanData[4] = {0, 1, kNaN, 2};
  static unsigned long badDims[3] = {0, 3, 4};
  return {
      {"allocation failure in vector()", [] { vector(5, 3); }},
      {"allocation failure in ivector()", [] { ivector(5, 3); }},
      {"allocation failure in cvector()", [] { cvector(5, 3); }},
      {"allocation failure in lvector()", [] { lvector(5, 3); }},
      {"allocation failure in dvector()", [] { dvector(5, 3); }},
      {"allocation failure 1 in matrix()", [] { matrix(5, 3, 1, 2); }},
      {"allocation failure 2 in matrix()", [] { matrix(1, 2, 5, 3); }},
      {"allocation failure 1 in matrix()", [] { dmatrix(5, 3, 1, 2); }},
      {"allocation failure 2 in matrix()", [] { imatrix(1, 2, 5, 3); }},
      {"allocation failure in convert_matrix()", [] { convert_matrix(data, 5, 3, 1, 2); }},
      {"allocation failure 1 in f3tensor()", [] { f3tensor(5, 3, 1, 2, 1, 2); }},
      {"allocation failure 2 in f3tensor()", [] { f3tensor(1, 2, 5, 3, 1, 2); }},
      {"allocation failure 3 in f3tensor()", [] { f3tensor(1, 2, 1, 2, 5, 3); }},
      {"allocation failure 1 in c3tensor()", [] { c3tensor(5, 3, 1, 2, 1, 2); }},
      {"gaussj: Singular Matrix-1",
       [] {
         Matrix a = square({kNaN, kNaN, kNaN, kNaN});
         gaussj(a.m, 2, nullptr, 0);
       }},
      {"gaussj: Singular Matrix-2",
       [] {
         // The second row is twice the first. With 4 as pivot the other diagonal entry becomes 1 -
         // 2 * 2 / 4 = 0 exactly, so rounding cannot hide the singularity.
         Matrix a = square({1, 2, 2, 4});
         gaussj(a.m, 2, nullptr, 0);
       }},
      {"mrqmin: no fit under way; initialise with alamda < 0 first", mrqminOutsideAFit},
      {"Too many iterations in routine jacobi",
       [] {
         // The off-diagonal NaNs never test equal to zero, so the sweeps cannot converge.
         Matrix a = square({1, kNaN, kNaN, 1}), v(2, 2);
         float d[3];
         int nrot;
         jacobi(a.m, 2, d, v.m, &nrot);
       }},
      {"x less than 0 in routine gser",
       [] {
         float p, g;
         gser(&p, 1.0f, -1.0f, &g);
       }},
      {"a too large, ITMAX too small in routine gser",
       [] {
         float p, g;
         // Successive series terms have the ratio x / (a + n), here so close to 1 that the
         // iteration limit comes first.
         gser(&p, 2e7f, 2e7f, &g);
       }},
      {"a too large, ITMAX too small in gcf",
       [] {
         float q, g;
         // Floats of this size are 2 apart, so adding 2 gives the next value above a; adding 1
         // would round back to 2e7.
         gcf(&q, 2e7f, 2e7f + 2.0f, &g);
       }},
      {"Invalid arguments in routine gammq", [] { gammq(0.0f, 1.0f); }},
      {"Invalid arguments in routine gammq",
       [] {
         // Two points leave 2 - 2 = 0 degrees of freedom, so fit itself hands gammq a zero first
         // argument.
         float x[3] = {0, 1, 2}, y[3] = {0, 1, 2}, sig[3] = {0, 1, 1};
         float a, b, sa, sb, chi2, q;
         fit(x, y, 2, sig, 1, &a, &b, &sa, &sb, &chi2, &q);
       }},
      {"k out of range 1..n in select",
       [] {
         float arr[4] = {0, 3, 1, 2};
         // k = 0 is just below the range 1..3; the next case takes k = 4, just above it.
         select(0, 3, arr);
       }},
      {"k out of range 1..n in select_ushort",
       [] {
         unsigned short arr[4] = {0, 3, 1, 2};
         select_ushort(4, 3, arr);
       }},
      {"NaN in data in kstwo",
       [] {
         float d, p;
         float other[4] = {0, 1, 2, 3};
         kstwo(nanData, 3, other, 3, &d, &p);
       }},
      {"four1: length is not a power of 2",
       [] {
         float d[7] = {0};
         four1(d, 3, 1);
       }},
      {"realft: length is not a power of 2 of at least 2",
       [] {
         float d[4] = {0};
         realft(d, 3, 1);
       }},
      {"fourn: a dimension size is not a power of 2",
       [] {
         // A 3 x 4 complex array takes 2 * 3 * 4 = 24 floats, plus the unused element 0.
         float d[25] = {0};
         fourn(d, badDims, 2, 1);
       }},
      {"rlft3: sizes must be powers of 2, the last at least 2",
       [] {
         Tensor t(1, 1, 3);
         Matrix speq(1, 2);
         rlft3(t.t, speq.m, 1, 1, 3, 1);
       }},
      {"rlft3: the tensor is not one contiguous block",
       [] {
         Tensor t(2, 2, 4);
         Matrix speq(2, 4);
         float* const row = t.t[2][1];
         t.t[2][1] = t.t[1][1];  // a row that points elsewhere
         try {
           rlft3(t.t, speq.m, 2, 2, 4, 1);
         } catch (...) {
           // The row pointer goes back before the rethrow, because unwinding then runs ~Tensor,
           // which must free the layout that f3tensor built.
           t.t[2][1] = row;
           throw;
         }
       }},
  };
}

TEST(ThrowOnError, EveryFatalConditionThrowsItsExactMessageAndWritesNothing) {
  for (const Case& c : everyMessage()) {
    SCOPED_TRACE(c.message);
    testing::internal::CaptureStderr();
    // Stays empty if the call returns without throwing, so the comparison with the message then
    // fails.
    std::string what;
    try {
      // Declared inside the try block so that unwinding ends the scope before the handler runs;
      // the active() check below relies on this.
      morvane::throw_on_error scope;
      c.call();
    } catch (const morvane::numerical_error& e) {
      what = e.what();
    }
    // Reading the captured text also ends the capture, which must happen before the next case
    // starts another.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(what, c.message);
    EXPECT_FALSE(morvane::throw_on_error::active());
  }
}

TEST(ThrowOnError, TheErrorIsARuntimeError) {
  morvane::throw_on_error scope;
  // The bounds 2..0 ask for -1 elements. Catching by the base class shows that callers need not
  // know the morvane type.
  EXPECT_THROW(vector(2, 0), std::runtime_error);
}

TEST(ThrowOnError, ScopesNestAndTheOutermostEndsThem) {
  EXPECT_FALSE(morvane::throw_on_error::active());
  {
    morvane::throw_on_error outer;
    {
      morvane::throw_on_error inner;
      EXPECT_THROW(vector(2, 0), morvane::numerical_error);
    }
    EXPECT_TRUE(morvane::throw_on_error::active());
    // The inner scope has ended and an error has already been thrown, yet the outer scope must
    // still turn this one into an exception.
    EXPECT_THROW(vector(2, 0), morvane::numerical_error);
  }
  EXPECT_FALSE(morvane::throw_on_error::active());
}

// A scope is opened and closed first, so the test covers the return to the default and not just a
// process that never had a scope.
TEST(ThrowOnErrorDeathTest, OutsideEveryScopeTheReportAndExitStay) {
  { morvane::throw_on_error scope; }
  EXPECT_NR_FATAL(vector(2, 0), "allocation failure in vector()");
}

// A scope belongs to the thread that made it: while one thread holds one and
// survives its error, another thread's error still ends the process.
TEST(ThrowOnErrorDeathTest, AScopeCoversOnlyItsOwnThread) {
  EXPECT_NR_FATAL(
      {
        std::string caught;
        std::thread inside([&caught] {
          morvane::throw_on_error scope;
          // The error must be caught on this thread, since an exception that leaves a thread
          // function terminates the process.
          try {
            gammq(-1.0f, 1.0f);
          } catch (const morvane::numerical_error& e) {
            caught = e.what();
          }
        });
        inside.join();
        if (caught != "Invalid arguments in routine gammq") std::_Exit(99);
        std::thread outside([] { gammq(-1.0f, 1.0f); });
        outside.join();
      },
      "Invalid arguments in routine gammq");
}

// After a throw from inside a fit no fit is under way: the next call must
// initialise, and a full fit from alamda < 0 then runs as usual.
TEST(ThrowOnError, MrqminAfterAThrowStartsAfresh) {
  const int nd = 40, ma = 3;
  float x[nd + 1], y[nd + 1], sig[nd + 1];
  for (int i = 1; i <= nd; i++) {
    x[i] = 0.25f * static_cast<float>(i);
    // The data are an exact Gaussian of height 2, centre 5 and width 1.5, which the final fit must
    // recover.
    const float d = (x[i] - 5.0f) / 1.5f;
    y[i] = 2.0f * std::exp(-d * d);
    sig[i] = 0.1f;
  }
  float a[ma + 1] = {0, 1.5f, 4.5f, 1.0f};
  int ia[ma + 1] = {0, 1, 1, 1};
  float** covar = matrix(1, ma, 1, ma);
  float** alpha = matrix(1, ma, 1, ma);
  float chisq = 0, alamda = -1;
  morvane::throw_on_error scope;
  mrqmin(x, y, sig, nd, a, ia, ma, covar, alpha, &chisq, fgauss, &alamda);
  // A model that throws ends the fit under way.
  auto throwing = [](float, float*, float*, float*, int) {
    throw morvane::numerical_error("model failed");
  };
  EXPECT_THROW(mrqmin(x, y, sig, nd, a, ia, ma, covar, alpha, &chisq, throwing, &alamda),
               morvane::numerical_error);
  // A positive alamda asks to continue a fit, which must be refused now that the model's throw has
  // ended it.
  alamda = 0.001f;
  try {
    mrqmin(x, y, sig, nd, a, ia, ma, covar, alpha, &chisq, fgauss, &alamda);
    FAIL() << "a fit was still under way";
  } catch (const morvane::numerical_error& e) {
    EXPECT_STREQ(e.what(), "mrqmin: no fit under way; initialise with alamda < 0 first");
  }
  alamda = -1;
  // Steps that fail to lower chisq raise alamda, so a large value signals convergence; 30 calls is
  // the upper limit.
  for (int it = 0; it < 30 && alamda < 1e6f; it++)
    mrqmin(x, y, sig, nd, a, ia, ma, covar, alpha, &chisq, fgauss, &alamda);
  // Zero requests the closing call, which finishes the fit instead of trying another step.
  alamda = 0;
  mrqmin(x, y, sig, nd, a, ia, ma, covar, alpha, &chisq, fgauss, &alamda);
  EXPECT_NEAR(a[1], 2.0f, 1e-3f);
  EXPECT_NEAR(a[2], 5.0f, 1e-3f);
  EXPECT_NEAR(a[3], 1.5f, 1e-3f);
  EXPECT_LT(chisq, 1e-3f);
  free_matrix(alpha, 1, ma, 1, ma);
  free_matrix(covar, 1, ma, 1, ma);
}

}  // namespace
