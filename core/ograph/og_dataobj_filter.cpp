// KWOgrFilterChain: an ordered container of shaders that an image applies
// in turn. Only live KWOgrShader objects are entered; FORCE_FILTER is the
// chain's one property.
#include <vector>

#include "kwo/collections.h"
#include "kwo/og_data.h"
#include "og_util.h"

namespace {

// Backs the filter chain's methods and offers a C pair for making and starting a chain directly.
// The two tables are built once by og_dataobj_filter_init and tell KWO_ogKwProcess which keywords
// a call may carry, while g_props ties FORCE_FILTER to its setter and getter. Both ways of
// starting a chain end in igFilterChainInit, which starts the container part before writing the
// chain's own fields. Adding is a checking layer in front of KWO_ContainerAdd, and cleanup is the
// container's alone.
KWO_OG_TABLE *g_table = nullptr;      // INIT, SETPROPERTY, GETPROPERTY
KWO_OG_TABLE *g_add_table = nullptr;  // ADD

int set_force(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *og::lng(s, "FORCE_FILTER") = static_cast<KWO_LONG>(og::long64_of(v));
  return 1;
}
KWO_VARIABLE *get_force(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "FORCE_FILTER"));
}

// ALL carries no getter here; chain_getproperty answers it separately from g_all_tags.
const KWO_OG_PROP g_props[] = {{"ALL", KWO_OG_GET, nullptr, nullptr},
                               {"FORCE_FILTER", KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET, set_force, get_force},
                               {nullptr, 0, nullptr, nullptr}};
const char *const g_all_tags[] = {"FORCE_FILTER", nullptr};
const KWO_OG_PROP g_add_props[] = {{"POSITION", KWO_OG_INIT, nullptr, nullptr}, {nullptr, 0, nullptr, nullptr}};

void clear_restored(KWO_HEAPVAR *hv) { hv->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED); }

KWO_VARIABLE *chain_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_VARIABLE *force = KWO_ogKw(&call, "FORCE_FILTER");
  // Converted before anything is set up, so a refused value leaves nothing.
  KWO_LONG value = force ? static_cast<KWO_LONG>(og::long64_of(force)) : 0;
  igFilterChainInit(self, nullptr, nullptr, value, force != nullptr);
  return KWO_GettmpLong(1);
}

void chain_add(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_ogSelf(argv[0]);  // a dead chain is refused first
  {
    KWO_OG_CALL call{};
    KWO_OG_CallGuard guard{&call};
    KWO_VARIABLE *plain[2] = {nullptr, nullptr};
    // The count includes the chain itself in argv[0], so n is 2 when the object argument is
    // present and lands in plain[1].
    int n = KWO_ogKwProcess(&call, g_add_table, argc, argv, argk, KWO_OG_INIT, plain);
    if (n < 2) KWO_Message(KWO_M_REQOBJREF, MSG_LONGJMP, "");
    KWO_VARIABLE *objs = plain[1];
    if (objs->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(objs, MSG_LONGJMP);
    if ((objs->flags & VAR_ARRAY) && objs->value.arr->n_elts > 2147483647) KWO_MessageVE_NOMEMINT64(objs, MSG_LONGJMP);
    // Every object is checked before the first is entered.
    for (KWO_HVID id : og::objrefs(objs))
      if (!KWO_ogIsA(id, "KWOGRSHADER")) KWO_Message(KWO_M_GR2_FILTERCHAINADD, MSG_LONGJMP);
  }
  // The scope above has ended, so its keyword state is released before the container goes through
  // the same arguments from the start. POSITION was only parsed above; its value was not used
  // there.
  KWO_ContainerAdd(argc, argv, argk);
}

void chain_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  clear_restored(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_SET, plain);
  // A refusal recorded in call by this step surfaces only at KWO_ogRaise, so dropping the next
  // line would hide it.
  KWO_ogApply(&call, self, g_props);
  KWO_ogRaise(&call, MSG_LONGJMP);
}

void chain_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  clear_restored(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  KWO_ogAnswer(&call, self, g_props);
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, self, g_all_tags), all);
}

void chain_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_kwoContainerCleanup(KWO_ogSelf(argv[0]), MSG_LONGJMP, nullptr);
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(chain_init), "KWOGRFILTERCHAIN::INIT", 1, 1, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(chain_add), "KWOGRFILTERCHAIN::ADD", 2, 2, OG_KW, nullptr},
    {OG_FN(chain_cleanup), "KWOGRFILTERCHAIN::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(chain_getproperty), "KWOGRFILTERCHAIN::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(chain_setproperty), "KWOGRFILTERCHAIN::SETPROPERTY", 1, 1, OG_KW, nullptr},
};

}  // namespace

extern "C" {

// The record comes back created but not started: its version, serial number and FORCE_FILTER are
// written by igFilterChainInit, which has to run before the chain is used.
KWO_HEAPVAR *igFilterChainCreate(void) {
  KWO_VARIABLE *name = KWO_StrToSTRING("KWOGRFILTERCHAIN");
  og::Tmp guard(name);
  return KWO_ObjNewCreateBaseVar(name);
}

// Returns 1 for a started chain and 0 otherwise. force_filter counts only when force_given is
// nonzero, else the property stays 0; the two unnamed pointers are ignored.
int igFilterChainInit(KWO_HEAPVAR *chain, void *, void *, KWO_LONG force_filter, int force_given) {
  if (!chain || !KWO_kwoContainerInit(chain)) {
    if (chain) KWO_kwoContainerCleanup(chain, MSG_LONGJMP, nullptr);
    KWO_ObjValidate(chain ? chain->id : 0, MSG_LONGJMP);
    return 0;
  }
  *og::i16(chain, "KWOGRFILTERCHAINVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *static_cast<KWO_ULONG *>(KWO_ogTag(chain, "_SERIALNUM")) = 1;
  *og::lng(chain, "FORCE_FILTER") = 0;
  // Has to follow KWO_kwoContainerInit, which marks the object as restored; a chain started here
  // is new.
  clear_restored(chain);
  if (force_given) *og::lng(chain, "FORCE_FILTER") = force_filter;
  return 1;
}

}  // extern "C"

void og_dataobj_filter_init() {
  const KWO_OG_PROP *lists[] = {g_props};
  // The tables come first because the methods registered below parse their keywords with them.
  g_table = KWO_ogTableMake("KWOGRFILTERCHAIN", lists, 1);
  og::register_table("KWOGRFILTERCHAIN", g_table);
  const KWO_OG_PROP *add[] = {g_add_props};
  g_add_table = KWO_ogTableMake("KWOGRFILTERCHAIN", add, 1);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
