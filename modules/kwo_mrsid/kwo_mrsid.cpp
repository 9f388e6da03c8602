// The class KWOFFMRSID: MrSID wavelet-compressed images read through the
// decoder interface of mrsid_decoder.h. An object holds one image reader
// from INIT to CLEANUP; GETIMAGEDATA returns a resolution level's image, or
// a rectangle of it, as [bands, width, height] with the bottom row first.
//
// No decoder ships with the system (the vendor's library is closed), so INIT
// reports every file as invalid and creates no object; the class logic is
// complete and runs with any decoder plugged into g_reader_factory.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "../common/kwo_module.h"
#include "mrsid_decoder.h"

namespace kwo_mrsid {
ReaderFactory g_reader_factory = nullptr;
}

namespace {

using kwo_mrsid::Reader;

KWO_MSG_DEF messages[] = {
    {"KWO_M_MRSID_FATAL", "%NMrSID fatal error: %s"},
    {"KWO_M_MRSID_NOTARRAY", "%NExpression must be an array in this context: %s"},
    {"KWO_M_MRSID_WRONGLEN", "%NVector must have %d elements: %s"},
    {"KWO_M_MRSID_WRONGDIMS", "%NSubRect must have greater than zero dims"},
    {"KWO_M_MRSID_OPENFAILED", "%NFailed to open MrSID file. %s"},
    {"KWO_M_MRSID_READFAILED", "%NFailed to read MrSID file. %s"},
    {"KWO_M_MRSID_INVALIDLVL", "%NThe level specified: %d, is not valid. Using closest valid level: %d"},
    {"KWO_M_MRSID_REQTOOLARGE", "%NAmount of image data requested is too large."},
    {"KWO_M_MRSID_NULLFNAME", "%NNull string passed in filename parameter."},
};
enum {
  M_NOTARRAY = -1,
  M_WRONGLEN = -2,
  M_WRONGDIMS = -3,
  M_OPENFAILED = -4,
  M_READFAILED = -5,
  M_INVALIDLVL = -6,
  M_REQTOOLARGE = -7,
  M_NULLFNAME = -8
};
KWO_MSG_BLOCK *g_block = nullptr;
KWO_STRUCTDEF *g_class = nullptr;
constexpr const char *kClass = "KWOFFMRSID";

KWO_TAGDEF class_tags[] = {{const_cast<char *>("KWOFFMRSID_TOP"), nullptr, (void *)TYP_LONG64, 0},
                           {const_cast<char *>("CMRSIDPTR"), nullptr, (void *)TYP_LONG64, 0},
                           {const_cast<char *>("KWOFFMRSID_BOTTOM"), nullptr, (void *)TYP_LONG64, 0},
                           {nullptr, nullptr, nullptr, 0}};

// ---- readers held by objects

// Readers this module opened, each with its object's heap id: CMRSIDPTR is
// trusted only when it names a reader opened for that very object (an
// object restored from a save file carries a stale address).
std::map<Reader *, KWO_HVID> g_readers;

KWO_LONG64 *reader_field(UCHAR *top) { return kwo_module::ClassPart(g_class, kClass, top).field<KWO_LONG64>("CMRSIDPTR"); }

Reader *reader_of(UCHAR *top, KWO_HVID id) {
  auto *r = reinterpret_cast<Reader *>(static_cast<intptr_t>(*reader_field(top)));
  auto it = g_readers.find(r);
  return (r && it != g_readers.end() && it->second == id) ? r : nullptr;
}

void release(UCHAR *top, KWO_HVID id) {
  if (Reader *r = reader_of(top, id)) {
    g_readers.erase(r);
    delete r;
  }
  *reader_field(top) = 0;
}

UCHAR *self_top(KWO_VARIABLE *self) { return KWO_ObjGetInstanceData(self, 0, kClass, 1); }

// The object's reader; an object without one (its INIT failed, or it came
// from a save file) reads as a failure to read.
Reader &self_reader(KWO_VARIABLE *self) {
  Reader *r = reader_of(self_top(self), self->value.hvid);
  if (!r) KWO_MessageFromBlock(g_block, M_READFAILED, MSG_LONGJMP, "");
  return *r;
}

// ---- pixel types and levels

struct PixelType {
  int bytes;
  int type;  // language type code, 0 for none
};

PixelType pixel_type(int data_type) {
  switch (data_type) {
    case 1: case 2: return {1, TYP_BYTE};
    case 3: return {2, TYP_UINT};
    case 4: return {2, TYP_INT};
    case 5: return {4, TYP_ULONG};
    case 6: return {4, TYP_LONG};
    case 7: return {4, TYP_FLOAT};
    case 8: return {8, TYP_DOUBLE};
    default: return {0, 0};
  }
}

double level_to_mag(int level) { return std::ldexp(1.0, -level); }
int mag_to_level(double mag) { return mag > 0 ? -static_cast<int>(std::lround(std::log2(mag))) : 0; }

struct Levels {
  int smallest, largest;
};

Levels levels(const Reader &r) {
  Levels l{0, mag_to_level(r.min_magnification())};
  double d = std::max(r.width(), r.height()), m = 1;
  while (d <= 131072 && r.max_magnification() >= m) {
    d *= 2;
    m *= 2;
    --l.smallest;
  }
  return l;
}

// A level brought into the valid range; a correction is reported.
int checked_level(const Reader &r, KWO_LONG level) {
  const Levels l = levels(r);
  KWO_LONG used = level;
  if (level > l.largest) used = l.largest;
  else if (level < l.smallest) used = l.smallest;
  if (used != level) KWO_MessageFromBlock(g_block, M_INVALIDLVL, MSG_RET, static_cast<int>(level), static_cast<int>(used));
  return static_cast<int>(used);
}

void dims_at(const Reader &r, int level, uint32_t *w, uint32_t *h) {
  if (r.dims_at_magnification(level_to_mag(level), w, h) != 0) *w = *h = 0;
}

// ---- INIT and CLEANUP

struct InitKw {
  int kw_free;
  KWO_LONG quiet;
};
KWO_KWDEF init_kw[] = {{"QUIET", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(InitKw, quiet)},
                       {nullptr, 0, 0, 0, nullptr, nullptr}};

// Opens a reader for the file; throws with the text to report.
std::unique_ptr<Reader> open_reader(const std::string &name) {
  static const char *const kInvalid = "Invalid MrSID file.";
  std::unique_ptr<Reader> r = kwo_mrsid::g_reader_factory ? kwo_mrsid::g_reader_factory() : nullptr;
  if (!r) throw std::runtime_error(kInvalid);
  if (r->initialize(name) != 0 || r->data_type() == 0) throw std::runtime_error(kInvalid);
  return r;
}

KWO_VARIABLE *obj_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  InitKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, init_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  UCHAR *top = self_top(argv[0]);
  KWO_VARIABLE *name_var = argv[1];
  if (name_var->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(name_var, MSG_LONGJMP);
  if (name_var->type != TYP_STRING) KWO_MessageVE_REQSTR(name_var, MSG_LONGJMP);
  const std::string name = KWO_VarGetString(name_var);
  if (name.empty()) {
    if (!kw.quiet) KWO_MessageFromBlock(g_block, M_NULLFNAME, MSG_RET);
    return KWO_GettmpInt(0);
  }
  std::string failure;
  std::unique_ptr<Reader> r;
  {
    kwo_module::LibraryFpeGuard fpe;
    try {
      r = open_reader(name);
    } catch (const std::exception &e) {
      failure = e.what();
    } catch (...) {
      failure = "";
    }
  }
  if (!r) {
    if (!kw.quiet) KWO_MessageFromBlock(g_block, M_OPENFAILED, MSG_RET, failure.c_str());
    return KWO_GettmpInt(0);
  }
  release(top, argv[0]->value.hvid);
  Reader *raw = r.release();
  g_readers[raw] = argv[0]->value.hvid;
  *reader_field(top) = static_cast<KWO_LONG64>(reinterpret_cast<intptr_t>(raw));
  return KWO_GettmpInt(1);
}

void obj_cleanup(int, KWO_VARIABLE *argv[], char *) { release(self_top(argv[0]), argv[0]->value.hvid); }

void session_reset(KWO_HEAPVAR *hv) {
  if (UCHAR *top = KWO_ObjGetInstanceData(&hv->value, 0, kClass, 0)) release(top, hv->id);
}

// ---- GETDIMSATLEVEL

KWO_VARIABLE *obj_getdimsatlevel(int, KWO_VARIABLE *argv[], char *) {
  Reader &r = self_reader(argv[0]);
  const int level = checked_level(r, KWO_LongScalar(argv[1]));
  uint32_t w, h;
  dims_at(r, level, &w, &h);
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, KWO_ARR_INI_NOP, &v));
  d[0] = static_cast<KWO_LONG>(w);
  d[1] = static_cast<KWO_LONG>(h);
  return v;
}

// ---- GETIMAGEDATA

struct DataKw {
  int kw_free;
  int level_given;
  KWO_LONG level;
  int rect_given;
  KWO_VARIABLE *sub_rect;
};
KWO_KWDEF data_kw[] = {
    {"LEVEL", TYP_LONG, 1, 0, KWO_KW_GIVEN2(DataKw, level_given), KWO_KW_OFFSETOF2(DataKw, level)},
    {"SUB_RECT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, KWO_KW_GIVEN2(DataKw, rect_given),
     KWO_KW_OFFSETOF2(DataKw, sub_rect)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

struct Rect {
  int32_t x, y, w, h;  // y counted from the bottom row upward
};

Rect sub_rect(KWO_VARIABLE *v) {
  if (!v || !(v->flags & VAR_ARRAY)) KWO_MessageFromBlock(g_block, M_NOTARRAY, MSG_LONGJMP, "SUB_RECT");
  if (v->value.arr->n_elts != 4) KWO_MessageFromBlock(g_block, M_WRONGLEN, MSG_LONGJMP, 4, "SUB_RECT");
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_LONG64);
  KWO_LONG64 e[4];
  std::memcpy(e, c->value.arr->data, sizeof e);
  if (c != v) KWO_Deltmp(c);
  Rect r{static_cast<int32_t>(e[0]), static_cast<int32_t>(e[1]), static_cast<int32_t>(e[2]), static_cast<int32_t>(e[3])};
  if (r.w < 1 || r.h < 1) KWO_MessageFromBlock(g_block, M_WRONGDIMS, MSG_LONGJMP);
  return r;
}

// Decodes a scene into `target` laid out as one plane per band in reverse
// band order (band 0 in the last plane), each plane cols x rows samples
// with the top row first.
void read_scene(Reader &r, const kwo_mrsid::Scene &s, int bands, int bytes, UCHAR *target) {
  std::vector<void *> planes(static_cast<size_t>(bands));
  const size_t plane = static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * static_cast<size_t>(bytes);
  for (int b = 0; b < bands; ++b) planes[static_cast<size_t>(b)] = target + static_cast<size_t>(bands - 1 - b) * plane;
  r.read(s, planes.data());
}

// Reads the rectangle (at the level, y from the bottom) into the zeroed
// target of w x h x bands samples, in read_scene's layout; the parts
// outside the image stay 0. False when the decoder failed.
bool read_rect(Reader &r, int level, const Rect &rc, int bands, int bytes, UCHAR *target) {
  uint32_t uw, uh;
  dims_at(r, level, &uw, &uh);
  const int64_t W = uw, H = uh;
  const int64_t x = rc.x, y = rc.y, w = rc.w, h = rc.h;
  if (x >= W || x + w <= 0 || y >= H || y + h <= 0) return true;
  const double mag = level_to_mag(level);
  kwo_module::LibraryFpeGuard fpe;
  try {
    if (x >= 0 && y >= 0 && x + w <= W && y + h <= H) {
      read_scene(r, {rc.x, static_cast<int32_t>(H - y - h), rc.w, rc.h, mag}, bands, bytes, target);
      return true;
    }
    // Clipped to the image, read into a work buffer and copied into the
    // part of the target it covers.
    const int64_t cx0 = std::max<int64_t>(x, 0), cx1 = std::min(x + w, W);
    const int64_t cy0 = std::max<int64_t>(y, 0), cy1 = std::min(y + h, H);
    const int64_t cw = cx1 - cx0, ch = cy1 - cy0;
    std::unique_ptr<UCHAR, decltype(&std::free)> work(
        static_cast<UCHAR *>(std::calloc(static_cast<size_t>(cw * ch * bands), static_cast<size_t>(bytes))), &std::free);
    if (!work) return false;
    read_scene(r, {static_cast<int32_t>(cx0), static_cast<int32_t>(H - cy1), static_cast<int32_t>(cw),
                   static_cast<int32_t>(ch), mag},
               bands, bytes, work.get());
    for (int p = 0; p < bands; ++p)
      for (int64_t row = 0; row < ch; ++row) {
        const int64_t trow = (y + h - cy1) + row;  // row in the target rectangle, from its top
        std::memcpy(target + ((p * h + trow) * w + (cx0 - x)) * bytes, work.get() + ((p * ch + row) * cw) * bytes,
                    static_cast<size_t>(cw * bytes));
      }
    return true;
  } catch (...) {
    return false;
  }
}

KWO_VARIABLE *obj_getimagedata(int argc, KWO_VARIABLE *argv[], char *argk) {
  DataKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, data_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Reader &r = self_reader(argv[0]);
  const int level = kw.level_given ? checked_level(r, kw.level) : levels(r).largest;
  Rect rc{0, 0, 0, 0};
  if (kw.rect_given) {
    rc = sub_rect(kw.sub_rect);
  } else {
    uint32_t w, h;
    dims_at(r, level, &w, &h);
    rc.w = static_cast<int32_t>(w);
    rc.h = static_cast<int32_t>(h);
  }
  const int bands = r.num_bands();
  const PixelType pt = pixel_type(r.data_type());
  if (bands < 1 || pt.type == 0 || rc.w < 1 || rc.h < 1)
    KWO_MessageFromBlock(g_block, M_READFAILED, MSG_LONGJMP, "");
  const int64_t w = rc.w, h = rc.h;
  const int64_t limit = std::numeric_limits<int64_t>::max();
  if (w > limit / h || w * h > limit / bands || w * h * bands > limit / pt.bytes)
    KWO_MessageFromBlock(g_block, M_REQTOOLARGE, MSG_LONGJMP);
  const size_t bytes = static_cast<size_t>(pt.bytes);

  // Decoded into a work area, flipped row by row (which restores the band
  // order and puts the bottom row first), then transposed to [bands, w, h].
  std::vector<UCHAR> work(static_cast<size_t>(w * h * bands) * bytes, 0);
  if (!read_rect(r, level, rc, bands, pt.bytes, work.data()))
    KWO_MessageFromBlock(g_block, M_READFAILED, MSG_LONGJMP, "");
  const size_t row = static_cast<size_t>(w) * bytes, n_rows = static_cast<size_t>(h * bands);
  KWO_MEMINT dims[3] = {bands, w, h};
  KWO_VARIABLE *result = nullptr;
  UCHAR *out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(pt.type, 3, dims, KWO_ARR_INI_NOP, &result));
  // Flipped row k is work row n_rows - 1 - k: band k / h, image row k % h.
  for (size_t k = 0; k < n_rows; ++k) {
    const UCHAR *src = work.data() + (n_rows - 1 - k) * row;
    const size_t band = k / static_cast<size_t>(h), y = k % static_cast<size_t>(h);
    for (int64_t x = 0; x < w; ++x)
      std::memcpy(out + ((y * static_cast<size_t>(w) + static_cast<size_t>(x)) * static_cast<size_t>(bands) + band) * bytes,
                  src + static_cast<size_t>(x) * bytes, bytes);
  }
  return result;
}

// ---- GETPROPERTY

struct PropKw {
  int kw_free;
  KWO_VARIABLE *channels, *dimensions, *geo_origin, *geo_projtype, *geo_resolution, *geo_valid, *levels, *pixel_type,
      *type;
};
#define PROP(name, field) \
  {name, TYP_UNDEFINED, 4, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(PropKw, field)}
KWO_KWDEF prop_kw[] = {PROP("CHANNELS", channels),         PROP("DIMENSIONS", dimensions),
                       PROP("GEO_ORIGIN", geo_origin),     PROP("GEO_PROJTYPE", geo_projtype),
                       PROP("GEO_RESOLUTION", geo_resolution), PROP("GEO_VALID", geo_valid),
                       PROP("LEVELS", levels),             PROP("PIXEL_TYPE", pixel_type),
                       PROP("TYPE", type),                 {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef PROP

void put(KWO_VARIABLE *target, KWO_VARIABLE *value) { KWO_VarCopy(value, target); }

template <typename T>
KWO_VARIABLE *pair(int type, T a, T b) {
  KWO_VARIABLE *v = nullptr;
  T *d = reinterpret_cast<T *>(KWO_MakeTempVector(type, 2, KWO_ARR_INI_NOP, &v));
  d[0] = a;
  d[1] = b;
  return v;
}

void obj_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  PropKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, prop_kw, nullptr, 4, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Reader &r = self_reader(argv[0]);
  static const char kProjKey[] = "GEO::ProjectedCSTypeGeoKey";
  if (kw.channels) put(kw.channels, KWO_GettmpLong(r.num_bands()));
  if (kw.dimensions)
    put(kw.dimensions, pair<KWO_LONG>(TYP_LONG, static_cast<KWO_LONG>(r.width()), static_cast<KWO_LONG>(r.height())));
  if (kw.pixel_type) put(kw.pixel_type, KWO_GettmpInt(static_cast<KWO_INT>(pixel_type(r.data_type()).type)));
  if (kw.type) put(kw.type, KWO_StrToSTRING("MrSID"));
  if (kw.levels) {
    const Levels l = levels(r);
    put(kw.levels, pair<KWO_LONG>(TYP_LONG, l.smallest, l.largest));
  }
  const kwo_mrsid::GeoCoord g = r.geo_coord();
  const bool no_geo = g.x_res == 1 && g.y_res == -1;
  uint16_t proj = 0;
  const bool has_proj = r.metadata_u16(kProjKey, &proj);
  if (kw.geo_valid) put(kw.geo_valid, KWO_GettmpLong(has_proj && g.x_res != 1 && g.y_res != -1 ? 1 : 0));
  if (kw.geo_projtype) put(kw.geo_projtype, KWO_GettmpUInt(has_proj ? proj : 0));
  if (kw.geo_origin) put(kw.geo_origin, no_geo ? pair<double>(TYP_DOUBLE, 0, 0) : pair<double>(TYP_DOUBLE, g.x, g.y));
  if (kw.geo_resolution)
    put(kw.geo_resolution,
        no_geo ? pair<double>(TYP_DOUBLE, 0, 0) : pair<double>(TYP_DOUBLE, g.x_res, std::fabs(g.y_res)));
}

// ---- tables

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 functions[] = {
    {FN(obj_getdimsatlevel), "KWOFFMRSID::GETDIMSATLEVEL", 2, 2, 0, nullptr},
    {FN(obj_getimagedata), "KWOFFMRSID::GETIMAGEDATA", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(obj_init), "KWOFFMRSID::INIT", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
KWO_SYSFUN_DEF2 procedures[] = {
    {FN(obj_cleanup), "KWOFFMRSID::CLEANUP", 1, 1, 0, nullptr},
    {FN(obj_getproperty), "KWOFFMRSID::GETPROPERTY", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
#undef FN

kwo_module::Structure structures[] = {{kClass, class_tags, true, session_reset, &g_class}};

const kwo_module::Spec spec{structures, KWO_MODULE_COUNT(structures), nullptr,  "KWO_MBLK_MRSID",
                            messages,   KWO_MODULE_COUNT(messages),   &g_block, nullptr,
                            functions,  KWO_MODULE_COUNT(functions),  procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace

// The unit test compiles this file into itself and loads it with its own
// decoder; it leaves out the module's export.
#ifndef KWO_MRSID_IN_TEST
KWO_MODULE_ENTRY(spec)
#endif
