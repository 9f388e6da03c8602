// KWOanROI: an ordered list of 3-D vertices read as points, an open path or
// a closed polygon, kept in a growing store (a private pointer heap
// variable of [3, capacity] FLOAT or DOUBLE) with cached ranges and plane.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "roi_int.h"

using og::Tmp;

namespace roi {

// Gathers pointers into the object's own fields, so writing through a Rec changes the object, and
// two Recs of one object see each other's changes.
Rec rec_of(KWO_HEAPVAR *hv) {
  Rec r;
  r.hv = hv;
  r.flags = og::lng(hv, "KWOANROIFLAGS");
  r.nalloc = og::lng(hv, "NALLOCVERTS");
  r.nused = og::lng(hv, "NUSEDVERTS");
  r.block = og::lng(hv, "BLOCKSIZE");
  r.type = og::lng(hv, "TYPE");
  r.prec = og::lng(hv, "PRECISION");
  r.data = og::ref(hv, "DATA");
  r.plane = static_cast<double *>(KWO_ogTag(hv, "PLANE"));
  r.xr = static_cast<double *>(KWO_ogTag(hv, "ROI_XRANGE"));
  r.yr = static_cast<double *>(KWO_ogTag(hv, "ROI_YRANGE"));
  r.zr = static_cast<double *>(KWO_ogTag(hv, "ROI_ZRANGE"));
  return r;
}

// Null when the object has no data reference or what it refers to is not an array. The result goes
// stale once reserve or free_verts replaces or drops the store.
KWO_VARIABLE *store(const Rec &r) {
  if (!*r.data) return nullptr;
  KWO_VARIABLE *v = og_attr::held(*r.data);
  return v && (v->flags & VAR_ARRAY) ? v : nullptr;
}
// Null also when the store is DOUBLE, so callers try this and then verts_d to find the element
// type.
float *verts_f(const Rec &r) {
  KWO_VARIABLE *v = store(r);
  return v && v->type == TYP_FLOAT ? reinterpret_cast<float *>(v->value.arr->data) : nullptr;
}
double *verts_d(const Rec &r) {
  KWO_VARIABLE *v = store(r);
  return v && v->type == TYP_DOUBLE ? reinterpret_cast<double *>(v->value.arr->data) : nullptr;
}

namespace {

// Vertex i of the store, as doubles.
void get_vertex(const Rec &r, int64_t i, double p[3]) {
  // The type comes from the store itself, not from the precision field: while DOUBLE is being
  // changed the two disagree until the store is rebuilt.
  if (float *f = verts_f(r)) {
    // Vertex i fills elements 3i to 3i + 2, so vertex 2 is elements 6, 7 and 8.
    for (int k = 0; k < 3; k++) p[k] = f[3 * i + k];
  } else if (double *d = verts_d(r)) {
    for (int k = 0; k < 3; k++) p[k] = d[3 * i + k];
  } else {
    p[0] = p[1] = p[2] = 0.0;
  }
}
// Does no range check and writes nothing without a store; callers reserve room first. A FLOAT
// store rounds the coordinates.
void set_vertex(const Rec &r, int64_t i, const double p[3]) {
  if (float *f = verts_f(r)) {
    for (int k = 0; k < 3; k++) f[3 * i + k] = static_cast<float>(p[k]);
  } else if (double *d = verts_d(r)) {
    for (int k = 0; k < 3; k++) d[3 * i + k] = p[k];
  }
}
void move_verts(const Rec &r, int64_t from, int64_t to, int64_t count) {
  // Leaving here for an empty move also covers an object without a store, which the lines below
  // would dereference.
  if (count <= 0 || from == to) return;
  KWO_VARIABLE *s = store(r);
  size_t elt = s->type == TYP_FLOAT ? sizeof(float) : sizeof(double);
  UCHAR *d = s->value.arr->data;
  // Source and target may overlap, hence memmove. Moving 3 FLOAT vertices from 4 to 2 copies 36
  // bytes from offset 48 to offset 24.
  std::memmove(d + 3 * to * elt, d + 3 * from * elt, static_cast<size_t>(3 * count) * elt);
}

int store_type(const Rec &r) { return *r.prec == 1 ? TYP_DOUBLE : TYP_FLOAT; }

// mn and mx must already hold a real vertex. A NaN coordinate in p leaves them unchanged, but a
// NaN they were started with stays.
void widen(double mn[3], double mx[3], const double p[3]) {
  for (int k = 0; k < 3; k++) {
    mn[k] = std::min(mn[k], p[k]);
    mx[k] = std::max(mx[k], p[k]);
  }
}

// Refusals of the data workers go into the call's error state.
void refuse(KWO_OG_CALL *call, int code, const char *arg) { KWO_ogRefuse(call, code, arg); }

// Makes the store hold at least n vertices in the type the precision field asks for, by building a
// new one when needed. Pointers into the old store are dead afterwards.
bool reserve(Rec &r, int64_t n, KWO_OG_CALL *call) {
  KWO_VARIABLE *old = store(r);
  const bool out_of_step = old && old->type != store_type(r);
  // Enough room is not sufficient: a store of the wrong type is rebuilt too, and a missing one is
  // accepted for n = 0 alone.
  if (*r.nalloc >= n && !out_of_step && (old || n == 0)) return true;
  if (*r.prec != 0 && *r.prec != 1) return false;
  // Capacity grows in whole blocks: with a block of 100, n = 250 gives 300, n = 200 gives 200 and
  // n = 0 gives 100.
  const int64_t b = *r.block;
  // An empty store changing precision keeps one block of room.
  int64_t cap = n == 0 ? b : n % b == 0 ? n : (n / b + 1) * b;
  // The capacity is kept in a KWO_LONG field, so 2^31 or more would not fit.
  if (cap >= (int64_t{1} << 31)) {
    refuse(call, KWO_M_NOMEMINT64, "DATA");
    return false;
  }
  KWO_MEMINT dims[2] = {3, cap};
  KWO_VARIABLE *tmp = nullptr;
  KWO_MakeTempArray(store_type(r), 2, dims, KWO_ARR_INI_ZERO, &tmp);
  // Holds the new array until it is handed to the object, so leaving early does not strand it.
  Tmp guard(tmp);
  if (old) {
    int64_t keep = std::min<int64_t>(*r.nused, cap);
    UCHAR *dst = tmp->value.arr->data;
    // Copied one number at a time because the two stores may differ in type. FLOAT to DOUBLE is
    // exact; the other way rounds.
    for (int64_t i = 0; i < keep * 3; i++) {
      double x = old->type == TYP_FLOAT ? reinterpret_cast<float *>(old->value.arr->data)[i]
                                        : reinterpret_cast<double *>(old->value.arr->data)[i];
      if (tmp->type == TYP_FLOAT) reinterpret_cast<float *>(dst)[i] = static_cast<float>(x);
      else reinterpret_cast<double *>(dst)[i] = x;
    }
  }
  // The old store goes only after its vertices have been copied.
  og_attr::drop(r.data);
  *r.data = og_attr::keep(guard.release());
  *r.nalloc = static_cast<KWO_LONG>(cap);
  return true;
}

}  // namespace

// Common start of the methods: keywords are read, DATA is settled and the record is taken last.
// The count stored in n includes the object itself, which is plain[0], so data arguments start at
// plain[1].
Rec method_self(KWO_OG_CALL *call, const KWO_OG_TABLE *t, int argc, KWO_VARIABLE *argv[], char *argk, int mask,
                KWO_VARIABLE *plain[], int *n) {
  int k = KWO_ogKwProcess(call, t, argc, argv, argk, mask, plain);
  if (n) *n = k;
  KWO_HEAPVAR *hv = KWO_ogSelf(argv[0]);
  og_attr::settle(hv, {"DATA"});
  return rec_of(hv);
}

// Recomputes the three cached ranges from every used vertex and clears the stale flag. An object
// without usable vertices gets 0 to 0 on each axis.
void update_ranges(Rec &r) {
  double *rg[3] = {r.xr, r.yr, r.zr};
  const bool have = *r.nused > 0 && store(r) && (*r.prec == 0 || *r.prec == 1);
  for (int k = 0; k < 3; k++) rg[k][0] = rg[k][1] = 0.0;
  if (have) {
    double p[3], mn[3], mx[3];
    // Starting from vertex 0 and not from zero keeps the origin out of the range when no vertex
    // lies near it.
    get_vertex(r, 0, p);
    std::copy(p, p + 3, mn), std::copy(p, p + 3, mx);
    for (int64_t i = 1; i < *r.nused; i++) get_vertex(r, i, p), widen(mn, mx, p);
    for (int k = 0; k < 3; k++) rg[k][0] = mn[k], rg[k][1] = mx[k];
  }
  *r.flags &= ~kRangesStale;
}

// The plane is fitted when it is asked for, not at each change, so several edits cost one fit.
// Without a store the old plane stays and the flag is still cleared.
void settle_plane(Rec &r) {
  if (!(*r.flags & kPlaneStale)) return;
  if (float *f = verts_f(r)) fit_plane_f(f, *r.nused, r.plane);
  else if (double *d = verts_d(r)) fit_plane_d(d, *r.nused, r.plane);
  *r.flags &= ~kPlaneStale;
}

// Checks the data arguments and returns how many vertices they describe. Bad input is reported
// with MSG_LONGJMP, so call this before changing the object.
int64_t count_verts(int nargs, KWO_VARIABLE **args) {
  constexpr KWO_MEMINT kMax = KWO_MEMINT{1} << 31;
  if (nargs == 1) {
    KWO_VARIABLE *v = args[0];
    if (!(v->flags & VAR_ARRAY) || v->type == TYP_STRUCT) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
    if (v->value.arr->n_elts >= kMax) KWO_MessageVE_NOMEMINT64(v, MSG_LONGJMP);
    KWO_MEMINT d0 = v->value.arr->dim[0];
    if (d0 != 2 && d0 != 3) KWO_Message(KWO_M_PLOTS_BADDIM, MSG_LONGJMP);
    // Further dimensions are folded together: a [3, 4, 2] array has 24 elements and gives 8
    // vertices.
    return v->value.arr->n_elts / d0;
  }
  int64_t count = 0;
  for (int i = 0; i < nargs; i++) {
    KWO_VARIABLE *v = args[i];
    // In the separate X, Y, Z form a scalar stands for one vertex and skips the length test below.
    if (!(v->flags & VAR_ARRAY)) {
      if (v->type == TYP_STRUCT || v->type == TYP_UNDEFINED) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
      count = 1;
      continue;
    }
    if (v->type == TYP_STRUCT || v->value.arr->file_unit) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
    if (v->value.arr->n_elts >= kMax) KWO_MessageVE_NOMEMINT64(v, MSG_LONGJMP);
    // Each array must match the count left by the argument before it.
    if (i > 0 && v->value.arr->n_elts != count) KWO_Message(KWO_M_BADARRAYLENGTHS, MSG_LONGJMP);
    count = v->value.arr->n_elts;
  }
  return count;
}

namespace {

// The new vertices of a data call, converted before the store changes so a
// failed conversion leaves the vertices as they were.
std::vector<double> read_new(const Rec &r, int nargs, KWO_VARIABLE **args, int64_t N) {
  // Filled with zeros so that 2-D input, or a call without Z, gets z = 0.
  std::vector<double> out(static_cast<size_t>(3 * N), 0.0);
  // Values pass through the store's type even though they are returned as doubles, so ranges
  // computed from them match what will be stored.
  const int t = store_type(r);
  auto at = [&](KWO_VARIABLE *c, int64_t i) -> double {
    if (!(c->flags & VAR_ARRAY)) return t == TYP_FLOAT ? c->value.f : c->value.d;
    return t == TYP_FLOAT ? reinterpret_cast<float *>(c->value.arr->data)[i]
                          : reinterpret_cast<double *>(c->value.arr->data)[i];
  };
  if (nargs == 1) {
    KWO_VARIABLE *c = KWO_VarTypeConvert(args[0], t);
    // The conversion may hand back the argument itself, which belongs to the caller; the guard
    // takes a new variable only.
    Tmp guard(c != args[0] ? c : nullptr);
    const int64_t d = c->value.arr->dim[0];
    // With d = 2, vertex 3 reads elements 6 and 7 into out[9] and out[10], and out[11] keeps its
    // zero.
    for (int64_t j = 0; j < N; j++)
      for (int k = 0; k < d; k++) out[3 * j + k] = at(c, d * j + k);
    return out;
  }
  for (int a = 0; a < nargs && a < 3; a++) {
    KWO_VARIABLE *c = KWO_VarTypeConvert(args[a], t);
    Tmp guard(c != args[a] ? c : nullptr);
    const bool arr = (c->flags & VAR_ARRAY) != 0;
    for (int64_t j = 0; j < N; j++) out[3 * j + a] = at(c, arr ? j : 0);
  }
  return out;
}

}  // namespace

// Replaces the cyclic run start..finish by N new vertices; 0 after a
// refusal recorded in the call.
int replace_verts(Rec &r, int64_t start, int64_t finish, int nargs, KWO_VARIABLE **args, int64_t N, double mn[3],
                  double mx[3], int mode, KWO_OG_CALL *call) {
  std::vector<double> fresh = read_new(r, nargs, args, N);
  const int64_t n = *r.nused;
  // A negative finish means a run as long as the new data. An append has start = n, so its run
  // ends at n + N - 1 and leaves no tail.
  if (finish < 0) finish = start + N - 1;
  int64_t count;
  std::vector<int64_t> slot(static_cast<size_t>(N));
  // The run wraps past the last vertex, so what survives is the stretch from finish + 1 to start -
  // 1. With n = 10, start = 8, finish = 1 and N = 4, vertices 2 to 7 stay and count is 6 + 4 = 10.
  if (finish < start) {
    const int64_t k = finish + 1;
    count = (start - k) + N;
    if (!reserve(r, std::max(count, n), call)) return 0;
    // When the new data is longer than the part of the run at the front, the survivors stay in
    // place: in that example the slots are 8, 9, 0, 1. Cyclic order is kept.
    if (k < N) {
      for (int64_t j = 0; j < N; j++) slot[j] = j < N - k ? start + j : j - (N - k);
    } else {
      // Otherwise the new vertices all fit at the front and the survivors close up behind them:
      // with N = 1, vertices 2 to 7 move to 1 to 6.
      move_verts(r, k, N, start - k);
      for (int64_t j = 0; j < N; j++) slot[j] = j;
    }
  } else {
    // Vertices after the run shift to make or close room. With n = 10, start = 2, finish = 4 and N
    // = 5, the tail of 5 moves from 5 to 7 and count is 12.
    const int64_t tail = finish < n ? n - finish - 1 : 0;
    count = start + N + tail;
    if (!reserve(r, std::max(count, n), call)) return 0;
    // Must come before the new vertices are written, which would otherwise overwrite the tail when
    // the data grows.
    move_verts(r, finish + 1, start + N, tail);
    for (int64_t j = 0; j < N; j++) slot[j] = start + j;
  }
  // reserve accepts a missing store when no vertices are needed, so it is tested again before
  // writing.
  if (!store(r)) {
    refuse(call, KWO_M_OBJREF_BAD, "KWOanROI data");
    return 0;
  }
  for (int k = 0; k < 3; k++) mn[k] = mx[k] = N > 0 ? fresh[k] : 0.0;
  for (int64_t j = 0; j < N; j++) {
    set_vertex(r, slot[j], &fresh[3 * j]);
    widen(mn, mx, &fresh[3 * j]);
  }
  *r.nused = static_cast<KWO_LONG>(count);
  *r.flags |= kChanged;
  // An append can only widen the cached ranges, so they are updated in place. Any other change may
  // remove the vertex that set a limit, which needs a full pass. Ranges that were already stale
  // keep their flag and are recomputed on the next read.
  if (start == n) {
    double *rg[3] = {r.xr, r.yr, r.zr};
    for (int k = 0; k < 3; k++) {
      if (count == N) rg[k][0] = mn[k], rg[k][1] = mx[k];
      else rg[k][0] = std::min(rg[k][0], mn[k]), rg[k][1] = std::max(rg[k][1], mx[k]);
    }
  } else {
    *r.flags |= kRangesStale;
  }
  double p[3];
  // The ranges handed back can also cover the neighbours of the changed run, bit 1 for the vertex
  // before and bit 2 for the one after. Neighbours are not looked up across the ends of the list.
  if ((mode & 1) && start > 0 && start - 1 < count) get_vertex(r, start - 1, p), widen(mn, mx, p);
  if ((mode & 2) && finish + 1 < count) get_vertex(r, finish + 1, p), widen(mn, mx, p);
  *r.flags |= kPlaneStale;
  return 1;
}

namespace {

// One keyword table for each group of methods, built by the start-up routine at the end; the
// methods cannot run before that.
KWO_OG_TABLE *g_table = nullptr, *g_append = nullptr, *g_replace = nullptr, *g_remove = nullptr;



// Accepts null, since unfilled argument slots are null.
bool is_double(KWO_VARIABLE *v) { return v && v->type == TYP_DOUBLE; }

// Applies the keywords in a fixed order: BLOCK_SIZE before anything can grow the store, then
// DOUBLE, which decides the type DATA is stored in. A refusal is recorded in the call and later
// keywords are still handled, so the caller must check or raise it at the end.
void set_property(Rec &r, KWO_OG_CALL *call, bool type_allowed) {
  if (KWO_VARIABLE *v = KWO_ogKw(call, "BLOCK_SIZE")) {
    KWO_LONG64 b = og::long64_of(v);
    // A step of 0 or less would divide by zero when the store grows.
    if (b <= 0 || b > std::numeric_limits<KWO_LONG>::max()) refuse(call, KWO_M_KEYWORD_BADVAL, "BLOCK_SIZE");
    else *r.block = static_cast<KWO_LONG>(b);
  }
  // Looked up before DOUBLE is handled: when new data is coming, converting the old vertices would
  // be wasted work.
  KWO_VARIABLE *data = KWO_ogKw(call, "DATA");
  if (KWO_VARIABLE *v = KWO_ogKw(call, "DOUBLE")) {
    KWO_LONG old = *r.prec;
    *r.prec = og::long64_of(v) != 0 ? 1 : 0;
    // The store still has its old type here although the precision field has changed;
    // replace_verts below has it rebuilt.
    if (KWO_VARIABLE *s = store(r); s && !data && old != *r.prec && *r.nused > 0) {
      KWO_VARIABLE *c = KWO_VarTypeConvert(s, store_type(r));
      Tmp guard(c != s ? c : nullptr);
      // Only the used vertices are stored again.
      KWO_MEMINT dims[2] = {3, *r.nused};
      KWO_VARIABLE *used = nullptr;
      UCHAR *d = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(c->type, 2, dims, KWO_ARR_INI_NOP, &used));
      Tmp g2(used);
      std::memcpy(d, c->value.arr->data, static_cast<size_t>(3 * *r.nused) * c->value.arr->elt_len);
      double mn[3], mx[3];
      KWO_VARIABLE *args[1] = {used};
      // Replaces vertices 0 to n - 1 by their converted copies. The count stays the same, but
      // reserve sees the type mismatch and builds a new store.
      replace_verts(r, 0, *r.nused - 1, 1, args, *r.nused, mn, mx, 0, call);
    } else if (s && !data && old != *r.prec) {
      // With no used vertices there is nothing to convert, so the store is just remade with one
      // block in the new type.
      reserve(r, 0, call);
    }
  }
  if (data) {
    // DOUBLE data raises the precision unless the DOUBLE keyword decides it. FLOAT data does not
    // lower it.
    if (!KWO_ogKw(call, "DOUBLE") && is_double(data)) *r.prec = 1;
    // A plain scalar as DATA empties the region. The store and its capacity stay for later use.
    if (!(data->flags & VAR_ARRAY) && data->type != TYP_STRUCT && data->type != TYP_UNDEFINED) {
      *r.nused = 0;
      for (double *rg : {r.xr, r.yr, r.zr}) rg[0] = rg[1] = 0.0;
      *r.flags &= ~kRangesStale;
    } else if (!(data->flags & VAR_ARRAY) || data->type == TYP_STRUCT) {
      refuse(call, KWO_M_NOTARRAY, KWO_VarName(data));
    } else if (data->value.arr->n_elts >= (KWO_MEMINT{1} << 31)) {
      refuse(call, KWO_M_NOMEMINT64, KWO_VarName(data));
    } else if (data->value.arr->dim[0] != 2 && data->value.arr->dim[0] != 3) {
      refuse(call, KWO_M_PLOTS_BADDIM, nullptr);
    } else {
      int64_t N = data->value.arr->n_elts / data->value.arr->dim[0];
      double mn[3], mx[3];
      KWO_VARIABLE *args[1] = {data};
      // The whole list is replaced: 5 vertices over 8 give start 0, finish 7, no tail and a count
      // of 5. For an empty region finish is -1, which means as long as the new data.
      if (N > 0) replace_verts(r, 0, *r.nused - 1, 1, args, N, mn, mx, 0, call);
    }
  }
  if (KWO_VARIABLE *v = KWO_ogKw(call, "INTERIOR")) {
    if (og::long64_of(v) != 0) *r.flags |= kInterior;
    else *r.flags &= ~kInterior;
  }
  if (type_allowed) {
    if (KWO_VARIABLE *v = KWO_ogKw(call, "TYPE")) {
      KWO_LONG64 t = og::long64_of(v);
      if (t < 0 || t > 2) refuse(call, KWO_M_KEYWORD_BADVAL, "TYPE");
      else *r.type = static_cast<KWO_LONG>(t);
    }
  }
}

}  // namespace

// Leaves flags, ranges and plane as they are, so it suits an object that is going away or whose
// creation failed.
void free_verts(Rec &r) {
  og_attr::drop(r.data);
  *r.nalloc = 0;
  *r.nused = 0;
}

namespace {

// The answer is a copy in a temporary, so a caller changing it cannot touch the cached ranges.
KWO_VARIABLE *dvec2(const double *p) {
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 2, KWO_ARR_INI_NOP, &v));
  d[0] = p[0], d[1] = p[1];
  return v;
}

// Range getters go through here, so a stale range is recomputed on first read and reused by the
// next getter.
Rec fresh(KWO_HEAPVAR *s) {
  Rec r = rec_of(s);
  if (*r.flags & kRangesStale) update_ranges(r);
  return r;
}
KWO_VARIABLE *get_block(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*rec_of(s).block); }
KWO_VARIABLE *get_double(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*rec_of(s).prec == 1 ? 1 : 0);
}
KWO_VARIABLE *get_interior(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong((*rec_of(s).flags >> 4) & 1);
}
KWO_VARIABLE *get_nverts(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*rec_of(s).nused); }
KWO_VARIABLE *get_type(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*rec_of(s).type); }
KWO_VARIABLE *get_xr(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return dvec2(fresh(s).xr); }
KWO_VARIABLE *get_yr(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return dvec2(fresh(s).yr); }
KWO_VARIABLE *get_zr(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return dvec2(fresh(s).zr); }
// Returns a copy of the used vertices without the spare capacity. The output is cleared first, so
// an empty region leaves it undefined.
KWO_VARIABLE *get_data(KWO_HEAPVAR *s, KWO_VARIABLE *out, KWO_OG_CALL *) {
  if (!out) return nullptr;
  Rec r = rec_of(s);
  KWO_VARIABLE *st = store(r);
  KWO_Delvar(out);
  if (!st || *r.nused <= 0) return nullptr;
  KWO_MEMINT dims[2] = {3, *r.nused};
  KWO_VARIABLE *v = nullptr;
  char *d = KWO_MakeTempArray(st->type, 2, dims, KWO_ARR_INI_NOP, &v);
  std::memcpy(d, st->value.arr->data, static_cast<size_t>(3 * *r.nused) * st->value.arr->elt_len);
  return v;
}

// The flags say where each keyword is accepted: TYPE can be given at creation but not set later,
// and the counts and ranges can only be read. ALL has no getter because GETPROPERTY answers it
// itself.
const KWO_OG_PROP g_props[] = {
    {"BLOCK_SIZE", KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET, nullptr, get_block},
    {"DATA", KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET, nullptr, get_data},
    {"DOUBLE", KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET, nullptr, get_double},
    {"INTERIOR", KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET, nullptr, get_interior},
    {"TYPE", KWO_OG_INIT | KWO_OG_GET, nullptr, get_type},
    {"N_VERTS", KWO_OG_GET, nullptr, get_nverts},
    {"ROI_XRANGE", KWO_OG_GET, nullptr, get_xr},
    {"ROI_YRANGE", KWO_OG_GET, nullptr, get_yr},
    {"ROI_ZRANGE", KWO_OG_GET, nullptr, get_zr},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};
const char *const g_all_tags[] = {"BLOCK_SIZE", "DOUBLE",     "INTERIOR",   "N_VERTS",
                                  "ROI_XRANGE", "ROI_YRANGE", "ROI_ZRANGE", "TYPE", nullptr};
}  // namespace

const KWO_OG_PROP *analytic_props() { return g_props; }

// Sets the defaults, stores the vertices given as arguments, then applies the keywords. Returns
// false once a refusal is recorded. BLOCK_SIZE comes after the arguments, so 250 argument vertices
// get room for 300 whatever it says.
bool analytic_init(Rec &r, KWO_OG_CALL *call, int n, KWO_VARIABLE **plain) {
  *og::i16(r.hv, "KWOANROIVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *r.flags = 0, *r.nalloc = 0, *r.nused = 0, *r.block = 100, *r.data = 0, *r.type = 2, *r.prec = 0;
  const double plane[4] = {0, 0, 1, 0};
  std::copy(plane, plane + 4, r.plane);
  if (n >= 2) {
    for (int i = 1; i < n; i++)
      if (is_double(plain[i])) *r.prec = 1;
    // An explicit DOUBLE wins over the argument types and must be known before the vertices are
    // stored: DOUBLE = 0 with DOUBLE arguments keeps them as FLOAT.
    if (KWO_VARIABLE *d = KWO_ogKw(call, "DOUBLE")) *r.prec = og::long64_of(d) != 0 ? 1 : 0;
    int64_t N = count_verts(n - 1, plain + 1);
    double mn[3], mx[3];
    if (N > 0 && !replace_verts(r, 0, -1, n - 1, plain + 1, N, mn, mx, 0, call)) return false;
  }
  set_property(r, call, true);
  return !call->error;
}

void analytic_set(Rec &r, KWO_OG_CALL *call) { set_property(r, call, false); }

namespace {

#define ROI_RANGE_OUTPUTS                                                                        \
  {"XRANGE", KWO_OG_GET, nullptr, nullptr}, {"YRANGE", KWO_OG_GET, nullptr, nullptr}, {          \
    "ZRANGE", KWO_OG_GET, nullptr, nullptr                                                        \
  }
const KWO_OG_PROP g_append_props[] = {ROI_RANGE_OUTPUTS, {nullptr, 0, nullptr, nullptr}};
// START and FINISH are inputs inside a table that otherwise holds outputs, hence their different
// flag.
const KWO_OG_PROP g_replace_props[] = {ROI_RANGE_OUTPUTS,
                                       {"FINISH", KWO_OG_GETIN, nullptr, nullptr},
                                       {"START", KWO_OG_GETIN, nullptr, nullptr},
                                       {nullptr, 0, nullptr, nullptr}};
const KWO_OG_PROP g_remove_props[] = {ROI_RANGE_OUTPUTS,
                                      {"COUNT", KWO_OG_GETIN, nullptr, nullptr},
                                      {"START", KWO_OG_GETIN, nullptr, nullptr},
                                      {nullptr, 0, nullptr, nullptr}};

KWO_VARIABLE *roi_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  Rec r = rec_of(KWO_ogSelf(argv[0]));
  try {
    // The result can be ignored because the next line raises whatever refusal the call has
    // recorded.
    analytic_init(r, &call, n, plain);
    KWO_ogRaise(&call, MSG_LONGJMP);
  } catch (...) {
    // Frees the vertices already stored before passing the error on, so a failed creation keeps no
    // store.
    free_verts(r);
    throw;
  }
  return KWO_GettmpLong(1);
}

void roi_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  Rec r = method_self(&call, g_table, argc, argv, argk, KWO_OG_SET, plain);
  set_property(r, &call, false);
  KWO_ogRaise(&call, MSG_LONGJMP);
}

void roi_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  Rec r = method_self(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  // Done before the answers are collected, so the ranges are current for the single keywords and
  // for ALL.
  if (*r.flags & kRangesStale) update_ranges(r);
  KWO_ogAnswer(&call, r.hv, g_props);
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, r.hv, g_all_tags), all);
}

void roi_cleanup(int, KWO_VARIABLE *argv[], char *) {
  Rec r = rec_of(KWO_ogSelf(argv[0]));
  free_verts(r);
}

void answer_ranges(KWO_OG_CALL *call, const double mn[3], const double mx[3]) {
  const char *names[3] = {"XRANGE", "YRANGE", "ZRANGE"};
  for (int k = 0; k < 3; k++)
    if (KWO_VARIABLE *out = KWO_ogKw(call, names[k])) {
      double p[2] = {mn[k], mx[k]};
      KWO_VarCopy(dvec2(p), out);
    }
}

// START, FINISH or COUNT when given and not negative (-1 otherwise).
int64_t kw_index(KWO_OG_CALL *call, const char *kw, bool *given = nullptr) {
  KWO_VARIABLE *v = KWO_ogKw(call, kw);
  // Lets the caller tell a missing keyword from a negative one. Negative values come back
  // unchanged, so test for less than 0, not for -1.
  if (given) *given = v != nullptr;
  if (!v) return -1;
  KWO_LONG64 x = og::long64_of(v);
  return x;
}

// Shared body of APPENDDATA and REPLACEDATA: it works out the run to replace and leaves the
// storing to replace_verts. An append is a replacement that starts just past the last vertex.
void data_method(int argc, KWO_VARIABLE *argv[], char *argk, bool replace) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  int n = 0;
  Rec r = method_self(&call, replace ? g_replace : g_append, argc, argv, argk, KWO_OG_GET, plain, &n);
  int64_t N = count_verts(n - 1, plain + 1);
  if (N <= 0) return;
  const int64_t used = *r.nused;
  int64_t start = used, finish = -1;
  int mode = 1;
  if (replace) {
    mode = 3;
    int64_t s = kw_index(&call, "START"), f = kw_index(&call, "FINISH");
    // These reports return to the caller with the vertices untouched. For an empty region START
    // and FINISH are ignored.
    if (s >= used && used >= 1) return KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_RET, "START");
    if (f >= used && used >= 1) return KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_RET, "FINISH");
    // The run replaced cannot be longer than the list, even when more vertices are supplied.
    const int64_t m = std::min(N, used);
    // The missing end is derived from the length, wrapping round. With 10 vertices and 3 new ones:
    // neither keyword gives 7 to 9, FINISH = 1 alone gives start 9, and START = 8 alone gives
    // finish 0.
    if (used < 1) start = 0, finish = -1;
    else if (s < 0 && f < 0) start = std::max<int64_t>(used - N, 0), finish = used - 1;
    else if (s < 0) start = f - m + 1 < 0 ? f - m + 1 + used : f - m + 1, finish = f;
    else if (f < 0) start = s, finish = (s + m - 1) % used;
    else start = s, finish = f;
  }
  double mn[3], mx[3];
  if (!replace_verts(r, start, finish, n - 1, plain + 1, N, mn, mx, mode, &call)) KWO_ogRaise(&call, MSG_LONGJMP);
  answer_ranges(&call, mn, mx);
}

void roi_appenddata(int argc, KWO_VARIABLE *argv[], char *argk) { data_method(argc, argv, argk, false); }
void roi_replacedata(int argc, KWO_VARIABLE *argv[], char *argk) { data_method(argc, argv, argk, true); }

void roi_removedata(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  Rec r = method_self(&call, g_remove, argc, argv, argk, KWO_OG_GET, plain);
  const int64_t n = *r.nused;
  if (n == 0) return;
  bool start_given = false;
  int64_t count = KWO_ogKw(&call, "COUNT") ? kw_index(&call, "COUNT") : 1;
  int64_t start = kw_index(&call, "START", &start_given);
  // Without START the last vertices go: 10 vertices and COUNT = 3 start at 7. A negative result
  // then means COUNT exceeds the list, which is why the message below differs.
  if (!start_given) start = n - count;
  if (start < 0) {
    if (!start_given) return KWO_Message(KWO_M_ARRAY_TOOMANYELTS, MSG_RET);
    return KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_RET, "START");
  }
  if (start >= n) return KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_RET, "START");
  if (count < 0 || count > n) return KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_RET, "COUNT");
  if (!store(r)) return KWO_Message(KWO_M_OBJREF_BAD, MSG_RET, "KWOanROI data");
  // The run may wrap: 10 vertices, START = 8 and COUNT = 4 end at 11 % 10 = 1. A COUNT of 0
  // removes nothing but still reports ranges around START.
  const int64_t last = count > 0 ? (start + count - 1) % n : start;
  double p[3], mn[3], mx[3];
  // The reported ranges cover the removed vertices and both neighbours, so they are collected
  // before the move overwrites them.
  get_vertex(r, start, p);
  std::copy(p, p + 3, mn), std::copy(p, p + 3, mx);
  for (int64_t j = 1; j < count; j++) get_vertex(r, (start + j) % n, p), widen(mn, mx, p);
  // Here the neighbours do wrap: the one before vertex 0 is the last vertex.
  get_vertex(r, start == 0 ? n - 1 : start - 1, p), widen(mn, mx, p);
  get_vertex(r, last == n - 1 ? 0 : last + 1, p), widen(mn, mx, p);
  if (count > 0) {
    // After a wrapped removal the survivors lie in one stretch, which moves to the front: 2 to 7
    // become 0 to 5. Otherwise the tail closes the gap. Capacity is not reduced.
    if (last < start) move_verts(r, last + 1, 0, n - count);
    else move_verts(r, last + 1, start, n - 1 - last);
    *r.nused = static_cast<KWO_LONG>(n - count);
  }
  *r.flags |= kChanged | kRangesStale;
  answer_ranges(&call, mn, mx);
}

}  // namespace
}  // namespace roi

// Methods of the other region files.
KWO_VARIABLE *roi_computegeometry(int argc, KWO_VARIABLE *argv[], char *argk);
void roi_rotate(int argc, KWO_VARIABLE *argv[], char *argk);
void roi_scale(int argc, KWO_VARIABLE *argv[], char *argk);
void roi_translate(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *roi_computemask(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *roi_containspoints(int argc, KWO_VARIABLE *argv[], char *argk);
void roi_geom_init();
void roi_mask_init();
void roi_group_init();
void roi_draw_init();

namespace {
// The two numbers are the least and most arguments, counting the object. The methods above size
// their plain arrays to match, so raising a maximum means enlarging the array too.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(roi::roi_init), "KWOANROI::INIT", 1, 4, OG_KW, nullptr},
    {OG_FN(roi_computegeometry), "KWOANROI::COMPUTEGEOMETRY", 1, 1, OG_KW, nullptr},
    {OG_FN(roi_computemask), "KWOANROI::COMPUTEMASK", 1, 1, OG_KW, nullptr},
    {OG_FN(roi_containspoints), "KWOANROI::CONTAINSPOINTS", 2, 4, 0, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(roi::roi_cleanup), "KWOANROI::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(roi::roi_setproperty), "KWOANROI::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(roi::roi_getproperty), "KWOANROI::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(roi::roi_appenddata), "KWOANROI::APPENDDATA", 2, 4, OG_KW, nullptr},
    {OG_FN(roi::roi_replacedata), "KWOANROI::REPLACEDATA", 2, 4, OG_KW, nullptr},
    {OG_FN(roi::roi_removedata), "KWOANROI::REMOVEDATA", 1, 1, OG_KW, nullptr},
    {OG_FN(roi_rotate), "KWOANROI::ROTATE", 3, 3, OG_KW, nullptr},
    {OG_FN(roi_scale), "KWOANROI::SCALE", 2, 4, OG_KW, nullptr},
    {OG_FN(roi_translate), "KWOANROI::TRANSLATE", 2, 4, OG_KW, nullptr},
};
}  // namespace

// Start-up of the class. The keyword tables are made before the methods that use them are
// registered, and the set-up of the other region parts follows.
void roi_init() {
  using namespace roi;
  const KWO_OG_PROP *lists[] = {g_props};
  g_table = KWO_ogTableMake("KWOANROI", lists, 1);
  og::register_table("KWOANROI", g_table);
  const KWO_OG_PROP *append[] = {g_append_props}, *replace[] = {g_replace_props}, *remove[] = {g_remove_props};
  g_append = KWO_ogTableMake("KWOANROI", append, 1);
  g_replace = KWO_ogTableMake("KWOANROI", replace, 1);
  g_remove = KWO_ogTableMake("KWOANROI", remove, 1);
  // The second argument tells functions (1) from procedures (0); the counts come from the arrays,
  // so a new entry needs no change here.
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  roi_geom_init();
  roi_mask_init();
  roi_group_init();
  roi_draw_init();
}
