// The public QR iterations, band reduction, bisection and inverse iteration, and the eigenvalue drivers of
// the reference that the library mends around.
#pragma once

#include "frame/scalar.h"

namespace vorn::lapack::entry {

template <Scalar T>
void bdsqr(char uplo_letter, Index n, Index ncvt, Index nru, Index ncc, RealOf<T>* d, RealOf<T>* e, T* vt,
           Index ldvt, T* u, Index ldu, T* c, Index ldc, RealOf<T>* work, Index& info);

template <Scalar T>
void steqr(char compz, Index n, RealOf<T>* d, RealOf<T>* e, T* z, Index ldz, RealOf<T>* work, Index& info);

/// For complex T, xHBTRD.
template <Scalar T>
void sbtrd(char vect, char uplo_letter, Index n, Index kd, T* ab, Index ldab, RealOf<T>* d, RealOf<T>* e,
           T* q, Index ldq, T* work, Index& info);

/// The reference's xSBEVD and xHBEVD, which here take the diagonal of an upper band of order 1, and report
/// data that hold an Inf or a NaN as the dense drivers do.
template <Real T>
void sbevd(char jobz, char uplo, Index n, Index kd, T* ab, Index ldab, T* w, T* z, Index ldz, T* work,
           Index lwork, Index* iwork, Index liwork, Index& info);

template <Scalar T>
void hbevd(char jobz, char uplo, Index n, Index kd, T* ab, Index ldab, RealOf<T>* w, T* z, Index ldz, T* work,
           Index lwork, RealOf<T>* rwork, Index lrwork, Index* iwork, Index liwork, Index& info);

template <Real T>
void laebz(Index ijob, Index nitmax, Index n, Index mmax, Index minp, Index nbmin, T abstol, T reltol,
           T pivmin, const T* d, const T* e, const T* e2, Index* nval, T* ab, T* c, Index& mout, Index* nab,
           T* work, Index* iwork, Index& info);

/// The reference's real xGGEV and xGGEVX, which here scale no column past VL and VR, and report a pencil that
/// holds an Inf or a NaN instead of working on it.
template <Real T>
void real_ggev(char jobvl, char jobvr, Index n, T* a, Index lda, T* b, Index ldb, T* alphar, T* alphai,
               T* beta, T* vl, Index ldvl, T* vr, Index ldvr, T* work, Index lwork, Index& info);

template <Real T>
void real_ggevx(char balanc, char jobvl, char jobvr, char sense, Index n, T* a, Index lda, T* b, Index ldb,
                T* alphar, T* alphai, T* beta, T* vl, Index ldvl, T* vr, Index ldvr, Index& ilo, Index& ihi,
                T* lscale, T* rscale, T& abnrm, T& bbnrm, T* rconde, T* rcondv, T* work, Index lwork,
                Index* iwork, Index* bwork, Index& info);

/// The reference's complex xGGEV and xGGEVX, and xGGES and the complex xGGESX, which like the real ones here
/// report a pencil that holds an Inf or a NaN instead of working on it.
template <Scalar T>
void complex_ggev(char jobvl, char jobvr, Index n, T* a, Index lda, T* b, Index ldb, T* alpha, T* beta, T* vl,
                  Index ldvl, T* vr, Index ldvr, T* work, Index lwork, RealOf<T>* rwork, Index& info);

template <Scalar T>
void complex_ggevx(char balanc, char jobvl, char jobvr, char sense, Index n, T* a, Index lda, T* b, Index ldb,
                   T* alpha, T* beta, T* vl, Index ldvl, T* vr, Index ldvr, Index& ilo, Index& ihi,
                   RealOf<T>* lscale, RealOf<T>* rscale, RealOf<T>& abnrm, RealOf<T>& bbnrm,
                   RealOf<T>* rconde, RealOf<T>* rcondv, T* work, Index lwork, RealOf<T>* rwork, Index* iwork,
                   Index* bwork, Index& info);

template <Real T>
void real_gges(char jobvsl, char jobvsr, char sort, Index (*selctg)(const T*, const T*, const T*), Index n,
               T* a, Index lda, T* b, Index ldb, Index& sdim, T* alphar, T* alphai, T* beta, T* vsl,
               Index ldvsl, T* vsr, Index ldvsr, T* work, Index lwork, Index* bwork, Index& info);

template <Scalar T>
void complex_gges(char jobvsl, char jobvsr, char sort, Index (*selctg)(const T*, const T*), Index n, T* a,
                  Index lda, T* b, Index ldb, Index& sdim, T* alpha, T* beta, T* vsl, Index ldvsl, T* vsr,
                  Index ldvsr, T* work, Index lwork, RealOf<T>* rwork, Index* bwork, Index& info);

template <Scalar T>
void complex_ggesx(char jobvsl, char jobvsr, char sort, Index (*selctg)(const T*, const T*), char sense,
                   Index n, T* a, Index lda, T* b, Index ldb, Index& sdim, T* alpha, T* beta, T* vsl,
                   Index ldvsl, T* vsr, Index ldvsr, RealOf<T>* rconde, RealOf<T>* rcondv, T* work,
                   Index lwork, RealOf<T>* rwork, Index* iwork, Index liwork, Index* bwork, Index& info);

template <Real T>
void real_hsein(char side, char eigsrc, char initv, Index* select, Index n, const T* h, Index ldh, T* wr,
                const T* wi, T* vl, Index ldvl, T* vr, Index ldvr, Index mm, Index& m, T* work, Index* ifaill,
                Index* ifailr, Index& info);

/// The reference's xSTEMR, which here counts no eigenvectors of an empty matrix, and refines none where it
/// found no eigenvalue.
template <Scalar T>
void stemr(char jobz, char range, Index n, RealOf<T>* d, RealOf<T>* e, RealOf<T> vl, RealOf<T> vu, Index il,
           Index iu, Index& m, RealOf<T>* w, T* z, Index ldz, Index nzc, Index* isuppz, Index& tryrac,
           RealOf<T>* work, Index lwork, Index* iwork, Index liwork, Index& info);

/// The reference's xLAED0, which here refuses a Q or QSTORE that cannot hold QSIZ rows where it keeps that
/// many.
template <Real T>
void real_laed0(Index icompq, Index qsiz, Index n, T* d, T* e, T* q, Index ldq, T* qstore, Index ldqs,
                T* work, Index* iwork, Index& info);

template <Scalar T>
void complex_laed0(Index qsiz, Index n, RealOf<T>* d, RealOf<T>* e, T* q, Index ldq, T* qstore, Index ldqs,
                   RealOf<T>* rwork, Index* iwork, Index& info);

template <Scalar T>
void complex_hsein(char side, char eigsrc, char initv, Index* select, Index n, const T* h, Index ldh, T* w,
                   T* vl, Index ldvl, T* vr, Index ldvr, Index mm, Index& m, T* work, RealOf<T>* rwork,
                   Index* ifaill, Index* ifailr, Index& info);

/// The reference's xTGSEN, which here keeps within the least WORK, and in the complex precisions solves the
/// transposed Difl equations with B's blocks in place.
/// The reference's real xGGESX, which here gives xTGSEN the WORK that it needs at the least LWORK, and
/// reports a pencil that holds an Inf or a NaN instead of working on it.
template <Real T>
void real_ggesx(char jobvsl, char jobvsr, char sort, Index (*selctg)(const T*, const T*, const T*),
                char sense, Index n, T* a, Index lda, T* b, Index ldb, Index& sdim, T* alphar, T* alphai,
                T* beta, T* vsl, Index ldvsl, T* vsr, Index ldvsr, T* rconde, T* rcondv, T* work, Index lwork,
                Index* iwork, Index liwork, Index* bwork, Index& info);

template <Real T>
void real_tgsen(Index ijob, bool wantq, bool wantz, const Index* select, Index n, T* a, Index lda, T* b,
                Index ldb, T* alphar, T* alphai, T* beta, T* q, Index ldq, T* z, Index ldz, Index& m, T& pl,
                T& pr, T* dif, T* work, Index lwork, Index* iwork, Index liwork, Index& info);

template <Scalar T>
void complex_tgsen(Index ijob, bool wantq, bool wantz, const Index* select, Index n, T* a, Index lda, T* b,
                   Index ldb, T* alpha, T* beta, T* q, Index ldq, T* z, Index ldz, Index& m, RealOf<T>& pl,
                   RealOf<T>& pr, RealOf<T>* dif, T* work, Index lwork, Index* iwork, Index liwork,
                   Index& info);

/// The reference's xPBSTF, xSBGST and xHBGST, which here take a band wider than the matrix as one of width N.
template <Scalar T>
void pbstf(char uplo, Index n, Index kd, T* ab, Index ldab, Index& info);

template <Real T>
void sbgst(char vect, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, const T* bb, Index ldbb,
           T* x, Index ldx, T* work, Index& info);

template <Scalar T>
void hbgst(char vect, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, const T* bb, Index ldbb,
           T* x, Index ldx, T* work, RealOf<T>* rwork, Index& info);

/// The reference's real xSBGVD, which here keeps within the workspace that it asks for at order 1.
template <Real T>
void sbgvd(char jobz, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, T* bb, Index ldbb, T* w,
           T* z, Index ldz, T* work, Index lwork, Index* iwork, Index liwork, Index& info);

/// The reference's complex xHBGVD, which here takes the least workspace that it states at order 1.
template <Scalar T>
void hbgvd(char jobz, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, T* bb, Index ldbb,
           RealOf<T>* w, T* z, Index ldz, T* work, Index lwork, RealOf<T>* rwork, Index lrwork, Index* iwork,
           Index liwork, Index& info);

/// The reference's drivers of symmetric- and Hermitian-definite pencils, dense and band, which here report
/// a pencil that holds an Inf or a NaN instead of working on it.
template <Real T>
void sygv(Index itype, char jobz, char uplo, Index n, T* a, Index lda, T* b, Index ldb, T* w, T* work,
          Index lwork, Index& info);

template <Scalar T>
void hegv(Index itype, char jobz, char uplo, Index n, T* a, Index lda, T* b, Index ldb, RealOf<T>* w, T* work,
          Index lwork, RealOf<T>* rwork, Index& info);

template <Real T>
void sygvd(Index itype, char jobz, char uplo, Index n, T* a, Index lda, T* b, Index ldb, T* w, T* work,
           Index lwork, Index* iwork, Index liwork, Index& info);

template <Scalar T>
void hegvd(Index itype, char jobz, char uplo, Index n, T* a, Index lda, T* b, Index ldb, RealOf<T>* w,
           T* work, Index lwork, RealOf<T>* rwork, Index lrwork, Index* iwork, Index liwork, Index& info);

template <Real T>
void sygvx(Index itype, char jobz, char range, char uplo, Index n, T* a, Index lda, T* b, Index ldb, T vl,
           T vu, Index il, Index iu, T abstol, Index& m, T* w, T* z, Index ldz, T* work, Index lwork,
           Index* iwork, Index* ifail, Index& info);

template <Scalar T>
void hegvx(Index itype, char jobz, char range, char uplo, Index n, T* a, Index lda, T* b, Index ldb,
           RealOf<T> vl, RealOf<T> vu, Index il, Index iu, RealOf<T> abstol, Index& m, RealOf<T>* w, T* z,
           Index ldz, T* work, Index lwork, RealOf<T>* rwork, Index* iwork, Index* ifail, Index& info);

template <Real T>
void sbgv(char jobz, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, T* bb, Index ldbb, T* w, T* z,
          Index ldz, T* work, Index& info);

template <Scalar T>
void hbgv(char jobz, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, T* bb, Index ldbb,
          RealOf<T>* w, T* z, Index ldz, T* work, RealOf<T>* rwork, Index& info);

template <Real T>
void sbgvx(char jobz, char range, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, T* bb,
           Index ldbb, T* q, Index ldq, T vl, T vu, Index il, Index iu, T abstol, Index& m, T* w, T* z,
           Index ldz, T* work, Index* iwork, Index* ifail, Index& info);

template <Scalar T>
void hbgvx(char jobz, char range, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, T* bb,
           Index ldbb, T* q, Index ldq, RealOf<T> vl, RealOf<T> vu, Index il, Index iu, RealOf<T> abstol,
           Index& m, RealOf<T>* w, T* z, Index ldz, T* work, RealOf<T>* rwork, Index* iwork, Index* ifail,
           Index& info);

/// The reference's older drivers of general pencils, which here report a pencil that holds an Inf or a NaN
/// as xGGEV does.
template <Real T>
void real_gegv(char jobvl, char jobvr, Index n, T* a, Index lda, T* b, Index ldb, T* alphar, T* alphai,
               T* beta, T* vl, Index ldvl, T* vr, Index ldvr, T* work, Index lwork, Index& info);

template <Scalar T>
void complex_gegv(char jobvl, char jobvr, Index n, T* a, Index lda, T* b, Index ldb, T* alpha, T* beta, T* vl,
                  Index ldvl, T* vr, Index ldvr, T* work, Index lwork, RealOf<T>* rwork, Index& info);

template <Real T>
void real_gegs(char jobvsl, char jobvsr, Index n, T* a, Index lda, T* b, Index ldb, T* alphar, T* alphai,
               T* beta, T* vsl, Index ldvsl, T* vsr, Index ldvsr, T* work, Index lwork, Index& info);

template <Scalar T>
void complex_gegs(char jobvsl, char jobvsr, Index n, T* a, Index lda, T* b, Index ldb, T* alpha, T* beta,
                  T* vsl, Index ldvsl, T* vsr, Index ldvsr, T* work, Index lwork, RealOf<T>* rwork,
                  Index& info);

/// The reference's dense eigenvalue and singular value drivers, which here report data that hold an Inf or
/// a NaN instead of working on them.
template <Real T>
void syev(char jobz, char uplo, Index n, T* a, Index lda, T* w, T* work, Index lwork, Index& info);

template <Scalar T>
void heev(char jobz, char uplo, Index n, T* a, Index lda, RealOf<T>* w, T* work, Index lwork,
          RealOf<T>* rwork, Index& info);

template <Real T>
void syevd(char jobz, char uplo, Index n, T* a, Index lda, T* w, T* work, Index lwork, Index* iwork,
           Index liwork, Index& info);

template <Scalar T>
void heevd(char jobz, char uplo, Index n, T* a, Index lda, RealOf<T>* w, T* work, Index lwork,
           RealOf<T>* rwork, Index lrwork, Index* iwork, Index liwork, Index& info);

template <Real T>
void syevr(char jobz, char range, char uplo, Index n, T* a, Index lda, T vl, T vu, Index il, Index iu,
           T abstol, Index& m, T* w, T* z, Index ldz, Index* isuppz, T* work, Index lwork, Index* iwork,
           Index liwork, Index& info);

template <Scalar T>
void heevr(char jobz, char range, char uplo, Index n, T* a, Index lda, RealOf<T> vl, RealOf<T> vu, Index il,
           Index iu, RealOf<T> abstol, Index& m, RealOf<T>* w, T* z, Index ldz, Index* isuppz, T* work,
           Index lwork, RealOf<T>* rwork, Index lrwork, Index* iwork, Index liwork, Index& info);

template <Real T>
void syevx(char jobz, char range, char uplo, Index n, T* a, Index lda, T vl, T vu, Index il, Index iu,
           T abstol, Index& m, T* w, T* z, Index ldz, T* work, Index lwork, Index* iwork, Index* ifail,
           Index& info);

template <Scalar T>
void heevx(char jobz, char range, char uplo, Index n, T* a, Index lda, RealOf<T> vl, RealOf<T> vu, Index il,
           Index iu, RealOf<T> abstol, Index& m, RealOf<T>* w, T* z, Index ldz, T* work, Index lwork,
           RealOf<T>* rwork, Index* iwork, Index* ifail, Index& info);

/// The reference's packed drivers, which here report data that hold an Inf or a NaN as the dense ones do.
template <Real T>
void spev(char jobz, char uplo, Index n, T* ap, T* w, T* z, Index ldz, T* work, Index& info);

template <Scalar T>
void hpev(char jobz, char uplo, Index n, T* ap, RealOf<T>* w, T* z, Index ldz, T* work, RealOf<T>* rwork,
          Index& info);

template <Real T>
void spevd(char jobz, char uplo, Index n, T* ap, T* w, T* z, Index ldz, T* work, Index lwork, Index* iwork,
           Index liwork, Index& info);

template <Scalar T>
void hpevd(char jobz, char uplo, Index n, T* ap, RealOf<T>* w, T* z, Index ldz, T* work, Index lwork,
           RealOf<T>* rwork, Index lrwork, Index* iwork, Index liwork, Index& info);

template <Real T>
void spevx(char jobz, char range, char uplo, Index n, T* ap, T vl, T vu, Index il, Index iu, T abstol,
           Index& m, T* w, T* z, Index ldz, T* work, Index* iwork, Index* ifail, Index& info);

template <Scalar T>
void hpevx(char jobz, char range, char uplo, Index n, T* ap, RealOf<T> vl, RealOf<T> vu, Index il, Index iu,
           RealOf<T> abstol, Index& m, RealOf<T>* w, T* z, Index ldz, T* work, RealOf<T>* rwork, Index* iwork,
           Index* ifail, Index& info);

/// The reference's band drivers xSBEV and xSBEVX (xHBEV, xHBEVX), which here report data that hold an Inf or
/// a NaN as the dense ones do.
template <Real T>
void sbev(char jobz, char uplo, Index n, Index kd, T* ab, Index ldab, T* w, T* z, Index ldz, T* work,
          Index& info);

template <Scalar T>
void hbev(char jobz, char uplo, Index n, Index kd, T* ab, Index ldab, RealOf<T>* w, T* z, Index ldz, T* work,
          RealOf<T>* rwork, Index& info);

template <Real T>
void sbevx(char jobz, char range, char uplo, Index n, Index kd, T* ab, Index ldab, T* q, Index ldq, T vl,
           T vu, Index il, Index iu, T abstol, Index& m, T* w, T* z, Index ldz, T* work, Index* iwork,
           Index* ifail, Index& info);

template <Scalar T>
void hbevx(char jobz, char range, char uplo, Index n, Index kd, T* ab, Index ldab, T* q, Index ldq,
           RealOf<T> vl, RealOf<T> vu, Index il, Index iu, RealOf<T> abstol, Index& m, RealOf<T>* w, T* z,
           Index ldz, T* work, RealOf<T>* rwork, Index* iwork, Index* ifail, Index& info);

template <Real T>
void stev(char jobz, Index n, T* d, T* e, T* z, Index ldz, T* work, Index& info);

template <Real T>
void stevd(char jobz, Index n, T* d, T* e, T* z, Index ldz, T* work, Index lwork, Index* iwork, Index liwork,
           Index& info);

template <Real T>
void stevx(char jobz, char range, Index n, T* d, T* e, T vl, T vu, Index il, Index iu, T abstol, Index& m,
           T* w, T* z, Index ldz, T* work, Index* iwork, Index* ifail, Index& info);

template <Real T>
void stevr(char jobz, char range, Index n, T* d, T* e, T vl, T vu, Index il, Index iu, T abstol, Index& m,
           T* w, T* z, Index ldz, Index* isuppz, T* work, Index lwork, Index* iwork, Index liwork,
           Index& info);

template <Real T>
void real_geev(char jobvl, char jobvr, Index n, T* a, Index lda, T* wr, T* wi, T* vl, Index ldvl, T* vr,
               Index ldvr, T* work, Index lwork, Index& info);

template <Scalar T>
void complex_geev(char jobvl, char jobvr, Index n, T* a, Index lda, T* w, T* vl, Index ldvl, T* vr,
                  Index ldvr, T* work, Index lwork, RealOf<T>* rwork, Index& info);

template <Real T>
void real_geevx(char balanc, char jobvl, char jobvr, char sense, Index n, T* a, Index lda, T* wr, T* wi,
                T* vl, Index ldvl, T* vr, Index ldvr, Index& ilo, Index& ihi, T* scale, T& abnrm, T* rconde,
                T* rcondv, T* work, Index lwork, Index* iwork, Index& info);

template <Scalar T>
void complex_geevx(char balanc, char jobvl, char jobvr, char sense, Index n, T* a, Index lda, T* w, T* vl,
                   Index ldvl, T* vr, Index ldvr, Index& ilo, Index& ihi, RealOf<T>* scale, RealOf<T>& abnrm,
                   RealOf<T>* rconde, RealOf<T>* rcondv, T* work, Index lwork, RealOf<T>* rwork, Index& info);

template <Real T>
void real_gees(char jobvs, char sort, Index (*select)(const T*, const T*), Index n, T* a, Index lda,
               Index& sdim, T* wr, T* wi, T* vs, Index ldvs, T* work, Index lwork, Index* bwork, Index& info);

template <Scalar T>
void complex_gees(char jobvs, char sort, Index (*select)(const T*), Index n, T* a, Index lda, Index& sdim,
                  T* w, T* vs, Index ldvs, T* work, Index lwork, RealOf<T>* rwork, Index* bwork, Index& info);

template <Real T>
void real_geesx(char jobvs, char sort, Index (*select)(const T*, const T*), char sense, Index n, T* a,
                Index lda, Index& sdim, T* wr, T* wi, T* vs, Index ldvs, T& rconde, T& rcondv, T* work,
                Index lwork, Index* iwork, Index liwork, Index* bwork, Index& info);

template <Scalar T>
void complex_geesx(char jobvs, char sort, Index (*select)(const T*), char sense, Index n, T* a, Index lda,
                   Index& sdim, T* w, T* vs, Index ldvs, RealOf<T>& rconde, RealOf<T>& rcondv, T* work,
                   Index lwork, RealOf<T>* rwork, Index* bwork, Index& info);

template <Real T>
void real_gesvd(char jobu, char jobvt, Index m, Index n, T* a, Index lda, T* s, T* u, Index ldu, T* vt,
                Index ldvt, T* work, Index lwork, Index& info);

template <Scalar T>
void complex_gesvd(char jobu, char jobvt, Index m, Index n, T* a, Index lda, RealOf<T>* s, T* u, Index ldu,
                   T* vt, Index ldvt, T* work, Index lwork, RealOf<T>* rwork, Index& info);

/// The reference's one-sided Jacobi drivers, which here refuse an A that holds an Inf or a NaN.
template <Real T>
void gesvj(char joba, char jobu, char jobv, Index m, Index n, T* a, Index lda, T* sva, Index mv, T* v,
           Index ldv, T* work, Index lwork, Index& info);

template <Real T>
void gejsv(char joba, char jobu, char jobv, char jobr, char jobt, char jobp, Index m, Index n, T* a,
           Index lda, T* sva, T* u, Index ldu, T* v, Index ldv, T* work, Index lwork, Index* iwork,
           Index& info);

template <Real T>
void real_gesdd(char jobz, Index m, Index n, T* a, Index lda, T* s, T* u, Index ldu, T* vt, Index ldvt,
                T* work, Index lwork, Index* iwork, Index& info);

template <Scalar T>
void complex_gesdd(char jobz, Index m, Index n, T* a, Index lda, RealOf<T>* s, T* u, Index ldu, T* vt,
                   Index ldvt, T* work, Index lwork, RealOf<T>* rwork, Index* iwork, Index& info);

}  // namespace vorn::lapack::entry
