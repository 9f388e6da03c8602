# Module description of kwo_svg: what the interpreter declares before the
# module's library is loaded. It must agree with the routine tables the
# module registers (the module tests compare them).
MODULE kwo_svg
DESCRIPTION SVG rendering
VERSION 1.0
SOURCE KWO
BUILD_DATE Dec 18 2026
FUNCTION RENDER_SVG 1 1 KEYWORDS
