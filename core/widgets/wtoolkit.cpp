// The live toolkit table: a copy of the toolkit's template, made by the first
// entry point of the layer that needs it and never changed afterwards.
#include <cstring>

#include "kwo/widgets.h"
#include "widgets/widget_int.h"

// Code outside this table addresses slots by number, so these checks tie members to their slot
// numbers at compile time. A member added, dropped or moved ahead of a checked one stops the build
// instead of shifting calls to a neighbouring slot.
static_assert(sizeof(WIDGET_TOOLKIT) == KWO_WIDGET_TOOLKIT_SLOTS * sizeof(void (*)(void)),
              "the toolkit table has 211 slots");
static_assert(offsetof(WIDGET_TOOLKIT, create) == KWO_WTK_CREATE * sizeof(void (*)(void)), "create family at 143");
static_assert(offsetof(WIDGET_TOOLKIT, get_value) == KWO_WTK_GET_VALUE * sizeof(void (*)(void)), "get value at 159");
static_assert(offsetof(WIDGET_TOOLKIT, set_value) == KWO_WTK_SET_VALUE * sizeof(void (*)(void)), "set value at 175");
static_assert(offsetof(WIDGET_TOOLKIT, geometry_of) == KWO_WTK_GEOMETRY * sizeof(void (*)(void)), "geometry at 191");
static_assert(offsetof(WIDGET_TOOLKIT, olh_show_topics) == 207 * sizeof(void (*)(void)), "help window at 207");
static_assert(offsetof(WIDGET_TOOLKIT, always_one) == 36 * sizeof(void (*)(void)), "slot 36");
static_assert(offsetof(WIDGET_TOOLKIT, native_window) == 29 * sizeof(void (*)(void)), "slot 29");
static_assert(offsetof(WIDGET_TOOLKIT, browser_stop_load) == 130 * sizeof(void (*)(void)), "browser at 130");

KWO_EXPORT WIDGET_TOOLKIT KWO_WidgetToolkit;
KWO_EXPORT KWO_ULONG KWO_WidgetToolkitReady = 0;

namespace kwo_widgets {
int g_lock_depth = 0;
// Goes up when a record is linked, unlinked, marked destroyed or moved among its siblings, so an
// unchanged value means none of these happened.
uint64_t g_shape_serial = 0;
}

extern "C" KWO_EXPORT void KWO_WidgetToolkitInit(void) {
  // The flag is set only after the whole copy, and later calls leave the live table alone.
  if (KWO_WidgetToolkitReady) return;
  std::memcpy(&KWO_WidgetToolkit, &KWO_WidgetToolkitTemplate, sizeof KWO_WidgetToolkit);
  KWO_WidgetToolkitReady = 1;
}
