// Colour values and colour records: language values made into the BYTE
// colour heap variables that objects hold, and those values read into the
// igColor records that travel to destinations and renderers.
#include <cmath>
#include <cstring>

#include "kwo/igcolor.h"
#include "og_color.h"
#include "og_util.h"

using og::Tmp;

namespace {

// Flag bits a colour function writes: index, alpha and the owned bit.
constexpr uint32_t kColorBits = IG_COLOR_INDEX | IG_COLOR_ALPHA | IG_COLOR_OWNED;

// Replaces the index, alpha and owned bits and keeps the other flag bits of the record. Passing 0
// marks a plain RGB colour.
void set_kind(igColor *rec, uint32_t bits) { rec->flags = (rec->flags & ~kColorBits) | bits; }

// The shape of a value: dimension count (0 for a scalar) and dimensions.
struct Shape {
  int n_dim = 0;
  KWO_MEMINT d0 = 1, d1 = 1, n = 1;
};
// A scalar keeps n_dim 0 and sizes of 1, and a vector has d1 = 1. A [3, 10] array gives d0 = 3, d1
// = 10 and n = 30.
Shape shape_of(const KWO_VARIABLE *v) {
  Shape s;
  if (v->flags & VAR_ARRAY) {
    const KWO_ARRAY *a = v->value.arr;
    s.n_dim = a->n_dim;
    s.d0 = a->dim[0];
    s.d1 = a->n_dim > 1 ? a->dim[1] : 1;
    s.n = a->n_elts;
  }
  return s;
}

UCHAR *bytes_of(KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) ? v->value.arr->data : &v->value.c; }

// A colour value the record functions can read: BYTE, in memory.
bool readable(const KWO_VARIABLE *v) { return v && v->type == TYP_BYTE && !(v->flags & (VAR_FILE | VAR_STRUCT)); }

// A vector read as one colour: RGB (alpha 255), RGBA, else the index in
// its first element.
void vector_color(igColor *rec, const UCHAR *d, KWO_MEMINT n) {
  // The length alone decides: {255, 0, 0} is opaque red, while a vector of two or five elements is
  // taken as an index from its first element.
  if (n == 3 || n == 4) {
    set_kind(rec, n == 4 ? IG_COLOR_ALPHA : 0);
    std::memcpy(rec->color, d, static_cast<size_t>(n));
    if (n == 3) rec->color[3] = 255;
  } else {
    set_kind(rec, IG_COLOR_INDEX);
    rec->color[0] = d[0];
  }
}

// Wraps i into 0 to m - 1. With m = 4, 5 gives 1 and -1 gives 3; the correction is needed because
// the C++ remainder of a negative number is not positive. m must not be 0.
KWO_MEMINT cycle(KWO_MEMINT i, KWO_MEMINT m) {
  KWO_MEMINT r = i % m;
  return r < 0 ? r + m : r;
}

// Adding 0.5 before the cut rounds to the nearest value: from 10 to 20 at t = 0.25 gives 13. A t
// outside 0 to 1 can leave the byte range, so the result is clamped, and a NaN becomes 0 before
// the cast.
UCHAR mix(UCHAR a, double t, UCHAR b) {
  double x = (static_cast<double>(b) - static_cast<double>(a)) * t + static_cast<double>(a) + 0.5;
  if (std::isnan(x) || x <= 0.0) return 0;
  if (x >= 255.0) return 255;
  return static_cast<UCHAR>(x);
}

// A pointer heap variable holding the value: a temporary made here moves
// into it and its cell goes back to the pool; the caller's value is copied.
KWO_HVID keep(KWO_VARIABLE *v, bool made_here) {
  if (!made_here) return KWO_HeapVarNew(TYP_POINTER, v, 0, MSG_LONGJMP)->id;
  Tmp guard(v);
  return KWO_HeapVarNew(TYP_POINTER, v, KWO_HVNEW_MOVE, MSG_LONGJMP)->id;
}

}  // namespace

namespace og {

void record_error(int *flag, KWO_MSG_ERRSTATE *es, int code, const char *arg) {
  begin_record(flag, es);
  KWO_MessageSyscode2(code, 0, 0, MSG_SUPPRESS, es, arg ? arg : "");
  *flag = 1;
}

void begin_record(int *flag, KWO_MSG_ERRSTATE *es) {
  if (*flag) KWO_MessageThrowErrstate(MSG_INFO, es);
  *flag = 0;
  std::memset(es, 0, sizeof *es);
}

KWO_MSG_ERRSTATE *own_errstate(KWO_MSG_ERRSTATE *es) {
  // Shared by the calls that pass no state of their own, so its content lasts until the next of
  // them writes it.
  static KWO_MSG_ERRSTATE fallback;
  return es ? es : &fallback;
}

}  // namespace og

extern "C" {

// Fills rec without copying an array. With count 0 the colour sits in color; otherwise colors
// points into the variable's own data, so the record must not outlive that data. A [3, 10] array
// gives 10 RGB colours; 7 elements give 7 indices or, with single set, one index from the first
// element.
void KWO_igInitColorFromVPTR(igColor *rec, KWO_VARIABLE *color, int single) {
  if (!readable(color)) KWO_Message(KWO_M_INVALCOLOR, MSG_LONGJMP);
  Shape s = shape_of(color);
  UCHAR *d = bytes_of(color);
  if (s.n_dim > 2 || (s.n_dim == 2 && s.d0 != 1 && s.d0 != 3 && s.d0 != 4))
    KWO_Message(KWO_M_INVALCOLOR, MSG_LONGJMP);
  KWO_MEMINT count = s.n_dim == 2 ? s.d1 : s.n;
  // count is a 32-bit field, so a longer list is refused before the casts below could cut its
  // length.
  if (s.n_dim > 0 && !(s.n_dim == 1 && single) && count > 2147483647)
    KWO_MessageVE_NOMEMINT64(color, MSG_LONGJMP);
  if (s.n_dim == 0) {
    set_kind(rec, IG_COLOR_INDEX);
    rec->count = 0;
    rec->color[0] = d[0];
  } else if (s.n_dim == 1 && single) {
    rec->count = 0;
    vector_color(rec, d, s.n);
  } else if (s.n_dim == 1) {
    set_kind(rec, IG_COLOR_INDEX);
    rec->count = static_cast<int32_t>(s.n);
    rec->colors = d;
  } else {
    set_kind(rec, s.d0 == 1 ? IG_COLOR_INDEX : s.d0 == 4 ? IG_COLOR_ALPHA : 0);
    rec->count = static_cast<int32_t>(s.d1);
    rec->colors = d;
  }
}

KWO_HVID KWO_igMakeSingleColorPtr(KWO_VARIABLE *value, int default_black, int action, KWO_MSG_ERRSTATE *errstate) {
  bool use_default = !value || value->type == TYP_UNDEFINED;
  if (!use_default && !(value->flags & VAR_NOT_SCALAR)) {
    // A value that does not convert is left to the BYTE conversion below.
    KWO_MSG_ERRSTATE quiet{};
    KWO_VARIABLE *l = KWO_VarTypeConvertErrstate(value, TYP_LONG, MSG_SUPPRESS, &quiet);
    Tmp lg(l != value ? l : nullptr);
    // A negative scalar such as -1 asks for the default colour. This is tested on the LONG value,
    // because a byte has no sign left to show it.
    use_default = l && l->value.l < 0;
  }
  if (use_default) {
    KWO_VARIABLE *v = nullptr;
    UCHAR *d = reinterpret_cast<UCHAR *>(KWO_MakeTempVector(TYP_BYTE, 3, KWO_ARR_INI_NOP, &v));
    std::memset(d, default_black ? 0 : 255, 3);
    return keep(v, true);
  }
  if ((value->flags & VAR_ARRAY) && !(value->flags & (VAR_FILE | VAR_STRUCT))) {
    KWO_MEMINT d0 = value->value.arr->dim[0];
    // An array must have 3 or 4 as its first dimension, so a one-element array is refused although
    // a scalar index passes.
    if (d0 != 3 && d0 != 4) {
      KWO_MessageSyscode2(KWO_M_INVALCOLOR, 0, 0, action, errstate);
      return 0;
    }
  }
  KWO_VARIABLE *b = KWO_VarTypeConvertErrstate(value, TYP_BYTE, action, errstate);
  if (!b) return 0;
  // When b is the caller's own variable it is copied; a temporary made by the conversion can be
  // moved.
  return keep(b, b != value);
}

KWO_HVID igMakeColorArrayPtr(KWO_VARIABLE *value, int *error_flag, KWO_MSG_ERRSTATE *errstate) {
  int own_flag = 0;
  int *flag = error_flag ? error_flag : &own_flag;
  KWO_MSG_ERRSTATE *es = og::own_errstate(errstate);
  if (!value) {
    og::record_error(flag, es, KWO_M_INVALCOLOR, nullptr);
    return 0;
  }
  bool dims_refused = false;
  if ((value->flags & VAR_ARRAY) && !(value->flags & VAR_FILE)) {
    const KWO_ARRAY *a = value->value.arr;
    if (a->n_dim >= 3) {
      og::record_error(flag, es, KWO_M_ARRAY_ONLY1OR2DIM, "COLOR");
      dims_refused = true;
    }
    if (a->n_dim > 1 && (a->dim[0] == 2 || a->dim[0] > 4)) {
      og::record_error(flag, es, KWO_M_INVALCOLOR, nullptr);
      return 0;
    }
  }
  if (dims_refused) return 0;
  // A BYTE value in memory is copied as it stands. This path does not go through begin_record, so
  // flag and es keep what they held.
  if (value->type == TYP_BYTE && !(value->flags & (VAR_FILE | VAR_STRUCT))) return keep(value, false);
  og::begin_record(flag, es);
  KWO_VARIABLE *b = KWO_VarTypeConvertErrstate(value, TYP_BYTE, MSG_SUPPRESS, es);
  if (!b) {
    *flag = 1;
    return 0;
  }
  return keep(b, b != value);
}

KWO_HVID igChangeColorArrayPtr(KWO_HVID old_id, KWO_VARIABLE *value, int *error_flag, KWO_MSG_ERRSTATE *errstate) {
  // The new value is made before the old goes, so a refusal keeps the old.
  KWO_HVID id = igMakeColorArrayPtr(value, error_flag, errstate);
  if (!id) return 0;
  if (old_id && old_id != id && KWO_HeapVarHashFind(old_id)) KWO_HeapVarDelete(old_id, nullptr, 0);
  return id;
}

// Makes a zeroed array for n colours in the layout of an existing one. With n = 5, [3, 10] gives
// [3, 5], a 10-element index vector gives [1, 5], and a 3-element vector with vector set gives [3,
// 5]. An unusable source or n below 1 gives 0.
KWO_HVID igMakeColorArrayLike(KWO_HVID color_id, int vector, KWO_MEMINT n) {
  KWO_HEAPVAR *hv = color_id ? KWO_HeapVarHashFind(color_id) : nullptr;
  if (!hv || !(hv->flags & KWO_HV_POINTER) || n < 1) return 0;
  Shape s = shape_of(&hv->value);
  KWO_MEMINT c = 0;
  if (hv->value.type == TYP_UNDEFINED || (hv->value.flags & (VAR_FILE | VAR_STRUCT)))
    c = 0;
  else if (s.n_dim == 0)
    c = 1;
  else if (s.n_dim == 1)
    c = vector ? s.d0 : 1;
  else if (s.n_dim == 2)
    c = s.d0;
  if (c < 1) return 0;
  KWO_VARIABLE *v = nullptr;
  if (n == 1 && c == 1) {
    v = KWO_GettmpByte(0);
  } else {
    KWO_MEMINT dims[2] = {c, n};
    // With vector set, a single colour of three bytes becomes a plain 3-element vector and not [3,
    // 1].
    int nd = (n == 1 && vector) ? 1 : 2;
    KWO_MakeTempArray(TYP_BYTE, nd, dims, KWO_ARR_INI_ZERO, &v);
    // [c, 1] keeps its second dimension, as REFORM gives it.
    if (nd == 2 && n == 1) {
      v->value.arr->n_dim = 2;
      v->value.arr->dim[1] = 1;
    }
  }
  return keep(v, true);
}

// The index wraps round, so a list shorter than the number of items repeats. An unreadable value
// leaves the colour bytes of rec alone and just sets count to 0.
void igGetColorArrayElement(igColor *rec, KWO_VARIABLE *color, KWO_MEMINT i, int vector) {
  rec->count = 0;
  rec->flags &= ~static_cast<uint32_t>(IG_COLOR_OWNED);
  if (!readable(color)) return;
  Shape s = shape_of(color);
  const UCHAR *d = bytes_of(color);
  if (s.n_dim == 0 || (s.n_dim == 1 && !vector)) {
    set_kind(rec, IG_COLOR_INDEX);
    rec->color[0] = d[s.n_dim == 0 ? 0 : cycle(i, s.n)];
  } else if (s.n_dim == 1) {
    vector_color(rec, d, s.n);
  } else if (s.n_dim == 2 && (s.d0 == 1 || s.d0 == 3 || s.d0 == 4)) {
    // Colours lie one after another, d0 bytes each. In a [3, 4] array i = 5 wraps to 1 and starts
    // at byte 3.
    const UCHAR *at = d + s.d0 * cycle(i, s.d1);
    set_kind(rec, s.d0 == 1 ? IG_COLOR_INDEX : s.d0 == 4 ? IG_COLOR_ALPHA : 0);
    std::memcpy(rec->color, at, static_cast<size_t>(s.d0));
  }
}

void igSetColorArrayElement(const igColor *rec, KWO_VARIABLE *color, KWO_MEMINT i, int vector) {
  if (!readable(color)) return;
  Shape s = shape_of(color);
  UCHAR *d = bytes_of(color);
  if (s.n_dim == 0) {
    d[0] = rec->color[0];
  } else if (s.n_dim == 1 && !vector) {
    d[cycle(i, s.n)] = rec->color[0];
  } else if (s.n_dim == 1) {
    std::memcpy(d, rec->color, (s.n == 3 || s.n == 4) ? static_cast<size_t>(s.n) : 1);
  } else if (s.n_dim == 2 && (s.d0 == 1 || s.d0 == 3 || s.d0 == 4)) {
    std::memcpy(d + s.d0 * cycle(i, s.d1), rec->color, static_cast<size_t>(s.d0));
  }
}

void igInterpolateColor(const igColor *c0, double t, const igColor *c1, igColor *out) {
  // out holds one colour: its bytes overwrite any array pointer.
  out->count = 0;
  // Indices cannot be blended, so the nearer end is taken, with the first winning at t = 0.5. The
  // kind of c0 decides for both, so c1 is expected to be of the same kind.
  if (c0->flags & IG_COLOR_INDEX) {
    set_kind(out, IG_COLOR_INDEX);
    out->color[0] = t <= 0.5 ? c0->color[0] : c1->color[0];
    return;
  }
  out->flags &= ~static_cast<uint32_t>(IG_COLOR_INDEX | IG_COLOR_OWNED);
  for (int k = 0; k < 3; k++) out->color[k] = mix(c0->color[k], t, c1->color[k]);
  if (c0->flags & IG_COLOR_ALPHA) out->color[3] = mix(c0->color[3], t, c1->color[3]);
}

}  // extern "C"
