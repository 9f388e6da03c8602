// Variables moved between this process and a kwo_opserver worker through a
// shared-memory transfer segment (GmemTransfer) that this process creates
// exclusively, keeps between transfers and destroys with the session.
#ifndef KWO_BML_SHMTRANSFER_H
#define KWO_BML_SHMTRANSFER_H
#include <kwo/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gmemtransfer.h"

namespace kwo_bml {

// A variable of this process built from a segment: its descriptors and data
// belong to the record.
struct OwnedVariable {
  KWO_VARIABLE var{};
  KWO_ARRAY arr{};
  std::vector<unsigned char> data;
  std::vector<KWO_STRING> strings;
  std::vector<std::string> texts;
};

class ShmTransfer {
 public:
  // Runs a statement in the worker: "" on success, else the error text.
  using Run = std::function<std::string(const std::string &)>;
  explicit ShmTransfer(Run run) : run_(std::move(run)) {}
  ~ShmTransfer() { Drop(); }
  // Unmaps the segment on both sides and removes it.
  void Drop();
  // The worker's NAME into OUT: "" on success, else the error text.
  std::string Fetch(const std::string &name, OwnedVariable &out);
  // VALUE becomes the worker's NAME: "" on success, else the error text.
  std::string Send(const std::string &name, const KWO_VARIABLE &value);
  // Forgets the worker's side (the worker is gone) before Drop.
  void WorkerGone() { worker_mapped_ = false; }

 private:
  std::string Ensure(int64_t size);
  std::string WorkerMap();
  Run run_;
  GmemTransfer segment_;
  bool worker_mapped_ = false;
};

}  // namespace kwo_bml
#endif
