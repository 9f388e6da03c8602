// Tiled KWOgrImage objects: the tile methods (SETTILEDATA, DELETETILEDATA,
// TILEDATALOADED), the destination's QUERYREQUIREDTILES, the description
// of a pyramid that holds no pixels of its own, and the process-wide tile
// cache size.
#include <algorithm>
#include <cstring>

#include "kwo/collections.h"
#include "kwo/ds_image.h"
#include "kwo/heap.h"
#include "kwo/igcolor.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/og_view.h"
#include "kwo/osrtn.h"
#include "kwo/prefs.h"
#include "kwo/structs.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "op_image.h"
#include "op_util.h"

namespace {

KWO_LONG *lng(KWO_HEAPVAR *s, const char *t) { return og::lng(s, t); }
KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }

// Megabytes; -1 until the first image INIT, 0 for no limit.
int g_tile_cache_mb = -1;

// A committed preference is taken as it stands, without the free-memory limit that
// settle_tile_cache_size applies at the first INIT.
void tile_cache_commit() { g_tile_cache_mb = KWO_PrefValueKWO_GR_TILECACHESIZE(); }

// A KWOIMAGETILE as its 24 bytes lie.
struct TileRec {
  // The field order and sizes must match the structure, because records are copied to and from it
  // as raw bytes.
  KWO_LONG x, y, width, height, level;
  KWO_HVID dest;
};
static_assert(sizeof(TileRec) == 24, "KWOIMAGETILE layout");

TileRec read_tile(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_STRUCT)) KWO_MessageVE_STRUC_REQ(v, MSG_LONGJMP);
  // The length must be that of exactly one record, so an array of two tiles, 48 bytes, is refused
  // before the copy.
  if (v->value.s.arr->arr_len != 24) KWO_Message(KWO_M_GR2_IMAGETILESTRUCT, MSG_LONGJMP, KWO_VarName(v));
  TileRec r;
  std::memcpy(&r, v->value.s.arr->data, sizeof r);
  return r;
}

// The origin of the SUB_RECT the renderer's grid starts at.
void sub_origin(KWO_HEAPVAR *s, int64_t *x0, int64_t *y0) {
  const float *r = static_cast<const float *>(KWO_ogTag(s, "SUB_RECT"));
  *x0 = *y0 = 0;
  // Without a positive width and height the SUB_RECT is not in force, and its x and y are ignored.
  if (!(r[2] > 0 && r[3] > 0)) return;
  *x0 = std::max<int64_t>(0, static_cast<int64_t>(r[0]));
  *y0 = std::max<int64_t>(0, static_cast<int64_t>(r[1]));
}

// The tile's region as the renderer sees it.
KWO_DS_TILE_REQUEST renderer_region(KWO_HEAPVAR *s, const TileRec &r) {
  // Callers number tile pixels from the full image at the tile's level, while the renderer counts
  // from the SUB_RECT's corner. QUERYREQUIREDTILES makes the opposite step.
  int64_t x0 = 0, y0 = 0;
  sub_origin(s, &x0, &y0);
  // The clamp keeps the shift count within what a 64-bit value allows; the level itself is passed
  // on unchanged.
  const int sh = std::clamp<KWO_LONG>(r.level, 0, 62);
  // Each level halves the image, so the origin is halved as often. With x0 = 256 and level 2 the
  // origin is 64, and a tile at x = 100 becomes 36.
  return {static_cast<int32_t>(r.x - (x0 >> sh)), static_cast<int32_t>(r.y - (y0 >> sh)), r.width, r.height,
          r.level};
}

// The checks every tile method makes first: a tiled image drawn with
// textures, a tile structure naming an RGB destination.
KWO_HEAPVAR *checked_dest(KWO_HEAPVAR *s, KWO_VARIABLE *tile, TileRec *out) {
  // The messages here leave by MSG_LONGJMP, and the code relies on that: later steps use the tile
  // and the destination without testing them again.
  if (*lng(s, "TILING") != 1) KWO_Message(KWO_M_GR2_IMAGENOTTILED, MSG_LONGJMP);
  if (*lng(s, "RENDER_METHOD") == 1) KWO_Message(KWO_M_GR2_IMAGETILERM, MSG_LONGJMP);
  *out = read_tile(tile);
  // The sixth value must be an object reference held by a heap object.
  KWO_HEAPVAR *d = out->dest ? KWO_ogObject(out->dest) : nullptr;
  if (!d || !KWO_ogIsA(out->dest, "KWOGRSRCDEST")) KWO_Message(KWO_M_GR2_IMAGETILEDEST, MSG_LONGJMP);
  if (*lng(d, "COLORMODEL") == 1) KWO_Message(KWO_M_GR2_IMAGETILECIDEST, MSG_LONGJMP);
  return d;
}

// The image's own palette wins over the destination's. The result is 0 when neither refers to a
// live palette.
KWO_HVID palette_for(KWO_HEAPVAR *s, KWO_HEAPVAR *dest) {
  const KWO_HVID own = KWO_ogLive(*ref(s, "PALETTE"), "KWOGRPALETTE");
  return own ? own : KWO_ogLive(*ref(dest, "PALETTE"), "KWOGRPALETTE");
}

// Releases a destination made current, also on an unwind.
struct CurrentGuard {
  KWO_HEAPVAR *dest;
  // If the destination cannot be made current the constructor is left early, and no release
  // follows for something not acquired.
  explicit CurrentGuard(KWO_HEAPVAR *d) : dest(d) { igSrcDestSetCurrent(dest, 1, MSG_LONGJMP, nullptr); }
  ~CurrentGuard() { igSrcDestSetCurrent(dest, 0, MSG_SUPPRESS, nullptr); }
  // A copy would release the same destination twice.
  CurrentGuard(const CurrentGuard &) = delete;
  CurrentGuard &operator=(const CurrentGuard &) = delete;
};

// Wraps igImageEnsureCache for the methods: the error is collected first and then raised, with a
// general message when no code was set, so callers need no null test. Pass current as 1 only while
// the destination is held current.
void *ensured(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, KWO_HVID palette, int current) {
  KWO_MSG_ERRSTATE st{};
  igCacheEntry *e = igImageEnsureCache(s, dest, view, palette, current, MSG_SUPPRESS, &st);
  if (!e || !e->data) {
    if (st.code) KWO_MessageThrowErrstate(MSG_LONGJMP, &st);
    KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  }
  return e->data;
}

// Width, height and channels of tile data by its dimensions.
void tile_data_dims(const KWO_ARRAY *a, const TileRec &r, KWO_LONG il, int64_t *w, int64_t *h, int64_t *c,
                    int32_t *interleave) {
  // The same array shape can mean different things, so the tile's own size settles the doubtful
  // cases. The caller still compares w and h with the tile record.
  const KWO_MEMINT *d = a->dim;
  *interleave = 0;
  switch (a->n_dim) {
    case 1:
      // For a single-pixel tile a vector of 3 is one pixel of three channels; for other tiles it
      // is a row of three one-channel pixels.
      if (r.width == 1 && r.height == 1) {
        *w = *h = 1;
        *c = d[0];
      } else {
        *w = d[0];
        *h = 1;
        *c = 1;
      }
      break;
    case 2:
      // A tile of several rows leaves no dimension for channels. For a one-row tile the second
      // dimension is the channels or the width: without line interleave, [3, 64] is 64 pixels of 3
      // channels.
      if (r.height > 1) {
        *w = d[0];
        *h = d[1];
        *c = 1;
      } else if (il == 1) {
        *w = d[0];
        *h = 1;
        *c = d[1];
        *interleave = 1;
      } else {
        *w = d[1];
        *h = 1;
        *c = d[0];
      }
      break;
    // Reached with three dimensions only, since SETTILEDATA refuses more.
    default:
      *interleave = static_cast<int32_t>(il);
      // A 64 by 32 tile of 3 channels is [64, 3, 32] in line interleave, [64, 32, 3] in planes and
      // [3, 64, 32] by pixel.
      if (il == 1) {
        *w = d[0];
        *h = d[2];
        *c = d[1];
      } else if (il == 2) {
        *w = d[0];
        *h = d[1];
        *c = d[2];
      } else {
        *w = d[1];
        *h = d[2];
        *c = d[0];
        *interleave = 0;
      }
  }
}

// The keyword parser writes into these structures by offset, and free_required tells
// KWO_KWFreeGuard what to release. Keywords that were left out stay null from the caller's
// initialisation.
struct SetTileKw {
  int free_required;
  KWO_VARIABLE *no_free;
};
struct DeleteTileKw {
  int free_required;
  KWO_VARIABLE *all;
};
struct QueryKw {
  int free_required;
  KWO_VARIABLE *all_visible, *count, *path;
};
struct ReadKw {
  int free_required;
  KWO_VARIABLE *data_type, *read_position, *tile;
};
// The table holds offsets dressed as pointers, not addresses, so one static table serves each
// call's own structure on the stack.
#define RK(f) reinterpret_cast<char *>(offsetof(ReadKw, f))
KWO_KWDEF g_read_kw[] = {{"DATA_TYPE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, RK(data_type)},
                         {"READ_POSITION", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, RK(read_position)},
                         {"TILE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, RK(tile)},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef RK
#define SK(f) reinterpret_cast<char *>(offsetof(SetTileKw, f))
#define DK(f) reinterpret_cast<char *>(offsetof(DeleteTileKw, f))
#define QK(f) reinterpret_cast<char *>(offsetof(QueryKw, f))
KWO_KWDEF g_set_kw[] = {{"NO_FREE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, SK(no_free)},
                        {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF g_delete_kw[] = {{"ALL", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, DK(all)},
                           {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF g_query_kw[] = {{"ALL_VISIBLE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, QK(all_visible)},
                          {"COUNT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, QK(count)},
                          {"PATH", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, QK(path)},
                          {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef SK
#undef DK
#undef QK

// A keyword passed an undefined variable counts as not given.
bool given(KWO_VARIABLE *v) { return v && v->type != TYP_UNDEFINED; }
KWO_LONG long_kw(KWO_VARIABLE *v) { return given(v) ? static_cast<KWO_LONG>(og::long64_of(v)) : 0; }

// An image read from a save file must go through its restore step before its properties are read,
// so the methods get their object here.
KWO_HEAPVAR *settled_self(KWO_VARIABLE *v) {
  KWO_HEAPVAR *s = KWO_ogSelf(v);
  op_image::settle(s, MSG_LONGJMP);
  return s;
}

// Checks the tile against its data, converts the pixels if the internal type asks for bytes, then
// hands them to the renderer's pyramid for this destination, which is created on first use.
// Argument checks come before the destination is made current.
void image_settiledata(int argc, KWO_VARIABLE *argv[], char *argk) {
  SetTileKw kw{};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_set_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  const KWO_LONG no_free = long_kw(kw.no_free);
  KWO_HEAPVAR *s = settled_self(plain[0]);
  TileRec r{};
  KWO_HEAPVAR *dest = checked_dest(s, plain[1], &r);
  KWO_VARIABLE *data = plain[2];
  if (!(data->flags & VAR_ARRAY) || (data->flags & VAR_STRUCT)) KWO_MessageVE_NOTARRAY(data, MSG_LONGJMP);
  // Checked before the shape is worked out, because tile_data_dims chooses by the tile's width and
  // height.
  if (r.width < 1 || r.height < 1) KWO_Message(KWO_M_GR2_IMAGETILESIZE, MSG_LONGJMP);
  const KWO_ARRAY *a = data->value.arr;
  if (a->n_dim < 1 || a->n_dim > 3) KWO_Message(KWO_M_GR2_IMAGEARRDIM, MSG_LONGJMP, "2 or 3");
  int64_t w = 0, h = 0, c = 0;
  int32_t interleave = 0;
  tile_data_dims(a, r, *lng(s, "INTERLEAVE"), &w, &h, &c, &interleave);
  if (c > 4) KWO_Message(KWO_M_GR2_IMAGECHANNELS, MSG_LONGJMP);
  if (w != r.width || h != r.height) KWO_Message(KWO_M_GR2_IMAGETILEDATADIMS, MSG_LONGJMP);
  // The description below has 32-bit sizes and strides, so arrays of 2^31 elements or more are
  // turned away.
  if (a->n_elts >= (KWO_MEMINT{1} << 31)) KWO_Message(KWO_M_NOMEMINT64, MSG_LONGJMP, KWO_VarName(data));
  // Declared at this level because d.data may point into the converted copy, which must last until
  // DrawTiles has run.
  og::Tmp converted;
  // Internal type 0 stores bytes, so other types are converted; the remaining internal types
  // accept the four element types listed below as they are.
  if (*lng(s, "INTERNAL_DATA_TYPE") == 0 || *lng(s, "RENDER_METHOD") == 1) {
    if (data->type != TYP_BYTE) {
      converted.v = KWO_VarTypeConvert(data, TYP_BYTE);
      data = converted.v;
    }
  } else if (data->type != TYP_BYTE && data->type != TYP_INT && data->type != TYP_FLOAT && data->type != TYP_UINT) {
    KWO_Message(KWO_M_IMGSTATS_ISBADTYPE, MSG_LONGJMP, "Image");
  }
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  // From here on the destination is current, which is why ensured is called with 1; the guard
  // releases it when the function ends.
  CurrentGuard current(dest);
  const KWO_HVID palette = palette_for(s, dest);
  dev->paletteId = palette;
  // The palette chosen for this image is lent to the device for the upload. At the end the device
  // gets the destination's live palette, or 0, rather than the value it held on entry.
  struct PaletteBack {
    KWO_DS_CONTEXT *dev;
    KWO_HVID own;
    ~PaletteBack() { dev->paletteId = own; }
  } back{dev, KWO_ogLive(*ref(dest, "PALETTE"), "KWOGRPALETTE")};
  void *cache = ensured(s, dest, nullptr, palette, 1);
  // The first tile settles the channel count for the image and later tiles must agree. It stays
  // until DELETETILEDATA with ALL sets it to 0, and tiled_dims reads it when a pyramid is made.
  KWO_LONG *spp = lng(s, "_TILESPP");
  if (*spp == 0) *spp = static_cast<KWO_LONG>(c);
  if (*spp != c) KWO_Message(KWO_M_GR2_IMAGETILEFORMAT, MSG_LONGJMP);
  // Measured after the conversion, so the stride matches the bytes really handed over.
  const int esz = KWO_TypeSizeFunc(static_cast<unsigned>(data->type));
  KWO_DS_IMAGE d{};
  d.data = data->value.arr->data;
  d.width = static_cast<int32_t>(w);
  d.height = static_cast<int32_t>(h);
  d.channels = static_cast<int32_t>(c);
  d.interleave = interleave;
  // Tile data has no row padding: 256 pixels of 3 two-byte channels give 1536 in pixel interleave
  // and 512 in the others.
  d.stride = static_cast<int32_t>(esz * (interleave == 0 ? w * c : w));
  d.type = data->type;
  d.precision = *lng(s, "INTERNAL_DATA_TYPE");
  int identity = 0;
  d.indexed = gImage_ChooseImageFormat(static_cast<int>(c), s, dest, palette, &identity, MSG_LONGJMP);
  KWO_DS_TILE_LOAD la{};
  la.image = &d;
  la.region = renderer_region(s, r);
  la.no_free = no_free;
  la.cache_megabytes = igImageGetTileCacheSize();
  la.interpolate = *lng(s, "INTERPOLATE");
  la.shader = static_cast<int32_t>(KWO_ogLive(*ref(s, "SHADER"), nullptr));
  // The chain flag also decides where the force-filter setting is read: a chain has a property of
  // its own, a single shader a bit in FLAGS.
  la.shader_is_chain = la.shader && KWO_ogIsA(static_cast<KWO_HVID>(la.shader), "KWOGRFILTERCHAIN") ? 1 : 0;
  // FORCE_FILTER tells the renderer that the FILTER method, which needs a
  // copy of the data, runs.
  if (KWO_HEAPVAR *sh = la.shader ? KWO_ogObject(static_cast<KWO_HVID>(la.shader)) : nullptr)
    la.force_filter = (la.shader_is_chain ? *lng(sh, "FORCE_FILTER") != 0 : (*lng(sh, "FLAGS") & 0x1) != 0) ? 1 : 0;
  KWO_MSG_ERRSTATE st{};
  if (!dist->DrawTiles(dev, cache, &la, MSG_SUPPRESS, &st)) {
    // A failure that left no code is reported as a format mismatch, so a refused tile does not
    // pass silently.
    if (!st.code) KWO_MessageSyscode2(KWO_M_GR2_IMAGETILEFORMAT, 0, 0, MSG_SUPPRESS, &st);
    KWO_MessageThrowErrstate(MSG_LONGJMP, &st);
  }
}

// Frees the tiles in one region of one level, or with ALL asks the renderer to drop them all. The
// tile record is checked in both cases, since it names the destination.
void image_deletetiledata(int argc, KWO_VARIABLE *argv[], char *argk) {
  DeleteTileKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_delete_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  const KWO_LONG all = long_kw(kw.all);
  KWO_HEAPVAR *s = settled_self(plain[0]);
  TileRec r{};
  KWO_HEAPVAR *dest = checked_dest(s, plain[1], &r);
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  CurrentGuard current(dest);
  // If this destination has no pyramid yet, one is made here.
  void *cache = ensured(s, dest, nullptr, palette_for(s, dest), 1);
  const KWO_DS_TILE_REQUEST g = renderer_region(s, r);
  const int32_t rect[4] = {g.x, g.y, g.width, g.height};
  KWO_MSG_ERRSTATE st{};
  if (!dist->FreeTiles(dev, cache, rect, g.level, all ? 1 : 0, MSG_SUPPRESS, &st))
    KWO_MessageThrowErrstate(MSG_LONGJMP, &st);
  // Reached only after the renderer succeeded. The next SETTILEDATA may then bring another channel
  // count.
  if (all) *lng(s, "_TILESPP") = 0;
}

KWO_VARIABLE *image_tiledataloaded(int argc, KWO_VARIABLE *argv[], char *) {
  // The function table admits a single argument, so the tile's presence is checked here.
  if (argc < 2) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  KWO_HEAPVAR *s = settled_self(argv[0]);
  TileRec r{};
  KWO_HEAPVAR *dest = checked_dest(s, argv[1], &r);
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  // With 0 the destination is made current only if a pyramid has to be built; the question itself
  // goes through the entry point that needs no context.
  void *cache = ensured(s, dest, nullptr, palette_for(s, dest), 0);
  const KWO_DS_TILE_REQUEST g = renderer_region(s, r);
  KWO_MSG_ERRSTATE st{};
  const int loaded = dist->TileDataLoadedNoContext(dev, cache, &g, MSG_SUPPRESS, &st);
  // A failed query would otherwise look like a tile that is not loaded.
  if (st.code) KWO_MessageThrowErrstate(MSG_LONGJMP, &st);
  return KWO_GettmpLong(loaded ? 1 : 0);
}

// Reads pixels back after the image's shader, or part of its filter chain, has run on them. The
// image may be tiled or not, but a tiled one needs TILE to say which region is meant.
KWO_VARIABLE *image_readfiltereddata(int argc, KWO_VARIABLE *argv[], char *argk) {
  ReadKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_read_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_HEAPVAR *s = settled_self(plain[0]);
  if (*lng(s, "RENDER_METHOD") == 1) KWO_Message(KWO_M_GR2_IMAGERENDERMETHOD, MSG_LONGJMP, "ReadFilteredData");
  KWO_VARIABLE *dv = plain[1];
  if (dv->type != TYP_OBJREF || (dv->flags & VAR_ARRAY)) KWO_MessageVE_REQOBJREF(dv, MSG_LONGJMP);
  if (!KWO_ogObject(dv->value.hvid) || !KWO_ogIsA(dv->value.hvid, "KWOGRSRCDEST"))
    KWO_Message(KWO_M_GR2_READBACKDEST, MSG_LONGJMP, KWO_VarName(dv));
  KWO_HEAPVAR *dest = KWO_ogObject(dv->value.hvid);
  if (*lng(dest, "COLORMODEL") == 1) KWO_Message(KWO_M_GR2_IMAGECIDEST, MSG_LONGJMP, "ReadFilteredData");
  // Without READ_POSITION the filter limit is -1, which keeps it apart from a given position 0.
  const KWO_LONG position = given(kw.read_position) ? long_kw(kw.read_position) : -1;
  KWO_LONG type = given(kw.data_type) ? long_kw(kw.data_type) : 0;
  // Types outside 0 to 3 fall back to 0 without a message.
  if (type < 0 || type > 3) type = 0;
  const bool tiled = *lng(s, "TILING") == 1;
  if (tiled && !given(kw.tile)) KWO_Message(KWO_M_GR2_IMAGEREADTILEKW, MSG_LONGJMP);
  TileRec r{};
  // Only the position, size and level of TILE are used here; the destination comes from the
  // method's own argument.
  if (given(kw.tile)) r = read_tile(kw.tile);
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev || !igSrcDestSetCurrent(dest, 1, MSG_SUPPRESS, nullptr)) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  // Built only after the destination was made current, so it releases just what was acquired, also
  // when a later step raises an error.
  struct Release {
    KWO_HEAPVAR *d;
    ~Release() { igSrcDestSetCurrent(d, 0, MSG_SUPPRESS, nullptr); }
  } release{dest};
  // Palette 0 asks for the pixels without a lookup: an untiled one-channel cache made through a
  // palette that is no identity ramp fails the identity test in igImageEnsureCache and is rebuilt.
  void *cache = ensured(s, dest, nullptr, 0, 1);
  // The tile is placed as the other tile methods place it: the SUB_RECT
  // origin is taken off.
  const KWO_DS_TILE_REQUEST g = renderer_region(s, r);
  KWO_DS_READ_FILTERED_ARGS a{};
  a.x = g.x;
  a.y = g.y;
  a.width = g.width;
  a.height = g.height;
  a.level = g.level;
  a.cache_megabytes = igImageGetTileCacheSize();
  a.shader = static_cast<int32_t>(KWO_ogLive(*ref(s, "SHADER"), nullptr));
  a.shader_is_chain = a.shader && KWO_ogIsA(static_cast<KWO_HVID>(a.shader), "KWOGRFILTERCHAIN") ? 1 : 0;
  a.filter_limit = static_cast<int32_t>(position);
  a.output_type = static_cast<int32_t>(type);
  int handled = 0;
  // The shader calls take the destination as a variable, so its id is wrapped in a temporary one.
  KWO_VARIABLE dcell{};
  dcell.type = TYP_OBJREF;
  dcell.value.hvid = dest->id;
  if (a.shader) igShaderActivate(static_cast<KWO_HVID>(a.shader), &dcell, &handled);
  KWO_MSG_ERRSTATE st{};
  auto *res = static_cast<KWO_VARIABLE *>(dist->ReadFilteredData(dev, cache, &a, MSG_SUPPRESS, &st));
  // Deactivation matches an activation that reported handled, and comes before the error is raised
  // so that the shader is not left active.
  if (handled) igShaderDeactivate(static_cast<KWO_HVID>(a.shader), &dcell);
  if (!res && st.code) KWO_MessageThrowErrstate(MSG_LONGJMP, &st);
  // No result and no error gives the scalar 0.
  return res ? res : KWO_GettmpLong(0);
}

// Lists the tiles a view needs that the renderer's pyramid lacks, or with ALL_VISIBLE set asks for
// the visible ones. Positions are returned in full-image terms, so a caller can pass each record
// on to SETTILEDATA.
KWO_VARIABLE *srcdest_queryrequiredtiles(int argc, KWO_VARIABLE *argv[], char *argk) {
  QueryKw kw{};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_query_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_HEAPVAR *dest = KWO_ogSelf(plain[0]);
  // The destination may itself come from a save file, so it is restored before its properties are
  // read.
  if (!igSrcDestRestore(dest)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
  if (*lng(dest, "COLORMODEL") == 1) KWO_Message(KWO_M_GR2_IMAGETILECIDEST, MSG_LONGJMP);
  KWO_VARIABLE *vv = plain[1], *iv = plain[2];
  if (vv->type != TYP_OBJREF || !KWO_ogIsA(vv->value.hvid, "KWOGRVIEW"))
    KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, KWO_VarName(vv), "KWOgrView.");
  if (iv->type != TYP_OBJREF || !KWO_ogIsA(iv->value.hvid, "KWOGRIMAGE"))
    KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, KWO_VarName(iv), "KWOgrImage.");
  std::vector<KWO_HVID> path;
  if (given(kw.path)) path = og::objrefs(kw.path);
  KWO_HEAPVAR *view = KWO_ogSelf(vv);
  KWO_HEAPVAR *s = KWO_ogSelf(iv);
  op_image::settle(s, MSG_LONGJMP);
  if (*lng(s, "TILING") != 1) KWO_Message(KWO_M_GR2_IMAGENOTTILED, MSG_LONGJMP);
  if (*lng(s, "RENDER_METHOD") == 1) KWO_Message(KWO_M_GR2_IMAGETILERM, MSG_LONGJMP);
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  const KWO_HVID palette = palette_for(s, dest);
  const KWO_HVID own = static_cast<KWO_HVID>(dev->paletteId);
  dev->paletteId = palette;
  void *cache = ensured(s, dest, view, palette, 0);
  dev->paletteId = own;
  double world[6];
  gImage_GetWorldCoords(s, dest, view, world, nullptr);
  // The model matrix stays identity unless TRANSFORM_MODE is 1. In mode 0 the world corners
  // already include the CTM, and a second one would move the image twice.
  double model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, proj[16];
  const KWO_LONG mode = *lng(s, "TRANSFORM_MODE");
  if (mode == 1)
    KWO_igGraphicGetCTM(s, view, 0, model, path.empty() ? nullptr : path.data(), static_cast<int>(path.size()));
  KWO_igViewGetProjMat(view, dest, proj, 1);
  KWO_DS_TILE_VIEW tv{};
  tv.model_matrix = model;
  tv.projection_matrix = proj;
  KWO_igViewGetViewport(view, dest, tv.viewport, 1);
  for (int i = 0; i < 5; ++i) tv.world_rect[i] = world[i];
  tv.transform_mode = static_cast<int32_t>(mode);
  KWO_DS_TILE_QUERY q{};
  // The level is chosen as in KWO_GrImageDrawSelf, so the tiles asked for belong to the level that
  // will be drawn.
  q.level = *lng(s, "TILE_LEVEL_MODE") == 1 ? -1 : *lng(s, "TILE_CURRENT_LEVEL");
  q.level_limit = *lng(s, "TILE_NUM_LEVELS");
  q.all_visible = long_kw(kw.all_visible) ? 1 : 0;
  int32_t n = 0;
  KWO_MSG_ERRSTATE st{};
  auto *list = static_cast<KWO_DS_TILE_REQUEST *>(dist->QueryRequiredTiles(dev, cache, &n, &tv, &q, MSG_SUPPRESS, &st));
  // Raised while list is null, so there is nothing to free on this way out.
  if (!list && st.code) KWO_MessageThrowErrstate(MSG_LONGJMP, &st);
  // Stored before the empty case returns, so COUNT is set to 0 there too.
  if (kw.count) {
    KWO_ALLTYPES v{};
    v.l = n;
    KWO_StoreScalar(kw.count, TYP_LONG, &v);
  }
  // The renderer's list becomes this function's to free. The records are copied into the result
  // below, and the list goes when the function ends.
  struct Owned {
    void *p;
    ~Owned() {
      if (p) KWO_MemFree(p);
    }
  } owned{list};
  // With no tiles the result is a scalar 0, not an empty structure array, so callers should test
  // COUNT first.
  if (!list || n == 0) return KWO_GettmpLong(0);
  int64_t x0 = 0, y0 = 0;
  sub_origin(s, &x0, &y0);
  KWO_VARIABLE *out = nullptr;
  char *base = KWO_MakeTempStructVector(KWO_StructGetNamedDefByStr("KWOIMAGETILE"), n, &out, 1);
  for (int32_t i = 0; i < n; ++i) {
    TileRec t{};
    // Undoes renderer_region: with x0 = 256 and a first tile at level 2, a tile at 36 goes back to
    // 36 + 64 = 100. The first tile's level gives the shift for the whole list.
    t.x = static_cast<KWO_LONG>(list[i].x + (x0 >> list[0].level));
    t.y = static_cast<KWO_LONG>(list[i].y + (y0 >> list[0].level));
    t.width = list[i].width;
    t.height = list[i].height;
    t.level = list[i].level;
    t.dest = dest->id;
    std::memcpy(base + i * sizeof t, &t, sizeof t);
    // Each record holds a reference to the destination. The raw copy does not count it, so the
    // count is raised once per tile.
    KWO_HeapIncrRefCount(&dest->id, 1);
  }
  return out;
}

// The two numbers after each name are the least and the greatest argument count, the object itself
// included.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(image_tiledataloaded), "KWOGRIMAGE::TILEDATALOADED", 1, 2, 0, nullptr},
    {OG_FN(image_readfiltereddata), "KWOGRIMAGE::READFILTEREDDATA", 2, 2, OG_KW, nullptr},
    {OG_FN(srcdest_queryrequiredtiles), "KWOGRSRCDEST::QUERYREQUIREDTILES", 3, 3, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(image_settiledata), "KWOGRIMAGE::SETTILEDATA", 3, 3, OG_KW, nullptr},
    {OG_FN(image_deletetiledata), "KWOGRIMAGE::DELETETILEDATA", 2, 2, OG_KW, nullptr},
};

}  // namespace

namespace op_image {

// Gives the area the pyramid covers: the whole image, or the part of it inside SUB_RECT.
// renderer_region measures tiles from that same origin.
bool tiled_dims(KWO_HEAPVAR *s, int64_t size[3], int action) {
  const KWO_LONG *d = lng(s, "TILED_IMAGE_DIMENSIONS");
  if (d[0] <= 0 || d[1] <= 0) {
    KWO_Message(KWO_M_GR2_IMAGETILENODIMS, action);
    return false;
  }
  size[0] = d[0];
  size[1] = d[1];
  const float *r = static_cast<const float *>(KWO_ogTag(s, "SUB_RECT"));
  if (r[2] > 0 && r[3] > 0) {
    int64_t x0 = 0, y0 = 0;
    sub_origin(s, &x0, &y0);
    // The size is cut at the image's edge: with an image 1000 wide, x0 = 900 and a width of 200,
    // 100 columns remain.
    size[0] = std::min<int64_t>(static_cast<int64_t>(r[2]), d[0] - x0);
    size[1] = std::min<int64_t>(static_cast<int64_t>(r[3]), d[1] - y0);
    // A rectangle outside the image, or one narrower than a whole pixel, fails without a message,
    // unlike missing dimensions.
    if (size[0] <= 0 || size[1] <= 0) return false;
  }
  const KWO_LONG spp = *lng(s, "_TILESPP");
  // Until a first tile has set the count, three channels are assumed.
  size[2] = spp > 0 ? spp : 3;
  return true;
}

void fill_tiled_desc(KWO_DS_IMAGE *d, KWO_HEAPVAR *s, KWO_HEAPVAR *dest, const int64_t size[3], KWO_HVID palette,
                     int *identity, int action) {
  // The data pointer stays null: pixels arrive tile by tile through SETTILEDATA, and the byte type
  // below is only a placeholder for the whole.
  std::memset(d, 0, sizeof *d);
  d->width = static_cast<int32_t>(size[0]);
  d->height = static_cast<int32_t>(size[1]);
  d->channels = static_cast<int32_t>(size[2]);
  d->tile_width = lng(s, "TILE_DIMENSIONS")[0];
  d->tile_height = lng(s, "TILE_DIMENSIONS")[1];
  d->border = *lng(s, "TILE_BORDER_SIZE");
  d->precision = *lng(s, "INTERNAL_DATA_TYPE");
  d->type = TYP_BYTE;
  d->indexed = gImage_ChooseImageFormat(d->channels, s, dest, palette, identity, action);
}

void set_tile_color(KWO_HEAPVAR *s, DIST *dist, KWO_DS_CONTEXT *dev) {
  KWO_VARIABLE *v = *ref(s, "TILE_COLOR") ? og_attr::held(*ref(s, "TILE_COLOR")) : nullptr;
  // Without a colour, or on a device that has no such entry, the device's current tile colour
  // stays.
  if (!v || !dist->SetTileColor) return;
  igColor rec{};
  KWO_igInitColorFromVPTR(&rec, v, 1);
  // The record is passed as raw 32-bit words, so its size must equal the device's field.
  static_assert(sizeof rec == sizeof dev->tileColor, "tile colour record");
  dist->SetTileColor(dev, reinterpret_cast<const uint32_t *>(&rec));
}

void shader_info(int32_t shader, int32_t *is_chain, int32_t *force_filter, uint32_t *serial) {
  *is_chain = *force_filter = 0;
  *serial = 0;
  const auto id = static_cast<KWO_HVID>(shader);
  KWO_HEAPVAR *sh = shader ? KWO_ogObject(id) : nullptr;
  // No shader, or one since destroyed, leaves the three zeros set above.
  if (!sh) return;
  auto serial_of = [](KWO_HEAPVAR *h) { return static_cast<KWO_ULONG *>(KWO_ogTag(h, "_SERIALNUM")); };
  // The FLAGS bit for an edited shader. It is cleared once seen here, so one edit is counted once.
  constexpr KWO_LONG kChanged = 0x2000;
  if (KWO_ogIsA(id, "KWOGRSHADER")) {
    *force_filter = (*lng(sh, "FLAGS") & 0x1) ? 1 : 0;
    *lng(sh, "FLAGS") &= ~kChanged;
    *serial = *serial_of(sh);
  } else if (KWO_ogIsA(id, "KWOGRFILTERCHAIN")) {
    *is_chain = 1;
    *force_filter = *lng(sh, "FORCE_FILTER") != 0 ? 1 : 0;
    // The list is copied out, so the purge below cannot disturb the loop over it.
    std::vector<KWO_HVID> members = og_gr::container_members(id);
    // Shaders destroyed in the chain count as none: they leave it, and the
    // pixels are filtered again without them.
    bool changed = std::any_of(members.begin(), members.end(), [](KWO_HVID m) { return !KWO_ogObject(m); });
    if (changed) {
      // After the purge the list is read again, so that the loop sees the members that remain.
      KWO_containerPurge(sh);
      members = og_gr::container_members(id);
    }
    for (KWO_HVID m : members)
      if (KWO_HEAPVAR *mh = KWO_ogIsA(m, "KWOGRSHADER") ? KWO_ogObject(m) : nullptr) {
        // The loop runs on after the first hit because each member's flag must be cleared; one
        // left set would raise the serial again at the next draw.
        if (*lng(mh, "FLAGS") & kChanged) changed = true;
        *lng(mh, "FLAGS") &= ~kChanged;
      }
    // Raised once however many members changed: serial 7 with two edited shaders becomes 8 and
    // stays 8 on the next call if nothing else changes.
    if (changed) ++*serial_of(sh);
    *serial = *serial_of(sh);
  }
}

void settle_tile_cache_size() {
  // Registered before the early return, so it happens at each INIT, while the size itself is
  // worked out only the first time.
  KWO_PrefRegCommitCBKWO_GR_TILECACHESIZE(tile_cache_commit);
  if (g_tile_cache_mb != -1) return;
  g_tile_cache_mb = static_cast<int>(
      tile_cache_megabytes(KWO_PrefValueKWO_GR_TILECACHESIZE(), KWO_OSAvailableMemoryMB(nullptr)));
}

int64_t tile_cache_megabytes(int64_t preference, int64_t available_mb) {
  if (available_mb < 0) return preference;  // the free memory is unknown
  const int64_t m = available_mb - 256;
  // With a preference of 1024, 4096 MB free gives 1024, 800 gives 544 and 400 gives 256, since 144
  // is under the floor. A preference of 0 stays 0 as long as at least 256 MB are free.
  return m < preference ? std::max<int64_t>(m, 256) : preference;
}

}  // namespace op_image

// Before the first INIT or a committed preference this returns -1.
extern "C" int igImageGetTileCacheSize(void) { return g_tile_cache_mb; }

void op_image_tiles_init() {
  // The middle argument is 1 for functions and 0 for procedures; the counts come from the tables,
  // so a new method needs only a new row.
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
