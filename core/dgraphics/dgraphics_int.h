// Internals shared by the direct-graphics core and the devices.
#pragma once
#include <vector>

#include "kwo.h"
#include "kwo/dgraphics.h"
#include "kwo/dgraphics_label.h"

namespace kwo_dg {

// Converted copies of arguments made during one call, freed at its end.
struct Temps {
  std::vector<KWO_VARIABLE *> v;
  ~Temps() {
    for (KWO_VARIABLE *t : v) KWO_Deltmp(t);
  }
  KWO_VARIABLE *conv(KWO_VARIABLE *a, int type) {
    KWO_VARIABLE *t = KWO_VarTypeConvert(a, type);
    if (t != a) v.push_back(t);
    return t;
  }
};


// A device record with the given page and colour parameters, WINDOW -1,
// ZOOM 1, 1 and DrawLines and Erase slots that do nothing.
KWO_GR_DEVICE device_record(const char *name, int xs, int ys, int xch, int ych, float pxcm, int ncol, int tsize,
                            int fill, int flags, float aspect);
// The built-in device records other than NULL, in table order, ended by NULL.
KWO_GR_DEVICE **builtin_devices();
// The Z device's record.
KWO_GR_DEVICE *z_device();
// The PRINTER record, added to the table on first selection.
KWO_GR_DEVICE *printer_device();
// Opens the default printer unless a printer is open; whether one is.
bool printer_ready();
// The current device, or a long jump when none is selected.
KWO_GR_DEVICE *require_device();
// Stores the current device's end-of-output hook as the pending hook.
void mark_pending();

// Opens the device's default window when none is open; with record set,
// notes the window in !MAGIC for an embedding host.
void ensure_window(int record);
// The z that fills 2-D positions (set by the plot routines).
float default_z();
void set_default_z(float z);
// Positions and sizes of TV and TVCRS in device pixels: code is the
// coordinate keyword (0 data, 2 normal, 4 device) or -1 for none, units 0
// pixels, 1 centimetres, 3 inches.
void image_coord(double x, double y, int is_position, int code, int units, double z, KWO_GR_ATTR *attr,
                 KWO_LONG *ix, KWO_LONG *iy);

// Clips a polygon to the rectangle x0, y0, x1, y1 in place, carrying nz
// values per vertex in z (interpolated at the cuts); points on the boundary
// are inside.
void clip_polygon(std::vector<KWO_LONG> &x, std::vector<KWO_LONG> &y, std::vector<double> &z, int nz, const KWO_LONG *r);

// The state of one span callback: the fill, its rotation (cos, sin; 0, 0
// for none), the direction toggle and the last point (pen plotters).
struct FillSpanState {
  KWO_GR_FILL *fill;
  KWO_GR_DEVICE *dev;
  float c, s;
  int toggle;
  KWO_GR_PT last;
};
void fill_span(FillSpanState *st, KWO_LONG xa, KWO_LONG xb, float za, float zb, int y);
// The set-up of the software fill for fill->attr (a copy the fill may
// change: solid fills draw thin solid lines) and st->dev: line fills rotate
// the vertices in place and give st the rotation. Answers the row spacing,
// 0 for a style that is not filled; a pattern without a pixel slot is a
// long jump.
int software_fill_setup(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill, FillSpanState *st);

// DRAW_ROI: the regions of its argument (a KWOanROI or the members of a
// KWOanROIGroup) as vertex arrays ([3, n], FLOAT or DOUBLE) with their
// TYPE and interior flag, up to the first whose DATA is missing. A wrong
// argument is a long jump.
struct RoiRegion {
  KWO_VARIABLE *verts;
  KWO_MEMINT n;
  int type;
  int interior;
};
std::vector<RoiRegion> roi_regions(KWO_VARIABLE *arg);
// The closed regions of one DRAW_ROI call: begun before the first, each
// polygon handed to KWO_GraphRoiCollectEdges after set_interior (an
// interior region is a hole), filled together by finish(); an error frees
// what was collected.
struct RoiGroup {
  RoiGroup();
  ~RoiGroup();
  void set_interior(int interior);
  void finish();
  RoiGroup(const RoiGroup &) = delete;
  RoiGroup &operator=(const RoiGroup &) = delete;

 private:
  void *outer_;  // the group of an enclosing call, restored at the end
};

// NOCLIP and CLIP of the vertex engine and XYOUTS: attr's clip rectangle is
// none with noclip, else !P.CLIP, or CLIP (corners in system from, at
// least one value given) converted to device pixels.
void keyword_clip(KWO_GR_ATTR *attr, KWO_PLOT_COM *p, KWO_LONG noclip, const double *clip, KWO_MEMINT clip_n,
                  int from);
// LABEL_DELTA of LABEL_PLOTS: given, [first, step] or [delta], count.
struct LabelSpacing {
  bool given;
  double delta[2];
  KWO_MEMINT n;
};
// The drawing of LABEL_PLOTS for the vertex engine: symbols along the line
// src (in system from; longitude and latitude in map mode), LABEL_EXCESS
// stored into excess when given.
void label_plots_draw(const KWO_PATH_SOURCE &src, int from, bool map_mode, KWO_GR_ATTR *attr, const KWO_LONG *colours,
                      int psym, double symscale, const LabelSpacing &spacing, KWO_VARIABLE *excess);
// COLOR: a scalar becomes attr's colour; an array is answered as LONG
// (n elements).
const KWO_LONG *keyword_color(KWO_VARIABLE *color, KWO_GR_ATTR *attr, Temps &temps, KWO_MEMINT *n);
// The line-style walk shared by thin and thick raster lines: advances the
// style's pattern by one pixel and answers whether the pen was down.
bool raster_style_step(int style, int unit);

// Z device: polygon fills with depths between begin and end are queued and
// drawn together at end (draw false: dropped, after an error), their rows
// split over the thread pool; the pixels are those of drawing one by one.
// Whether the Z buffer takes colours as 0xBBGGRR values (24-bit, decomposed)
// rather than colour indices.
bool zbuffer_takes_rgb();
// Whether drawing a pixel again in its colour leaves it as it is (every
// graphics function but exclusive or).
bool zbuffer_redraw_keeps_pixels();
void zbuffer_batch_begin();
void zbuffer_batch_end(bool draw);
// A batch for the length of a scope: finish() draws it, leaving the scope
// otherwise (an error) drops it.
struct ZBatch {
  bool on;
  explicit ZBatch(bool open) : on(open) {
    if (on) zbuffer_batch_begin();
  }
  void finish() {
    if (on) on = false, zbuffer_batch_end(true);
  }
  ~ZBatch() {
    if (on) zbuffer_batch_end(false);
  }
  ZBatch(const ZBatch &) = delete;
  ZBatch &operator=(const ZBatch &) = delete;
};

void register_coord_routines();
void register_window_routines();
void register_image_routines();
void register_colormap_routines();
void register_colorconv_routines();
void register_plot_routines();
void register_text_routines();
void register_label_routines();
// DRAW_ROI, the vertex engine's region mode.
void draw_roi(int argc, KWO_VARIABLE *argv[], char *argk);
void register_colorquan_routines();
void register_shade_routines();
void register_voxel_routines();
void register_surface_routines();
void register_contour_routines();

}  // namespace kwo_dg
