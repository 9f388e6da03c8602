// Sliders: line and page steps, thumb drags (DRAG events or one report on
// release), keys including Home and End, and the one rounding between value
// and thumb position.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget_int.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_rules.h"

namespace kwo_rules {

namespace {

constexpr uint64_t kOptDrag = 0x100;
constexpr int kPositions = 10000;

// Scroll codes of KWO_GA_SCROLL on a slider (line and page "down" move
// toward the MAXIMUM value).
enum { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbPosition = 4, kThumbTrack = 5, kTop = 6,
       kBottom = 7, kEndScroll = 8 };

// The direction of the last line or page move: toward the maximum.
bool g_toward_max = true;

double span(const WIDGET_NATIVE *n) {
  const double d = static_cast<double>(n->maximum) - static_cast<double>(n->minimum);
  return d == 0 ? 1.0 : d;
}

}  // namespace

}  // namespace kwo_rules

// The thumb position of a value: the one rounding, up.
extern "C" KWO_EXPORT int KWO_WinSliderPosition(WIDGET_REC *w, KWO_LONG value) {
  const WIDGET_NATIVE *n = w->native;
  return static_cast<int>(std::ceil((static_cast<double>(value) - n->minimum) * kwo_rules::kPositions / kwo_rules::span(n)));
}

namespace kwo_rules {

namespace {

KWO_LONG value_of_position(const WIDGET_NATIVE *n, int p) {
  const double d = static_cast<double>(n->maximum) - static_cast<double>(n->minimum);
  return static_cast<KWO_LONG>(std::trunc(d * p / kPositions + n->minimum));
}

// The value label shows the value, reported or not.
void show_value(WIDGET_REC *w, KWO_LONG value) {
  const KWO_WINDOW label = w->main_window ? KWO_WinPropGetSliderValueLabel(w->main_window) : 0;
  if (label) KWO_WinVWindowSetTitle(label, std::to_string(value).c_str());
}

void report(WIDGET_REC *w, KWO_LONG value, int drag) {
  w->native->slider_value = value;
  queue(w, "WIDGET_SLIDER").put("VALUE", value).put("DRAG", drag);
}

// A line or page step toward one end; step 0 re-reports nothing unless the
// value changed.
void step(WIDGET_REC *w, bool toward_max, KWO_LONG by) {
  WIDGET_NATIVE *n = w->native;
  const KWO_LONG lo = std::min(n->minimum, n->maximum), hi = std::max(n->minimum, n->maximum);
  KWO_LONG64 v = static_cast<KWO_LONG64>(n->slider_value) + (toward_max == (n->maximum >= n->minimum) ? by : -by);
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  show_value(w, static_cast<KWO_LONG>(v));
  if (v != n->slider_value) report(w, static_cast<KWO_LONG>(v), 0);
}

KWO_LONG page(const WIDGET_NATIVE *n) {
  return std::max<KWO_LONG>(1, static_cast<KWO_LONG>(std::llabs(static_cast<KWO_LONG64>(n->maximum) - n->minimum) / 10));
}

void thumb(WIDGET_REC *w, int position, bool dragging) {
  WIDGET_NATIVE *n = w->native;
  if (position < 0) position = 0;
  if (position > kPositions) position = kPositions;
  const KWO_LONG v = value_of_position(n, position);
  const bool changed = v != n->slider_value;
  show_value(w, v);
  const bool drag_events = (w->options & kOptDrag) != 0;
  if (dragging) {
    if (drag_events && changed) report(w, v, 1);
  } else if (drag_events || changed) {
    report(w, v, 0);
  }
}

int scroll(WIDGET_REC *w, int code, int position) {
  WIDGET_NATIVE *n = w->native;
  switch (code) {
    case kLineUp: g_toward_max = false; step(w, false, std::max<KWO_LONG>(1, n->increment)); break;
    case kLineDown: g_toward_max = true; step(w, true, std::max<KWO_LONG>(1, n->increment)); break;
    case kPageUp: g_toward_max = false; step(w, false, page(n)); break;
    case kPageDown: g_toward_max = true; step(w, true, page(n)); break;
    case kEndScroll: step(w, g_toward_max, 0); break;
    case kThumbTrack: thumb(w, position, true); break;
    case kThumbPosition: thumb(w, position, false); break;
    default: break;  // top and bottom are taken without action
  }
  return 1;
}

// A realized vertical slider stores its ends top first (the realize walk
// swaps them): its stored maximum is the MINIMUM keyword value.
bool swapped(const WIDGET_REC *w) { return w->native->vertical && (w->state & KWO_WSTATE_REALIZED); }

// Home and End: the MINIMUM and MAXIMUM keyword values on both orientations.
void home_end(WIDGET_REC *w, bool end) {
  WIDGET_NATIVE *n = w->native;
  const KWO_LONG v = (end != swapped(w)) ? n->maximum : n->minimum;
  show_value(w, v);
  report(w, v, 0);
}

}  // namespace

int slider_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  WIDGET_NATIVE *n = w->native;
  if (!n || !sensitive(w)) return 0;
  switch (a->kind) {
    case KWO_GA_SLIDER:
      return scroll(w, a->flag ? kThumbTrack : kThumbPosition, a->index);
    case KWO_GA_SCROLL:
      return scroll(w, a->index, a->x);
    case KWO_GA_KEY: {
      if (!a->flag) return 0;
      if (key_is(a, "Home")) return home_end(w, false), 1;
      if (key_is(a, "End")) return home_end(w, true), 1;
      // The keys move the value the way they point, on both orientations:
      // Right, Up and Page Up toward the MAXIMUM value, which is the stored
      // minimum of a realized vertical slider.
      const bool flip = swapped(w);
      if (key_is(a, "Right") || key_is(a, "Up")) return scroll(w, flip ? kLineUp : kLineDown, 0);
      if (key_is(a, "Left") || key_is(a, "Down")) return scroll(w, flip ? kLineDown : kLineUp, 0);
      if (key_is(a, "Page_Up") || key_is(a, "Prior")) return scroll(w, flip ? kPageUp : kPageDown, 0);
      if (key_is(a, "Page_Down") || key_is(a, "Next")) return scroll(w, flip ? kPageDown : kPageUp, 0);
      return common(w, a, true);
    }
    default:
      return common(w, a, true);
  }
}

}  // namespace kwo_rules

extern "C" KWO_EXPORT int KWO_WinSliderThumbPos(int coordinate, int track_length, int grab_offset, int *position) {
  if (track_length <= 0) return 0;
  const int16_t along = static_cast<int16_t>(coordinate - grab_offset);
  double p = static_cast<double>(along) / track_length * kwo_rules::kPositions;
  if (p < 0) p = 0;
  if (p > kwo_rules::kPositions) p = kwo_rules::kPositions;
  if (position) *position = static_cast<int>(p);
  return static_cast<int>(p);
}
