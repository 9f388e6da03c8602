// A module for the module-pattern tests whose library start fails after its
// message block is defined: KWO_Load answers 0, and a second load finds the
// block defined already.
#include "kwo_module.h"

namespace {

KWO_MSG_DEF messages[] = {{"FAILMOD_M_START", "%NLibrary failed to start: %s."}};
KWO_MSG_BLOCK *g_block = nullptr;

int start() {
  KWO_MessageFromBlock(g_block, 0, MSG_RET, "no such library");
  return 0;
}

KWO_VARIABLE *failmod_ping(int, KWO_VARIABLE *[], char *) { return KWO_GettmpLong(1); }

KWO_SYSFUN_DEF2 functions[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(failmod_ping), "FAILMOD_PING", 0, 0, 0, nullptr}};

const kwo_module::Spec spec{nullptr,   0, nullptr, "KWO_MBLK_FAILMOD",          messages, 1, &g_block, start,
                            functions, 1, nullptr, 0};

}  // namespace

KWO_MODULE_ENTRY(spec)
