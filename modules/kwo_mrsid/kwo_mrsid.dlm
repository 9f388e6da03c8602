# Module description of kwo_mrsid: what the interpreter declares before the
# module's library is loaded. It must agree with the routine tables the
# module registers (the module tests compare them).
MODULE kwo_mrsid
DESCRIPTION MrSID images
VERSION 1.0
SOURCE KWO
BUILD_DATE Dec 18 2026
STRUCTURE KWOFFMRSID
FUNCTION KWOFFMRSID::GETDIMSATLEVEL 2 2
FUNCTION KWOFFMRSID::GETIMAGEDATA 1 1 KEYWORDS
FUNCTION KWOFFMRSID::INIT 2 2 KEYWORDS
PROCEDURE KWOFFMRSID::CLEANUP 1 1
PROCEDURE KWOFFMRSID::GETPROPERTY 1 1 KEYWORDS
