// Internal view of a KWOanROI instance and its vertex store, shared by the
// region files (store, geometry, transforms, masks, containment, groups).
#pragma once

#include <cstring>
#include <vector>

#include "kwo.h"
#include "kwo/ograph.h"
#include "kwo/roi_edge.h"
#include "ograph/og_palette_util.h"
#include "ograph/og_util.h"

namespace roi {

enum : KWO_LONG { kChanged = 0x1, kRangesStale = 0x2, kPlaneStale = 0x4, kInterior = 0x10 };

struct Rec {
  KWO_HEAPVAR *hv = nullptr;
  KWO_LONG *flags, *nalloc, *nused, *block, *type, *prec;
  KWO_HVID *data;
  double *plane, *xr, *yr, *zr;
};

Rec rec_of(KWO_HEAPVAR *hv);
// The store's array variable, or null.
KWO_VARIABLE *store(const Rec &r);
// The first vertex of the store as floats or doubles (null when absent or of
// the other type).
float *verts_f(const Rec &r);
double *verts_d(const Rec &r);
void update_ranges(Rec &r);
// Refits PLANE when it is stale.
void settle_plane(Rec &r);

// Plane fit and frame (geometry file).
void fit_plane_f(const float *v, int64_t n, double plane[4]);
void fit_plane_d(const double *v, int64_t n, double plane[4]);
void plane_rotation(const double n[3], double R[9]);
int is_parallel(const double a[3], const double b[3]);

// Containment of one point (0 exterior, 1 interior, 2 edge, 3 vertex).
int contains_f(double x, double y, double z, const float *v, int64_t n, const double *plane);
int contains_d(double x, double y, double z, const double *v, int64_t n, const double *plane);

// Points of a CONTAINSPOINTS call, converted to double (owner of temporaries).
struct Points {
  int64_t n = 0;
  bool scalar = false;
  std::vector<double> xyz;
};
Points read_points(int nargs, KWO_VARIABLE **args);
KWO_VARIABLE *codes_result(const Points &p, const std::vector<KWO_UINT> &codes);

// Mask keywords and frame shared by the region and group masks.
struct MaskSetup {
  int64_t width = 100, height = 100;
  double L[3] = {0, 0, 0};
  double n[3] = {0, 0, 1};
  double M[9];
  double w = 0, C = 0, base[2] = {0, 0};
  float origin[2] = {0, 0};
  int rule = 2, run_length = 0;
  KWO_VARIABLE *target = nullptr;  // the mask (not with RUN_LENGTH)
  UCHAR *bytes = nullptr;
};
extern const KWO_OG_PROP kMaskProps[];
void mask_setup(KWO_OG_CALL *call, MaskSetup &m);
// Run-length list under construction.
struct Runs {
  std::vector<KWO_ULONG> v;
  void append(const UCHAR *line, int64_t width, int64_t row);
  KWO_VARIABLE *result() const;
};
bool coplanar(const MaskSetup &m, const double plane[4]);
// Draws one region (points, path, polygon list or section) in the mask
// frame; row -1 draws the whole mask.
void mark_points(const Rec &r, const MaskSetup &m, KWO_AN_RASTER &ra, int64_t row);
void draw_path(const Rec &r, const MaskSetup &m, KWO_AN_RASTER &ra, int64_t row);
void section_points(const Rec &r, const MaskSetup &m, std::vector<double> &out);
void mark_section(const std::vector<double> &pts, const MaskSetup &m, KWO_AN_RASTER &ra, int type, int64_t row);
KWO_AN_EDGE *polygon_list(const Rec &r, const MaskSetup &m, KWO_AN_RASTER &ra, int32_t number, int hole);

// Transforms shared with the group.
int axis_angle_matrix(const double axis[3], double angle, double m[16]);
void get_xyz_args(int nargs, KWO_VARIABLE **args, double out[3], double def);
void read_center(KWO_OG_CALL *call, double c[3], bool *given);
void rotate_store(Rec &r, const double m[16], const double *c);
void scale_store(Rec &r, const double s[3], const double *c);
void translate_store(Rec &r, const double t[3]);
// Reads ROTATE's axis (message -?: not a three-element vector).
void read_axis(KWO_VARIABLE *v, double axis[3]);

// The regions of a KWOanROIGroup in container order (vanished members
// passed over; *vanished tells that one was met).
std::vector<Rec> members(KWO_HEAPVAR *g, bool *vanished = nullptr);

// The vertex count of data arguments (0 after a message).
int64_t count_verts(int nargs, KWO_VARIABLE **args);

}  // namespace roi

namespace roi {
// A keyword's doubles (count checked against lo..hi with -102); 0 when absent.
int kw_doubles(KWO_OG_CALL *call, const char *kw, int lo, int hi, double *out);
// ROTATE, SCALE and TRANSLATE of a region or a group: ready tells whether
// there is anything to move (the arguments are read only then), targets
// gives the regions moved.
enum class Motion { kRotate, kScale, kTranslate };
void motion_method(Motion kind, int argc, KWO_VARIABLE *argv[], char *argk, bool (*ready)(KWO_VARIABLE *self),
                   std::vector<Rec> (*targets)(KWO_VARIABLE *self));
// Truncation toward zero through int64: NaN and huge values land far off
// any raster instead of reaching an undefined conversion.
inline int64_t trunc64(double v) {
  constexpr double kLimit = 4.0e18;
  if (v != v) return -static_cast<int64_t>(kLimit);
  if (v > kLimit) return static_cast<int64_t>(kLimit);
  if (v < -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(v);
}
bool transform_target(KWO_VARIABLE *self, Rec &r);
// Processes a region method's keywords into call and answers its self (a
// restored store settled); n, when given, receives the positional count.
Rec method_self(KWO_OG_CALL *call, const KWO_OG_TABLE *t, int argc, KWO_VARIABLE *argv[], char *argk, int mask,
                KWO_VARIABLE *plain[], int *n = nullptr);
void eigen_tridiag3(double a[9], double d[3], double e[3]);
void eigen_ql(int n, double d[], double e[], double Q[]);
void eigen_sort_desc(int n, double d[], double Q[]);
int replace_verts(Rec &r, int64_t start, int64_t finish, int nargs, KWO_VARIABLE **args, int64_t N, double mn[3],
                  double mx[3], int mode, KWO_OG_CALL *call);
}  // namespace roi

namespace roi {
void fit_plane_f_or_d(const float *v, int64_t n, double pl[4]);
void fit_plane_f_or_d(const double *v, int64_t n, double pl[4]);
const KWO_OG_TABLE *mask_table();
// A zeroed byte buffer of the core allocator (the out-of-memory message
// long-jumps), freed with its owner.
struct Bytes {
  UCHAR *p = nullptr;
  int64_t n = 0;
  Bytes() = default;
  Bytes(const Bytes &) = delete;
  Bytes &operator=(const Bytes &) = delete;
  ~Bytes() {
    if (p) KWO_MemFree(p);
  }
  void make(int64_t size, const char *use) {
    p = static_cast<UCHAR *>(KWO_MemAllocMSG_LONGJMP(static_cast<KWO_UMEMINT>(size), use));
    n = size;
    clear();
  }
  void clear() {
    if (p) std::memset(p, 0, static_cast<size_t>(n));
  }
};
// Owns the buffers of one mask call.
struct MaskBuffers {
  Bytes line, boundary;
  Runs runs;
};
KWO_AN_RASTER make_raster(const MaskSetup &m, MaskBuffers &b, bool want_boundary);
void scan_lists(KWO_AN_EDGE **lists, int n, const MaskSetup &m, MaskBuffers &b, KWO_AN_RASTER &ra, int64_t first,
                int64_t last);
void encode_row(const MaskSetup &m, MaskBuffers &b, int64_t row);
}  // namespace roi

namespace roi {
// The analytic steps the drawable region runs on its own record: the
// keyword list, INIT's defaults and vertex arguments (false after a refusal
// recorded in call), SETPROPERTY without TYPE, and the store's release.
const KWO_OG_PROP *analytic_props();
bool analytic_init(Rec &r, KWO_OG_CALL *call, int n, KWO_VARIABLE **plain);
void analytic_set(Rec &r, KWO_OG_CALL *call);
void free_verts(Rec &r);
}  // namespace roi

namespace roi {
// The analytic group steps the drawable group runs: the container part and
// defaults (false when the container failed), ADD with the TYPE checks, the
// range keywords, and ranges recomputed now.
bool group_init(KWO_HEAPVAR *g);
void group_add(int argc, KWO_VARIABLE *argv[], char *argk);
const KWO_OG_PROP *group_props();
void group_fresh_ranges(KWO_HEAPVAR *g);
}  // namespace roi
