// The KWO_SAVEFILE class: INIT scans a save file once and indexes its items
// by kind and name; CONTENTS and NAMES answer from that index; CLEANUP
// drops it. The index lives beside the object, keyed by its heap id.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/savefile_int.h"
#include "kwo.h"
#include "kwo/heap.h"
#include "kwo/msgcodes.h"
#include "kwo/objects.h"
#include "kwo/registry.h"
#include "kwo/structs.h"
#include "runtime/longjump.h"

using namespace kwo_save;

namespace {

enum Kind { kCommon = 0, kVariable, kSysvar, kProcedure, kFunction, kStructdef, kHeap, kNumKinds };

// One item of the file: its record and what SIZE answers from.
struct ItemInfo {
  ItemRecord rec;
  uint32_t type = 0, flags = 0;
  KWO_ARRAY desc{};
  std::string sname;  // structure name of a structure value
};

// The file held open for single-item restores on a unit a user's CLOSE
// cannot take (closed with the state).
struct OpenFile {
  ItemContext cx;
  ~OpenFile() { close_save_unit(cx.unit, cx.stream); }
};

struct Index {
  std::string file, filetype, description, user, host, date, arch, os, release;
  int version = 0;
  std::shared_ptr<OpenFile> open;
  std::map<std::string, ItemInfo> items[kNumKinds];  // kinds 0 to 5 by name
  std::map<uint32_t, ItemInfo> heap_items;
  bool quiet = false;       // a failing scan raises Bad instead of a message
  bool names_only = false;  // only the structure definitions are wanted
  std::map<std::string, std::vector<std::string>> commons;  // block -> variable names
  std::set<std::string> names[kNumKinds];                   // kinds 1 to 5
  std::map<uint32_t, bool> heap;                            // saved id -> is a pointer
};

std::map<KWO_HVID, Index> g_index;

[[noreturn]] void bad() { throw Bad{KWO_M_SR_BADMAGIC}; }

// Reads an array descriptor, checking its form marker; its shape into *d
// when given.
void skip_array_desc(In &in, KWO_ARRAY *d = nullptr) {
  int32_t marker = in.i32();
  if (marker != 8 && marker != 18) bad();
  bool wide = marker == 18;
  auto word = [&]() -> int64_t { return wide ? (int64_t)in.u64() : (int64_t)in.i32(); };
  int64_t elt = word(), len = word(), cnt = word();
  uint32_t nd = in.u32();
  uint32_t fl = in.u32();
  // The unit and the file offset of a file variable: SIZE reports them.
  const auto unit = (int32_t)in.u32();
  if (!wide && in.i32() != 8) bad();
  if (nd < 1 || nd > 8) bad();
  int64_t dims[8];
  for (int i = 0; i < 8; i++) dims[i] = word();
  if (d) {
    *d = KWO_ARRAY{};
    d->elt_len = (KWO_MEMINT)elt;
    d->arr_len = (KWO_MEMINT)len;
    d->n_elts = (KWO_MEMINT)cnt;
    d->n_dim = (UCHAR)nd;
    for (int i = 0; i < 8; i++) d->dim[i] = (KWO_MEMINT)dims[i];
    d->file_unit = (short)unit;
  }
  if (fl & 0x08) {
    const uint64_t offset = in.u64();
    // Where a file variable keeps its offset.
    if (d) d->data = reinterpret_cast<UCHAR *>(static_cast<uintptr_t>(offset));
  }
}

// How the data of a structure's elements travel, for passing over them in
// a compressed body: each tag's type and element count, and the tags of a
// nested structure; `fixed` is the bytes one element takes when that does
// not vary (no strings), else 0.
struct StructShape;
using ShapeRef = std::shared_ptr<const StructShape>;
struct TagShape {
  uint32_t type;
  uint64_t n;
  ShapeRef sub;
  uint64_t fixed = 0;  // the bytes its data take when that does not vary
};
struct StructShape {
  std::vector<TagShape> tags;
  uint64_t fixed = 0;
};
// The named definitions described so far in a file, by name.
using Shapes = std::map<std::string, ShapeRef>;

std::string scan_struct_desc(In &in, int depth, std::set<std::string> &defs, Shapes *shapes = nullptr,
                             ShapeRef *shape = nullptr);

// Whether a heap record body holds a value without a structure, or an
// object whose structure descriptor only names a definition described
// before, whose words read as scan_value would accept them: such a record
// names no new structure, and the scan for names passes it after this one
// look (most records of a large file are these). False sends the record the
// long way, which gives any error.
bool plain_heap_value(const uint8_t *p, uint64_t len) {
  auto w = [p](int i) {
    uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return __builtin_bswap32(v);
  };
  if (len < 16) return false;
  In in{p, p + len};
  in.need(16);
  const uint32_t hflags = w(1), type = w(2), flags = w(3);
  if (((hflags & 0x2) != 0) == ((hflags & 0x4) != 0) || type > KWO_MAX_TYPE || flags > 0xFF) return false;
  const bool structure = (flags & VAR_STRUCT) != 0;
  if (structure && !(flags & VAR_NOT_SCALAR)) return false;
  if (!(flags & VAR_NOT_SCALAR)) return true;
  // The array descriptor: marker, counts, dimensions, the data address when
  // flagged (see skip_array_desc).
  if (len < 20) return false;
  in.need(20);
  const uint32_t marker = w(4);
  if (marker != 8 && marker != 18) return false;
  const int words = marker == 8 ? 16 : 26;
  if (len < 16 + 4 * (uint64_t)words) return false;
  in.need(16 + 4 * (uint64_t)words);
  const int at = marker == 8 ? 4 + 4 : 4 + 7;  // the dimension count
  const uint32_t nd = w(at), fl = w(at + 1);
  if (marker == 8 && w(at + 3) != 8) return false;
  if (nd < 1 || nd > 8) return false;
  if (fl & 0x08) {
    if (len < 16 + 4 * (uint64_t)(words + 2)) return false;
    in.need(16 + 4 * (uint64_t)(words + 2));
  }
  if (!structure) return true;
  // The structure descriptor: a reference to a definition described before
  // (flag 1 of the word after its name) is read as the long way reads it;
  // a full description goes the long way.
  const uint64_t sd = 16 + 4 * (uint64_t)(words + ((fl & 0x08) ? 2 : 0));
  if (len < sd + 8) return false;
  in.need(sd + 8);
  const uint64_t name_len = w((int)(sd / 4) + 1);
  const uint64_t flags_at = sd + 8 + name_len + (4 - name_len % 4) % 4;
  if (w((int)(sd / 4)) != 9 || len < flags_at + 4) return false;
  in.need(flags_at + 4);
  if (!(w((int)(flags_at / 4)) & 0x01)) return false;
  // Such a reference reads the same each time: the last one accepted is
  // kept by its bytes (every object of a class after the first names it).
  static std::vector<uint8_t> last_ok;
  if (!last_ok.empty() && len - sd >= last_ok.size() && !g_unread_open &&
      std::memcmp(p + sd, last_ok.data(), last_ok.size()) == 0)
    return true;
  In desc{p + sd, p + len};
  std::set<std::string> none;
  try {
    scan_struct_desc(desc, 0, none);
  } catch (Bad &) {
    return false;
  }
  last_ok.assign(p + sd, desc.p);
  return true;
}

// A heap record body holding a scalar, or an array of a type other than a
// structure with the narrow descriptor (the vectors of ids of collections'
// save forms), which names no structure: plain_heap_value passes it after
// the same checks, made here with the words read at once.
inline bool scalar_heap_value(const uint8_t *p, uint64_t len) {
  if (len < 16) return false;
  uint32_t w[4];
  std::memcpy(w, p, sizeof w);
  const uint32_t hflags = __builtin_bswap32(w[1]), type = __builtin_bswap32(w[2]), flags = __builtin_bswap32(w[3]);
  if (((hflags & 0x2) != 0) == ((hflags & 0x4) != 0) || type > KWO_MAX_TYPE || flags > 0xFF || (flags & VAR_STRUCT))
    return false;
  if (!(flags & VAR_NOT_SCALAR)) return true;
  // The narrow array descriptor: marker 8, counts, dimension count, array
  // flags, unit, 8, the dimensions, the data address when flagged.
  if (len < 16 + 64) return false;
  uint32_t d[8];
  std::memcpy(d, p + 16, sizeof d);
  const uint32_t nd = __builtin_bswap32(d[4]), fl = __builtin_bswap32(d[5]);
  return __builtin_bswap32(d[0]) == 8 && __builtin_bswap32(d[7]) == 8 && nd >= 1 && nd <= 8 &&
         (!(fl & 0x08) || len >= 16 + 72);
}

// a * b, or UINT64_MAX when that overflows (more than any body holds).
uint64_t times(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// The bytes n elements of a type take when that does not vary, else 0.
uint64_t fixed_bytes(uint32_t type, uint64_t n, const StructShape *sub) {
  WordPlan plan = word_plan((int)type);
  if (plan.size) return times(n, (uint64_t)plan.size * (uint64_t)plan.per);
  switch (type) {
    case TYP_BYTE:
      return n > UINT64_MAX - 8 ? UINT64_MAX : 4 + n + (4 - n % 4) % 4;
    case TYP_INT:
    case TYP_UINT:
      return times(n, 4);
    case TYP_STRUCT:
      return sub && sub->fixed ? times(n, sub->fixed) : 0;
    default:
      return 0;
  }
}

// A structure's shape from its tags.
ShapeRef make_shape(std::vector<TagShape> tags) {
  auto shape = std::make_shared<StructShape>();
  uint64_t fixed = 0;
  bool varies = false;
  for (TagShape &t : tags) {
    t.fixed = fixed_bytes(t.type, t.n, t.sub.get());
    varies |= t.fixed == 0;
    fixed = UINT64_MAX - fixed < t.fixed ? UINT64_MAX : fixed + t.fixed;
  }
  shape->tags = std::move(tags);
  shape->fixed = varies ? 0 : fixed;
  return shape;
}

// The shape of one of this session's definitions (a descriptor of the file
// may name one it does not describe, as single-item restores allow).
ShapeRef session_shape(KWO_STRUCTDEF *def, int depth) {
  if (depth > 64) bad();
  std::vector<TagShape> tags;
  for (int t = 0; t < def->ntags; t++) {
    const KWO_VARIABLE &tv = def->tags[t].var;
    tags.push_back(TagShape{tv.type, (tv.flags & VAR_ARRAY) ? (uint64_t)tv.value.arr->n_elts : 1,
                            (tv.flags & VAR_STRUCT) ? session_shape(tv.value.s.sdef, depth + 1) : nullptr});
  }
  return make_shape(std::move(tags));
}

// Collects the names of the definitions a structure descriptor describes in
// full; answers the descriptor's own name. With shapes given, the layout of
// its elements goes into *shape (and a named one into shapes).
std::string scan_struct_desc(In &in, int depth, std::set<std::string> &defs, Shapes *shapes, ShapeRef *shape) {
  if (depth > 64) bad();
  if (in.i32() != 9) bad();
  std::string name = upper(in.ident());
  uint32_t sflags = in.u32();
  int32_t ntags = in.i32();
  in.i32();
  if (!name.empty() && !is_identifier(name, true, false)) bad();
  if (sflags & 0x01) {
    if (shapes) {
      auto known = shapes->find(name);
      if (known != shapes->end()) *shape = known->second;
      else if (KWO_STRUCTDEF *have = name.empty() ? nullptr : KWO_StructGetNamedDefByStr(name.c_str()))
        *shape = session_shape(have, 0);
      else bad();
    }
    return name;
  }
  if (ntags < 1 || (uint64_t)ntags * 12 > in.left()) bad();
  if (!name.empty()) defs.insert(name);
  std::vector<uint32_t> types((size_t)ntags), tflags((size_t)ntags);
  for (int t = 0; t < ntags; t++) {
    if (in.i32() == -1) in.u64();
    types[(size_t)t] = in.u32();
    if (types[(size_t)t] > KWO_MAX_TYPE) bad();
    tflags[(size_t)t] = in.u32();
  }
  for (int t = 0; t < ntags; t++) in.ident();
  std::vector<uint64_t> counts((size_t)ntags, 1);
  for (int t = 0; t < ntags; t++)
    if (tflags[(size_t)t] & VAR_NOT_SCALAR) {
      KWO_ARRAY d;
      skip_array_desc(in, &d);
      if (tflags[(size_t)t] & VAR_ARRAY) counts[(size_t)t] = d.n_elts < 0 ? UINT64_MAX : (uint64_t)d.n_elts;
    }
  std::vector<ShapeRef> subs((size_t)ntags);
  for (int t = 0; t < ntags; t++)
    if (tflags[(size_t)t] & VAR_STRUCT) scan_struct_desc(in, depth + 1, defs, shapes, shapes ? &subs[(size_t)t] : nullptr);
  if (sflags & 0x02) {
    in.ident();
    int32_t ns = in.i32();
    if (ns < 0 || (uint64_t)ns * 4 > in.left()) bad();
    for (int i = 0; i < ns; i++) in.ident();
    std::vector<ShapeRef> supers((size_t)ns);
    for (int i = 0; i < ns; i++) scan_struct_desc(in, depth + 1, defs, shapes, shapes ? &supers[(size_t)i] : nullptr);
  }
  if (shapes) {
    std::vector<TagShape> tags;
    for (int t = 0; t < ntags; t++) {
      // A tag's own structure comes with its descriptor.
      if (types[(size_t)t] == TYP_STRUCT && !subs[(size_t)t]) bad();
      tags.push_back(TagShape{types[(size_t)t], counts[(size_t)t], subs[(size_t)t]});
    }
    *shape = make_shape(std::move(tags));
    if (!name.empty()) (*shapes)[name] = *shape;
  }
  return name;
}

// Passes over n strings as the reader decodes them.
void skip_strings(In &in, uint64_t n) {
  if (n > in.left() / 4) bad();
  for (uint64_t i = 0; i < n; i++) {
    if (i % 4096 == 0) in.release();
    int32_t len = in.i32();
    if (len < 0) bad();
    if (len == 0) continue;
    if (in.u32() != (uint32_t)len) bad();
    in.skip((uint64_t)len + (4 - (uint32_t)len % 4) % 4);
  }
}

// Passes over the data of n elements of a type (fixed: the bytes they take
// when that does not vary, else 0) as the reader decodes them.
void skip_data(In &in, uint32_t type, uint64_t n, const StructShape *sub, uint64_t fixed, int depth) {
  if (fixed) {
    if (type == TYP_BYTE && in.u32() != n) bad();
    in.skip(type == TYP_BYTE ? fixed - 4 : fixed);
    return;
  }
  switch (type) {
    case TYP_STRING:
      skip_strings(in, n);
      return;
    case TYP_STRUCT:
      if (!sub || depth > 64 || n > in.left() / 4) bad();
      for (uint64_t e = 0; e < n; e++) {
        if (e % 4096 == 0) in.release();
        for (const TagShape &t : sub->tags) {
          if (t.fixed) in.skip(t.fixed);
          else if (t.type == TYP_STRING) skip_strings(in, t.n);
          else skip_data(in, t.type, t.n, t.sub.get(), 0, depth + 1);
        }
      }
      return;
    default:
      bad();
  }
}

// The type word, flags word and descriptors of a value, kept in the item
// when one is given. Its data are not read, except that with shapes given
// (a compressed body, which must end where its value does) they are passed
// over.
void scan_value(In &in, std::set<std::string> &defs, ItemInfo *item = nullptr, Shapes *shapes = nullptr) {
  uint32_t type = in.u32(), flags = in.u32();
  if (type > KWO_MAX_TYPE || flags > 0xFF) bad();
  // Without an item (the names of a whole file, record after record) nothing
  // is kept.
  if (item) {
    item->type = type;
    item->flags = flags;
  }
  KWO_ARRAY desc{};
  desc.n_elts = 1;
  if (flags & VAR_NOT_SCALAR) skip_array_desc(in, &desc);
  if (item && (flags & VAR_NOT_SCALAR)) item->desc = desc;
  ShapeRef shape;
  if (flags & VAR_STRUCT) {
    std::string name = scan_struct_desc(in, 0, defs, shapes, shapes ? &shape : nullptr);
    if (item) item->sname = std::move(name);
  }
  if (!shapes || type == TYP_UNDEFINED || (flags & VAR_FILE)) return;
  if (in.i32() != 7) bad();
  const uint64_t n = (flags & VAR_NOT_SCALAR) ? (desc.n_elts < 0 ? UINT64_MAX : (uint64_t)desc.n_elts) : 1;
  skip_data(in, type, n, shape.get(), fixed_bytes(type, n, shape.get()), 0);
}

[[noreturn]] void scan_fail(Index &ix, int code) {
  if (ix.quiet) throw Bad{code};
  KWO_Message(code, MSG_LONGJMP, ix.file.c_str());
  throw Bad{code};
}

// Where a scan of a file's records stands: it goes on from there as more
// of the file is read.
struct ScanCursor {
  uint64_t at = 4;
  bool long_form = false, started = false;
  Shapes shapes;  // of the named structures described so far
};

// Scans the records from the cursor on; true once the end record is met.
// With a limit below the size of bytes (the part of a file read so far),
// only the records lying wholly before it are scanned and false is
// answered at the first that does not. Compressed bodies inflate through
// the layer of the file's stream when one is given.
bool scan_from(View bytes, Index &ix, KWO_SFILE *layer, ScanCursor &c, uint64_t limit) {
  uint32_t sig = signature_of(bytes);
  if (!c.started) {
    if (int code = signature_message(sig)) scan_fail(ix, code);
    c.started = true;
  }
  bool compressed = sig == kSigCompressed;
  ix.filetype = compressed ? "Portable (XDR) compressed" : "Portable (XDR)";
  const bool partial = limit < bytes.size();
  std::vector<uint8_t> plain;
  RawBuffer inflated;
  const uint64_t end = partial ? limit : bytes.size();
  for (;;) {
    // A run of plain heap records holding scalars (most of a large file):
    // passed with their headers read in place, each record whole in the
    // bytes and ending past its header and body start, as next_record
    // and the look below would pass it.
    while (!compressed && ix.names_only && !c.long_form && !g_unread_open && c.at <= end && end - c.at >= 32) {
      uint32_t h[3];
      std::memcpy(h, bytes.data() + c.at, sizeof h);
      const uint64_t next = (uint64_t)__builtin_bswap32(h[2]) << 32 | __builtin_bswap32(h[1]);
      if (__builtin_bswap32(h[0]) != 16 || next < c.at + 32 || next > end ||
          !scalar_heap_value(bytes.data() + c.at + 16, next - c.at - 16))
        break;
      c.at = next;
    }
    Record rec;
    if (partial && (c.at > limit || limit - c.at < 20)) return false;
    int code = next_record(bytes, c.at, c.long_form, &rec);
    if (code) scan_fail(ix, code);
    if (rec.type == 6) return true;
    if (partial && rec.next > limit) return false;
    c.at = rec.next;
    if (rec.type == 17) {
      c.long_form = true;
      c.at = rec.body;
      continue;
    }
    if (rec.type == 13 || rec.type == 15 || rec.type == 19 || rec.type == 21) continue;
    if (rec.type == 4 || rec.type == 5) scan_fail(ix, KWO_M_SR_TRUNC);
    const uint8_t *p = bytes.data() + rec.body;
    uint64_t len = rec.next - rec.body;
    // Most records of a large plain file: passed after one look, before
    // anything is set up for reading a body.
    if (!compressed && ix.names_only && rec.type == 16 && !g_unread_open && len >= 16) {
      if (scalar_heap_value(p, len) || plain_heap_value(p, len)) continue;
    }
    try {
      In in{p, p + len};
      // A compressed body inflates through the layer of the file's stream as
      // it is decoded, no further than what is read of it: only the
      // descriptors of a value when names alone are wanted, else up to where
      // the value ends, and there the body must end too (a routine's start
      // only: its end is known to the routine's reader alone).
      BodyStream stream(inflated);
      if (compressed) {
        if (!layer) bad();
        if (!(rec.type == 12
                  ? stream.open_routine(layer, rec.body, len, ix.version, routine_key(ix.date, ix.user, ix.host), &in)
                  : stream.open(layer, rec.body, len, &in)))
          bad();
      } else if (rec.type == 12) {
        routine_body(p, len, ix.version, routine_key(ix.date, ix.user, ix.host), &plain);
        in = In{plain.data(), plain.data() + plain.size()};
      } else if (ix.names_only && rec.type == 16 && plain_heap_value(p, len)) {
        continue;
      }
      Shapes *walk = compressed && !ix.names_only ? &c.shapes : nullptr;
      std::set<std::string> defs;
      const ItemRecord where{rec.type, rec.offset, rec.body, rec.next - rec.body};
      switch (rec.type) {
        case 10:
          in.need(1024);
          in.p += 1024;
          ix.date = in.counted(255);
          ix.user = in.counted(255);
          ix.host = in.counted(255);
          break;
        case 14:
          ix.version = in.i32();
          ix.arch = in.counted(255);
          ix.os = in.counted(255);
          ix.release = in.counted(255);
          break;
        case 20:
          ix.description = in.str();
          break;
        case 1: {
          int32_t n = (int32_t)(int16_t)in.u32();
          std::string b = upper(in.ident());
          if (n < 1 || !is_identifier(b, false, false) || (uint64_t)n * 4 > in.left()) bad();
          std::vector<std::string> vars;
          for (int i = 0; i < n; i++) vars.push_back(upper(in.ident()));
          ix.commons[b] = vars;
          ix.names[kCommon].insert(b);
          ix.items[kCommon][b].rec = where;
          break;
        }
        case 2:
        case 3: {
          std::string name = upper(in.ident());
          if (!is_identifier(name, rec.type == 3, false)) bad();
          if (rec.type == 3) {
            in.u32();
            in.u32();
            KWO_SYSVAR *have = KWO_SysvarLookupStr(name.c_str());
            if (have && ((have->flags & KWO_SYSV_F_HIDDEN) ||
                         ((have->flags & KWO_SYSV_F_BUILTIN) && (have->variable.flags & VAR_CONSTANT)))) {
              // Not an item: only passed over to the body's end.
              std::set<std::string> none;
              if (walk) scan_value(in, none, nullptr, walk);
              break;
            }
          }
          if (ix.names_only) {
            scan_value(in, defs);
            break;
          }
          ItemInfo &it = ix.items[rec.type == 2 ? kVariable : kSysvar][name];
          it.rec = where;
          scan_value(in, defs, &it, walk);
          ix.names[rec.type == 2 ? kVariable : kSysvar].insert(name);
          break;
        }
        case 12: {
          std::string name = upper(in.ident());
          in.i32();
          in.i32();
          in.i32();
          int32_t flags = in.i32();
          if (!is_identifier(name, false, true)) bad();
          ix.names[(flags & 1) ? kFunction : kProcedure].insert(name);
          ix.items[(flags & 1) ? kFunction : kProcedure][name].rec = where;
          break;
        }
        case 16: {
          uint32_t id = in.u32(), hflags = in.u32();
          if (((hflags & 0x2) != 0) == ((hflags & 0x4) != 0)) bad();
          if (ix.names_only) {
            scan_value(in, defs);
            break;
          }
          ix.heap[id] = (hflags & 0x2) != 0;
          ItemInfo &it = ix.heap_items[id];
          it.rec = where;
          scan_value(in, defs, &it, walk);
          break;
        }
        case 11:
          if (ix.quiet) bad();
          KWO_Message(KWO_M_SR_PRO_BADVER, MSG_LONGJMP);
          break;
        default:
          bad();
      }
      if (walk && rec.type != 12 && !stream.finish(in)) {
        if (ix.quiet) bad();
        damaged_body(ix.file);
      }
      for (auto &d : defs) {
        ix.names[kStructdef].insert(d);
        if (ix.names_only) continue;
        auto made = ix.items[kStructdef].emplace(d, ItemInfo{});
        if (made.second) made.first->second.rec = where;
      }
    } catch (Bad &b) {
      scan_fail(ix, b.code);
    }
  }
}

void scan(View bytes, Index &ix, KWO_SFILE *layer = nullptr) {
  ScanCursor c;
  scan_from(bytes, ix, layer, c, UINT64_MAX);
}

// Keeps the scanned file open for single-item restores, with what reading
// its records needs.
void hold_open(Index &ix, bool relaxed) {
  auto of = std::make_shared<OpenFile>();
  ItemContext &cx = of->cx;
  cx.unit = open_save_unit(ix.file, nullptr, true);
  cx.stream = KWO_FileUnit(cx.unit)->stream;
  struct stat st;
  if (fstat(save_unit_fd(cx.unit), &st) == 0) cx.mtime = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
  cx.file = ix.file;
  cx.compressed = ix.filetype == "Portable (XDR) compressed";
  cx.relaxed = relaxed;
  cx.version = ix.version;
  cx.key = routine_key(ix.date, ix.user, ix.host);
  for (auto &h : ix.heap_items) cx.heap_records[h.first] = h.second.rec;
  for (auto &d : ix.items[kStructdef]) cx.struct_records[d.first] = d.second.rec;
  ix.open = of;
}

KWO_HVID self_id(KWO_VARIABLE *self) {
  if (self->type != TYP_OBJREF || (self->flags & VAR_NOT_SCALAR))
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "KWO_SAVEFILE method called without an object");
  return self->value.hvid;
}

// Scans the file and keeps the state of the object.
void make_state(KWO_HVID id, const std::string &file, bool relaxed) {
  Index ix;
  ix.file = file;
  std::string opened;
  FileBytes bytes = read_save_file(file, &opened);
  scan(bytes, ix, bytes.stream());
  ix.file = opened;
  hold_open(ix, relaxed);
  g_index[id] = ix;
  // A state made anew: the object is no longer one waiting for its restore.
  if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id)) hv->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
}

Index &state_of(KWO_VARIABLE *self) {
  KWO_HVID id = self_id(self);
  auto it = g_index.find(id);
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  if (it == g_index.end() && hv && (hv->flags & KWO_HV_RESTORED)) {
    // An object restored from a save file: its state comes from its tags.
    KWO_STRUCTDEF *def = hv->value.value.s.sdef;
    UCHAR *data = hv->value.value.s.arr->data;
    auto *fs = reinterpret_cast<KWO_STRING *>(
        data + KWO_StructTagInfoByName(def, "KWO_SAVEFILE_FILENAME", MSG_LONGJMP, nullptr));
    KWO_LONG relaxed;
    std::memcpy(&relaxed, data + KWO_StructTagInfoByName(def, "KWO_SAVEFILE_RELAXED_STRUCTURE_ASSIGNMENT", MSG_LONGJMP, nullptr),
                sizeof relaxed);
    make_state(id, fs->slen > 0 && fs->s ? std::string(fs->s, (size_t)fs->slen) : "kwosave.dat", relaxed != 0);
    it = g_index.find(id);
  }
  if (it == g_index.end()) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "KWO_SAVEFILE internal state not present");
  return it->second;
}

KWO_VARIABLE *sf_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int file_there;
    KWO_VARIABLE *file;
    int relaxed;
  } kw{};
  static KWO_KWDEF table[] = {
      {"FILENAME", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, (int *)KWO_KW_OFFSETOF(file_there), KWO_KW_OFFSETOF(file)},
      {"RELAXED_STRUCTURE_ASSIGNMENT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(relaxed)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  KWO_HVID id = self_id(plain[0]);
  if (!g_index.count(id)) {
    std::string file = n > 1 ? scalar_text(plain[1], "File name") : (kw.file_there ? scalar_text(kw.file, "FILENAME") : "");
    if (file.empty()) file = "kwosave.dat";
    make_state(id, file, kw.relaxed != 0);
  }
  Index &ix = g_index[id];
  // The instance data of the object (of this class or a subclass of it).
  KWO_HEAPVAR *hv = KWO_ObjValidate(id, MSG_LONGJMP);
  KWO_STRUCTDEF *def = hv->value.value.s.sdef;
  UCHAR *data = hv->value.value.s.arr->data;
  KWO_MEMINT off = KWO_StructTagInfoByName(def, "KWO_SAVEFILE_FILENAME", MSG_LONGJMP, nullptr);
  KWO_StrStore(reinterpret_cast<KWO_STRING *>(data + off), ix.file.c_str());
  off = KWO_StructTagInfoByName(def, "KWO_SAVEFILE_RELAXED_STRUCTURE_ASSIGNMENT", MSG_LONGJMP, nullptr);
  KWO_LONG r = kw.relaxed ? 1 : 0;
  std::memcpy(data + off, &r, sizeof r);
  return KWO_GettmpLong(1);
}

void sf_cleanup(int, KWO_VARIABLE *argv[], char *) { g_index.erase(self_id(argv[0])); }

KWO_VARIABLE *sf_contents(int, KWO_VARIABLE *argv[], char *) {
  Index &ix = state_of(argv[0]);
  KWO_STRUCTDEF *def = KWO_StructDefSavefileContents();
  KWO_VARIABLE *res = nullptr;
  UCHAR *d = (UCHAR *)KWO_MakeTempStruct(def, 1, nullptr, &res, 1);
  const std::pair<const char *, const std::string *> texts[] = {
      {"FILENAME", &ix.file}, {"DESCRIPTION", &ix.description}, {"FILETYPE", &ix.filetype},
      {"USER", &ix.user},     {"HOST", &ix.host},               {"DATE", &ix.date},
      {"ARCH", &ix.arch},     {"OS", &ix.os},                   {"RELEASE", &ix.release}};
  for (auto &t : texts)
    KWO_StrStore(reinterpret_cast<KWO_STRING *>(d + KWO_StructTagInfoByName(def, t.first, MSG_LONGJMP, nullptr)),
                 t.second->c_str());
  KWO_LONG64 pointers = 0;
  for (auto &h : ix.heap) pointers += h.second ? 1 : 0;
  const std::pair<const char *, KWO_LONG64> counts[] = {
      {"N_COMMON", (KWO_LONG64)ix.names[kCommon].size()},
      {"N_VAR", (KWO_LONG64)ix.names[kVariable].size()},
      {"N_SYSVAR", (KWO_LONG64)ix.names[kSysvar].size()},
      {"N_PROCEDURE", (KWO_LONG64)ix.names[kProcedure].size()},
      {"N_FUNCTION", (KWO_LONG64)ix.names[kFunction].size()},
      {"N_OBJECT_HEAPVAR", (KWO_LONG64)ix.heap.size() - pointers},
      {"N_POINTER_HEAPVAR", pointers},
      {"N_STRUCTDEF", (KWO_LONG64)ix.names[kStructdef].size()}};
  for (auto &c : counts)
    std::memcpy(d + KWO_StructTagInfoByName(def, c.first, MSG_LONGJMP, nullptr), &c.second, sizeof c.second);
  return res;
}

KWO_VARIABLE *string_array(const std::vector<std::string> &v) {
  if (v.empty()) return KWO_StrToSTRING("");
  KWO_VARIABLE *res = nullptr;
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, (KWO_MEMINT)v.size(), 1, &res));
  for (size_t i = 0; i < v.size(); i++) KWO_StrStore(&s[i], v[i].c_str());
  return res;
}

// The kind the kind keywords give (their numbers ORed, as the methods
// combine them), and whether any was given.
int kind_keywords(int common, int sysvar, int procedure, int function, int structdef, bool *any) {
  *any = common || sysvar || procedure || function || structdef;
  return (sysvar ? 2 : 0) | (procedure ? 3 : 0) | (function ? 4 : 0) | (structdef ? 5 : 0);
}

KWO_VARIABLE *sf_names(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int common, function, object, pointer, procedure, structdef, sysvar;
    int cv_there;
    KWO_VARIABLE *cv;
    int count_there;
    KWO_VARIABLE *count;
  } kw{};
  static KWO_KWDEF table[] = {
      {"COMMON_BLOCK", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(common)},
      {"COMMON_VARIABLE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, (int *)KWO_KW_OFFSETOF(cv_there), KWO_KW_OFFSETOF(cv)},
      {"COUNT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(count_there), KWO_KW_OFFSETOF(count)},
      {"FUNCTION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(function)},
      {"OBJECT_HEAPVAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(object)},
      {"POINTER_HEAPVAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(pointer)},
      {"PROCEDURE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(procedure)},
      {"STRUCTURE_DEFINITION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(structdef)},
      {"SYSTEM_VARIABLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(sysvar)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  Index &ix = state_of(plain[0]);
  bool any_kind = false;
  int kind = kind_keywords(kw.common, kw.sysvar, kw.procedure, kw.function, kw.structdef, &any_kind);
  bool heap = kw.pointer || kw.object;
  if (heap && (kw.cv_there || (kw.pointer && kw.object) || any_kind)) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (kw.cv_there && any_kind) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (heap) kind = kHeap;
  else if (!any_kind) kind = kVariable;
  if (kind >= kNumKinds) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  KWO_LONG64 n = 0;
  KWO_VARIABLE *res;
  if (kw.cv_there) {
    std::string b = upper(scalar_text(kw.cv, "COMMON_VARIABLE"));
    auto it = ix.commons.find(b);
    if (it == ix.commons.end()) KWO_Message(KWO_M_SR_NOTINFILE, MSG_LONGJMP, "Common Block", b.c_str());
    res = string_array(it->second);
    n = (KWO_LONG64)it->second.size();
  } else if (kind == kHeap) {
    std::vector<KWO_ULONG> ids;
    for (auto &h : ix.heap)
      if (h.second == (kw.pointer != 0)) ids.push_back(h.first);
    n = (KWO_LONG64)ids.size();
    if (ids.empty()) {
      res = KWO_GettmpULong(0);
    } else {
      auto *d = reinterpret_cast<KWO_ULONG *>(KWO_MakeTempVector(TYP_ULONG, (KWO_MEMINT)ids.size(), 0, &res));
      for (size_t i = 0; i < ids.size(); i++) d[i] = ids[i];
    }
  } else {
    std::vector<std::string> v(ix.names[kind].begin(), ix.names[kind].end());
    n = (KWO_LONG64)v.size();
    res = string_array(v);
  }
  if (kw.count_there && kw.count) KWO_VarCopy(KWO_GettmpLong64(n), kw.count);
  return res;
}

// The printable name of a saved heap id.
std::string heap_name(uint32_t id, bool pointer) { return KWO_HeapVarName(id, pointer ? 1 : 0, 0); }

// The item an argument names: a variable (a system variable with a leading
// "!") by its name, or a heap variable by its saved id.
const ItemInfo &item_of(Index &ix, KWO_VARIABLE *item) {
  if (item->type == TYP_STRING) {
    std::string name = upper(scalar_text(item, "Item"));
    int kind = !name.empty() && name[0] == '!' ? kSysvar : kVariable;
    auto it = ix.items[kind].find(name);
    if (it == ix.items[kind].end())
      KWO_Message(KWO_M_SR_NOTINFILE, MSG_LONGJMP, kind == kSysvar ? "System Variable" : "Variable", name.c_str());
    return it->second;
  }
  uint32_t id = (uint32_t)KWO_ULongScalar(item);
  auto it = ix.heap_items.find(id);
  if (it == ix.heap_items.end())
    KWO_Message(KWO_M_SR_NOTINFILE, MSG_LONGJMP, "Heap Variable", heap_name(id, true).c_str());
  return it->second;
}

// SIZE of an item, answered from its saved type and shape as SIZE answers
// for a variable.
KWO_VARIABLE *sf_size(int argc, KWO_VARIABLE *argv[], char *argk) {
  int form = 0, l64 = 0;
  // The positional arguments come first: SELF and the item.
  int npos = KWO_SizeKeywordsProcess(argc, argv, argk, &form, &l64);
  Index &ix = state_of(argv[0]);
  if (npos < 2) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, "KWO_SAVEFILE::SIZE");
  const ItemInfo &it = item_of(ix, argv[1]);
  KWO_ARRAY desc = it.desc;
  return KWO_MakeSizeResult(form, l64, (int)it.type, (int)it.flags, (it.flags & VAR_NOT_SCALAR) ? &desc : nullptr,
                            it.sname.empty() ? nullptr : it.sname.c_str());
}

// RESTORE of single items with the definitions and heap variables they need.
void sf_restore(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int common, function, object, pointer, procedure, structdef, sysvar;
    int new_there;
    KWO_VARIABLE *new_heapvar;
    int no_compile;
    int objs_there;
    KWO_VARIABLE *objs;
    int skip_existing, verbose;
  } kw{};
  static KWO_KWDEF table[] = {
      {"COMMON", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(common)},
      {"FUNCTION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(function)},
      {"NEW_HEAPVAR", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(new_there), KWO_KW_OFFSETOF(new_heapvar)},
      {"NO_COMPILE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(no_compile)},
      {"OBJECT_HEAPVAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(object)},
      {"POINTER_HEAPVAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(pointer)},
      {"PROCEDURE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(procedure)},
      {"RESTORED_OBJECTS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(objs_there), KWO_KW_OFFSETOF(objs)},
      {"SKIP_EXISTING", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(skip_existing)},
      {"STRUCTURE_DEFINITION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(structdef)},
      {"SYSTEM_VARIABLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(sysvar)},
      {"VERBOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(verbose)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  Index &ix = state_of(plain[0]);
  if (kw.objs_there && kw.objs) KWO_VarCopy(KWO_GettmpObjRef(0), kw.objs);
  bool heap = kw.pointer || kw.object;
  bool any_kind = false;
  int kind = kind_keywords(kw.common, kw.sysvar, kw.procedure, kw.function, kw.structdef, &any_kind);
  if ((kw.new_there && !heap) || (kw.pointer && kw.object) || (heap && any_kind) || kw.sysvar || kind >= kHeap)
    KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (n < 2 || !plain[1]) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, "KWO_SAVEFILE::RESTORE");
  if (!any_kind) kind = kVariable;
  KWO_VARIABLE *items = plain[1];
  ItemContext &cx = ix.open->cx;
  std::vector<KWO_HVID> objects;
  // Objects read by a restore that stops part-way are checked all the same;
  // objects that cannot be checked are not kept.
  bool done_checking = false;
  struct CheckAnyway {
    std::vector<KWO_HVID> &objects;
    bool &done;
    ~CheckAnyway() {
      if (done) return;
      try {
        check_objects(objects);
      } catch (...) {
        drop_objects(objects);
      }
    }
  } check_anyway{objects, done_checking};
  const int verbose = kw.verbose, no_compile = kw.no_compile != 0, skip = kw.skip_existing != 0;
  // A structure value needs its definition (and the ones it names) first:
  // they are made from the records that describe them.
  auto define_for = [&](const ItemInfo &it) {
    if (!it.sname.empty() && !KWO_StructGetNamedDefByStr(it.sname.c_str()) &&
        cx.struct_records.count(it.sname))
      define_item_struct(cx, it.sname, verbose, no_compile);
  };
  auto restore_heap = [&](uint32_t id) {
    const ItemInfo &it = ix.heap_items.at(id);
    if (cx.heap_done.count(id)) {
      auto made = cx.heap_made.find(id);
      if (made != cx.heap_made.end() && KWO_HeapVarHashFind(made->second)) return;
    }
    define_for(it);
    restore_item(cx, it.rec, verbose, no_compile, skip, &objects);
  };
  if (heap) {
    KWO_VARIABLE *ids = items->type == TYP_ULONG ? items : KWO_CvtULng(1, &items);
    struct Drop {
      KWO_VARIABLE *v, *orig;
      ~Drop() {
        if (v != orig) KWO_Deltmp(v);
      }
    } drop{ids, items};
    KWO_MEMINT count = (ids->flags & VAR_NOT_SCALAR) ? ids->value.arr->n_elts : 1;
    const KWO_ULONG *d = (ids->flags & VAR_NOT_SCALAR) ? reinterpret_cast<const KWO_ULONG *>(ids->value.arr->data)
                                                       : &ids->value.ul;
    std::vector<KWO_HVID> made((size_t)count, 0);
    for (KWO_MEMINT i = 0; i < count; i++) {
      auto it = ix.heap_items.find(d[i]);
      if (it == ix.heap_items.end())
        KWO_Message(KWO_M_SR_NOTINFILE, MSG_LONGJMP, "Heap Variable", heap_name(d[i], kw.pointer != 0).c_str());
      bool is_pointer = ix.heap[d[i]];
      if (is_pointer != (kw.pointer != 0))
        KWO_Message(KWO_M_SR_HEAPVARWRGTYPE, MSG_LONGJMP, is_pointer ? "pointer" : "object",
                    kw.pointer ? "pointer" : "object", heap_name(d[i], is_pointer).c_str());
      restore_heap(d[i]);
      made[(size_t)i] = cx.heap_made[d[i]];
    }
    if (kw.new_there && kw.new_heapvar) {
      int type = kw.pointer ? TYP_POINTER : TYP_OBJREF;
      KWO_VARIABLE *out = nullptr;
      KWO_HVID *o;
      if (ids->flags & VAR_NOT_SCALAR) {
        o = reinterpret_cast<KWO_HVID *>(KWO_MakeTempArray(type, ids->value.arr->n_dim, ids->value.arr->dim, 0, &out));
      } else {
        out = type == TYP_POINTER ? KWO_GettmpPtr(0) : KWO_GettmpObjRef(0);
        o = &out->value.hvid;
      }
      for (KWO_MEMINT i = 0; i < count; i++) o[i] = made[(size_t)i];
      KWO_HeapIncrRefCount(o, count);
      KWO_VarCopy(out, kw.new_heapvar);
    }
  } else {
    if (items->type != TYP_STRING) KWO_MessageVE_REQSTR(items, MSG_LONGJMP);
    KWO_MEMINT count = (items->flags & VAR_NOT_SCALAR) ? items->value.arr->n_elts : 1;
    const KWO_STRING *names = (items->flags & VAR_NOT_SCALAR)
                                  ? reinterpret_cast<const KWO_STRING *>(items->value.arr->data)
                                  : &items->value.str;
    for (KWO_MEMINT i = 0; i < count; i++) {
      if (names[i].slen <= 0 || !names[i].s) KWO_Message(KWO_M_NULLSTR, MSG_LONGJMP, KWO_VarName(items));
      std::string name = upper(std::string(names[i].s, (size_t)names[i].slen));
      int k = kind == kVariable && name[0] == '!' ? kSysvar : kind;
      static const char *const texts[] = {"Common Block", "Variable", "System Variable", "Procedure", "Function",
                                          "Structure Definition"};
      auto it = ix.items[k].find(name);
      if (it == ix.items[k].end()) KWO_Message(KWO_M_SR_NOTINFILE, MSG_LONGJMP, texts[k], name.c_str());
      if (k == kStructdef) {
        define_item_struct(cx, name, verbose, no_compile);
        continue;
      }
      define_for(it->second);
      restore_item(cx, it->second.rec, verbose, no_compile, skip, &objects);
    }
  }
  // Heap variables met on the way are read in turn, each once.
  while (!cx.waiting.empty()) {
    uint32_t id = cx.waiting.back();
    cx.waiting.pop_back();
    if (!cx.heap_done.count(id)) restore_heap(id);
  }
  // The objects are checked before anything uses them; a damaged one is
  // not restored.
  const std::string damage = check_objects(objects);
  done_checking = true;
  objects.erase(std::remove_if(objects.begin(), objects.end(), [](KWO_HVID id) { return !KWO_HeapVarHashFind(id); }),
                objects.end());
  if (!damage.empty()) damaged_object(cx.file, damage);
  if (kw.objs_there && kw.objs && !objects.empty()) {
    KWO_VARIABLE *v = nullptr;
    auto *d = reinterpret_cast<KWO_HVID *>(KWO_MakeTempVector(TYP_OBJREF, (KWO_MEMINT)objects.size(), 0, &v));
    for (size_t i = 0; i < objects.size(); i++) d[i] = objects[i];
    KWO_HeapIncrRefCount(d, (KWO_MEMINT)objects.size());
    KWO_VarCopy(v, kw.objs);
  }
}

// The interpreter's reset drops every state (and closes its file).
void sf_session_reset(KWO_HEAPVAR *hv) {
  if (hv) g_index.erase(hv->id);
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(sf_contents), "KWO_SAVEFILE::CONTENTS", 1, 1, 0, nullptr},
    {FN(sf_init), "KWO_SAVEFILE::INIT", 1, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(sf_names), "KWO_SAVEFILE::NAMES", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(sf_size), "KWO_SAVEFILE::SIZE", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {FN(sf_cleanup), "KWO_SAVEFILE::CLEANUP", 1, 1, 0, nullptr},
    {FN(sf_restore), "KWO_SAVEFILE::RESTORE", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
#undef FN

}  // namespace

// HELP,/SAVEFILE: the states of the KWO_SAVEFILE objects. Their records are
// made when needed and freed with the state, so no unused ones are kept.
extern "C" void KWO_SaveFileHelp(void) {
  size_t items = 0;
  for (auto &st : g_index) {
    for (auto &kind : st.second.items) items += kind.size();
    items += st.second.heap_items.size();
  }
  char line[256];
  auto out = [&](int n) { KWO_Tout(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, line, (uint32_t)n); };
  out(std::snprintf(line, sizeof line, "Linknode caches (unused/total):"));
  out(std::snprintf(line, sizeof line, "    Object internal state:           %d/%d", 0, (int)g_index.size()));
  out(std::snprintf(line, sizeof line, "    Internal State Item Nodes:       %d/%d", 0, (int)items));
  out(std::snprintf(line, sizeof line, "    Internal State Item List Nodes:  %d/%d", 0, 0));
  for (auto &st : g_index) out(std::snprintf(line, sizeof line, "** %d - %.200s", (int)st.first, st.second.file.c_str()));
}

namespace kwo_save {
void scan_index(View bytes, const std::string &file, KWO_SFILE *layer) {
  Index ix;
  ix.file = file;
  scan(bytes, ix, layer);
}

struct NameScan::State {
  Index ix;
  ScanCursor cursor;
  bool ended = false;
};

NameScan::NameScan() : s_(std::make_unique<State>()) {
  s_->ix.quiet = true;
  s_->ix.names_only = true;
}

NameScan::~NameScan() = default;

void NameScan::advance(View bytes, uint64_t limit, KWO_SFILE *layer) {
  if (s_->ended) return;
  try {
    s_->ended = scan_from(bytes, s_->ix, layer, s_->cursor, limit);
  } catch (Bad &) {
    // A damaged file: the names met before the damage.
    s_->ended = true;
  }
}

std::vector<std::string> NameScan::finish(View bytes, KWO_SFILE *layer) {
  advance(bytes, UINT64_MAX, layer);
  const std::set<std::string> &names = s_->ix.names[kStructdef];
  return std::vector<std::string>(names.begin(), names.end());
}

std::vector<std::string> structure_names(View bytes, KWO_SFILE *layer) {
  NameScan scan;
  return scan.finish(bytes, layer);
}

void register_savefile_object(void) {
  KWO_SysRtnAdd(g_functions, 1, (int)(sizeof g_functions / sizeof g_functions[0]));
  KWO_SysRtnAdd(g_procedures, 0, (int)(sizeof g_procedures / sizeof g_procedures[0]));
  KWO_ObjSetSessionResetFunc(KWO_StructDefSavefile(), sf_session_reset);
}
}  // namespace kwo_save
