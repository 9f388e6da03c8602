# The numerical kit module. imslx/ is the numerical layer (C++17, static):
# the functions the MATHSTAT procedures call, over GSL, FFTW, Boost.Math and Arb.
# kwo_imsl_parts holds the frame and the families, linked into the module and
# into the unit tests (which call the procedures and the frame directly).
# A family adds its two files; both folders are read by glob.
find_library(KWO_GSL gsl REQUIRED)
find_library(KWO_GSLCBLAS gslcblas REQUIRED)
find_library(KWO_FLINT_ARB flint-arb REQUIRED)
find_library(KWO_FLINT flint REQUIRED)
find_library(KWO_CUBATURE cubature REQUIRED)
find_library(KWO_CXSPARSE cxsparse REQUIRED)
find_library(KWO_FFTW3 fftw3 REQUIRED)
# LAPACK with 32-bit integers, through the system's liblapack.so.3 (the
# reference library or LP64 OpenBLAS, whichever the alternatives choose).
# The module is loaded RTLD_LOCAL, so its LAPACK never meets the 64-bit-
# integer OpenBLAS of kwo_lapack, whose symbols have the same names. The
# layer checks every size before a call, so LAPACK's argument checks never
# fire.
find_library(KWO_LAPACK32 NAMES lapack PATHS /usr/lib/x86_64-linux-gnu NO_DEFAULT_PATH REQUIRED)

# Every family's layer file and procedure file is picked up by glob.
file(GLOB kwo_imslx_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/imsl/imslx/*.cpp)
add_library(kwo_imslx STATIC ${kwo_imslx_srcs})
set_target_properties(kwo_imslx PROPERTIES CXX_STANDARD 17 POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(kwo_imslx PUBLIC nlopt ${KWO_CUBATURE} ${KWO_CXSPARSE} ${KWO_FFTW3} ${KWO_GSL} ${KWO_GSLCBLAS} ${KWO_FLINT_ARB} ${KWO_FLINT} ${KWO_LAPACK32})
# GLPK solves the least-absolute and least-maximum deviation fits as linear programs.
find_library(KWO_GLPK glpk REQUIRED)
target_link_libraries(kwo_imslx PUBLIC ${KWO_GLPK})

file(GLOB kwo_imsl_part_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/imsl/mathstat_*.cpp)
add_library(kwo_imsl_parts STATIC ${kwo_imsl_part_srcs})
set_target_properties(kwo_imsl_parts PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(kwo_imsl_parts PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/imsl)
target_link_libraries(kwo_imsl_parts PUBLIC kwo_imslx kwo)

kwo_add_module(kwo_imsl DIR imsl SOURCES imsl/kwo_imsl.cpp LIBS kwo_imsl_parts)

function(kwo_imsl_unit_tests)
  if(TARGET kwo_unit_tests)
    target_link_libraries(kwo_unit_tests PRIVATE kwo_imsl_parts)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kwo_imsl_unit_tests)
