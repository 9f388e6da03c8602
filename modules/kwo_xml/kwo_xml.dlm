# Module description of kwo_xml: what the interpreter declares before the
# module's library is loaded. It must agree with the routine tables the
# module registers (the module tests compare them).
MODULE kwo_xml
DESCRIPTION XML documents: DOM and SAX
VERSION 1.0
SOURCE KWO
BUILD_DATE Dec 18 2026
