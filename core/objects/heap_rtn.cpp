// The routines that make, free and inspect pointers and heap variables:
// PTR_NEW, PTR_FREE, PTR_VALID, OBJ_VALID, HEAP_NOSAVE, HEAP_SAVE,
// HEAP_REFCOUNT, HEAP_DEBUG, and the registration of HEAP_GC and HEAP_FREE.
#include <cstring>
#include <vector>

#include "kwo.h"
#include "objects/heap_int.h"
#include "runtime/areas.h"

namespace {

// A temporary made by a conversion, freed when the routine leaves.
struct ConvTmp {
  // The value handed to the conversion, kept for comparison: when `v` is this same variable it
  // belongs to the caller and the destructor leaves it alone.
  KWO_VARIABLE *orig;
  KWO_VARIABLE *v;
  ~ConvTmp() {
    if (v && v != orig && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
  }
};

// The heap ids held by a POINTER or OBJREF value, copied so that freeing
// records cannot pull the value away under the loop.
std::vector<KWO_HVID> ids_of(KWO_VARIABLE *v) {
  // Works for scalars and arrays alike, since KWO_VarGetData gives the element count and data
  // address of either. The ids are not checked here: null and stale ones are copied too, so
  // callers look each one up.
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(v, &n, &data, 0);
  std::vector<KWO_HVID> ids(static_cast<size_t>(n));
  if (n) std::memcpy(ids.data(), data, static_cast<size_t>(n) * sizeof(KWO_HVID));
  return ids;
}

// Element data of a result made from a template.
template <typename T> T *result_like(KWO_VARIABLE *tmpl, int type, KWO_VARIABLE **res) {
  // Callers leave the elements they skip unwritten, so they count on the data starting out as
  // zero, which reads as null, false or a count of 0.
  return reinterpret_cast<T *>(KWO_VarMakeTempFromTemplate(tmpl, type, nullptr, res, 1));
}

// Frees one pointer record by id. A null id or one no longer in the table is ignored, so an id
// repeated in an array is freed at its first occurrence and skipped at the next.
void free_one(KWO_HVID id) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv) return;
  // An object is only ever deleted after its CLEANUP (OBJ_DESTROY).
  if (hv->flags & KWO_HV_OBJECT) return;
  // In use by the interpreter, or bound by reference to a parameter of a
  // running routine (f, *p, p): the free is left pending, so writes through
  // the parameter cannot land in a heap variable made later.
  if ((hv->value.flags2 & 0x1) || KWO_FrameBindsCell(&hv->value)) {
    // This bit marks the value as waiting. KWO_HeapRunPendingFrees clears it and comes back
    // through KWO_PtrFree once no frame binds the cell; defer_free keeps an id queued only once.
    hv->value.flags2 |= 0x2;
    kwo_heap::defer_free(id);
    return;
  }
  hv->flags |= KWO_HV_EXEMPT;
  // Unlinking rewrites the field that points at the record, so the slot is needed here, not the
  // record. The record leaves the table before its value is released, so a reference back to this
  // id inside the value no longer finds it.
  KWO_HEAPVAR **link = kwo_heap::find_link(id);
  if (!link) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "attempt to delete nonexistent pointer from hash table");
  kwo_heap::unlink_and_free(link);
}

// ---- PTR_NEW

struct PtrNewKw {
  int free_required;
  KWO_LONG allocate_heap, no_copy;
};
// The offsets are relative to the PtrNewKw passed to KWO_KWProcessByOffset, so the table and the
// struct must change together. The row with a null name ends the table.
KWO_KWDEF g_ptr_new_kw[] = {
    {"ALLOCATE_HEAP", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(PtrNewKw, allocate_heap)},
    {"NO_COPY", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(PtrNewKw, no_copy)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// ---- PTR_VALID and OBJ_VALID

struct ValidKw {
  int free_required;
  KWO_LONG cast;
  // Tells whether COUNT was given; `count` is used only when this is set as well.
  int count_there;
  KWO_VARIABLE *count;
  KWO_LONG get_heap_identifier;
};
KWO_KWDEF g_valid_kw[] = {
    {"CAST", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(ValidKw, cast)},
    {"COUNT", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(ValidKw, count_there)),
     KWO_KW_OFFSETOF2(ValidKw, count)},
    {"GET_HEAP_IDENTIFIER", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(ValidKw, get_heap_identifier)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *null_of(int type) { return type == TYP_POINTER ? KWO_GettmpPtr(0) : KWO_GettmpObjRef(0); }

// Lists every record of one kind, bucket by bucket and with falling ids inside a bucket, so the
// result is not sorted. With 1051 buckets, ids 1, 2 and 1052 come out as 1052, 1, 2, because 1052
// % 1051 is 1.
KWO_VARIABLE *all_of_kind(int type, uint32_t kind) {
  kwo_heap::Table &t = kwo_heap::table();
  std::vector<KWO_HVID> ids;
  for (KWO_MEMINT b = 0; b < t.size; ++b)
    for (KWO_HEAPVAR *hv = t.buckets[b]; hv; hv = hv->next)
      if (hv->flags & kind) ids.push_back(hv->id);
  // With nothing to list the result is a scalar null reference, not an array.
  if (ids.empty()) return null_of(type);
  KWO_VARIABLE *res;
  char *data = KWO_MakeTempVector(type, static_cast<KWO_MEMINT>(ids.size()), KWO_ARR_INI_ZERO, &res);
  std::memcpy(data, ids.data(), ids.size() * sizeof(KWO_HVID));
  // The memcpy above counts nothing, so the references now held by the result are added here.
  KWO_HeapIncrRefCount(ids.data(), static_cast<KWO_MEMINT>(ids.size()));
  return res;
}

// Turns ids into references of the wanted type, in the shape of the argument. Ids without a live
// record become null, and each reference written is counted for the result.
KWO_VARIABLE *cast_to(KWO_VARIABLE *arg, int type, uint32_t kind) {
  KWO_VARIABLE *res;
  if (arg->type == TYP_POINTER || arg->type == TYP_OBJREF) {
    auto *out = result_like<KWO_HVID>(arg, type, &res);
    // A pointer is never turned into an object reference or the reverse: every element stays null.
    if (arg->type != type) return res;
    std::vector<KWO_HVID> ids = ids_of(arg);
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] && KWO_HeapVarHashFind(ids[i])) {
        std::memcpy(out + i, &ids[i], sizeof(KWO_HVID));
        KWO_HeapIncrRefCount(&ids[i], 1);
      }
    return res;
  }
  ConvTmp conv{arg, KWO_VarTypeConvert(arg, TYP_LONG)};
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(conv.v, &n, &data, 0);
  auto *out = result_like<KWO_HVID>(conv.v, type, &res);
  for (KWO_MEMINT i = 0; i < n; ++i) {
    KWO_LONG l;
    std::memcpy(&l, data + i * static_cast<KWO_MEMINT>(sizeof l), sizeof l);
    // A negative LONG wraps into the upper half of the id range: -2 looks up id 4294967294.
    auto id = static_cast<KWO_HVID>(l);
    KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
    // A plain number can name a record of either kind, so the kind is checked here; above, the
    // argument's type already settles it.
    if (hv && (hv->flags & kind)) {
      std::memcpy(out + i, &id, sizeof id);
      KWO_HeapIncrRefCount(&id, 1);
    }
  }
  return res;
}

// Shared body of PTR_VALID and OBJ_VALID. Without an argument it lists all records of the kind;
// otherwise CAST takes precedence over GET_HEAP_IDENTIFIER, and with neither the result is a byte
// per element.
KWO_VARIABLE *heap_valid(int argc, KWO_VARIABLE *argv[], char *argk, int type, uint32_t kind) {
  ValidKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_valid_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  kwo_heap::Table &t = kwo_heap::table();
  // COUNT reports how many records of the kind the table holds, not how many elements of the
  // argument are valid: with five live pointers, testing a single one still gives 5.
  KWO_MEMINT start_count = kind == KWO_HV_POINTER ? t.pointers : t.objects;
  KWO_VARIABLE *res;
  KWO_VARIABLE *arg = n > 0 ? plain[0] : nullptr;
  if (!arg) {
    res = all_of_kind(type, kind);
  } else if (kw.cast) {
    res = cast_to(arg, type, kind);
  } else if (kw.get_heap_identifier) {
    if (arg->type == TYP_UNDEFINED) {
      res = KWO_GettmpULong(0);
    } else {
      auto *out = result_like<KWO_ULONG>(arg, TYP_ULONG, &res);
      // References of the other kind are not an error; their elements stay 0.
      if (arg->type == type) {
        std::vector<KWO_HVID> ids = ids_of(arg);
        for (size_t i = 0; i < ids.size(); ++i)
          if (ids[i] && KWO_HeapVarHashFind(ids[i])) out[i] = ids[i];
      }
    }
  } else {
    if (arg->type == TYP_UNDEFINED) {
      res = KWO_GettmpByte(0);
    } else {
      auto *out = result_like<UCHAR>(arg, TYP_BYTE, &res);
      if (arg->type == type) {
        std::vector<KWO_HVID> ids = ids_of(arg);
        for (size_t i = 0; i < ids.size(); ++i) out[i] = (ids[i] && KWO_HeapVarHashFind(ids[i])) ? 1 : 0;
      }
    }
  }
  // Stored only after the result is built, since COUNT may name the same variable as the argument.
  if (kw.count_there && kw.count) KWO_StoreScalarMEMINT(kw.count, start_count);
  return res;
}

// ---- HEAP_REFCOUNT

struct RefcountKw {
  int free_required;
  KWO_LONG disable, enable;
  int is_enabled_there;
  KWO_VARIABLE *is_enabled;
};
KWO_KWDEF g_refcount_kw[] = {
    {"DISABLE", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(RefcountKw, disable)},
    {"ENABLE", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(RefcountKw, enable)},
    {"IS_ENABLED", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(RefcountKw, is_enabled_there)),
     KWO_KW_OFFSETOF2(RefcountKw, is_enabled)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

void require_heap_type(KWO_VARIABLE *v) {
  if (v->type != TYP_POINTER && v->type != TYP_OBJREF) KWO_MessageVarError(KWO_M_REQHEAPVAR, v, MSG_LONGJMP);
}

}  // namespace

extern "C" {

KWO_EXPORT KWO_VARIABLE *KWO_PtrNew(int argc, KWO_VARIABLE *argv[], char *argk) {
  PtrNewKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_ptr_new_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *res = KWO_Gettmp();
  res->type = TYP_POINTER;
  // Makes the temporary a proper null pointer before KWO_HeapVarNew runs, which may leave by a
  // long jump. It is also the result when neither a value nor ALLOCATE_HEAP is given.
  res->value.hvid = 0;
  if (n > 0) {
    // The reference made at creation is the result's.
    KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, plain[0], kw.no_copy ? KWO_HVNEW_MOVE : 0, MSG_LONGJMP);
    res->value.hvid = hv->id;
  } else if (kw.allocate_heap) {
    // An undefined source makes KWO_HeapVarNew create the record with its value marked VAR_NULL.
    KWO_VARIABLE undef{};
    KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, &undef, 0, MSG_LONGJMP);
    res->value.hvid = hv->id;
  }
  return res;
}

KWO_EXPORT void KWO_PtrFree(int argc, KWO_VARIABLE *argv[], char *argk) {
  // All arguments are checked before anything is freed, so a wrong type in a later one leaves the
  // earlier pointers intact.
  for (int i = 0; i < argc; ++i)
    if (argv[i]->type != TYP_POINTER) KWO_MessageVarError(KWO_M_REQPTR, argv[i], MSG_LONGJMP);
  for (int i = 0; i < argc; ++i)
    for (KWO_HVID id : ids_of(argv[i])) free_one(id);
}

KWO_EXPORT KWO_VARIABLE *KWO_PtrValid(int argc, KWO_VARIABLE *argv[], char *argk) {
  return heap_valid(argc, argv, argk, TYP_POINTER, KWO_HV_POINTER);
}

KWO_EXPORT KWO_VARIABLE *KWO_ObjValid(int argc, KWO_VARIABLE *argv[], char *argk) {
  return heap_valid(argc, argv, argk, TYP_OBJREF, KWO_HV_OBJECT);
}

}  // extern "C"

namespace {

// Marks just the records named by the argument; what their values refer to is not followed.
void heap_nosave(int argc, KWO_VARIABLE *argv[], char *argk) {
  require_heap_type(argv[0]);
  for (KWO_HVID id : ids_of(argv[0]))
    if (KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr) hv->flags |= KWO_HV_NOSAVE;
}

// With one argument this only queries; a second one also sets the state, nonzero to save and zero
// not to. Null and stale references report 0.
KWO_VARIABLE *heap_save(int argc, KWO_VARIABLE *argv[], char *argk) {
  require_heap_type(argv[0]);
  bool set = argc > 1;
  KWO_LONG save = set ? KWO_LongScalar(argv[1]) : 0;
  std::vector<KWO_HVID> ids = ids_of(argv[0]);
  KWO_VARIABLE *res;
  auto *out = result_like<UCHAR>(argv[0], TYP_BYTE, &res);
  // Every element reports the state before the call, repeated ids included.
  for (size_t i = 0; i < ids.size(); ++i) {
    KWO_HEAPVAR *hv = ids[i] ? KWO_HeapVarHashFind(ids[i]) : nullptr;
    if (hv) out[i] = (hv->flags & KWO_HV_NOSAVE) ? 0 : 1;
  }
  if (set)
    for (KWO_HVID id : ids) {
      KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
      if (!hv) continue;
      if (save)
        hv->flags &= ~static_cast<uint32_t>(KWO_HV_NOSAVE);
      else
        hv->flags |= KWO_HV_NOSAVE;
    }
  return res;
}

// Without an argument it works on the global counting switch and returns 1. With one it returns
// each record's count and works on the records' own exemption. DISABLE wins over ENABLE in both
// cases.
KWO_VARIABLE *heap_refcount(int argc, KWO_VARIABLE *argv[], char *argk) {
  RefcountKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_refcount_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  bool want_enabled = kw.is_enabled_there && kw.is_enabled;
  if (n == 0) {
    if (kw.disable)
      kwo_heap::set_counting(false);
    else if (kw.enable)
      kwo_heap::set_counting(true);
    if (want_enabled) {
      KWO_ALLTYPES v{};
      // Read after the switch has been set, so IS_ENABLED reports the new state.
      v.l = KWO_HeapRefCount_IsEnabled();
      KWO_StoreScalar(kw.is_enabled, TYP_LONG, &v);
    }
    return KWO_GettmpLong(1);
  }
  KWO_VARIABLE *arg = plain[0];
  bool heap_type = arg->type == TYP_POINTER || arg->type == TYP_OBJREF;
  // Plain numbers are taken as heap ids. Unlike a CAST in PTR_VALID, either kind of record is
  // accepted.
  ConvTmp conv{arg, heap_type ? arg : KWO_VarTypeConvert(arg, TYP_ULONG)};
  std::vector<KWO_HVID> ids = ids_of(conv.v);
  KWO_VARIABLE *res;
  auto *out = result_like<KWO_LONG>(conv.v, TYP_LONG, &res);
  KWO_VARIABLE *en = nullptr;
  KWO_LONG *en_out = want_enabled ? result_like<KWO_LONG>(conv.v, TYP_LONG, &en) : nullptr;
  for (size_t i = 0; i < ids.size(); ++i) {
    KWO_HEAPVAR *hv = ids[i] ? KWO_HeapVarHashFind(ids[i]) : nullptr;
    if (!hv) continue;
    // The count is still kept for an exempt record, but decr_all does not destroy it at 0, and
    // HEAP_GC keeps it along with what it refers to.
    out[i] = hv->refcount;
    if (kw.disable)
      hv->flags |= KWO_HV_EXEMPT;
    else if (kw.enable)
      hv->flags &= ~static_cast<uint32_t>(KWO_HV_EXEMPT);
    if (en_out) en_out[i] = (hv->flags & KWO_HV_EXEMPT) ? 0 : 1;
  }
  if (en) KWO_VarCopy(en, kw.is_enabled);
  return res;
}

// Watches one id at a time. Without an argument the id becomes 0, which record_made takes as no
// watch at all.
void heap_debug(int argc, KWO_VARIABLE *argv[], char *argk) {
  kwo_heap::set_debug_id(argc > 0 ? static_cast<KWO_HVID>(KWO_LongScalar(argv[0])) : 0);
}

// The cast hides the entry's signature from the compiler: entries in heap_functions must return a
// KWO_VARIABLE pointer, those in heap_procedures nothing.
#define RTN(entry, name, lo, hi, fl) \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi, (fl) | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
KWO_SYSFUN_DEF2 heap_functions[] = {
    RTN(heap_refcount, "HEAP_REFCOUNT", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
    RTN(heap_save, "HEAP_SAVE", 1, 2, 0),
    RTN(KWO_ObjValid, "OBJ_VALID", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
    RTN(KWO_PtrNew, "PTR_NEW", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
    RTN(KWO_PtrValid, "PTR_VALID", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
};
KWO_SYSFUN_DEF2 heap_procedures[] = {
    RTN(heap_debug, "HEAP_DEBUG", 0, 1, 0),
    RTN(kwo_heap_free_routine, "HEAP_FREE", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
    RTN(KWO_HeapVarGC, "HEAP_GC", 0, 0, KWO_SYSFUN_DEF_F_KEYWORDS),
    RTN(heap_nosave, "HEAP_NOSAVE", 1, 1, 0),
    RTN(KWO_PtrFree, "PTR_FREE", 0, 65535, 0),
};
#undef RTN

}  // namespace

// The second argument tells functions (1) from procedures (0). The counts come from the array
// sizes, so a new row needs no change here.
void kwo_register_heap_routines(void) {
  KWO_SysRtnAdd(heap_functions, 1, static_cast<int>(sizeof heap_functions / sizeof heap_functions[0]));
  KWO_SysRtnAdd(heap_procedures, 0, static_cast<int>(sizeof heap_procedures / sizeof heap_procedures[0]));
}
