// The segment library: a process-wide registry of named shared-memory
// segments, each holding one variable in the layout of KWO_GMEM_SegmentHeader.
//
// Segments are POSIX shared memory: shm_open("/" + upper-cased name). The
// process that creates a segment sizes it (ftruncate); every other process
// checks the size first (fstat), so nothing is ever touched past the end of
// the file (that would be SIGBUS). The creator reserves every page when it
// maps the segment (and so does a process that finds holes in one): a tmpfs
// too small for the segment refuses the mapping instead of killing whichever
// process first writes to a page it has no room for. Reads check every
// header field against the mapped size before any data is used: a header
// written by another process is untrusted input.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gmem_internal.h"
#include "kwo/async.h"

namespace kwo_gmem {
namespace {

// Data is addressed by the fixed offset while the header is copied by its struct size. If a
// changed field broke this equality, the header would overlap the data or leave a gap.
static_assert(sizeof(KWO_GMEM_SegmentHeader) == KWO_GMEM_DATA_OFFSET, "segment header layout");
// The segment steps through string descriptors 16 bytes at a time, and fill lays out KWO_STRING
// entries in a buffer sized by this struct.
static_assert(sizeof(KWO_STRING) == 16, "string descriptor layout");

const char *const type_names[16] = {"KWO_TYP_UNDEF",   "KWO_TYP_BYTE",    "KWO_TYP_INT",    "KWO_TYP_LONG",
                                    "KWO_TYP_FLOAT",   "KWO_TYP_DOUBLE",  "KWO_TYP_COMPLEX", "KWO_TYP_STRING",
                                    "KWO_TYP_STRUCT",  "KWO_TYP_DCOMPLEX", "KWO_TYP_PTR",    "KWO_TYP_OBJREF",
                                    "KWO_TYP_UINT",    "KWO_TYP_ULONG",   "KWO_TYP_LONG64", "KWO_TYP_ULONG64"};

// Takes the full 64-bit number because the code may come from a header that another process wrote;
// anything outside 0 to 15 gives an empty name.
const char *type_name(int64_t t) { return t >= 0 && t <= 15 ? type_names[t] : ""; }

// Indexed by the client error code, with 0 for no error, so entries must keep their places even if
// a code is not raised.
const char *const client_errors[7] = {"",
                                      "Unable to unmap global memory.",
                                      "Unable to unlink/destroy global memory.",
                                      "Unable to create global memory.",
                                      "Unable to map global memory.",
                                      "Unable to set global memory length.",
                                      "Unable to close file."};
enum { CE_UNMAP = 1, CE_UNLINK = 2, CE_CREATE = 3, CE_MAP = 4 };  // 5 (length) is never raised

// A value cell with its own array descriptor and buffer, owned by a segment.
struct VarObject {
  KWO_VARIABLE cell{};
  KWO_ARRAY arr{};
  std::vector<unsigned char> buffer;
};

// One entry of the registry. An entry can exist without being mapped, after an attempt to map it
// has failed; MapSegment takes such an entry up again, and the other operations treat it as
// unknown.
struct Segment {
  std::string name;  // upper-cased
  // user_size is what the caller asked for and mapped_size adds the header, so the room for data
  // is exactly user_size.
  int64_t user_size = 0;
  int64_t mapped_size = 0;
  unsigned char *view = nullptr;
  bool hidden = false, lock_protect = false, mapped = false;
  char lock_name[32] = {};
  // Holds the result of ReadVar and is refilled by each such read, while each GetTempVar result
  // gets an object of its own in temps. All of them die with the segment.
  VarObject var;
  std::vector<std::unique_ptr<VarObject>> temps;
  KWO_GMEM_SegmentHeader *header() const { return reinterpret_cast<KWO_GMEM_SegmentHeader *>(view); }
};

// State shared by the exports, which take the lock on entry. The mutex is recursive, so code that
// already holds it may call a function that locks again. Entries sit behind unique_ptr, so a
// Segment pointer survives growth of the vector.
struct Registry {
  std::recursive_mutex lock;
  std::vector<std::unique_ptr<Segment>> segments;
  bool initialised = false;
  int last_status = 0;
  std::string last_error;
  // Names of the segments this process created, unmapped or not: releasing
  // the library removes them from the system.
  std::set<std::string> created;
};

Registry &reg() {
  static Registry *r = new Registry;  // never destroyed: exit handlers may still reach it
  return *r;
}

// Records the error and always returns -1, so a caller can return its result directly. The status
// code is kept separately from that return value.
int fail(const std::string &text, int status = -1) {
  reg().last_status = status;
  reg().last_error = text.substr(0, 2047);
  return -1;
}

std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
// The attribute above lets the compiler check arguments against the format. Output beyond 2047
// characters is cut.
std::string fmt(const char *f, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// Changes only ASCII letters and ignores the locale, so processes with different locales arrive at
// the same system name.
std::string upper(const char *name) {
  std::string s(name);
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Checks a name; "" when fine, else the error text.
std::string name_error(const char *name, bool mapping) {
  if (!name || !name[0])
    return mapping ? "Global memory segment name is NULL or empty." : "Global memory name is NULL.";
  if (strlen(name) > KWO_GMEM_MAX_NAME)
    return "Length of global memory segment name exceeds maximum length for KWO variable names.";
  return "";
}

// Compares upper-cased names, so "abc" finds "ABC". It also returns entries that are not mapped;
// known filters those out.
Segment *find(const char *name) {
  std::string u = upper(name);
  for (auto &s : reg().segments)
    if (s->name == u) return s.get();
  return nullptr;
}

// Finds a mapped segment for the operations other than mapping; null with
// the last error set otherwise.
Segment *known(const char *name) {
  std::string e = name_error(name, false);
  if (!e.empty()) {
    fail(e);
    return nullptr;
  }
  Segment *s = find(name);
  if (!s || !s->mapped) {
    fail("Unknown global memory segment.");
    return nullptr;
  }
  return s;
}

// The operations call this first, so the last error describes the latest call and not an older
// one.
void reset_status() {
  reg().last_status = 0;
  reg().last_error.clear();
}

// ---- the segment client

std::string sys_path(const Segment &s) { return "/" + s.name; }

// Maps a segment; 0, or the client error code with the system's reason.
int client_map(Segment &s, std::string &reason) {
  std::string path = sys_path(s);
  // The exclusive attempt comes first because its outcome tells whether this process is the
  // creator, and so whether it sizes the segment and removes the name again on failure. Mode 0600
  // limits access to the same user.
  int fd = shm_open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  bool created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    reason = strerror(errno);
    return CE_CREATE;
  }
  // The reason arrives as a finished string, so close and shm_unlink may change errno without
  // harm. A name that was there before is left alone.
  auto give_up = [&](int code, const std::string &why) {
    reason = why;
    close(fd);
    if (created) shm_unlink(path.c_str());
    return code;
  };
  if (created) {
    // ftruncate fills the new segment with zeros, which decode as status 0 and an undefined type.
    // A fresh segment is thus readable before its first write.
    if (ftruncate(fd, s.mapped_size) != 0) return give_up(CE_CREATE, strerror(errno));
  } else {
    struct stat st;
    if (fstat(fd, &st) != 0) return give_up(CE_MAP, strerror(errno));
    // A larger segment is accepted and only its first mapped_size bytes are mapped. One that its
    // creator has not yet sized has 0 bytes and is refused too.
    if (st.st_size < s.mapped_size)
      return give_up(CE_MAP, fmt("the existing segment has %" PRId64 " bytes, %" PRId64 " are needed",
                                 static_cast<int64_t>(st.st_size), s.mapped_size));
  }
  void *p = mmap(nullptr, static_cast<size_t>(s.mapped_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return give_up(CE_MAP, strerror(errno));
  char why[512];
  if (KWO_ShmReserve(fd, p, 0, s.mapped_size, why, sizeof why) != 0) {
    munmap(p, static_cast<size_t>(s.mapped_size));
    return give_up(CE_CREATE, why);
  }
  // A mapping stays valid after its descriptor is closed, so no descriptor is held per segment.
  close(fd);
  s.view = static_cast<unsigned char *>(p);
  // Recorded only once the mapping stands; each earlier failure has already removed the name in
  // give_up.
  if (created) reg().created.insert(s.name);
  return 0;
}

// Unmaps a segment, removing its name when DESTROY is set; 0 or the client
// error code with the reason.
int client_unmap(Segment &s, bool destroy, std::string &reason) {
  int code = 0;
  // The first error wins, but the work goes on: even if munmap fails the view is forgotten and,
  // with destroy, the name is removed.
  if (s.view && munmap(s.view, static_cast<size_t>(s.mapped_size)) != 0) {
    code = CE_UNMAP;
    reason = strerror(errno);
  }
  s.view = nullptr;
  if (!destroy) return code;
  // Taken off the list so that unmap_all does not later remove a segment that someone else has
  // since created under this name.
  reg().created.erase(s.name);
  // A name that is already gone counts as success, since another process may have removed it
  // first.
  if (shm_unlink(sys_path(s).c_str()) != 0 && errno != ENOENT && !code) {
    code = CE_UNLINK;
    reason = strerror(errno);
  }
  return code;
}

std::string client_text(int code, const std::string &reason) {
  std::string t = client_errors[code];
  if (!reason.empty()) t += ": " + reason;
  return t;
}

// Destroys the segment object together with its variable and temporaries, so pointers handed out
// by ReadVar and GetTempVar are dead afterwards.
void drop(Segment *s) {
  auto &v = reg().segments;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->get() == s) {
      v.erase(it);
      return;
    }
}

// Unmaps every segment in list order; the segments this process created
// lose their names too (POSIX segments outlive their processes otherwise).
void unmap_all() {
  auto &v = reg().segments;
  while (!v.empty()) {
    Segment *s = v.front().get();
    if (s->mapped) {
      std::string reason;
      // Several failures overwrite each other, so the last one is what Release reports.
      if (int code = client_unmap(*s, false, reason))
        fail(fmt("Failed to unmap/destroy global memory segment '%s'.", s->name.c_str()) + ": " +
             client_text(code, reason));
    }
    v.erase(v.begin());  // dropped even after a failure, so the walk ends
  }
  // Covers segments that were unmapped earlier without destroy: their names stayed in the created
  // set.
  for (const std::string &name : reg().created) shm_unlink(("/" + name).c_str());
  reg().created.clear();
}

// ---- reading

int invalid(Decoded &, KWO_GMEM_ReadStatus *st, const std::string &what) {
  if (st) st->status = KWO_GMEM_INVALID_DATA;
  return fail("Invalid data: " + what, KWO_GMEM_INVALID_DATA);
}

// memcpy reads the eight bytes whatever their alignment or declared type.
void load_int(int64_t &v, const unsigned char *p) { memcpy(&v, p, 8); }

// Checks a segment and describes its value in d. It returns 0 also for an undefined variable, with
// d left at its defaults. Numeric arrays are only pointed to, while scalars and strings are
// copied. A refusal goes to both the caller's status record and the registry's last error.
int decode_segment(Segment &s, Decoded &d, KWO_GMEM_ReadStatus *st) {
  if (st) *st = KWO_GMEM_ReadStatus{};
  // Works on a private copy, so another process cannot change a field between its check and its
  // use.
  KWO_GMEM_SegmentHeader h;
  memcpy(&h, s.view, sizeof h);
  h.status = __atomic_load_n(&s.header()->status, __ATOMIC_ACQUIRE);
  if (h.status != 0) {
    if (st) st->status = static_cast<int32_t>(h.status);
    // After a write that did not fit, the value field holds the number of data bytes it would have
    // needed.
    if (h.status == KWO_GMEM_TOO_BIG && st) load_int(st->needed_size, h.value);
    if (h.status == KWO_GMEM_UNSUPPORTED_TYPE && st) st->type = static_cast<int32_t>(h.type);
    fail(std::string("Last global memory write generated an error: ") +
             KWO_GMEM_StatusText(static_cast<int>(h.status)),
         static_cast<int>(h.status));
    return -1;
  }
  if (h.type == TYP_UNDEFINED) return 0;
  if (element_size(h.type) == 0) {
    if (st) {
      st->status = KWO_GMEM_UNSUPPORTED_TYPE;
      st->type = static_cast<int32_t>(h.type);
    }
    return fail(fmt("Unsupported KWO data type: %s.", type_name(h.type)), KWO_GMEM_UNSUPPORTED_TYPE);
  }
  d.type = static_cast<int>(h.type);
  const int64_t room = s.mapped_size - KWO_GMEM_HEADER_SIZE;  // data bytes a write may use
  const unsigned char *data = s.view + KWO_GMEM_DATA_OFFSET;
  if (h.n_dim == 0) {
    if (d.type != TYP_STRING) {
      // All 16 bytes are taken whatever the type; a shorter scalar occupies the first ones.
      memcpy(d.value, h.value, 16);
      return 0;
    }
    int64_t len;
    load_int(len, h.value);
    // The length must leave a byte for the terminating zero: with room for 100 bytes, 99 passes
    // and 100 is refused. The upper limit is that of the 32-bit length in a string descriptor.
    if (len < 0 || len > INT32_MAX || len >= room) return invalid(d, st, "string length out of range");
    d.copy.assign(data, data + len);
    // The copy gets a terminator of its own, so the text ends properly whatever the segment holds
    // behind it.
    d.copy.push_back(0);
    memcpy(d.value, &len, 8);
    d.data_length = len;
    return 0;
  }
  if (h.n_dim < 0 || h.n_dim > 8) return invalid(d, st, "dimension count out of range");
  d.n_dim = static_cast<int>(h.n_dim);
  int64_t n = 1;
  for (int i = 0; i < d.n_dim; i++) {
    // With dimensions of at least 1 and a checked product, n is positive and exact; 3 by 4 gives
    // 12. The stored element count must then equal it.
    if (h.dims[i] < 1 || __builtin_mul_overflow(n, h.dims[i], &n)) return invalid(d, st, "dimension out of range");
    d.dims[i] = h.dims[i];
  }
  for (int i = d.n_dim; i < 8; i++)
    if (h.dims[i] != 0) return invalid(d, st, "dimension beyond the dimension count");
  if (h.n_elts != n) return invalid(d, st, "element count does not match the dimensions");
  if (h.elt_size != element_size(h.type)) return invalid(d, st, "element size does not match the type");
  if (h.data_length < 0 || h.data_length > room) return invalid(d, st, "data length out of range");
  d.n_elts = n;
  d.elt_size = h.elt_size;
  d.data_length = h.data_length;
  if (d.type != TYP_STRING) {
    int64_t bytes;
    // The length must match exactly: 12 elements of 8 bytes need 96. The data is not copied here,
    // so d.data remains valid only while the segment is mapped.
    if (__builtin_mul_overflow(n, h.elt_size, &bytes) || bytes != h.data_length)
      return invalid(d, st, "data length does not match the element count");
    d.data = data;
    return 0;
  }
  // Strings: check a private copy, so that the writer cannot change what was checked.
  int64_t table;
  if (__builtin_mul_overflow(n, int64_t{16}, &table) || table > h.data_length)
    return invalid(d, st, "string descriptors do not fit in the data");
  d.copy.assign(data, data + h.data_length);
  d.strings.resize(static_cast<size_t>(n));
  const unsigned char *c = d.copy.data();
  for (int64_t i = 0; i < n; i++) {
    int32_t len, pad;
    int64_t off;
    memcpy(&len, c + 16 * i, 4);
    memcpy(&pad, c + 16 * i + 4, 4);
    memcpy(&off, c + 16 * i + 8, 8);
    int64_t pos;
    // An offset counts from its own descriptor. For "ab" and "c" the table takes 32 bytes: the
    // first text is at 32, the second at 35 with offset 35 - 16 = 19, and the data is 37 bytes
    // long. Subtracting len from the limit avoids an overflow, and the terminator is tested last,
    // when pos + len is known to lie inside the copy.
    if (len < 0 || pad != 0 || off < 0 || __builtin_add_overflow(16 * i, off, &pos) || pos < table ||
        pos > h.data_length - 1 - len || c[pos + len] != 0)
      return invalid(d, st, fmt("string descriptor %" PRId64 " out of range", i));
    d.strings[static_cast<size_t>(i)] = {len, pos};
  }
  return 0;
}

// Fills a variable object from a decoded segment: numeric arrays in place
// (pointing into the segment) or copied, strings always copied.
void fill(VarObject &vo, Segment &s, Decoded &d, bool in_place) {
  vo.cell = KWO_VARIABLE{};
  vo.arr = KWO_ARRAY{};
  vo.cell.type = static_cast<UCHAR>(d.type);
  if (d.type == TYP_UNDEFINED) return;
  if (d.n_dim == 0) {
    if (d.type == TYP_STRING) {
      // The buffer is filled before its address is taken, because filling may move it.
      vo.buffer.assign(d.copy.begin(), d.copy.end());
      vo.cell.value.str = KWO_STRING{static_cast<int32_t>(d.data_length), 0, reinterpret_cast<char *>(vo.buffer.data())};
    } else {
      memcpy(vo.cell.value.bytes, d.value, 16);
    }
    return;
  }
  KWO_ARRAY &a = vo.arr;
  a.elt_len = d.elt_size;
  a.n_elts = d.n_elts;
  a.arr_len = d.n_elts * d.elt_size;
  a.n_dim = static_cast<UCHAR>(d.n_dim);
  a.flags = KWO_A_NO_GUARD;
  for (int i = 0; i < d.n_dim; i++) a.dim[i] = d.dims[i];
  uint64_t g = KWO_ARRAY_GUARD_WORD;
  memcpy(a.guard, &g, 8);
  if (d.type == TYP_STRING) {
    // The buffer holds a new table of real pointers followed by the whole decoded copy, old table
    // included. Positions found by decode_segment thus stay right relative to texts. For the two
    // strings "ab" and "c" that is 32 + 37 bytes, with the first text at 32 + 32 = 64.
    size_t table = static_cast<size_t>(d.n_elts) * sizeof(KWO_STRING);
    vo.buffer.assign(table, 0);
    vo.buffer.insert(vo.buffer.end(), d.copy.begin(), d.copy.end());
    auto *desc = reinterpret_cast<KWO_STRING *>(vo.buffer.data());
    char *texts = reinterpret_cast<char *>(vo.buffer.data() + table);
    for (size_t i = 0; i < d.strings.size(); i++)
      desc[i] = KWO_STRING{d.strings[i].first, KWO_STRING_DYNAMIC, texts + d.strings[i].second};
    a.data = vo.buffer.data();
  } else if (in_place) {
    // The variable then shares memory with the segment: writes by other processes show through,
    // and the pointer is dead once the segment is unmapped.
    a.data = s.view + KWO_GMEM_DATA_OFFSET;
  } else {
    vo.buffer.resize(static_cast<size_t>(d.data_length));
    copy_bytes(vo.buffer.data(), d.data, static_cast<size_t>(d.data_length));
    a.data = vo.buffer.data();
  }
  vo.cell.flags = VAR_ARRAY | VAR_DYNAMIC;
  vo.cell.value.arr = &a;
}

// A read that failed with -4 gives the needed size as a ULONG64 scalar.
KWO_VARIABLE *read_into(VarObject &vo, Segment &s, bool in_place, KWO_GMEM_ReadStatus *st) {
  Decoded d;
  KWO_GMEM_ReadStatus local{};
  // The status decides what is returned, so a local record stands in when the caller passes none.
  if (!st) st = &local;
  if (decode_segment(s, d, st) != 0) {
    if (st->status != KWO_GMEM_TOO_BIG) return nullptr;
    vo.cell = KWO_VARIABLE{};
    vo.cell.type = TYP_ULONG64;
    vo.cell.value.ul64 = static_cast<KWO_ULONG64>(st->needed_size);
    return &vo.cell;
  }
  fill(vo, s, d, in_place);
  return &vo.cell;
}

// ---- writing

int64_t string_bytes(const KWO_STRING &s) { return s.slen > 0 ? s.slen : 0; }

// Replaces a segment's value. The status turns nonzero first, then the header is cleared, the data
// and its description are written, and finish publishes the outcome. decode_segment refuses a
// segment whose status is not 0, and a failed write leaves its reason there for the other
// processes. The old value is lost even if the new one is refused.
int write_segment(Segment &s, KWO_VARIABLE *v, int scalar_only, int order, KWO_GMEM_ReadStatus *st) {
  KWO_GMEM_SegmentHeader *h = s.header();
  // The format tag, the hidden and lock flags and the lock name describe the
  // segment, not the value: a write keeps them.
  uint32_t keep = h->flags & ~0xF000u;
  char lock_name[32];
  memcpy(lock_name, h->lock_name, 32);
  // Starts at byte 8, so the first 8 bytes are left alone. The flags and the lock name lie in the
  // wiped part and are put back at once.
  auto clear = [&](size_t upto) {
    memset(s.view + 8, 0, upto - 8);
    h->flags = keep;
    memcpy(h->lock_name, lock_name, 32);
  };
  // The release store makes the writes before it visible to a process that reads this status with
  // acquire, so it must stay the last step of each path.
  auto finish = [&](int64_t status) { __atomic_store_n(&h->status, status, __ATOMIC_RELEASE); };
  __atomic_store_n(&h->status, int64_t{-1}, __ATOMIC_RELEASE);
  clear(KWO_GMEM_HEADER_SIZE);
  const int64_t room = s.mapped_size - KWO_GMEM_HEADER_SIZE;
  // Called before data is copied, so nothing runs past the end. The needed size counts data bytes
  // without the header, just as the size given to MapSegment does: 13 doubles in a segment of 100
  // bytes report 104.
  auto too_big = [&](int64_t needed) {
    clear(KWO_GMEM_HEADER_SIZE);
    memcpy(h->value, &needed, 8);
    if (st) {
      st->status = KWO_GMEM_TOO_BIG;
      st->needed_size = needed;
    }
    finish(KWO_GMEM_TOO_BIG);
    return fail(fmt("Global memory size too small: Current size :%" PRIu64 " Needed size: %" PRIu64,
                    static_cast<uint64_t>(room), static_cast<uint64_t>(needed)),
                KWO_GMEM_TOO_BIG);
  };
  int type = v->type;
  if (type == TYP_UNDEFINED) {
    finish(0);
    return 0;
  }
  if ((v->flags & (VAR_STRUCT | VAR_FILE)) || element_size(type) == 0) {
    // The type is stored although the write fails, so that readers and the listing can say which
    // type was refused.
    h->type = type;
    if (st) {
      st->status = KWO_GMEM_UNSUPPORTED_TYPE;
      st->type = type;
    }
    finish(KWO_GMEM_UNSUPPORTED_TYPE);
    return fail(fmt("Unsupported KWO data type: %s.", type_name(type)), KWO_GMEM_UNSUPPORTED_TYPE);
  }
  if (order == KWO_GMEM_ORDER_NONE) h->flags |= KWO_GMEM_FLAG_NO_ORDER;
  unsigned char *data = s.view + KWO_GMEM_DATA_OFFSET;
  if (v->flags & VAR_ARRAY) {
    if (scalar_only) {
      if (st) st->status = KWO_GMEM_NOT_SCALAR;
      finish(KWO_GMEM_NOT_SCALAR);
      return fail("Cannot write array variable when requested to only write scalar values.", KWO_GMEM_NOT_SCALAR);
    }
    const KWO_ARRAY *a = v->value.arr;
    int64_t n = a->n_elts, esize = element_size(type), length;
    if (type == TYP_STRING) {
      const auto *str = reinterpret_cast<const KWO_STRING *>(a->data);
      // 16 bytes of descriptor per string, plus each text and its terminating zero.
      length = 16 * n;
      for (int64_t i = 0; i < n; i++) length += string_bytes(str[i]) + 1;
      if (length > room) return too_big(length);
      int64_t pos = 16 * n;
      // Places the texts one after another behind the table. The offset is relative to the
      // descriptor itself, so it holds in each process wherever the segment is mapped.
      for (int64_t i = 0; i < n; i++) {
        int32_t len = static_cast<int32_t>(string_bytes(str[i]));
        int64_t off = pos - 16 * i;
        memcpy(data + 16 * i, &len, 4);
        // decode_segment refuses a descriptor whose second word is not zero.
        memset(data + 16 * i + 4, 0, 4);
        memcpy(data + 16 * i + 8, &off, 8);
        if (len) memcpy(data + pos, str[i].s, static_cast<size_t>(len));
        data[pos + len] = 0;
        pos += len + 1;
      }
    } else {
      length = n * esize;
      if (length > room) return too_big(length);
      copy_bytes(data, a->data, static_cast<size_t>(length));
    }
    h->n_dim = a->n_dim;
    for (int i = 0; i < a->n_dim; i++) h->dims[i] = a->dim[i];
    h->n_elts = n;
    h->type = type;
    h->elt_size = esize;
    h->data_length = length;
    finish(0);
    return 0;
  }
  if (type == TYP_STRING) {
    int64_t len = string_bytes(v->value.str);
    // One byte more than the text is needed, for the terminator: a text of 100 characters needs
    // 101.
    if (len + 1 > room) return too_big(len + 1);
    h->type = type;
    if (len) memcpy(data, v->value.str.s, static_cast<size_t>(len));
    data[len] = 0;
    memcpy(h->value, &len, 8);
  } else {
    h->type = type;
    // Copies only the bytes the type uses; the rest of the value field is zero from the clearing,
    // and so is n_dim, which is what marks a scalar.
    memcpy(h->value, v->value.bytes, static_cast<size_t>(element_size(type)));
  }
  finish(0);
  return 0;
}

// Expects a decoded scalar. Numbers end in a blank, while complex numbers and strings carry their
// own delimiters.
std::string scalar_text(const Decoded &d) {
  KWO_ALLTYPES v;
  memcpy(v.bytes, d.value, 16);
  switch (d.type) {
    case TYP_BYTE: return fmt("%d ", v.c);
    case TYP_INT: return fmt("%d ", v.i);
    case TYP_UINT: return fmt("%d ", v.ui);
    case TYP_LONG: return fmt("%d ", v.l);
    case TYP_ULONG: return fmt("%u ", v.ul);
    case TYP_FLOAT: return fmt("%f ", v.f);
    case TYP_DOUBLE: return fmt("%f ", v.d);
    case TYP_COMPLEX: return fmt("COMPLEX(%f, %f)", v.cmp.r, v.cmp.i);
    case TYP_DCOMPLEX: return fmt("DCOMPLEX(%f, %f)", v.dcmp.r, v.dcmp.i);
    case TYP_LONG64: return fmt("%" PRId64 " ", v.l64);
    case TYP_ULONG64: return fmt("%" PRIu64 " ", v.ul64);
    case TYP_STRING: {
      std::string t(reinterpret_cast<const char *>(d.copy.data()), static_cast<size_t>(d.data_length));
      // Cut to 120 characters; only a text well past that says so.
      bool more = t.size() > 124;
      // A text of 123 characters is cut to 120 without a sign, while one of 125 also gets the
      // dots.
      if (t.size() > 120) t.resize(120);
      if (more) t += "...";
      return "'" + t + "'";
    }
    default: return "";
  }
}

// The description part of a listing line: the variable's shape and value.
std::string describe(Segment &s) {
  const KWO_GMEM_SegmentHeader *h = s.header();
  if (h->type == 0) return "<Undefined>";
  if (h->n_dim > 0) {
    std::string r;
    // The header is used here without the checks of decode_segment, so the count is capped to keep
    // the loop inside the eight stored dimensions.
    int64_t nd = h->n_dim > 8 ? 8 : h->n_dim;
    r += fmt("%" PRId64 " ", h->n_dim);
    for (int64_t i = 0; i < nd; i++) r += fmt("%" PRId64 " ", h->dims[i]);
    r += fmt("%" PRId64 " %" PRId64 " ", h->type, h->n_elts);
    return r;
  }
  Decoded d;
  // Decoding may fail and record an error. The previous one is restored, because a listing must
  // not change what GetLastError reports.
  int saved_status = reg().last_status;
  std::string saved = reg().last_error;
  int ok = h->status == 0 ? decode_segment(s, d, nullptr) : -1;
  reg().last_status = saved_status;
  reg().last_error = saved;
  if (ok != 0) {
    // A failed write: only the type code is known.
    return fmt("%d  ", static_cast<int>(h->type));
  }
  return fmt("%d  %s", d.type, scalar_text(d).c_str());
}

}  // namespace

// Copies n bytes through KWO_ShmInPieces, which hands ranges of the block to the lambda below.
// Source and destination must not overlap, as for memcpy.
void copy_bytes(void *dst, const void *src, size_t n) {
  if (n >= size_t{32} << 20) {
    // Private memory may take huge pages: far fewer faults for a large array
    // (a shared segment refuses the advice, which changes nothing).
    uintptr_t hp = (reinterpret_cast<uintptr_t>(dst) + (size_t{2} << 20) - 1) & ~((uintptr_t{2} << 20) - 1);
    // The start is rounded up and the end down to 2 MiB, so only whole huge pages inside the
    // target are advised. A target at 3 MiB with 32 MiB to copy gives the range from 4 to 34 MiB.
    uintptr_t he = (reinterpret_cast<uintptr_t>(dst) + n) & ~((uintptr_t{2} << 20) - 1);
    if (he > hp) madvise(reinterpret_cast<void *>(hp), he - hp, MADV_HUGEPAGE);
  }
  // Carries both pointers through the user argument, since a lambda that is passed as a plain
  // function cannot capture them.
  struct Copy {
    char *d;
    const char *s;
  } c{static_cast<char *>(dst), static_cast<const char *>(src)};
  KWO_ShmInPieces(
      n,
      [](size_t off, size_t len, void *user) {
        auto *c = static_cast<Copy *>(user);
        memcpy(c->d + off, c->s + off, len);
      },
      &c);
}

// Makes a hidden segment under an unused name built from the process id and a counter, for example
// "_GMEM$4711$0". Returns the name, or an empty string after 100 taken names or a failed mapping.
std::string new_transfer_segment(int64_t size) {
  static std::atomic<int> next{0};
  KWO_GMEM_Initialize(nullptr);
  for (int tries = 0; tries < 100; tries++) {
    std::string name = "_GMEM$" + std::to_string(getpid()) + "$" + std::to_string(next++);
    // Exclusive: a name somebody else holds is skipped.
    int fd = shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    close(fd);
    shm_unlink(("/" + name).c_str());
    // A failed mapping ends the search, and the last error then holds the reason.
    if (KWO_GMEM_MapSegment(name.c_str(), size, 0, 1) != 0) break;
    return name;
  }
  return "";
}

std::string worker_map_statement(const std::string &name, int64_t size) {
  // For "_GMEM$12$0" and 800 this gives GMEM_MAP, '_GMEM$12$0', 800LL, /HIDDEN followed by an
  // ampersand, so that the caller can append the next statement. The name goes in as it is and
  // must not contain a quote.
  return "GMEM_MAP, '" + name + "', " + std::to_string(size) + "LL, /HIDDEN & ";
}

// The one place that decides which types a segment can hold: reading and writing both take 0 to
// mean unsupported.
int64_t element_size(int64_t type) {
  switch (type) {
    case TYP_BYTE: return 1;
    case TYP_INT: case TYP_UINT: return 2;
    case TYP_LONG: case TYP_ULONG: case TYP_FLOAT: return 4;
    case TYP_DOUBLE: case TYP_COMPLEX: case TYP_LONG64: case TYP_ULONG64: return 8;
    case TYP_DCOMPLEX: case TYP_STRING: return 16;
    default: return 0;  // UNDEFINED, STRUCT, POINTER, OBJREF (heap ids mean nothing in another process)
  }
}

// The lock is released on return, yet for a numeric array d still points into the segment, so the
// caller must not let it be unmapped while using d.
int decode(const char *name, Decoded &d, KWO_GMEM_ReadStatus *st) {
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  reset_status();
  Segment *s = known(name);
  if (!s) return -1;
  return decode_segment(*s, d, st) == 0 ? 0 : -1;
}

std::vector<std::string> info_lines(bool verbose) {
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  std::vector<std::string> lines;
  int index = 0;
  for (auto &sp : reg().segments) {
    Segment &s = *sp;
    // Counts skipped entries as well, so the number in a verbose line is the position in the
    // registry and not the number of the line.
    int i = index++;
    if (!s.mapped || !s.view || (s.hidden && !verbose)) continue;
    const KWO_GMEM_SegmentHeader *h = s.header();
    std::string line;
    if (!verbose) {
      line = fmt("%s %s   %" PRId64 "   ", s.lock_protect ? "[x]" : "[ ]", s.name.c_str(), s.user_size);
    } else {
      line = fmt("%d [%c%c] %s   %" PRId64 "   %" PRId64 "  ", i, s.hidden ? '-' : ' ', s.lock_protect ? 'x' : ' ',
                 s.name.c_str(), s.user_size, s.mapped_size);
      int64_t status = h->status;
      if (status == KWO_GMEM_UNSUPPORTED_TYPE)
        line += fmt("<%d: %s : %d> ", static_cast<int>(status), KWO_GMEM_StatusText(static_cast<int>(status)),
                    static_cast<int>(h->type));
      else if (status == KWO_GMEM_TOO_BIG) {
        int64_t needed;
        memcpy(&needed, h->value, 8);
        line += fmt("<%d: %s : %" PRId64 "> ", static_cast<int>(status),
                    KWO_GMEM_StatusText(static_cast<int>(status)), needed);
      } else {
        line += fmt("<%d: %s> ", static_cast<int>(status), KWO_GMEM_StatusText(static_cast<int>(status)));
      }
    }
    lines.push_back(line + describe(s));
  }
  return lines;
}

}  // namespace kwo_gmem

using namespace kwo_gmem;

extern "C" {

KWO_EXPORT const char *KWO_GMEM_StatusText(int status) {
  switch (status) {
    case 0: return "Success";
    case KWO_GMEM_UNSUPPORTED_TYPE: return "Unsupported type";
    case KWO_GMEM_TOO_BIG: return "Data too big to fit in global memory";
    case KWO_GMEM_INVALID_DATA: return "Invalid data";
    case KWO_GMEM_NOT_SCALAR: return "Data not scalar";
    default: return "Unknown error";
  }
}

KWO_EXPORT int KWO_GMEM_Initialize(const KWO_GMEM_InitRecord *) {
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  reset_status();
  reg().initialised = true;
  return 0;
}

KWO_EXPORT int KWO_GMEM_Release(void) {
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  reset_status();
  // Ends the life of each variable returned by ReadVar or GetTempVar, in place or copied.
  unmap_all();
  reg().initialised = false;
  return reg().last_status == 0 ? 0 : -1;
}

KWO_EXPORT int KWO_GMEM_MapSegment(const char *name, int64_t user_size, int lock_protect, int hidden) {
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  reset_status();
  std::string e = name_error(name, true);
  if (!e.empty()) return fail(e);
  if (user_size <= 0) return fail("Global memory size must be greater than zero.");
  // Keeps the addition of the header size below from overflowing.
  if (user_size > INT64_MAX - KWO_GMEM_HEADER_SIZE) return fail("Global memory size overflow.");
  Segment *s = find(name);
  if (s && s->mapped) return fail("Cannot remapped a global memory segment that already exists.");
  if (!s) {
    reg().segments.push_back(std::make_unique<Segment>());
    s = reg().segments.back().get();
    s->name = upper(name);
  }
  s->user_size = user_size;
  s->mapped_size = user_size + KWO_GMEM_HEADER_SIZE;
  std::string reason;
  // The entry stays in the registry with mapped still false, so a later call with the same name
  // tries again with its own size.
  if (int code = client_map(*s, reason))
    return fail(fmt("Failed to create/attach to global memory segment '%s'.", name) + ": " + client_text(code, reason));
  KWO_GMEM_SegmentHeader *h = s->header();
  // The low 12 bits show whether the header has been set up. The first process to map the segment
  // stores the hidden and lock flags; for later ones the tag is present, their arguments are
  // ignored and the stored flags apply.
  if ((h->flags & 0xFFF) != KWO_GMEM_FORMAT_TAG) {
    h->flags = (h->flags & ~0xFFFu & ~(KWO_GMEM_FLAG_HIDDEN | KWO_GMEM_FLAG_LOCK)) | KWO_GMEM_FORMAT_TAG |
               (hidden ? KWO_GMEM_FLAG_HIDDEN : 0) | (lock_protect ? KWO_GMEM_FLAG_LOCK : 0);
    memset(h->lock_name, 0, 32);
    if (lock_protect) snprintf(h->lock_name, 32, "GMEMLOCK_%d", static_cast<int>(getpid()));
  }
  s->hidden = (h->flags & KWO_GMEM_FLAG_HIDDEN) != 0;
  s->lock_protect = (h->flags & KWO_GMEM_FLAG_LOCK) != 0;
  // Another process may have written a name without a terminator, so 31 bytes are copied and the
  // last one is forced to zero.
  memcpy(s->lock_name, h->lock_name, 31);
  s->lock_name[31] = 0;
  s->mapped = true;
  return 0;
}

KWO_EXPORT int KWO_GMEM_UnmapSegment(const char *name, int destroy) {
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  reset_status();
  Segment *s = known(name);
  if (!s) return -1;
  // The name is copied because drop destroys the segment before the error text is built.
  std::string reason, seg_name = s->name;
  int code = client_unmap(*s, destroy != 0, reason);
  // Dropped even when unmapping failed, so the name can be mapped again.
  drop(s);
  if (code) return fail(fmt("Failed to unmap/destroy global memory segment '%s'.", seg_name.c_str()) + ": " +
                        client_text(code, reason));
  return 0;
}

KWO_EXPORT int KWO_GMEM_WriteVar(const char *name, KWO_VARIABLE *value, int scalar_only, int byte_order,
                                 KWO_GMEM_ReadStatus *status) {
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  reset_status();
  if (status) *status = KWO_GMEM_ReadStatus{};
  Segment *s = known(name);
  if (!s) return -1;
  if (!value) return fail("KWO variable reference is NULL.");
  return write_segment(*s, value, scalar_only, byte_order, status);
}

KWO_EXPORT KWO_VARIABLE *KWO_GMEM_ReadVar(const char *name, int in_place, KWO_GMEM_ReadStatus *status) {
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  reset_status();
  if (status) *status = KWO_GMEM_ReadStatus{};
  Segment *s = known(name);
  if (!s) return nullptr;
  // The result lives in the segment and is overwritten by the next ReadVar of the same name.
  return read_into(s->var, *s, in_place != 0, status);
}

KWO_EXPORT KWO_VARIABLE *KWO_GMEM_GetTempVar(const char *name, KWO_GMEM_ReadStatus *status) {
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  reset_status();
  if (status) *status = KWO_GMEM_ReadStatus{};
  Segment *s = known(name);
  if (!s) return nullptr;
  // Always a full copy, so later writes to the segment do not change it. Moving the unique_ptr
  // into temps leaves the object where it is, so r stays valid until CleanupTempVars or the
  // unmapping.
  auto vo = std::make_unique<VarObject>();
  KWO_VARIABLE *r = read_into(*vo, *s, false, status);
  if (r) s->temps.push_back(std::move(vo));
  return r;
}

KWO_EXPORT int KWO_GMEM_CleanupTempVars(const char *name) {
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  reset_status();
  // Without a name there is nothing to do, and that counts as success.
  if (!name || !name[0]) return 0;
  Segment *s = known(name);
  if (!s) return -1;
  s->temps.clear();
  return 0;
}

// The pointer leads into the registry's own string, which the next operation may change, so a
// caller should copy the text at once.
KWO_EXPORT const char *KWO_GMEM_GetLastError(void) { return reg().last_error.c_str(); }

}  // extern "C"
