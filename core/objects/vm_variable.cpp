// Value methods of every value (class KWO_VARIABLE), the string form of object
// reference arrays and of the null value, and the template-string formatter:
// registration and the helpers they share.
#include "kwo.h"
#include "runtime/areas.h"
#include "objects/vm_variable_int.h"

#include <cstring>

namespace kwo_vmvar {

KWO_SYSRTN_FUN routine(const char *name) {
  auto fn = reinterpret_cast<KWO_SYSRTN_FUN>(KWO_SysRtnGetRealPtr(1, name));
  if (!fn) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, name);
  return fn;
}

EltView elements(KWO_VARIABLE *v) {
  EltView e;
  KWO_VarGetData(v, &e.n, &e.data, 0);
  e.esz = KWO_TypeSizeFunc(v->type);
  return e;
}

KWO_VARIABLE *gather(KWO_VARIABLE *src, const KWO_LONG64 *pos, KWO_MEMINT n, bool boolean) {
  EltView e = elements(src);
  KWO_VARIABLE *r = nullptr;
  char *d = KWO_MakeTempVector(src->type, n, KWO_ARR_INI_ZERO, &r);
  for (KWO_MEMINT i = 0; i < n; i++)
    std::memcpy(d + i * e.esz, e.data + pos[i] * e.esz, static_cast<size_t>(e.esz));
  if (src->type == TYP_STRING) KWO_StrDup(reinterpret_cast<KWO_STRING *>(d), n);
  else if (KWO_TYPE_IS_HEAPREF(src->type)) KWO_HeapIncrRefCount(reinterpret_cast<KWO_HVID *>(d), n);
  if (boolean) r->flags |= VAR_BOOLEAN;
  return r;
}

}  // namespace kwo_vmvar

namespace {

#define VM_FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
// Flag words of the value-method records: static (0x400) and built-in (0x80),
// with the keywords flag where keywords are accepted.
constexpr uint32_t kPlain = 0x480;
constexpr uint32_t kKeywords = 0x482;

KWO_SYSFUN_DEF2 g_functions[] = {
    {VM_FN(kwo_vm_compare), "KWO_VARIABLE::COMPARE", 2, 2, kPlain, nullptr},
    {VM_FN(kwo_vm_convert), "KWO_VARIABLE::CONVERT", 1, 1, kKeywords, nullptr},
    {VM_FN(kwo_vm_diff), "KWO_VARIABLE::DIFF", 2, 2, kKeywords, nullptr},
    {VM_FN(kwo_vm_dup), "KWO_VARIABLE::DUP", 2, 2, kPlain, nullptr},
    {VM_FN(kwo_vm_equals), "KWO_VARIABLE::EQUALS", 2, 2, kKeywords, nullptr},
    {VM_FN(kwo_vm_finite), "KWO_VARIABLE::FINITE", 1, 1, kPlain, nullptr},
    {VM_FN(kwo_vm_frombits), "KWO_VARIABLE::FROMBITS", 1, 1, kKeywords, nullptr},
    {VM_FN(kwo_vm_hashcode), "KWO_VARIABLE::HASHCODE", 1, 1, kPlain, nullptr},
    {VM_FN(kwo_vm_hasvalue), "KWO_VARIABLE::HASVALUE", 2, 2, kPlain, nullptr},
    {VM_FN(kwo_vm_isfinite), "KWO_VARIABLE::ISFINITE", 1, 1, kPlain, nullptr},
    {VM_FN(kwo_vm_isinfinite), "KWO_VARIABLE::ISINFINITE", 1, 1, kPlain, nullptr},
    {VM_FN(kwo_vm_isnan), "KWO_VARIABLE::ISNAN", 1, 1, kPlain, nullptr},
    {VM_FN(kwo_vm_isreal), "KWO_VARIABLE::ISREAL", 1, 1, kPlain, nullptr},
    {VM_FN(kwo_vm_reform), "KWO_VARIABLE::REFORM", 1, 9, kKeywords, nullptr},
    {VM_FN(kwo_vm_shift), "KWO_VARIABLE::SHIFT", 2, 9, kPlain, nullptr},
    {VM_FN(kwo_vm_sort), "KWO_VARIABLE::SORT", 1, 1, kKeywords, nullptr},
    {VM_FN(kwo_vm_tobits), "KWO_VARIABLE::TOBITS", 1, 1, kPlain, nullptr},
    {VM_FN(kwo_vm_todouble), "KWO_VARIABLE::TODOUBLE", 1, 1, kPlain, nullptr},
    {VM_FN(kwo_vm_tointeger), "KWO_VARIABLE::TOINTEGER", 1, 1, kKeywords, nullptr},
    {VM_FN(KWO_Variable_toString), "KWO_VARIABLE::TOSTRING", 1, 2, kPlain, nullptr},
    {VM_FN(kwo_vm_uniq), "KWO_VARIABLE::UNIQ", 1, 1, kKeywords, nullptr},
    {VM_FN(kwo_vm_where), "KWO_VARIABLE::WHERE", 2, 2, kKeywords, nullptr},
    {VM_FN(KWO_Variable_toString), "KWO_OBJREF::TOSTRING", 1, 2, kKeywords, nullptr},
    {VM_FN(KWO_Variable_toString), "KWO_UNDEFINED::TOSTRING", 1, 2, kPlain, nullptr},
    // Hidden: the formatter of the values embedded in template strings.
    {VM_FN(kwo_vm_template_text), "_KWO$", 1, 2, 0x80, nullptr},
};
#undef VM_FN

}  // namespace

void kwo_register_variablemethods_routines(void) {
  KWO_SysRtnAdd(g_functions, 1, sizeof g_functions / sizeof g_functions[0]);
}
