// Ez argument checking for built-in routines: KWO_EzCall checks and
// prepares arguments from a table of descriptors (types, dimension counts,
// conversion, square-matrix check, transposition) and KWO_EzCallCleanup
// copies results back afterwards. Beside them: the working-type choice, the
// matrix-shape check, argument-list conversion, the DOUBLE keyword and the
// bridge by which a numerical kernel calls a function written in the language.
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/external.h"

namespace {

const char *arg_name(KWO_VARIABLE *v) {
  const char *n = v ? KWO_VarName(v) : nullptr;
  return n ? n : "<No name>";
}

int n_dims(KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) ? v->value.arr->n_dim : 0; }

// Joins items: "a or b"; "a, b, or c".
std::string join_items(const std::vector<std::string> &items) {
  if (items.size() == 2) return items[0] + " or " + items[1];
  std::string out;
  for (size_t i = 0; i < items.size(); i++) {
    if (i) out += (i + 1 == items.size()) ? ", or " : ", ";
    out += items[i];
  }
  return out;
}

void type_error(KWO_VARIABLE *v, uint32_t allowed) {
  int n_allowed = 0;
  for (int t = 0; t < KWO_NUM_TYPES; t++)
    if (allowed & (1u << t)) n_allowed++;
  bool list_allowed = n_allowed <= 8;
  std::vector<std::string> items;
  for (int t = 0; t < KWO_NUM_TYPES; t++)
    if (((allowed >> t) & 1u) == (list_allowed ? 1u : 0u)) items.push_back(KWO_TYPE_PLAIN_NAME(t));
  KWO_Message(KWO_M_EZ_TYPERR, MSG_LONGJMP, list_allowed ? "must" : "cannot", join_items(items).c_str(),
              arg_name(v));
}

void dim_error(KWO_VARIABLE *v, unsigned allowed) {
  int n_allowed = 0;
  for (int d = 0; d <= KWO_MAX_ARRAY_DIM; d++)
    if (allowed & (1u << d)) n_allowed++;
  bool list_allowed = n_allowed <= 4;
  std::vector<int> counts;
  for (int d = 0; d <= KWO_MAX_ARRAY_DIM; d++)
    if (((allowed >> d) & 1u) == (list_allowed ? 1u : 0u)) counts.push_back(d);
  int last_multi = -1;
  for (size_t i = 0; i < counts.size(); i++)
    if (counts[i] >= 2) last_multi = (int)i;
  std::vector<std::string> items;
  bool multi_seen = false;
  for (size_t i = 0; i < counts.size(); i++) {
    int d = counts[i];
    std::string s;
    if (d == 0) {
      s = "a scalar";
    } else if (d == 1) {
      s = i == 0 ? "a vector" : "vector";
    } else {
      if (!multi_seen) {
        bool middle = i != 0 && i + 1 != counts.size();
        s = std::string(middle ? "or an array with " : "an array with ") + std::to_string(d);
        multi_seen = true;
      } else {
        s = std::to_string(d);
      }
      if ((int)i == last_multi) s += " dimensions";
    }
    items.push_back(s);
  }
  KWO_Message(KWO_M_EZ_DIMERR, MSG_LONGJMP, list_allowed ? "must" : "cannot", join_items(items).c_str(),
              arg_name(v));
}

// Transpose of an array (every dimension reversed), as TRANSPOSE gives it.
KWO_VARIABLE *transpose_of(KWO_VARIABLE *v) {
  KWO_VARIABLE *a[1] = {v};
  return KWO_transpose(1, a);
}

void free_temp(KWO_VARIABLE *v) {
  if (v && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
}

KWO_CALL_RECORD *g_callback = nullptr;

struct EzKw {
  int free_required;
  int double_there;
  KWO_LONG double_value;
};
KWO_KWDEF kEzKw[] = {{"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, (int *)offsetof(EzKw, double_there),
                      (char *)offsetof(EzKw, double_value)},
                     {nullptr, 0, 0, 0, nullptr, nullptr}};

}  // namespace

extern "C" {

KWO_VARIABLE *KWO_EzReplaceWithTranspose(KWO_VARIABLE **var, KWO_VARIABLE *orig) {
  KWO_VARIABLE *old = *var;
  KWO_VARIABLE *t = transpose_of(old);
  *var = t;
  if (old != orig && old != t) free_temp(old);
  return t;
}

void KWO_EzCall(int argc, KWO_VARIABLE *argv[], KWO_EZ_ARG arg_struct[]) {
  for (int i = 0; i < argc; i++) {
    KWO_EZ_ARG *d = &arg_struct[i];
    KWO_VARIABLE *v = argv[i];
    d->to_delete = nullptr;
    d->uargv = v;
    if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
    if (d->access & KWO_EZ_ACCESS_W) {
      if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
      if (d->access == KWO_EZ_ACCESS_W) KWO_Delvar(v);
    }
    if (d->access & KWO_EZ_ACCESS_R) {
      if (!(d->allowed_types & (1u << v->type))) type_error(v, d->allowed_types);
      if (!(d->allowed_dims & (1u << n_dims(v)))) dim_error(v, d->allowed_dims);
      KWO_VARIABLE *w = v;
      if (d->convert && d->convert != v->type) w = KWO_VarTypeConvert(v, d->convert);
      if (d->pre & KWO_EZ_PRE_SQMATRIX) {
        if (!(w->flags & VAR_ARRAY) || w->value.arr->n_dim != 2 || w->value.arr->dim[0] != w->value.arr->dim[1])
          KWO_MessageVarError(KWO_M_ARRAY_MUSTBESQ, v, MSG_LONGJMP);
      }
      if (d->pre & KWO_EZ_PRE_TRANSPOSE) KWO_EzReplaceWithTranspose(&w, v);
      if (w != v) d->to_delete = w;
      d->uargv = w;
      std::memcpy(&d->value, &w->value, sizeof d->value);
    }
  }
}

void KWO_EzCallCleanup(int argc, KWO_VARIABLE *argv[], KWO_EZ_ARG arg_struct[]) {
  for (int i = 0; i < argc; i++) {
    KWO_EZ_ARG *d = &arg_struct[i];
    if ((d->access & KWO_EZ_ACCESS_W) && (d->post & KWO_EZ_POST_WRITEBACK)) {
      if (d->post & KWO_EZ_POST_TRANSPOSE) {
        KWO_VARIABLE *t = transpose_of(d->uargv);
        free_temp(d->to_delete);
        d->to_delete = d->uargv = t;
      }
      if (d->to_delete) KWO_VarCopy(d->uargv, argv[i]);
    } else if (d->to_delete) {
      free_temp(d->to_delete);
    }
    d->to_delete = nullptr;
  }
}

void KWO_EzFreeTemps(int argc, KWO_VARIABLE *argv[], KWO_VARIABLE *work[]) {
  for (int i = argc - 1; i >= 0; i--)
    if (work[i] && work[i] != argv[i]) free_temp(work[i]);
}

int KWO_EzProcessKeywords(int argc, KWO_VARIABLE *argv[], char *argk, KWO_VARIABLE *plain_args[],
                          int *double_given, int *double_value) {
  EzKw kw;
  std::memset(&kw, 0, sizeof kw);
  int n = KWO_KWProcessByOffset(argc, argv, argk, kEzKw, plain_args, 1, &kw);
  if (kw.free_required) KWO_KWFree();
  if (double_given) *double_given = kw.double_there;
  if (double_value) *double_value = kw.double_value != 0;
  return n;
}

int ez_select_type(const char allow[KWO_NUM_TYPES], int double_given, int double_value, int want_float,
                   int want_complex, int argc, KWO_VARIABLE *argv[]) {
  int lo = -1, hi = -1;
  for (int t = 0; t < KWO_NUM_TYPES; t++)
    if (allow[t]) {
      if (lo < 0) lo = t;
      hi = t;
    }
  if (lo < 0) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "empty allow mask in ez_select_type");
  for (int i = argc - 1; i >= 0; i--) {
    KWO_VARIABLE *v = argv[i];
    if (!v || v->type == TYP_UNDEFINED || lo == 0) continue;
    int t = KWO_BinOpResultType[KWO_BINOP_PAIR(lo, v->type)];
    if (lo < t && t <= hi && allow[t]) lo = t;
  }
  int d;
  if (double_given) {
    bool cplx = want_float ? want_complex != 0 : (lo == TYP_COMPLEX || lo == TYP_DCOMPLEX);
    if (double_value)
      d = cplx ? TYP_DCOMPLEX : TYP_DOUBLE;
    else
      d = cplx ? TYP_COMPLEX : TYP_FLOAT;
  } else if (!want_float) {
    return lo;
  } else {
    bool dbl = lo == TYP_DOUBLE || lo == TYP_DCOMPLEX;
    if (want_complex)
      d = dbl ? TYP_DCOMPLEX : TYP_COMPLEX;
    else
      d = dbl ? TYP_DOUBLE : TYP_FLOAT;
  }
  return allow[d] ? d : lo;
}

void KWO_EzCheckMatrix(KWO_VARIABLE *var, KWO_MEMINT size1, KWO_MEMINT size2, int kind, const char *label,
                       KWO_MEMINT *out1, KWO_MEMINT *out2) {
  if (!(var->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(var, MSG_LONGJMP);
  KWO_VarEnsureSimple(var);
  KWO_ARRAY *a = var->value.arr;
  const char *lab = label ? label : "";
  KWO_MEMINT first = 0, second = 0;
  switch (kind) {
    case 0:
      if (a->n_dim != 1) KWO_Message(KWO_M_EZ_BADMATRIX, MSG_LONGJMP, lab, "must be a column vector", arg_name(var));
      first = a->dim[0];
      break;
    case 1:
      // A one-element array is the 1 x 1 matrix ([[v]] keeps one dimension).
      if (a->n_dim == 1 && a->n_elts == 1) {
        first = 1;
        break;
      }
      if (a->n_dim != 2 || a->dim[0] != a->dim[1])
        KWO_Message(KWO_M_EZ_BADMATRIX, MSG_LONGJMP, lab, "must be a square matrix", arg_name(var));
      first = a->dim[0];
      break;
    default:
      if (a->n_dim != 2) KWO_Message(KWO_M_EZ_BADMATRIX, MSG_LONGJMP, lab, "must be a 2-D matrix", arg_name(var));
      first = a->dim[1];
      second = a->dim[0];
      break;
  }
  bool bad = false;
  if (size1 && size1 != (kind == 2 ? a->dim[1] : a->dim[0])) bad = true;
  if (size2 && size2 != a->dim[0]) bad = true;
  if (bad) KWO_Message(KWO_M_EZ_BADMATRIX, MSG_LONGJMP, lab, "does not have correct size", arg_name(var));
  if (out1) *out1 = first;
  if (out2) *out2 = second;
}

void KWO_EzConvertArgs(int argc, KWO_VARIABLE *argv[], const char *transpose, int common_type, const int *types,
                       KWO_VARIABLE *work[], KWO_MEMINT *elt_size, KWO_MEMINT *n_elts, void **data,
                       int *min_index) {
  KWO_MEMINT best = -1;
  bool array_seen = false;
  if (min_index) *min_index = -1;
  for (int i = 0; i < argc; i++) {
    KWO_VARIABLE *v = argv[i];
    if (!v) {
      if (work) work[i] = nullptr;
      if (elt_size) elt_size[i] = 0;
      if (n_elts) n_elts[i] = 0;
      if (data) data[i] = nullptr;
      continue;
    }
    int want = common_type ? common_type : (types ? types[i] : v->type);
    KWO_VARIABLE *w = v;
    if (want && want != v->type)
      w = KWO_VarTypeConvert(v, want);
    else
      KWO_VarEnsureSimple(v);
    if (transpose && transpose[i]) KWO_EzReplaceWithTranspose(&w, v);
    if (work) work[i] = w;
    KWO_MEMINT n;
    if (w->flags & VAR_ARRAY) {
      n = w->value.arr->n_elts;
      if (elt_size) elt_size[i] = KWO_TypeSizeFunc(w->type);
      if (data) data[i] = w->value.arr->data;
      if (min_index && (!array_seen || n < best)) {
        best = n;
        *min_index = i;
      }
      array_seen = true;
    } else {
      n = 1;
      if (elt_size) elt_size[i] = 0;
      if (data) data[i] = &w->value;
      if (min_index && !array_seen && (best < 0 || n < best)) {
        best = n;
        *min_index = i;
      }
    }
    if (n_elts) n_elts[i] = n;
  }
}

void KWO_EzCallbackInit(int argc, KWO_VARIABLE *name_var, KWO_CALL_RECORD *record) {
  std::memset(record, 0, sizeof *record);
  record->is_function = 1;
  record->argc = argc;
  record->name = KWO_VarGetIdent(name_var, 0);
  record->argk = nullptr;
  record->result = nullptr;
  g_callback = record;
}

void KWO_EzCallback(KWO_EZ_CB_RESULT *result, int argc, KWO_EZ_CB_ARG *args, const char *label) {
  (void)label;
  KWO_CALL_RECORD *rec = g_callback;
  if (!rec || argc != rec->argc)
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "# of arguments does not agree with callback in KWO_EzCallback");
  std::vector<KWO_VARIABLE *> vars((size_t)argc + 1, nullptr);
  struct Release {
    std::vector<KWO_VARIABLE *> *v;
    ~Release() {
      for (KWO_VARIABLE *x : *v)
        if (x && (x->flags & VAR_TEMPORARY)) KWO_Deltmp(x);
    }
  } release{&vars};
  for (int i = 0; i < argc; i++) {
    int t = args[i].type;
    if (t == TYP_UNDEFINED || t == TYP_STRING || t == TYP_STRUCT || t == TYP_POINTER || t == TYP_OBJREF ||
        t > KWO_MAX_TYPE)
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected argument type in KWO_ExCallback");
    if (args[i].n_dim) {
      KWO_MEMINT one[1];
      const KWO_MEMINT *dims = args[i].shape.dims;
      if (args[i].n_dim == 1) {
        one[0] = args[i].shape.n_elts;
        dims = one;
      }
      vars[(size_t)i] = KWO_ImportArray(args[i].n_dim, dims, t, static_cast<UCHAR *>(args[i].data), nullptr,
                                        nullptr);
    } else {
      KWO_VARIABLE *v = KWO_Gettmp();
      v->type = (UCHAR)t;
      std::memcpy(&v->value, args[i].data, (size_t)KWO_TypeSizeFunc((unsigned)t));
      vars[(size_t)i] = v;
    }
  }
  rec->argv = vars.data();
  rec->result = nullptr;
  KWO_InterpCallFromSysproc(rec);
  KWO_VARIABLE *r = rec->result;
  rec->result = nullptr;
  if (!r) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "callback function returned no result");
  if (r->type != result->type) {
    KWO_VARIABLE *c = KWO_VarTypeConvert(r, result->type);
    if (c != r) {
      free_temp(r);
      r = c;
    }
  }
  vars[(size_t)argc] = r;
  KWO_MEMINT n = (r->flags & VAR_ARRAY) ? r->value.arr->n_elts : 1;
  if (n != result->n_elts)
    KWO_Message(KWO_M_CBTOUSRRTN_RSLTNELTS, MSG_LONGJMP, rec->name ? rec->name->name : "", (int)n,
                (int)result->n_elts);
  const void *src = (r->flags & VAR_ARRAY) ? static_cast<const void *>(r->value.arr->data)
                                           : static_cast<const void *>(&r->value);
  std::memcpy(result->data, src, (size_t)(n * KWO_TypeSizeFunc(result->type)));
}

double KWO_EzCallbackDouble(double x) {
  double out = 0;
  KWO_EZ_CB_ARG a;
  std::memset(&a, 0, sizeof a);
  a.type = TYP_DOUBLE;
  a.data = &x;
  KWO_EZ_CB_RESULT r{TYP_DOUBLE, 1, &out};
  KWO_EzCallback(&r, 1, &a, "callback");
  return out;
}

float KWO_EzCallbackFloat(float x) {
  float out = 0;
  KWO_EZ_CB_ARG a;
  std::memset(&a, 0, sizeof a);
  a.type = TYP_FLOAT;
  a.data = &x;
  KWO_EZ_CB_RESULT r{TYP_FLOAT, 1, &out};
  KWO_EzCallback(&r, 1, &a, "callback");
  return out;
}

}  // extern "C"
