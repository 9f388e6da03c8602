# The GRIB module over ecCodes (JPEG 2000 packing through the OpenJPEG that
# Debian's ecCodes links). Debian's eccodes.pc names an include directory
# that does not exist, so the header and library are found directly.
find_path(ECCODES_INCLUDE_DIR eccodes.h REQUIRED)
find_library(ECCODES_LIBRARY eccodes REQUIRED)
kwo_add_module(kwo_grib SOURCES kwo_grib/kwo_grib.cpp kwo_grib/grib_geometry.cpp LIBS ${ECCODES_LIBRARY})
target_include_directories(kwo_grib SYSTEM PRIVATE ${ECCODES_INCLUDE_DIR})
