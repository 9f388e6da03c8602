// The link between the window device's model and the presenter plug-in
// kwo_gtk, which shows the rasters on a display. The plug-in is loaded with
// dlopen the first time a window must appear and a display is named; the
// core never links the toolkit. Without a display, or when the plug-in will
// not load, every call here answers from the model alone.
#pragma once
#include <cstdint>

#include "kwo/types.h"

namespace kwo_win {
struct Display;
struct WinRec;
}

// The tables both sides share (version 2) are the widget layer's
// presenter interface.
#include "widgets/gui_present.h"

#include <cfenv>

namespace kwo_win {
// The toolkit's own floating-point work must not raise the interpreter's
// arithmetic-error flags: every call into the presenter keeps them.
struct FpKeep {
  std::fexcept_t flags;
  FpKeep() { std::fegetexceptflag(&flags, FE_ALL_EXCEPT); }
  ~FpKeep() { std::fesetexceptflag(&flags, FE_ALL_EXCEPT); }
};
// The presenter when loaded (loading it on first call when a display is
// named), else NULL.
const KWO_WIN_PRESENTER *presenter();
// Fills display facts from the presenter when one is in use.
void present_query_display(Display *d);
// Shows window w in the caller's window id: false when there is no
// presenter or no such window; the client size in *cw, *ch.
bool present_adopt(WinRec *w, uint64_t id, int *cw, int *ch);
}  // namespace kwo_win
