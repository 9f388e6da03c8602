// Shared-memory transfer client of the out-of-process back end: the value
// travels through the segment, the worker maps it once and reads or writes
// it with the segment routines of the language.
#include "shmtransfer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

#include "../gmem/gmem_internal.h"

namespace kwo_bml {

namespace {
constexpr int64_t kFirstSize = 1 << 16;

// Transfer segments of this process still in use. POSIX segments outlive
// their processes: a program that ends without releasing its sessions still
// removes them when it exits normally.
struct LiveSegments {
  std::mutex lock;
  std::set<std::string> names;
  ~LiveSegments() {
    for (const std::string &n : names) shm_unlink(("/" + n).c_str());
  }
};
LiveSegments &live() {
  static LiveSegments l;
  return l;
}
void track(const std::string &name, bool add) {
  std::lock_guard<std::mutex> g(live().lock);
  if (add)
    live().names.insert(name);
  else
    live().names.erase(name);
}
}  // namespace

void ShmTransfer::Drop() {
  if (name_.empty()) return;
  if (worker_mapped_) run_("GMEM_UNMAP, '" + name_ + "'");
  KWO_GMEM_UnmapSegment(name_.c_str(), 1);
  track(name_, false);
  name_.clear();
  size_ = 0;
  worker_mapped_ = false;
}

std::string ShmTransfer::Ensure(int64_t size) {
  if (!name_.empty() && size_ >= size) return "";
  Drop();
  name_ = kwo_gmem::new_transfer_segment(size);
  if (name_.empty()) return std::string("Unable to create a transfer segment: ") + KWO_GMEM_GetLastError();
  size_ = size;
  track(name_, true);
  return "";
}

std::string ShmTransfer::WorkerMap() {
  if (worker_mapped_) return "";
  worker_mapped_ = true;
  return kwo_gmem::worker_map_statement(name_, size_);
}

namespace {

// Builds the caller's record from the checked segment contents.
void own(kwo_gmem::Decoded &d, OwnedVariable &out) {
  out = OwnedVariable{};
  out.var.type = static_cast<UCHAR>(d.type);
  if (d.n_dim == 0) {
    if (d.type == TYP_STRING) {
      // The copy holds the text and its terminating NUL.
      out.texts.emplace_back(reinterpret_cast<const char *>(d.copy.data()), strnlen(reinterpret_cast<const char *>(d.copy.data()), d.copy.size()));
      out.var.value.str.slen = static_cast<int32_t>(out.texts[0].size());
      out.var.value.str.s = out.texts[0].data();
    } else {
      std::memcpy(out.var.value.bytes, d.value, sizeof d.value);
    }
    return;
  }
  KWO_ARRAY &a = out.arr;
  a.n_dim = static_cast<UCHAR>(d.n_dim);
  for (int i = 0; i < d.n_dim; i++) a.dim[i] = d.dims[i];
  a.n_elts = d.n_elts;
  if (d.type == TYP_STRING) {
    out.texts.reserve(d.strings.size());
    out.strings.resize(d.strings.size());
    for (size_t i = 0; i < d.strings.size(); i++) {
      out.texts.emplace_back(reinterpret_cast<const char *>(d.copy.data()) + d.strings[i].second,
                             static_cast<size_t>(d.strings[i].first));
    }
    for (size_t i = 0; i < out.texts.size(); i++) {
      out.strings[i].slen = static_cast<int32_t>(out.texts[i].size());
      out.strings[i].s = out.texts[i].data();
    }
    a.elt_len = sizeof(KWO_STRING);
    a.data = reinterpret_cast<UCHAR *>(out.strings.data());
  } else {
    out.data.assign(d.data, d.data + d.data_length);
    a.elt_len = d.elt_size;
    a.data = out.data.data();
  }
  a.arr_len = a.elt_len * a.n_elts;
  std::memcpy(a.guard, "DRRADRRA", 8);
  out.var.flags = VAR_ARRAY | VAR_DYNAMIC;
  out.var.value.arr = &a;
}

}  // namespace

std::string ShmTransfer::Fetch(const std::string &name, OwnedVariable &out) {
  int64_t size = name_.empty() ? kFirstSize : size_;
  std::string value = name;
  for (int attempt = 0; attempt < 3; attempt++) {
    if (std::string e = Ensure(size); !e.empty()) return e;
    std::string err = run_(WorkerMap() + "GMEM_WRITE, '" + name_ + "', " + value + ", /REPORT_NO_ERROR");
    if (!err.empty()) return err;
    kwo_gmem::Decoded d;
    KWO_GMEM_ReadStatus st{};
    if (kwo_gmem::decode(name_.c_str(), d, &st) == 0) {
      own(d, out);
      if (value != name && (out.var.flags & VAR_ARRAY)) {
        // An array of object references travelled as its heap ids.
        out.var.type = TYP_OBJREF;
      } else if (value != name) {
        // An object reference travelled as its heap id.
        KWO_HVID id = static_cast<KWO_HVID>(out.var.value.l);
        out = OwnedVariable{};
        out.var.type = TYP_OBJREF;
        out.var.value.hvid = id;
      }
      return "";
    }
    if (st.status == KWO_GMEM_TOO_BIG) {
      size = st.needed_size;
      continue;
    }
    if (st.status == KWO_GMEM_UNSUPPORTED_TYPE && st.type == TYP_OBJREF && value == name) {
      value = "OBJ_VALID(" + name + ", /GET_HEAP_IDENTIFIER)";
      continue;
    }
    return KWO_GMEM_GetLastError();
  }
  return "The worker's variable changed size during the transfer.";
}

std::string ShmTransfer::Send(const std::string &name, const KWO_VARIABLE &value) {
  int64_t size = name_.empty() ? kFirstSize : size_;
  for (int attempt = 0; attempt < 2; attempt++) {
    if (std::string e = Ensure(size); !e.empty()) return e;
    KWO_GMEM_ReadStatus st{};
    if (KWO_GMEM_WriteVar(name_.c_str(), const_cast<KWO_VARIABLE *>(&value), 0, KWO_GMEM_ORDER_NONE, &st) != 0) {
      if (st.status == KWO_GMEM_TOO_BIG && attempt == 0) {
        size = st.needed_size;
        continue;
      }
      return KWO_GMEM_GetLastError();
    }
    return run_(WorkerMap() + name + " = GMEM_READ('" + name_ + "')");
  }
  return "The transfer segment could not be enlarged.";
}

}  // namespace kwo_bml
