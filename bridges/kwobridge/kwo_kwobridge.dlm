# Module description of kwo_kwobridge: what the interpreter declares before the
# module's library is loaded. It must agree with the routine tables the
# module registers (the module tests compare them).
MODULE kwo_kwobridge
DESCRIPTION Interpreter-to-interpreter bridge
VERSION 1.0
SOURCE KWO
BUILD_DATE Dec 18 2026
STRUCTURE KWO_KWOBRIDGE
FUNCTION KWO_KWOBRIDGE::GETVAR 2 2
FUNCTION KWO_KWOBRIDGE::INIT 1 1 KEYWORDS
FUNCTION KWO_KWOBRIDGE::STATUS 1 1 KEYWORDS
PROCEDURE KWO_KWOBRIDGE::ABORT 1 1
PROCEDURE KWO_KWOBRIDGE::CLEANUP 1 1
PROCEDURE KWO_KWOBRIDGE::EXECUTE 2 2 KEYWORDS
PROCEDURE KWO_KWOBRIDGE::SETVAR 3 3
