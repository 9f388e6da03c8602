// KWOgrSrcDest: the base of every object-graphics destination. It binds one
// object to one device context, keeps the process-wide destination list,
// makes the device current with a nesting count and tears it all down on
// CLEANUP and at session reset.
//
// The DIST, DEV and CACHES instance fields stay in the layout for save files,
// but the language can write them and a save file can carry anything in them:
// they only ever hold a handle, and the addresses live in a side table keyed
// by heap id. A field that does not match its record makes the destination
// count as deviceless; teardown still releases what the record holds.
#include <cassert>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kwo/ds_services.h"
#include "kwo/objects.h"
#include "kwo/og_dest.h"
#include "kwo/og_palette.h"
#include "kwo/structs.h"
#include "objects/heap_int.h"
#include "og_util.h"

using og::Tmp;

// Kept by the cache file: frees a table and its entries.
void og_cache_free_table(igGraphicsCache *t, KWO_DS_CONTEXT *dev);


namespace {

// Built once by og_srcdest_init from this class's keywords and the component's, then used to parse
// the keywords of INIT, SETPROPERTY and GETPROPERTY.
KWO_OG_TABLE *g_table = nullptr;

// What one destination holds. A record may carry a cache and no device; dist and dev are filled in
// together when a context is made.
struct Rec {
  KWO_LONG64 handle = 0;
  DIST *dist = nullptr;
  KWO_DS_CONTEXT *dev = nullptr;
  igGraphicsCache *cache = nullptr;
};
// Never destroyed: destinations still alive when the process ends keep
// their caches and contexts to the end (exit handlers may still look a
// destination up after static destructors have run).
std::unordered_map<KWO_HVID, Rec> &g_recs = *new std::unordered_map<KWO_HVID, Rec>;
// Only ever counts up, so a handle is not given out twice in a run, and a field left from an
// earlier device of the same object cannot match the new record. It starts above 0 because 0 in a
// field means that the part is absent.
KWO_LONG64 g_next_handle = 0x4b574f0000000001LL;

// Holds a heap id rather than a pointer, so a destination that vanished is noticed when the id is
// looked up. Nodes come from KWO_MemAllocErrstate and must go back through KWO_MemFreeErrstate.
struct ListNode {
  int32_t id;
  ListNode *next;
};
ListNode *g_list = nullptr;

igDeviceLookupFn g_lookup = KWO_GraphDeviceLookup;

// Declared early because igSrcDestInit and igSrcDestCreateDevice undo their work with it on
// failure.
int teardown(KWO_HEAPVAR *self, bool destroy_tree);

// The destination list, the side table and the context stack belong to the
// interpreter thread, which runs the start-up.
std::thread::id g_owner;

KWO_LONG64 *l64(KWO_HEAPVAR *hv, const char *tag) { return static_cast<KWO_LONG64 *>(KWO_ogTag(hv, tag)); }
double *dbl(KWO_HEAPVAR *hv, const char *tag) { return static_cast<double *>(KWO_ogTag(hv, tag)); }
float *flt(KWO_HEAPVAR *hv, const char *tag) { return static_cast<float *>(KWO_ogTag(hv, tag)); }

bool is_dest(KWO_HEAPVAR *hv) { return hv && KWO_ogIsA(hv->id, "KWOGRSRCDEST"); }

void clear_tags(KWO_HEAPVAR *hv) {
  *l64(hv, "DIST") = 0;
  *l64(hv, "DEV") = 0;
  *l64(hv, "CACHES") = 0;
}

// All fields whose part exists get the same handle, the others 0: a record with just a cache gives
// DIST 0, DEV 0 and CACHES the handle. Call it after any change to which parts a record holds, or
// checked() will reject the destination.
void write_tags(KWO_HEAPVAR *hv, const Rec &r) {
  *l64(hv, "DIST") = r.dist ? r.handle : 0;
  *l64(hv, "DEV") = r.dev ? r.handle : 0;
  *l64(hv, "CACHES") = r.cache ? r.handle : 0;
}

// The record of a destination when its fields match it, else null. The
// fields of an object restored from a save file are cleared unused.
// The destination found last: a draw asks for its device and renderer
// several times per graphic. It stands while no heap record came or went
// (the same object, the same class) and no side-table record was erased;
// the fields are compared every time, as the language may write them.
struct LastChecked {
  KWO_HEAPVAR *hv = nullptr;
  KWO_HVID id = 0;
  uint64_t heap_changes = 0;
  uint64_t erased = 0;
  // The pointer stays good while other records are added, as an unordered_map does not move its
  // elements on a rehash. Only erasing ends it, which is what the erased count watches.
  Rec *rec = nullptr;
};
LastChecked g_last;
uint64_t g_erased = 0;  // side-table records erased so far

// Every removal from g_recs has to go through here; a direct erase would leave g_last pointing at
// a destroyed record.
void erase_rec(std::unordered_map<KWO_HVID, Rec>::iterator it) {
  ++g_erased;
  g_recs.erase(it);
}

bool fields_match(KWO_HEAPVAR *hv, const Rec &r) {
  return *og::l64(hv, OG_TAG("DIST")) == (r.dist ? r.handle : 0) &&
         *og::l64(hv, OG_TAG("DEV")) == (r.dev ? r.handle : 0) &&
         *og::l64(hv, OG_TAG("CACHES")) == (r.cache ? r.handle : 0);
}

bool last_stands() {
  // The order matters: the heap's change count is compared before hv is read through, since after
  // a change the pointer may belong to a record that is gone.
  return g_last.hv && kwo_heap::table().changes == g_last.heap_changes && g_erased == g_last.erased &&
         g_last.hv->id == g_last.id && !(g_last.hv->flags & KWO_HV_RESTORED);
}

Rec *checked(KWO_HEAPVAR *hv) {
  // On this short path a mismatch gives null at once; the full lookup would compare the same
  // fields with the same record.
  if (hv && hv == g_last.hv && last_stands()) return fields_match(hv, *g_last.rec) ? g_last.rec : nullptr;
  if (!is_dest(hv)) return nullptr;
  if (hv->flags & KWO_HV_RESTORED) {
    // A handle from a save file was given out by another run and could equal a live one here, so
    // the fields are wiped instead of compared.
    clear_tags(hv);
    return nullptr;
  }
  auto it = g_recs.find(hv->id);
  if (it == g_recs.end()) return nullptr;
  Rec &r = it->second;
  if (!fields_match(hv, r)) return nullptr;
  g_last = {hv, hv->id, kwo_heap::table().changes, g_erased, &r};
  return &r;
}

void list_unlink(KWO_HVID id) {
  // The cursor points at the link that leads to the node, so the head and inner nodes are removed
  // in the same way. An id that is not on the list changes nothing.
  for (ListNode **cell = &g_list; *cell; cell = &(*cell)->next) {
    if (static_cast<KWO_HVID>((*cell)->id) != id) continue;
    ListNode *n = *cell;
    *cell = n->next;
    KWO_MemFreeErrstate(n, "SrcDest Link");
    return;
  }
}

// Frees the cache and the context of a record (whatever its fields say) and
// forgets it. destroy_drawable: session reset also drops the drawable.
void release_device(KWO_HEAPVAR *hv, bool destroy_drawable, int action) {
  auto it = g_recs.find(hv->id);
  if (it == g_recs.end()) {
    clear_tags(hv);
    return;
  }
  // A copy is taken because the record is erased next. Erasing and clearing come before the device
  // calls, so code they run finds a deviceless destination, and an error they raise leaves no
  // record of a half-freed context.
  const Rec r = it->second;
  erase_rec(it);
  clear_tags(hv);
  // The cache goes first: its entries are freed through the device context, which must still
  // exist.
  if (r.cache) og_cache_free_table(r.cache, r.dev);
  if (r.dist && r.dev) {
    if (destroy_drawable && r.dist->DestroyDrawable) r.dist->DestroyDrawable(r.dev, action, nullptr);
    if (r.dist->DestroyContext) r.dist->DestroyContext(r.dev, action, nullptr);
  }
}

// ---- keywords

bool g_applying_init = false;  // SETPROPERTY runs inside INIT

int refuse_unless(bool ok, KWO_OG_CALL *call, const char *kw) {
  if (ok) return 1;
  KWO_ogRefuse(call, KWO_M_KEYWORD_BADVAL, kw);
  return 0;
}

int set_color_model(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  KWO_LONG64 m = og::long64_of(v);
  if (!refuse_unless(m == 0 || m == 1, call, "COLOR_MODEL")) return 0;
  *og::lng(s, "COLORMODEL") = static_cast<KWO_LONG>(m);
  return 1;
}
int set_n_colors(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // N_COLORS counts only for the indexed model and is otherwise accepted without effect. It relies
  // on COLOR_MODEL standing earlier in g_props: an INIT with COLOR_MODEL 1 and N_COLORS 16 stores
  // 16, while with model 0 the field keeps 256.
  if (*og::lng(s, "COLORMODEL") == 1) *og::lng(s, "NCOLORS") = static_cast<KWO_LONG>(og::long64_of(v));
  return 1;
}

// An array of references stands for its first element, and anything that is not a reference gives
// 0.
KWO_HVID first_ref(KWO_VARIABLE *v) {
  if (v->type != TYP_OBJREF) return 0;
  return (v->flags & VAR_ARRAY) ? reinterpret_cast<KWO_HVID *>(v->value.arr->data)[0] : v->value.hvid;
}

int set_graphics_tree(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  if (v->type != TYP_OBJREF) {
    KWO_ogRefuse(call, KWO_M_REQOBJREF, KWO_VarName(v));
    return 0;
  }
  KWO_ogSetRef(og::ref(s, "GRAPHICS_TREE"), first_ref(v));
  return 1;
}

// Runs fn between make current and release (nothing without a device).
template <typename F> void while_current(KWO_HEAPVAR *s, F fn) {
  // Without a device fn is simply not run, and no error is raised. A caller that needs a result
  // must check afterwards that it got one, as the two buffer getters do.
  if (!igSrcDestDev(s)) return;
  if (!igSrcDestSetCurrent(s, 1, MSG_LONGJMP, nullptr)) return;
  struct Release {
    KWO_HEAPVAR *s;
    // The release may raise. A destructor is noexcept by default, and an exception leaving it
    // would end the process, hence the explicit noexcept(false).
    ~Release() noexcept(false) {
      if (!std::uncaught_exceptions()) {
        igSrcDestSetCurrent(s, 0, MSG_LONGJMP, nullptr);
        return;
      }
      try {  // already unwinding: the first error is the one raised
        igSrcDestSetCurrent(s, 0, MSG_RET, nullptr);
      } catch (...) {
      }
    }
  } release{s};
  fn();
}

void hand_over_palette(KWO_HEAPVAR *s) {
  // A restored destination has no device until this step rebuilds it, so it must come before
  // while_current, which would otherwise skip the load.
  if (!igSrcDestRestore(s)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
  while_current(s, [&] { igSrcDestLoadPalette(s); });
}

int set_palette(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  KWO_HVID id = first_ref(v);
  KWO_HVID *field = og::ref(s, "PALETTE");
  // Setting the palette already in use does nothing; going on would first give up the very
  // reference that is being set.
  if (id == *field) return 1;
  const bool indexed = *og::lng(s, "COLORMODEL") == 1;
  if (id && KWO_ogObject(id)) {
    if (!KWO_ogIsA(id, "KWOGRPALETTE")) {
      // The call holds a single error. One that is already pending is printed as information
      // before the class error takes its place.
      if (call->error) KWO_MessageThrowErrstate(MSG_INFO, &call->errstate);
      std::memset(&call->errstate, 0, sizeof call->errstate);
      KWO_MessageSyscode2(KWO_M_NOTCLASS, 0, 0, MSG_SUPPRESS, &call->errstate, "PALETTE", "KWOgrPalette");
      call->error = 1;
      return 0;
    }
    // The old palette must go while SRCDESTFLAGS still tells whose it is: one made by the
    // destination is destroyed, one given by the user just loses a reference.
    igSrcDestReleasePalette(s);
    *og::lng(s, "SRCDESTFLAGS") &= ~1;
    KWO_ogSetRef(field, id);
    if (!g_applying_init && indexed) hand_over_palette(s);
    return 1;
  }
  // Reached with a null or dead reference. An indexed destination outside INIT then gets a ramp of
  // its own and loads it, while an RGB one is left without a palette.
  igSrcDestReleasePalette(s);
  if (!g_applying_init && indexed) {
    igSrcDestEnsurePalette(s);
    hand_over_palette(s);
  }
  return 1;
}

int set_quality(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  KWO_LONG64 q = og::long64_of(v);
  if (!refuse_unless(q >= 0 && q <= 2, call, "QUALITY")) return 0;
  *og::lng(s, "QUALITY") = static_cast<KWO_LONG>(q);
  return 1;
}
int set_line_quality(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  KWO_LONG64 q = og::long64_of(v);
  if (!refuse_unless(q == 0 || q == 1, call, "LINE_QUALITY")) return 0;
  *og::lng(s, "LINE_QUALITY") = static_cast<KWO_LONG>(q);
  return 1;
}
int set_font_scale(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
  // The conversion can hand back v itself when it already is a double. It belongs to the caller
  // then, so only a new variable is put under the guard.
  Tmp g(d != v ? d : nullptr);
  *dbl(s, "FONT_SCALE") = (d->flags & VAR_ARRAY) ? reinterpret_cast<double *>(d->value.arr->data)[0] : d->value.d;
  return 1;
}

KWO_VARIABLE *get_lng(KWO_HEAPVAR *s, const char *tag) { return KWO_GettmpLong(*og::lng(s, tag)); }
KWO_VARIABLE *get_color_model(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_lng(s, "COLORMODEL"); }
KWO_VARIABLE *get_n_colors(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_lng(s, "NCOLORS"); }
KWO_VARIABLE *get_quality(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_lng(s, "QUALITY"); }
KWO_VARIABLE *get_line_quality(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_lng(s, "LINE_QUALITY"); }
KWO_VARIABLE *get_font_scale(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpDouble(*dbl(s, "FONT_SCALE"));
}
KWO_VARIABLE *get_ref(KWO_HEAPVAR *s, const char *tag) {
  return KWO_GettmpObjRef(KWO_ogLive(*og::ref(s, tag), nullptr));
}
KWO_VARIABLE *get_graphics_tree(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_ref(s, "GRAPHICS_TREE"); }
KWO_VARIABLE *get_palette(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_ref(s, "PALETTE"); }

// T must be the C type that belongs to the type code, because the values are copied as raw bytes.
template <typename T> KWO_VARIABLE *vector_of(int type, const T *values, int n) {
  KWO_VARIABLE *out = nullptr;
  char *data = KWO_MakeTempVector(type, n, 0, &out);
  std::memcpy(data, values, sizeof(T) * static_cast<size_t>(n));
  return out;
}

KWO_VARIABLE *get_resolution(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  const double *r = dbl(s, "RESOLUTION");
  // The field is kept in units a thousand times smaller than those reported: the 1.0 set at INIT
  // reads back as 0.001.
  const double v[2] = {r[0] / 1000.0, r[1] / 1000.0};
  return vector_of(TYP_DOUBLE, v, 2);
}
KWO_VARIABLE *get_ver_str(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  DIST *d = igSrcDestDist(s);
  const char *t = d && d->GetIdentification ? d->GetIdentification() : nullptr;
  return KWO_StrToSTRING(t ? t : "");
}
// A destination without a device reports no flags, so the lighting, selecting and banding answers
// are 0 and not an error.
uint32_t dev_flags(KWO_HEAPVAR *s) {
  KWO_DS_CONTEXT *dev = igSrcDestDev(s);
  return dev ? dev->flags : 0;
}
// Both flags are needed: a banded device that is not drawing has no current band. A true result
// also implies a device, which is why the band getters read it without a check of their own.
bool banding(KWO_HEAPVAR *s) {
  const uint32_t f = dev_flags(s);
  return (f & KWO_DS_BANDED) && (f & KWO_DS_DRAWING);
}
KWO_VARIABLE *get_is_lighting(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong((dev_flags(s) & KWO_DS_LIGHTPASS) ? 1 : 0);
}
KWO_VARIABLE *get_is_selecting(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong((dev_flags(s) & KWO_DS_SELECTING) ? 1 : 0);
}
KWO_VARIABLE *get_is_banding(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(banding(s)); }
KWO_VARIABLE *get_banding_rect(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  float r[4] = {0, 0, 0, 0};
  if (banding(s)) std::memcpy(r, igSrcDestDev(s)->bandRect, sizeof r);
  return vector_of(TYP_FLOAT, r, 4);
}
KWO_VARIABLE *get_current_band(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(banding(s) ? igSrcDestDev(s)->bandIndex : 0);
}
KWO_VARIABLE *get_n_bands(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  if (!banding(s)) return KWO_GettmpLong(0);
  const KWO_DS_CONTEXT *d = igSrcDestDev(s);
  // The bands form a grid, so counts of 2 and 3 give 6.
  return KWO_GettmpLong(d->bandCount[0] * d->bandCount[1]);
}

// Width and height of the drawable; a device must be there to read from.
void read_setup(KWO_HEAPVAR *s, int32_t *w, int32_t *h) {
  // Negative sizes become 0 and fractions are cut off, so 640.7 by -1 gives 640 by 0. The viewport
  // is then set to the whole drawable, which requires a device that is current.
  const float *cd = flt(s, "CLIENTDIMENSIONS");
  *w = cd[0] > 0 ? static_cast<int32_t>(cd[0]) : 0;
  *h = cd[1] > 0 ? static_cast<int32_t>(cd[1]) : 0;
  const float vp[4] = {0, 0, static_cast<float>(*w), static_cast<float>(*h)};
  igSrcDestDist(s)->SetViewport(igSrcDestDev(s), vp);
}

// Frees a device block on every path when the device says so.
struct DeviceBlock {
  void *p = nullptr;
  int32_t must_free = 0;
  ~DeviceBlock() {
    // With must_free at 0 the block still belongs to the device and is left alone. Being a
    // destructor, this also runs when an error is raised between the read and the copy.
    if (p && must_free) KWO_MemFree(p);
  }
};

// The restore step, then a device to read from.
void ready_to_read(KWO_HEAPVAR *s) {
  // Restoring comes first, since an object from a save file has no device before it and would fail
  // the second test.
  if (!igSrcDestRestore(s)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
  if (!igSrcDestDev(s)) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
}

KWO_VARIABLE *get_image_data(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  ready_to_read(s);
  KWO_VARIABLE *out = nullptr;
  while_current(s, [&] {
    int32_t w, h;
    read_setup(s, &w, &h);
    const bool indexed = *og::lng(s, "COLORMODEL") == 1;
    const int32_t bpp = indexed ? 1 : 4;
    // The last entry is the length of a row in bytes: a 640 wide drawable asks for 640 in the
    // indexed model and 2560 in RGB, where four bytes per pixel are read.
    const int32_t request[5] = {w, h, bpp, indexed ? 1 : 5, w * bpp};
    DeviceBlock px;
    px.p = igSrcDestDist(s)->ReadImage(igSrcDestDev(s), request, &px.must_free, MSG_LONGJMP, nullptr);
    // No block is an error only when there were pixels to read; an empty drawable may well return
    // null.
    if (!px.p && w > 0 && h > 0) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
    const auto *src = static_cast<const UCHAR *>(px.p);
    const KWO_MEMINT n = static_cast<KWO_MEMINT>(w) * h;
    if (indexed) {
      const KWO_MEMINT dims[2] = {w, h};
      UCHAR *d = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 2, dims, 0, &out));
      // The test keeps memcpy from being given a null source when the drawable is empty.
      if (n) std::memcpy(d, src, static_cast<size_t>(n));
    } else {
      const KWO_MEMINT dims[3] = {3, w, h};
      UCHAR *d = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 3, dims, 0, &out));
      // Drops the fourth byte of each pixel: pixel 2 is read from bytes 8 to 10 and written to
      // bytes 6 to 8.
      for (KWO_MEMINT i = 0; i < n; i++) std::memcpy(d + 3 * i, src + 4 * i, 3);
    }
  });
  // Still null if the device could not be made current and the body above never ran.
  if (!out) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  return out;
}

KWO_VARIABLE *get_zbuffer_data(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  ready_to_read(s);
  KWO_VARIABLE *out = nullptr;
  while_current(s, [&] {
    int32_t w, h;
    read_setup(s, &w, &h);
    const float vp[4] = {0, 0, static_cast<float>(w), static_cast<float>(h)};
    DeviceBlock z;
    z.p = igSrcDestDist(s)->ReadDepthBuffer(igSrcDestDev(s), vp, &z.must_free, MSG_LONGJMP, nullptr);
    if (!z.p && w > 0 && h > 0) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
    const KWO_MEMINT dims[2] = {w, h};
    char *d = KWO_MakeTempArray(TYP_FLOAT, 2, dims, 0, &out);
    if (z.p) std::memcpy(d, z.p, sizeof(float) * static_cast<size_t>(w) * static_cast<size_t>(h));
  });
  if (!out) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  return out;
}

// Application order is the order of these entries.
const KWO_OG_PROP g_props[] = {
    {"COLOR_MODEL", KWO_OG_INIT | KWO_OG_GET, set_color_model, get_color_model},
    {"N_COLORS", KWO_OG_INIT | KWO_OG_GET, set_n_colors, get_n_colors},
    {"GRAPHICS_TREE", 7, set_graphics_tree, get_graphics_tree},
    {"PALETTE", 7, set_palette, get_palette},
    {"QUALITY", 7, set_quality, get_quality},
    {"LINE_QUALITY", 7, set_line_quality, get_line_quality},
    {"FONT_SCALE", 7, set_font_scale, get_font_scale},
    {"RESOLUTION", KWO_OG_GET, nullptr, get_resolution},
    {"GET_VER_STR", KWO_OG_GET, nullptr, get_ver_str},
    {"IS_LIGHTING", KWO_OG_GET, nullptr, get_is_lighting},
    {"IS_SELECTING", KWO_OG_GET, nullptr, get_is_selecting},
    {"IS_BANDING", KWO_OG_GET, nullptr, get_is_banding},
    {"BANDING_RECT", KWO_OG_GET, nullptr, get_banding_rect},
    {"CURRENT_BAND", KWO_OG_GET, nullptr, get_current_band},
    {"N_BANDS", KWO_OG_GET, nullptr, get_n_bands},
    {"IMAGE_DATA", KWO_OG_GET, nullptr, get_image_data},
    {"ZBUFFER_DATA", KWO_OG_GET, nullptr, get_zbuffer_data},
    {nullptr, 0, nullptr, nullptr}};

// IMAGE_DATA and ZBUFFER_DATA are left out, so asking for ALL does not read back the device's
// buffers.
const char *const g_all_tags[] = {"COLOR_MODEL", "COMPONENT_VERSION", "FONT_SCALE", "GRAPHICS_TREE",
                                  "LINE_QUALITY", "NAME", "N_COLORS", "PALETTE", "QUALITY", "RESOLUTION",
                                  nullptr};

// For the list types, enums holds the choices in the order of their values: in "Low,Medium,High"
// the setter's 0 is Low and its 2 is High.
struct Descriptor {
  const char *id, *name;
  int type, hide, sensitive, advanced;
  const char *description, *enums;
};
const Descriptor g_descriptors[] = {
    {"COLOR_MODEL", "Color model", itPropEnumlist, 0, 1, 0, "Color model", "RGB,Indexed"},
    {"FONT_SCALE", "Font scale", itPropFloat, 1, 0, 0, "Font scale", ""},
    {"LINE_QUALITY", "Line quality", itPropEnumlist, 0, 1, 0, "Line quality", "Low,High"},
    {"N_COLORS", "Number of colors", itPropInteger, 0, 1, 0, "Number of colors", ""},
    {"PALETTE", "Color palette", itPropUserdef, 1, 0, 0, "Indexed color palette", ""},
    {"QUALITY", "Draw quality", itPropEnumlist, 0, 1, 0, "Quality", "Low,Medium,High"},
    {"RESOLUTION", "Resolution", itPropUserdef, 1, 0, 0, "Resolution", ""},
};

void session_reset(KWO_HEAPVAR *hv) {
  if (!is_dest(hv)) return;
  if (hv->flags & KWO_HV_RESTORED) clear_tags(hv);
  // Unlike teardown, this also destroys the drawable, and it leaves the palette and the picture
  // alone. Errors do not raise here, so the node below is still removed.
  release_device(hv, true, MSG_RET);
  list_unlink(hv->id);
}

// ---- methods

KWO_VARIABLE *srcdest_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  // "NULL" is the name of a device, not a missing one: a null pointer would send
  // igSrcDestCreateDevice to its restore path.
  igSrcDestInit(KWO_ogSelf(argv[0]), &call, "NULL", MSG_LONGJMP, nullptr);
  return KWO_GettmpLong(1);
}

void srcdest_cleanup(int, KWO_VARIABLE *argv[], char *) { igSrcDestDestroyDevice(KWO_ogSelf(argv[0]), MSG_LONGJMP); }

void srcdest_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_SET);
  igSrcDestSetProperty(self, &k.call, 0, MSG_LONGJMP);
}

void srcdest_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_GET);
  igSrcDestGetProperty(self, &k.call, MSG_LONGJMP);
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(srcdest_init), "KWOGRSRCDEST::INIT", 1, 1, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(srcdest_cleanup), "KWOGRSRCDEST::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(srcdest_getproperty), "KWOGRSRCDEST::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(srcdest_setproperty), "KWOGRSRCDEST::SETPROPERTY", 1, 1, OG_KW, nullptr},
};

}  // namespace

// ---- services of the cache file

void og_dest_check_thread() {
  // The interpreter's thread: the one that started object graphics, or the
  // one a bridge made the interpreter's main thread for its call.
  assert(g_owner == std::thread::id() || g_owner == std::this_thread::get_id() || KWO_ThreadIsMain());
}

void og_dest_set_cache(KWO_HEAPVAR *dest, igGraphicsCache *table) {
  if (!is_dest(dest) || (dest->flags & KWO_HV_RESTORED)) return;
  Rec *r = checked(dest);
  if (!r) {
    // A destination that has no record yet gets one; forged fields do not.
    if (g_recs.count(dest->id) || *l64(dest, "DIST") || *l64(dest, "DEV") || *l64(dest, "CACHES")) return;
    // This happens when something is cached before there is a device. The record then has neither
    // dist nor dev, and making a device later releases it along with its cache.
    r = &g_recs[dest->id];
    r->handle = g_next_handle++;
  }
  r->cache = table;
  write_tags(dest, *r);
}

// Calls fn for the live destinations, newest first, and removes dead nodes on the way. It returns
// 0 as soon as fn does, and 1 when the end is reached.
int og_dest_each(int (*fn)(KWO_HEAPVAR *dest, void *user), void *user) {
  og_dest_check_thread();
  ListNode **cell = &g_list;
  while (*cell) {
    ListNode *n = *cell;
    KWO_HEAPVAR *hv = KWO_ogObject(static_cast<KWO_HVID>(n->id));
    if (!hv) {
      // Gone without its CLEANUP: what it held is let go with its node, so
      // a later object with the same heap id starts clean.
      auto it = g_recs.find(static_cast<KWO_HVID>(n->id));
      if (it != g_recs.end()) {
        const Rec r = it->second;
        erase_rec(it);
        if (r.cache) og_cache_free_table(r.cache, r.dev);
        if (r.dist && r.dev && r.dist->DestroyContext) r.dist->DestroyContext(r.dev, MSG_RET, nullptr);
      }
      *cell = n->next;
      KWO_MemFreeErrstate(n, "SrcDest Link");
      continue;
    }
    // The cursor already points into this destination's node when fn runs, so fn must leave that
    // node on the list.
    cell = &n->next;
    if (!fn(hv, user)) return 0;
  }
  return 1;
}

extern "C" {

igGraphicsCache *igSrcDestCacheOf(KWO_HEAPVAR *dest) {
  Rec *r = checked(dest);
  return r ? r->cache : nullptr;
}
// Dist and dev are handed out only when both exist, so a caller that got one of them can count on
// the other. The cache above is returned even without a device.
DIST *igSrcDestDist(KWO_HEAPVAR *dest) {
  Rec *r = checked(dest);
  return r && r->dev ? r->dist : nullptr;
}
KWO_DS_CONTEXT *igSrcDestDev(KWO_HEAPVAR *dest) {
  Rec *r = checked(dest);
  return r && r->dist ? r->dev : nullptr;
}

// Returns the function in force before, so a caller can put it back later; passing null brings
// back the standard lookup.
igDeviceLookupFn igSrcDestSetDeviceLookup(igDeviceLookupFn fn) {
  igDeviceLookupFn old = g_lookup;
  g_lookup = fn ? fn : KWO_GraphDeviceLookup;
  return old;
}

int igSrcDestListIds(KWO_HVID *out, int max) {
  int n = 0;
  for (ListNode *p = g_list; p && n < max; p = p->next) out[n++] = static_cast<KWO_HVID>(p->id);
  return n;
}

const KWO_OG_PROP *igSrcDestProps(void) { return g_props; }

int igSrcDestInit(KWO_HEAPVAR *self, KWO_OG_CALL *call, const char *device, int action,
                  KWO_MSG_ERRSTATE *errstate) {
  if (!KWO_ogKwSet(call, "REGISTER_PROPERTIES")) self->flags |= og::kStdPropsMark;
  if (!KWO_itComponentInit(self, call, MSG_SUPPRESS, nullptr)) {
    teardown(self, false);
    KWO_ogRaise(call, action);
    return 0;
  }
  *og::i16(self, "KWOGRSRCDESTVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  float *cd = flt(self, "CLIENTDIMENSIONS");
  cd[0] = cd[1] = 0;
  *og::lng(self, "COLORMODEL") = 0;
  *og::lng(self, "SRCDESTFLAGS") = 0;
  *og::ref(self, "GRAPHICS_TREE") = 0;
  *og::lng(self, "NCOLORS") = 256;
  *og::ref(self, "PALETTE") = 0;
  *og::lng(self, "QUALITY") = 2;
  *og::lng(self, "LINE_QUALITY") = 1;
  *dbl(self, "FONT_SCALE") = 1.0;
  double *res = dbl(self, "RESOLUTION");
  res[0] = res[1] = 1.0;
  // Clears the handle fields before any setter runs, so the setters see a destination without a
  // device.
  clear_tags(self);
  try {
    if (KWO_ogKwSet(call, "REGISTER_PROPERTIES")) {
      KWO_VARIABLE cell{};
      cell.type = TYP_OBJREF;
      cell.value.hvid = self->id;
      for (const Descriptor &d : g_descriptors)
        KWO_itCreatePropertyDescriptor(&cell, d.id, d.name, d.type, d.hide, d.sensitive, d.advanced,
                                       d.description, d.enums, 0, 0, 0);
    }
    // Errors are gathered in call rather than raised, so that the teardown below can run before
    // the caller hears of them.
    igSrcDestSetProperty(self, call, 1, MSG_SUPPRESS);
  } catch (...) {
    teardown(self, false);
    throw;
  }
  if (call->error) {
    teardown(self, false);
    KWO_ogRaise(call, action);
    return 0;
  }
  // The device comes last because creating it reads the colour model and colour count that the
  // keywords have just set.
  return igSrcDestCreateDevice(self, device, action, errstate);
}

void igSrcDestSetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int init, int action) {
  // Puts the flag back even when a setter raises; left on, it would stop later SETPROPERTY calls
  // from loading a new palette.
  struct Mode {
    bool saved = g_applying_init;
    ~Mode() { g_applying_init = saved; }
  } mode;
  g_applying_init = init != 0;
  KWO_ogApply(call, self, g_props);
  g_applying_init = mode.saved;
  // INIT skips the component's property step here, as KWO_itComponentInit has already been given
  // the same call.
  if (!init) {
    KWO_itComponentSetProperty(self, call, action, nullptr);
    return;
  }
  KWO_ogRaise(call, action);
}

void igSrcDestGetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action) {
  KWO_ogAnswer(call, self, g_props);
  if (KWO_VARIABLE *all = KWO_ogKw(call, "ALL")) KWO_VarCopy(KWO_ogAll(call, self, g_all_tags), all);
  KWO_itComponentGetProperty(self, call, action, nullptr);
}

int igSrcDestCreateDevice(KWO_HEAPVAR *self, const char *device, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!device) return igSrcDestRestore(self);
  og_dest_check_thread();
  if (self->flags & KWO_HV_RESTORED) clear_tags(self);
  // A device made before (a rebuild) is let go rather than leaked.
  release_device(self, false, MSG_RET);
  list_unlink(self->id);
  DIST *dist = g_lookup(device);
  if (!dist) {
    // An unknown device name, like a context that cannot be made below, is printed as information
    // and answered with 0. The object is torn down as after a failed INIT, which spares the user's
    // picture.
    KWO_Message(KWO_M_SETPLOT_NO_DEV, MSG_INFO, device);
    teardown(self, false);
    return 0;
  }
  KWO_MSG_ERRSTATE local{};
  KWO_DS_CONTEXT *dev = dist->CreateContext ? dist->CreateContext(*og::lng(self, "COLORMODEL"), 0, &local) : nullptr;
  if (!dev) {
    KWO_Message(KWO_M_GR2_BADSRCDEST, MSG_INFO, device);
    teardown(self, false);
    return 0;
  }
  Rec &r = g_recs[self->id];
  r = Rec{};
  r.handle = g_next_handle++;
  r.dist = dist;
  r.dev = dev;
  // The fields have to be written now, or the lookups through checked() would treat the new device
  // as absent.
  write_tags(self, r);
  KWO_MSG_ERRSTATE nodeerr{};
  auto *node = static_cast<ListNode *>(
      KWO_MemAllocErrstate(sizeof(ListNode), "KWOgrSrcDest list", MSG_SUPPRESS, errstate ? errstate : &nodeerr));
  if (!node) {
    teardown(self, false);
    KWO_MessageThrowErrstate(action, errstate ? errstate : &nodeerr);
    return 0;
  }
  node->id = static_cast<int32_t>(self->id);
  node->next = g_list;
  // New nodes go to the head, which makes the list run from newest to oldest.
  g_list = node;
  dev->dist = dist;
  dev->nColors = *og::lng(self, "NCOLORS");
  dev->useCount = 0;
  dev->vectorOptions = 0;
  dev->vectorScale = 1.0f;
  dev->ownerId = static_cast<int32_t>(self->id);
  if (KWO_HEAPVAR *pal = KWO_HeapVarHashFind(*og::ref(self, "PALETTE"))) pal->flags |= KWO_HV_EXEMPT;
  // Must follow write_tags and precede any use: while the mark is set, checked() wipes the handles
  // that were just written.
  self->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
  return 1;
}

int igSrcDestDestroyDevice(KWO_HEAPVAR *self, int) { return teardown(self, true); }

}  // extern "C"

namespace {

// A failed INIT lets go of the picture it was given instead of destroying
// the caller's object; CLEANUP destroys it.
int teardown(KWO_HEAPVAR *self, bool destroy_tree) {
  if (self->flags & KWO_HV_RESTORED) clear_tags(self);
  // The device goes first, while the palette and picture still exist, and the component's own
  // cleanup comes last.
  release_device(self, false, MSG_LONGJMP);
  list_unlink(self->id);
  KWO_HVID *u = og::ref(self, "UVALUE");
  // The id is taken out of the field before the value is deleted, so code run by the deletion no
  // longer finds it here. The picture below is handled in the same way.
  if (KWO_HVID uid = *u) {
    *u = 0;
    if (KWO_HeapVarHashFind(uid)) KWO_HeapVarDelete(uid, nullptr, 0);
  }
  if (*og::ref(self, "PALETTE")) igSrcDestReleasePalette(self);
  KWO_HVID *tree = og::ref(self, "GRAPHICS_TREE");
  if (!destroy_tree) {
    KWO_ogSetRef(tree, 0);
  } else {
    KWO_HVID t = *tree;
    *tree = 0;
    if (t && KWO_ogObject(t)) og::destroy(t);
  }
  KWO_itComponentCleanup(self);
  return 1;
}

}  // namespace

extern "C" {

// Calls nest, and only the outermost pair reaches the device: on, on, off, off takes useCount
// through 1, 2, 1, 0, with MakeCurrent on the first call and ReleaseCurrent on the last. Each
// successful call with on set needs one matching release.
int igSrcDestSetCurrent(KWO_HEAPVAR *self, int on, int action, KWO_MSG_ERRSTATE *errstate) {
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  if (!dist || !dev) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  if (on) {
    if (dev->useCount == 0) {
      // A banded device with no band size gets 2 by 2 and an index of -1, before the first band.
      // The last release sets them back to 0, so the next use starts over.
      if ((dev->flags & KWO_DS_BANDED) && (dev->bandSize[0] == 0 || dev->bandSize[1] == 0)) {
        dev->bandSize[0] = dev->bandSize[1] = 2;
        dev->bandIndex = -1;
      }
      if (dist->MakeCurrent(dev, action, errstate) != 1) return 0;
      KWO_MSG_ERRSTATE local{};
      KWO_MSG_ERRSTATE *es = errstate ? errstate : &local;
      // The error is held back in es until the context has been released; raising at once would
      // leave it current with a count of 0.
      if (!dist->BeginUse(dev, MSG_SUPPRESS, es)) {
        dist->ReleaseCurrent(dev, 0, nullptr);
        KWO_MessageThrowErrstate(action, es);
        return 0;
      }
    }
    dev->useCount++;
    return 1;
  }
  // A release without a matching make-current raises whatever action the caller chose.
  if (dev->useCount <= 0) {
    KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
    return 0;
  }
  if (dev->useCount == 1) {
    dev->useCount = 0;  // released even when a slot below long-jumps
    dist->EndUse(dev, action, errstate);
    dist->ReleaseCurrent(dev, action, errstate);
    dev->bandSize[0] = dev->bandSize[1] = 0;
    dev->bandIndex = 0;
    return 1;
  }
  dev->useCount--;
  return 1;
}

void igSrcDestEnsurePalette(KWO_HEAPVAR *self) {
  // An RGB destination needs no palette, and a live one is kept. The ramp made below is marked
  // with bit 1 of SRCDESTFLAGS, which tells igSrcDestReleasePalette to destroy it.
  if (*og::lng(self, "COLORMODEL") != 1 || KWO_ogObject(*og::ref(self, "PALETTE"))) return;
  KWO_HEAPVAR *p = igPaletteCreateRamp(*og::lng(self, "NCOLORS"));
  if (!p) return;
  *og::ref(self, "PALETTE") = p->id;
  *og::lng(self, "SRCDESTFLAGS") |= 1;
}

void igSrcDestReleasePalette(KWO_HEAPVAR *self) {
  KWO_HVID *field = og::ref(self, "PALETTE");
  KWO_HVID id = *field;
  // The owner bit is read before it is cleared, as it decides between destroying the palette and
  // dropping one reference. The field is emptied first, so the destroyed object is no longer named
  // here.
  const bool own = (*og::lng(self, "SRCDESTFLAGS") & 1) != 0;
  *field = 0;
  *og::lng(self, "SRCDESTFLAGS") &= ~1;
  if (own && id && KWO_ogObject(id)) {
    og::destroy(id);
  } else if (id && !own && KWO_HeapVarHashFind(id)) {
    KWO_HeapDecrRefCount(&id, 1);  // the counted reference SETPROPERTY took
  }
}

void igSrcDestLoadPalette(KWO_HEAPVAR *self) {
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  DIST *dist = igSrcDestDist(self);
  if (!dev || !dist) return;
  KWO_HVID id = *og::ref(self, "PALETTE");
  KWO_HEAPVAR *pal = KWO_ogIsA(id, "KWOGRPALETTE") ? KWO_ogObject(id) : nullptr;
  dev->paletteId = static_cast<int32_t>(pal ? id : 0);
  // The device then records palette 0 with serial 0 and keeps the colour table it has.
  if (!pal) {
    dev->paletteSerial = 0;
    return;
  }
  dev->paletteSerial = *dbl(pal, "KWOGRPALETTE_SERIALNUM");
  // The id and serial are noted for any colour model, but a table is sent just for an indexed one
  // whose palette has a current table.
  if (*og::lng(self, "COLORMODEL") != 1 || !*static_cast<KWO_HVID *>(KWO_ogTag(pal, "CURRLUT"))) return;
  UCHAR *lut = nullptr;
  int32_t n = 0, must_free = 0;
  KWO_DSGetCurrentLUT(dev, KWO_DS_LUT_PLANAR, &lut, &n, &must_free, MSG_RET, nullptr);
  if (!lut || n <= 0) return;
  const int32_t k = n < 256 ? n : 256;
  UCHAR planes[768] = {};
  // The source planes are n apart and the target planes 256 apart. With n of 16 the second plane
  // moves from offset 16 to 256 and the rest stays zero; with n of 300 it is read from offset 300
  // and just its first 256 entries are kept.
  for (int p = 0; p < 3; p++) std::memcpy(planes + 256 * p, lut + static_cast<size_t>(n) * p, static_cast<size_t>(k));
  if (must_free) KWO_MemFree(lut);
  if (dist->SetPalette) dist->SetPalette(dev, planes, k);
}

KWO_HEAPVAR *igSrcDestFindByDevice(KWO_DS_CONTEXT *dev) {
  if (!dev) return nullptr;
  // Every method call of a draw asks for the destination drawn into.
  if (last_stands() && g_last.rec->dev == dev && fields_match(g_last.hv, *g_last.rec)) return g_last.hv;
  for (auto &e : g_recs) {
    if (e.second.dev != dev) continue;
    KWO_HEAPVAR *hv = KWO_ogObject(e.first);
    // A record whose fields no longer match is passed over, so the result is a destination that
    // igSrcDestDev would also give this device for.
    if (hv && checked(hv)) return hv;
  }
  return nullptr;
}

int igSrcDestRestore(KWO_HEAPVAR *self) {
  if (!(self->flags & KWO_HV_RESTORED)) return 1;
  clear_tags(self);
  KWO_VARIABLE *res = nullptr;
  // Called by name on the object, so the class of the destination decides how its device is
  // rebuilt. A result of zero means it could not be done.
  KWO_ObjCallMethodByString("RESTORE", self->id, &res, 0, nullptr, nullptr);
  Tmp guard(res);
  if (!res) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected missing RESTORE method in igSrcDestRestore");
  if (og::long64_of(res) == 0) return 0;
  // The rebuilt device cleared the mark; the component's own first-use
  // step still has to run.
  self->flags |= KWO_HV_RESTORED;
  og::settle_restored(self);
  return 1;
}

}  // extern "C"

// A palette changed its table: every destination drawing with it and holding
// a device loads it again.
void reload_palette_users(KWO_HVID palette) {
  // The users are gathered first and loaded afterwards, so nothing a load sets off can change
  // g_recs while it is being walked.
  std::vector<KWO_HEAPVAR *> users;
  for (auto &e : g_recs) {
    KWO_HEAPVAR *hv = KWO_ogObject(e.first);
    if (hv && e.second.dev && *og::ref(hv, "PALETTE") == palette) users.push_back(hv);
  }
  for (KWO_HEAPVAR *hv : users) while_current(hv, [&] { igSrcDestLoadPalette(hv); });
}

void og_srcdest_init() {
  g_owner = std::this_thread::get_id();
  igPaletteSetReloadHook(reload_palette_users);
  // The second list adds the component's keywords, so one call can mix them with those of this
  // class and each side picks out its own.
  const KWO_OG_PROP *lists[] = {g_props, KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRSRCDEST", lists, 2);
  og::register_table("KWOGRSRCDEST", g_table);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  // Hooks the class into the session reset, where live destinations give up their devices without
  // CLEANUP being called.
  KWO_ObjSetSessionResetFunc(KWO_StructGetNamedDefByStr("KWOGRSRCDEST"), session_reset);
}
