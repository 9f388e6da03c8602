// The kwo_grib module: GRIB edition 1 and 2 files, messages, keys, indexes
// and iterators through ecCodes, as the GRIB_* routines.
//
// ecCodes objects (open files, message handles, indexes, geographic and key
// iterators, multi-field handles) travel through the language as LONG64
// scalars holding their native addresses. The module keeps a table of the
// live objects of each kind and looks every handle argument up in the table
// of its kind first, so an unknown, released or wrong-kind handle gives
// "GRIB Error: Invalid handle" instead of a dereference. Iterators and key
// iterators read their message while they live: releasing a message handle
// deletes the iterators made on it too.
//
// ecCodes trusts the lengths a message declares and asserts (aborting the
// process) on what it cannot decode. Before ecCodes reads a file, the module
// checks each message's declared lengths against its sections and the bytes
// present, and an ecCodes assertion becomes the module's error. The grid
// check made on each message read (grib_geometry.cpp: each grid family's
// geometry as a whole, its counts, and the points a message of its size may
// describe) is made again before ecCodes walks the grid of a message whose
// keys were set since, or evaluates a key computed from its grid.
#include <eccodes.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "grib_geometry.h"
#include "kwo_module.h"

namespace {

// ---- messages

KWO_MSG_DEF messages[] = {
    {"KWO_M_GRIB_MSG", "%N%s"},
    {"KWO_M_GRIB_COUNT_ERR", "GRIB Error: Error in counting records."},
    {"KWO_M_GRIB_HANDLE_ERR", "GRIB Error: Unable to create GRIB handle."},
    {"KWO_M_GRIB_ITER_ERR", "GRIB Error: Unable to create GRIB iterator."},
    {"KWO_M_GRIB_RECORD_OUTOFRNG", "GRIB Error: Record number is out of range"},
    {"KWO_M_GRIB_MODE_UNSPECIFIED", "GRIB Error: Must specify MODE keyword"},
    {"KWO_M_GRIB_HANDLE_INVALID", "GRIB Error: Invalid handle"},
    {"KWO_M_GRIB_KEYS_UNSPECIFIED", "GRIB Error: Keys must be specified"},
    {"KWO_M_GRIB_TYPE_UNSPECIFIED", "GRIB Error: Must specify TYPE keyword"},
    {"KWO_M_GRIB_TYPE_INVALID", "GRIB Error: Invalid type"},
    {"KWO_M_GRIB_ARG_INVALID_VAL", "GRIB Error: Invalid argument value"},
};
enum {
  M_MSG = 0,
  M_COUNT_ERR = -1,
  M_HANDLE_INVALID = -6,
  M_KEYS_UNSPECIFIED = -7,
  M_TYPE_INVALID = -9,
  M_ARG_INVALID_VAL = -10,
};
KWO_MSG_BLOCK *g_block = nullptr;

[[noreturn]] void fail(int code) {
  KWO_MessageFromBlock(g_block, code, MSG_LONGJMP);
  std::terminate();  // not reached: the message long-jumps
}
[[noreturn]] void fail_text(const char *text) {
  KWO_MessageFromBlock(g_block, M_MSG, MSG_LONGJMP, text);
  std::terminate();
}
// Reports an ecCodes status as ecCodes' own text.
[[noreturn]] void fail_status(int status) { fail_text(grib_get_error_message(status)); }
void check(int status) {
  if (status != 0) fail_status(status);
}
[[noreturn]] void fail_file(int code, const char *name) {
  KWO_MessageFileError(code, KWO_MSG_NO_UNIT, name, MSG_LONGJMP);
  std::terminate();
}

// ---- damaged messages

// The message starting at `start` (its "GRIB"): its length when its
// sections fit it, otherwise the reason it cannot be read. A message cut
// short by the end of the file is left to ecCodes, which reads no such
// message (`cut`), except an edition 1 message in the coding of messages
// beyond 8 MB whose sections run past the end of the file (`to_end`):
// ecCodes would read on to the end of the file, find no message there
// and lose a buffer of up to 16 MB each time. The stream's position is
// left anywhere.
struct MessageCheck {
  bool ok;
  KWO_LONG64 length;
  std::string why;
  bool cut = false;
  bool to_end = false;
};

bool read_at(FILE *f, KWO_LONG64 pos, unsigned char *buf, size_t n) {
  return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}
KWO_LONG64 be(const unsigned char *p, int n) {
  KWO_LONG64 v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

MessageCheck check_message(FILE *f, KWO_LONG64 start, KWO_LONG64 file_size) {
  auto bad = [](const char *why) { return MessageCheck{false, 0, why}; };
  const MessageCheck cut{true, 0, {}, true};
  const char *const short_header = "its declared length is shorter than its header";
  const char *const past_end = "a section runs past the message's end";
  unsigned char h[16];
  if (start + 16 > file_size || !read_at(f, start, h, 16)) return cut;
  int edition = h[7];
  KWO_LONG64 total;
  KWO_LONG64 pos;
  if (edition == 1) {
    // Sections 1 to 4 (2 and 3 as section 1's flags say), then "7777".
    // Messages beyond 8 MB code their length and their data section's in
    // units of 120 bytes (a data section length below 120 tells them), as
    // ecCodes reads them.
    const KWO_LONG64 raw = be(h + 4, 3);
    if (!(raw & 0x800000) && raw < 8 + 28 + 4) return bad(short_header);
    const MessageCheck sections_cut{true, 0, {}, true, (raw & 0x800000) != 0};
    pos = 8;
    unsigned char s[8];
    if (start + pos + 8 > file_size || !read_at(f, start + pos, s, 8)) return sections_cut;
    const bool with2 = s[7] & 0x80, with3 = s[7] & 0x40;
    const struct {
      bool present;
      KWO_LONG64 least;
    } parts[] = {{true, 28}, {with2, 6}, {with3, 6}};
    for (const auto &part : parts) {
      if (!part.present) continue;
      if (start + pos + 3 > file_size || !read_at(f, start + pos, s, 3)) return sections_cut;
      KWO_LONG64 n = be(s, 3);
      if (n < part.least) return bad("a section is shorter than its header");
      pos += n;
    }
    if (start + pos + 3 > file_size || !read_at(f, start + pos, s, 3)) return sections_cut;
    const KWO_LONG64 data = be(s, 3);
    const bool large = (raw & 0x800000) && data < 120;
    total = large ? (raw & 0x7fffff) * 120 - data + 4 : raw;
    if (total < pos + 11 + 4) return bad(short_header);
    if (total > file_size - start) return cut;
    if (!large) {
      if (data < 11) return bad("a section is shorter than its header");
      if (pos + data > total - 4) return bad(past_end);
    }
  } else if (edition == 2) {
    total = be(h + 8, 8);
    pos = 16;
    if (total < pos + 4) return bad(short_header);
    if (total > file_size - start) return cut;
    // Sections numbered 1 to 7, each with its length, up to "7777".
    unsigned char s[5];
    static const KWO_LONG64 least[8] = {0, 21, 5, 14, 9, 11, 6, 5};
    while (pos < total - 4) {
      if (pos + 5 > total - 4 || !read_at(f, start + pos, s, 5)) return bad(past_end);
      KWO_LONG64 n = be(s, 4);
      if (s[4] < 1 || s[4] > 7) return bad("unknown section number");
      if (n < least[s[4]]) return bad("a section is shorter than its header");
      if (pos + n > total - 4) return bad(past_end);
      pos += n;
    }
  } else {
    return bad("unknown GRIB edition");
  }
  // Edition 1 allows padding after the data section.
  unsigned char end[4];
  if (!read_at(f, start + total - 4, end, 4) || std::memcmp(end, "7777", 4) != 0)
    return bad("the message does not end in 7777");
  return MessageCheck{true, total, {}};
}

// The offset of the next "GRIB" at or after `pos`, or -1.
KWO_LONG64 find_grib(FILE *f, KWO_LONG64 pos) {
  if (fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) return -1;
  unsigned char buf[65536];
  uint32_t window = 0;
  KWO_LONG64 at = pos;
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
    for (size_t i = 0; i < n; ++i, ++at) {
      window = (window << 8) | buf[i];
      if (window == 0x47524942u) return at - 3;  // "GRIB"
    }
  }
  return -1;
}

[[noreturn]] void fail_damaged(const std::string &why) {
  std::string text = "GRIB Error: Damaged message: " + why + ".";
  fail_text(text.c_str());
}

// Checks the next message of an open stream (or, with `all`, every message
// from there on) before ecCodes reads it; the stream's position is kept,
// except that after a damaged message it moves past that message's "GRIB"
// so that the next read goes on with what follows. True when ecCodes would
// read on to the end of the file from the message (with `all`, from any
// message; see MessageCheck::to_end): the callers answer as ecCodes would
// without letting it read. A stream that cannot be positioned (a pipe) is
// left to ecCodes.
[[nodiscard]] bool check_next_messages(FILE *f, bool all) {
  off_t here = ftello(f);
  struct stat st;
  if (here < 0 || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  KWO_LONG64 size = st.st_size;
  bool to_end = false;
  for (KWO_LONG64 pos = here;;) {
    KWO_LONG64 start = find_grib(f, pos);
    if (start < 0) break;
    MessageCheck c = check_message(f, start, size);
    if (!c.ok) {
      fseeko(f, static_cast<off_t>(start + 4), SEEK_SET);
      fail_damaged(c.why);
    }
    to_end = c.to_end;
    if (!all || to_end) break;
    // ecCodes goes on looking after a message it could not read.
    pos = c.cut ? start + 4 : start + c.length;
  }
  fseeko(f, here, SEEK_SET);
  return to_end;
}

using InFile = std::unique_ptr<FILE, int (*)(FILE *)>;

// Every message of a named file, checked before ecCodes reads the file;
// true when ecCodes would read on to the end of the file from one.
[[nodiscard]] bool check_file_messages(const std::string &name) {
  InFile f(std::fopen(name.c_str(), "rb"), std::fclose);
  return f && check_next_messages(f.get(), true);  // a missing file is ecCodes' to report
}

// The JPEG 2000 data of an edition 2 message must not decode to more values
// than its data representation section declares: ecCodes writes every
// decoded value. Each data section is checked against the last data
// representation (section 5) before it; the image size comes from the
// codestream's SIZ marker. Empty for a sound message.
std::string check_jpeg_sizes(const unsigned char *m, size_t len) {
  if (len < 16 || m[7] != 2) return {};
  KWO_LONG64 values = -1;
  bool jpeg = false;
  for (size_t pos = 16; pos + 5 <= len - 4;) {
    size_t n = static_cast<size_t>(be(m + pos, 4));
    if (n < 5 || n > len - 4 - pos) break;  // checked before ecCodes read it
    const unsigned char *sec = m + pos;
    if (sec[4] == 5 && n >= 11) {
      values = be(sec + 5, 4);
      KWO_LONG64 templ = be(sec + 9, 2);
      jpeg = templ == 40 || templ == 40000;
    } else if (sec[4] == 7 && jpeg && n > 5) {
      const unsigned char *cs = sec + 5;
      size_t cn = n - 5;
      // SOC, then SIZ: length, capabilities, Xsiz, Ysiz, XOsiz, YOsiz.
      if (cn < 4 + 2 + 2 + 16 || be(cs, 2) != 0xFF4F || be(cs + 2, 2) != 0xFF51)
        return "its JPEG 2000 data has no image header";
      KWO_LONG64 x = be(cs + 8, 4), y = be(cs + 12, 4), x0 = be(cs + 16, 4), y0 = be(cs + 20, 4);
      if (x < x0 || y < y0 || (x - x0) * (y - y0) > values) return "its JPEG 2000 image holds more values than declared";
    }
    pos += n;
  }
  return {};
}

KWO_MEMINT get_dim(grib_handle *h, const char *key) {
  double v = 0;
  check(grib_get_double(h, key, &v));
  return std::isfinite(v) && std::fabs(v) < 9e18 ? static_cast<KWO_MEMINT>(v) : 0;
}

// How a grid's template lays its points out: rows of Ni points (Nj of
// them), rows of Nx points (Ny of them), or neither. With `strict` an
// absent key or another edition is the module's error, else it gives
// neither.
enum class GridRows { kNone, kNiNj, kNxNy };
GridRows grid_rows(grib_handle *h, bool strict) {
  auto key = [&](const char *name, long *v) {
    int status = grib_get_long(h, name, v);
    if (strict) check(status);
    return status == 0;
  };
  auto by_grid_type = [&](const char *want) {
    char buf[11];
    size_t len = sizeof buf;
    int status = grib_get_string(h, "gridType", buf, &len);
    if (strict) check(status);
    buf[sizeof buf - 1] = '\0';
    return status == 0 && std::strcmp(buf, want) == 0 ? GridRows::kNiNj : GridRows::kNone;
  };
  long edition = 0, grid = 0;
  if (!key("editionNumber", &edition)) return GridRows::kNone;
  if (edition == 1) {
    if (!key("dataRepresentationType", &grid)) return GridRows::kNone;
    switch (grid) {
      case 1: case 10: case 14: case 20: case 24: case 30: case 34: return GridRows::kNiNj;
      case 3: case 5: case 8: case 90: return GridRows::kNxNy;
      case 0: return by_grid_type("regular_ll");
      case 4: return by_grid_type("regular_gg");
      default: return GridRows::kNone;
    }
  }
  if (edition == 2) {
    if (!key("gridDefinitionTemplateNumber", &grid)) return GridRows::kNone;
    switch (grid) {
      case 1: case 2: case 3: case 10: case 41: case 42: case 43: return GridRows::kNiNj;
      case 20: case 30: case 31: case 90: return GridRows::kNxNy;
      case 0: return by_grid_type("regular_ll");
      case 40: return by_grid_type("regular_gg");
      default: return GridRows::kNone;
    }
  }
  if (strict) fail_text("Invalid GRIB type.");
  return GridRows::kNone;
}

// Why ecCodes could not decode a message's data, walk its grid or hold its
// values: coded data that would overrun what ecCodes allocates for it, a
// grid beyond walking, values beyond their grid. Empty for a sound message.
// The one check for a message read and for a message whose keys were set.
std::string grid_problem(grib_handle *h) {
  std::string why;
  const void *data = nullptr;
  size_t len = 0;
  if (grib_get_message(h, &data, &len) == 0 && data)
    why = check_jpeg_sizes(static_cast<const unsigned char *>(data), len);
  if (why.empty()) why = kwo_grib::geometry_problem(h);
  return why;
}

// A new message handle, or the module's error (the handle deleted) when
// the grid check refuses it.
grib_handle *checked_handle(grib_handle *h) {
  if (!h) return h;
  std::string why;
  try {
    why = grid_problem(h);
  } catch (...) {
    grib_handle_delete(h);  // an ecCodes assertion while looking
    throw;
  }
  if (why.empty()) return h;
  grib_handle_delete(h);
  fail_damaged(why);
}

// ecCodes calls this where it would abort on an assertion; the module's
// error unwinds out of the library instead.
void on_assertion(const char *message) {
  KWO_MessageFromBlock(g_block, M_MSG, MSG_LONGJMP, message ? message : "ecCodes assertion failed");
}

// ---- live handles, one table per kind

template <typename T>
struct Table {
  std::set<T *> live;
  T *add(T *p) {
    if (p) live.insert(p);
    return p;
  }
  bool has(T *p) const { return live.count(p) != 0; }
  void drop(T *p) { live.erase(p); }
};
Table<FILE> g_files;
Table<grib_handle> g_handles;
Table<grib_index> g_indexes;
Table<grib_multi_handle> g_multis;
// Iterators with the message handle they read.
std::map<grib_iterator *, grib_handle *> g_iterators;
std::map<grib_keys_iterator *, grib_handle *> g_keys_iterators;
// The key iterators that stand on a key: NEXT answered 1 and nothing has
// moved them off since (ecCodes asserts on a name asked for otherwise).
std::set<grib_keys_iterator *> g_keys_on_key;
// Message handles whose grid has not been checked since they were made from
// a sample or their keys were set: a grid is changed key by key, and only
// its final state must be walkable, so the check waits for the next walk.
std::set<grib_handle *> g_unchecked;

// Before ecCodes walks a message's grid (iterators, nearest points, the
// values and the coordinate keys): the check made when a message is read.
void check_walkable(grib_handle *h) {
  if (!g_unchecked.count(h)) return;
  std::string why = grid_problem(h);
  if (!why.empty()) fail_text(("GRIB Error: Inconsistent grid: " + why + ".").c_str());
  g_unchecked.erase(h);
}

// An array key of more values than the message can hold (a row length
// list of a count of rows set far beyond the message's) would have the
// module allocate for them all.
void check_array_size(grib_handle *h, size_t n) {
  if (n > kwo_grib::most_values(h))
    fail_text("GRIB Error: Inconsistent grid: a key holds more values than a message of its size can describe.");
}

// ---- argument checks

bool is_handle_type(int t) {
  switch (t) {
    case TYP_INT: case TYP_LONG: case TYP_FLOAT: case TYP_DOUBLE:
    case TYP_UINT: case TYP_ULONG: case TYP_LONG64: case TYP_ULONG64:
      return true;
    default:
      return false;
  }
}

// Defined and, when asked, scalar (the checks made before the type test).
void check_defined(KWO_VARIABLE *v, bool scalar) {
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  if (scalar && (v->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
}

// A value's first element as a pointer to its data.
const UCHAR *first_elt(KWO_VARIABLE *v) {
  return (v->flags & VAR_ARRAY) ? v->value.arr->data : reinterpret_cast<const UCHAR *>(&v->value);
}

// The 64-bit value a handle argument carries (after its type test).
KWO_LONG64 handle_bits(KWO_VARIABLE *v) {
  if (!is_handle_type(v->type) || (v->flags & (VAR_FILE | VAR_STRUCT))) fail(M_TYPE_INVALID);
  const UCHAR *p = first_elt(v);
  switch (v->type) {
    case TYP_INT: return *reinterpret_cast<const KWO_INT *>(p);
    case TYP_UINT: return *reinterpret_cast<const KWO_UINT *>(p);
    case TYP_LONG: return *reinterpret_cast<const KWO_LONG *>(p);
    case TYP_ULONG: return *reinterpret_cast<const KWO_ULONG *>(p);
    case TYP_FLOAT: return static_cast<KWO_LONG64>(*reinterpret_cast<const float *>(p));
    case TYP_DOUBLE: {
      double d = *reinterpret_cast<const double *>(p);
      return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<KWO_LONG64>(d) : 0;
    }
    default: return *reinterpret_cast<const KWO_LONG64 *>(p);
  }
}

template <typename T>
T *lookup(KWO_VARIABLE *v, const Table<T> &table) {
  T *p = reinterpret_cast<T *>(static_cast<uintptr_t>(handle_bits(v)));
  if (!table.has(p)) fail(M_HANDLE_INVALID);
  return p;
}
template <typename T>
T *lookup(KWO_VARIABLE *v, const std::map<T *, grib_handle *> &table) {
  T *p = reinterpret_cast<T *>(static_cast<uintptr_t>(handle_bits(v)));
  if (!table.count(p)) fail(M_HANDLE_INVALID);
  return p;
}

// The text of a name argument (its first element for an array).
std::string name_arg(KWO_VARIABLE *v, bool scalar) {
  check_defined(v, false);
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (scalar && (v->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  const KWO_STRING *s = reinterpret_cast<const KWO_STRING *>(first_elt(v));
  return s->slen > 0 ? std::string(s->s, static_cast<size_t>(s->slen)) : std::string();
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// ---- results

KWO_VARIABLE *handle_result(const void *p) {
  return KWO_GettmpLong64(static_cast<KWO_LONG64>(reinterpret_cast<uintptr_t>(p)));
}
KWO_VARIABLE *handle_or_null(const void *p) { return p ? handle_result(p) : KWO_GettmpNULL(); }

bool fits_long(long v) { return v >= INT32_MIN && v <= INT32_MAX; }

// An ecCodes long as LONG, or LONG64 when it is outside the 32-bit range.
KWO_VARIABLE *long_result(long v) {
  return fits_long(v) ? KWO_GettmpLong(static_cast<KWO_LONG>(v)) : KWO_GettmpLong64(v);
}

template <typename T>
KWO_VARIABLE *vector_result(int type, const T *data, size_t n) {
  KWO_VARIABLE *r;
  KWO_MEMINT len = static_cast<KWO_MEMINT>(n);
  char *d = KWO_MakeTempVector(type, len, KWO_ARR_INI_NOP, &r);
  std::memcpy(d, data, n * sizeof(T));
  return r;
}

// Longs as a LONG vector, or LONG64 when one is outside the 32-bit range.
KWO_VARIABLE *long_vector(const std::vector<long> &v) {
  bool wide = !std::all_of(v.begin(), v.end(), fits_long);
  KWO_VARIABLE *r;
  KWO_MEMINT len = static_cast<KWO_MEMINT>(v.size());
  char *d = KWO_MakeTempVector(wide ? TYP_LONG64 : TYP_LONG, len, KWO_ARR_INI_NOP, &r);
  for (size_t i = 0; i < v.size(); ++i) {
    if (wide)
      reinterpret_cast<KWO_LONG64 *>(d)[i] = v[i];
    else
      reinterpret_cast<KWO_LONG *>(d)[i] = static_cast<KWO_LONG>(v[i]);
  }
  return r;
}

// A converted value freed when the scope ends when it is a new temporary.
struct Converted {
  KWO_VARIABLE *arg;
  KWO_VARIABLE *v;
  Converted(KWO_VARIABLE *a, int type) : arg(a), v(KWO_VarTypeConvert(a, type)) {}
  Converted(const Converted &) = delete;
  Converted &operator=(const Converted &) = delete;
  ~Converted() {
    if (v && v != arg) KWO_Deltmp(v);
  }
  KWO_MEMINT n() const { return KWO_VarNElts(v); }
  template <typename T>
  T *data() const {
    return reinterpret_cast<T *>(const_cast<UCHAR *>(first_elt(v)));
  }
};

// ---- the library's start: definition and sample directories

// Points ecCodes at the installation's definitions and samples when the
// resource tree holds them; otherwise ecCodes keeps its own defaults (a
// variable naming a missing directory would make every call fail).
// At exit every ecCodes object still live is given back (the exit handler
// stays valid: the module is kept loaded through full session resets, and
// a second registration finds the tables empty).
void release_all() {
  for (auto &it : g_iterators) grib_iterator_delete(it.first);
  for (auto &it : g_keys_iterators) grib_keys_iterator_delete(it.first);
  for (grib_handle *h : g_handles.live) grib_handle_delete(h);
  for (grib_index *ix : g_indexes.live) grib_index_delete(ix);
  for (grib_multi_handle *mh : g_multis.live) grib_multi_handle_delete(mh);
  for (FILE *f : g_files.live) std::fclose(f);
  g_iterators.clear();
  g_keys_iterators.clear();
  g_keys_on_key.clear();
  g_unchecked.clear();
  g_handles.live.clear();
  g_indexes.live.clear();
  g_multis.live.clear();
  g_files.live.clear();
}

int start() {
  kwo_module::keep_loaded(reinterpret_cast<const void *>(&release_all));
  const KWO_STRING *dir = KWO_PrefValueKWO_DIR();
  std::string base = dir && dir->slen > 0 ? std::string(dir->s, static_cast<size_t>(dir->slen)) : std::string();
  const char *parts[2][2] = {{"GRIB_DEFINITION_PATH=", "/resource/grib/share/definitions"},
                             {"GRIB_SAMPLES_PATH=", "/resource/grib/share/samples"}};
  codes_set_codes_assertion_failed_proc(on_assertion);
  for (auto &p : parts) {
    std::string path = base + p[1];
    struct stat st;
    if (base.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    std::string text = std::string(p[0]) + path;
    if (!KWO_OSSetEnvInternal(text.c_str(), 0, MSG_RET)) return 0;
  }
  return 1;
}

// ---- files and messages

KWO_VARIABLE *grib_open_fn(int, KWO_VARIABLE *argv[], char *) {
  std::string name = name_arg(argv[0], true);
  FILE *f = std::fopen(name.c_str(), "rb");
  if (!f) fail_file(KWO_M_CNTOPNFIL, name.c_str());
  return handle_result(g_files.add(f));
}

void grib_close(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  FILE *f = lookup(argv[0], g_files);
  g_files.drop(f);
  // ecCodes keeps multi-field reading state per stream; a stream opened later
  // at the same address must not find it.
  grib_multi_support_reset_file(grib_context_get_default(), f);
  char text[32];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(reinterpret_cast<uintptr_t>(f)));
  if (std::fclose(f) != 0) fail_file(KWO_M_CANT_CLOSE_FILE, text);
}

KWO_VARIABLE *grib_count(int, KWO_VARIABLE *argv[], char *) {
  std::string name = name_arg(argv[0], true);
  InFile f(std::fopen(name.c_str(), "rb"), std::fclose);
  if (!f) fail_file(KWO_M_CNTOPNFIL, name.c_str());
  // ecCodes counts nothing past such a message.
  if (check_next_messages(f.get(), true)) fail(M_COUNT_ERR);
  int n = 0;
  int status = grib_count_in_file(nullptr, f.get(), &n);
  if (status != 0) fail(M_COUNT_ERR);
  return KWO_GettmpLong(n);
}

KWO_VARIABLE *grib_new_from_file(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  FILE *f = lookup(argv[0], g_files);
  if (check_next_messages(f, false)) {
    // No message from there on: ecCodes would read to the end and find none.
    fseeko(f, 0, SEEK_END);
    return KWO_GettmpNULL();
  }
  int status = 0;
  return handle_or_null(g_handles.add(checked_handle(grib_handle_new_from_file(nullptr, f, &status))));
}

KWO_VARIABLE *grib_new_from_samples(int, KWO_VARIABLE *argv[], char *) {
  std::string name = name_arg(argv[0], false);
  grib_handle *h = g_handles.add(grib_handle_new_from_samples(grib_context_get_default(), name.c_str()));
  if (h) g_unchecked.insert(h);
  return handle_or_null(h);
}

grib_handle *handle_arg(KWO_VARIABLE *v) {
  check_defined(v, true);
  return lookup(v, g_handles);
}

KWO_VARIABLE *grib_clone(int, KWO_VARIABLE *argv[], char *) {
  grib_handle *h = handle_arg(argv[0]);
  grib_handle *c = g_handles.add(grib_handle_clone(h));
  if (c && g_unchecked.count(h)) g_unchecked.insert(c);
  return handle_or_null(c);
}

// Deletes the iterators made on a message handle that goes away.
void drop_iterators_of(grib_handle *h) {
  for (auto it = g_iterators.begin(); it != g_iterators.end();) {
    if (it->second == h) {
      grib_iterator_delete(it->first);
      it = g_iterators.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = g_keys_iterators.begin(); it != g_keys_iterators.end();) {
    if (it->second == h) {
      grib_keys_iterator_delete(it->first);
      g_keys_on_key.erase(it->first);
      it = g_keys_iterators.erase(it);
    } else {
      ++it;
    }
  }
}

void grib_release(int, KWO_VARIABLE *argv[], char *) {
  grib_handle *h = handle_arg(argv[0]);
  drop_iterators_of(h);
  g_handles.drop(h);
  g_unchecked.erase(h);
  check(grib_handle_delete(h));
}

// The coded message of a handle.
void coded_message(grib_handle *h, const void **data, size_t *len) { check(grib_get_message(h, data, len)); }

KWO_VARIABLE *grib_get_message_size(int, KWO_VARIABLE *argv[], char *) {
  grib_handle *h = handle_arg(argv[0]);
  const void *data;
  size_t len;
  coded_message(h, &data, &len);
  return KWO_GettmpLong64(static_cast<KWO_LONG64>(len));
}

// Opens a file for writing, runs the writer, and closes the file whatever
// happens; a failure to open, write or close is an error, reported with
// the action given for a write or close that fails.
template <typename Writer>
void write_file(const std::string &name, Writer writer, int write_action = MSG_LONGJMP) {
  FILE *f = std::fopen(name.c_str(), "wb");
  if (!f) fail_file(KWO_M_CNTOPNFIL, name.c_str());
  int status = 0;
  bool short_write = false;
  try {
    writer(f, status, short_write);
  } catch (...) {
    std::fclose(f);
    throw;
  }
  bool close_failed = std::fclose(f) != 0;
  check(status);
  if (short_write || close_failed)
    KWO_MessageFileError(KWO_M_FILE_WRITERR, KWO_MSG_NO_UNIT, name.c_str(), write_action);
}

void grib_write_message(int, KWO_VARIABLE *argv[], char *) {
  std::string name = name_arg(argv[0], true);
  grib_handle *h = handle_arg(argv[1]);
  const void *data;
  size_t len;
  coded_message(h, &data, &len);
  // A message that did not all reach the file is reported and the program
  // goes on.
  write_file(
      name, [&](FILE *f, int &, bool &short_write) { short_write = std::fwrite(data, 1, len, f) != len; }, MSG_RET);
}

KWO_VARIABLE *grib_get_api_version_fn(int, KWO_VARIABLE *[], char *) {
  return KWO_GettmpLong(static_cast<KWO_LONG>(grib_get_api_version()));
}

// ---- mode switches

// A flag read by its type: 1 turns the setting on, 0 off.
bool flag_value(KWO_VARIABLE *v) {
  if (v->flags & (VAR_FILE | VAR_STRUCT)) fail(M_TYPE_INVALID);
  const UCHAR *p = first_elt(v);
  double value;
  switch (v->type) {
    case TYP_INT: value = *reinterpret_cast<const KWO_INT *>(p); break;
    case TYP_UINT: value = *reinterpret_cast<const KWO_UINT *>(p); break;
    case TYP_LONG: value = *reinterpret_cast<const KWO_LONG *>(p); break;
    case TYP_ULONG: value = *reinterpret_cast<const KWO_ULONG *>(p); break;
    case TYP_FLOAT: value = *reinterpret_cast<const float *>(p); break;
    case TYP_DOUBLE: value = *reinterpret_cast<const double *>(p); break;
    case TYP_LONG64: {
      KWO_LONG64 l = *reinterpret_cast<const KWO_LONG64 *>(p);
      value = (l == 0 || l == 1) ? static_cast<double>(l) : 2;
      break;
    }
    case TYP_ULONG64: {
      KWO_ULONG64 l = *reinterpret_cast<const KWO_ULONG64 *>(p);
      value = l <= 1 ? static_cast<double>(l) : 2;
      break;
    }
    default: fail(M_TYPE_INVALID);
  }
  if (value == 1.0) return true;
  if (value == 0.0) return false;
  fail(M_ARG_INVALID_VAL);
}

void grib_gribex_mode(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  if (flag_value(argv[0]))
    grib_gribex_mode_on(grib_context_get_default());
  else
    grib_gribex_mode_off(grib_context_get_default());
}

void grib_gts_header(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  if (flag_value(argv[0]))
    grib_gts_header_on(grib_context_get_default());
  else
    grib_gts_header_off(grib_context_get_default());
}

void grib_multi_support(int, KWO_VARIABLE *argv[], char *) {
  if (flag_value(argv[0]))
    grib_multi_support_on(grib_context_get_default());
  else
    grib_multi_support_off(grib_context_get_default());
}

// ---- multi-field messages

KWO_VARIABLE *grib_multi_new(int, KWO_VARIABLE *[], char *) {
  return handle_or_null(g_multis.add(grib_multi_handle_new(grib_context_get_default())));
}

void grib_multi_append(int, KWO_VARIABLE *argv[], char *) {
  for (int i = 0; i < 3; ++i) check_defined(argv[i], true);
  grib_handle *h = lookup(argv[0], g_handles);
  grib_multi_handle *mh = lookup(argv[2], g_multis);
  KWO_VARIABLE *s = argv[1];
  const UCHAR *p = first_elt(s);
  int section;
  switch (s->type) {
    case TYP_INT: section = *reinterpret_cast<const KWO_INT *>(p); break;
    case TYP_UINT: section = *reinterpret_cast<const KWO_UINT *>(p); break;
    case TYP_LONG: case TYP_ULONG: section = *reinterpret_cast<const int32_t *>(p); break;
    case TYP_LONG64: case TYP_ULONG64:
      section = static_cast<int32_t>(static_cast<uint32_t>(*reinterpret_cast<const KWO_ULONG64 *>(p)));
      break;
    case TYP_FLOAT: case TYP_DOUBLE: {
      double d = s->type == TYP_FLOAT ? *reinterpret_cast<const float *>(p) : *reinterpret_cast<const double *>(p);
      if (!(d > -2147483648.0 && d < 2147483648.0)) fail_text("Invalid section number.");
      section = static_cast<int>(d);
      break;
    }
    default: fail(M_TYPE_INVALID);
  }
  if (section < 0) fail_text("Invalid section number.");
  check(grib_multi_handle_append(h, section, mh));
}

void grib_multi_write(int, KWO_VARIABLE *argv[], char *) {
  std::string name = name_arg(argv[0], true);
  check_defined(argv[1], true);
  grib_multi_handle *mh = lookup(argv[1], g_multis);
  write_file(name, [&](FILE *f, int &status, bool &) { status = grib_multi_handle_write(mh, f); });
}

void grib_multi_release(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  grib_multi_handle *mh = lookup(argv[0], g_multis);
  g_multis.drop(mh);
  check(grib_multi_handle_delete(mh));
}

// ---- keys and values

// The language type code of an ecCodes native type; -1 for the types
// without one.
int language_type(int native) {
  switch (native) {
    case GRIB_TYPE_UNDEFINED: return TYP_UNDEFINED;
    case GRIB_TYPE_LONG: return TYP_LONG;
    case GRIB_TYPE_DOUBLE: return TYP_DOUBLE;
    case GRIB_TYPE_STRING: return TYP_STRING;
    case GRIB_TYPE_BYTES: return TYP_BYTE;
    default: return -1;
  }
}

int native_type(grib_handle *h, const std::string &key) {
  int type = 0;
  check(grib_get_native_type(h, key.c_str(), &type));
  return type;
}

// The length ecCodes gives for a key's text or bytes; 0 when it gives none.
size_t key_length(grib_handle *h, const std::string &key) {
  size_t len = 0;
  return grib_get_length(h, key.c_str(), &len) == 0 ? len : 0;
}

// A string key's text, in a buffer of 1024 characters or of the key's
// length when that is longer.
KWO_VARIABLE *string_key(grib_handle *h, const std::string &key) {
  size_t len = key_length(h, key);
  std::vector<char> buf(std::max<size_t>(len + 1, 1024));
  len = buf.size();
  check(grib_get_string(h, key.c_str(), buf.data(), &len));
  buf.back() = '\0';
  return KWO_StrToSTRING(buf.data());
}

// The bytes of a bytes key.
std::vector<unsigned char> bytes_key(grib_handle *h, const std::string &key) {
  size_t n = 0;
  check(grib_get_size(h, key.c_str(), &n));
  n = std::max(n, key_length(h, key));
  check_array_size(h, n);
  std::vector<unsigned char> buf(std::max<size_t>(n, 1));
  n = buf.size();
  check(grib_get_bytes(h, key.c_str(), buf.data(), &n));
  buf.resize(n);
  return buf;
}

// GRIB_GET and GRIB_GET_ARRAY: the handle 0 gives the null value.
grib_handle *handle_or_zero(KWO_VARIABLE *v) {
  if (handle_bits(v) == 0) return nullptr;
  return lookup(v, g_handles);
}

KWO_VARIABLE *grib_get_fn(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  std::string key = name_arg(argv[1], true);
  grib_handle *h = handle_or_zero(argv[0]);
  if (!h) return KWO_GettmpNULL();
  if (kwo_grib::walks_grid(key)) check_walkable(h);
  switch (native_type(h, key)) {
    case GRIB_TYPE_BYTES: {
      std::vector<unsigned char> b = bytes_key(h, key);
      return KWO_GettmpByte(b.empty() ? 0 : b[0]);
    }
    case GRIB_TYPE_DOUBLE: {
      double d = 0;
      check(grib_get_double(h, key.c_str(), &d));
      return KWO_GettmpDouble(d);
    }
    case GRIB_TYPE_LONG: {
      long l = 0;
      check(grib_get_long(h, key.c_str(), &l));
      return long_result(l);
    }
    case GRIB_TYPE_STRING:
      return string_key(h, key);
    default:
      fail(M_TYPE_INVALID);
  }
}

KWO_VARIABLE *grib_get_array(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  std::string key = name_arg(argv[1], true);
  grib_handle *h = handle_or_zero(argv[0]);
  if (!h) return KWO_GettmpNULL();
  if (kwo_grib::walks_grid(key)) check_walkable(h);
  int type = native_type(h, key);
  if (type == GRIB_TYPE_STRING) return string_key(h, key);
  if (type == GRIB_TYPE_BYTES) {
    std::vector<unsigned char> b = bytes_key(h, key);
    return vector_result(TYP_BYTE, b.data(), b.size());
  }
  if (type != GRIB_TYPE_DOUBLE && type != GRIB_TYPE_LONG) fail(M_TYPE_INVALID);
  // n elements (the key's size), holding as many as ecCodes gives.
  size_t n = 0;
  check(grib_get_size(h, key.c_str(), &n));
  check_array_size(h, n);
  size_t len = n;
  if (type == GRIB_TYPE_DOUBLE) {
    std::vector<double> v(std::max<size_t>(n, 1));
    check(grib_get_double_array(h, key.c_str(), v.data(), &len));
    return vector_result(TYP_DOUBLE, v.data(), n);
  }
  std::vector<long> v(std::max<size_t>(n, 1));
  check(grib_get_long_array(h, key.c_str(), v.data(), &len));
  v.resize(n);
  return long_vector(v);
}

KWO_VARIABLE *grib_get_native_type_fn(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  std::string key = name_arg(argv[1], false);
  grib_handle *h = lookup(argv[0], g_handles);
  int t = language_type(native_type(h, key));
  if (t < 0) fail(M_TYPE_INVALID);
  return KWO_GettmpLong(t);
}

KWO_VARIABLE *grib_get_size_fn(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  std::string key = name_arg(argv[1], true);
  grib_handle *h = lookup(argv[0], g_handles);
  if (kwo_grib::walks_grid(key)) check_walkable(h);
  size_t n = 0;
  check(grib_get_size(h, key.c_str(), &n));
  return KWO_GettmpLong64(static_cast<KWO_LONG64>(n));
}

// The shape of the data values: [Ni, Nj] or [Nx, Ny] for the grids that have
// one, [1, n] otherwise or when the product differs from n.
void values_shape(grib_handle *h, KWO_MEMINT n, KWO_MEMINT dims[2]) {
  GridRows rows = grid_rows(h, true);
  dims[0] = 1;
  dims[1] = n;
  if (rows == GridRows::kNone) return;
  KWO_MEMINT a = get_dim(h, rows == GridRows::kNiNj ? "Ni" : "Nx");
  KWO_MEMINT b = get_dim(h, rows == GridRows::kNiNj ? "Nj" : "Ny");
  if (a > 0 && b > 0 && a * b == n) {
    dims[0] = a;
    dims[1] = b;
  }
}

// A large new array is faulted in page by page while ecCodes writes it;
// asking for huge pages over its whole 2 MB blocks makes that a few hundred
// faults instead of thousands (only a hint: the kernel may refuse).
void advise_huge_pages(char *data, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (bytes < 4 * kHuge) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

// The data values decoded straight into the result array (one copy).
KWO_VARIABLE *grib_get_values(int, KWO_VARIABLE *argv[], char *) {
  grib_handle *h = handle_arg(argv[0]);
  check_walkable(h);
  size_t n = 0;
  check(grib_get_size(h, "values", &n));
  KWO_MEMINT dims[2];
  values_shape(h, static_cast<KWO_MEMINT>(n), dims);
  KWO_VARIABLE *r;
  char *d = KWO_MakeTempArray(TYP_DOUBLE, 2, dims, KWO_ARR_INI_NOP, &r);
  advise_huge_pages(d, n * sizeof(double));
  size_t got = n;
  int status = grib_get_double_array(h, "values", reinterpret_cast<double *>(d), &got);
  if (status != 0) {
    KWO_Deltmp(r);
    fail_status(status);
  }
  return r;
}

KWO_VARIABLE *grib_get_double_elements_fn(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  std::string key = name_arg(argv[1], false);
  check_defined(argv[2], false);
  grib_handle *h = lookup(argv[0], g_handles);
  if (kwo_grib::walks_grid(key)) check_walkable(h);
  Converted idx(argv[2], TYP_LONG);
  KWO_MEMINT n = idx.n();
  const KWO_LONG *p = idx.data<KWO_LONG>();
  // ecCodes reads each element without a range check: refuse indexes
  // outside the key's values first.
  size_t size = 0;
  check(grib_get_size(h, key.c_str(), &size));
  std::vector<int> indexes(static_cast<size_t>(n));
  for (KWO_MEMINT i = 0; i < n; ++i) {
    if (p[i] < 0 || static_cast<size_t>(p[i]) >= size) fail(M_ARG_INVALID_VAL);
    indexes[static_cast<size_t>(i)] = p[i];
  }
  std::vector<double> values(static_cast<size_t>(n));
  check(grib_get_double_elements(h, key.c_str(), indexes.data(), static_cast<long>(n), values.data()));
  return vector_result(TYP_DOUBLE, values.data(), values.size());
}

KWO_VARIABLE *grib_is_missing_fn(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  std::string key = name_arg(argv[1], false);
  grib_handle *h = lookup(argv[0], g_handles);
  if (kwo_grib::walks_grid(key)) check_walkable(h);
  int status = 0;
  return KWO_GettmpLong(grib_is_missing(h, key.c_str(), &status) != 0 ? 1 : 0);
}

std::string trimmed(std::string s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return std::string();
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The text of a value for a string key: a number converted without the
// blanks its default format pads it with.
std::string value_text(KWO_VARIABLE *value) {
  Converted s(value, TYP_STRING);
  const KWO_STRING *str = s.data<KWO_STRING>();
  std::string text = str->slen > 0 ? std::string(str->s, static_cast<size_t>(str->slen)) : std::string();
  return value->type == TYP_STRING ? text : trimmed(text);
}

void set_string(grib_handle *h, const std::string &key, KWO_VARIABLE *value) {
  std::string text = value_text(value);
  size_t len = text.size();
  check(grib_set_string(h, key.c_str(), text.c_str(), &len));
}

// Before a key is set: a key whose setting walks the grid or decodes the
// values needs a grid that can be walked; any other may leave the grid
// inconsistent for a while (a grid is changed key by key), and the next
// walk checks it.
void before_set(grib_handle *h, const std::string &key) {
  if (kwo_grib::set_walks_grid(key)) check_walkable(h);
  g_unchecked.insert(h);
}

// Values scaled or shifted beyond what the message can code.
void check_rescaled(grib_handle *h, const std::string &key, double by) {
  double range[2] = {0, 0};
  check(grib_get_double(h, "minimum", &range[0]));
  check(grib_get_double(h, "maximum", &range[1]));
  for (double &v : range) v = key == "scaleValuesBy" ? v * by : v + by;
  if (!kwo_grib::takes_values(h, "values", range, 2)) fail(M_ARG_INVALID_VAL);
}

void grib_set_fn(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  std::string key = name_arg(argv[1], true);
  check_defined(argv[2], true);
  grib_handle *h = lookup(argv[0], g_handles);
  KWO_VARIABLE *value = argv[2];
  before_set(h, key);
  switch (native_type(h, key)) {
    case GRIB_TYPE_BYTES: {
      Converted b(value, TYP_BYTE);
      size_t len = 1;
      check(grib_set_bytes(h, key.c_str(), b.data<unsigned char>(), &len));
      break;
    }
    case GRIB_TYPE_DOUBLE: {
      Converted d(value, TYP_DOUBLE);
      if (!kwo_grib::takes_values(h, key, d.data<double>(), 1)) fail(M_ARG_INVALID_VAL);
      if (key == "scaleValuesBy" || key == "offsetValuesBy") check_rescaled(h, key, *d.data<double>());
      check(grib_set_double(h, key.c_str(), *d.data<double>()));
      break;
    }
    case GRIB_TYPE_LONG: {
      Converted l(value, TYP_LONG64);
      if (!kwo_grib::template_defined(h, key, static_cast<long>(*l.data<KWO_LONG64>()))) fail(M_ARG_INVALID_VAL);
      check(grib_set_long(h, key.c_str(), static_cast<long>(*l.data<KWO_LONG64>())));
      break;
    }
    case GRIB_TYPE_STRING:
      set_string(h, key, value);
      break;
    default:
      fail(M_TYPE_INVALID);
  }
}

void grib_set_array(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  std::string key = name_arg(argv[1], true);
  grib_handle *h = lookup(argv[0], g_handles);
  before_set(h, key);
  KWO_VARIABLE *value = argv[2];
  int type = native_type(h, key);
  if (type == GRIB_TYPE_STRING) {
    // A string key takes one text.
    check_defined(value, true);
    set_string(h, key, value);
    return;
  }
  if (type != GRIB_TYPE_BYTES && type != GRIB_TYPE_DOUBLE && type != GRIB_TYPE_LONG) fail(M_TYPE_INVALID);
  // The other keys take an array.
  check_defined(value, false);
  if (!(value->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(value, MSG_LONGJMP);
  if (type == GRIB_TYPE_BYTES) {
    Converted b(value, TYP_BYTE);
    size_t len = static_cast<size_t>(b.n());
    check(grib_set_bytes(h, key.c_str(), b.data<unsigned char>(), &len));
  } else if (type == GRIB_TYPE_DOUBLE) {
    Converted d(value, TYP_DOUBLE);
    if (!kwo_grib::takes_values(h, key, d.data<double>(), static_cast<size_t>(d.n()))) fail(M_ARG_INVALID_VAL);
    check(grib_set_double_array(h, key.c_str(), d.data<double>(), static_cast<size_t>(d.n())));
  } else {
    Converted l(value, TYP_LONG64);
    std::vector<long> v(l.data<KWO_LONG64>(), l.data<KWO_LONG64>() + l.n());
    check(grib_set_long_array(h, key.c_str(), v.data(), v.size()));
  }
}

void grib_set_missing_fn(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  std::string key = name_arg(argv[1], false);
  grib_handle *h = lookup(argv[0], g_handles);
  before_set(h, key);
  check(grib_set_missing(h, key.c_str()));
}

void grib_set_values(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  KWO_VARIABLE *value = argv[1];
  check_defined(value, false);
  if (!(value->flags & VAR_ARRAY)) KWO_MessageVE_NOSCALAR(value, MSG_LONGJMP);
  grib_handle *h = lookup(argv[0], g_handles);
  g_unchecked.insert(h);
  Converted d(value, TYP_DOUBLE);
  if (!kwo_grib::takes_values(h, "values", d.data<double>(), static_cast<size_t>(d.n()))) fail(M_ARG_INVALID_VAL);
  check(grib_set_double_array(h, "values", d.data<double>(), static_cast<size_t>(d.n())));
}

void grib_copy_namespace_fn(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  check_defined(argv[1], true);
  std::string name = name_arg(argv[2], true);
  grib_handle *src = lookup(argv[0], g_handles);
  grib_handle *dst = lookup(argv[1], g_handles);
  static const char *const known[] = {"LS", "MARS", "PARAMETER", "VERTICAL", "GEOGRAPHY", "DATA", "LOCAL"};
  std::string up = upper(name);
  std::string lowered = lower(name);
  const char *ns = nullptr;
  if (up != "ALL") {
    if (std::find(std::begin(known), std::end(known), up) == std::end(known)) fail(M_ARG_INVALID_VAL);
    ns = lowered.c_str();
  }
  // Every key of the source is read (its coordinates and values too), or
  // its grid's keys, or its data values.
  if (!ns || up == "GEOGRAPHY" || up == "DATA") check_walkable(src);
  g_unchecked.insert(dst);
  check(grib_copy_namespace(dst, ns, src));
}

// ---- nearest points

struct NearestKw {
  int kw_free;
  KWO_VARIABLE *distances;
  KWO_VARIABLE *indexes;
  KWO_VARIABLE *latitudes;
  KWO_VARIABLE *longitudes;
  int mode_given;
  KWO_INT mode;
  KWO_VARIABLE *values;
};
KWO_KWDEF nearest_kw[] = {
    {"DISTANCES", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, KWO_KW_OFFSETOF2(NearestKw, distances)},
    {"INDEXES", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, KWO_KW_OFFSETOF2(NearestKw, indexes)},
    {"LATITUDES", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, KWO_KW_OFFSETOF2(NearestKw, latitudes)},
    {"LONGITUDES", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, KWO_KW_OFFSETOF2(NearestKw, longitudes)},
    {"MODE", TYP_INT, 1, 0, KWO_KW_GIVEN2(NearestKw, mode_given), KWO_KW_OFFSETOF2(NearestKw, mode)},
    {"VALUES", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, KWO_KW_OFFSETOF2(NearestKw, values)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

double coordinate(KWO_VARIABLE *v) {
  const UCHAR *p = first_elt(v);
  switch (v->type) {
    case TYP_INT: return *reinterpret_cast<const KWO_INT *>(p);
    case TYP_UINT: return *reinterpret_cast<const KWO_UINT *>(p);
    case TYP_LONG: return *reinterpret_cast<const KWO_LONG *>(p);
    case TYP_ULONG: return *reinterpret_cast<const KWO_ULONG *>(p);
    case TYP_LONG64: return static_cast<double>(*reinterpret_cast<const KWO_LONG64 *>(p));
    case TYP_ULONG64: return static_cast<double>(*reinterpret_cast<const KWO_ULONG64 *>(p));
    case TYP_FLOAT: return *reinterpret_cast<const float *>(p);
    case TYP_DOUBLE: return *reinterpret_cast<const double *>(p);
    default: fail(M_TYPE_INVALID);
  }
}

template <typename T>
void store_output(KWO_VARIABLE *target, int type, const T *data) {
  if (!target) return;
  KWO_VarCopy(vector_result(type, data, 4), target);
}

void grib_find_nearest(int argc, KWO_VARIABLE *argv[], char *argk) {
  NearestKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, nearest_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  check_defined(argv[0], true);
  check_defined(argv[1], true);
  check_defined(argv[2], true);
  grib_handle *h = lookup(argv[0], g_handles);
  double lon = coordinate(argv[1]);
  double lat = coordinate(argv[2]);
  // ecCodes brings the longitude into range 360 degrees at a time: an
  // infinite or huge one never gets there, and NaN names no point.
  if (!std::isfinite(lon) || !std::isfinite(lat)) fail(M_ARG_INVALID_VAL);
  if (std::fabs(lon) > 360) lon = std::fmod(lon, 360.0);
  unsigned long flags = kw.mode_given ? static_cast<unsigned long>(static_cast<unsigned short>(kw.mode)) : 4;
  check_walkable(h);
  int status = 0;
  grib_nearest *nearest = grib_nearest_new(h, &status);
  if (!nearest) fail_status(status ? status : GRIB_INTERNAL_ERROR);
  double lats[4] = {}, lons[4] = {}, values[4] = {}, distances[4] = {};
  int indexes[4] = {};
  size_t len = 4;
  status = grib_nearest_find(nearest, h, lat, lon, flags, lats, lons, values, distances, indexes, &len);
  grib_nearest_delete(nearest);
  check(status);
  KWO_LONG idx[4];
  for (int i = 0; i < 4; ++i) idx[i] = indexes[i];
  store_output(kw.latitudes, TYP_DOUBLE, lats);
  store_output(kw.longitudes, TYP_DOUBLE, lons);
  store_output(kw.values, TYP_DOUBLE, values);
  store_output(kw.distances, TYP_DOUBLE, distances);
  store_output(kw.indexes, TYP_LONG, idx);
}

// ---- indexes

grib_index *index_arg(KWO_VARIABLE *v, bool scalar) {
  check_defined(v, scalar);
  return lookup(v, g_indexes);
}

// ecCodes keeps the files an index reads open in a pool of its own, by
// name, and hands the open stream to the next index of that name: an
// assertion that unwinds out of an index leaves its file open there, and
// every later index of a file of that name would read that stale stream
// (the old file's bytes, from where it stopped, past the checks made on the
// new file). So each message is first read through a handle of the
// module's own, with the checks of GRIB_NEW_FROM_FILE and the index's keys
// (each "key" or "key:type"): an assertion there unwinds out of a handle on
// a stream the module closes, before the index opens the file.
void read_for_index(const std::string &name, const std::string &keys) {
  InFile f(std::fopen(name.c_str(), "rb"), std::fclose);
  if (!f) return;  // a missing file is ecCodes' to report
  std::vector<std::pair<std::string, char>> wanted;
  for (size_t at = 0; at <= keys.size();) {
    size_t end = std::min(keys.find(',', at), keys.size());
    std::string key = keys.substr(at, end - at);
    size_t colon = key.find(':');
    char type = colon != std::string::npos && colon + 1 < key.size() ? key[colon + 1] : 's';
    if (colon != std::string::npos) key.resize(colon);
    if (!key.empty()) wanted.emplace_back(key, type);
    at = end + 1;
  }
  using Handle = std::unique_ptr<grib_handle, int (*)(grib_handle *)>;
  for (;;) {
    int status = 0;
    Handle h(checked_handle(grib_handle_new_from_file(nullptr, f.get(), &status)), grib_handle_delete);
    if (!h) return;  // the end, or what ecCodes will report itself
    for (const auto &[key, type] : wanted) {
      long l;
      double d;
      char buf[1024];
      size_t len = sizeof buf;
      if (type == 'l' || type == 'i')
        grib_get_long(h.get(), key.c_str(), &l);
      else if (type == 'd')
        grib_get_double(h.get(), key.c_str(), &d);
      else
        grib_get_string(h.get(), key.c_str(), buf, &len);
    }
  }
}

KWO_VARIABLE *grib_index_new_from_file_fn(int, KWO_VARIABLE *argv[], char *) {
  std::string file = name_arg(argv[0], false);
  name_arg(argv[1], false);
  KWO_VARIABLE *k = argv[1];
  std::string keys;
  if (k->flags & VAR_ARRAY) {
    const KWO_STRING *s = reinterpret_cast<const KWO_STRING *>(k->value.arr->data);
    KWO_MEMINT n = k->value.arr->n_elts;
    for (KWO_MEMINT i = 0; i < n; ++i) {
      if (s[i].slen > 0) keys.append(s[i].s, static_cast<size_t>(s[i].slen));
      if (i + 1 < n) keys += ',';
    }
    if (keys.find_first_not_of(',') == std::string::npos) fail(M_KEYS_UNSPECIFIED);
  } else {
    keys = name_arg(k, true);
  }
  if (check_file_messages(file)) fail_status(GRIB_PREMATURE_END_OF_FILE);
  read_for_index(file, keys);
  int status = 0;
  grib_index *index = grib_index_new_from_file(grib_context_get_default(), file.c_str(), keys.c_str(), &status);
  if (!index) fail_status(status ? status : GRIB_INTERNAL_ERROR);
  return handle_result(g_indexes.add(index));
}

KWO_VARIABLE *grib_index_read_fn(int, KWO_VARIABLE *argv[], char *) {
  std::string file = name_arg(argv[0], false);
  int status = 0;
  grib_index *index = grib_index_read(grib_context_get_default(), file.c_str(), &status);
  if (!index) fail_status(status ? status : GRIB_INTERNAL_ERROR);
  return handle_result(g_indexes.add(index));
}

void grib_index_write_fn(int, KWO_VARIABLE *argv[], char *) {
  std::string file = name_arg(argv[1], false);
  grib_index *index = lookup(argv[0], g_indexes);
  check(grib_index_write(index, file.c_str()));
}

void grib_index_release(int, KWO_VARIABLE *argv[], char *) {
  grib_index *index = index_arg(argv[0], true);
  g_indexes.drop(index);
  grib_index_delete(index);
}

KWO_VARIABLE *grib_index_get_size_fn(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], false);
  std::string key = name_arg(argv[1], false);
  grib_index *index = lookup(argv[0], g_indexes);
  size_t n = 0;
  check(grib_index_get_size(index, key.c_str(), &n));
  return KWO_GettmpLong64(static_cast<KWO_LONG64>(n));
}

// The key type GRIB_INDEX_GET and GRIB_INDEX_SELECT use: STRING wins over
// LONG, LONG over DOUBLE, and a string without any.
struct IndexTypeKw {
  int kw_free;
  int double_given;
  KWO_LONG double_value;
  int long_given;
  KWO_LONG long_value;
  int string_given;
  KWO_LONG string_value;
  int type() const {
    if (string_given) return GRIB_TYPE_STRING;
    if (long_given) return GRIB_TYPE_LONG;
    if (double_given) return GRIB_TYPE_DOUBLE;
    return GRIB_TYPE_STRING;
  }
};
KWO_KWDEF index_type_kw[] = {
    {"DOUBLE", TYP_LONG, 1, 0, KWO_KW_GIVEN2(IndexTypeKw, double_given), KWO_KW_OFFSETOF2(IndexTypeKw, double_value)},
    {"LONG", TYP_LONG, 1, 0, KWO_KW_GIVEN2(IndexTypeKw, long_given), KWO_KW_OFFSETOF2(IndexTypeKw, long_value)},
    {"STRING", TYP_LONG, 1, 0, KWO_KW_GIVEN2(IndexTypeKw, string_given), KWO_KW_OFFSETOF2(IndexTypeKw, string_value)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *grib_index_get_fn(int argc, KWO_VARIABLE *argv[], char *argk) {
  IndexTypeKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, index_type_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  check_defined(argv[0], true);
  std::string key = name_arg(argv[1], true);
  grib_index *index = lookup(argv[0], g_indexes);
  // n values (the key's count), holding as many as ecCodes gives.
  size_t n = 0;
  check(grib_index_get_size(index, key.c_str(), &n));
  size_t len = n;
  switch (kw.type()) {
    case GRIB_TYPE_LONG: {
      std::vector<long> v(std::max<size_t>(n, 1));
      check(grib_index_get_long(index, key.c_str(), v.data(), &len));
      v.resize(n);
      return long_vector(v);
    }
    case GRIB_TYPE_DOUBLE: {
      std::vector<double> v(std::max<size_t>(n, 1));
      check(grib_index_get_double(index, key.c_str(), v.data(), &len));
      return vector_result(TYP_DOUBLE, v.data(), n);
    }
    default: {
      std::vector<char *> v(std::max<size_t>(n, 1), nullptr);
      int status = grib_index_get_string(index, key.c_str(), v.data(), &len);
      std::vector<std::string> texts(v.size());
      for (size_t i = 0; i < v.size(); ++i) {
        if (v[i]) texts[i] = v[i];
        std::free(v[i]);  // each text is the caller's
      }
      check(status);
      KWO_VARIABLE *r;
      auto *d = reinterpret_cast<KWO_STRING *>(
          KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(n), KWO_ARR_INI_ZERO, &r));
      for (size_t i = 0; i < n; ++i) KWO_StrStore(&d[i], texts[i].c_str());
      return r;
    }
  }
}

// Selects one value of an index key; the value is converted to the key's
// type first.
void grib_index_select(int argc, KWO_VARIABLE *argv[], char *argk) {
  IndexTypeKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, index_type_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  check_defined(argv[0], true);
  std::string key = name_arg(argv[1], true);
  check_defined(argv[2], true);
  grib_index *index = lookup(argv[0], g_indexes);
  KWO_VARIABLE *value = argv[2];
  switch (kw.type()) {
    case GRIB_TYPE_LONG: {
      Converted l(value, TYP_LONG64);
      check(grib_index_select_long(index, key.c_str(), static_cast<long>(*l.data<KWO_LONG64>())));
      break;
    }
    case GRIB_TYPE_DOUBLE: {
      Converted d(value, TYP_DOUBLE);
      check(grib_index_select_double(index, key.c_str(), *d.data<double>()));
      break;
    }
    default: {
      std::string text = value_text(value);
      check(grib_index_select_string(index, key.c_str(), text.c_str()));
      break;
    }
  }
}

KWO_VARIABLE *grib_new_from_index(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], false);
  grib_index *index = lookup(argv[0], g_indexes);
  int status = 0;
  grib_handle *h = grib_handle_new_from_index(index, &status);
  if (!h) fail_status(status ? status : GRIB_END_OF_INDEX);
  return handle_result(g_handles.add(checked_handle(h)));
}

// ---- geographic iterators

struct IteratorKw {
  int kw_free;
  int mode_given;
  KWO_LONG mode;
};
KWO_KWDEF iterator_kw[] = {
    {"MODE", TYP_LONG, 1, 0, KWO_KW_GIVEN2(IteratorKw, mode_given), KWO_KW_OFFSETOF2(IteratorKw, mode)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *grib_iterator_new_fn(int argc, KWO_VARIABLE *argv[], char *argk) {
  IteratorKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, iterator_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  grib_handle *h = handle_arg(argv[0]);
  check_walkable(h);
  int status = 0;
  grib_iterator *it = grib_iterator_new(h, 0, &status);
  if (!it) fail_status(status ? status : GRIB_INTERNAL_ERROR);
  g_iterators[it] = h;
  return handle_result(it);
}

KWO_VARIABLE *grib_iterator_next_fn(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  grib_iterator *it = lookup(argv[0], g_iterators);
  double p[3];
  if (grib_iterator_next(it, &p[0], &p[1], &p[2]) == 0) return KWO_GettmpLong(0);
  return vector_result(TYP_DOUBLE, p, 3);
}

void grib_iterator_delete_fn(int, KWO_VARIABLE *argv[], char *) {
  check_defined(argv[0], true);
  grib_iterator *it = lookup(argv[0], g_iterators);
  g_iterators.erase(it);
  check(grib_iterator_delete(it));
}

// ---- key iterators

struct KeysKw {
  int kw_free;
  int all_given;
  KWO_LONG all;
  int coded_given;
  KWO_LONG coded;
  int computed_given;
  KWO_LONG computed;
  int duplicates_given;
  KWO_LONG duplicates;
  int edition_given;
  KWO_LONG edition;
  int function_given;
  KWO_LONG function;
  int namespace_given;
  KWO_STRING name_space;
  int optional_given;
  KWO_LONG optional;
  int read_only_given;
  KWO_LONG read_only;
};
#define KEYS_KW(NAME, field, type)                                                                 \
  {                                                                                               \
    NAME, type, 1, 0, KWO_KW_GIVEN2(KeysKw, field##_given), KWO_KW_OFFSETOF2(KeysKw, field)       \
  }
KWO_KWDEF keys_kw[] = {KEYS_KW("ALL", all, TYP_LONG),
                       KEYS_KW("CODED", coded, TYP_LONG),
                       KEYS_KW("COMPUTED", computed, TYP_LONG),
                       KEYS_KW("DUPLICATES", duplicates, TYP_LONG),
                       KEYS_KW("EDITION_SPECIFIC", edition, TYP_LONG),
                       KEYS_KW("FUNCTION", function, TYP_LONG),
                       {"NAMESPACE", TYP_STRING, 1, 0, KWO_KW_GIVEN2(KeysKw, namespace_given),
                        KWO_KW_OFFSETOF2(KeysKw, name_space)},
                       KEYS_KW("OPTIONAL", optional, TYP_LONG),
                       KEYS_KW("READ_ONLY", read_only, TYP_LONG),
                       {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef KEYS_KW

KWO_VARIABLE *grib_keys_iterator_new_fn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KeysKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, keys_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  grib_handle *h = handle_arg(argv[0]);
  // Only one filter takes effect: the first given in this order.
  const std::pair<int, unsigned long> filters[] = {
      {kw.read_only_given, GRIB_KEYS_ITERATOR_SKIP_READ_ONLY},
      {kw.optional_given, GRIB_KEYS_ITERATOR_SKIP_OPTIONAL},
      {kw.function_given, GRIB_KEYS_ITERATOR_SKIP_FUNCTION},
      {kw.edition_given, GRIB_KEYS_ITERATOR_SKIP_EDITION_SPECIFIC},
      {kw.duplicates_given, GRIB_KEYS_ITERATOR_SKIP_DUPLICATES},
      {kw.computed_given, GRIB_KEYS_ITERATOR_SKIP_COMPUTED},
      {kw.coded_given, GRIB_KEYS_ITERATOR_SKIP_CODED}};
  unsigned long flags = 0;
  for (const auto &f : filters) {
    if (f.first) {
      flags = f.second;
      break;
    }
  }
  std::string ns;
  bool with_ns = false;
  if (kw.namespace_given) {
    std::string text =
        kw.name_space.slen > 0 ? std::string(kw.name_space.s, static_cast<size_t>(kw.name_space.slen)) : std::string();
    std::string up = upper(text);
    if (up == "LS" || up == "MARS") {
      ns = lower(text);
      with_ns = true;
    } else if (up != "ALL") {
      KWO_Message(KWO_M_KEYWORD_BADVALUE, MSG_LONGJMP, "NAMESPACE", text.c_str());
    }
  }
  grib_keys_iterator *it = grib_keys_iterator_new(h, flags, with_ns ? ns.c_str() : nullptr);
  if (!it) return KWO_GettmpNULL();
  g_keys_iterators[it] = h;
  return handle_result(it);
}

grib_keys_iterator *keys_iterator_arg(KWO_VARIABLE *v) {
  check_defined(v, true);
  return lookup(v, g_keys_iterators);
}

KWO_VARIABLE *grib_keys_iterator_next_fn(int, KWO_VARIABLE *argv[], char *) {
  grib_keys_iterator *it = keys_iterator_arg(argv[0]);
  // Past the last key ecCodes has no current key either.
  g_keys_on_key.erase(it);
  if (grib_keys_iterator_next(it) != 1) return KWO_GettmpLong(0);
  g_keys_on_key.insert(it);
  return KWO_GettmpLong(1);
}

KWO_VARIABLE *grib_keys_iterator_get_name_fn(int, KWO_VARIABLE *argv[], char *) {
  grib_keys_iterator *it = keys_iterator_arg(argv[0]);
  if (!g_keys_on_key.count(it))
    fail_text("GRIB Error: Keys iterator has no current key.");
  const char *name = grib_keys_iterator_get_name(it);
  return KWO_StrToSTRING(name ? name : "");
}

void grib_keys_iterator_rewind_fn(int, KWO_VARIABLE *argv[], char *) {
  grib_keys_iterator *it = keys_iterator_arg(argv[0]);
  g_keys_on_key.erase(it);
  check(grib_keys_iterator_rewind(it));
}

void grib_keys_iterator_delete_fn(int, KWO_VARIABLE *argv[], char *) {
  grib_keys_iterator *it = keys_iterator_arg(argv[0]);
  g_keys_iterators.erase(it);
  g_keys_on_key.erase(it);
  check(grib_keys_iterator_delete(it));
}

// ---- tables

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
constexpr unsigned KW = KWO_SYSFUN_DEF_F_KEYWORDS;
KWO_SYSFUN_DEF2 functions[] = {
    {FN(grib_clone), "GRIB_CLONE", 1, 1, 0, nullptr},
    {FN(grib_count), "GRIB_COUNT", 1, 1, 0, nullptr},
    {FN(grib_get_fn), "GRIB_GET", 2, 2, 0, nullptr},
    {FN(grib_get_api_version_fn), "GRIB_GET_API_VERSION", 0, 0, 0, nullptr},
    {FN(grib_get_array), "GRIB_GET_ARRAY", 2, 2, 0, nullptr},
    {FN(grib_get_double_elements_fn), "GRIB_GET_DOUBLE_ELEMENTS", 3, 3, 0, nullptr},
    {FN(grib_get_message_size), "GRIB_GET_MESSAGE_SIZE", 1, 1, 0, nullptr},
    {FN(grib_get_native_type_fn), "GRIB_GET_NATIVE_TYPE", 2, 2, 0, nullptr},
    {FN(grib_get_size_fn), "GRIB_GET_SIZE", 2, 2, 0, nullptr},
    {FN(grib_get_values), "GRIB_GET_VALUES", 1, 1, 0, nullptr},
    {FN(grib_index_get_fn), "GRIB_INDEX_GET", 2, 2, KW, nullptr},
    {FN(grib_index_get_size_fn), "GRIB_INDEX_GET_SIZE", 2, 2, 0, nullptr},
    {FN(grib_index_new_from_file_fn), "GRIB_INDEX_NEW_FROM_FILE", 2, 2, 0, nullptr},
    {FN(grib_index_read_fn), "GRIB_INDEX_READ", 1, 1, 0, nullptr},
    {FN(grib_is_missing_fn), "GRIB_IS_MISSING", 2, 2, 0, nullptr},
    {FN(grib_iterator_new_fn), "GRIB_ITERATOR_NEW", 1, 1, KW, nullptr},
    {FN(grib_iterator_next_fn), "GRIB_ITERATOR_NEXT", 1, 1, 0, nullptr},
    {FN(grib_keys_iterator_get_name_fn), "GRIB_KEYS_ITERATOR_GET_NAME", 1, 1, 0, nullptr},
    {FN(grib_keys_iterator_new_fn), "GRIB_KEYS_ITERATOR_NEW", 1, 1, KW, nullptr},
    {FN(grib_keys_iterator_next_fn), "GRIB_KEYS_ITERATOR_NEXT", 1, 1, 0, nullptr},
    {FN(grib_multi_new), "GRIB_MULTI_NEW", 0, 0, 0, nullptr},
    {FN(grib_new_from_file), "GRIB_NEW_FROM_FILE", 1, 1, 0, nullptr},
    {FN(grib_new_from_index), "GRIB_NEW_FROM_INDEX", 1, 1, 0, nullptr},
    {FN(grib_new_from_samples), "GRIB_NEW_FROM_SAMPLES", 1, 1, 0, nullptr},
    {FN(grib_open_fn), "GRIB_OPEN", 1, 1, 0, nullptr},
};
KWO_SYSFUN_DEF2 procedures[] = {
    {FN(grib_close), "GRIB_CLOSE", 1, 1, 0, nullptr},
    {FN(grib_copy_namespace_fn), "GRIB_COPY_NAMESPACE", 3, 3, 0, nullptr},
    {FN(grib_find_nearest), "GRIB_FIND_NEAREST", 3, 3, KW, nullptr},
    {FN(grib_gribex_mode), "GRIB_GRIBEX_MODE", 1, 1, 0, nullptr},
    {FN(grib_gts_header), "GRIB_GTS_HEADER", 1, 1, 0, nullptr},
    {FN(grib_index_release), "GRIB_INDEX_RELEASE", 1, 1, 0, nullptr},
    {FN(grib_index_select), "GRIB_INDEX_SELECT", 3, 3, KW, nullptr},
    {FN(grib_index_write_fn), "GRIB_INDEX_WRITE", 2, 2, 0, nullptr},
    {FN(grib_iterator_delete_fn), "GRIB_ITERATOR_DELETE", 1, 1, 0, nullptr},
    {FN(grib_keys_iterator_delete_fn), "GRIB_KEYS_ITERATOR_DELETE", 1, 1, 0, nullptr},
    {FN(grib_keys_iterator_rewind_fn), "GRIB_KEYS_ITERATOR_REWIND", 1, 1, 0, nullptr},
    {FN(grib_multi_append), "GRIB_MULTI_APPEND", 3, 3, 0, nullptr},
    {FN(grib_multi_release), "GRIB_MULTI_RELEASE", 1, 1, 0, nullptr},
    {FN(grib_multi_support), "GRIB_MULTI_SUPPORT", 1, 1, 0, nullptr},
    {FN(grib_multi_write), "GRIB_MULTI_WRITE", 2, 2, 0, nullptr},
    {FN(grib_release), "GRIB_RELEASE", 1, 1, 0, nullptr},
    {FN(grib_set_fn), "GRIB_SET", 3, 3, 0, nullptr},
    {FN(grib_set_array), "GRIB_SET_ARRAY", 3, 3, 0, nullptr},
    {FN(grib_set_missing_fn), "GRIB_SET_MISSING", 2, 2, 0, nullptr},
    {FN(grib_set_values), "GRIB_SET_VALUES", 2, 2, 0, nullptr},
    {FN(grib_write_message), "GRIB_WRITE_MESSAGE", 2, 2, 0, nullptr},
};
#undef FN

const kwo_module::Spec spec{nullptr,   0,       release_all, "KWO_MBLK_GRIB",
                            messages,  KWO_MODULE_COUNT(messages), &g_block, start,
                            functions, KWO_MODULE_COUNT(functions), procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace

KWO_MODULE_ENTRY(spec)
