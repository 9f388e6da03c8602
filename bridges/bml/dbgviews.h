// Debugger views of an interactive session (stack, frames, system and heap
// variables), built from the variable mirror of the pipe library. They point
// into the mirror and live until the next request of the same kind.
#ifndef KWO_BML_DBGVIEWS_H
#define KWO_BML_DBGVIEWS_H

#include <kwo/bml.h>
#include <kwo/ops.h>

#include <memory>
#include <string>
#include <vector>

namespace kwo_bml {

class CBmlDbgVarInfo : public IBmlDbgVarInfo {
 public:
  // Copies the node; children are added for changed nodes (all with ALL).
  CBmlDbgVarInfo(const KWO_OPSVarNode *node, bool all);
  const char *GetName() override { return node_->name; }
  const char *GetValueText() override { return node_->value_text ? node_->value_text : ""; }
  const char *GetTypeName() override;
  const char *GetDisplayIndex() override { return index_.c_str(); }
  const char *GetDisplayValue() override { return node_->display_value; }
  const void *GetMirrorNode() override { return node_; }
  int GetDimensionCount() override { return node_->n_dims; }
  int GetType() override { return node_->type; }
  int GetChildCount() override { return static_cast<int>(children_.size()); }
  IBmlDbgVarInfo *GetFirst() override { return cursor_ = 0, GetNext(); }
  IBmlDbgVarInfo *GetNext() override;
  IBmlDbgVarInfo *GetAt(int index) override;
  int IsDetailsChanged() override { return (changes_ & 0x1) != 0; }
  int IsChildrenChanged() override { return (changes_ & 0x2) != 0; }
  int IsIdentityChanged() override { return (changes_ & 0x4) != 0; }
  int IsParameter() override { return (attributes_ & 0x1) != 0; }
  int IsConstant() override { return (attributes_ & 0x2) != 0; }
  int IsCommonOrClass() override { return (attributes_ & 0x4) != 0; }
  int IsArray() override { return (attributes_ & 0x10) != 0; }
  void Dump(int indent) override;

 private:
  const KWO_OPSVarNode *node_;
  int changes_, attributes_;
  std::string index_;
  std::vector<std::unique_ptr<CBmlDbgVarInfo>> children_;
  size_t cursor_ = 0;
};

using VarViews = std::vector<std::unique_ptr<CBmlDbgVarInfo>>;

class CBmlDbgFrame : public IBmlDbgFrame {
 public:
  CBmlDbgFrame(const KWO_OPSFrame &frame, bool all);
  int GetVariableCount() override { return static_cast<int>(vars_.size()); }
  int GetLevel() override { return level_; }
  const char *GetRoutine() override { return routine_; }
  const char *GetFile() override { return file_; }
  int GetLine() override { return line_; }
  IBmlDbgVarInfo *GetFirst() override { return cursor_ = 0, GetNext(); }
  IBmlDbgVarInfo *GetNext() override;
  IBmlDbgVarInfo *GetAt(int index) override;
  int IsRoutineChanged() override { return (bits_ & 0x1) != 0; }
  int HasLine() override { return (bits_ & 0x2) != 0; }
  int HasFile() override { return (bits_ & 0x4) != 0; }
  int HasVariables() override { return (bits_ & 0x8) != 0; }
  void Dump() override;

 private:
  int level_, bits_ = 0, line_ = 0;
  const char *routine_;
  const char *file_ = "";
  VarViews vars_;
  size_t cursor_ = 0;
};

class CBmlDbgHeapSysvars : public IBmlDbgHeapSysvars {
 public:
  explicit CBmlDbgHeapSysvars(bool heap) : heap_(heap) {}
  void Clear() {
    vars_.clear();
    changed_ = 0;
    cursor_ = 0;
  }
  void Build(const KWO_OPSBodyVarList &list, bool all);
  int GetVariableCount() override { return static_cast<int>(vars_.size()); }
  IBmlDbgVarInfo *GetFirst() override { return cursor_ = 0, GetNext(); }
  IBmlDbgVarInfo *GetNext() override;
  IBmlDbgVarInfo *GetAt(int index) override;
  int IsChanged() override { return changed_; }
  int IsHeap() override { return heap_; }
  void Dump() override;

 private:
  bool heap_;
  int changed_ = 0;
  VarViews vars_;
  size_t cursor_ = 0;
};

class CBmlDbgStack : public IBmlDbgStack {
 public:
  void Clear() {
    frames_.clear();
    changed_ = clipped_ = failed_ = total_ = 0;
    cursor_ = 0;
  }
  void Build(const KWO_OPSBodyStack &stack, bool all);
  void SetFailed(int total) {
    failed_ = 1;
    total_ = total;
  }
  int GetFrameCount() override { return static_cast<int>(frames_.size()); }
  int GetTotalFrames() override { return total_; }
  IBmlDbgFrame *GetFirst() override { return cursor_ = 0, GetNext(); }
  IBmlDbgFrame *GetNext() override;
  IBmlDbgFrame *GetAt(int index) override;
  int IsChanged() override { return changed_; }
  int IsClipped() override { return clipped_; }
  int IsFailed() override { return failed_; }
  void Dump() override;

 private:
  std::vector<std::unique_ptr<CBmlDbgFrame>> frames_;
  int changed_ = 0, clipped_ = 0, failed_ = 0, total_ = 0;
  size_t cursor_ = 0;
};

}  // namespace kwo_bml

#endif
