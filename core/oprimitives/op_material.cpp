// Keyword steps of the lit primitives (see op_material.h).
#include "op_material.h"

#include <cstring>

#include "kwo/igcolor.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "op_data.h"
#include "op_util.h"

namespace op_mat {

namespace {
KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
float *flt(KWO_HEAPVAR *s, const char *t) { return static_cast<float *>(KWO_ogTag(s, t)); }
}  // namespace

int set_single_color(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  KWO_MSG_ERRSTATE st{};
  // MSG_SUPPRESS keeps a bad colour from raising here; the error lands in st, and refuse_state
  // passes it on to the call.
  KWO_HVID id = KWO_igMakeSingleColorPtr(v, 1, MSG_SUPPRESS, &st);
  if (!id) {
    og_gr::refuse_state(call, st);
    return 0;
  }
  op_data::exempt(id);
  // The old colour is dropped after the new one exists, so a refused value leaves the field as it
  // was.
  og_attr::drop(ref(s, tag));
  *ref(s, tag) = id;
  return 1;
}

int set_material(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  return v->type == TYP_UNDEFINED ? 1 : set_single_color(s, tag, v, call);
}

int set_bottom(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!(v->flags & VAR_ARRAY)) {
    og_attr::drop(ref(s, "BTMCOLOR"));
    return 1;
  }
  return set_single_color(s, "BTMCOLOR", v, c);
}

int set_shade_range(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (op::count_of(v) != 2) {
    op::refuse(c, KWO_M_KEYWORD_NBADEQ, "SHADE_RANGE", 2);
    return 0;
  }
  KWO_VARIABLE *l = KWO_VarTypeConvert(v, TYP_LONG);
  // The converted copy is handed to held only if conversion made a new variable; the caller's own
  // v must not be released. It has to outlive d, which points into its data.
  og::Tmp held(l != v ? l : nullptr);
  const KWO_LONG *d = reinterpret_cast<const KWO_LONG *>(l->value.arr->data);
  og::lng(s, "SHADERANGE")[0] = d[0];
  og::lng(s, "SHADERANGE")[1] = d[1];
  return 1;
}

KWO_VARIABLE *get_shade_range(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *r = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, 0, &r));
  d[0] = og::lng(s, "SHADERANGE")[0];
  d[1] = og::lng(s, "SHADERANGE")[1];
  return r;
}

int set_shininess(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const float x = static_cast<float>(KWO_DoubleScalar(v));
  float *f = flt(s, "SHININESS");
  if (x == *f) return 1;  // the stored value again passes untested
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too. 128
  // is accepted, 128.5 is not.
  if (!(x >= 0 && x <= 128)) {
    KWO_ogRefuse(c, KWO_M_KEYWORD_BADVAL, "SHININESS");
    return 0;
  }
  *f = x;
  return 1;
}

int set_thick(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // NaN and negative widths fail t > 0 and become 0, and 12 becomes 10; no value is refused.
  const float t = static_cast<float>(KWO_DoubleScalar(v));
  *flt(s, "THICK") = !(t > 0) ? 0.0f : (t > 10 ? 10.0f : t);
  return 1;
}

int set_objref(KWO_HVID *field, const char *kw, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  KWO_HVID id = 0;
  if (v->type == TYP_OBJREF) {
    // From an array of references just the first element is taken.
    id = (v->flags & VAR_ARRAY) ? reinterpret_cast<KWO_HVID *>(v->value.arr->data)[0] : v->value.hvid;
  } else if ((v->flags & VAR_ARRAY) || v->type == TYP_UNDEFINED || og::long64_of(v) != 0) {
    op::refuse(call, KWO_M_OBJREF_BAD, kw);
    return 0;
  }
  KWO_ogSetRef(field, id);
  return 1;
}

int default_materials(KWO_HEAPVAR *s, KWO_OG_CALL *call) {
  static const struct {
    const char *tag;
    int black;
  } kMaterials[] = {{"AMBIENT", 1}, {"DIFFUSE", 1}, {"EMISSION", 1}, {"SPECULAR", 0}};
  for (const auto &m : kMaterials) {
    // A material already holding a colour is kept, so calling this again fills just the gaps. If
    // one colour fails, those made earlier in the loop stay in place.
    if (og_attr::held(*ref(s, m.tag))) continue;
    KWO_MSG_ERRSTATE st{};
    KWO_HVID id = KWO_igMakeSingleColorPtr(nullptr, m.black, MSG_SUPPRESS, &st);
    if (!id) {
      if (call) og_gr::refuse_state(call, st);
      return 0;
    }
    op_data::exempt(id);
    *ref(s, m.tag) = id;
  }
  return 1;
}

void register_materials(KWO_HEAPVAR *s, int adv) {
  // A stack variable that stands for the object itself as an object reference, the form in which
  // the descriptor calls below take their target.
  KWO_VARIABLE cell{};
  cell.type = TYP_OBJREF;
  cell.value.hvid = s->id;
  KWO_itCreatePropertyDescriptor(&cell, "AMBIENT", "Ambient reflective color", itPropColor, 0, 1, adv,
                                 "Ambient reflective color for lit polygons", "", 0, 0, 0);
  KWO_itCreatePropertyDescriptor(&cell, "DIFFUSE", "Diffuse reflective color", itPropColor, 0, 1, adv,
                                 "Diffuse reflective color for lit polygons", "", 0, 0, 0);
  KWO_itCreatePropertyDescriptor(&cell, "SPECULAR", "Specular highlight color", itPropColor, 0, 1, adv,
                                 "Specular highlight color for lit polygons", "", 0, 0, 0);
  KWO_itCreatePropertyDescriptor(&cell, "EMISSION", "Emissive color", itPropColor, 0, 1, adv,
                                 "Emissive color for lit polygons", "", 0, 0, 0);
  // The bounds 0 and 128 match what set_shininess accepts; change them together.
  KWO_itCreatePropertyDescriptor(&cell, "SHININESS", "Shininess", itPropFloat, 0, 1, adv, "Shininess of lit polygons",
                                 "", 0, 128, 1);
}

uint32_t color_word(KWO_HVID id) { return color_word_of(og_attr::held(id)); }

uint32_t color_word_of(KWO_VARIABLE *held) {
  igColor rec{};
  KWO_igInitColorFromVPTR(&rec, held, 1);
  uint32_t w = 0;
  // Copies the four colour bytes in memory order, so the numeric value depends on the host: bytes
  // 1, 2, 3, 4 read as 0x04030201 on a little-endian machine.
  std::memcpy(&w, rec.color, 4);
  return w;
}

}  // namespace op_mat
