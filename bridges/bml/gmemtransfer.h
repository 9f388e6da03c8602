// The client's handle on one shared-memory transfer segment: the segment
// library libkwo_gmem.so is loaded at run time and nine of its exports are
// bound by name; the segment "_GMEM$<pid>$<n>" is made by this process and
// holds one variable at a time. Failures are reported by result (0 or null)
// with ErrorCode -1 and ErrorText; nothing throws.
#ifndef KWO_BML_GMEMTRANSFER_H
#define KWO_BML_GMEMTRANSFER_H
#include <kwo/gmem.h>

#include <cstdint>

#include "loader.h"

namespace kwo_bml {

class GmemTransfer {
 public:
  GmemTransfer();
  ~GmemTransfer();
  GmemTransfer(const GmemTransfer &) = delete;
  GmemTransfer &operator=(const GmemTransfer &) = delete;

  // Loads and binds the library when this object has not, then initialises
  // it (TEXT: the segment client's folder, or empty). 1 or 0.
  int InitializeLibrary(const char *text);
  // Creates and maps a segment of SIZE data bytes under the next free name.
  int CreateSegment(int64_t size);
  int WriteSegmentVariable(KWO_VARIABLE *value, int scalar_only, int byte_order, KWO_GMEM_ReadStatus *status);
  // READ_FLAG 0: a temporary copy (until CleanupTemporaries); otherwise the
  // segment's own cell read with that in-place flag (until the next read).
  KWO_VARIABLE *ReadSegmentVariable(int read_flag, KWO_GMEM_ReadStatus *status);
  int UnmapSegment(int destroy);
  void ForgetSegment();
  void CleanupTemporaries();
  void ReleaseLibrary();

  int ErrorCode() const { return error_code_; }
  const char *ErrorText() const { return error_text_ ? error_text_ : ""; }
  const char *SegmentName() const { return name_; }
  int64_t SegmentSize() const { return size_; }
  bool IsMapped() const { return mapped_ && name_[0]; }

 private:
  void Clear();
  int Fail(const char *text);
  int FailWithLibrary(const char *prefix);
  int NotMapped();

  int error_code_ = 0;
  char *error_text_ = nullptr;  // allocated by the first InitializeLibrary
  char name_[1000] = {};
  int64_t size_ = 0;
  int mapped_ = 0;
  DynamicLoadLibrary library_;
};

}  // namespace kwo_bml
#endif
