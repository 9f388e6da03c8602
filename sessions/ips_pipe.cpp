/*
 * Turns interpreter variables, breakpoints and state trees into a flat byte stream for a pipe, and
 * rebuilds them on the other side as heap objects. PipeWriter only appends to a memory buffer
 * until send() pushes it out, while PipeReader pulls each field straight from the descriptor with
 * blocking reads. The stream carries no field tags, so each reader method must consume exactly the
 * bytes its writer twin produced, in the same order. A failed read or a rejected value clears ok_,
 * after which block() refuses further reads. The free and copy functions at the end handle the
 * malloc-based objects that the reader builds.
 */
#include "ips_pipe.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ips {

namespace {
// Largest byte count given to one read or write call (1 GiB); longer transfers go round the loops
// in send() and block().
constexpr size_t kPiece = 0x40000000;
// Bounds the recursion in PipeReader::var_info. Top records have depth 0, and a record at depth 64
// fails when its child list is read at depth 65, so 64 nested levels (0 to 63) get through.
constexpr int kMaxTreeDepth = 64;
constexpr int32_t kMaxFrames = 100000;

// Copies n bytes and adds a terminator, so bytes containing NULs survive and the result still
// works as a C string. With n of 0 the result is an allocated empty string, which keeps empty
// distinct from null. The caller releases it with free().
char *dup_bytes(const char *p, size_t n) {
  char *s = static_cast<char *>(std::malloc(n + 1));
  if (!s) return nullptr;
  if (n) std::memcpy(s, p, n);
  s[n] = '\0';
  return s;
}

// Both bits are required before value.arr may be used. Code that handles a plain cell clears both,
// so that a lone bit cannot mislead free_value.
bool is_array(const KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) && (v->flags & VAR_DYNAMIC); }

// Descriptor image with its pointers zeroed: they mean nothing to the
// receiver, and an image without addresses is the same on every run.
void array_image(const KWO_ARRAY *a, unsigned char img[128]) {
  // PipeReader::variable decodes these same offsets, so the two must change together. Bytes that
  // no copy below covers stay zero.
  std::memset(img, 0, 128);
  std::memcpy(img + 0, &a->elt_len, 8);
  std::memcpy(img + 8, &a->arr_len, 8);
  std::memcpy(img + 16, &a->n_elts, 8);
  img[32] = a->n_dim;
  img[33] = a->flags;
  std::memcpy(img + 34, &a->file_unit, 2);
  std::memcpy(img + 40, a->dim, 64);
  std::memcpy(img + 120, a->guard, 8);
}

// The first three bytes hold the type and flags, and the value part starts at offset 8. A string
// puts its length at 8 and its stype at 12, with the characters following the image separately;
// the reader takes the length from offset 8.
void cell_image(const KWO_VARIABLE *v, unsigned char img[24]) {
  std::memset(img, 0, 24);
  img[0] = v->type;
  img[1] = v->flags;
  img[2] = v->flags2;
  if (is_array(v) || v->type == TYP_STRUCT) return;  // only pointers in the value
  if (v->type == TYP_STRING) {
    std::memcpy(img + 8, &v->value.str.slen, 4);
    std::memcpy(img + 12, &v->value.str.stype, 2);
    return;
  }
  std::memcpy(img + 8, &v->value, 16);
}
}  // namespace

// The reader compares this size with the received elt_len and uses it to bound the element count,
// so a type that gains array support on the pipe needs an entry here.
size_t pipe_elt_size(int type) {
  switch (type) {
    case TYP_BYTE: return 1;
    case TYP_INT: case TYP_UINT: return 2;
    case TYP_LONG: case TYP_ULONG: case TYP_FLOAT: return 4;
    case TYP_DOUBLE: case TYP_COMPLEX: case TYP_LONG64: case TYP_ULONG64: return 8;
    case TYP_DCOMPLEX: return 16;
    case TYP_STRING: return sizeof(KWO_STRING);
    default: return 0;
  }
}

// ---------------------------------------------------------------- writer

void PipeWriter::i32(int32_t v) { buf_.append(reinterpret_cast<const char *>(&v), 4); }
// Integers are copied in memory order without any swapping, so both ends must share the same byte
// order.
void PipeWriter::i64(int64_t v) { buf_.append(reinterpret_cast<const char *>(&v), 8); }
void PipeWriter::u8(uint8_t v) { buf_.push_back(static_cast<char>(v)); }
void PipeWriter::block(const void *p, size_t n) { buf_.append(static_cast<const char *>(p), n); }

void PipeWriter::str(const char *s) {
  if (!s) {
    i32(-1);
    return;
  }
  str(s, std::strlen(s));
}

// A length prefix followed by the raw bytes, without a terminator. An empty text is a length of 0
// and a null one is -1, which lets the reader tell them apart.
void PipeWriter::str(const char *s, size_t n) {
  i32(static_cast<int32_t>(n));
  block(s, n);
}

void PipeWriter::str_list(char **list, int count) {
  if (!list) {
    i32(0);
    return;
  }
  int n = count;
  // A count below 1 means the list is closed by a null or empty entry and must be measured. For
  // {"a", "b", NULL} the loop stops at n = 2, the increment makes it 3, and the message holds 3,
  // "a", "b", -1.
  if (n < 1) {
    n = 0;
    while (list[n] && list[n][0]) n++;
    n++;  // the closing null or empty entry travels too
  }
  i32(n);
  for (int i = 0; i < n; i++) str(list[i]);
}

void PipeWriter::caller(uint32_t pid, uint32_t tid) {
  i32(static_cast<int32_t>(pid));
  i32(static_cast<int32_t>(tid));
}

// Layout: a presence integer, the 24-byte cell, then whatever the type needs. The four types in
// the early return send the cell alone. Arrays add a 128-byte descriptor and their data, and a
// scalar string adds slen raw bytes with no second length.
void PipeWriter::variable(const KWO_VARIABLE *v) {
  if (!v) {
    i32(0);
    return;
  }
  i32(1);
  unsigned char img[128];
  cell_image(v, img);
  block(img, 24);
  if (v->type == TYP_UNDEFINED || v->type == TYP_STRUCT || v->type == TYP_POINTER || v->type == TYP_OBJREF) return;
  if (is_array(v)) {
    const KWO_ARRAY *a = v->value.arr;
    array_image(a, img);
    block(img, 128);
    if (v->type == TYP_STRING) {
      const KWO_STRING *s = reinterpret_cast<const KWO_STRING *>(a->data);
      for (KWO_MEMINT i = 0; i < a->n_elts; i++) {
        // A string array sends one 16-byte image per element and then all the texts. The reader
        // takes the images as a single block of arr_len bytes, so 16 has to equal
        // sizeof(KWO_STRING). The pointer bytes stay zero.
        unsigned char e[16] = {0};
        std::memcpy(e, &s[i].slen, 4);
        std::memcpy(e + 4, &s[i].stype, 2);
        block(e, 16);
      }
      for (KWO_MEMINT i = 0; i < a->n_elts; i++) {
        // Three cases keep null and empty apart: "abc" sends 3 and its bytes, a non-null pointer
        // with slen 0 sends 0, and a null pointer sends -1.
        if (s[i].slen > 0 && s[i].s) str(s[i].s, static_cast<size_t>(s[i].slen));
        else if (s[i].s) str(s[i].s, 0);
        else i32(-1);
      }
    } else {
      block(a->data, static_cast<size_t>(a->arr_len));
    }
    return;
  }
  if (v->type == TYP_STRING && v->value.str.slen >= 1) block(v->value.str.s, static_cast<size_t>(v->value.str.slen));
}

// The fixed fields sit at set offsets in a 40-byte image and the unused bytes are zero. The three
// texts follow in the order the reader's slots array expects.
void PipeWriter::breakpoint(const IPS_BREAKPOINT *bp) {
  unsigned char img[40] = {0};
  std::memcpy(img + 8, &bp->line, 4);
  img[32] = bp->once;
  img[33] = bp->enabled;
  img[34] = bp->onRecompile;
  img[35] = bp->resolved;
  std::memcpy(img + 36, &bp->after, 4);
  block(img, 40);
  str(bp->file);
  str(bp->routine);
  str(bp->condition);
}

// The length goes out twice, once inside str() and once after it; the reader has to consume both.
void PipeWriter::name_ref(const char *name) {
  if (!name) {
    u8(0);
    return;
  }
  u8(1);
  str(name);
  i32(static_cast<int32_t>(std::strlen(name)));
}

// A marker byte precedes each record and a 0 ends the list: two siblings give 1, record, 1,
// record, 0, and an empty list is a single 0. Children are nested in the same form before the
// sibling marker.
void PipeWriter::var_info(const IPS_VAR_INFO *r) {
  u8(r ? 1 : 0);
  for (; r; r = r->next) {
    i64(r->id);
    i32(r->level);
    u8(r->changed);
    u8(r->type);
    u8(r->ndims);
    u8(r->attr);
    i32(r->childCount);
    i32(r->isHeap);
    // Heap records send heapId and the container name, but not their own name. The reader branches
    // on the isHeap value it has just received.
    if (r->isHeap) {
      i32(static_cast<int32_t>(r->heapId));
      name_ref(r->containerName);
    } else {
      name_ref(r->name);
      name_ref(r->containerName);
    }
    block(r->valueText, 256);
    str(r->displayValue);  // none (scalars, structures) stays none
    var_info(r->firstChild);
    u8(r->next ? 1 : 0);
  }
}

// The bits of changed select which parts follow: 0x01 routine, 0x04 records, 0x08 file, 0x10 line.
// The mask goes first because the reader needs it to know what comes next.
void PipeWriter::scope(const IPS_SCOPE_INFO *s) {
  u8(s->changed);
  i32(s->level);
  i32(s->count);
  if (s->changed & 0x01) name_ref(s->routine);
  if (s->changed & 0x04) var_info(s->records);
  if (s->changed & 0x08) {
    if (!s->file) {
      u8(0);
    } else {
      u8(1);
      unsigned char img[16] = {0};
      int32_t n = static_cast<int32_t>(std::strlen(s->file));
      std::memcpy(img, &n, 4);
      block(img, 16);
      str(s->file);
    }
  }
  if (s->changed & 0x10) i32(s->line);
}

void PipeWriter::state(const IPS_INTERPRETER_STATE *st) {
  u8(st->sysvarsChanged ? 1 : 0);
  if (st->sysvarsChanged) scope(&st->sysvarScope);
  u8(st->framesChanged ? 1 : 0);
  if (st->framesChanged) {
    i32(st->frameCount);
    i32(st->frameCapacity);
    for (int i = 0; i < st->frameCount; i++) scope(&st->frames[i]);
  }
  i32(st->fullRefresh);
}

// Loops because a write may accept only part of the data. After false, some of the message may
// already be in the pipe, so the stream cannot be resumed. The buffer is not cleared, so a second
// send() would repeat the message.
bool PipeWriter::send(int fd) {
  const char *p = buf_.data();
  size_t left = buf_.size();
  while (left > 0) {
    size_t n = left < kPiece ? left : kPiece;
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    left -= static_cast<size_t>(w);
  }
  return true;
}

// ---------------------------------------------------------------- reader

bool PipeReader::block(void *p, size_t n) {
  if (!ok_) return false;
  char *q = static_cast<char *>(p);
  while (n > 0) {
    size_t k = n < kPiece ? n : kPiece;
    ssize_t r = read(fd_, q, k);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok_ = false;
      return false;
    }
    q += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void PipeReader::await_message() {
  auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(40);
  do {
    struct pollfd p = {fd_, POLLIN, 0};
    // A zero timeout makes this a busy poll, limited to about 40 microseconds. Errors and hangups
    // also give a nonzero result and end the wait; the read that follows reports them.
    if (poll(&p, 1, 0) != 0) return;
  } while (std::chrono::steady_clock::now() < end);
}

// Reads and discards, since a pipe cannot seek and the next field starts only after these bytes.
bool PipeReader::skip(int64_t n) {
  char tmp[4096];
  while (n > 0) {
    size_t k = n < static_cast<int64_t>(sizeof tmp) ? static_cast<size_t>(n) : sizeof tmp;
    if (!block(tmp, k)) return false;
    n -= static_cast<int64_t>(k);
  }
  return true;
}

bool PipeReader::i32(int32_t *v) { return block(v, 4); }
bool PipeReader::i64(int64_t *v) { return block(v, 8); }
bool PipeReader::u8(uint8_t *v) { return block(v, 1); }

bool PipeReader::caller(uint32_t *pid, uint32_t *tid) {
  int32_t a, b;
  if (!i32(&a) || !i32(&b)) return false;
  *pid = static_cast<uint32_t>(a);
  *tid = static_cast<uint32_t>(b);
  return true;
}

bool PipeReader::str(std::string *s, bool *present) {
  int32_t n;
  if (!i32(&n)) return false;
  if (n == -1) {
    s->clear();
    if (present) *present = false;
    return true;
  }
  // Checked before resize(), so a corrupt length never drives a huge allocation.
  if (n < 0 || n > kMaxText) {
    ok_ = false;
    return false;
  }
  s->resize(static_cast<size_t>(n));
  if (n && !block(&(*s)[0], static_cast<size_t>(n))) return false;
  if (present) *present = true;
  return true;
}

bool PipeReader::str_into(char *buf, size_t size) {
  int32_t n;
  if (!i32(&n)) return false;
  if (n == -1) return true;
  if (n < 0 || n > kMaxText) {
    ok_ = false;
    return false;
  }
  // Leaves room for the terminator: with size 8 and a text of 10 bytes, 7 are kept, buf[7] becomes
  // the terminator and 3 are skipped. With size 0 the whole text is skipped and buf is not
  // touched.
  size_t keep = size ? (static_cast<size_t>(n) < size - 1 ? static_cast<size_t>(n) : size - 1) : 0;
  if (keep && !block(buf, keep)) return false;
  if (size) buf[keep] = '\0';
  return skip(n - static_cast<int64_t>(keep));
}

bool PipeReader::str_list(std::vector<std::string> *list, std::vector<bool> *present) {
  int32_t n;
  if (!i32(&n)) return false;
  if (n < 0 || n > kMaxListCount) {
    ok_ = false;
    return false;
  }
  list->assign(static_cast<size_t>(n), std::string());
  present->assign(static_cast<size_t>(n), false);
  for (int32_t i = 0; i < n; i++) {
    // A vector of bool has no addressable elements, so the flag passes through a local.
    bool p = false;
    if (!str(&(*list)[static_cast<size_t>(i)], &p)) return false;
    (*present)[static_cast<size_t>(i)] = p;
  }
  return true;
}

bool PipeReader::variable(KWO_VARIABLE **out) {
  *out = nullptr;
  int32_t presence;
  if (!i32(&presence)) return false;
  if (presence == 0) return true;
  if (presence != 1) {
    ok_ = false;
    return false;
  }
  unsigned char img[128];
  if (!block(img, 24)) return false;
  auto *v = static_cast<KWO_VARIABLE *>(std::calloc(1, sizeof(KWO_VARIABLE)));
  if (!v) {
    ok_ = false;
    return false;
  }
  v->type = img[0];
  v->flags = img[1];
  v->flags2 = img[2];
  // Releases whatever has been built so far. This relies on calloc having left the pointers null
  // and on flags and type being set already, because free_value uses them to choose what to free.
  auto bad = [&]() {
    free_value(v);
    ok_ = false;
    return false;
  };
  if (v->type > KWO_MAX_TYPE) return bad();
  if (v->type == TYP_UNDEFINED || v->type == TYP_STRUCT || v->type == TYP_POINTER || v->type == TYP_OBJREF) {
    // The cell alone: its value part means nothing here and is not kept.
    v->flags &= static_cast<UCHAR>(~(VAR_ARRAY | VAR_DYNAMIC));
    *out = v;
    return true;
  }
  if (is_array(v)) {
    if (!block(img, 128)) return bad();
    auto *a = static_cast<KWO_ARRAY *>(std::calloc(1, sizeof(KWO_ARRAY)));
    if (!a) return bad();
    v->value.arr = a;
    std::memcpy(&a->elt_len, img + 0, 8);
    std::memcpy(&a->arr_len, img + 8, 8);
    std::memcpy(&a->n_elts, img + 16, 8);
    a->n_dim = img[32];
    a->flags = img[33];
    std::memcpy(&a->file_unit, img + 34, 2);
    std::memcpy(a->dim, img + 40, 64);
    std::memcpy(a->guard, img + 120, 8);
    KWO_MEMINT esz = static_cast<KWO_MEMINT>(pipe_elt_size(v->type));
    // The element count is tested by division before esz * n_elts is formed, so that product
    // cannot overflow. For 8-byte elements the limit is 2^30 / 8 = 134217728.
    if (a->n_dim < 1 || a->n_dim > KWO_MAX_ARRAY_DIM || a->elt_len != esz || a->n_elts < 1 ||
        a->n_elts > kMaxDataBytes / esz || a->arr_len != esz * a->n_elts)
      return bad();
    // The dimensions must multiply to exactly n_elts; 3 by 4 passes for 12 elements. Testing after
    // each step keeps prod at or below n_elts, so the next product stays within 2^60 and fits in
    // 64 bits.
    KWO_MEMINT prod = 1;
    for (int d = 0; d < a->n_dim; d++) {
      if (a->dim[d] < 1 || a->dim[d] > a->n_elts) return bad();
      prod *= a->dim[d];
      if (prod > a->n_elts) return bad();
    }
    if (prod != a->n_elts) return bad();
    a->data = static_cast<UCHAR *>(std::calloc(1, static_cast<size_t>(a->arr_len)));
    if (!a->data) return bad();
    if (!block(a->data, static_cast<size_t>(a->arr_len))) return bad();
    if (v->type == TYP_STRING) {
      auto *s = reinterpret_cast<KWO_STRING *>(a->data);
      for (KWO_MEMINT i = 0; i < a->n_elts; i++) s[i].s = nullptr;  // the image's addresses are not ours
      for (KWO_MEMINT i = 0; i < a->n_elts; i++) {
        std::string t;
        bool p = false;
        if (!str(&t, &p)) return bad();
        // The length comes from the text actually received, not from the element image, so slen
        // always matches the allocation.
        s[i].slen = p ? static_cast<int32_t>(t.size()) : 0;
        s[i].stype = 0;
        s[i].s = p ? dup_bytes(t.data(), t.size()) : nullptr;
        if (p && !s[i].s) return bad();
      }
    }
    *out = v;
    return true;
  }
  // Needed when only one of the two bits arrived: free_value skips the characters of a string
  // whose VAR_ARRAY bit is set.
  v->flags &= static_cast<UCHAR>(~(VAR_ARRAY | VAR_DYNAMIC));
  if (v->type == TYP_STRING) {
    int32_t n;
    std::memcpy(&n, img + 8, 4);
    v->value.str.slen = 0;
    v->value.str.s = nullptr;
    // slen stays 0 until the characters have arrived, so length and pointer agree at each exit.
    v->value.str.stype = 0;
    if (n < 0 || n > kMaxText) return bad();
    if (n >= 1) {
      char *t = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
      if (!t) return bad();
      v->value.str.s = t;
      if (!block(t, static_cast<size_t>(n))) return bad();
      t[n] = '\0';
      v->value.str.slen = n;
    }
    *out = v;
    return true;
  }
  std::memcpy(&v->value, img + 8, 16);
  *out = v;
  return true;
}

bool PipeReader::breakpoint(IPS_BREAKPOINT *bp) {
  // Zeroing first makes the texts not yet read null, so the error path can free all three slots
  // whichever one failed.
  std::memset(bp, 0, sizeof *bp);
  unsigned char img[40];
  if (!block(img, 40)) return false;
  std::memcpy(&bp->line, img + 8, 4);
  bp->once = img[32];
  bp->enabled = img[33];
  bp->onRecompile = img[34];
  bp->resolved = img[35];
  std::memcpy(&bp->after, img + 36, 4);
  char **slots[3] = {&bp->file, &bp->routine, &bp->condition};
  for (char **slot : slots) {
    std::string t;
    bool p = false;
    if (!str(&t, &p)) {
      std::free(bp->file);
      std::free(bp->routine);
      std::free(bp->condition);
      std::memset(bp, 0, sizeof *bp);
      return false;
    }
    *slot = p ? dup_bytes(t.data(), t.size()) : nullptr;
  }
  return true;
}

bool PipeReader::name_ref(char **out) {
  uint8_t p;
  if (!u8(&p)) return false;
  if (p == 0) {
    *out = nullptr;
    return true;
  }
  if (p != 1) {
    ok_ = false;
    return false;
  }
  std::string t;
  bool present = false;
  int32_t len;
  // The repeated length is read only to keep the stream in step; its value is not used.
  if (!str(&t, &present) || !i32(&len)) return false;
  *out = present ? dup_bytes(t.data(), t.size()) : nullptr;
  return true;
}

bool PipeReader::var_info(IPS_VAR_INFO **out, int depth) {
  *out = nullptr;
  uint8_t p;
  if (!u8(&p)) return false;
  if (p > 1 || depth > kMaxTreeDepth) {
    ok_ = false;
    return false;
  }
  IPS_VAR_INFO **link = out;
  while (p == 1) {
    // Each record is linked into the list before its fields are read, with calloc keeping its
    // pointers null. After a failure the partial tree therefore hangs from *out, and the owner can
    // release it with free_var_info.
    auto *r = static_cast<IPS_VAR_INFO *>(std::calloc(1, sizeof(IPS_VAR_INFO)));
    if (!r) {
      ok_ = false;
      return false;
    }
    *link = r;
    link = &r->next;
    int32_t heap = 0;
    if (!i64(&r->id) || !i32(&r->level) || !u8(&r->changed) || !u8(&r->type) || !u8(&r->ndims) || !u8(&r->attr) ||
        !i32(&r->childCount) || !i32(&r->isHeap))
      return false;
    if (r->isHeap) {
      if (!i32(&heap) || !name_ref(&r->containerName)) return false;
      r->heapId = static_cast<uint32_t>(heap);
    } else if (!name_ref(&r->name) || !name_ref(&r->containerName)) {
      return false;
    }
    if (!block(r->valueText, 256)) return false;
    // The 256 bytes are a raw block that need not contain a terminator, so one is forced.
    r->valueText[255] = '\0';
    std::string t;
    bool present = false;
    if (!str(&t, &present)) return false;
    r->displayValue = present ? dup_bytes(t.data(), t.size()) : nullptr;
    if (!var_info(&r->firstChild, depth + 1)) return false;
    if (!u8(&p)) return false;
    if (p > 1) {
      ok_ = false;
      return false;
    }
  }
  return true;
}

namespace {
// Parts that were not sent are unchanged since the last update.
void clear_changes(IPS_VAR_INFO *r) {
  for (; r; r = r->next) {
    r->changed = 0;
    clear_changes(r->firstChild);
  }
}
void clear_scope_changes(IPS_SCOPE_INFO *s) {
  s->changed = 0;
  clear_changes(s->records);
}
}  // namespace

// Applies an update on top of the scope already held: parts whose bit is clear keep their old
// contents. Sent parts are freed and set to null before reading, so a failure leaves no dangling
// pointer for free_scope to free again.
bool PipeReader::scope(IPS_SCOPE_INFO *s) {
  if (!u8(&s->changed) || !i32(&s->level) || !i32(&s->count)) return false;
  if (!(s->changed & 0x04)) clear_changes(s->records);
  if (s->changed & 0x01) {
    std::free(s->routine);
    s->routine = nullptr;
    if (!name_ref(&s->routine)) return false;
  }
  if (s->changed & 0x04) {
    free_var_info(s->records);
    s->records = nullptr;
    if (!var_info(&s->records, 0)) return false;
  }
  if (s->changed & 0x08) {
    std::free(s->file);
    s->file = nullptr;
    uint8_t p;
    if (!u8(&p)) return false;
    if (p > 1) {
      ok_ = false;
      return false;
    }
    if (p == 1) {
      unsigned char img[16];
      std::string t;
      bool present = false;
      if (!block(img, 16) || !str(&t, &present)) return false;
      s->file = present ? dup_bytes(t.data(), t.size()) : nullptr;
    }
  }
  if (s->changed & 0x10) {
    if (!i32(&s->line)) return false;
  }
  return true;
}

// Updates the caller's mirror in place, so st must be zeroed or hold the result of earlier calls.
// On failure it may be partly updated but can still go to free_state_mirror.
bool PipeReader::state(IPS_INTERPRETER_STATE *st) {
  uint8_t sv;
  if (!u8(&sv)) return false;
  st->sysvarsChanged = sv;
  if (!sv) clear_scope_changes(&st->sysvarScope);
  if (sv && !scope(&st->sysvarScope)) return false;
  uint8_t fc;
  if (!u8(&fc)) return false;
  st->framesChanged = fc;
  if (!fc)
    for (int i = 0; i < st->frameCount; i++) clear_scope_changes(&st->frames[i]);
  if (fc) {
    int32_t count, cap;
    if (!i32(&count) || !i32(&cap)) return false;
    if (count < 0 || count > kMaxFrames) {
      ok_ = false;
      return false;
    }
    // Frames beyond the new count are released first, as the smaller array will not hold them.
    // Going from 5 frames to 2 frees frames 2 to 4.
    for (int i = count; i < st->frameCount; i++) free_scope(&st->frames[i]);
    if (count != st->frameCount) {
      // Asks for at least one element because calloc may return null for zero, which would look
      // like a failure. Added frames start zeroed, as scope() requires.
      auto *nf = static_cast<IPS_SCOPE_INFO *>(std::calloc(count ? static_cast<size_t>(count) : 1, sizeof(IPS_SCOPE_INFO)));
      if (!nf) {
        ok_ = false;
        return false;
      }
      int keep = count < st->frameCount ? count : st->frameCount;
      // A shallow copy moves ownership of the texts and records to the new array; only the old
      // array itself is then freed, not its contents.
      if (keep > 0) std::memcpy(nf, st->frames, static_cast<size_t>(keep) * sizeof(IPS_SCOPE_INFO));
      std::free(st->frames);
      st->frames = nf;
    }
    st->frameCount = count;
    // The received capacity is read but not kept, because the array here has exactly count
    // elements.
    st->frameCapacity = count;
    for (int i = 0; i < count; i++)
      if (!scope(&st->frames[i])) return false;
  }
  return i32(&st->fullRefresh);
}

// ---------------------------------------------------------------- freeing

void free_value(KWO_VARIABLE *v) {
  if (!v) return;
  if (is_array(v) && v->value.arr) {
    KWO_ARRAY *a = v->value.arr;
    if (v->type == TYP_STRING && a->data) {
      auto *s = reinterpret_cast<KWO_STRING *>(a->data);
      for (KWO_MEMINT i = 0; i < a->n_elts; i++) std::free(s[i].s);
    }
    std::free(a->data);
    std::free(a);
  } else if (!(v->flags & VAR_ARRAY) && v->type == TYP_STRING) {
    std::free(v->value.str.s);
  }
  std::free(v);
}

KWO_VARIABLE *copy_value(const KWO_VARIABLE *src) {
  if (!src) return nullptr;
  auto *v = static_cast<KWO_VARIABLE *>(std::calloc(1, sizeof(KWO_VARIABLE)));
  if (!v) return nullptr;
  *v = *src;
  v->flags |= VAR_TEMPORARY;
  if (src->type == TYP_UNDEFINED || src->type == TYP_STRUCT || src->type == TYP_POINTER || src->type == TYP_OBJREF) {
    v->flags &= static_cast<UCHAR>(~(VAR_ARRAY | VAR_DYNAMIC));
    std::memset(&v->value, 0, sizeof v->value);
    return v;
  }
  if (is_array(src)) {
    const KWO_ARRAY *sa = src->value.arr;
    auto *a = static_cast<KWO_ARRAY *>(std::malloc(sizeof(KWO_ARRAY)));
    if (!a) {
      std::free(v);
      return nullptr;
    }
    *a = *sa;
    // The copy's data comes from malloc and free_value releases it with free(), so the source's
    // callback and these flags must not carry over.
    a->free_cb = nullptr;
    a->flags &= static_cast<UCHAR>(~(KWO_A_NO_GUARD | KWO_A_SHM | KWO_A_FREECB2));
    a->data = static_cast<UCHAR *>(std::malloc(static_cast<size_t>(sa->arr_len ? sa->arr_len : 1)));
    v->value.arr = a;
    if (!a->data) {
      std::free(a);
      std::free(v);
      return nullptr;
    }
    std::memcpy(a->data, sa->data, static_cast<size_t>(sa->arr_len));
    if (src->type == TYP_STRING) {
      auto *s = reinterpret_cast<KWO_STRING *>(a->data);
      for (KWO_MEMINT i = 0; i < a->n_elts; i++) {
        // After the memcpy the elements still point at the source's characters, and each is given
        // its own copy. A non-null pointer with slen 0 becomes an allocated empty string.
        s[i].s = s[i].s ? dup_bytes(s[i].s, static_cast<size_t>(s[i].slen > 0 ? s[i].slen : 0)) : nullptr;
        s[i].stype = 0;
      }
    }
    return v;
  }
  v->flags &= static_cast<UCHAR>(~(VAR_ARRAY | VAR_DYNAMIC));
  if (src->type == TYP_STRING) {
    v->value.str.stype = 0;
    v->value.str.s = src->value.str.slen >= 1 && src->value.str.s
                         ? dup_bytes(src->value.str.s, static_cast<size_t>(src->value.str.slen))
                         : nullptr;
    // Keeps length and pointer consistent: no characters means a length of 0.
    if (!v->value.str.s) v->value.str.slen = 0;
  }
  return v;
}

void free_var_info(IPS_VAR_INFO *r) {
  while (r) {
    // The sibling pointer is saved before the record is freed. Null is accepted and does nothing.
    IPS_VAR_INFO *n = r->next;
    free_var_info(r->firstChild);
    std::free(r->name);
    std::free(r->containerName);
    std::free(r->displayValue);
    std::free(r);
    r = n;
  }
}

void free_scope(IPS_SCOPE_INFO *s) {
  std::free(s->routine);
  std::free(s->file);
  free_var_info(s->records);
  // The struct itself is not freed, since it lives inside a state or a frames array. Zeroing it
  // makes a second call harmless and lets scope() fill it again.
  std::memset(s, 0, sizeof *s);
}

// Releases the contents but not st, and leaves it zeroed, ready for a new full update. The frames
// must be emptied before their array is freed.
void free_state_mirror(IPS_INTERPRETER_STATE *st) {
  free_scope(&st->sysvarScope);
  for (int i = 0; i < st->frameCount; i++) free_scope(&st->frames[i]);
  std::free(st->frames);
  std::memset(st, 0, sizeof *st);
}

}  // namespace ips
