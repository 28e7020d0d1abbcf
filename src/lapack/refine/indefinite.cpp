// xSYRFS, xSPRFS, xHERFS and xHPRFS. One solve serves for A and for its transpose or adjoint.
#include "f77/indefinite.h"
#include "frame/errors.h"
#include "lapack/refine/entries.h"
#include "lapack/refine/stored_system.h"

namespace vorn::lapack {
namespace {

// Shared by syrfs and herfs. `Kind` selects both the way the missing triangle is mirrored and the
// solver that fits the factor; `stem` is the name under which an illegal argument is reported.
template <Structure Kind, Scalar T>
void refine_full(std::string_view stem, Uplo uplo, Index n, const T* a, Index lda, const T* af, Index ldaf,
                 const Index* ipiv, const Solutions<T>& s, Index& info) {
  Index rows = max(1, n);
  // `uplo` arrives already converted but possibly illegal, so this test must come before its first
  // use. The fields of `s` are checked under the positions they have in the public argument list:
  // `s.ldb` is 10 and `s.ldx` 12.
  if (Index bad = first_illegal({{1, !legal(uplo)},
                                 {2, n < 0},
                                 {3, s.count < 0},
                                 {5, lda < rows},
                                 {7, ldaf < rows},
                                 {10, s.ldb < rows},
                                 {12, s.ldx < rows}}))
    return report<T>(stem, bad, info);
  info = 0;
  // The Op is ignored. For a complex symmetric A the adjoint's inverse is the conjugate of A⁻¹;
  // its elements have the same absolute values, so the norm that error_norm estimates is the same
  // for both.
  auto solve = [=](Op, T* v) {
    Index status;
    // The choice is made at compile time, so the Hermitian solver is not instantiated for real
    // elements, which reach this only with the symmetric kind.
    if constexpr (Kind == Structure::hermitian) {
      f77::hetrs(letter(uplo), n, 1, af, ldaf, ipiv, v, n, status);
    } else {
      f77::sytrs(letter(uplo), n, 1, af, ldaf, ipiv, v, n, status);
    }
  };
  refine(StoredSystem(full_triangle(Kind, uplo, a, n, lda), Op::none, solve), s);
}

// The counterpart of refine_full for sprfs and hprfs. Without `lda` and `ldaf` the later positions
// move up by two: `ldb` is 8 and `ldx` 10.
template <Structure Kind, Scalar T>
void refine_packed(std::string_view stem, Uplo uplo, Index n, const T* ap, const T* afp, const Index* ipiv,
                   const Solutions<T>& s, Index& info) {
  if (Index bad = first_illegal(
          {{1, !legal(uplo)}, {2, n < 0}, {3, s.count < 0}, {8, s.ldb < max(1, n)}, {10, s.ldx < max(1, n)}}))
    return report<T>(stem, bad, info);
  info = 0;
  auto solve = [=](Op, T* v) {
    Index status;
    if constexpr (Kind == Structure::hermitian) {
      f77::hptrs(letter(uplo), n, 1, afp, ipiv, v, n, status);
    } else {
      f77::sptrs(letter(uplo), n, 1, afp, ipiv, v, n, status);
    }
  };
  // The matrix itself goes into the system for the residuals, while `afp` is reached only through
  // `solve`. Mixing them up would leave the residual measuring the factor.
  refine(StoredSystem(packed_triangle(Kind, uplo, ap, n), Op::none, solve), s);
}

}  // namespace

namespace entry {

template <Scalar T>
void syrfs(char uplo, Index n, Index nrhs, const T* a, Index lda, const T* af, Index ldaf, const Index* ipiv,
           const T* b, Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info) {
  // `nrhs` and the arrays travel in the braced list, whose order must match the fields of
  // Solutions: several neighbours have the same type, so a swap would still compile.
  refine_full<Structure::symmetric>("SYRFS", option<Uplo>(uplo), n, a, lda, af, ldaf, ipiv,
                                    {nrhs, b, ldb, x, ldx, ferr, berr, work, second_work}, info);
}

template <Scalar T>
void herfs(char uplo, Index n, Index nrhs, const T* a, Index lda, const T* af, Index ldaf, const Index* ipiv,
           const T* b, Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info) {
  refine_full<Structure::hermitian>("HERFS", option<Uplo>(uplo), n, a, lda, af, ldaf, ipiv,
                                    {nrhs, b, ldb, x, ldx, ferr, berr, work, second_work}, info);
}

template <Scalar T>
void sprfs(char uplo, Index n, Index nrhs, const T* ap, const T* afp, const Index* ipiv, const T* b,
           Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work,
           Index& info) {
  refine_packed<Structure::symmetric>("SPRFS", option<Uplo>(uplo), n, ap, afp, ipiv,
                                      {nrhs, b, ldb, x, ldx, ferr, berr, work, second_work}, info);
}

template <Scalar T>
void hprfs(char uplo, Index n, Index nrhs, const T* ap, const T* afp, const Index* ipiv, const T* b,
           Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work,
           Index& info) {
  refine_packed<Structure::hermitian>("HPRFS", option<Uplo>(uplo), n, ap, afp, ipiv,
                                      {nrhs, b, ldb, x, ldx, ferr, berr, work, second_work}, info);
}

VORN_INSTANTIATE(syrfs);
VORN_INSTANTIATE(sprfs);
// Real callers have syrfs and sprfs for the same purpose, since a real Hermitian matrix is a
// symmetric one.
VORN_INSTANTIATE_COMPLEX(herfs);
VORN_INSTANTIATE_COMPLEX(hprfs);

}  // namespace entry
}  // namespace vorn::lapack
