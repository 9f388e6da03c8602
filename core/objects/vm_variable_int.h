// Internal declarations of the KWO_VARIABLE value methods (comparison and
// sets, conversion and classification, string form).
#pragma once
#include "objects/valuemethods_int.h"

namespace kwo_vmvar {

// Frees a temporary it holds on every exit, unless that temporary is `keep`
// (the receiver handed back as the result) or was released with take().
struct TmpOwner {
  KWO_VARIABLE *v = nullptr;
  KWO_VARIABLE *keep = nullptr;
  TmpOwner() = default;
  explicit TmpOwner(KWO_VARIABLE *var, KWO_VARIABLE *k = nullptr) : v(var), keep(k) {}
  TmpOwner(const TmpOwner &) = delete;
  TmpOwner &operator=(const TmpOwner &) = delete;
  ~TmpOwner() { reset(); }
  void reset(KWO_VARIABLE *nv = nullptr) {
    if (v && v != keep && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
    v = nv;
  }
  KWO_VARIABLE *take() {
    KWO_VARIABLE *r = v;
    v = nullptr;
    return r;
  }
};

// The entry of a registered built-in function (internal error when absent).
KWO_SYSRTN_FUN routine(const char *name);

// Element count, data address and element size of a simple value.
struct EltView {
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_MEMINT esz = 0;
};
EltView elements(KWO_VARIABLE *v);

// A one-dimensional array of src's type holding src's elements at the given
// positions: strings copied, heap references counted, the boolean flag kept
// when `boolean` is set.
KWO_VARIABLE *gather(KWO_VARIABLE *src, const KWO_LONG64 *pos, KWO_MEMINT n, bool boolean);

// The text form of a value (TOSTRING with its one or two arguments).
KWO_VARIABLE *to_string(int argc, KWO_VARIABLE *argv[]);

}  // namespace kwo_vmvar

// Method entries, registered by kwo_register_variablemethods_routines.
KWO_VARIABLE *kwo_vm_compare(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_equals(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_hasvalue(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_diff(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_sort(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_uniq(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_where(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_hashcode(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_dup(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_reform(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_shift(int argc, KWO_VARIABLE *argv[], char *argk);

KWO_VARIABLE *kwo_vm_convert(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_todouble(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_tointeger(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_frombits(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_tobits(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_finite(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_isfinite(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_isinfinite(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_isnan(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_vm_isreal(int argc, KWO_VARIABLE *argv[], char *argk);

KWO_VARIABLE *kwo_vm_template_text(int argc, KWO_VARIABLE *argv[], char *argk);
