// Inside the widget layer: the toolkit lock as scoped objects, so that an
// error unwinding through the layer never leaves the lock taken.
#pragma once

#include <cstdint>

#include "kwo/widgets.h"
#include "widgets/widget.h"
#include "widgets/widget_kw.h"

// DEFAULT_FONT of WIDGET_CONTROL (wcontrol.cpp); empty until one is set.
extern KWO_EXPORT KWO_STRING KWO_WidgetDefaultFont;

// Defined with the records (wrecords.cpp): non-zero while a destroy that
// holds w is running.
extern "C" KWO_EXPORT int KWO_WidgetDestroyRunning(const WIDGET_REC *w);

namespace kwo_widgets {

// The font string of widgets made without FONT: DEFAULT_FONT when one was
// set, else the given fallback.
inline const char *default_font_or(const char *fallback) {
  return KWO_WidgetDefaultFont.slen ? KWO_WidgetDefaultFont.s : fallback;
}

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

// A record the program may still name: live, or marked destroyed while its
// destroy runs (inside its KILL_NOTIFY). One that a failed KILL_NOTIFY
// abandoned is gone.
inline bool reachable(const WIDGET_REC *w) { return live(w) || KWO_WidgetDestroyRunning(w); }

// KWO_WidgetIdsToRecords (wevents.cpp), which takes only live records; with
// dying_ok also the records reachable under a running destroy.
int ids_to_records(KWO_VARIABLE *ids, WIDGET_REC ***out, int *count, int msg_code, KWO_VARIABLE *bad_id,
                   bool dying_ok);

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
