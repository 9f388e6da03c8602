// The interpreter's hot helpers are forced inline where the build
// optimises. Without optimisation (the debug and sanitizer builds) they
// stay calls: there every forced copy keeps stack slots of its own, and
// the decoded loop's frame grew past what a small stack holds.
#pragma once

#ifdef __OPTIMIZE__
#define KWO_HOT inline __attribute__((always_inline))
#else
#define KWO_HOT inline
#endif
