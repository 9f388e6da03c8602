// Printing of the collections: PRINT gives one line per entry or element,
// implied print a JSON-like form in which nested collections are expanded.
// A collection reached again while its own form is being built prints as
// its quoted help line; the mark that detects this is cleared on every exit,
// also when formatting a value fails.
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "objects/collection_store.h"

using namespace kwo_coll;

namespace {

KWO_HVID sid(KWO_VARIABLE *self) { return self->value.hvid; }

std::vector<std::string> strings_all(KWO_VARIABLE *v) {
  if (!v || v->type != TYP_STRING) return {};
  if (!(v->flags & VAR_ARRAY)) return {str_of(v)};
  return strings_of(v);
}


std::string trimmed(const std::string &s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The first non-empty line of an object's _OVERLOADHELP, trimmed.
std::string help_first(KWO_VARIABLE *obj) {
  TmpVarGuard name(KWO_StrToSTRING(""));
  KWO_VARIABLE *r = nullptr;
  KWO_VARIABLE *args[1] = {name.Get()};
  KWO_ObjCallMethodByString("_OVERLOADHELP", scalar_id(obj), &r, 1, args, nullptr);
  TmpVarGuard g(r);
  for (const std::string &s : strings_all(r))
    if (!s.empty()) return trimmed(s);
  return std::string();
}

std::string to_string_text(KWO_VARIABLE *v) {
  KWO_VARIABLE *args[1] = {v};
  KWO_VARIABLE *r;
  {
    TempMarksCleared keep(args, 1);
    r = KWO_Variable_toString(1, args, nullptr);
  }
  TmpVarGuard g(r, v);
  return str_of(r);
}

std::string escaped(KWO_VARIABLE *self, const std::string &s) {
  TmpVarGuard t(str_tmp(s));
  TmpVarGuard r(call_fn_keep("ESCAPESPECIALCHARS", sid(self), {t.Get()}));
  return str_of(r.Get());
}

KWO_VARIABLE *string_vector(const std::vector<std::string> &lines, bool column) {
  KWO_VARIABLE *r = nullptr;
  KWO_STRING *d;
  if (column) {
    KWO_MEMINT dims[2] = {1, static_cast<KWO_MEMINT>(lines.size())};
    d = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, 2, dims, KWO_ARR_INI_ZERO, &r));
  } else {
    d = reinterpret_cast<KWO_STRING *>(
        KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(lines.size()), KWO_ARR_INI_ZERO, &r));
  }
  for (size_t i = 0; i < lines.size(); i++)
    if (!lines[i].empty()) KWO_StrStore(&d[i], lines[i].c_str());
  return r;
}

// Sets a print mark for the scope; the mark goes on every exit.
struct PrintMark {
  KWO_HVID id;
  const char *tag;
  // Containers being printed inside one another: each level is a chain of
  // native calls, so a deep nesting (a LIST of a LIST of ... made in a loop)
  // prints its inner levels in the short form instead of exhausting the stack.
  static constexpr int kMaxNesting = 100;
  static inline thread_local int nesting = 0;
  PrintMark(KWO_HVID i, const char *t) : id(i), tag(t) {
    bits() |= 1u << bit();
    ++nesting;
  }
  ~PrintMark() {
    --nesting;
    if (KWO_HeapVarHashFind(id)) bits() &= ~(1u << bit());
  }
  // Whether self is printed in the short form: already being printed (a
  // cycle) or nested too deep.
  static bool short_form(KWO_HVID id, const char *tag) { return nesting >= kMaxNesting || is_set(id, tag); }
  KWO_ULONG &bits() { return *reinterpret_cast<KWO_ULONG *>(tag_address(id, tag)); }
  int bit() const { return std::strcmp(tag, "FLAGS") == 0 ? 1 : 0; }
  static bool is_set(KWO_HVID id, const char *tag) {
    int b = std::strcmp(tag, "FLAGS") == 0 ? 1 : 0;
    return (*reinterpret_cast<KWO_ULONG *>(tag_address(id, tag)) >> b) & 1u;
  }
};

KWO_VARIABLE *quoted_help(KWO_VARIABLE *self) {
  TmpVarGuard name(KWO_StrToSTRING(""));
  TmpVarGuard r(call_fn("_OVERLOADHELP", sid(self), {name.Get()}));
  std::vector<std::string> l = strings_all(r.Get());
  return str_tmp("\"" + (l.empty() ? std::string() : trimmed(l[0])) + "\"");
}

// ---- COLLECTION::_FORMATVALUE

KWO_VARIABLE *coll_formatvalue(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0], *v = argv[1];
  std::vector<std::string> out;
  if (v->type == TYP_UNDEFINED) {
    out = {"null"};
  } else if (v->type == TYP_OBJREF) {
    std::vector<std::string> t = implied_print(v, false);
    if (obj_isa(v, "KWO_OBJECT")) out = t;
    else
      for (const std::string &s : t) out.push_back("\"" + s + "\"");
  } else if (v->type == TYP_POINTER) {
    for (const std::string &s : implied_print(v, true)) out.push_back("\"" + s + "\"");
  } else if (v->type == TYP_STRUCT) {
    out = implied_print(v, false);
  } else if (v->flags & VAR_ARRAY) {
    KWO_ARRAY *a = v->value.arr;
    std::vector<std::string> items;
    for (KWO_MEMINT i = 0; i < a->n_elts; i++) {
      TmpVarGuard e(element_at(v, i), v);
      if (v->type == TYP_STRING) items.push_back("\"" + escaped(self, str_of(e.Get())) + "\"");
      else {
        std::vector<std::string> t = implied_print(e.Get(), true);
        items.push_back(t.empty() ? std::string() : t[0]);
      }
    }
    // Join along the first dimension, bracket the rows, and so on outwards.
    std::vector<KWO_MEMINT> dims(a->dim, a->dim + a->n_dim);
    for (size_t d = 0; d < dims.size(); d++) {
      KWO_MEMINT len = dims[d];
      std::vector<std::string> next;
      for (size_t s = 0; s < items.size(); s += static_cast<size_t>(len)) {
        std::string j;
        for (KWO_MEMINT k = 0; k < len; k++) j += (k ? ", " : "") + items[s + static_cast<size_t>(k)];
        next.push_back(d + 1 < dims.size() ? "[" + j + "]" : j);
      }
      items.swap(next);
    }
    out = {"[" + (items.empty() ? std::string() : items[0]) + "]"};
  } else if (v->type == TYP_STRING) {
    out = {"\"" + escaped(self, str_of(v)) + "\""};
  } else {
    std::vector<std::string> t = implied_print(v, true);
    out = {t.empty() ? std::string() : t[0]};
  }
  return string_vector(out, false);
}

// ---- HASH

std::vector<KWO_VARIABLE *> key_list(KWO_VARIABLE *self, TmpVarGuard &keys, bool &from_list) {
  keys.Reset(call_fn("KEYS", sid(self), {}));
  KWO_VARIABLE *k = keys.Get();
  std::vector<KWO_VARIABLE *> out;
  from_list = obj_isa(k, "LIST");
  if (!from_list && k->type != TYP_STRING) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "Internal error");
  KWO_LONG64 n = from_list ? call_count(k->value.hvid, "Problem calling LIST::COUNT.") : n_elts(k);
  for (KWO_LONG64 i = 0; i < n; i++) out.push_back(element_at(k, i));
  return out;
}

struct KeyTemps {
  std::vector<KWO_VARIABLE *> v;
  KWO_VARIABLE *owner;
  ~KeyTemps() {
    for (KWO_VARIABLE *x : v) free_tmp(x, owner);
  }
};

KWO_VARIABLE *hash_print(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  KWO_LONG64 n = call_count(sid(self), "Problem calling HASH::COUNT.");
  if (n == 0) return KWO_StrToSTRING("");
  TmpVarGuard keys;
  bool from_list;
  KeyTemps kt{key_list(self, keys, from_list), keys.Get()};
  std::vector<std::string> lines;
  for (KWO_VARIABLE *k : kt.v) {
    std::string kt_text = from_list ? to_string_text(k) : str_of(k);
    TmpVarGuard v(call_fn_keep("GET", sid(self), {k}));
    KWO_VARIABLE *val = v.Get();
    std::string line = kt_text + ": ";
    if (!val || val->type == TYP_UNDEFINED) {
      line = kt_text + ": !NULL";
    } else if (val->type == TYP_OBJREF) {
      if (obj_isa(val, "KWO_OBJECT")) line += help_first(val);
    } else {
      std::vector<std::string> s = implied_print(val, false);
      if (s.size() == 1) line += s[0];
      else if (!s.empty()) line += s[0] + " ...";
    }
    lines.push_back(line);
  }
  return string_vector(lines, true);
}

KWO_VARIABLE *hash_impliedprint(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  if (PrintMark::short_form(sid(self), "FLAGS")) return quoted_help(self);
  PrintMark mark(sid(self), "FLAGS");
  KWO_LONG64 n = call_count(sid(self), "Problem calling HASH::COUNT.");
  if (n == 0) return string_vector({"{", "}"}, false);
  TmpVarGuard keys;
  bool from_list;
  KeyTemps kt{key_list(self, keys, from_list), keys.Get()};
  std::vector<std::string> lines = {"{"};
  const std::string ind = "    ";
  for (size_t i = 0; i < kt.v.size(); i++) {
    KWO_VARIABLE *k = kt.v[i];
    TmpVarGuard v(call_fn_keep("GET", sid(self), {k}));
    std::string key_text;
    if (k->type == TYP_STRING) key_text = "\"" + (from_list ? escaped(self, str_of(k)) : str_of(k)) + "\"";
    else key_text = to_string_text(k);
    TmpVarGuard f(call_fn_keep("_FORMATVALUE", sid(self), {v.Get()}));
    std::vector<std::string> fl = strings_all(f.Get());
    if (fl.empty()) fl.push_back(std::string());
    lines.push_back(ind + key_text + ": " + fl[0]);
    for (size_t j = 1; j < fl.size(); j++) lines.push_back(ind + fl[j]);
    if (i + 1 < kt.v.size()) lines.back() += ",";
  }
  lines.push_back("}");
  return string_vector(lines, false);
}

// ---- LIST

KWO_VARIABLE *list_print(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  stdListObj *s = list_store(self);
  std::vector<std::string> lines;
  for (KWO_LONG64 i = 0; i < s->count(); i++) {
    TmpVarGuard e(s->GetCopy(i, false));
    KWO_VARIABLE *v = e.Get();
    if (v->type == TYP_UNDEFINED) {
      lines.push_back("!NULL");
    } else if (v->type == TYP_OBJREF && !(v->flags & VAR_NOT_SCALAR) && obj_isa(v, "KWO_OBJECT")) {
      lines.push_back(help_first(v));
    } else {
      std::string j;
      for (const std::string &t : implied_print(v, false)) j += t;
      lines.push_back(j);
    }
  }
  if (lines.empty()) lines.push_back(std::string());
  return string_vector(lines, true);
}

KWO_VARIABLE *list_impliedprint(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  if (PrintMark::short_form(sid(self), "IDATAHEAD")) return quoted_help(self);
  PrintMark mark(sid(self), "IDATAHEAD");
  stdListObj *s = list_store(self);
  std::vector<std::string> lines = {"["};
  KWO_LONG64 n = s->count();
  for (KWO_LONG64 i = 0; i < n; i++) {
    TmpVarGuard e(list_store(self)->GetCopy(i, false));
    TmpVarGuard f(call_fn_keep("_FORMATVALUE", sid(self), {e.Get()}));
    for (const std::string &t : strings_all(f.Get())) lines.push_back("    " + t);
    if (i + 1 < n) lines.back() += ",";
  }
  lines.push_back("]");
  return string_vector(lines, false);
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(guarded<coll_formatvalue>), "COLLECTION::_FORMATVALUE", 2, 2, 0, nullptr},
    {FN(guarded<coll_formatvalue>), "LIST::_FORMATVALUE", 2, 2, 0, nullptr},
    {FN(guarded<hash_impliedprint>), "HASH::_OVERLOADIMPLIEDPRINT", 2, 2, 0, nullptr},
    {FN(guarded<hash_print>), "HASH::_OVERLOADPRINT", 1, 1, 0, nullptr},
    {FN(guarded<list_impliedprint>), "LIST::_OVERLOADIMPLIEDPRINT", 2, 2, 0, nullptr},
    {FN(guarded<list_print>), "LIST::_OVERLOADPRINT", 1, 1, 0, nullptr},
};
#undef FN

}  // namespace

void kwo_coll::register_print_methods() {
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
}

// STRING(v, /IMPLIED_PRINT), trimmed on request, as lines.
std::vector<std::string> kwo_coll::implied_print(KWO_VARIABLE *v, bool trim) {
  TmpVarGuard one(KWO_GettmpLong(1));
  KWO_VARIABLE *r;
  {
    TempMarksCleared keep(&v, 1);
    r = call_routine("STRING", {v}, {{"IMPLIED_PRINT", one.Get()}});
  }
  TmpVarGuard g(r, v);
  std::vector<std::string> lines = strings_all(r);
  if (trim)
    for (std::string &s : lines) {
      size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
      s = a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    }
  return lines;
}
