// KWOgrVolume drawing and picking: the BOUNDS box as named faces while the
// destination picks, a wire frame at quality 0, otherwise a ray-cast RGBA
// picture of the viewport drawn over the frame through the renderer's image
// cache, with the depth of the front-most contributing samples written back
// when ZBUFFER is set. PICKVOXEL reads that depth back at one point.
#include <cfenv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kwo/ds_image.h"
#include "kwo/ds_polygon.h"
#include "kwo/ds_polyline.h"
#include "kwo/ds_services.h"
#include "kwo/igcolor.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/og_palette.h"
#include "kwo/og_view.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "vol.h"

namespace vol {
namespace {

// Renders a volume object into a destination and turns a window point back into voxel indices.
// draw_self settles the object, then picks draw_selection, draw_outline or draw_cast by the
// device's selecting flag and quality. draw_cast fills a Request from the object, device and view,
// has render_pooled cast it, and hands the picture to draw_rgba or draw_indexed. pick_voxel relies
// on depth left by an earlier draw with ZBUFFER set, and both directions share matrices().
// draw_init must run before pick_voxel, which parses its keywords with the table made there.
KWO_OG_TABLE *g_pick_table = nullptr;

// FACE is an output: an undefined variable given for it still asks for
// face picking.
const KWO_OG_PROP g_pick_props[] = {{"PATH", KWO_OG_GETIN, nullptr, nullptr},
                                    {"FACE", KWO_OG_GET, nullptr, nullptr},
                                    {nullptr, 0, nullptr, nullptr}};

// Counted runs: a vertex count, then that many indices into the box_vertices corners, so six quads
// take 6 * 5 = 30 entries. In a corner index bit 0 selects the x maximum, bit 1 the y maximum and
// bit 2 the z maximum; 0, 2, 3, 1 is therefore the face at the z minimum.
const int32_t kFaces[30] = {4, 0, 2, 3, 1, 4, 0, 1, 5, 4, 4, 1, 3, 7, 5, 4, 3, 2, 6, 7, 4, 0, 4, 6, 2, 4, 4, 5, 7, 6};
// Nine of the box's twelve edges in the same counted form, 4 + 6 + 3 + 3 + 3 = 19 entries. The
// three that meet at corner 0 are absent because draw_outline draws them separately in their own
// colours.
const int32_t kEdges[19] = {3, 1, 3, 2, 5, 4, 5, 7, 6, 4, 2, 1, 5, 2, 2, 6, 2, 3, 7};

// BOUNDS holds inclusive voxel indices and voxel i fills the span i to i + 1, so the maxima get
// one added: bounds 0 to 9 give corners at 0 and 10. Corner 5 (binary 101) takes the x and z
// maxima and the y minimum.
void box_vertices(const KWO_LONG b[6], double v[24]) {
  for (int i = 0; i < 8; ++i) {
    v[3 * i] = (i & 1) ? b[3] + 1 : b[0];
    v[3 * i + 1] = (i & 2) ? b[4] + 1 : b[1];
    v[3 * i + 2] = (i & 4) ? b[5] + 1 : b[2];
  }
}

std::vector<KWO_HVID> dev_path(const KWO_DS_CONTEXT *dev) {
  std::vector<KWO_HVID> p;
  if (dev->drawPath && dev->drawPathCount > 0)
    p.assign(reinterpret_cast<const KWO_HVID *>(dev->drawPath),
             reinterpret_cast<const KWO_HVID *>(dev->drawPath) + dev->drawPathCount);
  return p;
}

// Voxel -> clip in column-vector form (F) and its inverse, from the
// composite transform along the path and the view's projection.
bool matrices(KWO_HEAPVAR *s, KWO_HEAPVAR *view, KWO_HEAPVAR *dest, const std::vector<KWO_HVID> &path, int unclipped,
              double ctm[16], double f[16], double inv[16]) {
  double proj[16], row[16];
  KWO_igGraphicGetCTM(s, view, 0, ctm, path.data(), static_cast<int>(path.size()));
  KWO_igViewGetProjMat(view, dest, proj, unclipped);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double a = 0;
      for (int k = 0; k < 4; ++k) a += ctm[4 * r + k] * proj[4 * k + c];
      row[4 * r + c] = a;
    }
  // The product above works on row vectors; transposing it gives the form that callers multiply as
  // f * v with a column.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) f[4 * r + c] = row[4 * c + r];
  // A singular matrix gives false and the callers then stop, since clip points could not be mapped
  // back to voxels.
  return KWO_MMInvertMat_d(f, inv) != 0;
}

// Draws the faces under the object's id as selection name, so a hit can be traced to this volume.
// PushName and PopName, and the two SetCulling calls, must stay paired; a failed cache skips the
// drawing but still reaches the closing calls.
void draw_selection(KWO_HEAPVAR *s, DIST *dist, KWO_DS_CONTEXT *dev) {
  KWO_MSG_ERRSTATE st{};
  double v[24];
  box_vertices(og::lng(s, "BOUNDS"), v);
  dist->PushName(dev, static_cast<int32_t>(s->id));
  dist->SetPrimitiveClass(dev, 2);
  dist->SetCulling(dev, 2);
  KWO_DS_POLYGON poly{};
  poly.vertices = v;
  poly.value_type = 1;
  poly.values_per_vertex = 3;
  poly.vertex_count = 8;
  poly.connectivity = kFaces;
  poly.connectivity_length = 30;
  if (void *pc = dist->CreatePolygonCache(dev, &poly, 0, MSG_SUPPRESS, &st)) {
    dist->DrawPolygon(dev, pc, 0, &st);
    dist->DestroyPolygonCache(dev, pc, MSG_SUPPRESS, &st);
  }
  dist->SetCulling(dev, 0);
  dist->PopName(dev);
}

// Draws counted runs of corner indices from a cache that lives for this one call. n counts the
// entries of conn with the run lengths included, so the single axis {2, 0, 1} has n = 3.
void draw_lines(DIST *dist, KWO_DS_CONTEXT *dev, const double *v, const int32_t *conn, int32_t n) {
  KWO_MSG_ERRSTATE st{};
  igPolylineCacheDesc d{};
  d.vertices = v;
  d.value_type = 1;
  d.values_per_vertex = 3;
  d.vertex_count = 8;
  d.connectivity = conn;
  d.connectivity_length = n;
  d.strip = 1;
  if (void *c = dist->CreatePolylineCache(dev, &d, 0, MSG_SUPPRESS, &st)) {
    dist->DrawPolyline(dev, c, 0, &st);
    dist->DestroyPolylineCache(dev, c, MSG_SUPPRESS, &st);
  }
}

void draw_outline(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev) {
  double v[24];
  box_vertices(og::lng(s, "BOUNDS"), v);
  dist->SetLighting(dev, 0, 0);
  dist->SetPrimitiveClass(dev, 1);
  dist->SetAntialias(dev, 0);
  const float *amb = static_cast<float *>(KWO_ogTag(s, "AMBIENT"));
  auto colour = [&](int r, int g, int b) {
    igColor c{};
    c.color[0] = static_cast<UCHAR>(r);
    c.color[1] = static_cast<UCHAR>(g);
    c.color[2] = static_cast<UCHAR>(b);
    c.color[3] = 255;
    KWO_igSrcDestSetColor(dest, &c);
  };
  // Values above 255 become 255; negatives, and a NaN, which fails both comparisons, become 0.
  auto byte = [](float f) { return f >= 0 && f <= 255 ? static_cast<int>(f) : (f > 255 ? 255 : 0); };
  colour(byte(amb[0]), byte(amb[1]), byte(amb[2]));
  // Alpha is device state that later draws would inherit, so it goes back to 1 at the end of the
  // outline.
  dist->SetAlpha(dev, *static_cast<float *>(KWO_ogTag(s, "ALPHACHANNEL")));
  draw_lines(dist, dev, v, kEdges, 19);
  // From corner 0 to corners 1, 2 and 4, which differ from it in x, y and z alone: the x edge is
  // red, y green and z blue.
  static const int32_t kAxes[3][3] = {{2, 0, 1}, {2, 0, 2}, {2, 0, 4}};
  colour(255, 0, 0);
  draw_lines(dist, dev, v, kAxes[0], 3);
  colour(0, 255, 0);
  draw_lines(dist, dev, v, kAxes[1], 3);
  colour(0, 0, 255);
  draw_lines(dist, dev, v, kAxes[2], 3);
  dist->SetAlpha(dev, 1.0f);
}

// The first slot a cast needs and lacks, or null.
const char *missing_slot(const UCHAR *const d[4], int sel) {
  // Selection 0 is content with the first slot, 1 also needs the second, and 2 needs all four; the
  // returned name goes into the caller's message.
  if (!d[0] && !d[1] && !d[2] && !d[3]) return "Object";
  if (!d[0]) return "DATA0";
  if (sel == 1 && !d[1]) return "DATA1";
  if (sel == 2) {
    if (!d[1]) return "DATA1";
    if (!d[2]) return "DATA2";
    if (!d[3]) return "DATA3";
  }
  return nullptr;
}

// Leaves black in bg when there is no view, no COLOR value or no usable colour table, so the
// caster gets a defined background. An indexed colour is looked up in the device's table; a direct
// one is copied as its first three bytes.
void background_of(KWO_HEAPVAR *view, KWO_DS_CONTEXT *dev, UCHAR bg[3]) {
  bg[0] = bg[1] = bg[2] = 0;
  KWO_VARIABLE *c = view ? og_attr::held(*og::ref(view, "COLOR")) : nullptr;
  if (!c) return;
  igColor rec{};
  KWO_igInitColorFromVPTR(&rec, c, 1);
  const UCHAR *b = rec.count ? rec.colors : rec.color;
  if (!(rec.flags & IG_COLOR_INDEX)) {
    std::memcpy(bg, b, 3);
    return;
  }
  UCHAR *lut = nullptr;
  int32_t n = 0, must_free = 0;
  KWO_MSG_ERRSTATE st{};
  KWO_DSGetCurrentLUT(dev, 0, &lut, &n, &must_free, MSG_SUPPRESS, &st);
  if (!lut || n <= 0) return;
  UCHAR out[4];
  igPaletteIndexToRGBA(lut, n, b[0], out);
  std::memcpy(bg, out, 3);
  if (must_free) KWO_MemFree(lut);
}

struct MemFree {
  void operator()(void *p) const {
    if (p) KWO_MemFree(p);
  }
};

// Draws a picture of the viewport's size through an image cache at the
// window rectangle wr (two corners at depth 0.5).
void draw_picture(DIST *dist, KWO_DS_CONTEXT *dev, const KWO_DS_IMAGE &d, int32_t blend, const float wr[6]) {
  KWO_MSG_ERRSTATE st{};
  KWO_DS_IMAGE_CACHE_ARGS a{};
  a.blend = blend;
  a.channel_mask = 0xFFFFFF;
  const double corners[6] = {0, 0, 0.5, static_cast<double>(d.width), static_cast<double>(d.height), 0.5};
  if (void *cache = dist->CreateImageCache(dev, &d, corners, &a, MSG_SUPPRESS, &st)) {
    KWO_DS_DRAW_IMAGE_ARGS da{};
    std::memcpy(da.window_rect, wr, sizeof da.window_rect);
    da.errstate = &st;
    dist->DrawImage(dev, cache, &da);
    dist->DestroyImageCache(dev, cache, MSG_SUPPRESS, &st);
  } else if (st.code) {
    KWO_MessageThrowErrstate(MSG_RET, &st);  // the renderer says why it cannot
  }
}

// The RGBA picture over the frame with source-alpha blending.
void draw_rgba(const Request &q, DIST *dist, KWO_DS_CONTEXT *dev, int vx, int vy) {
  KWO_DS_IMAGE d{};
  d.data = q.image;
  d.width = q.w;
  d.height = q.h;
  d.channels = 4;
  d.stride = q.w * 4;
  d.type = TYP_BYTE;
  // The viewport may start away from the window origin, so its corner offsets the rectangle: a 300
  // by 200 viewport at (50, 20) is drawn from (50, 20) to (350, 220).
  const float wr[6] = {static_cast<float>(vx),       static_cast<float>(vy),       0.5f,
                       static_cast<float>(vx + q.w), static_cast<float>(vy + q.h), 0.5f};
  draw_picture(dist, dev, d, 0x430, wr);  // source alpha, one minus source alpha
}

// An indexed destination: the volume blended with the frame's colours
// through the colour table, dithered back into indices, and those drawn as
// the colour table's colours (indexed destinations render RGB here, and
// colour-index pixels would come out black).
void draw_indexed(const Request &q, DIST *dist, KWO_DS_CONTEXT *dev) {
  KWO_MSG_ERRSTATE st{};
  KWO_DS_READ_REQUEST rq{q.w, q.h, 1, 1, q.w};
  int32_t owned = 0;
  auto *index = static_cast<UCHAR *>(dist->ReadImage(dev, &rq, &owned, MSG_SUPPRESS, &st));
  if (!index) return;
  // The renderer may answer with its own memory or with a block the caller must free; owned tells
  // which, and the holder stays null for renderer memory.
  std::unique_ptr<UCHAR, MemFree> own_index(owned ? index : nullptr);
  UCHAR *lut = nullptr, *inv = nullptr;
  int32_t n = 0, must_free = 0;
  KWO_DSGetCurrentLUT(dev, KWO_DS_LUT_PLANAR, &lut, &n, &must_free, MSG_SUPPRESS, &st);
  std::unique_ptr<UCHAR, MemFree> own_lut(must_free ? lut : nullptr);
  if (!lut || n <= 0) return;
  const size_t npx = static_cast<size_t>(q.w) * static_cast<size_t>(q.h);
  for (size_t i = 0; i < npx; ++i) {
    UCHAR *p = q.image + 4 * i;
    // A frame index beyond the table uses the last entry, which keeps the lookup c * n + k inside
    // one colour plane.
    const int k = std::min<int>(index[i], n - 1), a = p[3];
    // p[3] is opacity by now, since draw_cast inverted it. Component 200 at alpha 128 over a table
    // colour of 100 gives (25600 + 12700) / 255 = 150.
    for (int c = 0; c < 3; ++c) p[c] = static_cast<UCHAR>((p[c] * a + lut[c * n + k] * (255 - a)) / 255);
  }
  KWO_DSGetCurrentInvTable(dev, &inv, MSG_SUPPRESS, &st);
  if (!inv) return;
  KWO_DS_TEXTURE src{}, dst{};
  src.data = q.image;
  src.width = dst.width = q.w;
  src.height = dst.height = q.h;
  src.channels = 4;
  src.rowStride = q.w * 4;
  src.type = dst.type = TYP_BYTE;
  dst.data = index;
  dst.channels = 1;
  dst.rowStride = q.w;
  if (!KWO_DSDitherImage(&src, &dst, lut, n, inv, MSG_SUPPRESS, &st)) return;
  for (size_t i = 0; i < npx; ++i) {
    UCHAR *p = q.image + 4 * i;
    for (int c = 0; c < 3; ++c) p[c] = lut[c * n + index[i]];  // the dither answers indices below n
    // The frame is already mixed in, so the picture is made opaque and drawn with blend 0;
    // blending again would count the frame twice.
    p[3] = 255;
  }
  KWO_DS_IMAGE d{};
  d.data = q.image;
  d.width = q.w;
  d.height = q.h;
  d.channels = 4;
  d.stride = q.w * 4;
  d.type = TYP_BYTE;
  const float wr[6] = {0, 0, 0.5f, static_cast<float>(q.w), static_cast<float>(q.h), 0.5f};
  draw_picture(dist, dev, d, 0, wr);
}

void draw_cast(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, DIST *dist, KWO_DS_CONTEXT *dev) {
  if (dev->flags & KWO_DS_FEEDBACK) return;  // vector output draws no volume
  dist->SetAlpha(dev, 1.0f);
  const KWO_LONG flags = *og::lng(s, "VOLUMEFLAGS");
  // The map has to exist before read_record, which stores its pointer in q.vol; built later, this
  // cast would run without it.
  if ((flags & kHintEDM) && !og_attr::held(*og::ref(s, "EDM_VOLUME"))) build_edm(s, false);
  Request q;
  for (int i = 0; i < 4; ++i) q.data[i] = slot_data(s, i);
  if (const char *m = missing_slot(q.data, select_of(flags))) {
    KWO_Message(KWO_M_GR2_VOL_NODATA, MSG_RET, m);
    return;
  }
  read_record(s, q.vol);
  const std::vector<KWO_HVID> path = dev_path(dev);
  double ctm[16];
  if (!matrices(s, view, dest, path, 0, ctm, q.forward, q.inverse)) return;  // a flat transform shows nothing
  const int vx = static_cast<int>(dev->viewport[0]), vy = static_cast<int>(dev->viewport[1]);
  q.w = static_cast<int>(dev->viewport[2]);
  q.h = static_cast<int>(dev->viewport[3]);
  if (q.w <= 0 || q.h <= 0) return;
  const size_t npx = static_cast<size_t>(q.w) * static_cast<size_t>(q.h);
  KWO_MSG_ERRSTATE st{};
  std::unique_ptr<UCHAR, MemFree> image(
      static_cast<UCHAR *>(KWO_MemAllocErrstate(npx * 4, "Volume rendering buffer", MSG_SUPPRESS, &st)));
  if (!image) return;
  q.image = image.get();
  const float rect[4] = {0, 0, static_cast<float>(q.w), static_cast<float>(q.h)};
  std::unique_ptr<float, MemFree> owned_depth;
  if (flags & kZBuffer) {
    int32_t owned = 0;
    // The frame's depth goes into the cast and back out through the same buffer. If the read gives
    // null, q.depth stays null and the write-back at the end is skipped.
    q.depth = static_cast<float *>(dist->ReadDepthBuffer(dev, rect, &owned, MSG_SUPPRESS, &st));
    if (owned) owned_depth.reset(q.depth);
  }
  std::unique_ptr<int32_t, MemFree> light;
  if (flags & kLighting) {
    LightList lights;
    std::vector<KWO_HVID> lpath;
    if (view) collect_lights(view->id, lights, view, lpath);
    if (lights.count > 0) {
      // q.light is a plain pointer into this holder, which therefore has to outlive render_pooled.
      // The table needs q.inverse, so matrices() must have run.
      light.reset(build_light_table(q.inverse, lights.count, lights.dir, lights.color, q.vol.ambient,
                                    (flags & kTwoSided) != 0));
      q.light = light.get();
    }
  }
  // During the cast the fourth byte holds what still shines through, so a pixel starts at 255; if
  // no ray changes it, the inversion after the render makes it opacity 0 and the frame stays
  // visible there.
  for (size_t i = 0; i < npx; ++i) {
    UCHAR *p = q.image + 4 * i;
    p[0] = p[1] = p[2] = 0;
    p[3] = 255;
  }
  // Device clip planes into voxel coordinates (a row vector times the CTM).
  const int16_t active = dev->clipPlaneCount;
  // planes has room for 6 * 4 doubles, hence the limit of six; active keeps the device's own count
  // for the restore.
  q.nclip = std::min<int>(std::max<int>(active, 0), 6);
  if (q.nclip > 0) {
    double planes[24];
    dist->GetClipPlanes(dev, 0, static_cast<int16_t>(q.nclip), planes);
    for (int i = 0; i < q.nclip; ++i)
      for (int c = 0; c < 4; ++c) {
        double a = 0;
        for (int k = 0; k < 4; ++k) a += planes[4 * i + k] * ctm[4 * k + c];
        q.clip[i][c] = a;
      }
  }
  // The device's clip planes and depth test come back on every way out.
  struct Restore {
    DIST *dist;
    KWO_DS_CONTEXT *dev;
    int16_t planes;
    int depth_test;
    // Runs on return or unwinding, so after the depth write-back too. The depth test it puts back
    // was read when restore was created, before the call below turns it off.
    ~Restore() {
      dist->SetDepthTest(dev, depth_test);
      if (planes > 0) {
        dev->clipPlaneCount = planes;
        dist->EnableClipPlanes(dev, 0, planes);
      }
    }
  } restore{dist, dev, active, dist->GetDepthTest(dev)};
  // The request already carries the planes into the cast, while the flat picture at depth 0.5
  // could be cut by device planes or hidden by the depth test, so both are off while it is drawn.
  if (active > 0) {
    dist->DisableClipPlanes(dev, 0, active);
    dev->clipPlaneCount = 0;
  }
  dist->SetDepthTest(dev, 0);
  background_of(view, dev, q.background);
  // Depth-cue planes: NDC depths of the view-space points (0, 0, z_i).
  if (view) {
    const float *cue = static_cast<float *>(KWO_ogTag(s, "DEPTH_CUE"));
    const double *eye = static_cast<double *>(KWO_ogTag(view, "EYE"));
    double p[16];
    KWO_igViewGetProjMat(view, dest, p, 0);
    for (int i = 0; i < 2; ++i) {
      // Row-vector projection of (0, 0, z, 1), with z from p[10] and p[14] and w from p[11] and
      // p[15]. Eye z 4 and cue 1 place the point at z = -5; a zero divisor gives 0.
      const float z = static_cast<float>(-(cue[i] + eye[2]));
      const double den = z * p[11] + p[15];
      q.cue[i] = den != 0 ? static_cast<float>((z * p[10] + p[14]) / den) : 0.0f;
    }
  }
  q.quality = dev->quality;
  if (!render_pooled(q)) KWO_Message(KWO_M_INTERR, MSG_RET, "volume rendering operation failed");
  // What shone through becomes opacity for the blend: 255 turns into 0 and 55 into 200. Both draw
  // routines below expect this form.
  for (size_t i = 0; i < npx; ++i) q.image[4 * i + 3] = static_cast<UCHAR>(255 - q.image[4 * i + 3]);
  if (dev->colorModel == 1) {
    draw_indexed(q, dist, dev);
  } else {
    draw_rgba(q, dist, dev, vx, vy);
  }
  if (q.depth) {
    // The off-screen library's depth-pixel path raises divide and invalid
    // flags of its own; they are no arithmetic error of the program.
    fexcept_t before;
    fegetexceptflag(&before, FE_ALL_EXCEPT);
    dist->WriteDepthBuffer(dev, q.depth, rect, nullptr);
    fesetexceptflag(&before, FE_ALL_EXCEPT);
  }
  KWO_igGraphicSetDirty(s, 0);
}

}  // namespace

void draw_self(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_HEAPVAR *dest = KWO_ogSelf(argv[1]);
  // An argument that is no object reference leaves view null, which gives a black background, no
  // lights and no depth cue.
  KWO_HEAPVAR *view = argv[2]->type == TYP_OBJREF ? KWO_ogSelf(argv[2]) : nullptr;
  if (!settle(s, MSG_RET)) return;
  DIST *dist = KWO_ogIsA(dest->id, "KWOGRSRCDEST") ? igSrcDestDist(dest) : nullptr;
  KWO_DS_CONTEXT *dev = dist ? igSrcDestDev(dest) : nullptr;
  if (!dist || !dev) {
    KWO_Message(KWO_M_GR2_NORENDERER, MSG_RET);
    return;
  }
  // Selecting is tested before quality, so picking gets solid faces even at quality 0, where a
  // wire frame could be hit on its lines alone.
  if (dev->flags & KWO_DS_SELECTING) {
    draw_selection(s, dist, dev);
    return;
  }
  if (dev->quality == 0) {
    draw_outline(s, dest, dist, dev);
    return;
  }
  draw_cast(s, dest, view, dist, dev);
}

KWO_VARIABLE *pick_voxel(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  KWO_ogKwProcess(&call, g_pick_table, argc, argv, argk, KWO_OG_GET, plain);
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  settle(s, MSG_LONGJMP);
  // The exits that return answer() before a voxel is found give -1, -1, -1; malformed arguments
  // leave through MSG_LONGJMP instead.
  KWO_LONG result[3] = {-1, -1, -1};
  auto answer = [&] {
    KWO_VARIABLE *r = nullptr;
    std::memcpy(KWO_MakeTempVector(TYP_LONG, 3, 0, &r), result, sizeof result);
    return r;
  };
  std::vector<KWO_HVID> path;
  if (KWO_VARIABLE *p = KWO_ogKw(&call, "PATH"); p && p->type != TYP_UNDEFINED) {
    if (!(p->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(p, MSG_LONGJMP);
    if (p->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(p, MSG_LONGJMP);
    path = og::objrefs(p);
  }
  KWO_VARIABLE *dv = plain[1], *vv = plain[2], *pt = plain[3];
  if (dv->type != TYP_OBJREF || (dv->flags & VAR_ARRAY) || !KWO_ogIsA(dv->value.hvid, "KWOGRSRCDEST"))
    KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", "KWOgrSrcDest");
  if (vv->type != TYP_OBJREF || (vv->flags & VAR_ARRAY) || !KWO_ogIsA(vv->value.hvid, "KWOGRVIEW"))
    KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "2", "KWOgrView");
  KWO_HEAPVAR *dest = KWO_ogObject(dv->value.hvid), *view = KWO_ogObject(vv->value.hvid);
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = dist ? igSrcDestDev(dest) : nullptr;
  if (!dist || !dev) {
    KWO_Message(KWO_M_GR2_NORENDERER, MSG_RET);
    return answer();
  }
  if (!(*og::lng(s, "VOLUMEFLAGS") & kZBuffer)) {
    KWO_Message(KWO_M_GR2_VOL_NOZBUFF, MSG_RET, "PICKVOXEL");
    return answer();
  }
  if (!(pt->flags & VAR_ARRAY)) KWO_Message(KWO_M_NOTARRAY, MSG_LONGJMP, "3");
  if (pt->value.arr->n_dim != 1 || pt->value.arr->n_elts != 2)
    KWO_Message(KWO_M_GR2_PAT_BADARR, MSG_LONGJMP, "Point argument", "2");
  float point[2];
  {
    og::Tmp t;
    KWO_VARIABLE *cv = KWO_VarTypeConvert(pt, TYP_FLOAT);
    if (cv != pt) t.v = cv;
    std::memcpy(point, cv->value.arr->data, sizeof point);
  }
  double ctm[16], f[16], inv[16];
  if (!matrices(s, view, dest, path, 1, ctm, f, inv)) return answer();
  float vp[4];
  KWO_igViewGetViewport(view, dest, vp, 1);
  const float px = point[0] - vp[0], py = point[1] - vp[1];
  // Written as a negated test so that a NaN coordinate is turned away as well.
  if (!(px >= 0 && px < vp[2] && py >= 0 && py < vp[3])) return answer();
  KWO_MSG_ERRSTATE st{};
  // The destination has to be current while its depth is read. It is released before z is tested,
  // so a failed read does not leave it acquired.
  if (!igSrcDestSetCurrent(dest, 1, MSG_SUPPRESS, &st)) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  const float rect[4] = {std::floor(px), std::floor(py), 1, 1};
  int32_t owned = 0;
  float *z = static_cast<float *>(dist->ReadDepthBuffer(dev, rect, &owned, MSG_SUPPRESS, &st));
  const float depth = z ? z[0] : 0;
  if (z && owned) KWO_MemFree(z);
  igSrcDestSetCurrent(dest, 0, MSG_SUPPRESS, nullptr);
  if (!z) return answer();
  // Window to normalized device coordinates, -1 to 1 on each axis: in a viewport 640 wide px 160
  // gives -0.5, and depth 0.5 gives 0. The exact point is used, although the depth belongs to the
  // whole pixel around it.
  const double v[4] = {px / vp[2] * 2 - 1, py / vp[3] * 2 - 1, 2.0 * depth - 1, 1};
  double o[4];
  for (int r = 0; r < 4; ++r) o[r] = inv[4 * r] * v[0] + inv[4 * r + 1] * v[1] + inv[4 * r + 2] * v[2] + inv[4 * r + 3] * v[3];
  if (o[3] == 0) return answer();
  if (KWO_ogKw(&call, "FACE")) {
    KWO_Message(KWO_M_GR2_UNIMPLEMENTED, MSG_RET, "Face picking.");
    return answer();
  }
  const double x = o[0] / o[3], y = o[1] / o[3], zz = o[2] / o[3];
  const KWO_LONG *n = og::lng(s, "LIMITS");
  // The range is tested before the integer cast, since truncation would turn -0.4 into voxel 0.
  // The test uses LIMITS, not BOUNDS; a depth that maps outside the data leaves -1.
  if (x >= 0 && y >= 0 && zz >= 0 && x < n[0] && y < n[1] && zz < n[2]) {
    result[0] = static_cast<KWO_LONG>(x);
    result[1] = static_cast<KWO_LONG>(y);
    result[2] = static_cast<KWO_LONG>(zz);
  }
  return answer();
}

void draw_init() {
  const KWO_OG_PROP *lists[] = {g_pick_props};
  g_pick_table = KWO_ogTableMake("KWOGRVOLUME::PICKVOXEL", lists, 1);
}

}  // namespace vol
