# kwo_lapack links the 64-bit-integer OpenBLAS (LAPACK inside) by its full
# path: the reference LAPACK beside it stops the process on a bad argument.
find_library(KWO_OPENBLAS64 NAMES openblas64 PATHS /usr/lib/x86_64-linux-gnu/openblas64-pthread NO_DEFAULT_PATH REQUIRED)
kwo_add_module(kwo_lapack SOURCES kwo_lapack/kwo_lapack.cpp kwo_lapack/la_glue.cpp kwo_lapack/la_linear.cpp
               kwo_lapack/la_blas.cpp kwo_lapack/la_lsq.cpp kwo_lapack/la_eigen_sym.cpp kwo_lapack/la_fft.cpp
               kwo_lapack/la_eigen_gen.cpp kwo_lapack/lsode.cpp kwo_lapack/lsode_driver.cpp
               kwo_lapack/lsode_step.cpp
               LIBS ${KWO_OPENBLAS64} fftw3_threads fftw3 fftw3f_threads fftw3f)
