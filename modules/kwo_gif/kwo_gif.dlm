# Module description of kwo_gif: what the interpreter declares before the
# module's library is loaded. It must agree with the routine tables the
# module registers (the module tests compare them).
MODULE kwo_gif
DESCRIPTION GIF LZW coding
VERSION 1.0
SOURCE KWO
BUILD_DATE Dec 18 2026
PROCEDURE DECODE_GIF 2 2
PROCEDURE ENCODE_GIF 2 2
