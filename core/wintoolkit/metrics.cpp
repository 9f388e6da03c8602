// The fixed system-metrics table (metrics.h).
#include "wintoolkit/metrics.h"

#include "wintoolkit/monitors.h"

// Answers a metric index with a constant from the switch, or, for the screen size and the monitor
// count, with a value taken from virtual_monitors() at the time of the call; those answers can
// change between calls while the others cannot.
extern "C" int KWO_WinSystemMetric(int index) {
  switch (index) {
    case KWO_SM_CXVSCROLL:
    case KWO_SM_CYHSCROLL:
    case KWO_SM_CYVSCROLL:
    case KWO_SM_CXHSCROLL:
      return 17;
    case KWO_SM_CXBORDER:
    case KWO_SM_CYBORDER:
      return 1;
    case KWO_SM_CXEDGE:
    case KWO_SM_CYEDGE:
      return 2;
    case KWO_SM_CXMENUCHECK:
    case KWO_SM_CYMENUCHECK:
      return 15;
    case KWO_SM_CYMENU:
    case KWO_SM_CXMENUSIZE:
    case KWO_SM_CYMENUSIZE:
      return 20;
    case KWO_SM_CXICON:
    case KWO_SM_CYICON:
    case KWO_SM_CXCURSOR:
    case KWO_SM_CYCURSOR:
      return 32;
    case KWO_SM_CXSMICON:
    case KWO_SM_CYSMICON:
      return 16;
    case KWO_SM_CXSCREEN:
    case KWO_SM_CYSCREEN: {
      // Both screen indices share this case, so the index is tested again below to choose width or
      // height.
      const auto &mons = kwo_wt::virtual_monitors();
      if (mons.empty()) return 0;
      return index == KWO_SM_CXSCREEN ? mons[0].r.w : mons[0].r.h;
    }
    case KWO_SM_CMONITORS:
      return static_cast<int>(kwo_wt::virtual_monitors().size());
    default:
      // Caption and frames belong to the window manager: none of ours.
      return 0;
  }
}
