# Module description of kwo_wavelet: what the interpreter declares before the
# module's library is loaded. It must agree with the routine tables the
# module registers (the module tests compare them).
MODULE kwo_wavelet
DESCRIPTION Wavelet transforms
VERSION 1.0
SOURCE KWO
BUILD_DATE Dec 18 2026
FUNCTION WV_DWT 5 5 KEYWORDS
FUNCTION WV_PWT 5 5 KEYWORDS
