# Module description of kwo_tabulon: what the interpreter declares before the
# module's library is loaded. It must agree with the routine tables the
# module registers (the module tests compare them).
MODULE kwo_tabulon
DESCRIPTION ODBC databases and record sets
VERSION 1.0
SOURCE KWO
BUILD_DATE Dec 18 2026
