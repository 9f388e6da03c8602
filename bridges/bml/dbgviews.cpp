// Debugger views built from the variable mirror, and their dumps.
#include "dbgviews.h"

#include <cstdio>
#include <string>

namespace kwo_bml {

namespace {

const char *type_name(int type) {
  static const char *names[] = {"UNDEFINED", "BYTE", "INT", "LONG", "FLOAT", "DOUBLE", "COMPLEX", "STRING",
                                "STRUCT", "DCOMPLEX", "POINTER", "OBJREF", "UINT", "ULONG", "LONG64", "ULONG64"};
  return type >= 0 && type < 16 ? names[type] : "UNKNOWN";
}

template <typename T>
T *next_of(std::vector<std::unique_ptr<T>> &v, size_t &cursor) {
  return cursor < v.size() ? v[cursor++].get() : nullptr;
}
template <typename T>
T *at_of(std::vector<std::unique_ptr<T>> &v, size_t &cursor, int index) {
  if (index < 0 || static_cast<size_t>(index) >= v.size()) return nullptr;
  cursor = static_cast<size_t>(index);
  return v[cursor].get();
}

void add_vars(VarViews &out, const KWO_OPSVarNode *first, bool all) {
  for (const KWO_OPSVarNode *n = first; n; n = n->next)
    if (all || n->change_flags) out.push_back(std::make_unique<CBmlDbgVarInfo>(n, all));
}

void pad(std::string &line, size_t to) {
  if (line.size() + 2 > to) line += "  ";
  else line.append(to - line.size(), ' ');
}

}  // namespace

CBmlDbgVarInfo::CBmlDbgVarInfo(const KWO_OPSVarNode *node, bool all)
    : node_(node), changes_(node->change_flags & 0x7), attributes_(node->attributes & (0x1 | 0x2 | 0x4 | 0x10)) {
  for (int i = 0; i < node->n_dims && i < 8; i++) {
    std::string part = std::to_string(node->display_index ? node->display_index[i] : 0);
    if (index_.size() + part.size() + (i ? 1 : 0) > 95) break;
    if (i) index_ += ",";
    index_ += part;
  }
  for (const KWO_OPSVarNode *c = node->children; c; c = c->next)
    if (all || c->change_flags) children_.push_back(std::make_unique<CBmlDbgVarInfo>(c, all));
}

const char *CBmlDbgVarInfo::GetTypeName() { return type_name(node_->type); }
IBmlDbgVarInfo *CBmlDbgVarInfo::GetNext() { return next_of(children_, cursor_); }
IBmlDbgVarInfo *CBmlDbgVarInfo::GetAt(int index) { return at_of(children_, cursor_, index); }

void CBmlDbgVarInfo::Dump(int indent) {
  std::string line(static_cast<size_t>(indent > 0 ? indent : 0), '>');
  line += GetName();
  if (IsCommonOrClass() && node_->owner_name) line += std::string(" {") + node_->owner_name + "}";
  pad(line, 35);
  if (changes_ & 0x1) line += "s";
  if (changes_ & 0x2) line += "c";
  if (changes_ & 0x4) line += "RC";
  if (!changes_) line += "NC";
  line += ":";
  if (IsParameter()) line += "p";
  if (IsConstant()) line += "RO";
  if (IsCommonOrClass()) line += "m";
  if (IsArray()) line += "i";
  pad(line, 50);
  line += GetTypeName();
  pad(line, 70);
  char tail[4096];
  if (node_->n_dims && node_->type != 8)
    snprintf(tail, sizeof tail, "%s %s    { nDims:%d value[%s]:%s }\n", line.c_str(), GetValueText(), node_->n_dims,
             index_.c_str(), node_->display_value ? node_->display_value : "");
  else
    snprintf(tail, sizeof tail, "%s %s\n", line.c_str(), GetValueText());
  fputs(tail, stdout);
  for (auto &c : children_) c->Dump(indent + 1);
}

CBmlDbgFrame::CBmlDbgFrame(const KWO_OPSFrame &f, bool all) : level_(f.level), routine_(f.routine) {
  if (f.flags & 0x1) bits_ |= 0x1;
  if (f.location_flags & 0x1) {
    bits_ |= 0x4;
    file_ = f.file;
  }
  if (f.location_flags & 0x2) {
    bits_ |= 0x2;
    line_ = f.line;
  }
  if ((all || (f.flags & 0x4)) && f.variables) {
    add_vars(vars_, f.variables, all);
    if (!vars_.empty()) bits_ |= 0x8;
  }
}

IBmlDbgVarInfo *CBmlDbgFrame::GetNext() { return next_of(vars_, cursor_); }
IBmlDbgVarInfo *CBmlDbgFrame::GetAt(int index) { return at_of(vars_, cursor_, index); }

void CBmlDbgFrame::Dump() {
  std::string letters;
  if (bits_ & 0x1) letters += "r";
  if (bits_ & 0x2) letters += "l";
  if (bits_ & 0x4) letters += "f";
  if (bits_ & 0x8) letters += "v";
  printf("%d <%d> %s %s %d '%s'\n", level_, HasLine() ? line_ : 0, routine_, letters.c_str(),
         HasVariables() ? GetVariableCount() : 0, HasFile() ? file_ : "");
  for (auto &v : vars_) v->Dump(0);
}

void CBmlDbgHeapSysvars::Build(const KWO_OPSBodyVarList &list, bool all) {
  if (!all && !list.changed) return;
  changed_ = list.changed;
  add_vars(vars_, list.first, all);
}

IBmlDbgVarInfo *CBmlDbgHeapSysvars::GetNext() { return next_of(vars_, cursor_); }
IBmlDbgVarInfo *CBmlDbgHeapSysvars::GetAt(int index) { return at_of(vars_, cursor_, index); }

void CBmlDbgHeapSysvars::Dump() {
  printf("\n%s: nVars: %d bChanged: %d\n", heap_ ? "HEAP Variables" : "System Variables", GetVariableCount(), changed_);
  for (auto &v : vars_) v->Dump(0);
}

void CBmlDbgStack::Build(const KWO_OPSBodyStack &s, bool all) {
  clipped_ = s.total != s.frames;
  changed_ = s.changed;
  total_ = s.total;
  for (int i = 0; i < s.frames; i++) {
    const KWO_OPSFrame &f = s.frame[i];
    if (clipped_ || all || f.flags) frames_.push_back(std::make_unique<CBmlDbgFrame>(f, all));
  }
}

IBmlDbgFrame *CBmlDbgStack::GetNext() { return next_of(frames_, cursor_); }
IBmlDbgFrame *CBmlDbgStack::GetAt(int index) { return at_of(frames_, cursor_, index); }

void CBmlDbgStack::Dump() {
  printf("\nSTACK: bClipped: %d nFrames: %d nTotalFrames: %d bChanged: %d\n", clipped_, GetFrameCount(), total_, changed_);
  for (auto &f : frames_) f->Dump();
}

}  // namespace kwo_bml
