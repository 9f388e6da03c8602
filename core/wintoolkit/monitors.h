// Monitors: the screens windows are placed on. With no display shown they
// are virtual: KWO_VIRTUAL_SCREENS, a comma-separated list of
// WxH+X+Y@DPI, each with an optional /WxH+X+Y work area, the first one
// primary; without it one screen of 1920 x 1080 at 96 dpi, all of it work
// area. The monitor-information record and class, the pixels per millimetre
// of the unit conversions, and the placement helpers (clamp to a work area,
// centre on a leader) answer from them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kwo.h"

namespace kwo_wt {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

struct Monitor {
  Rect r;     // in virtual-screen coordinates
  Rect work;  // the part windows are placed in
  double dpi = 96.0;
};

// Parses a KWO_VIRTUAL_SCREENS value; false with the reason in why (out
// is then left empty).
bool parse_virtual_screens(const char *text, std::vector<Monitor> *out, std::string *why);

// The monitors now: KWO_VIRTUAL_SCREENS read afresh (a malformed value
// prints one warning per value and gives the default), else the default.
const std::vector<Monitor> &virtual_monitors();

// The monitor whose rectangle holds the point, else the primary (0).
int monitor_at(const std::vector<Monitor> &mons, int x, int y);

// Moves a w x h rectangle at (x, y) onto the work area that holds its
// corner, else the nearest one (squared distance, first minimum); a
// rectangle larger than the area keeps the area's left or top edge.
void clamp_to_work_area(const std::vector<Monitor> &mons, int *x, int *y, int w, int h);

// The place of a w x h window centred on its leader's rectangle: centred
// along an axis where the leader is larger, else at the leader's edge.
void centre_on_leader(const Rect &leader, int w, int h, int *x, int *y);

}  // namespace kwo_wt

extern "C" {

// The attached monitors as temporaries (null when count is 0).
typedef struct {
  int32_t count;
  int32_t primary;   // index, -1 when none
  int32_t extended;  // count > 1
  KWO_VARIABLE *names;        // STRING [count]
  KWO_VARIABLE *rectangles;   // LONG [4, count]: x, y, width, height
  KWO_VARIABLE *work_areas;   // LONG [4, count]
  KWO_VARIABLE *resolutions;  // DOUBLE [2, count]: centimetres per pixel
} KWO_MONITOR_INFO;

// 1 on success, 0 after the failure was reported with msg_action. The
// display name is not used.
KWO_EXPORT int KWO_MonitorInfoGet(const char *display_name, KWO_MONITOR_INFO *info, int msg_action,
                                  KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_MonitorInfoFree(KWO_MONITOR_INFO *info);

// Pixels per millimetre of the primary monitor (dpi / 25.4) in x and y.
KWO_EXPORT void KWO_WinWidgetUnitsScale(const char *display_name, float *x, float *y);

// Placement of top-level windows on the monitors now (see kwo_wt).
KWO_EXPORT void KWO_WinClampToWorkArea(int *x, int *y, int width, int height);
KWO_EXPORT void KWO_WinCentreOnLeader(int leader_x, int leader_y, int leader_w, int leader_h, int width, int height,
                                      int *x, int *y);
}
