# Module description of kwo_grib: what the interpreter declares before the
# module's library is loaded. It must agree with the routine tables the
# module registers (the module tests compare them).
MODULE kwo_grib
DESCRIPTION GRIB edition 1 and 2 files, messages, keys and indexes
VERSION 1.0
SOURCE KWO
BUILD_DATE Dec 18 2026
