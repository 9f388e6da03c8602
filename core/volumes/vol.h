// The volume class's steps shared by its property, casting, shading and
// drawing files: the flag word, a plain copy of the instance data the
// caster reads (no heap lookups on worker threads) and the render request.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kwo.h"
#include "kwo/ograph.h"

namespace vol {

// VOLUMEFLAGS bits.
constexpr KWO_LONG kZBuffer = 0x1;
constexpr KWO_LONG kZeroSkip = 0x2;
constexpr KWO_LONG kLighting = 0x4;
constexpr KWO_LONG kInterpolate = 0x8;
constexpr KWO_LONG kDepthCue = 0x10;
constexpr KWO_LONG kTwoSided = 0x20;
constexpr int kSelectShift = 8;
constexpr KWO_LONG kSelectMask = 0xF00;
constexpr int kHintsShift = 12;
constexpr KWO_LONG kHintsMask = 0xF000;
constexpr KWO_LONG kHintEDM = 0x1000;
constexpr KWO_LONG kHintThreads = 0x2000;

inline int select_of(KWO_LONG flags) { return static_cast<int>((flags & kSelectMask) >> kSelectShift); }

// The instance fields the caster and the shading read.
struct Record {
  KWO_LONG flags = 0;
  KWO_LONG composite = 0;
  KWO_LONG bounds[6] = {0, 0, 0, 0, 0, 0};
  KWO_LONG limits[3] = {0, 0, 0};
  UCHAR colors[1536] = {};
  UCHAR opacity[512] = {};
  float step[3] = {1, 1, 1};
  float cut[24] = {};
  int ncut = 0;
  float ambient[3] = {255, 255, 255};
  const UCHAR *edm = nullptr;  // the distance map, or null
};

// x / 255 for 0 <= x <= 255 * 255 by a multiply and a shift (the unit
// tests check the whole range).
inline int div255(int x) { return static_cast<int>((static_cast<uint32_t>(x) * 0x8081u) >> 23); }

// Lighting-table layout: three planes of 32768 fixed-point factors.
constexpr int kLightEntries = 32768;

// igVolumeRenderArgs.
struct Request {
  Record vol;
  const UCHAR *data[4] = {nullptr, nullptr, nullptr, nullptr};
  UCHAR *image = nullptr;  // w*h RGBA
  float *depth = nullptr;  // w*h window depths, or null
  int w = 0, h = 0;
  int nclip = 0;
  double clip[6][4] = {};
  double forward[16] = {};  // voxel -> clip, column vectors, row-major
  double inverse[16] = {};
  const int32_t *light = nullptr;  // 3 * kLightEntries, or null
  int quality = 2;
  float cue[2] = {0, 0};
  UCHAR background[3] = {0, 0, 0};
  const UCHAR *div255 = nullptr;  // the call's division table
  bool plain = false;  // every ray on its own (the shared-sample runs are compared against it)
};

// The thread count to cast with: 0 means the calling thread alone.
// Answers 1 on success, 0 on failure (never throws on a worker).
int render(const Request &req, int threads_wanted);
// The cast rows in groups of `group`, each group taken from the shared
// counter `next` as a thread comes free; without a counter every group in
// order, polling interrupts, then the fill pass. The pair kernel's tables
// go in pair_mem.
int cast_band(const Request &req, UCHAR *pair_mem, std::atomic<int> *next, int group);
// igVolumeFillSkipped over the rectangle x0..x1, y0..y1 (inclusive).
void fill_skipped(UCHAR *image, float *depth, int w, int x0, int y0, int x1, int y1, int xs, int ys);
// The whole cast as the draw runs it (the pool decides the threads).
int render_pooled(const Request &req);

// Shading (lighting table and depth cue) of one accepted sample.
struct ShadeArgs {
  const UCHAR *grad = nullptr;  // the gradient volume
  const KWO_LONG *limits = nullptr;
  const int32_t *light = nullptr;
  const float *cue = nullptr;
  const UCHAR *background = nullptr;
  int options = 0;  // 1 light, 2 cue
};
void shade_sample(int c[3], const ShadeArgs &a, const float pos[3], float depth);

// Lighting table from up to nine lights (directions already in view
// space), the inverse voxel-to-clip matrix, AMBIENT and TWO_SIDED; null
// when it cannot be allocated (reported, print-and-return).
int32_t *build_light_table(const double inverse[16], int count, const float (*dirs)[3], const float (*colors)[3],
                           const float ambient[3], bool two_sided);
// The two sweeps and face clearing of the distance map.
void distance_sweep(UCHAR *map, const KWO_LONG limits[3]);
// Seeds and sweeps a distance map for the record and data.
void fill_edm(UCHAR *map, const Record &r, const UCHAR *const data[4]);

// Light list: room for ten, the table uses nine.
constexpr int kMaxLights = 10;
constexpr int kTableLights = 9;
struct LightList {
  int count = 0;
  float dir[kMaxLights][3] = {};
  float color[kMaxLights][3] = {};
};
void collect_lights(KWO_HVID id, LightList &list, KWO_HEAPVAR *view, std::vector<KWO_HVID> &path);

// Fills the record from the instance data.
void read_record(KWO_HEAPVAR *s, Record &r);
// The data array of slot i, or null.
const UCHAR *slot_data(KWO_HEAPVAR *s, int i);
// Builds or drops the distance map (HINTS bit 0x1000, discard flag).
void build_edm(KWO_HEAPVAR *s, bool discard);
// Runs the restore step when needed; false when it failed.
bool settle(KWO_HEAPVAR *s, int action);

// Methods of the drawing file.
void draw_self(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *pick_voxel(int argc, KWO_VARIABLE *argv[], char *argk);
void draw_init();

}  // namespace vol
