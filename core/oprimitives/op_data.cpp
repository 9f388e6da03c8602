// Steps the vertex-data primitives share (see op_data.h).
#include "op_data.h"

#include <climits>
#include <cstring>
#include <vector>

#include "kwo/ds_services.h"
#include "kwo/og_data.h"
#include "kwo/og_graphic.h"
#include "kwo/og_palette.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "op_util.h"

namespace op_data {

namespace {
KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
}  // namespace

void exempt(KWO_HVID id) {
  if (KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr) hv->flags |= KWO_HV_EXEMPT;
}

// The converted copy is complete before the held value is touched, so value may be the held
// variable itself.
void store_copy(KWO_HVID *field, KWO_VARIABLE *value, int type) {
  KWO_VARIABLE *c = KWO_VarTypeConvert(value, type);
  KWO_VARIABLE *copy = KWO_Gettmp();
  KWO_VarCopy(c, copy);
  // The conversion can hand back value itself when the type already fits; that variable belongs to
  // the caller and must not be freed here.
  if (c != value) KWO_Deltmp(c);
  // When the field already holds a variable, its contents are replaced in place and the heap id in
  // the field stays the same. Otherwise a stale id is dropped and a new variable takes its place.
  if (KWO_VARIABLE *old = og_attr::held(*field)) {
    KWO_VarCopy(copy, old);
    KWO_Deltmp(copy);
    return;
  }
  og_attr::drop(field);
  *field = og_attr::keep(copy);
}

// The result is a temporary in both cases, so a caller can change or release it without touching
// the held value.
KWO_VARIABLE *copy_or_minus1(KWO_HVID id) {
  KWO_VARIABLE *p = og_attr::held(id);
  if (!p) return KWO_GettmpLong(-1);
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(p, r);
  return r;
}

KWO_LONG precision_of(const KWO_VARIABLE *v) { return v->type == TYP_DOUBLE ? 1 : 0; }

KWO_HEAPVAR *share_source(KWO_VARIABLE *v, KWO_OG_CALL *c, const char *const *classes, size_t n) {
  // A value of another type, or an array of references, becomes id 0 and so ends in the same
  // refusal as a reference to a heap variable that no longer exists.
  const KWO_HVID id = v->type == TYP_OBJREF && !(v->flags & VAR_ARRAY) ? v->value.hvid : 0;
  KWO_HEAPVAR *other = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!other) {
    op::refuse(c, KWO_M_OBJREF_BAD, KWO_HeapVarName(id, 0, 1));
    return nullptr;
  }
  bool fits = false;
  for (size_t i = 0; i < n && !fits; ++i) fits = KWO_ogIsA(id, classes[i]) != 0;
  if (!fits) {
    op::refuse(c, KWO_M_GR2_BADSHAREOBJTYP);
    return nullptr;
  }
  if (!KWO_ogObject(*ref(other, "GRAPHIC_DATA_OBJECT"))) {
    op::refuse(c, KWO_M_GR2_NOSHAREAVAIL);
    return nullptr;
  }
  return other;
}

int set_share_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c, std::initializer_list<const char *> classes) {
  const std::vector<const char *> list(classes);
  KWO_HEAPVAR *other = share_source(v, c, list.data(), list.size());
  if (!other) return 0;
  *ref(s, "DATA") = igGraphicShareData(s, other);
  igGraphicCopyXYZRange(s, other);
  // PRECISION follows the array now shared: a DOUBLE array sets 1, another type 0. Without this a
  // later DOUBLE keyword would compare against the precision of the former data.
  if (KWO_VARIABLE *d = og_attr::held(*ref(s, "DATA"))) *og::lng(s, "PRECISION") = precision_of(d);
  return 1;
}

int set_reset_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c, const char *what) {
  // A zero value or a graphic without data is a success that changes nothing.
  if (og::long64_of(v) == 0 || !*ref(s, "DATA")) return 1;
  KWO_VARIABLE *d = og_attr::held(*ref(s, "DATA"));
  if (!d) {
    op::refuse(c, KWO_M_OBJREF_BAD, what);
    return 0;
  }
  // The copy is taken first, because the steps below let go of the data object that d points into.
  og::Tmp copy(KWO_Gettmp());
  KWO_VarCopy(d, copy.v);
  // The device caches read the vertices of the data object let go here.
  KWO_MSG_ERRSTATE st{};
  KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
  *ref(s, "DATA") = igGraphicNewData(s, copy.v, 1);
  // The dirty bit makes the next current_entry call return null, so the caches are built from the
  // new data.
  KWO_igGraphicSetDirty(s, 1);
  return 1;
}

int set_double(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c, const char *what, int data_dirty) {
  // The value is reduced to 0 or 1 before the comparison: a value of 5 on a graphic with PRECISION
  // 1 is no change and converts nothing.
  const KWO_LONG want = og::long64_of(v) != 0 ? 1 : 0;
  KWO_LONG *prec = og::lng(s, "PRECISION");
  const bool changed = want != *prec;
  *prec = want;
  // PRECISION is already stored at this point, also for the refusal below. When DATA is in the
  // same call, the conversion is left to that keyword, or to follow_double if it is refused.
  if (!*ref(s, "DATA") || KWO_ogKw(c, "DATA") || !changed) return 1;
  if (!og_attr::held(*ref(s, "DATA"))) {
    op::refuse(c, KWO_M_OBJREF_BAD, what);
    return 0;
  }
  convert_data(s, want, data_dirty);
  return 1;
}

void convert_data(KWO_HEAPVAR *s, KWO_LONG precision, int data_dirty) {
  KWO_VARIABLE *d = *ref(s, "DATA") ? og_attr::held(*ref(s, "DATA")) : nullptr;
  if (!d || !(d->flags & VAR_ARRAY)) return;
  KWO_VARIABLE *conv = KWO_VarTypeConvert(d, precision ? TYP_DOUBLE : TYP_FLOAT);
  // The same pointer back means that the data has the wanted type already; the data object and its
  // dirty bit then stay as they are.
  if (conv == d) return;
  og::Tmp held(conv);
  *ref(s, "DATA") = igGraphicSetData(s, conv, 1);
  igGraphicSetDataDirty(s, data_dirty);
}

void follow_double(KWO_HEAPVAR *s, KWO_OG_CALL *c, int data_dirty) {
  if (KWO_ogKw(c, "DOUBLE")) convert_data(s, *og::lng(s, "PRECISION"), data_dirty);
}

int set_color_array(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  KWO_HVID *f = ref(s, tag);
  if (!(v->flags & VAR_ARRAY)) {
    og_attr::drop(f);
    return 1;
  }
  // Own flag and state: the colour step clears the flag it is given on
  // success, which would drop a refusal of an earlier keyword.
  int flag = 0;
  KWO_MSG_ERRSTATE st{};
  // A held array is changed through its existing id; an empty or stale field gets a new one. On
  // failure the field is not written and keeps its former id.
  KWO_HVID id = og_attr::held(*f) ? igChangeColorArrayPtr(*f, v, &flag, &st) : igMakeColorArrayPtr(v, &flag, &st);
  if (!id) {
    og_gr::refuse_state(c, st);
    return 0;
  }
  exempt(id);
  *f = id;
  return 1;
}

int set_list(KWO_HEAPVAR *s, const char *tag, const char *name, int type, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // A structure is held as an array of one: refused before the scalar test.
  if (v->flags & (VAR_STRUCT | VAR_FILE)) {
    op::refuse(c, KWO_M_NOTARRAY, name ? name : KWO_VarName(v));
    return 0;
  }
  if (!(v->flags & VAR_ARRAY)) {
    og_attr::drop(ref(s, tag));
    return 1;
  }
  // Element counts up to 2147483647 are accepted; a longer list is refused before anything is
  // copied, so the held list survives.
  if (v->value.arr->n_elts > INT32_MAX) {
    op::refuse(c, KWO_M_NOMEMINT64, name ? name : KWO_VarName(v));
    return 0;
  }
  store_copy(ref(s, tag), v, type);
  return 1;
}

igCacheEntry *enter_cache(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_DS_CONTEXT *dev, void *cache,
                          igCacheDeviceFree free_fn) {
  KWO_MSG_ERRSTATE st{};
  igCacheEntry *e = KWO_igSrcDestCacheInsert(dest, s->id, cache, free_fn, nullptr, MSG_SUPPRESS, &st);
  if (!e) {
    // The failed insert leaves the cache without an owner, so it is released here, before the
    // message is printed. After a successful insert the entry owns it, together with free_fn.
    if (free_fn) free_fn(dev, cache, MSG_SUPPRESS, nullptr);
    KWO_MessageThrowErrstate(MSG_RET, &st);
    return nullptr;
  }
  // This records the palette the cache was made under, which current_entry compares later. The
  // preFree hook releases the reference along with the entry.
  e->paletteRef = reinterpret_cast<struct igPaletteRef_s *>(KWO_igCreatePaletteRef(dev->paletteId));
  e->preFree = igCacheEntryFreePaletteRef;
  return e;
}

igCacheEntry *current_entry(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, int32_t palette) {
  return current_entry(s, dest, palette,
                       og_attr::held(*og::ref(s, OG_TAG("VERTCOLORS"))) ||
                           og_attr::held(*og::ref(s, OG_TAG("PARTCOLORS"))));
}

igCacheEntry *current_entry(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, int32_t palette, bool mapped) {
  // A message state is 2.5 KB: made only where one is handed on, not once
  // per graphic of every draw.
  if (igGraphicGetDirty(s)) {
    KWO_MSG_ERRSTATE st{};
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
    // The dirty bit is one per graphic, not per destination, so it is cleared only after the
    // caches on all destinations are gone. Otherwise another destination would go on finding its
    // outdated entry.
    KWO_igGraphicSetDirty(s, 0);
    return nullptr;
  }
  igCacheEntry *pred = nullptr;
  igCacheEntry *entry = KWO_igSrcDestCacheSeek(dest, s->id, nullptr, &pred);
  // The palette matters only for mapped colours, and a palette of 0 skips the comparison, so the
  // entry is kept in both cases.
  if (entry && palette != 0 && mapped &&
      !KWO_igComparePaletteRef(palette, reinterpret_cast<const igPaletteRef *>(entry->paletteRef))) {
    // The entry is unlinked, using the predecessor the seek found, before it is freed; the list
    // never points to freed memory.
    igSrcDestCacheRemove(dest, entry, pred);
    KWO_MSG_ERRSTATE st{};
    igSrcDestCacheFreeEntry(dest, entry, MSG_SUPPRESS, &st);
    entry = nullptr;
  }
  return entry;
}

void register_descriptors(KWO_HEAPVAR *s, const Descriptor *d, size_t n) {
  KWO_VARIABLE cell{};
  cell.type = TYP_OBJREF;
  cell.value.hvid = s->id;
  for (size_t i = 0; i < n; ++i)
    KWO_itCreatePropertyDescriptor(&cell, d[i].id, d[i].name, d[i].type, d[i].hide, d[i].sensitive, d[i].advanced,
                                   d[i].desc, d[i].enums, 0, 0, 0);
}

void multi_texture_ids(KWO_HEAPVAR *s, std::vector<KWO_HVID> &ids, size_t max) {
  KWO_STRUCTDEF *def = KWO_StructDefShaderVariable();
  KWO_HVID node = *ref(s, "HVIDMULTITEXTURELIST");
  // The guard ends a list that loops back on itself after 1000 nodes. Ids already in the vector
  // count towards max.
  for (int guard = 0; node && ids.size() < max && guard < 1000; ++guard) {
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(node);
    if (!hv || !(hv->value.flags & VAR_STRUCT) || hv->value.value.s.sdef != def) break;
    char *base = reinterpret_cast<char *>(hv->value.value.s.arr->data);
    // A VALUE of 0 is pushed as well, so the ids keep the positions of the list nodes.
    ids.push_back(*reinterpret_cast<KWO_HVID *>(base + KWO_StructTagInfoByName(def, "VALUE", MSG_LONGJMP, nullptr)));
    node = *reinterpret_cast<KWO_HVID *>(base + KWO_StructTagInfoByName(def, "HVIDNEXT", MSG_LONGJMP, nullptr));
  }
}

void no_cache(KWO_MSG_ERRSTATE &st, const char *what) {
  // Said, not skipped in silence: the scene goes on without the graphic.
  if (st.global_code)
    KWO_MessageThrowErrstate(MSG_RET, &st);
  else
    KWO_Message(KWO_M_INTERR, MSG_RET, what);
}

KWO_VARIABLE *run_init(KWO_HEAPVAR *s, KWO_OG_CALL *call, void (*defaults)(KWO_HEAPVAR *),
                       const std::function<void()> &body, Cleanup cleanup) {
  if (!KWO_igGraphicInit(s, call, MSG_SUPPRESS, nullptr)) {
    KWO_ogRaise(call, MSG_LONGJMP);  // the common step cleaned the graphic up
    return KWO_GettmpLong(0);
  }
  defaults(s);
  // The body can fail in two ways: by throwing, handled here with cleanup and a rethrow, or by
  // recording an error in the call, which is tested afterwards. Cleanup runs once in either case,
  // and before the raise, which is asked to jump out.
  try {
    body();
  } catch (...) {
    cleanup(s, MSG_INFO, nullptr);
    throw;
  }
  if (call->error) {
    cleanup(s, MSG_INFO, nullptr);
    KWO_ogRaise(call, MSG_LONGJMP);
  }
  return KWO_GettmpLong(1);
}

namespace {
KWO_HVID single_ref(const KWO_VARIABLE *v) {
  return v->type == TYP_OBJREF && !(v->flags & VAR_ARRAY) ? v->value.hvid : 0;
}
}  // namespace

bool draw_target(KWO_VARIABLE *dest, KWO_VARIABLE *view, DrawTarget &t) {
  const KWO_HVID dest_id = single_ref(dest), view_id = single_ref(view);
  if (!KWO_ogIsA(dest_id, "KWOGRSRCDEST") || !KWO_ogIsA(view_id, "KWOGRVIEW")) return false;
  // The fields are filled before the device is tested, so t can be partly set when the answer is
  // false. Use it only after true.
  t.dest = KWO_ogObject(dest_id);
  t.view = KWO_ogObject(view_id);
  t.dist = igSrcDestDist(t.dest);
  t.dev = igSrcDestDev(t.dest);
  return t.dist && t.dev;
}

void symbol_color(DIST *dist, KWO_DS_CONTEXT *dev, KWO_DS_CRAYON *crayon, const igColor &colors, int64_t k) {
  // Opaque black is the starting value for whatever bytes the crayon lookup leaves unset.
  UCHAR c[4] = {0, 0, 0, 255};
  KWO_DSGetCrayonAt(crayon, c, k, 0);
  uint32_t word;
  // The four bytes are copied in memory order, so on a little-endian machine the first is the
  // lowest: 255,0,0,255 becomes 0xFF0000FF.
  std::memcpy(&word, c, 4);
  dist->SetColor(dev, word, (colors.flags & IG_COLOR_INDEX) ? 1 : 0);
  if (colors.flags & IG_COLOR_ALPHA) {
    // The alpha byte is scaled to the range 0 to 1, so 128 gives about 0.502. The lock flag set
    // next is not cleared here and stays on the device after the return.
    dist->SetAlpha(dev, c[3] / 255.0f);
    dev->flags |= KWO_DS_ALPHALOCK;
  }
}

}  // namespace op_data
