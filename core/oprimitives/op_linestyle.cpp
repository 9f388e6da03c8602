// Line styles and fill patterns: the LINESTYLE word of every line-drawing
// atom and the fill record of a KWOgrPattern, sent to the device.
#include <algorithm>
#include <string>

#include "kwo/og_palette.h"
#include "kwo/oprimitives.h"
#include "op_util.h"

namespace {

// Stipple words of the predefined styles 0..6 (factor << 16 | pattern).
constexpr uint32_t kStipple[7] = {0x1FFFF, 0x21111, 0x20F0F, 0x23939, 0x227C9, 0x21F1F, 0x10000};

}  // namespace

extern "C" int KWO_GrSetLineStyleMask(int32_t style, DIST *dist, KWO_DS_CONTEXT *dev) {
  const uint32_t word = static_cast<uint32_t>(style);
  uint32_t stipple;
  if (word > 0xFFFF) {
    stipple = word;
  } else {
    stipple = word <= 6 ? kStipple[word] : 0x1FFFF;
  }
  if (dist && dist->SetLineStyle) dist->SetLineStyle(dev, stipple);
  return (stipple & 0xFFFF) != 0;
}

extern "C" int igLineStyleFromValue(KWO_VARIABLE *value, int32_t *word, KWO_OG_CALL *call) {
  if (!(value->flags & VAR_ARRAY)) {
    const KWO_LONG s = KWO_LongScalar(value);
    if (s < 0 || s > 6) {
      op::refuse(call, KWO_M_KEYWORD_BADVALUE, "LINESTYLE", std::to_string(s).c_str());
      return 0;
    }
    *word = s;
    return 1;
  }
  if (value->value.arr->n_elts != 2) {
    op::refuse(call, KWO_M_KEYWORD_NBAD, "LINESTYLE", 1, 2);
    return 0;
  }
  KWO_VARIABLE *l = KWO_VarTypeConvert(value, TYP_LONG);
  const KWO_LONG *d = reinterpret_cast<const KWO_LONG *>(l->value.arr->data);
  const KWO_LONG factor = std::clamp<KWO_LONG>(d[0], 1, 255);
  // The pattern is ORed in as given: bits above 16 mix into the factor.
  *word = static_cast<int32_t>((static_cast<uint32_t>(factor) << 16) | static_cast<uint32_t>(d[1]));
  if (l != value) KWO_Deltmp(l);
  return 1;
}

extern "C" KWO_VARIABLE *igLineStyleToValue(int32_t word) {
  const uint32_t w = static_cast<uint32_t>(word);
  if (w < 0x10000) return KWO_GettmpLong(word);
  KWO_VARIABLE *r = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, 0, &r));
  d[0] = static_cast<KWO_LONG>(w >> 16);
  d[1] = static_cast<KWO_LONG>(w & 0xFFFF);
  return r;
}

extern "C" int igPatternApply(KWO_HVID pattern, DIST *dist, KWO_DS_CONTEXT *dev) {
  if (!pattern) {
    if (dist && dist->SetFillPattern) dist->SetFillPattern(dev, nullptr);
    return 1;
  }
  igPatternFill fill{};
  // A deleted id, another class or a pattern without its mask leaves the
  // device as it was.
  if (!igPatternGetFill(pattern, &fill)) return 1;
  igFillPattern rec{};
  rec.style = fill.style;
  std::copy(fill.mask, fill.mask + sizeof rec.mask, rec.mask);
  rec.spacing = fill.spacing;
  rec.orientation = fill.orientation;
  rec.thickness = fill.thick;
  const bool any = std::any_of(rec.mask, rec.mask + sizeof rec.mask, [](UCHAR b) { return b != 0; });
  if (!(dev->flags & KWO_DS_SELECTING) && dist && dist->SetFillPattern) dist->SetFillPattern(dev, &rec);
  return rec.style == 2 && !any ? 0 : 1;
}
