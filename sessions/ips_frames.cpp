/*
 * Reads a stack frame for the debugger views: each_variable walks the routine's symbols and
 * resolves them to cells, variable_named searches through that walk, and position takes file and
 * line from the debugger's text.
 */
#include "ips_frames.h"

#include <cstring>

namespace ips_frames {

void each_variable(KWO_FRAME *f, const std::function<bool(const FrameVar &)> &visit) {
  PROBLK *r = f ? f->routine : nullptr;
  // Symbols are linked by their distance back from data_end, and 0 ends the chain. The next
  // distance is taken first, so a skipped symbol still moves the walk on.
  for (uint32_t dist = r ? r->first_sym : 0; dist;) {
    auto *sym = reinterpret_cast<KWO_SYMBOL *>(r->data_end - dist);
    dist = sym->next;
    if (!sym->name) continue;
    KWO_VARIABLE *cell = nullptr;
    try {
      cell = KWO_VarInfoVptrFromSymbol(sym, f);
    } catch (...) {
      cell = nullptr;
    }
    if (!cell) continue;
    // A COMMON symbol carries its block; parameters hold the first slots.
    auto *block = static_cast<KWO_COMMON *>(sym->common);
    const char *common = block && block->name ? block->name->name : nullptr;
    // The slot is a byte offset: with nparams 2, cells 0 and 1 are parameters and cell 2 is not.
    bool param = !block && sym->slot >= 0 && sym->slot / static_cast<int32_t>(sizeof(KWO_VARIABLE)) < r->nparams;
    if (!visit({sym->name->name, cell, common, param})) return;
  }
}

KWO_VARIABLE *variable_named(KWO_FRAME *f, const char *name) {
  KWO_VARIABLE *found = nullptr;
  each_variable(f, [&](const FrameVar &v) {
    // The comparison is case-sensitive, and the first match ends the walk.
    if (std::strcmp(v.name, name) == 0) found = v.cell;
    return !found;
  });
  return found;
}

void position(KWO_FRAME *f, std::string *file, int *line) {
  char buf[2100];
  int ln = 0;
  file->clear();
  if (KWO_DebugSourceFilePrint(f, buf, sizeof buf, nullptr, &ln) > 0 && buf[0] == '<') {
    // The last parenthesis counts, since the file name may contain some: "<a(1).pro(12)>" gives
    // "a(1).pro".
    const char *open = std::strrchr(buf, '(');
    if (open && open > buf + 1) file->assign(buf + 1, static_cast<size_t>(open - buf - 1));
  }
  *line = ln;
}

}  // namespace ips_frames
