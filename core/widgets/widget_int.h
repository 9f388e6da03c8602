// Inside the widget layer: the toolkit lock as scoped objects, so that an
// error unwinding through the layer never leaves the lock taken.
#pragma once

#include <cstdint>

#include "kwo/widgets.h"
#include "widgets/widget.h"
#include "widgets/widget_kw.h"

namespace kwo_widgets {

// Levels of the lock that the layer holds now.
extern int g_lock_depth;

// Counts changes of the record tree's shape: a record made, unlinked or
// marked destroyed, a tree node moved or expanded. Views cached over the
// tree are good while it holds the value they were built at.
extern uint64_t g_shape_serial;

// A size or offset from a keyword's value, in pixels or characters:
// truncated toward zero and held within 2^24 either way (a NaN gives 0).
// Geometry is 16-bit, so nothing is lost, and the sizes computed from it
// (characters times a character width) stay within int.
inline int pixels_of(double v) {
  constexpr double kLimit = 16777216.0;
  if (!(v == v)) return 0;
  if (v >= kLimit) return static_cast<int>(kLimit);
  if (v <= -kLimit) return -static_cast<int>(kLimit);
  return static_cast<int>(v);
}

// A record not yet marked destroyed.
inline bool live(const WIDGET_REC *w) { return !(w->state & KWO_WSTATE_DESTROYED); }

inline WIDGET_TOOLKIT &toolkit() {
  if (!KWO_WidgetToolkitReady) KWO_WidgetToolkitInit();
  return KWO_WidgetToolkit;
}

inline int lock() {
  WIDGET_TOOLKIT &tk = toolkit();
  ++g_lock_depth;
  return tk.lock ? tk.lock() : 0;
}

inline int unlock() {
  WIDGET_TOOLKIT &tk = toolkit();
  if (g_lock_depth > 0) --g_lock_depth;
  return tk.unlock ? tk.unlock() : 0;
}

// Holds one level of the lock for its scope.
struct Lock {
  Lock() { lock(); }
  ~Lock() { unlock(); }
  Lock(const Lock &) = delete;
  Lock &operator=(const Lock &) = delete;
};

// Releases every level the layer holds for its scope (around calls into the
// language) and takes them all again when it ends, also on an error.
struct Unlocked {
  int levels;
  Unlocked() : levels(g_lock_depth) {
    for (int i = 0; i < levels; ++i) unlock();
  }
  ~Unlocked() {
    for (int i = 0; i < levels; ++i) lock();
  }
  Unlocked(const Unlocked &) = delete;
  Unlocked &operator=(const Unlocked &) = delete;
};

// Around every call into the language (KILL_NOTIFY, NOTIFY_REALIZE, event
// handlers and the rest): the lock is released, and the keyword records of
// creation and WIDGET_CONTROL are kept, so that a routine that creates or
// controls widgets does not overwrite the caller's. Members end in reverse
// order: the records come back before the lock is taken again.
struct LanguageCall {
  Unlocked released;
  KwRecordsSaved saved;
};

}  // namespace kwo_widgets
