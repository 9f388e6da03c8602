# Module description of kwo_json: what the interpreter declares before the
# module's library is loaded. It must agree with the routine tables the
# module registers (the module tests compare them).
MODULE kwo_json
DESCRIPTION JSON parsing
VERSION 1.0
SOURCE KWO
BUILD_DATE Dec 18 2026
FUNCTION PARSE_JSON 0 1 KEYWORDS
