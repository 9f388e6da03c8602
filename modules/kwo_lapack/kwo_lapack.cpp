// The linear algebra module: its message block and the routine tables that
// make the LA_* routines known to the interpreter.
#include "kwo_module.h"
#include "la_glue.h"
#include "lsode.h"

namespace kwo_lapack {
namespace {

// Registers the module with the interpreter through one spec at the end, which gathers the message
// block, the two routine tables and the start and stop functions. A table entry gives the
// interpreter a routine's function pointer, its name and its argument limits. Messages are found
// by position: the code a routine uses is the negated zero-based place in this list, so
// KWO_M_LAPACK_BLASAXPY_A4RANGE, at place 7, is -7. Add new messages at the end, or the codes in
// the other sources will pick the wrong texts.
KWO_MSG_DEF messages[] = {
    {"KWO_M_LAPACK_OPTION_BADVAL", "%NInternal error: Illegal argument value, STATUS=%d."},
    {"KWO_M_LAPACK_NO_CONVERGE", "%NRoutine did not converge, STATUS=%d."},
    {"KWO_M_LAPACK_SINGULAR", "%NSingular matrix encountered, STATUS=%d."},
    {"KWO_M_LAPACK_NOTPOSDEF", "%NArray is not positive definite, STATUS=%d."},
    {"KWO_M_LAPACK_ARRAY_SAMEDIMS", "%s must have the same dimensions as %s."},
    {"KWO_M_LAPACK_ARRAY_ONLY1DIM", "%NOnly one-dimensional arrays or column vectors allowed: %s"},
    {"KWO_M_LAPACK_KWREQ_BALANCE", "Keyword %s must be supplied if BALANCE=%d."},
    {"KWO_M_LAPACK_BLASAXPY_A4RANGE",
     "%ND1 (4th) argument must be in range (0 < D1 <= num_dims(Y)) where Y is the first argument: %s."},
    {"KWO_M_LAPACK_BLASAXPY_A5DIM",
     "%NLoc1 (5th) argument must have the same number of elements as the dimensions of the Y (1st) argument: %s."},
    {"KWO_M_LAPACK_BLASAXPY_A5NEG", "%NValues in Loc1 (5th) argument cannot be negative: %s."},
    {"KWO_M_LAPACK_BLASAXPY_A5TOOBIG", "%NOne or more elements in Loc1 (5th) argument are too large for Y (1st) argument: %s."},
    {"KWO_M_LAPACK_BLASAXPY_A5RANGE",
     "%ND2 (6th) argument must be in range (0 < D2 <= num_dims(Y)) where Y is the first argument: %s."},
    {"KWO_M_LAPACK_BLASAXPY_A7RANGE", "%NOne or more elements in Range (7th) argument are out of range for Y (1st) argument: %s."},
    {"KWO_M_LAPACK_BLASAXPY_A3LEN", "%NX (3rd) argument must have same number of elements as Y (1st): %s."},
    {"KWO_M_LAPACK_BLASAXPY_A5A3LEN", "%NX (3rd) argument must have same number of elements as Y[D1]: %s."},
    {"KWO_M_LAPACK_BLASAXPY_A2NOT1ELT", "%NA (2nd) argument can only have one element: %s."},
    {"KWO_M_LAPACK_NOEIGENSELECT", "%NNo eigenvalues were selected."},
    {"KWO_M_LAPACK_BLASGEMM_BADTYPE", "%N output must be float or complex type."},
    {"KWO_M_LAPACK_BLASGEMM_BADSHAREDDIM", "%N inputs A and B don't have compatible dimensions for matrix multiplication."},
    {"KWO_M_LAPACK_BLASGEMM_BADDIMS", "%N inputs A and B don't have compatible dimensions with C."},
};

// The cast puts handlers of different signatures into one pointer type, so the compiler cannot
// check that an entry suits its handler. The keyword flag goes with handlers that take an argk
// parameter.
#define FUN(f, name, lo, hi) \
  { reinterpret_cast<KWO_SYSRTN_GENERIC>(f), name, lo, hi, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr }

// lo and hi count positional arguments, not keywords. The names stand in ASCII order, where 'S'
// sorts before '_', hence LA_LEAST_SQUARES before LA_LEAST_SQUARE_EQUALITY.
KWO_SYSFUN_DEF2 functions[] = {
    FUN(armpl_fft, "ARMPL_FFT", 1, 2),
    FUN(la_cholmprove, "LA_CHOLMPROVE", 4, 4),
    FUN(la_cholsol, "LA_CHOLSOL", 2, 2),
    FUN(la_eigenproblem, "LA_EIGENPROBLEM", 1, 2),
    FUN(la_eigenql, "LA_EIGENQL", 1, 2),
    FUN(la_eigenvec, "LA_EIGENVEC", 2, 2),
    FUN(la_elmhes, "LA_ELMHES", 1, 2),
    FUN(la_gm_linear_model, "LA_GM_LINEAR_MODEL", 4, 4),
    FUN(la_hqr, "LA_HQR", 1, 2),
    FUN(la_invert, "LA_INVERT", 1, 1),
    FUN(la_least_squares, "LA_LEAST_SQUARES", 2, 2),
    FUN(la_least_square_equality, "LA_LEAST_SQUARE_EQUALITY", 4, 4),
    FUN(la_lumprove, "LA_LUMPROVE", 5, 5),
    FUN(la_lusol, "LA_LUSOL", 3, 3),
    FUN(la_trimprove, "LA_TRIMPROVE", 10, 10),
    FUN(la_trisol, "LA_TRISOL", 6, 6),
    FUN(lsode, "LSODE", 4, 5),
    FUN(mkl_fft, "MKL_FFT", 1, 2),
};

// BLAS_AXPY is written out because its handler takes only argc and argv: its flag is 0, not the
// keyword flag that FUN sets.
KWO_SYSFUN_DEF2 procedures[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(blas_axpy), "BLAS_AXPY", 3, 7, 0, nullptr},
    FUN(blas_gemm, "BLAS_GEMM", 3, 3),
    FUN(la_choldc, "LA_CHOLDC", 1, 1),
    FUN(la_ludc, "LA_LUDC", 2, 2),
    FUN(la_svd, "LA_SVD", 4, 4),
    FUN(la_tridc, "LA_TRIDC", 5, 5),
    FUN(la_triql, "LA_TRIQL", 2, 3),
    FUN(la_trired, "LA_TRIRED", 3, 3),
};
#undef FUN

// The library starts with one thread per core, and its threads spin while
// they wait: on a shared machine that makes factorisations many times
// slower. The module's calls run on one thread.
int start() {
  // blas_gemm raises this count for a large product and puts it back afterwards.
  openblas_set_num_threads(1);
  fft_start();
  return 1;
}

// The fields are positional. g_block goes in by address, and the routines raise their messages
// through it; fft_stop is the counterpart of fft_start.
const kwo_module::Spec spec{nullptr,   0,     fft_stop,   "KWO_MBLK_LAPACK", messages, KWO_MODULE_COUNT(messages),
                            &g_block,  start, functions, KWO_MODULE_COUNT(functions),
                            procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace
}  // namespace kwo_lapack

KWO_MODULE_ENTRY(kwo_lapack::spec)
