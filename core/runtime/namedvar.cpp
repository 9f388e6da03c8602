// Named variables for C code, the names of variables in messages, the
// printed form of scalar values, and the type queries ISA and TYPENAME.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "kwo.h"
#include "compiler/interp_int.h"
#include "runtime/registry_int.h"

namespace {

char name_bufs[3][KWO_NAME_BUFFER_LEN + 1];
int name_buf_next = 0;

const char *const plain_names[16] = {"UNDEFINED", "BYTE",    "INT",    "LONG", "FLOAT", "DOUBLE",
                                     "COMPLEX",   "STRING",  "STRUCT", "DCOMPLEX", "POINTER", "OBJREF",
                                     "UINT",      "ULONG",   "LONG64", "ULONG64"};
const char *const padded_names[16] = {"UNDEFINED", "BYTE     ", "INT      ", "LONG     ", "FLOAT    ",
                                      "DOUBLE   ", "COMPLEX  ", "STRING   ", "STRUCT   ", "DCOMPLEX ",
                                      "POINTER  ", "OBJREF   ", "UINT     ", "ULONG    ", "LONG64   ",
                                      "ULONG64  "};
const int print_widths[16] = {11, 4, 8, 12, 13, 16, 29, 0, 0, 35, 12, 12, 8, 12, 22, 22};

int nonfinite_kind(double x) {
  if (std::isnan(x)) return std::signbit(x) ? 3 : 1;
  return x > 0 ? 0 : 2;
}

std::string nonfinite_text(double x, bool dbl, int width) {
  static const char *const ftext[4] = {"Inf", "NaN", "-Inf", "-NaN"};
  static const char *const dtext[4] = {"Infinity", "NaN", "-Infinity", "-NaN"};
  const char *t = (dbl ? dtext : ftext)[nonfinite_kind(x)];
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*s", width, t);
  return buf;
}

std::string fmt_real(double x, bool dbl, const char *fmt, int width) {
  if (!std::isfinite(x)) return nonfinite_text(x, dbl, width);
  char buf[128];
  KWO_RealSnprintf(buf, sizeof buf, fmt, x);
  return buf;
}

}  // namespace

// The printed form of one scalar element: the default format of its type,
// or with full set the full-precision form.
std::string kwo_reg_format_scalar(int type, const void *data, bool full) {
  char buf[160];
  switch (type) {
    case TYP_BYTE: std::snprintf(buf, sizeof buf, "%4d", *static_cast<const UCHAR *>(data)); return buf;
    case TYP_INT: std::snprintf(buf, sizeof buf, "%8d", *static_cast<const KWO_INT *>(data)); return buf;
    case TYP_LONG: std::snprintf(buf, sizeof buf, "%12d", *static_cast<const KWO_LONG *>(data)); return buf;
    case TYP_UINT: std::snprintf(buf, sizeof buf, "%8u", *static_cast<const KWO_UINT *>(data)); return buf;
    case TYP_ULONG: std::snprintf(buf, sizeof buf, "%12u", *static_cast<const KWO_ULONG *>(data)); return buf;
    case TYP_LONG64:
      std::snprintf(buf, sizeof buf, "%22lld", static_cast<long long>(*static_cast<const KWO_LONG64 *>(data)));
      return buf;
    case TYP_ULONG64:
      std::snprintf(buf, sizeof buf, "%22llu",
                    static_cast<unsigned long long>(*static_cast<const KWO_ULONG64 *>(data)));
      return buf;
    case TYP_FLOAT: {
      float f = *static_cast<const float *>(data);
      if (full) return fmt_real(f, false, KWO_OutputFormatFloat(f), 16);
      return fmt_real(f, false, "%#13.6g", 13);
    }
    case TYP_DOUBLE: {
      double d = *static_cast<const double *>(data);
      if (full) return fmt_real(d, true, KWO_OutputFormatDouble(d), 25);
      return fmt_real(d, true, "%#16.8g", 16);
    }
    case TYP_COMPLEX: {
      const auto *c = static_cast<const KWO_COMPLEX *>(data);
      const char *f = full ? "%#16.8g" : "%#13.6g";
      int w = full ? 16 : 13;
      return "(" + fmt_real(c->r, false, f, w) + "," + fmt_real(c->i, false, f, w) + ")";
    }
    case TYP_DCOMPLEX: {
      const auto *c = static_cast<const KWO_DCOMPLEX *>(data);
      const char *f = full ? "%#25.17g" : "%#16.8g";
      int w = full ? 25 : 16;
      return "(" + fmt_real(c->r, true, f, w) + "," + fmt_real(c->i, true, f, w) + ")";
    }
    default: return "";
  }
}

int kwo_reg_term_columns(void) {
  int c = KWO_FileTermColumns();
  return c > 0 ? c : 80;
}

bool kwo_reg_name_match(const char *pattern, const char *name) {
  return KWO_StrFnMatch(pattern ? pattern : "*", name ? name : "", KWO_FNM_CASEFOLD) != 0;
}

int kwo_reg_type_print_width(int type) { return (type >= 0 && type < 16) ? print_widths[type] : 0; }

void kwo_reg_end_line(void) { KWO_Tout(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "", 0); }

namespace {

char *next_buf() {
  char *b = name_bufs[name_buf_next];
  name_buf_next = (name_buf_next + 1) % 3;
  b[0] = 0;
  return b;
}

char *into_buf(const std::string &s) {
  char *b = next_buf();
  std::snprintf(b, KWO_NAME_BUFFER_LEN + 1, "%s", s.c_str());
  return b;
}

KWO_FRAME *frame_or_current(KWO_FRAME *f) { return f ? f : KWO_FrameCurrent; }

// The cell and the name of the COMMON block a symbol belongs to.
KWO_VARIABLE *common_cell(KWO_SYMBOL *sym) {
  return KWO_CommonVarCell(static_cast<KWO_COMMON *>(sym->common), sym->slot);
}
const char *common_block_name(KWO_SYMBOL *sym) {
  auto *b = static_cast<KWO_COMMON *>(sym->common);
  return (b && b->name) ? b->name->name : "";
}

KWO_SYMBOL *sym_at(PROBLK *r, uint32_t dist) {
  return dist ? reinterpret_cast<KWO_SYMBOL *>(r->data_end - dist) : nullptr;
}

// The variable of a symbol without creating anything (NULL when it has none).
KWO_VARIABLE *sym_var_nocreate(KWO_SYMBOL *sym, KWO_FRAME *frame) {
  if (sym->common) return common_cell(sym);
  if (sym->slot < 0) return nullptr;
  int64_t idx = sym->slot / static_cast<int64_t>(sizeof(KWO_VARIABLE));
  if (idx < frame->n_params && frame->params) return frame->params[idx];
  if (idx < frame->n_locals) return &frame->locals[idx];
  return kwo_frame_alt_find(frame, sym->slot);
}

std::string noname_desc(KWO_VARIABLE *v) {
  if (v->type > KWO_MAX_TYPE) {
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Bad variable type encountered in no_name_var()");
    return "";
  }
  std::string s = "<";
  s += padded_names[v->type];
  if (v->type == TYP_UNDEFINED) return s + ">";
  if (v->flags & VAR_NOT_SCALAR) {
    if (v->flags & VAR_FILE) s += " File";
    if (v->flags & VAR_ARRAY) {
      s += " Array[";
      KWO_ARRAY *a = v->value.arr;
      for (int d = 0; d < a->n_dim; ++d) {
        if (d) s += ", ";
        s += std::to_string(static_cast<long long>(a->dim[d]));
      }
      s += "]";
    }
  } else {
    s += "(";
    if (v->type == TYP_STRING) {
      const KWO_STRING &str = v->value.str;
      std::string t = (str.slen > 0 && str.s) ? std::string(str.s, static_cast<size_t>(str.slen)) : "";
      if (t.size() > 20) s += "'" + t.substr(0, 20) + "...'";
      else s += "'" + t + "'";
    } else if (v->type == TYP_POINTER || v->type == TYP_OBJREF) {
      s += KWO_HeapVarName(v->value.hvid, v->type == TYP_POINTER, 1);
    } else {
      s += kwo_reg_format_scalar(v->type, &v->value, false);
    }
    s += ")";
  }
  return s + ">";
}

std::string common_name(const char *var, const char *blk) {
  std::string a = var, b = blk;
  bool cut_a = false, cut_b = false;
  if (a.size() + b.size() + 3 > KWO_NAME_BUFFER_LEN) {
    while (a.size() + b.size() > 1119) {
      size_t excess = a.size() + b.size() - 1119;
      std::string &longer = a.size() > b.size() ? a : b;
      bool &cut = a.size() > b.size() ? cut_a : cut_b;
      size_t by = std::min(excess, longer.size() / 2);
      if (by == 0) by = 1;
      longer.resize(longer.size() - by);
      cut = true;
    }
  }
  return a + (cut_a ? "..." : "") + " (" + b + (cut_b ? "...)" : ")");
}

}  // namespace

extern "C" {

char *KWO_NameBuffer(void) { return next_buf(); }

const char *KWO_TypeNamePlain(int type) { return plain_names[(type >= 0 && type < 16) ? type : 0]; }
const char *KWO_TypeNamePadded(int type) { return padded_names[(type >= 0 && type < 16) ? type : 0]; }

KWO_VARIABLE *KWO_VarInfoVptrFromSymbol(void *symp, KWO_FRAME *frame) {
  auto *sym = static_cast<KWO_SYMBOL *>(symp);
  frame = frame_or_current(frame);
  if (sym->common) return common_cell(sym);
  // A local added after the frame was laid out gets its cell first.
  if (sym->slot < 0 && frame->routine) KWO_FrameVarSlotEnsure(sym, frame->routine);
  if (sym->slot < 0) return nullptr;
  int64_t idx = sym->slot / static_cast<int64_t>(sizeof(KWO_VARIABLE));
  if (idx < frame->n_params && frame->params) return frame->params[idx];
  if (idx < frame->n_locals) return &frame->locals[idx];
  return KWO_FrameAltVarGet(sym->slot, frame);
}

void *KWO_VarFindSymbol(KWO_VARIABLE *var, KWO_FRAME *frame) {
  if (!var || (var->flags & (VAR_CONSTANT | VAR_TEMPORARY))) return nullptr;
  frame = frame_or_current(frame);
  if (!frame || !frame->routine) return nullptr;
  PROBLK *r = frame->routine;
  for (KWO_SYMBOL *s = sym_at(r, r->first_sym); s; s = sym_at(r, s->next))
    if (sym_var_nocreate(s, frame) == var) return s;
  return nullptr;
}

// The name of the system variable whose own cell var is, or NULL.
static const char *sysvar_cell_name(KWO_VARIABLE *var) {
  if (!KWO_RBtreeSystemVariables) return nullptr;
  struct Ctx { KWO_VARIABLE *v; const char *name; } ctx{var, nullptr};
  KWO_RBtreeTraverse_ID(KWO_RBtreeSystemVariables, &ctx, [](KWO_IDENT *key, void *val, void *u) -> int {
    auto *c = static_cast<Ctx *>(u);
    if (&static_cast<KWO_SYSVAR *>(val)->variable == c->v) {
      c->name = key->name;
      return 0;
    }
    return 1;
  });
  return ctx.name;
}

char *KWO_VarNameFrame(KWO_VARIABLE *var, KWO_FRAME *frame) {
  if (!var) return into_buf("<No name>");
  // A read-only system variable's cell carries the constant flag, and its
  // value lies at the record's data address: it is named, not described.
  if ((var->flags & VAR_CONSTANT) && !(var->flags & VAR_TEMPORARY))
    if (const char *sv = sysvar_cell_name(var)) return const_cast<char *>(sv);
  if (var->flags & (VAR_CONSTANT | VAR_TEMPORARY)) return into_buf(noname_desc(var));
  frame = frame_or_current(frame);
  if (auto *sym = static_cast<KWO_SYMBOL *>(KWO_VarFindSymbol(var, frame))) {
    if (!sym->common) return sym->name->name;
    const char *blk = common_block_name(sym);
    return into_buf(common_name(sym->name->name, blk));
  }
  if (const char *sv = sysvar_cell_name(var)) return const_cast<char *>(sv);
  if (KWO_HEAPVAR *hv = KWO_HeapVarFromVar(var))
    return into_buf(KWO_HeapVarName(hv->id, hv->value.type == TYP_POINTER, 1));
  return into_buf("<No name>");
}

char *KWO_VarName(KWO_VARIABLE *var) { return KWO_VarNameFrame(var, nullptr); }

KWO_VARIABLE *KWO_FindNamedVariableLevel(const char *name, int create, int level) {
  KWO_FRAME *frame = KWO_FrameAtLevel(level);
  if (!frame || !frame->routine || !name) return nullptr;
  if (KWO_RBtreeCompilerSymbolOffsets) KWO_RBtreeClear(KWO_RBtreeCompilerSymbolOffsets, nullptr, nullptr);
  std::string up = kwo_reg_upcase(name);
  KWO_IDENT *id = KWO_IdentHash(up.c_str(), 0, create ? 0 : 0x2, MSG_LONGJMP, nullptr);
  if (!id) return nullptr;
  PROBLK *r = frame->routine;
  uint32_t off = KWO_RoutineVarLookup(id, r, create ? 1 : 0, 1);
  if (!off) return nullptr;
  KWO_SYMBOL *sym = sym_at(r, off);
  if (sym->slot < 0) KWO_FrameVarSlotEnsure(sym, r);
  return KWO_VarInfoVptrFromSymbol(sym, frame);
}

KWO_VARIABLE *KWO_FindNamedVariable(const char *name, int create) { return KWO_FindNamedVariableLevel(name, create, 0); }

KWO_VARIABLE *KWO_GetVarAddr1(const char *name, int create) {
  KWO_FRAME *frame = KWO_FrameMain;
  if (!frame || !frame->routine || !name) return nullptr;
  std::string up = kwo_reg_upcase(name);
  KWO_IDENT *id = KWO_IdentHash(up.c_str(), 0, create ? 0 : 0x2, MSG_LONGJMP, nullptr);
  if (!id) return nullptr;
  PROBLK *r = frame->routine;
  uint32_t off = KWO_RoutineVarLookup(id, r, create ? 1 : 0, 1);
  if (!off) return nullptr;
  KWO_SYMBOL *sym = sym_at(r, off);
  if (sym->slot < 0) KWO_FrameVarSlotEnsure(sym, r);
  return KWO_VarInfoVptrFromSymbol(sym, frame);
}

KWO_VARIABLE *KWO_GetVarAddr(const char *name) { return KWO_GetVarAddr1(name, 0); }

}  // extern "C"

// ---------------------------------------------------------------- ISA

namespace {

struct IsaKw {
  int kw_free;
  int array, boolean, complex_, file, float_, integer, null_, number, scalar, strict_array, string_, unsigned_;
};

#define ISA_KW(name, field) {name, TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(IsaKw, field)}
KWO_KWDEF isa_kw[] = {ISA_KW("ARRAY", array),
                      ISA_KW("BOOLEAN", boolean),
                      ISA_KW("COMPLEX", complex_),
                      ISA_KW("FILE", file),
                      ISA_KW("FLOAT", float_),
                      ISA_KW("INTEGER", integer),
                      ISA_KW("NULL", null_),
                      ISA_KW("NUMBER", number),
                      ISA_KW("SCALAR", scalar),
                      ISA_KW("STRICT_ARRAY", strict_array),
                      ISA_KW("STRING", string_),
                      ISA_KW("UNSIGNED", unsigned_),
                      {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef ISA_KW

bool is_numeric(int t) { return KWO_TYPE_IS_NUMERIC(t); }
bool is_integer(int t) { return KWO_TYPE_IS_INTEGER(t); }
bool is_bool(KWO_VARIABLE *v) { return v->type == TYP_BYTE && (v->flags & VAR_BOOLEAN); }

KWO_HVID scalar_hvid(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_NOT_SCALAR)) return v->value.hvid;
  if ((v->flags & VAR_ARRAY) && v->value.arr->n_elts == 1) return *reinterpret_cast<KWO_HVID *>(v->value.arr->data);
  return 0;
}

// The class structure of a live object, or NULL.
KWO_STRUCTDEF *object_class(KWO_HVID id) {
  if (!id) return nullptr;
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  if (!hv || !(hv->flags & KWO_HV_OBJECT) || hv->value.type != TYP_STRUCT) return nullptr;
  return hv->value.value.s.sdef;
}

bool one_element(KWO_VARIABLE *v) {
  return !(v->flags & VAR_NOT_SCALAR) || ((v->flags & VAR_ARRAY) && v->value.arr->n_elts == 1);
}

bool type_name_match(KWO_VARIABLE *v, const std::string &name) {
  std::string up = kwo_reg_upcase(name.c_str());
  if (up == plain_names[v->type]) return true;
  if (v->type == TYP_STRUCT) {
    KWO_STRUCTDEF *d = v->value.s.sdef;
    return up == (d && d->id ? d->id->name : "ANONYMOUS");
  }
  if (v->type == TYP_OBJREF && one_element(v)) {
    KWO_STRUCTDEF *cls = object_class(scalar_hvid(v));
    if (!cls || !cls->id) return false;
    if (up == cls->id->name) return true;
    KWO_IDENT *want = KWO_IdentHash(up.c_str(), 0, 0x2, MSG_RET, nullptr);
    if (want && cls->object) return KWO_ObjContainsClassByID(cls->object, want, MSG_RET) != 0;
    return false;
  }
  static const struct { const char *name; int type; } cls_types[] = {
      {"KWO_BYTE", TYP_BYTE},       {"KWO_INT", TYP_INT},         {"KWO_LONG", TYP_LONG},
      {"KWO_FLOAT", TYP_FLOAT},     {"KWO_DOUBLE", TYP_DOUBLE},   {"KWO_COMPLEX", TYP_COMPLEX},
      {"KWO_STRING", TYP_STRING},   {"KWO_DCOMPLEX", TYP_DCOMPLEX}, {"KWO_POINTER", TYP_POINTER},
      {"KWO_UINT", TYP_UINT},       {"KWO_ULONG", TYP_ULONG},     {"KWO_LONG64", TYP_LONG64},
      {"KWO_ULONG64", TYP_ULONG64}};
  for (auto &c : cls_types)
    if (up == c.name) return v->type == c.type;
  if (up == "KWO_VARIABLE") return true;
  if (up == "KWO_NUMBER") return is_numeric(v->type);
  if (up == "KWO_INTEGER") return is_integer(v->type);
  if (up == "BOOLEAN") return is_bool(v);
  return false;
}

}  // namespace

KWO_VARIABLE *kwo_reg_isa(int argc, KWO_VARIABLE *argv[], char *argk) {
  IsaKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, isa_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  KWO_VARIABLE *v = plain[0];
  auto answer = [](bool b) { return KWO_GettmpByte(b ? 1 : 0); };
  auto excl = [](const char *what) { KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, what); };

  if (kw.null_) {
    if (kw.array || kw.boolean || kw.complex_ || kw.file || kw.float_ || kw.integer || kw.number || kw.scalar ||
        kw.strict_array || kw.string_ || kw.unsigned_)
      excl("NULL and all others");
    return answer((v->flags & VAR_NULL) != 0);
  }
  bool pass = true;
  if (kw.number) {
    if (kw.string_) excl("NUMBER and STRING");
    if (!is_numeric(v->type)) pass = false;
  }
  if (kw.strict_array) {
    if (kw.array) excl("ARRAY and STRICT_ARRAY");
    if (kw.scalar) excl("SCALAR and STRICT_ARRAY");
    if (!(v->flags & VAR_ARRAY)) pass = false;
  }
  if (kw.array && kw.scalar) excl("ARRAY and SCALAR");
  if (kw.array || kw.scalar) {
    if (v->type == TYP_UNDEFINED) {
      pass = false;
    } else if (v->type == TYP_OBJREF && !(v->flags & VAR_NOT_SCALAR) && KWO_ObjHasOverloads(v)) {
      int fl = 0;
      KWO_ARRAY desc;
      KWO_OverloadSizeDims(v, &fl, &desc);
      if (kw.array && desc.n_dim == 0) pass = false;
      if (kw.scalar && desc.n_dim > 0) pass = false;
    } else {
      if (kw.array && !(v->flags & VAR_ARRAY)) pass = false;
      if (kw.scalar && (v->flags & VAR_NOT_SCALAR)) pass = false;
    }
  }
  if (kw.file && !(v->flags & VAR_FILE)) pass = false;
  auto on = [](int k) { return k ? 1 : 0; };
  if (on(kw.boolean) + on(kw.complex_) + on(kw.float_) + on(kw.integer) + on(kw.string_) > 1)
    excl("BOOLEAN, COMPLEX, FLOAT, INTEGER, and STRING");
  if (on(kw.boolean) + on(kw.complex_) + on(kw.float_) + on(kw.string_) + on(kw.unsigned_) > 1)
    excl("BOOLEAN, COMPLEX, FLOAT, STRING, and UNSIGNED");
  if (!pass) return answer(false);
  int t = v->type;
  if (kw.boolean) return answer(is_bool(v));
  if (kw.complex_) return answer(t == TYP_COMPLEX || t == TYP_DCOMPLEX);
  if (kw.float_) return answer(t == TYP_FLOAT || t == TYP_DOUBLE);
  if (kw.unsigned_) return answer(t == TYP_BYTE || t == TYP_UINT || t == TYP_ULONG || t == TYP_ULONG64);
  if (kw.integer) return answer(is_integer(t));
  if (kw.string_) return answer(t == TYP_STRING);
  if (n >= 2) {
    KWO_VARIABLE *nv = plain[1];
    if (nv->type != TYP_STRING) KWO_MessageVE_REQSTR(nv, MSG_LONGJMP);
    const KWO_STRING *s = (nv->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(nv->value.arr->data) : &nv->value.str;
    if (s->slen <= 0) return answer(false);
    return answer(type_name_match(v, std::string(s->s, static_cast<size_t>(s->slen))));
  }
  if (t == TYP_UNDEFINED) return answer(false);
  if ((t == TYP_POINTER || t == TYP_OBJREF) && !(v->flags & VAR_NOT_SCALAR) && !kw.scalar) {
    KWO_HEAPVAR *hv = v->value.hvid ? KWO_HeapVarHashFind(v->value.hvid) : nullptr;
    return answer(hv != nullptr);
  }
  return answer(true);
}

extern "C" KWO_VARIABLE *KWO_Typename(int argc, KWO_VARIABLE *argv[]) { return kwo_reg_typename(argc, argv, nullptr); }

KWO_VARIABLE *kwo_reg_typename(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *v = argv[0];
  const char *name = plain_names[v->type <= KWO_MAX_TYPE ? v->type : 0];
  if (one_element(v)) {
    if (v->type == TYP_STRUCT) {
      KWO_STRUCTDEF *d = v->value.s.sdef;
      name = (d && d->id) ? d->id->name : "ANONYMOUS";
    } else if (v->type == TYP_OBJREF) {
      KWO_STRUCTDEF *cls = object_class(scalar_hvid(v));
      if (cls && cls->id) name = cls->id->name;
    }
  }
  return KWO_StrToSTRING(name);
}
