// Shared pieces of the image routines: keyword-record helpers, argument
// conversion to one-element values, temporaries freed on leaving, and the
// registration functions of the files of this folder.
#ifndef KWO_IMAGE_INT_H
#define KWO_IMAGE_INT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kwo.h"

namespace kwo_image {

#define KWO_IM_OFF(rec, field) reinterpret_cast<char *>(offsetof(rec, field))
#define KWO_IM_GIVEN(rec, field) reinterpret_cast<int *>(offsetof(rec, field))

// Frees a conversion or scratch temporary when the routine leaves, also on an unwind.
struct TmpGuard {
  KWO_VARIABLE *v = nullptr;
  TmpGuard() = default;
  explicit TmpGuard(KWO_VARIABLE *x) : v(x) {}
  TmpGuard(const TmpGuard &) = delete;
  TmpGuard &operator=(const TmpGuard &) = delete;
  ~TmpGuard() {
    if (v) KWO_Deltmp(v);
  }
  // Keeps the converted copy of `orig` (when conversion made one) for freeing.
  KWO_VARIABLE *keep(KWO_VARIABLE *conv, KWO_VARIABLE *orig) {
    if (conv != orig) v = conv;
    return conv;
  }
};

// Scratch memory for n elements of T, freed with the guard; a request the
// system cannot meet ends in the allocation message, not an exception.
template <typename T>
T *scratch(TmpGuard &g, KWO_MEMINT n) {
  KWO_VARIABLE *v = nullptr;
  char *p = KWO_GetScratch(&v, n > 0 ? n : 1, static_cast<KWO_MEMINT>(sizeof(T)));
  if (g.v) KWO_Deltmp(g.v);
  g.v = v;
  return reinterpret_cast<T *>(p);
}

// Pool thread count (the value behind !CPU.TPOOL_NTHREADS).
inline int pool_threads() {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  return st.nthreads;
}

// Splits rows 0 .. rows-1 into contiguous bands run on the thread pool, as the
// !CPU settings allow for `work` element operations; body(lo, hi, t) handles
// rows lo .. hi-1 as band t of the returned band count. Bodies must write
// disjoint outputs that do not depend on the split, issue no messages and
// allocate nothing, so that the result is the same on any number of threads.
// `bands` is called first with the band count, on this thread, so that
// per-band scratch can be prepared. With `poll` each band runs in pieces of
// about a block of the work, between which a pending user interrupt stops
// it; the interrupt then ends the routine here, once every band has stopped
// (routines that keep a partial result on an interrupt pass false).
template <typename Body>
struct RowBand {
  Body *body;
  KWO_MEMINT lo, hi, piece;
  int t;
  // False when an interrupt stopped the band early.
  bool go() const {
    return KWO_InPieces(lo, hi, piece, [this](KWO_MEMINT r0, KWO_MEMINT r1) { (*body)(r0, r1, t); });
  }
  static KWO_LONG64 run(void *arg) {
    static_cast<RowBand *>(arg)->go();
    return 0;
  }
};

template <typename Prepare, typename Body>
void split_rows(KWO_MEMINT rows, KWO_MEMINT work, Prepare &&prepare, Body &&body, bool poll = true) {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  int T = st.nthreads;
  KWO_TPOOL_PARAMS tp;
  std::memset(&tp, 0, sizeof tp);
  if (T < 2 || rows < 2 || !KWO_TpoolUseThreads(work, &tp)) T = 1;
  if (T > rows) T = static_cast<int>(rows);
  using Rec = RowBand<std::remove_reference_t<Body>>;
  KWO_MEMINT piece = rows;
  if (poll && work > KWO_INTERRUPT_BLOCK) {
    piece = static_cast<KWO_MEMINT>(static_cast<double>(rows) * KWO_INTERRUPT_BLOCK / static_cast<double>(work));
    if (piece < 1) piece = 1;
  }
  prepare(T);
  if (T == 1) {
    Rec{&body, 0, rows, piece, 0}.go();
    if (poll) KWO_InterruptCheck();
    return;
  }
  Rec local[16];
  KWO_VARIABLE *sv = nullptr;
  Rec *recs = reinterpret_cast<Rec *>(KWO_GetScratchOnThreshold(reinterpret_cast<char *>(local), 16, T, sizeof(Rec), &sv));
  TmpGuard g(sv);
  for (int t = 0; t < T; t++) recs[t] = Rec{&body, rows * t / T, rows * (t + 1) / T, piece, t};
  if (!KWO_TpoolDoWork(Rec::run, T, recs, sizeof(Rec), nullptr, MSG_LONGJMP, nullptr)) {
    prepare(1);
    Rec{&body, 0, rows, piece, 0}.go();
  }
  if (poll) KWO_InterruptCheck();
}

// The value of `var` converted to `type`, which must have exactly one element
// (KWO_M_NOT1ELT naming the variable otherwise), copied into a 16-byte slot.
inline void one_element(KWO_VARIABLE *var, int type, KWO_ALLTYPES *slot) {
  if (var->type == TYP_STRING) KWO_MessageVE_NOSTRING(var, MSG_LONGJMP);
  TmpGuard g;
  KWO_VARIABLE *c = g.keep(KWO_VarTypeConvert(var, type), var);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(c, &n, &data, 1);
  if (n != 1) KWO_MessageVarError(KWO_M_NOT1ELT, var, MSG_LONGJMP);
  std::memset(slot, 0, sizeof *slot);
  std::memcpy(slot, data, static_cast<size_t>(KWO_TypeSizeFunc(type)));
}

inline bool is_complex_type(int t) { return t == TYP_COMPLEX || t == TYP_DCOMPLEX; }
inline bool is_float_type(int t) { return t == TYP_FLOAT || t == TYP_DOUBLE || is_complex_type(t); }

// Refuses what is not a numeric array: non-arrays (unless `scalar_ok`), file
// variables and non-simple types (KWO_VarEnsureSimple's messages) and strings.
inline void require_numeric(KWO_VARIABLE *v, bool scalar_ok) {
  if (!scalar_ok && !(v->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  if ((v->flags & VAR_FILE) || v->type == TYP_STRUCT || v->type == TYP_POINTER || v->type == TYP_OBJREF ||
      v->type == TYP_UNDEFINED)
    KWO_VarEnsureSimple(v);
  if (v->type == TYP_STRING) KWO_MessageVE_NOSTRING(v, MSG_LONGJMP);
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
}

// The argument of THIN and WATERSHED: an array converted to BYTE (the copy
// kept in `g`) that must have two dimensions.
inline const KWO_ARRAY *byte_image_2d(KWO_VARIABLE *image, TmpGuard &g) {
  if (!(image->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(image, MSG_LONGJMP);
  require_numeric(image, false);
  KWO_VARIABLE *img = g.keep(KWO_VarTypeConvert(image, TYP_BYTE), image);
  const KWO_ARRAY *a = img->value.arr;
  if (a->n_dim != 2) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(image));
  return a;
}

}  // namespace kwo_image

// Routine-table registration of the files of this folder.
void kwo_image_register_convol(void);
void kwo_image_register_smooth(void);
void kwo_image_register_median(void);
void kwo_image_register_gradient(void);
void kwo_image_register_rebin(void);
void kwo_image_register_label_region(void);
void kwo_image_register_morph(void);
void kwo_image_register_poly_2d(void);
void kwo_image_register_hough(void);
void kwo_image_register_statistics(void);
void kwo_image_register_morph_distance(void);
void kwo_image_register_watershed(void);
void kwo_image_register_thin(void);
void kwo_image_register_riemann(void);

#endif
