// Keyword processing of built-in routine calls: matching (abbreviated) names
// against a routine's keyword table, converting and storing the values into
// the routine's record, _EXTRA / _STRICT_EXTRA pass-through, and the per-frame
// cleanup stack that releases what processing allocated.
#include "kwo.h"
#include "compiler/interp_int.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Level nodes and item nodes come from separate pools, and release_level has to hand each node
// back to the pool it was taken from.
KWO_INTERP_POOL(g_level_pool);
KWO_INTERP_POOL(g_item_pool);

// State of one processing call.
struct KwCall {
  // Entries must be sorted by keyword, since get_kwrd finds them by binary search.
  KWO_KWDEF *table;   // first real entry
  int n;              // number of real entries
  // An entry belongs to the routine being called when its own mask shares a bit with this one.
  int mask;
  char *base;         // record address, or null for absolute addresses
  // Zero means that this call has pushed no cleanup level yet; item_add pushes one with the first
  // item and sets it to 1.
  int *free_required;
  bool by_offset;
};

// With a base, the field pointer is really a byte offset: a field of 16 and a record at 0x1000
// give 0x1010. Offset 0 is where KWO_KWProcessByOffset keeps its free flag, so a null value or
// specified field can mean that there is none, and callers test those two before coming here.
inline char *kw_addr(const KwCall &c, const void *field) {
  return c.base ? c.base + reinterpret_cast<intptr_t>(field) : (char *)field;
}

const char *routine_name() {
  // A built-in called by name from native code is not the current one.
  if (KWO_SYSFUN_DEF2 *n = kwo_native_builtin(); n && n->name) return n->name;
  KWO_SYSFUN_DEF2 *r = KWO_InterpCurrentSysrtn();
  if (r && r->name) return r->name;
  return kwo_interp_method_name();
}

// The new level becomes the head of the current frame's chain. KWO_KWFree takes off that same
// head, so levels are released in the reverse order of their pushing.
KWO_KW_CLEANUP *level_push() {
  KWO_FRAME *f = KWO_FrameCurrent;
  auto *lv = static_cast<KWO_KW_CLEANUP *>(
      KWO_LinkNodeAlloc(g_level_pool, 32,
                        sizeof(KWO_KW_CLEANUP), "Keyword cleanup stack", MSG_LONGJMP, nullptr));
  lv->items = nullptr;
  lv->prev = f ? f->kw_cleanup : nullptr;
  if (f) KWO_FrameCold(f)->kw_cleanup = lv;
  return lv;
}

// The level is pushed with the first item, so a call that allocates nothing leaves the flag at 0
// and needs no KWO_KWFree. Later items of the call join the level at the head of the frame's
// chain.
KWO_KW_CLEANUP_ITEM *item_add(KwCall &c, int kind) {
  if (*c.free_required == 0) {
    level_push();
    *c.free_required = 1;
  }
  KWO_FRAME *f = KWO_FrameCurrent;
  KWO_KW_CLEANUP *lv = f ? f->kw_cleanup : nullptr;
  if (!lv) lv = level_push();
  auto *it = static_cast<KWO_KW_CLEANUP_ITEM *>(KWO_LinkNodeAlloc(
      g_item_pool, 256, sizeof(KWO_KW_CLEANUP_ITEM), "Keyword cleanup stack list element", MSG_LONGJMP, nullptr));
  std::memset(it, 0, sizeof *it);
  it->kind = kind;
  it->next = lv->items;
  lv->items = it;
  return it;
}

void add_temp(KwCall &c, KWO_VARIABLE *v) {
  KWO_KW_CLEANUP_ITEM *it = item_add(c, 0);
  it->data.var = v;
  it->count = 1;
}

// Registers n descriptors stored at target when any owns dynamic text.
void add_strings(KwCall &c, KWO_STRING *target, KWO_MEMINT n) {
  // One dynamic text is enough to register the whole run; text that is not dynamic needs no
  // release.
  bool dyn = false;
  for (KWO_MEMINT i = 0; i < n && !dyn; i++) dyn = (target[i].stype & KWO_STRING_DYNAMIC) && target[i].s;
  if (!dyn) return;
  if (!c.by_offset) {
    // The item keeps just the address, so the target must stay in place with its descriptors until
    // the level is released.
    KWO_KW_CLEANUP_ITEM *it = item_add(c, 2);
    it->data.strs = target;
    it->count = n;
  } else if (n == 1) {
    // The descriptor is copied into the item, which can then release the text without reading the
    // record.
    KWO_KW_CLEANUP_ITEM *it = item_add(c, 1);
    it->data.str = *target;
    it->count = 1;
  } else {
    // Copies held in a temporary vector stay valid when the record is gone.
    KWO_MEMINT dims[1] = {n};
    KWO_VARIABLE *v = nullptr;
    char *data = KWO_MakeTempArray(TYP_STRING, 1, dims, 1, &v);
    std::memcpy(data, target, (size_t)n * sizeof(KWO_STRING));
    (void)dims;
    add_temp(c, v);
  }
}

void release_level(KWO_KW_CLEANUP *lv) {
  KWO_KW_CLEANUP_ITEM *it = lv->items;
  while (it) {
    // The link is read first because the node goes back to its pool before the loop moves on.
    KWO_KW_CLEANUP_ITEM *next = it->next;
    switch (it->kind) {
      case 0:
        // The flag is tested again at release: a variable that is no longer a temporary is left
        // alone.
        if (it->data.var && (it->data.var->flags & VAR_TEMPORARY)) KWO_Deltmp(it->data.var);
        break;
      case 1:
        KWO_StrDelete(&it->data.str, 1);
        break;
      case 2:
        KWO_StrDelete(it->data.strs, it->count);
        break;
      default:
        KWO_Message(KWO_M_INTERR, MSG_RET, "unexpected clean type in KWO_KWFree()");
        break;
    }
    KWO_LinkNodeFree(g_item_pool, it, sizeof(KWO_KW_CLEANUP_ITEM));
    it = next;
  }
  KWO_LinkNodeFree(g_level_pool, lv, sizeof(KWO_KW_CLEANUP));
}

int type_size(int t) { return KWO_TypeSizeFunc((unsigned)t); }

// Clears the value target of one entry marked with the zero flag.
// Value target of an entry; array and string-list entries name their
// descriptor by address in both forms.
char *value_target(const KwCall &c, const KWO_KWDEF *e) {
  if (!e->value) return nullptr;
  unsigned fl = e->flags;
  // Input-variable entries are told apart by all bits of their flag, not by the array bit alone;
  // their value is an ordinary field and goes through kw_addr.
  bool desc = (fl & KWO_KWF_ARRAY) && (fl & KWO_KWF_INPUT_VAR) != KWO_KWF_INPUT_VAR;
  return desc ? e->value : kw_addr(c, e->value);
}

// What is cleared depends on the kind of entry: a pointer for variables, one int for string lists,
// the whole buffer for arrays. The string-list test comes before the array test because string
// lists carry the array bit too.
void zero_entry(const KwCall &c, const KWO_KWDEF *e) {
  if (!e->value) return;
  char *t = value_target(c, e);
  unsigned fl = e->flags;
  if ((fl & KWO_KWF_INPUT_VAR) == KWO_KWF_INPUT_VAR || (fl & 0xB000) == KWO_KWF_OUTPUT) {
    std::memset(t, 0, sizeof(void *));
  } else if ((fl & KWO_KWF_STRLIST) == KWO_KWF_STRLIST) {
    auto *d = reinterpret_cast<KWO_KWSTRDESC *>(t);
    std::memset(kw_addr(c, d->target), 0, sizeof(int));
  } else if (fl & KWO_KWF_ARRAY) {
    auto *d = reinterpret_cast<KWO_KWARRDESC *>(t);
    // The full capacity is cleared, not the count in use: a 4-byte type with nmax 10 clears 40
    // bytes, so the buffer must hold nmax elements.
    std::memset(kw_addr(c, d->data), 0, (size_t)(type_size(e->type) * d->nmax));
  } else if (e->type == TYP_STRING) {
    std::memset(t, 0, sizeof(KWO_STRING));
  } else if (e->type != TYP_STRUCT && e->type != TYP_UNDEFINED) {
    std::memset(t, 0, (size_t)type_size(e->type));
  }
}

// Output entries and array entries without the value bit may leave their type undefined. For the
// others it decides the size and conversion of what is stored, so a bad table ends the call here,
// before anything is stored.
void check_entry_type(const KWO_KWDEF *e) {
  unsigned fl = e->flags;
  bool special = (fl & KWO_KWF_OUTPUT) || ((fl & KWO_KWF_ARRAY) && !(fl & KWO_KWF_VALUE));
  if (e->type == TYP_UNDEFINED && !special)
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Undefined type in keyword description");
  if (e->type == TYP_STRUCT) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Keyword of TYP_STRUCT is not allowed");
}

// Runs before any value is stored, so that a keyword left out of the call reads as not given. A
// value target is cleared only when its entry has the zero flag; otherwise the default that the
// caller put there stays. The mask is not looked at for fast-scan tables.
void clear_targets(KwCall &c, bool fast) {
  for (int i = 0; i < c.n; i++) {
    KWO_KWDEF *e = &c.table[i];
    if (!fast && !(e->mask & c.mask)) continue;
    check_entry_type(e);
    if (e->specified) *reinterpret_cast<int *>(kw_addr(c, e->specified)) = 0;
    if (e->flags & KWO_KWF_ZERO) zero_entry(c, e);
  }
}

bool begins_with(const char *entry, const char *name, size_t L) { return std::strncmp(entry, name, L) == 0; }

// Stores the value of the chosen entry.
void store_value(KwCall &c, KWO_KWDEF *e, KWO_VARIABLE *v, bool from_extra) {
  unsigned fl = e->flags;
  // An undefined value counts as a keyword that was not passed: the given flag stays 0 and the
  // target keeps its content. Output keywords are the exception, since an undefined variable is a
  // normal place for a result.
  bool defined = v->type != TYP_UNDEFINED;
  int *given = e->specified ? reinterpret_cast<int *>(kw_addr(c, e->specified)) : nullptr;
  char *t = value_target(c, e);

  if ((fl & KWO_KWF_VALUE) && !(fl & KWO_KWF_ARRAY)) {  // bit value
    if (!defined) return;
    if (given) *given = 1;
    // The bits are or-ed in, so several keywords can share one int: true values for entries with
    // bits 1 and 4 leave 5. A false value still sets the given flag but adds no bits.
    if (KWO_VarIsTrue(v, KWO_TRUE_NONZERO | 0) && t) *reinterpret_cast<int *>(t) |= (int)(fl & KWO_KWF_VALUE_BITS);
    return;
  }
  if ((fl & KWO_KWF_INPUT_VAR) == KWO_KWF_OUTPUT) {  // output
    if (given) *given = 1;
    // A constant or a temporary cannot carry a result back to the caller. The message jumps out,
    // so the pointer is not stored.
    if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
    // The target receives the address of the variable, not its value; the routine writes its
    // result through it.
    if (t) std::memcpy(t, &v, sizeof v);
    return;
  }
  if ((fl & KWO_KWF_INPUT_VAR) == KWO_KWF_INPUT_VAR) {  // input variable
    if (!defined) return;
    if (given) *given = 1;
    if (t) std::memcpy(t, &v, sizeof v);
    // The routine keeps a pointer to this temporary, so it has to live until the level is
    // released. Registering it also makes kwo_kw_claimed answer true, which stops extra_apply from
    // deleting it.
    if (from_extra && (v->flags & VAR_TEMPORARY)) add_temp(c, v);
    return;
  }
  if ((fl & KWO_KWF_STRLIST) == KWO_KWF_STRLIST) {  // string list
    if (!defined) return;
    if (given) *given = 1;
    auto *d = reinterpret_cast<KWO_KWSTRDESC *>(t);
    int *target = reinterpret_cast<int *>(kw_addr(c, d->target));
    // A value that is not a string is taken as the finished number and replaces the target, while
    // names are or-ed into what the target already holds. Names with the values 1 and 2 added to a
    // cleared target give 3.
    if (v->type != TYP_STRING) {
      *target = KWO_LongScalar(v);
      return;
    }
    KWO_MEMINT n;
    char *data;
    KWO_VarGetData(v, &n, &data, 0);
    if (n > 1 && !d->allow_multiple) KWO_Message(KWO_M_KEYWORD_SINGLEVALUE, MSG_LONGJMP, e->keyword);
    auto *s = reinterpret_cast<KWO_STRING *>(data);
    for (KWO_MEMINT i = 0; i < n; i++) {
      const char *txt = s[i].slen ? s[i].s : "";
      if (s[i].slen > 1000) KWO_Message(KWO_M_STRING_TOO_LONG, MSG_LONGJMP, txt);
      std::string up(txt);
      for (auto &ch : up) ch = (char)std::toupper((unsigned char)ch);
      // Names must match in full, with no abbreviation. The text was put in upper case above, so
      // the names in the list must be upper case to be found.
      const KWO_KWSTRDESC_ITEM *it = d->items;
      while (it && it->name && std::strcmp(it->name, up.c_str()) != 0) it++;
      // This message jumps out, which is why the item can be used below without another test.
      if (!it || !it->name) KWO_Message(KWO_M_KEYWORD_BADVALUE, MSG_LONGJMP, e->keyword, up.c_str());
      *target |= it->value;
    }
    return;
  }
  if (fl & KWO_KWF_ARRAY) {  // array keyword
    if (!defined) return;
    if (v->flags & VAR_STRUCT) KWO_MessageVE_NOSTRUCT(v, MSG_LONGJMP);
    if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
    if (given) *given = 1;
    auto *d = reinterpret_cast<KWO_KWARRDESC *>(t);
    KWO_MEMINT n;
    char *data;
    KWO_VarGetData(v, &n, &data, 0);
    // Both limits are inclusive: with nmin 2 and nmax 4, one element is refused and three are
    // stored. The upper limit also keeps the copy below within the buffer.
    if (n < d->nmin || n > d->nmax) {
      if (d->nmin == d->nmax)
        KWO_Message(KWO_M_KEYWORD_NBADEQ, MSG_LONGJMP, e->keyword, (int)d->nmin);
      else
        KWO_Message(KWO_M_KEYWORD_NBAD, MSG_LONGJMP, e->keyword, (int)d->nmin, (int)d->nmax);
    }
    // In the offset form d->n is itself an offset to a count in the record, and 0 means that no
    // count is wanted. The descriptor stays unchanged there; in the address form it receives the
    // count.
    if (c.by_offset) {
      if (d->n) std::memcpy(kw_addr(c, reinterpret_cast<void *>(d->n)), &n, sizeof n);
    } else {
      d->n = n;
    }
    char *dst = kw_addr(c, d->data);
    // The string descriptors of a temporary are taken over without copying the text, so exactly
    // one owner may be left. Either the temporary is registered whole and keeps the text, or its
    // descriptors are cleared and the target becomes the owner.
    if (e->type == TYP_STRING && v->type == TYP_STRING && (v->flags & VAR_TEMPORARY)) {
      std::memcpy(dst, data, (size_t)n * sizeof(KWO_STRING));
      if (from_extra && KWO_StrArrayHasDynamic(reinterpret_cast<KWO_STRING *>(data), n)) {
        add_temp(c, v);
      } else {
        // Without this, deleting the temporary would release the text that the target now points
        // to.
        std::memset(data, 0, (size_t)n * sizeof(KWO_STRING));
        add_strings(c, reinterpret_cast<KWO_STRING *>(dst), n);
      }
      return;
    }
    KWO_ConvertRun(data, dst, n, v->type, e->type, KWO_CONVERT_NORMAL);
    // The conversion has made strings of its own in the target, and these need a release.
    if (e->type == TYP_STRING) add_strings(c, reinterpret_cast<KWO_STRING *>(dst), n);
    return;
  }
  // scalar keyword
  if (!defined) return;
  if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
  KWO_MEMINT n = 1;
  char *data = nullptr;
  // An array of one element is accepted as a scalar; more elements or a structure are refused.
  if (v->flags & (VAR_ARRAY | VAR_STRUCT)) {
    KWO_VarGetData(v, &n, &data, 0);
    if (n > 1 || (v->flags & VAR_STRUCT)) KWO_MessageVarError(KWO_M_NOT1ELT, v, MSG_LONGJMP);
  } else {
    data = reinterpret_cast<char *>(&v->value);
  }
  if (given) *given = 1;
  // An entry without a target just reports through its given flag that the keyword was there.
  if (!t) return;
  // A plain scalar copy, so that the conversions below also work for a one-element array. For a
  // string it borrows the text of v and must not be deleted.
  KWO_VARIABLE one{};
  one.type = v->type;
  std::memcpy(&one.value, data, (size_t)type_size(v->type));
  switch (e->type) {
    // The value goes through a long and keeps its low byte: 300 is stored as 44.
    case TYP_BYTE: { UCHAR x = (UCHAR)KWO_LongScalar(&one); std::memcpy(t, &x, 1); break; }
    case TYP_INT: { KWO_INT x = (KWO_INT)KWO_LongScalar(&one); std::memcpy(t, &x, 2); break; }
    case TYP_LONG: { KWO_LONG x = KWO_LongScalar(&one); std::memcpy(t, &x, 4); break; }
    case TYP_FLOAT: { float x = (float)KWO_DoubleScalar(&one); std::memcpy(t, &x, 4); break; }
    case TYP_DOUBLE: { double x = KWO_DoubleScalar(&one); std::memcpy(t, &x, 8); break; }
    case TYP_UINT: { KWO_UINT x = (KWO_UINT)KWO_ULongScalar(&one); std::memcpy(t, &x, 2); break; }
    case TYP_ULONG: { KWO_ULONG x = KWO_ULongScalar(&one); std::memcpy(t, &x, 4); break; }
    case TYP_LONG64: { KWO_LONG64 x = KWO_MEMINTScalar(&one); std::memcpy(t, &x, 8); break; }
    case TYP_ULONG64: { KWO_ULONG64 x = KWO_ULong64Scalar(&one); std::memcpy(t, &x, 8); break; }
    case TYP_COMPLEX: case TYP_DCOMPLEX: case TYP_POINTER: case TYP_OBJREF:
      KWO_ConvertRun(data, t, 1, v->type, e->type, KWO_CONVERT_NORMAL);
      break;
    case TYP_STRING: {
      auto *dst = reinterpret_cast<KWO_STRING *>(t);
      if (v->type == TYP_STRING) {
        auto *src = reinterpret_cast<KWO_STRING *>(data);
        *dst = *src;
        // After the plain copy both descriptors point to the same text. Dynamic text needs a
        // single owner, so it is either moved or duplicated; other text can stay shared.
        if (src->stype & KWO_STRING_DYNAMIC) {
          if ((v->flags & VAR_TEMPORARY) && !(v->flags & VAR_ARRAY)) {
            std::memset(src, 0, sizeof *src);  // moved out of the temporary
          } else {
            // Variables and array temporaries keep their text, and the target gets its own copy.
            KWO_StrDup(dst, 1);
          }
        }
      } else {
        std::memset(dst, 0, sizeof *dst);
        KWO_ConvertRun(data, dst, 1, v->type, TYP_STRING, KWO_CONVERT_NORMAL);
      }
      add_strings(c, dst, 1);
      break;
    }
    case TYP_UNDEFINED:
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Undefined type in keyword description");
      break;
    case TYP_STRUCT:
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Keyword of TYP_STRUCT is not allowed");
      break;
    default:
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Bad type code in get_kwrd");
  }
}

// Matches one name and stores its value. lo is the call's moving lower bound.
// Answers false when the name was unknown and ignored.
bool get_kwrd(KwCall &c, const char *name, KWO_VARIABLE *v, int &lo, bool ignore_unknown, bool from_extra) {
  // Matching compares the first L characters, so any abbreviation fits. With COLOR, LINESTYLE,
  // THICK and the name TH, the search looks at entry 1, moves lo to 2, finds entry 2 and leaves lo
  // at 3. Since lo carries over to the next name, the names of a call must come in table order.
  size_t L = std::strlen(name);
  int lo_entry = lo;
  int hi = c.n - 1;
  int found = -1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int cmp = std::strncmp(name, c.table[mid].keyword, L);
    if (cmp < 0) hi = mid - 1;
    else if (cmp > 0) lo = mid + 1;
    else { found = mid; break; }
  }
  int chosen = -1;
  if (found >= 0) {
    // The hit may belong to another routine sharing the table. Its neighbours with the same
    // beginning are then tried, from the first one not below lo up to hi; entries above hi sort
    // after the name and cannot match.
    if (c.table[found].mask & c.mask) {
      chosen = found;
    } else {
      int i = found;
      while (i > 0 && i - 1 >= lo && begins_with(c.table[i - 1].keyword, name, L)) i--;
      for (; i <= hi; i++)
        if (begins_with(c.table[i].keyword, name, L) && (c.table[i].mask & c.mask)) { chosen = i; break; }
    }
  }
  if (chosen < 0) {
    // The entry just below the starting bound is the last one stored. If the name fits it, the
    // keyword was given twice: a second THICK starts at lo 3, finds nothing, and entry 2 gives the
    // duplicate message.
    if (lo_entry > 0 && begins_with(c.table[lo_entry - 1].keyword, name, L))
      KWO_Message(KWO_M_KEYWORD_DUP, MSG_LONGJMP, c.table[lo_entry - 1].keyword, routine_name());
    if (ignore_unknown) {
      // No one else will delete the tag's temporary: on a false answer extra_apply does not touch
      // the value again.
      if (from_extra && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
      return false;
    }
    KWO_Message(KWO_M_KEYWORD_BAD, MSG_LONGJMP, name, routine_name());
  }
  // The entries the name abbreviates sit together in the sorted table, but
  // entries of other routines sharing the table may lie between them: all
  // of them are looked at. A name that spells one entry in full is that
  // entry; else a second entry of this routine makes it ambiguous.
  {
    int first = chosen, last = chosen;
    while (first > 0 && begins_with(c.table[first - 1].keyword, name, L)) first--;
    while (last + 1 < c.n && begins_with(c.table[last + 1].keyword, name, L)) last++;
    // With entries X and XRANGE, the name X counts two matches but spells the first in full and
    // takes it; with XRANGE and XREG, the name XR is ambiguous.
    int exact = -1, matches = 0;
    for (int j = first; j <= last; j++) {
      if (!(c.table[j].mask & c.mask)) continue;
      matches++;
      if (c.table[j].keyword[L] == '\0') exact = j;
    }
    if (exact >= 0) chosen = exact;
    else if (matches > 1) KWO_Message(KWO_M_KEYWORD_AMBIGUOUS, MSG_LONGJMP, name);
  }
  lo = chosen + 1;
  store_value(c, &c.table[chosen], v, from_extra);
  return true;
}

// A structure passes one keyword for each tag. A string passes names, which are looked up among
// the variables that the current frame holds by reference. An undefined value passes nothing, and
// any other type is an error. Strict decides whether a name unknown to the table is an error or is
// ignored.
void extra_apply(KwCall &c, KWO_VARIABLE *v, bool strict) {
  if (v->type == TYP_UNDEFINED) return;
  if (v->flags & VAR_STRUCT) {
    KWO_STRUCTDEF *sd = v->value.s.sdef;
    for (int i = 0; i < sd->ntags; i++) {
      KWO_STRUCTDEF_TAG *tag = &sd->tags[i];
      KWO_VARIABLE *tv = KWO_StructGetTagValue(v, tag->id);
      // Tags come in any order, so each search starts again from the whole table. For the same
      // reason a tag that repeats an explicit keyword is no duplicate.
      int lo = 0;
      bool used = get_kwrd(c, tag->id->name, tv, lo, !strict, true);
      // A value that was stored but not claimed by the record is freed at once.
      if (used && (tv->flags & VAR_TEMPORARY) && !kwo_kw_claimed(tv)) KWO_Deltmp(tv);
    }
    return;
  }
  if (v->type == TYP_STRING) {
    KWO_FRAME *f = KWO_FrameCurrent;
    KWO_MEMINT n;
    char *data;
    KWO_VarGetData(v, &n, &data, 0);
    auto *s = reinterpret_cast<KWO_STRING *>(data);
    for (KWO_MEMINT i = 0; i < n; i++) {
      if (!s[i].slen) continue;
      KWO_IDENT *id = KWO_IdentHash(s[i].s, 0, 0x1 | 0x2, MSG_RET, nullptr);
      if (!id || !f) continue;
      // The search runs from the end, so the last of two entries with the same name is used.
      for (int k = f->ref_n - 1; k >= 0; k--) {
        if (f->ref_names[k] != id) continue;
        int lo = 0;
        // The variable itself is passed on, so an output keyword can reach it. It is not a value
        // made here, hence from_extra is false and it is not registered for cleanup.
        get_kwrd(c, id->name, f->ref_vars[k], lo, !strict, false);
        break;
      }
    }
    return;
  }
  KWO_MessageVarError(KWO_M_KEYWORD_BADEXTRA, v, MSG_LONGJMP);
}

// Targets are cleared first, then the explicit keywords are stored, and the extra value comes
// last, so a scalar it carries overwrites an explicit one of the same name. Answers the number of
// positional arguments.
int kw_process(int argc, KWO_VARIABLE *argv[], char *argk, KWO_KWDEF *table, KWO_VARIABLE *plain[], int mask,
               char *base, int *free_required, bool by_offset) {
  KwCall c{};
  c.mask = mask;
  c.base = base;
  c.free_required = free_required;
  c.by_offset = by_offset;
  bool fast = false, zeroed = false;
  if (table && table->keyword && table->keyword[0] == '\0') {
    // Fast-scan table: the header counts the entries and keeps the zero list mark.
    fast = true;
    KWO_KWDEF *hdr = table;
    table++;
    zeroed = (hdr->mask & KWO_KWHDR_ZEROED) != 0;
    // The first call counts the entries and keeps the count in the header's flags; the value field
    // then marks it as done. The header must therefore be writable, and the count must fit an
    // unsigned short.
    if (!hdr->value) {
      int n = 0;
      while (table[n].keyword) n++;
      // Entries a caller-zeroed table never clears are checked once here.
      if (zeroed)
        for (int i = 0; i < n; i++) check_entry_type(&table[i]);
      hdr->flags = (unsigned short)n;
      hdr->value = reinterpret_cast<char *>(1);
    }
    c.n = hdr->flags;
  } else if (table) {
    while (table[c.n].keyword) c.n++;
  }
  c.table = table;
  // A table with the zeroed mark relies on its caller to have cleared the given flags and values.
  if (!zeroed) clear_targets(c, fast);

  int npos = 0;
  int lo = 0;
  KWO_VARIABLE *extra = nullptr;
  bool strict = false;
  // argk holds one null-terminated string for each argument, empty for a positional one. The
  // strings "", "TH" make the first argument positional and the second the keyword TH. With a null
  // argk all arguments are positional.
  const char *k = argk;
  for (int i = 0; i < argc; i++) {
    if (!k || !*k) {
      // plain must have room for all positional arguments; without it they are just counted.
      if (plain) plain[npos] = argv[i];
      npos++;
    } else if (k[0] == '0' && (k[1] == 0 || (k[1] == '0' && k[2] == 0))) {
      if (extra) KWO_Message(KWO_M_KEYWORD_DUP, MSG_LONGJMP, "_EXTRA or _STRICT_EXTRA", routine_name());
      extra = argv[i];
      strict = k[1] == '0';
    } else {
      if (c.n == 0) KWO_Message(KWO_M_KEYWORD_BAD, MSG_LONGJMP, k, routine_name());
      get_kwrd(c, k, argv[i], lo, false, false);
    }
    if (k) k += std::strlen(k) + 1;
  }
  if (extra) extra_apply(c, extra, strict);
  return npos;
}

}  // namespace

// A temporary that keyword processing registered for cleanup is owned there.
bool kwo_kw_claimed(KWO_VARIABLE *v) {
  KWO_FRAME *f = KWO_FrameCurrent;
  if (!f) return false;
  // All levels of the current frame are searched, because the item may sit in a level pushed by an
  // earlier call.
  for (KWO_KW_CLEANUP *lv = f->kw_cleanup; lv; lv = lv->prev)
    for (KWO_KW_CLEANUP_ITEM *it = lv->items; it; it = it->next)
      if (it->kind == 0 && it->data.var == v) return true;
  return false;
}

// Counts the empty names before the first keyword, so positional arguments after a keyword are
// left out: "", "", "TH" gives 2. The count is tested before the character, which keeps the read
// within the argc strings.
int KWO_ArgkPositionalCount(const char *argk, int argc) {
  if (!argk) return argc;
  int n = 0;
  for (const char *k = argk; n < argc && *k == '\0'; k++) n++;
  return n;
}

// An _EXTRA or _STRICT_EXTRA value that is undefined passes no keywords.
bool kwo_argk_only_undefined_extra(const char *argk, int argc, KWO_VARIABLE *const *args) {
  if (!argk) return true;
  const char *k = argk;
  for (int i = 0; i < argc; i++, k += std::strlen(k) + 1) {
    if (!*k) continue;
    bool is_extra = k[0] == '0' && (k[1] == 0 || (k[1] == '0' && k[2] == 0));
    // A null argument is not taken for an undefined one and makes the answer false.
    if (!is_extra || !args[i] || args[i]->type != TYP_UNDEFINED) return false;
  }
  return true;
}

// All or nothing: one real keyword or one defined extra value leaves the arguments as they were.
// With names "", "0", "" and an undefined second argument, the first and third remain, argc
// becomes 2, and the null argk makes both positional.
bool kwo_argk_drop_undefined_extra(KWO_VARIABLE **args, int *argc, char **argk, void (*drop)(KWO_VARIABLE *)) {
  if (!*argk || !kwo_argk_only_undefined_extra(*argk, *argc, args)) return false;
  const char *k = *argk;
  int kept = 0;
  for (int i = 0; i < *argc; i++, k += std::strlen(k) + 1) {
    if (*k) {
      if (drop) drop(args[i]);
    } else {
      // kept cannot run ahead of i, so moving arguments down in place overwrites none that is
      // still to be read.
      args[kept++] = args[i];
    }
  }
  *argc = kept;
  *argk = nullptr;
  return true;
}

// The record must begin with an int, which serves as the free flag. It is set to 0 before
// processing because item_add reads it to decide whether a level is needed.
int KWO_KWProcessByOffset(int argc, KWO_VARIABLE *argv[], char *argk, KWO_KWDEF *kw_table, KWO_VARIABLE *plain_args[],
                          int mask, void *record) {
  int *fr = static_cast<int *>(record);
  *fr = 0;
  return kw_process(argc, argv, argk, kw_table, plain_args, mask, static_cast<char *>(record), fr, true);
}

// The table holds absolute addresses here, so two calls with the same table write to the same
// targets. When free_required comes back as 1, one level is waiting for KWO_KWFree.
int KWO_KWProcessByAddr(int argc, KWO_VARIABLE *argv[], char *argk, KWO_KWDEF *kw_table, KWO_VARIABLE *plain_args[],
                        int mask, int *free_required) {
  *free_required = 0;
  return kw_process(argc, argv, argk, kw_table, plain_args, mask, nullptr, free_required, false);
}

// The level is pushed with KWO_KWCleanup(1) before this call and released with KWO_KWCleanup(2)
// after it. There is no free flag to hand back.
int KWO_KWGetParams(int argc, KWO_VARIABLE *argv[], char *argk, KWO_KWDEF *kw_table, KWO_VARIABLE *plain_args[],
                    int mask) {
  int fixed = 1;  // the caller brackets this call with its own level
  return kw_process(argc, argv, argk, kw_table, plain_args, mask, nullptr, &fixed, false);
}

void KWO_KWFree(void) {
  KWO_FRAME *f = KWO_FrameCurrent;
  KWO_KW_CLEANUP *lv = f ? f->kw_cleanup : nullptr;
  if (!lv) {
    KWO_Message(KWO_M_INTERR, MSG_RET, "KWO_KWFree() bad nesting");
    return;
  }
  // The level leaves the chain before its items are released, so cleanup that runs in the meantime
  // does not meet it again.
  f->kw_cleanup = lv->prev;
  release_level(lv);
}

void KWO_KWCleanup(int op) {
  if (op == 1) {
    level_push();
  } else if (op == 2) {
    KWO_KWFree();
  } else {
    KWO_Message(KWO_M_INTERR, MSG_RET, "bad param in KWO_KWCleanup");
  }
}

// Error recovery calls this for the current frame: after a jump out of a built-in, the KWO_KWFree
// at its end is not reached. The head is read anew on each pass, and a frame without levels is
// left as it is.
void KWO_KWCleanupAll(void) {
  KWO_FRAME *f = KWO_FrameCurrent;
  while (f && f->kw_cleanup) {
    KWO_KW_CLEANUP *lv = f->kw_cleanup;
    f->kw_cleanup = lv->prev;
    release_level(lv);
  }
}

// Releases every level of a frame that is going away.
void kwo_kw_cleanup_frame(KWO_FRAME *f) {
  // Works on the frame it is given, which need not be the current one.
  while (f && f->kw_cleanup) {
    KWO_KW_CLEANUP *lv = f->kw_cleanup;
    f->kw_cleanup = lv->prev;
    release_level(lv);
  }
}

// Here the packed names are the abbreviations and full_name is the whole word: with "TH" and "COL"
// packed, COLOR answers the "COL" inside names. The first fit wins, and no fit gives an empty
// string, not null.
const char *KWO_PackedNameFind(int count, const char *names, const char *full_name) {
  const char *p = names;
  for (int i = 0; i < count; i++) {
    size_t L = std::strlen(p);
    // An empty name would fit every word, so it is passed over; it still takes one byte in the
    // packed list.
    if (L && std::strncmp(full_name, p, L) == 0) return p;
    p += L + 1;
  }
  return "";
}
