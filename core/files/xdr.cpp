// XDR: the memory stream, the primitive conversions, the per-type encoders of
// streams with the XDR attribute (one item at a time through the stream's
// 8-byte scratch), counted byte blocks, C strings, identifiers and the keyed
// byte transform of save files.
#include <cstring>

#include "files/zlayer.h"
#include "files/zlayer_int.h"
#include "kwo/compiler.h"
#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "kwo/streams.h"

namespace {

// ---- memory stream ----

uint32_t load_be32(const UCHAR *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
void store_be32(UCHAR *p, uint32_t v) {
  p[0] = static_cast<UCHAR>(v >> 24);
  p[1] = static_cast<UCHAR>(v >> 16);
  p[2] = static_cast<UCHAR>(v >> 8);
  p[3] = static_cast<UCHAR>(v);
}

// A failing request leaves the stream as it was, so that the end
// (cursor + remaining) stays right for later positioning.
int mem_getword(KWO_XDR *x, int32_t *v) {
  if (x->remaining < 4) return 0;
  *v = static_cast<int32_t>(load_be32(x->cursor));
  x->cursor += 4;
  x->remaining -= 4;
  return 1;
}

int mem_putword(KWO_XDR *x, const int32_t *v) {
  if (x->remaining < 4) return 0;
  store_be32(x->cursor, static_cast<uint32_t>(*v));
  x->cursor += 4;
  x->remaining -= 4;
  return 1;
}

int mem_getbytes(KWO_XDR *x, void *buf, uint32_t n) {
  if (x->remaining < 0 || n > static_cast<uint32_t>(x->remaining)) return 0;
  if (n) std::memcpy(buf, x->cursor, n);
  x->cursor += n;
  x->remaining -= static_cast<int32_t>(n);
  return 1;
}

int mem_putbytes(KWO_XDR *x, const void *buf, uint32_t n) {
  if (x->remaining < 0 || n > static_cast<uint32_t>(x->remaining)) return 0;
  if (n) std::memcpy(x->cursor, buf, n);
  x->cursor += n;
  x->remaining -= static_cast<int32_t>(n);
  return 1;
}

uint32_t mem_getpos(KWO_XDR *x) { return static_cast<uint32_t>(x->cursor - x->base); }

int mem_setpos(KWO_XDR *x, uint32_t pos) {
  KWO_MEMINT end = (x->cursor - x->base) + x->remaining;  // offset of the end
  if (static_cast<KWO_MEMINT>(pos) > end) return 0;
  x->cursor = x->base + pos;
  x->remaining = static_cast<int32_t>(end - pos);
  return 1;
}

int32_t *mem_inline(KWO_XDR *x, uint32_t n) {
  if (x->remaining < 0 || n > static_cast<uint32_t>(x->remaining)) return nullptr;
  UCHAR *p = x->cursor;
  x->cursor += n;
  x->remaining -= static_cast<int32_t>(n);
  return reinterpret_cast<int32_t *>(p);
}

void mem_destroy(KWO_XDR *) {}

const KWO_XDR_OPS mem_ops = {mem_getword, mem_putword, mem_getbytes, mem_putbytes,
                             mem_getpos,  mem_setpos,  mem_inline,   mem_destroy};

// ---- primitive conversions ----

int xdr_word(KWO_XDR *x, uint32_t *w) {
  switch (x->op) {
    case KWO_XDR_ENCODE: {
      auto v = static_cast<int32_t>(*w);
      return x->ops->putword(x, &v);
    }
    case KWO_XDR_DECODE: {
      int32_t v = 0;
      if (!x->ops->getword(x, &v)) return 0;
      *w = static_cast<uint32_t>(v);
      return 1;
    }
    default:
      return 1;
  }
}

// 64 bits as two words, the high-order half first.
int xdr_u64(KWO_XDR *x, uint64_t *v) {
  if (x->op == KWO_XDR_FREE) return 1;
  auto hi = static_cast<uint32_t>(*v >> 32), lo = static_cast<uint32_t>(*v);
  if (!xdr_word(x, &hi) || !xdr_word(x, &lo)) return 0;
  if (x->op == KWO_XDR_DECODE) *v = (uint64_t{hi} << 32) | lo;
  return 1;
}

}  // namespace

extern "C" {

void KWO_XdrMemCreate(KWO_XDR *x, void *buf, uint32_t size, int op) {
  x->op = op;
  x->ops = &mem_ops;
  x->pub = nullptr;
  x->cursor = static_cast<UCHAR *>(buf);
  x->base = static_cast<UCHAR *>(buf);
  x->remaining = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(size);
}

int KWO_XdrLong(KWO_XDR *x, KWO_LONG *v) {
  auto w = static_cast<uint32_t>(*v);
  if (!xdr_word(x, &w)) return 0;
  if (x->op == KWO_XDR_DECODE) *v = static_cast<KWO_LONG>(w);
  return 1;
}

int KWO_XdrULong(KWO_XDR *x, KWO_ULONG *v) { return xdr_word(x, v); }

int KWO_XdrShort(KWO_XDR *x, KWO_INT *v) {
  auto w = static_cast<uint32_t>(static_cast<int32_t>(*v));
  if (!xdr_word(x, &w)) return 0;
  if (x->op == KWO_XDR_DECODE) *v = static_cast<KWO_INT>(static_cast<uint16_t>(w));
  return 1;
}

int KWO_XdrUShort(KWO_XDR *x, KWO_UINT *v) {
  uint32_t w = *v;
  if (!xdr_word(x, &w)) return 0;
  if (x->op == KWO_XDR_DECODE) *v = static_cast<KWO_UINT>(w);
  return 1;
}

int KWO_XdrChar(KWO_XDR *x, UCHAR *v) {
  auto w = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*v)));
  if (!xdr_word(x, &w)) return 0;
  if (x->op == KWO_XDR_DECODE) *v = static_cast<UCHAR>(w);
  return 1;
}

int KWO_XdrFloat(KWO_XDR *x, float *v) {
  uint32_t w;
  std::memcpy(&w, v, 4);
  if (!xdr_word(x, &w)) return 0;
  if (x->op == KWO_XDR_DECODE) std::memcpy(v, &w, 4);
  return 1;
}

int KWO_XdrDouble(KWO_XDR *x, double *v) {
  uint64_t u;
  std::memcpy(&u, v, 8);
  if (!xdr_u64(x, &u)) return 0;
  if (x->op == KWO_XDR_DECODE) std::memcpy(v, &u, 8);
  return 1;
}

int KWO_XdrHyper(KWO_XDR *x, KWO_LONG64 *v) {
  uint64_t u;
  std::memcpy(&u, v, 8);
  if (!xdr_u64(x, &u)) return 0;
  if (x->op == KWO_XDR_DECODE) std::memcpy(v, &u, 8);
  return 1;
}

}  // extern "C"

// ---- keyed byte transform ----
//
// An obfuscation of compiled-routine records in save files, not a protection:
// each byte is combined with bytes of two fixed tables at two running positions
// and with a running byte that depends on the table bytes only, so applying it
// twice from the same state gives the original bytes back.

namespace {

constexpr int kTab1Len = 251;
constexpr int kTab2Len = 241;

struct KeyTables {
  UCHAR t1[kTab1Len];
  UCHAR t2[kTab2Len];
};

constexpr KeyTables make_tables() {
  KeyTables t{};
  uint32_t state = 0x9E3779B9u;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<UCHAR>(state >> 11);
  };
  for (auto &b : t.t1) b = next();
  for (auto &b : t.t2) b = next();
  return t;
}

constexpr KeyTables kTables = make_tables();

}  // namespace

extern "C" {

void KWO_SFileSetTransform(KWO_SFILE *s, int mode, KWO_ULONG a, KWO_ULONG b) {
  s->keyed_mode = mode;
  if (mode == 0) return;
  s->keyed_pos[0] = a % kTab1Len;
  s->keyed_pos[1] = b % kTab2Len;
  s->keyed_byte = 0;
}

void KWO_SFileTransformBytes(KWO_SFILE *s, UCHAR *buf, KWO_MEMINT n) {
  uint32_t p1 = s->keyed_pos[0] % kTab1Len, p2 = s->keyed_pos[1] % kTab2Len;
  UCHAR run = s->keyed_byte;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    const UCHAR a = kTables.t1[p1], b = kTables.t2[p2];
    buf[i] = static_cast<UCHAR>(buf[i] ^ a ^ b ^ run);
    run = static_cast<UCHAR>(run * 5u + a + (b >> 1) + 1u);
    if (++p1 == kTab1Len) p1 = 0;
    if (++p2 == kTab2Len) p2 = 0;
  }
  s->keyed_pos[0] = p1;
  s->keyed_pos[1] = p2;
  s->keyed_byte = run;
}

}  // extern "C"

// ---- items on a stream ----

namespace kwo_xdr {

void clear_err(KWO_MSG_ERRSTATE *err) {
  if (err) {
    err->code = 0;
    err->global_code = 0;
  }
}

const char *file_text(int code, KWO_SFILE *s, char *buf) {
  return KWO_MessageFileName(code, s->unit, s->name, buf);
}

void fail(int code, KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  char ftext[KWO_MSG_FILENAME_BUFLEN];
  file_text(code, s, ftext);
  if (code == KWO_M_XDR_BADPOINT)
    KWO_MessageSyscode2(code, KWO_MSG_SYSCODE_NONE, 0, action, err, static_cast<long long>(0), ftext);
  else
    KWO_MessageSyscode2(code, KWO_MSG_SYSCODE_NONE, 0, action, err, ftext);
}

namespace {

KWO_MEMINT plain_read(KWO_SFILE *s, void *buf, KWO_MEMINT n, int action, KWO_MSG_ERRSTATE *err) {
  return KWO_SFileRead(buf, 1, n, s, action, err);
}
KWO_MEMINT plain_write(KWO_SFILE *s, const void *buf, KWO_MEMINT n, int action, KWO_MSG_ERRSTATE *err) {
  return KWO_SFileWrite(buf, 1, n, s, action, err);
}

}  // namespace

const Channel kPlain = {plain_read, plain_write};
const Channel kBody = {kwo_zrec_read, kwo_zrec_write};
const Channel kRaw = {kwo_zrec_read_raw, kwo_zrec_write_raw};

const Channel &channel_for(KWO_SFILE *s) {
  return kwo_zlayer_kind(s) == KWO_ZLAYER_RECORD ? kBody : kPlain;
}

int item(KWO_SFILE *s, int size, Conv conv, void *value, const Channel &ch, int action, KWO_MSG_ERRSTATE *err) {
  clear_err(err);
  KWO_XDR *x = s->xdr;
  if (!x) {
    fail(KWO_M_XDR_IOFAIL, s, action, err);
    return 0;
  }
  if (!x->ops->setpos(x, 0)) {
    fail(KWO_M_XDR_BADPOINT, s, action, err);
    return 0;
  }
  const bool keyed = s->keyed_mode == 1;
  if (x->op == KWO_XDR_DECODE) {
    if (ch.read(s, s->xdr_scratch, size, action, err) != size) return 0;  // reported by the read
    if (keyed) KWO_SFileTransformBytes(s, s->xdr_scratch, size);
    if (!conv(x, value)) {
      fail(KWO_M_XDR_IOFAIL, s, action, err);
      return 0;
    }
    return 1;
  }
  if (!conv(x, value)) {
    fail(KWO_M_XDR_IOFAIL, s, action, err);
    return 0;
  }
  if (keyed) KWO_SFileTransformBytes(s, s->xdr_scratch, size);
  return ch.write(s, s->xdr_scratch, size, action, err) == size ? 1 : 0;
}

namespace {

int conv_byte(KWO_XDR *x, void *v) { return KWO_XdrChar(x, static_cast<UCHAR *>(v)); }
int conv_short(KWO_XDR *x, void *v) { return KWO_XdrShort(x, static_cast<KWO_INT *>(v)); }
int conv_ushort(KWO_XDR *x, void *v) { return KWO_XdrUShort(x, static_cast<KWO_UINT *>(v)); }
int conv_long(KWO_XDR *x, void *v) { return KWO_XdrLong(x, static_cast<KWO_LONG *>(v)); }
int conv_ulong(KWO_XDR *x, void *v) { return KWO_XdrULong(x, static_cast<KWO_ULONG *>(v)); }
int conv_float(KWO_XDR *x, void *v) { return KWO_XdrFloat(x, static_cast<float *>(v)); }
int conv_double(KWO_XDR *x, void *v) { return KWO_XdrDouble(x, static_cast<double *>(v)); }
int conv_hyper(KWO_XDR *x, void *v) { return KWO_XdrHyper(x, static_cast<KWO_LONG64 *>(v)); }

// Reads n bytes and throws them away (the transform state still advances).
int skip(KWO_SFILE *s, KWO_MEMINT n, const Channel &ch, int action, KWO_MSG_ERRSTATE *err) {
  UCHAR scratch[512];
  while (n > 0) {
    KWO_MEMINT k = n < 512 ? n : 512;
    if (ch.read(s, scratch, k, action, err) != k) return 0;
    if (s->keyed_mode == 1) KWO_SFileTransformBytes(s, scratch, k);
    n -= k;
  }
  return 1;
}

int write_bytes(KWO_SFILE *s, const UCHAR *data, KWO_MEMINT n, KWO_MEMINT pad, const Channel &ch, int action,
                KWO_MSG_ERRSTATE *err) {
  static const UCHAR zeros[4] = {0, 0, 0, 0};
  if (s->keyed_mode != 1) {
    if (n > 0 && ch.write(s, data, n, action, err) != n) return 0;
    return pad == 0 || ch.write(s, zeros, pad, action, err) == pad;
  }
  // The caller's data stays unchanged: pieces are transformed in a scratch.
  UCHAR scratch[512];
  KWO_MEMINT total = n + pad;
  for (KWO_MEMINT done = 0; done < total;) {
    KWO_MEMINT k = total - done < 512 ? total - done : 512;
    for (KWO_MEMINT i = 0; i < k; ++i) scratch[i] = done + i < n ? data[done + i] : 0;
    KWO_SFileTransformBytes(s, scratch, k);
    if (ch.write(s, scratch, k, action, err) != k) return 0;
    done += k;
  }
  return 1;
}

}  // namespace

int counted_bytes(KWO_SFILE *s, UCHAR *buf, KWO_LONG64 *len, KWO_LONG64 capacity, const Channel &ch, int action,
                  KWO_MSG_ERRSTATE *err) {
  KWO_XDR *x = s->xdr;
  if (!x) {
    clear_err(err);
    fail(KWO_M_XDR_IOFAIL, s, action, err);
    return 0;
  }
  const bool decode = x->op == KWO_XDR_DECODE;
  if (!decode && (*len < 0 || *len > 0xFFFFFFFFLL)) {
    clear_err(err);
    fail(KWO_M_XDR_IOFAIL, s, action, err);
    return 0;
  }
  KWO_ULONG word = decode ? 0 : static_cast<KWO_ULONG>(*len);
  if (!item(s, 4, conv_ulong, &word, ch, action, err)) return 0;
  const KWO_LONG64 n = word;
  if (decode) *len = n;
  if (n == 0 || x->op == KWO_XDR_FREE) return 1;
  const KWO_LONG64 pad = (4 - (n & 3)) & 3;
  if (!decode) return write_bytes(s, buf, n, pad, ch, action, err);
  KWO_LONG64 keep = n <= capacity ? n : (capacity > 0 ? capacity : 0);
  if (keep > 0) {
    if (ch.read(s, buf, keep, action, err) != keep) return 0;
    if (s->keyed_mode == 1) KWO_SFileTransformBytes(s, buf, keep);
  }
  return skip(s, n - keep + pad, ch, action, err);
}

namespace {

template <const Channel &ch> int enc_byte(KWO_SFILE *s, void *v, int a, KWO_MSG_ERRSTATE *e) {
  return item(s, 4, conv_byte, v, ch, a, e);
}
template <const Channel &ch> int enc_int(KWO_SFILE *s, void *v, int a, KWO_MSG_ERRSTATE *e) {
  return item(s, 4, conv_short, v, ch, a, e);
}
template <const Channel &ch> int enc_long(KWO_SFILE *s, void *v, int a, KWO_MSG_ERRSTATE *e) {
  return item(s, 4, conv_long, v, ch, a, e);
}
template <const Channel &ch> int enc_float(KWO_SFILE *s, void *v, int a, KWO_MSG_ERRSTATE *e) {
  return item(s, 4, conv_float, v, ch, a, e);
}
template <const Channel &ch> int enc_double(KWO_SFILE *s, void *v, int a, KWO_MSG_ERRSTATE *e) {
  return item(s, 8, conv_double, v, ch, a, e);
}
template <const Channel &ch> int enc_complex(KWO_SFILE *s, void *v, int a, KWO_MSG_ERRSTATE *e) {
  auto *f = static_cast<float *>(v);
  return item(s, 4, conv_float, f, ch, a, e) && item(s, 4, conv_float, f + 1, ch, a, e);
}
template <const Channel &ch> int enc_dcomplex(KWO_SFILE *s, void *v, int a, KWO_MSG_ERRSTATE *e) {
  auto *d = static_cast<double *>(v);
  return item(s, 8, conv_double, d, ch, a, e) && item(s, 8, conv_double, d + 1, ch, a, e);
}
template <const Channel &ch> int enc_ulong(KWO_SFILE *s, void *v, int a, KWO_MSG_ERRSTATE *e) {
  return item(s, 4, conv_ulong, v, ch, a, e);
}
template <const Channel &ch> int enc_uint(KWO_SFILE *s, void *v, int a, KWO_MSG_ERRSTATE *e) {
  return item(s, 4, conv_ushort, v, ch, a, e);
}
template <const Channel &ch> int enc_hyper(KWO_SFILE *s, void *v, int a, KWO_MSG_ERRSTATE *e) {
  return item(s, 8, conv_hyper, v, ch, a, e);
}

// A damaged length must not turn into a huge allocation: a long string on a
// plain file cannot be longer than the data left in it.
bool beyond_data(KWO_SFILE *s, KWO_LONG64 len) {
  if (len <= (KWO_LONG64{1} << 20) || (s->flags & (KWO_UF_COMPRESS | KWO_UF_PIPE | KWO_UF_SOCKET | KWO_UF_TTY |
                                                   KWO_UF_GUI | KWO_UF_DEVSPEC)))
    return false;
  KWO_MSG_ERRSTATE scratch;
  scratch.code = scratch.global_code = 0;
  KWO_SFILE_STAT st{};
  st.flags = s->flags;
  KWO_FILEINT pos = KWO_SFileTell(s, MSG_SUPPRESS, &scratch);
  if (pos < 0 || !KWO_SFileStat(s, &st, MSG_SUPPRESS, &scratch)) return false;
  return len > st.size - pos;
}

// A string: its length word, then a counted block of that length (the
// length is thus written twice).
template <const Channel &ch> int enc_string(KWO_SFILE *s, void *v, int a, KWO_MSG_ERRSTATE *e) {
  auto *str = static_cast<KWO_STRING *>(v);
  KWO_XDR *x = s->xdr;
  KWO_LONG len = x && x->op == KWO_XDR_ENCODE ? str->slen : 0;
  if (!item(s, 4, conv_long, &len, ch, a, e)) return 0;
  if (!x || x->op == KWO_XDR_FREE) return 1;
  if (x->op == KWO_XDR_ENCODE) {
    if (len == 0) return 1;
    KWO_LONG64 n = len;
    return counted_bytes(s, reinterpret_cast<UCHAR *>(str->s), &n, n, ch, a, e);
  }
  if (len < 0 || len > 0x7FFFFFFE || beyond_data(s, len)) {
    fail(KWO_M_XDR_IOFAIL, s, a, e);
    return 0;
  }
  if (!KWO_StrEnsureLengthErrstate(str, len, "XDR string", a, e)) return 0;
  if (len == 0) return 1;
  KWO_LONG64 got = 0;
  if (!counted_bytes(s, reinterpret_cast<UCHAR *>(str->s), &got, len, ch, a, e)) {
    str->s[0] = 0;
    str->slen = 0;
    return 0;
  }
  if (got < len) str->slen = static_cast<int32_t>(got);
  str->s[str->slen] = 0;
  return 1;
}

}  // namespace

}  // namespace kwo_xdr

using namespace kwo_xdr;

extern "C" {

#define KWO_XDR_TABLE(ch)                                                                                  \
  {nullptr,          enc_byte<ch>,  enc_int<ch>,   enc_long<ch>,  enc_float<ch>,  enc_double<ch>,           \
   enc_complex<ch>,  enc_string<ch>, nullptr,      enc_dcomplex<ch>, enc_ulong<ch>, enc_ulong<ch>,           \
   enc_uint<ch>,     enc_ulong<ch>, enc_hyper<ch>, enc_hyper<ch>}

const KWO_SFILE_XDR_FN KWO_SFileXDRTypeFns[16] = KWO_XDR_TABLE(kPlain);
const KWO_SFILE_XDR_FN KWO_SFileXDRZTypeFns[16] = KWO_XDR_TABLE(kBody);
#undef KWO_XDR_TABLE

int KWO_SFileXDRZHeaderLong(KWO_SFILE *s, KWO_ULONG *v, int action, KWO_MSG_ERRSTATE *err) {
  return item(s, 4, conv_ulong, v, kRaw, action, err);
}

int KWO_SFileXDRZHeaderLong64(KWO_SFILE *s, KWO_ULONG64 *v, int action, KWO_MSG_ERRSTATE *err) {
  return item(s, 8, conv_hyper, v, kRaw, action, err);
}

int KWO_SFileXDRCountedBytes(KWO_SFILE *s, void *buf, KWO_LONG64 *len, KWO_LONG64 capacity, int action,
                             KWO_MSG_ERRSTATE *err) {
  return counted_bytes(s, static_cast<UCHAR *>(buf), len, capacity, channel_for(s), action, err);
}

int KWO_SFileXDRCountedBytes32(KWO_SFILE *s, char **buf, KWO_ULONG *len, KWO_ULONG capacity, int action,
                               KWO_MSG_ERRSTATE *err) {
  const Channel &ch = channel_for(s);
  KWO_XDR *x = s->xdr;
  if (x && x->op == KWO_XDR_DECODE && !*buf) {
    // The block is sized to what is received (at most capacity).
    KWO_ULONG word = 0;
    if (!item(s, 4, conv_ulong, &word, ch, action, err)) return 0;
    *len = word;
    if (word == 0) return 1;
    KWO_ULONG keep = word < capacity ? word : capacity;
    if (keep > 0) {
      *buf = static_cast<char *>(KWO_MemAllocErrstate(keep, "XDR counted bytes", action, err));
      if (!*buf) return 0;
      if (ch.read(s, *buf, keep, action, err) != static_cast<KWO_MEMINT>(keep)) return 0;
      if (s->keyed_mode == 1) KWO_SFileTransformBytes(s, reinterpret_cast<UCHAR *>(*buf), keep);
    }
    return skip(s, KWO_LONG64{word} - keep + ((4 - (word & 3)) & 3), ch, action, err);
  }
  KWO_LONG64 n = *len;
  int ok = counted_bytes(s, reinterpret_cast<UCHAR *>(*buf), &n, capacity, ch, action, err);
  if (ok && x && x->op == KWO_XDR_DECODE) *len = static_cast<KWO_ULONG>(n);
  return ok;
}

int KWO_SFileXDRCString(KWO_SFILE *s, char *str, KWO_ULONG capacity, int action, KWO_MSG_ERRSTATE *err) {
  const Channel &ch = channel_for(s);
  KWO_XDR *x = s->xdr;
  if (x && x->op == KWO_XDR_ENCODE) {
    KWO_LONG64 n = static_cast<KWO_LONG64>(std::strlen(str));
    return counted_bytes(s, reinterpret_cast<UCHAR *>(str), &n, n, ch, action, err);
  }
  if (capacity == 0) {
    clear_err(err);
    fail(KWO_M_XDR_IOFAIL, s, action, err);
    return 0;
  }
  KWO_LONG64 n = 0;
  const KWO_LONG64 room = KWO_LONG64{capacity} - 1;
  if (!counted_bytes(s, reinterpret_cast<UCHAR *>(str), &n, room, ch, action, err)) {
    str[0] = 0;
    return 0;
  }
  str[n < room ? n : room] = 0;
  return 1;
}

}  // extern "C"

namespace {

int xdr_ident(KWO_SFILE *s, KWO_IDENT **id, int upper, int action, KWO_MSG_ERRSTATE *err) {
  KWO_XDR *x = s->xdr;
  char name[1001];
  if (x && x->op == KWO_XDR_ENCODE) {
    const char *text = *id ? KWO_IdentGetName(*id) : "";
    std::strncpy(name, text ? text : "", sizeof name - 1);
    name[sizeof name - 1] = 0;
    return KWO_SFileXDRCString(s, name, sizeof name, action, err);
  }
  if (!KWO_SFileXDRCString(s, name, sizeof name, action, err)) return 0;
  if (!x || x->op == KWO_XDR_FREE) return 1;
  if (!name[0]) {
    *id = nullptr;
    return 1;
  }
  *id = KWO_IdentHash(name, 0, upper ? KWO_IDENT_UPCASE : 0, action, err);
  return *id ? 1 : 0;
}

}  // namespace

extern "C" {

int KWO_SFileXDRIdent(KWO_SFILE *s, KWO_IDENT **id, int action, KWO_MSG_ERRSTATE *err) {
  return xdr_ident(s, id, 0, action, err);
}

int KWO_SFileXDRIdentUpper(KWO_SFILE *s, KWO_IDENT **id, int action, KWO_MSG_ERRSTATE *err) {
  return xdr_ident(s, id, 1, action, err);
}

}  // extern "C"

// ---- the XDR layer of a stream ----

KWO_MEMINT kwo_xdr_record_size(void) { return static_cast<KWO_MEMINT>((sizeof(KWO_XDR) + 7) & ~size_t{7}); }

int kwo_xdr_stream_create(KWO_SFILE *s, void *xdr_rec, int reading, int action, KWO_MSG_ERRSTATE *err) {
  clear_err(err);
  if (!xdr_rec) {
    char ftext[KWO_MSG_FILENAME_BUFLEN];
    file_text(KWO_M_XDR_CNTOPN, s, ftext);
    KWO_MessageSyscode2(KWO_M_XDR_CNTOPN, KWO_MSG_SYSCODE_NONE, 0, action, err, ftext);
    return 0;
  }
  auto *x = static_cast<KWO_XDR *>(xdr_rec);
  KWO_XdrMemCreate(x, s->xdr_scratch, sizeof s->xdr_scratch, reading ? KWO_XDR_DECODE : KWO_XDR_ENCODE);
  s->xdr = x;
  return 1;
}

void kwo_xdr_stream_destroy(KWO_SFILE *s) {
  if (s->xdr && s->xdr->ops && s->xdr->ops->destroy) s->xdr->ops->destroy(s->xdr);
}
