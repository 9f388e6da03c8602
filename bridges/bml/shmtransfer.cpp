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
  if (!segment_.IsMapped()) return;
  std::string name = segment_.SegmentName();
  if (worker_mapped_) run_("GMEM_UNMAP, '" + name + "'");
  segment_.UnmapSegment(1);
  track(name, false);
  worker_mapped_ = false;
}

std::string ShmTransfer::Ensure(int64_t size) {
  if (segment_.IsMapped() && segment_.SegmentSize() >= size) return "";
  Drop();
  if (!segment_.InitializeLibrary("") || !segment_.CreateSegment(size))
    return std::string("Unable to create a transfer segment: ") + segment_.ErrorText();
  track(segment_.SegmentName(), true);
  return "";
}

std::string ShmTransfer::WorkerMap() {
  if (worker_mapped_) return "";
  worker_mapped_ = true;
  return "GMEM_MAP, '" + std::string(segment_.SegmentName()) + "', " + std::to_string(segment_.SegmentSize()) +
         "LL, /HIDDEN & ";
}

namespace {

// Builds the caller's record from the segment's checked value (whose data
// may lie in the segment).
void own(const KWO_VARIABLE &v, OwnedVariable &out) {
  out = OwnedVariable{};
  out.var.type = v.type;
  if (!(v.flags & VAR_ARRAY)) {
    if (v.type == TYP_STRING) {
      out.texts.emplace_back(v.value.str.s ? v.value.str.s : "", v.value.str.s ? v.value.str.slen : 0);
      out.var.value.str.slen = static_cast<int32_t>(out.texts[0].size());
      out.var.value.str.s = out.texts[0].data();
    } else {
      std::memcpy(out.var.value.bytes, v.value.bytes, sizeof v.value.bytes);
    }
    return;
  }
  const KWO_ARRAY &src = *v.value.arr;
  KWO_ARRAY &a = out.arr;
  a.n_dim = src.n_dim;
  for (int i = 0; i < src.n_dim; i++) a.dim[i] = src.dim[i];
  a.n_elts = src.n_elts;
  if (v.type == TYP_STRING) {
    const auto *elts = reinterpret_cast<const KWO_STRING *>(src.data);
    size_t n = static_cast<size_t>(src.n_elts);
    out.texts.reserve(n);
    out.strings.resize(n);
    for (size_t i = 0; i < n; i++) out.texts.emplace_back(elts[i].s ? elts[i].s : "", elts[i].s ? elts[i].slen : 0);
    for (size_t i = 0; i < n; i++) {
      out.strings[i].slen = static_cast<int32_t>(out.texts[i].size());
      out.strings[i].s = out.texts[i].data();
    }
    a.elt_len = sizeof(KWO_STRING);
    a.data = reinterpret_cast<UCHAR *>(out.strings.data());
  } else {
    out.data.assign(src.data, src.data + src.arr_len);
    a.elt_len = src.elt_len;
    a.data = out.data.data();
  }
  a.arr_len = a.elt_len * a.n_elts;
  std::memcpy(a.guard, "DRRADRRA", 8);
  out.var.flags = VAR_ARRAY | VAR_DYNAMIC;
  out.var.value.arr = &a;
}

}  // namespace

std::string ShmTransfer::Fetch(const std::string &name, OwnedVariable &out) {
  int64_t size = segment_.IsMapped() ? segment_.SegmentSize() : kFirstSize;
  std::string value = name;
  for (int attempt = 0; attempt < 3; attempt++) {
    if (std::string e = Ensure(size); !e.empty()) return e;
    std::string seg = segment_.SegmentName();
    std::string err = run_(WorkerMap() + "GMEM_WRITE, '" + seg + "', " + value + ", /REPORT_NO_ERROR");
    if (!err.empty()) return err;
    KWO_GMEM_ReadStatus st{};
    // Read in place: the one copy is the one into OUT.
    KWO_VARIABLE *v = segment_.ReadSegmentVariable(1, &st);
    if (v && st.status == KWO_GMEM_SUCCESS) {
      own(*v, out);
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
    return segment_.ErrorText();
  }
  return "The worker's variable changed size during the transfer.";
}

std::string ShmTransfer::Send(const std::string &name, const KWO_VARIABLE &value) {
  int64_t size = segment_.IsMapped() ? segment_.SegmentSize() : kFirstSize;
  for (int attempt = 0; attempt < 2; attempt++) {
    if (std::string e = Ensure(size); !e.empty()) return e;
    KWO_GMEM_ReadStatus st{};
    if (!segment_.WriteSegmentVariable(const_cast<KWO_VARIABLE *>(&value), 0, KWO_GMEM_ORDER_NONE, &st)) {
      if (st.status == KWO_GMEM_TOO_BIG && attempt == 0) {
        size = st.needed_size;
        continue;
      }
      return segment_.ErrorText();
    }
    return run_(WorkerMap() + name + " = GMEM_READ('" + segment_.SegmentName() + "')");
  }
  return "The transfer segment could not be enlarged.";
}

}  // namespace kwo_bml
