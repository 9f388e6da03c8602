// ZLIB_COMPRESS and ZLIB_UNCOMPRESS: deflate the bytes of a numeric array
// into a BYTE vector (zlib format, raw, or framed as a gzip member) and
// inflate such a vector back into an array of a given type and shape.
#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "files/zlayer_int.h"
#include "kwo.h"
#include "kwo/msgcodes.h"
#include "runtime/areas.h"
#include "runtime/longjump.h"

namespace {

// zlib's avail_in and avail_out are 32-bit, so longer data goes through in pieces of at most this
// size. 5,000,000,000 bytes, for instance, go in as 4,294,967,295 and then 705,032,705.
constexpr uInt kPiece = 0xFFFFFFFFu;  // most bytes zlib takes or gives at once
// 2^32-2 bytes. ZLIB_COMPRESS doubles its buffer up to this capacity and grows it by half beyond;
// ZLIB_UNCOMPRESS uses it as a ceiling for its first allocation only.
constexpr KWO_LONG64 kFirstCap = 0xFFFFFFFELL;

[[noreturn]] void fail(const char *text) {
  KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, text);
  throw kwo::LongJump{kwo::JUMP_ERROR};  // not reached: the message long-jumps
}

// A growable scratch block from the core allocator.
struct Scratch {
  UCHAR *p = nullptr;
  KWO_LONG64 cap = 0;
  ~Scratch() {
    if (p) KWO_MemFree(p);
  }
  // The block may move, so a pointer into it is stale after a call. Both routines therefore set
  // next_out again from out.p + used before every zlib call. p and cap are updated only once the
  // allocator has returned.
  void grow(KWO_LONG64 n, const char *use) {
    auto *q = static_cast<UCHAR *>(p ? KWO_MemRealloc(p, static_cast<KWO_UMEMINT>(n), use, MSG_LONGJMP)
                                     : KWO_MemAlloc(static_cast<KWO_UMEMINT>(n), use, MSG_LONGJMP));
    p = q;
    cap = n;
  }
};

// Ends the zlib stream when the scope is left early, for example when fail throws. A normal exit
// clears live first and calls the End function itself, because it needs the result code and the
// stream must not be ended twice.
struct ZEnd {
  z_stream *z;
  bool deflating;
  bool live = true;
  ~ZEnd() {
    if (live) {
      if (deflating)
        deflateEnd(z);
      else
        inflateEnd(z);
    }
  }
};

// Lowest byte first, as gzip stores its numbers: 0x12345678 becomes 78 56 34 12.
void put_le32(UCHAR *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<UCHAR>(v >> (8 * i));
}
// The bytes are widened to unsigned before shifting; as plain int, a top byte of 0x80 or more
// would shift into the sign bit.
uint32_t get_le32(const UCHAR *p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

KWO_VARIABLE *byte_vector(const UCHAR *data, KWO_LONG64 n) {
  KWO_VARIABLE *res = nullptr;
  char *out = KWO_MakeTempVector(TYP_BYTE, n, 0, &res);
  std::memcpy(out, data, static_cast<size_t>(n));
  return res;
}

// ---- ZLIB_COMPRESS ----

struct CompressKw {
  int free_required;
  int gzip;
  int level_there;
  KWO_LONG level;
  int no_header;
};

// The keyword table holds offsets into CompressKw, not addresses, so the table can be static while
// each call fills a record of its own on the stack.
#define OFF(f) KWO_KW_OFFSETOF2(CompressKw, f)
KWO_KWDEF compress_kw[] = {
    {"GZIP_HEADER", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(gzip)},
    {"LEVEL", TYP_LONG, 1, 0, reinterpret_cast<int *>(OFF(level_there)), OFF(level)},
    {"NO_HEADER", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(no_header)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OFF

using KwRelease = KWO_KWFreeGuard;

// Room for more output: doubles, or grows by half beyond 2^32-2 bytes.
void compress_grow(Scratch &out) {
  // 16384 becomes 32768, and so on. The check after it catches a capacity that did not increase or
  // went beyond 2^62.
  KWO_LONG64 next = out.cap <= kFirstCap ? out.cap * 2 : out.cap + out.cap / 2;
  if (next <= out.cap || next > (KWO_LONG64{1} << 62)) fail("Number of output bytes exceeds integer limit.");
  out.grow(next, "ZLIB_COMPRESS output");
}

KWO_VARIABLE *zlib_compress(int argc, KWO_VARIABLE *argv[], char *argk) {
  CompressKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, compress_kw, plain, 1, &kw);
  KwRelease release{&kw.free_required};
  if (kw.gzip && kw.no_header) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (kw.level_there && kw.level > 9) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "LEVEL");
  const int level = kw.level_there ? kw.level : Z_DEFAULT_COMPRESSION;
  // Negative window bits make zlib write bare deflate data without its own header and Adler-32.
  // The gzip form needs that too, as its header and trailer are written by hand below.
  const int wbits = kw.gzip || kw.no_header ? -MAX_WBITS : MAX_WBITS;

  KWO_VARIABLE *arg = plain[0];
  const UCHAR *data = nullptr;
  KWO_MEMINT nbytes = 0;
  // With GZIP_HEADER a null argument skips the checks. data then stays null, which selects the
  // branch that writes a member without a body.
  if (!(kw.gzip && (arg->flags & VAR_NULL))) {
    KWO_VarEnsureSimple(arg);
    if (arg->type == TYP_STRING) KWO_MessageVE_NOSTRING(arg, MSG_LONGJMP);
    if (!(arg->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(arg, MSG_LONGJMP);
    KWO_MEMINT n = 0;
    char *p = nullptr;
    KWO_VarGetData(arg, &n, &p, 1);
    data = reinterpret_cast<const UCHAR *>(p);
    nbytes = arg->value.arr->arr_len;
  }

  // Room for the gzip header is left at the front, and deflate output starts behind it. The header
  // is filled in last, by code that both branches share.
  const int head = kw.gzip ? 10 : 0;
  Scratch out;
  out.grow(16384, "ZLIB_COMPRESS output");
  KWO_LONG64 used = head;
  if (kw.gzip && !data) {
    // No body at all: header and a trailer of CRC 0 and length 0.
    used = 18;
    std::memset(out.p, 0, 18);
  } else {
    z_stream z{};
    z.zalloc = kwo_zlayer::zalloc;
    z.zfree = kwo_zlayer::zfree;
    if (deflateInit2(&z, level, Z_DEFLATED, wbits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      fail("Error in deflateInit2(), unable to compress.");
    ZEnd end{&z, true};
    // Runs deflate with a flush mode until it needs more input (or ends).
    auto pump = [&](int mode) {
      for (;;) {
        // Growing before each call guarantees that deflate has at least one byte of room. Without
        // it a full buffer would give Z_BUF_ERROR again and again.
        if (out.cap - used == 0) compress_grow(out);
        KWO_LONG64 room = out.cap - used;
        z.next_out = out.p + used;
        z.avail_out = room > kPiece ? kPiece : static_cast<uInt>(room);
        uInt before = z.avail_out;
        int r = deflate(&z, mode);
        used += before - z.avail_out;
        if (r == Z_STREAM_END) return;
        if (r != Z_OK && r != Z_BUF_ERROR) fail("Error in deflate(), unable to compress.");
        // Room left over means deflate has nothing more pending for this flush; a completely
        // filled buffer may hide more output, so the loop runs again. With Z_FINISH only
        // Z_STREAM_END ends the loop.
        if (z.avail_out != 0 && z.avail_in == 0 && mode != Z_FINISH) return;
      }
    };
    KWO_LONG64 done = 0;
    // The body runs at least once, so an empty input also gets its flush before the final block.
    // The sync flush after each piece makes deflate take all of it, so next_in can move on to the
    // next one.
    do {
      KWO_LONG64 left = nbytes - done;
      z.next_in = const_cast<Bytef *>(data + done);
      z.avail_in = left > kPiece ? kPiece : static_cast<uInt>(left);
      done += z.avail_in;
      pump(Z_SYNC_FLUSH);
    } while (done < nbytes);
    pump(Z_FINISH);
    // Cleared before deflateEnd, since fail below would otherwise let the guard end the same
    // stream again.
    end.live = false;
    if (deflateEnd(&z) != Z_OK) fail("Error in deflateEnd(), unable to compress.");
    if (kw.gzip) {
      while (out.cap - used < 8) compress_grow(out);
      uLong crc = crc32(0L, Z_NULL, 0);
      // The CRC covers the uncompressed input, not the output, and is taken in pieces because
      // crc32 has a 32-bit length.
      for (KWO_LONG64 k = 0; k < nbytes;) {
        uInt piece = nbytes - k > kPiece ? kPiece : static_cast<uInt>(nbytes - k);
        crc = crc32(crc, data + k, piece);
        k += piece;
      }
      put_le32(out.p + used, static_cast<uint32_t>(crc));
      // gzip keeps the length modulo 2^32: 5,000,000,000 bytes are recorded as 705,032,704.
      put_le32(out.p + used + 4, static_cast<uint32_t>(nbytes));
      used += 8;
    }
  }
  if (kw.gzip) {
    static const UCHAR magic[4] = {0x1F, 0x8B, Z_DEFLATED, 0};
    std::memcpy(out.p, magic, 4);
    // The modification time is the current time, so equal input compressed at different seconds
    // gives vectors that differ in these four bytes.
    put_le32(out.p + 4, static_cast<uint32_t>(std::time(nullptr)));
    out.p[8] = 0;
    out.p[9] = 0xFF;  // operating system unknown
  }
  return byte_vector(out.p, used);
}

// ---- ZLIB_UNCOMPRESS ----

struct UncompressKw {
  int free_required;
  int dims_there;
  KWO_LONG64 dims[KWO_MAX_ARRAY_DIM];
  KWO_MEMINT n_dims;
  int gzip;
  int no_header;
  KWO_LONG type;
};

// As in the compress table, these are offsets into the record of the call. The array descriptor
// needs them as well, for the values and for their count.
#define OFF(f) KWO_KW_OFFSETOF2(UncompressKw, f)
// By-offset processing: the last field names the record's count field.
KWO_KWARRDESC uncompress_dims = {OFF(dims), 1, KWO_MAX_ARRAY_DIM, static_cast<KWO_MEMINT>(offsetof(UncompressKw, n_dims))};
KWO_KWDEF uncompress_kw[] = {
    {"DIMENSIONS", TYP_LONG64, 1, KWO_KWF_ARRAY, reinterpret_cast<int *>(OFF(dims_there)),
     reinterpret_cast<char *>(&uncompress_dims)},
    {"GZIP_HEADER", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(gzip)},
    {"NO_HEADER", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(no_header)},
    {"TYPE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(type)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OFF

// Releases the data of a result that took over the output buffer.
void free_output(UCHAR *data, int *, int, KWO_MSG_ERRSTATE *) { KWO_MemFree(data); }

// Three separate ranges of type codes; a code that falls between them is refused as a bad TYPE.
bool type_ok(KWO_LONG t) { return (t >= TYP_BYTE && t <= TYP_COMPLEX) || t == TYP_DCOMPLEX || (t >= TYP_UINT && t <= TYP_ULONG64); }

// Flag bits of the gzip header. Bit 0x01 is not tested and has no effect here, while any bit in
// kGzReserved makes the header invalid.
constexpr int kGzHeadCrc = 0x02, kGzExtra = 0x04, kGzName = 0x08, kGzComment = 0x10, kGzReserved = 0xE0;

// The compressed data of a gzip member: checks the header and finds the
// body between it and the 8-byte trailer.
void gzip_body(const UCHAR *in, KWO_LONG64 n, KWO_LONG64 *body, KWO_LONG64 *body_len) {
  const char *bad = "Unable to uncompress: GZIP header is corrupted.";
  // 18 bytes are the smallest member: 10 of header and 8 of trailer. This also makes the trailer
  // reads of the caller stay inside the vector.
  if (n < 18 || in[0] != 0x1F || in[1] != 0x8B || in[2] != Z_DEFLATED || (in[3] & kGzReserved)) fail(bad);
  const int flags = in[3];
  const KWO_LONG64 end = n - 8;  // the trailer
  KWO_LONG64 p = 10;
  if (flags & kGzExtra) {
    if (p + 2 > end) fail(bad);
    // The two length bytes are checked to lie before the trailer, but the sum may put p beyond
    // end. The name loop reads nothing then, and the last check refuses the header.
    p += 2 + (KWO_LONG64{in[p]} | (KWO_LONG64{in[p + 1]} << 8));
  }
  for (int bit : {kGzName, kGzComment}) {
    if (!(flags & bit)) continue;
    while (p < end && in[p] != 0) ++p;
    // If no NUL was found, p stood at end and now passes it, so an unterminated name or comment
    // also fails the last check.
    ++p;  // the NUL
  }
  // The header checksum is stepped over, not compared.
  if (flags & kGzHeadCrc) p += 2;
  if (p > end) fail(bad);
  *body = p;
  *body_len = end - p;
}

KWO_VARIABLE *zlib_uncompress(int argc, KWO_VARIABLE *argv[], char *argk) {
  UncompressKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, uncompress_kw, plain, 1, &kw);
  KwRelease release{&kw.free_required};
  if (kw.gzip && kw.no_header) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  const int wbits = kw.gzip || kw.no_header ? -MAX_WBITS : MAX_WBITS;
  const KWO_LONG type = kw.type == 0 ? TYP_BYTE : kw.type;
  if (!type_ok(type)) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "TYPE");
  const KWO_LONG64 elt = KWO_TypeSizeFunc(static_cast<unsigned>(type));
  const KWO_LONG64 limit = kwo_zlayer::limits().memory;

  // The expected size, from DIMENSIONS.
  int ndims = 0;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  KWO_LONG64 want_elts = 0;
  if (kw.dims_there) {
    ndims = static_cast<int>(kw.n_dims);
    KWO_LONG64 prod = 1;
    for (int i = 0; i < ndims; ++i) {
      // The product is checked at each factor, so neither it nor the byte count below can wrap
      // round to a small size and pass the limit.
      if (kw.dims[i] <= 0 || __builtin_mul_overflow(prod, kw.dims[i], &prod))
        KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "DIMENSIONS");
      dims[i] = kw.dims[i];
    }
    KWO_LONG64 bytes = 0;
    if (__builtin_mul_overflow(prod, elt, &bytes) || bytes > limit)
      fail("Unable to uncompress: DIMENSIONS exceed the size limit of uncompressed data.");
    want_elts = prod;
  }

  KWO_VARIABLE *arg = plain[0];
  if (arg->type != TYP_BYTE || !(arg->flags & VAR_ARRAY)) {
    const char *name = KWO_VarName(arg);
    KWO_Message(KWO_M_EZ_TYPERR, MSG_LONGJMP, "must", "BYTE", name ? name : "");
  }
  const auto *in = reinterpret_cast<const UCHAR *>(arg->value.arr->data);
  KWO_LONG64 in_len = arg->value.arr->arr_len;

  KWO_LONG64 gz_crc = 0, gz_size = 0;
  if (kw.gzip) {
    KWO_LONG64 body = 0, body_len = 0;
    gzip_body(in, in_len, &body, &body_len);
    // The trailer must be read before in and in_len are narrowed to the body, as both offsets
    // count from the end of the whole vector.
    gz_crc = get_le32(in + in_len - 8);
    gz_size = get_le32(in + in_len - 4);
    in += body;
    in_len = body_len;
    // The counterpart of compressing a null argument with GZIP_HEADER: an 18-byte member with zero
    // CRC and length gives null back.
    if (in_len == 0) {
      if (gz_crc != 0 || gz_size != 0) fail("Unable to uncompress: GZIP CRC or length does not match the data.");
      return KWO_GettmpNULL();
    }
  }

  // First output size; a length word of the input is believed only as far
  // as deflate can expand the input (1032 to 1).
  KWO_LONG64 cap;
  if (kw.dims_there) {
    cap = want_elts * elt;
  } else if (kw.gzip && gz_size != 0) {
    cap = gz_size;
    // A body of 100 bytes claiming 4,000,000 starts with 103,200 bytes, since 4,000,000 / 1032 is
    // 3875, more than 100. If the claim is below that bound it is used exactly, which lets the
    // buffer become the result without a copy.
    if (cap / 1032 > in_len) cap = in_len * 1032;
  } else {
    cap = in_len <= 16384 ? 16384 : in_len;
  }
  if (cap > kFirstCap) cap = kFirstCap;
  if (cap > limit) cap = limit;
  if (cap < 1) cap = 1;

  Scratch out;
  out.grow(cap, "ZLIB_UNCOMPRESS output");
  z_stream z{};
  z.zalloc = kwo_zlayer::zalloc;
  z.zfree = kwo_zlayer::zfree;
  if (inflateInit2(&z, wbits) != Z_OK) fail("Error in inflateInit2(), unable to uncompress.");
  ZEnd end{&z, false};
  const char *corrupt = "Unable to uncompress: Data or header is corrupted.";
  KWO_LONG64 used = 0, fed = 0;
  for (;;) {
    // New input is supplied only when the last piece is used up; fed counts bytes handed over, not
    // bytes consumed, so the unread rest is avail_in plus in_len - fed.
    if (z.avail_in == 0 && fed < in_len) {
      KWO_LONG64 left = in_len - fed;
      z.next_in = const_cast<Bytef *>(in + fed);
      z.avail_in = left > kPiece ? kPiece : static_cast<uInt>(left);
      fed += z.avail_in;
    }
    KWO_LONG64 room = out.cap - used;
    z.next_out = out.p + used;
    z.avail_out = room > kPiece ? kPiece : static_cast<uInt>(room);
    uInt before = z.avail_out;
    int r = inflate(&z, Z_NO_FLUSH);
    used += before - z.avail_out;
    // The buffer never exceeds limit + 1 bytes, so at most one byte too many is produced before
    // this stops the call.
    if (used > limit) {
      char text[160];
      std::snprintf(text, sizeof text, "Unable to uncompress: uncompressed data exceeds the size limit of %lld bytes.",
                    static_cast<long long>(limit));
      fail(text);
    }
    if (r == Z_STREAM_END) break;
    if (r == Z_OK) continue;
    // A full buffer alone is no reason to grow: inflate is called once more with no room and can
    // still reach Z_STREAM_END. Only when it reports no progress is there more output. From 16384
    // bytes the next size is 116384, since half would be less than 100000.
    if (r == Z_BUF_ERROR && z.avail_out == 0) {
      // Output full: grow by half (at least 100000 bytes, at most 2^30 at a
      // time), to one byte past the limit at most, which tells it was passed.
      // Growing only when full lets an exactly sized buffer become the result.
      KWO_LONG64 more = out.cap / 2;
      if (more > (KWO_LONG64{1} << 30)) more = KWO_LONG64{1} << 30;
      if (more < 100000) more = 100000;
      KWO_LONG64 next = out.cap + more;
      if (next > limit + 1) next = limit + 1;
      out.grow(next, "ZLIB_UNCOMPRESS output");
      continue;
    }
    // No progress is harmless while input remains to be supplied. With none left the data is
    // truncated and falls through to the failure, as do damaged data and a request for a
    // dictionary.
    if (r == Z_BUF_ERROR && (z.avail_in > 0 || fed < in_len)) continue;
    // Out of input before the stream ended (truncated), or damaged data.
    fail(corrupt);
  }
  end.live = false;
  if (inflateEnd(&z) != Z_OK) fail("Error in inflateEnd(), unable to uncompress.");

  // Only one member is accepted: with two joined together, the first stream ends while input is
  // left, and the call fails.
  if (kw.gzip) {
    // The member's data ends where its trailer begins.
    if (z.avail_in != 0 || fed < in_len) fail(corrupt);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (KWO_LONG64 k = 0; k < used;) {
      uInt piece = used - k > kPiece ? kPiece : static_cast<uInt>(used - k);
      crc = crc32(crc, out.p + k, piece);
      k += piece;
    }
    // The length is compared modulo 2^32, matching how the trailer stores it.
    if (static_cast<uint32_t>(crc) != gz_crc || static_cast<uint32_t>(used) != gz_size)
      fail("Unable to uncompress: GZIP CRC or length does not match the data.");
  }
  if (used % elt != 0) fail("Uncompressed data is not an even multiple of the data type.");
  const KWO_LONG64 n_elts = used / elt;
  // Compares totals only, so 12 elements fit [3,4] as well as [12]. As every dimension is
  // positive, an empty result also fails here when DIMENSIONS was given.
  if (kw.dims_there && n_elts != want_elts)
    fail("Number of elements in uncompressed data does not match DIMENSIONS.");
  if (used == 0) return KWO_GettmpNULL();
  if (!kw.dims_there) {
    ndims = 1;
    dims[0] = n_elts;
  }
  if (used == out.cap) {
    // The buffer has the result's size: it becomes the result's data.
    KWO_VARIABLE *res = KWO_ImportArray(ndims, dims, static_cast<int>(type), out.p,
                                        reinterpret_cast<void (*)(void)>(free_output), nullptr);
    // The array now owns the block and releases it through free_output; without this line Scratch
    // would free it as well.
    out.p = nullptr;
    return res;
  }
  // The buffer is larger than the data, so the result gets an array of its exact size and Scratch
  // frees the buffer.
  KWO_VARIABLE *res = nullptr;
  char *dst = KWO_MakeTempArray(static_cast<int>(type), ndims, dims, 0, &res);
  std::memcpy(dst, out.p, static_cast<size_t>(used));
  return res;
}

#define FUN(entry, name, lo, hi, fl) \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi, (fl) | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
// The 1, 1 in each entry is the argument range; both routines read plain[0] without testing it and
// depend on this.
KWO_SYSFUN_DEF2 zlib_functions[] = {
    FUN(zlib_compress, "ZLIB_COMPRESS", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(zlib_uncompress, "ZLIB_UNCOMPRESS", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
};
#undef FUN

}  // namespace

void kwo_register_zlib_routines(void) {
  KWO_SysRtnAdd(zlib_functions, 1, static_cast<int>(sizeof zlib_functions / sizeof zlib_functions[0]));
}
