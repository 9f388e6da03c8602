// The system metrics the widget geometry uses: one fixed table (scroll bar
// 17, border 1, edge 2, menu check 15, menu row 20, icons 32 and 16, cursor
// 32), so that layouts are the same on every desktop. A window manager's
// frame and caption lie outside our windows: they count 0. Screen sizes and
// the monitor count come from the monitors.
#pragma once

#include "kwo.h"

// The metric indices the toolkit asks for (the usual SM_ numbering).
enum {
  KWO_SM_CXSCREEN = 0,
  KWO_SM_CYSCREEN = 1,
  KWO_SM_CXVSCROLL = 2,
  KWO_SM_CYHSCROLL = 3,
  KWO_SM_CYCAPTION = 4,
  KWO_SM_CXBORDER = 5,
  KWO_SM_CYBORDER = 6,
  KWO_SM_CXDLGFRAME = 7,
  KWO_SM_CYDLGFRAME = 8,
  KWO_SM_CXICON = 11,
  KWO_SM_CYICON = 12,
  KWO_SM_CXCURSOR = 13,
  KWO_SM_CYCURSOR = 14,
  KWO_SM_CYMENU = 15,
  KWO_SM_CYVSCROLL = 20,
  KWO_SM_CXHSCROLL = 21,
  KWO_SM_CXFRAME = 32,
  KWO_SM_CYFRAME = 33,
  KWO_SM_CXEDGE = 45,
  KWO_SM_CYEDGE = 46,
  KWO_SM_CXSMICON = 49,
  KWO_SM_CYSMICON = 50,
  KWO_SM_CXMENUSIZE = 54,
  KWO_SM_CYMENUSIZE = 55,
  KWO_SM_CXMENUCHECK = 71,
  KWO_SM_CYMENUCHECK = 72,
  KWO_SM_CMONITORS = 80
};

extern "C" {
// The metric of an index; 0 for an index the table does not hold.
KWO_EXPORT int KWO_WinSystemMetric(int index);
}
