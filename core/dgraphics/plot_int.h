// The shared frame of the plot routines (PLOT, OPLOT, AXIS, CONTOUR, SURFACE,
// SHADE_SURF): the one keyword-and-working record, its phases, the plot
// window, axis ranges and ticks, tick labels, axis drawing, and the support
// routines of the grid plots (argument check, three-axis set-up, clipping,
// grid-to-device transform).
#pragma once
#include "kwo/axislabels.h"
#include <cstdint>

#include "dgraphics_int.h"
#include "kwo.h"
#include "kwo/dgraphics.h"

// Family masks of the plot keyword table.
enum {
  KWO_PLOT_KW_PLOT = 0x01,
  KWO_PLOT_KW_SURFACE = 0x02,
  KWO_PLOT_KW_CONTOUR = 0x04,
  KWO_PLOT_KW_AXIS = 0x08,
  KWO_PLOT_KW_OPLOT = 0x10
};

// Bits of the plot option word.
enum {
  KWO_PLOT_NOERASE = 0x01,
  KWO_PLOT_POLAR = 0x02,
  KWO_PLOT_NODATA = 0x08,
  KWO_PLOT_ISOTROPIC = 0x10
};

// Bits of the contour option word.
enum {
  KWO_CONTOUR_FOLLOW = 0x001,
  KWO_CONTOUR_OVERPLOT = 0x002,
  KWO_CONTOUR_FILL = 0x008,
  KWO_CONTOUR_CLOSED = 0x010,
  KWO_CONTOUR_DOWNHILL = 0x020,
  KWO_CONTOUR_CELL_FILL = 0x040,
  KWO_CONTOUR_IRREGULAR = 0x080,
  KWO_CONTOUR_PATH_DATA_COORDS = 0x100
};

// Bits of the surface option word.
enum {
  KWO_SURF_LOWER_ONLY = 0x01,
  KWO_SURF_UPPER_ONLY = 0x02,
  KWO_SURF_SAVE = 0x04,
  KWO_SURF_HORIZONTAL = 0x08,
  KWO_SURF_LEGO = 0x10
};

// Axis STYLE bits.
enum {
  KWO_AXIS_EXACT = 0x01,
  KWO_AXIS_EXTEND = 0x02,
  KWO_AXIS_SUPPRESS = 0x04,
  KWO_AXIS_NOBOX = 0x08,
  KWO_AXIS_NOZERO = 0x10
};

// Tick unit codes.
enum {
  KWO_TICKUNIT_STANDARD = 0,
  KWO_TICKUNIT_TIME = 1,
  KWO_TICKUNIT_SECONDS = 2,
  KWO_TICKUNIT_MINUTES = 3,
  KWO_TICKUNIT_HOURS = 4,
  KWO_TICKUNIT_DAYS = 5,
  KWO_TICKUNIT_MONTHS = 6,
  KWO_TICKUNIT_YEARS = 7,
  KWO_TICKUNIT_NUMERIC = 8,
  KWO_TICKUNIT_EXPONENT = 9
};

// A working axis: the !AXIS data, the TICK_GET output variable and the
// log-label flag (minor ticks at logarithmic positions).
typedef struct {
  KWO_AXIS a;
  KWO_VARIABLE *tick_get;
  KWO_LONG log_label;
} KWO_PLOT_AXIS;

// Element counts given to the array keywords of the table (kept by keyword
// processing beside the values).
typedef struct {
  KWO_MEMINT clip, position, am_pm, days_of_week, months;
  KWO_MEMINT margin[3], range[3], tickformat[3], tickunits[3], tickname[3], tickv[3];
} KWO_PLOT_KWCOUNTS;

// The one keyword-and-working record of the plot routines. The five
// families never run nested, so one static instance serves all.
typedef struct {
  KWO_LONG options;  // KWO_PLOT_NOERASE ...
  float zvalue;
  KWO_LONG zvalue_given;
  float chsize[3];  // character size in normal coordinates, x, y (z is 0)
  KWO_GR_ATTR attr;  // line attribute of axes, data and symbols
  KWO_LONG position_given;
  float position[6];  // x0, y0, x1, y1, z0, z1
  KWO_MEMINT position_n;
  KWO_STRING labels[3][60];  // tick label storage of X, Y, Z
  KWO_LONG max_given;
  double max_value;
  KWO_LONG min_given;
  double min_value;

  // CONTOUR's keywords.
  KWO_LONG c_options;  // KWO_CONTOUR_FOLLOW ...
  KWO_LONG c_closed_given;
  KWO_LONG c_nlevels;
  float c_charsize, c_charthick;
  KWO_LONG c_path_double;
  KWO_LONG c_spline;
  KWO_STRING c_path_filename;
  KWO_VARIABLE *c_annotation, *c_labels, *c_levels, *c_colors, *c_linestyle, *c_thick, *c_orientation, *c_spacing,
      *c_connectivity, *c_triangulation;
  KWO_VARIABLE *c_path_info, *c_path_xy;  // output variables

  // SURFACE's and SHADE_SURF's keywords.
  KWO_LONG s_options;  // KWO_SURF_LOWER_ONLY ...; SAVE also for AXIS
  float s_ax, s_az;
  KWO_LONG s_ax_given, s_az_given;
  KWO_LONG s_bottom, s_bottom_given;
  double s_skirt;
  KWO_LONG s_skirt_given;
  KWO_LONG s_pixels, s_pixels_given;
  KWO_VARIABLE *s_shades;  // input variable
  KWO_VARIABLE *s_image;   // output variable

  KWO_LONG axis_pos;  // value of XAXIS, YAXIS or ZAXIS
  KWO_LONG xaxis_given, yaxis_given, zaxis_given;
  KWO_LONG ynozero, ynozero_given;
  KWO_LONG clip_given;
  double clip[6];
  KWO_LONG noclip;
  KWO_LONG coord;  // 0 data, 1 device, 2 normal
  KWO_LONG log_given[3];  // XLOG/XTYPE, YLOG/YTYPE, ZLOG/ZTYPE given
  KWO_STRING am_pm[2], days_of_week[7], months[12];
  KWO_LONG am_pm_given, days_of_week_given, months_given;
  KWO_PLOT_KWCOUNTS counts;
  KWO_LONG free_required;  // keyword processing asks for KWO_KWFree

  // Working copies: axes X, Y, Z (index 0, 1, 2) and !P with the device.
  KWO_PLOT_AXIS axes[3];
  KWO_PLOT_COM p;
  KWO_GR_DEVICE *dev;
  KWO_LONG clip_rect[6];  // the working clip rectangle
} KWO_PLOT_STATE;

// The static plot record.
KWO_PLOT_STATE *KWO_PlotStateAddr(void);

// Processes the plot keyword table for one family mask into the plot record
// (phase 0 must have run); answers the number of positional arguments.
int KWO_PlotKeywords(int argc, KWO_VARIABLE *argv[], char *argk, int mask, KWO_VARIABLE *plain[]);
// Releases what keyword processing keeps for the plot record.
void KWO_PlotKeywordsRelease(void);
#ifdef __cplusplus
// Calls KWO_PlotKeywordsRelease on return and on an unwind.
struct KWO_PlotKeywordsGuard {
  ~KWO_PlotKeywordsGuard() { KWO_PlotKeywordsRelease(); }
};
#endif

// Phase 0 before keyword processing, 1 after it, 2 at the end of a
// successful call (write-back of TYPE, CRANGE, S, WINDOW, REGION).
void KWO_PlotState(int phase, int is_plot, int open_window);
// !P.MULTI page logic, POSITION, !P.POSITION, !P.REGION, margins and clip.
void KWO_PlotWindow(void);
void KWO_PlotIsotropic(void);
// TITLE and SUBTITLE; three_d 1 for SURFACE.
void KWO_PlotTitles(int three_d);

// Number of TICKUNITS levels of an axis (at least 1); *given is set when any
// TICKUNITS was given. With replicate, a single TICKFORMAT is copied to
// every level.
int KWO_AxisTickUnitLevels(KWO_PLOT_AXIS *axis, int index, int replicate, int *given);
// Parses TICKUNITS[level] of an axis into a unit code; an unknown name is
// reported (keyword value message) and gives 0.
int KWO_AxisParseUnit(KWO_PLOT_AXIS *axis, int index, int level);
// Final CRANGE, TICKS, TICKV, MINOR, S and the labels of one level.
void KWO_AxisComputeTicks(KWO_PLOT_AXIS *axis, int index, int from_axis, int level, int units_given, int unit);
// A rounded range and interval: lo, hi, interval, minor.
void KWO_AxisNiceTicks(double a, double b, int n, int requested, int log, double tickinterval, double *lo,
                       double *hi, double *interval, int *minor);
// Computes and draws every TICKUNITS level of one axis at a row (level 0
// must already be computed); box draws the opposite axis (row + 2) too.
void KWO_AxisDrawLevels(KWO_PLOT_AXIS *axis, int index, int row, int box, int levels, int units_given, int unit0);
// Draws one axis at row 0..7 (X bottom, Y left, X top, Y right, four Z edges).
void KWO_AxisDraw(KWO_PLOT_AXIS *axis, int row, int labels, int level, int last, float *offset, int unit);

// The user symbol of PSYM 8.
typedef struct {
  KWO_LONG count;
  KWO_LONG fill;
  KWO_LONG color;
  float thick;
  float x[50], y[50];
} KWO_USER_SYMBOL;

// Draws one plotting symbol at a point (x, y, z in coordinate system from);
// scale is normal units per symbol unit; matrix (2x2) or NULL.
void KWO_PlotSymbol(int psym, double scale, const double point[3], int from, KWO_GR_ATTR *attr,
                    const double *matrix);

// The grid record of CONTOUR, SURFACE, SHADE_SURF and POLYSHADE.
typedef struct {
  KWO_LONG nx, ny;    // both 0: no grid
  const void *x, *y;  // coordinate sources
  KWO_LONG dbl;       // 1: double data and output, else float
  KWO_LONG xkind, ykind;  // 0 none, 1 vector, 2 array of nx columns
  double m[16];       // data to device, row by row, applied to [x, y, z, 1]
  const void *z;      // Z data
  KWO_LONG zdims;     // dimensions of Z (1 for irregular data)
  KWO_MEMINT n;       // element count of Z
  KWO_VARIABLE *zvar, *xvar, *yvar;  // the caller's arguments (for names)
} KWO_GR_GRID;

#ifdef __cplusplus
// A grid record with the converted argument copies it owns.
struct KWO_GR_GRID_ARGS : KWO_GR_GRID {
  kwo_dg::Temps temps;
  KWO_GR_GRID_ARGS() : KWO_GR_GRID{} {}
};

// Checks and converts Z [, X, Y] of CONTOUR and SURFACE into the record.
void KWO_GraphGridArgs(int argc, KWO_VARIABLE *argv[], KWO_GR_GRID_ARGS *rec, int irregular, int dbl);
#endif
// Addresses of the smallest and largest finite element of a FLOAT or DOUBLE
// array inside MIN_VALUE/MAX_VALUE (both the first element when none).
void KWO_GraphDataMinMax(KWO_VARIABLE *array, char **min_elt, char **max_elt);
// Mode 0 ranges, axes and matrix; 1 ranges and matrix; 2 axes only; 3 the Z
// range and the matrix.
void KWO_GraphAxes3D(KWO_GR_GRID *rec, int box, KWO_GR_ATTR *attr, int mode);
// NOCLIP, CLIP given, CLIP[6] in coordinate system coord, into attr's clip.
void KWO_GraphSetClip(int noclip, int clip_given, const double clip[6], int coord, KWO_GR_ATTR *attr);
// Grid indices (x, y) and z to the grid's coordinates, and with to_device
// to device coordinates through the record's matrix or the working axes.
void KWO_GraphGridToDevice(KWO_GR_GRID *grid, const double point[3], KWO_GR_PT *out, KWO_GR_ATTR *attr,
                           int to_device);
