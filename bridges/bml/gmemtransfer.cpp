#include "gmemtransfer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace kwo_bml {

namespace {

// The nine entry points, bound in this order by the first object that loads
// the library; they stay valid while any object holds it loaded.
enum Slot { kInitialize, kRelease, kMap, kUnmap, kWrite, kRead, kTemp, kCleanup, kLastError, kSlots };
const char *const kNames[kSlots] = {"KWO_GMEM_Initialize",  "KWO_GMEM_Release",     "KWO_GMEM_MapSegment",
                                    "KWO_GMEM_UnmapSegment", "KWO_GMEM_WriteVar",    "KWO_GMEM_ReadVar",
                                    "KWO_GMEM_GetTempVar",   "KWO_GMEM_CleanupTempVars", "KWO_GMEM_GetLastError"};
std::atomic<void *> g_slots[kSlots];
std::atomic<int> g_holders{0};  // objects holding the library loaded
std::mutex g_bind_lock;
std::atomic<int> g_counter{0};  // segment names: the first of a process ends in $1

template <typename F>
F entry(Slot s) {
  return reinterpret_cast<F>(g_slots[s].load());
}
bool bound(Slot s) { return g_slots[s].load() != nullptr && g_holders > 0; }

// Unloads an object's library; the last holder forgets the entry points.
void unload(DynamicLoadLibrary &library) {
  if (--g_holders == 0)
    for (auto &s : g_slots) s = nullptr;
  library.Unload();
}

const char *library_error() {
  if (!bound(kLastError)) return "";
  const char *t = entry<decltype(&KWO_GMEM_GetLastError)>(kLastError)();
  return t ? t : "";
}

// The segment library names a segment "/" + its upper-cased name in the
// system; a transfer name is upper case already. A name somebody holds is
// taken: the segment is made exclusively, never shared with a stranger's.
bool name_taken(const char *name) {
  std::string path = std::string("/") + name;
  int fd = shm_open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  close(fd);
  shm_unlink(path.c_str());
  return false;
}

}  // namespace

GmemTransfer::GmemTransfer() {
  if (bound(kCleanup)) entry<decltype(&KWO_GMEM_CleanupTempVars)>(kCleanup)("");
}

GmemTransfer::~GmemTransfer() {
  std::free(error_text_);
  library_.Release(false);
}

void GmemTransfer::Clear() {
  error_code_ = 0;
  if (error_text_) error_text_[0] = 0;
}

int GmemTransfer::Fail(const char *text) {
  error_code_ = -1;
  if (!error_text_) error_text_ = static_cast<char *>(std::calloc(1025, 1));
  if (error_text_) {
    std::strncpy(error_text_, text ? text : "", 1023);
    error_text_[1023] = 0;
  }
  return 0;
}

int GmemTransfer::FailWithLibrary(const char *prefix) { return Fail((std::string(prefix) + library_error()).c_str()); }

int GmemTransfer::NotMapped() { return Fail("Global memory has not been mapped."); }

int GmemTransfer::InitializeLibrary(const char *text) {
  if (!error_text_ && !(error_text_ = static_cast<char *>(std::calloc(1025, 1)))) return error_code_ = -1, 0;
  Clear();
  if (!library_.IsLoaded()) {
    std::string file = library_.MakeLibraryFileName("kwo_gmem"), folder;
    if (!LocateBinDirectory(folder, 260, file)) folder.clear();
    if (!library_.Load(file, folder)) return Fail((library_.GetLastErrorText() + "\n").c_str());
    g_holders++;
    std::lock_guard<std::mutex> g(g_bind_lock);
    for (int i = 0; i < kSlots; i++) {
      void *p = library_.GetRoutineAddress(kNames[i]);
      if (!p) {
        std::string why = std::string("Get routine address failed on: ") + kNames[i];
        unload(library_);  // the next call loads and binds it again
        return Fail(why.c_str());
      }
      g_slots[i] = p;
    }
  }
  KWO_GMEM_InitRecord init{text && *text ? 1 : 0, text && *text ? text : nullptr};
  if (entry<decltype(&KWO_GMEM_Initialize)>(kInitialize)(&init) == 0) return 1;
  FailWithLibrary("Failed to initialized global memory object.  ");
  unload(library_);
  return 0;
}

int GmemTransfer::CreateSegment(int64_t size) {
  Clear();
  if (size <= 0) return error_code_ = -1, 0;
  if (!library_.IsLoaded()) return Fail("The global memory library is not loaded.");
  for (int attempt = 0; attempt < 5; attempt++) {
    char name[sizeof name_];
    std::snprintf(name, sizeof name, "_GMEM$%d$%d", static_cast<int>(getpid()), ++g_counter);
    if (name_taken(name)) continue;
    if (entry<decltype(&KWO_GMEM_MapSegment)>(kMap)(name, size, 0, 1) == 0) {
      std::memcpy(name_, name, sizeof name_);
      size_ = size;
      mapped_ = 1;
      return 1;
    }
  }
  return FailWithLibrary("Failed to create/map global memory.  ");
}

int GmemTransfer::WriteSegmentVariable(KWO_VARIABLE *value, int scalar_only, int byte_order,
                                       KWO_GMEM_ReadStatus *status) {
  Clear();
  if (!value) return error_code_ = -1, 0;
  if (!IsMapped()) return NotMapped();
  if (entry<decltype(&KWO_GMEM_WriteVar)>(kWrite)(name_, value, scalar_only, byte_order, status) == 0) return 1;
  return FailWithLibrary("");
}

KWO_VARIABLE *GmemTransfer::ReadSegmentVariable(int read_flag, KWO_GMEM_ReadStatus *status) {
  Clear();
  if (!IsMapped()) return NotMapped(), nullptr;
  KWO_VARIABLE *v = read_flag == 0 ? entry<decltype(&KWO_GMEM_GetTempVar)>(kTemp)(name_, status)
                                   : entry<decltype(&KWO_GMEM_ReadVar)>(kRead)(name_, read_flag, status);
  if (!v) FailWithLibrary("");
  return v;
}

int GmemTransfer::UnmapSegment(int destroy) {
  Clear();
  if (!IsMapped()) return NotMapped();
  if (entry<decltype(&KWO_GMEM_UnmapSegment)>(kUnmap)(name_, destroy) != 0) return FailWithLibrary("");
  ForgetSegment();
  return 1;
}

void GmemTransfer::ForgetSegment() {
  CleanupTemporaries();
  name_[0] = 0;
  mapped_ = 0;
  size_ = 0;
  Clear();
}

void GmemTransfer::CleanupTemporaries() {
  if (name_[0] && bound(kCleanup)) entry<decltype(&KWO_GMEM_CleanupTempVars)>(kCleanup)(name_);
}

void GmemTransfer::ReleaseLibrary() {
  ForgetSegment();
  library_.Release(false);
}

}  // namespace kwo_bml
