# Module description of kwo_gmem: what the interpreter declares before the
# module's library is loaded. It must agree with the routine tables the
# module registers (the module tests compare them).
MODULE kwo_gmem
DESCRIPTION Named shared-memory segments
VERSION 1.0
SOURCE KWO
BUILD_DATE Dec 18 2026
FUNCTION GMEM_READ 1 2 KEYWORDS
PROCEDURE GMEM_INFO 0 2 KEYWORDS
PROCEDURE GMEM_MAP 2 2 KEYWORDS
PROCEDURE GMEM_UNMAP 1 1 KEYWORDS
PROCEDURE GMEM_WRITE 2 5 KEYWORDS
