// Compressed streams: the gzip layer of COMPRESS units (gzip files of one or
// more members; plain files are read as they are) and the per-record layer of
// compressed save files (each record body one zlib stream, record headers
// uncompressed). Both sit between a stream and its back end.
#include <unistd.h>
#include <atomic>
#include <algorithm>
#include <vector>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "files/zlayer.h"
#include "files/zlayer_int.h"
#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "kwo/streams.h"

// ---- shared: memory hooks, result texts, limits ----

namespace kwo_zlayer {

void *zalloc(void *, unsigned items, unsigned size) {
  return KWO_MemAllocMSG_INFO(static_cast<KWO_UMEMINT>(items) * size, "zlib startup");
}

void zfree(void *, void *p) { KWO_MemFree(p); }

const char *result_text(int code) {
  switch (code) {
    case Z_OK: return "stream OK";
    case Z_STREAM_END: return "stream end";
    case Z_NEED_DICT: return "need dictionary";
    case Z_ERRNO: return "system error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "memory error";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "version error";
    default: return "<unknown>";
  }
}

namespace {

// Decompression bombs: output held in memory (ZLIB_UNCOMPRESS, one record
// body) may use at most half of the physical memory, and never less than
// 256 MiB nor more than 64 GiB; one gzip stream, which is consumed piece by
// piece, may produce at most 1 TiB.
constexpr KWO_LONG64 kMemFloor = KWO_LONG64{256} << 20;
constexpr KWO_LONG64 kMemCap = KWO_LONG64{64} << 30;
constexpr KWO_LONG64 kStreamCap = KWO_LONG64{1} << 40;

KWO_LONG64 default_memory_limit() {
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  KWO_LONG64 half = pages > 0 && page > 0 ? static_cast<KWO_LONG64>(pages) / 2 * page : kMemCap;
  return half < kMemFloor ? kMemFloor : half > kMemCap ? kMemCap : half;
}

Limits g_limits{0, 0};

}  // namespace

Limits limits() {
  if (g_limits.memory == 0) g_limits.memory = default_memory_limit();
  if (g_limits.stream == 0) g_limits.stream = kStreamCap;
  return g_limits;
}

void set_limits(KWO_LONG64 memory, KWO_LONG64 stream) {
  g_limits.memory = memory;
  g_limits.stream = stream;
}

}  // namespace kwo_zlayer

using kwo_zlayer::result_text;

namespace {

constexpr int kBufSize = 16384;
constexpr uInt kPiece = 0xFFFFFFFFu;  // most bytes zlib takes or gives at once
constexpr int kLimitHit = -100;       // not a zlib code: the output limit was reached

const char *const kLimitText = "uncompressed data exceeds the size limit";

KWO_MSG_ERRSTATE *rec_of(KWO_MSG_ERRSTATE *err) { return err ? err : KWO_MessageGlobalErrstate(); }
int recorded(const KWO_MSG_ERRSTATE *e) { return e->global_code ? e->code : 0; }

// Message code (-273 or -274) with a text, the system error when given.
void report(KWO_SFILE *s, int code, const char *text, int syserr, int action, KWO_MSG_ERRSTATE *err) {
  char ftext[KWO_MSG_FILENAME_BUFLEN];
  KWO_MessageFileName(code, s->unit, s->name, ftext);
  KWO_MessageSyscode2(code, syserr ? KWO_MSG_SYSCODE_ERRNO : KWO_MSG_SYSCODE_NONE, syserr, action, err, text,
                      ftext);
}

void report_eof(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  char ftext[KWO_MSG_FILENAME_BUFLEN];
  KWO_MessageFileName(KWO_M_FILE_EOF, s->unit, s->name, ftext);
  KWO_MessageSyscode2(KWO_M_FILE_EOF, KWO_MSG_SYSCODE_NONE, 0, action, err, ftext);
}

void report_nomem(const char *what, int action, KWO_MSG_ERRSTATE *err) {
  KWO_MessageSyscode2(KWO_M_CNTGETMEM, KWO_MSG_SYSCODE_NONE, 0, action, err, what);
}

// Back-end transfers. A failure other than end of file gives its C error
// number (EIO when the back end gave none); end of file gives 0 bytes.
struct BackIo {
  KWO_MEMINT n = 0;
  bool eof = false;
  int syserr = 0;
  bool failed = false;
};

BackIo back_read(KWO_SFILE *s, void *buf, KWO_MEMINT n, int partial) {
  KWO_MSG_ERRSTATE scratch;
  scratch.code = scratch.global_code = 0;
  BackIo r;
  r.n = s->ops->read(buf, 1, n, s, partial, MSG_SUPPRESS, &scratch);
  if (r.n < 0) r.n = 0;
  int code = recorded(&scratch);
  if (code == KWO_M_FILE_EOF) {
    r.eof = true;
  } else if (code != 0) {
    r.failed = true;
    r.syserr = scratch.sys_code_type == KWO_MSG_SYSCODE_ERRNO && scratch.sys_code ? scratch.sys_code : EIO;
  } else if (r.n == 0) {
    r.eof = true;
  }
  return r;
}

BackIo back_write(KWO_SFILE *s, const void *buf, KWO_MEMINT n) {
  KWO_MSG_ERRSTATE scratch;
  scratch.code = scratch.global_code = 0;
  BackIo r;
  if (n <= 0) return r;
  r.n = s->ops->write(buf, 1, n, s, MSG_SUPPRESS, &scratch);
  if (r.n != n) {
    r.failed = true;
    r.syserr = scratch.sys_code_type == KWO_MSG_SYSCODE_ERRNO && scratch.sys_code ? scratch.sys_code : EIO;
  }
  return r;
}

KWO_FILEINT back_tell(KWO_SFILE *s) {
  KWO_MSG_ERRSTATE scratch;
  scratch.code = scratch.global_code = 0;
  return s->ops->tell ? s->ops->tell(s, MSG_SUPPRESS, &scratch) : -1;
}

bool back_seek(KWO_SFILE *s, KWO_FILEINT pos) {
  KWO_MSG_ERRSTATE scratch;
  scratch.code = scratch.global_code = 0;
  return s->ops->seek && s->ops->seek(s, pos, 0, MSG_SUPPRESS, &scratch) >= 0;
}

void put_le32(UCHAR *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<UCHAR>(v >> (8 * i));
}

// ======================================================================
// gzip layer
// ======================================================================

constexpr int kGzHeadCrc = 0x02, kGzExtra = 0x04, kGzName = 0x08, kGzComment = 0x10, kGzReserved = 0xE0;

struct GzState {
  z_stream z;
  int last;         // last zlib result (or kLimitHit)
  int eof;          // no more input from the back end
  KWO_SFILE *s;
  Bytef *inbuf;     // reading
  Bytef *outbuf;    // writing
  uLong crc;        // CRC-32 of the uncompressed bytes of the current member
  int transparent;  // not gzip: read as it is
  char mode;        // 'r' or 'w'
  KWO_LONG64 start; // file offset of the first compressed byte
  KWO_LONG64 in;    // bytes into zlib
  KWO_LONG64 out;   // bytes out of zlib
  KWO_LONG64 member_out;  // uncompressed bytes of the current member
  Bytef *seekbuf;   // zeros (writing) or scratch (reading) for seeks
  int syserr;       // C error of the last "system error"
  int zinit;        // inflate or deflate was set up
};

GzState *gz(KWO_SFILE *s) { return static_cast<GzState *>(s->zstate); }

// Reports the state's last error.
void gz_report(GzState *g, int action, KWO_MSG_ERRSTATE *err) {
  if (g->last == kLimitHit)
    report(g->s, KWO_M_FILE_GZIP_ERR, kLimitText, 0, action, err);
  else if (g->last == Z_STREAM_END)
    report_eof(g->s, action, err);
  else if (g->last != Z_OK)
    report(g->s, KWO_M_FILE_GZIP_ERR, result_text(g->last), g->last == Z_ERRNO ? g->syserr : 0, action, err);
}

// Fills the input buffer when empty; false at the end of input or on error.
bool gz_fill(GzState *g) {
  if (g->z.avail_in > 0) return true;
  if (g->eof) return false;
  BackIo r = back_read(g->s, g->inbuf, kBufSize, 1);
  if (r.failed) {
    g->last = Z_ERRNO;
    g->syserr = r.syserr;
    g->eof = 1;
    return false;
  }
  if (r.n == 0) {
    g->eof = 1;
    return false;
  }
  g->z.next_in = g->inbuf;
  g->z.avail_in = static_cast<uInt>(r.n);
  return true;
}

// One byte of input, -1 at the end (or on error).
int gz_byte(GzState *g) {
  if (!gz_fill(g)) return -1;
  g->z.avail_in--;
  return *g->z.next_in++;
}

// Four bytes little-endian; false at the end of input.
bool gz_le32(GzState *g, uint32_t *v) {
  uint32_t x = 0;
  for (int i = 0; i < 4; ++i) {
    int c = gz_byte(g);
    if (c < 0) return false;
    x |= static_cast<uint32_t>(c) << (8 * i);
  }
  *v = x;
  return true;
}

// Checks a member header at the current input. first: the start of the
// file, where input that is not gzip is read as it is; after a member only
// the end of the input or another member may follow.
void gz_check_header(GzState *g, bool first) {
  // At least two bytes buffered, unless the input ends.
  if (g->z.avail_in < 2 && !g->eof) {
    if (g->z.avail_in == 1) g->inbuf[0] = *g->z.next_in;
    uInt have = g->z.avail_in;
    BackIo r = back_read(g->s, g->inbuf + have, kBufSize - have, 1);
    if (r.failed) {
      g->last = Z_ERRNO;
      g->syserr = r.syserr;
      return;
    }
    if (r.n == 0) g->eof = 1;
    g->z.next_in = g->inbuf;
    g->z.avail_in = have + static_cast<uInt>(r.n);
    // A partial read may bring one byte: try once more for the second.
    if (g->z.avail_in == 1 && !g->eof) {
      r = back_read(g->s, g->inbuf + 1, kBufSize - 1, 1);
      if (r.failed) {
        g->last = Z_ERRNO;
        g->syserr = r.syserr;
        return;
      }
      if (r.n == 0) g->eof = 1;
      g->z.avail_in += static_cast<uInt>(r.n);
    }
  }
  if (g->z.avail_in == 0) {
    g->last = Z_STREAM_END;
    return;
  }
  if (g->z.avail_in < 2 || g->z.next_in[0] != 0x1F || g->z.next_in[1] != 0x8B) {
    if (first) {
      g->transparent = 1;
      g->last = Z_OK;
    } else {
      g->last = Z_DATA_ERROR;  // trailing bytes that are not a member
    }
    return;
  }
  g->z.avail_in -= 2;
  g->z.next_in += 2;
  int method = gz_byte(g), flags = gz_byte(g);
  if (method != Z_DEFLATED || flags < 0 || (flags & kGzReserved)) {
    g->last = g->last == Z_ERRNO ? Z_ERRNO : Z_DATA_ERROR;
    return;
  }
  bool short_input = false;
  for (int i = 0; i < 6; ++i) short_input |= gz_byte(g) < 0;
  if (flags & kGzExtra) {
    int lo = gz_byte(g), hi = gz_byte(g);
    short_input |= lo < 0 || hi < 0;
    for (int len = short_input ? 0 : lo | (hi << 8); len > 0 && !short_input; --len) short_input |= gz_byte(g) < 0;
  }
  for (int bit : {kGzName, kGzComment}) {
    if (!(flags & bit) || short_input) continue;
    int c;
    while ((c = gz_byte(g)) > 0) {
    }
    short_input |= c < 0;
  }
  if ((flags & kGzHeadCrc) && !short_input) short_input = gz_byte(g) < 0 || gz_byte(g) < 0;
  if (g->last == Z_ERRNO) return;
  g->last = short_input ? Z_DATA_ERROR : Z_OK;
}

void gz_release(KWO_SFILE *s) {
  GzState *g = gz(s);
  if (!g) return;
  if (g->zinit) {
    if (g->mode == 'w')
      deflateEnd(&g->z);
    else
      inflateEnd(&g->z);
    g->zinit = 0;
  }
  if (g->inbuf) KWO_MemFree(g->inbuf);
  if (g->outbuf) KWO_MemFree(g->outbuf);
  if (g->seekbuf) KWO_MemFree(g->seekbuf);
  g->inbuf = g->outbuf = g->seekbuf = nullptr;
  s->zstate = nullptr;
}

// After the end of a member's data: its trailer (CRC-32 and length of the
// uncompressed data) must match; then another member or the end follows.
void gz_member_end(GzState *g) {
  uint32_t crc = 0, size = 0;
  if (!gz_le32(g, &crc) || !gz_le32(g, &size) || crc != static_cast<uint32_t>(g->crc) ||
      size != static_cast<uint32_t>(g->member_out)) {
    if (g->last == Z_OK) g->last = Z_DATA_ERROR;
    return;
  }
  gz_check_header(g, false);
  if (g->last == Z_OK) {  // another member follows
    inflateReset(&g->z);
    g->crc = crc32(0L, Z_NULL, 0);
    g->member_out = 0;
  }
}

// Inflates up to len bytes into buf; the bytes produced (errors stay in g->last).
KWO_MEMINT gz_inflate(GzState *g, Bytef *buf, KWO_MEMINT len) {
  const KWO_LONG64 cap = kwo_zlayer::limits().stream;
  if (g->out >= cap) {
    g->last = kLimitHit;
    return 0;
  }
  // Asked for more than the limit leaves: the limit is reached at once.
  const bool clamped = len > cap - g->out;
  if (clamped) len = cap - g->out;
  KWO_MEMINT produced = 0;
  while (produced < len && g->last == Z_OK) {
    KWO_MEMINT want = len - produced;
    uInt piece = want > kPiece ? kPiece : static_cast<uInt>(want);
    Bytef *chunk = buf + produced;
    if (g->transparent) {
      // Buffered input first, then straight from the back end.
      uInt k = g->z.avail_in < piece ? g->z.avail_in : piece;
      if (k) {
        std::memcpy(chunk, g->z.next_in, k);
        g->z.next_in += k;
        g->z.avail_in -= k;
      }
      KWO_MEMINT got = k;
      if (got < piece && !g->eof) {
        BackIo r = back_read(g->s, chunk + got, piece - got, 0);
        if (r.failed) {
          g->last = Z_ERRNO;
          g->syserr = r.syserr;
        }
        if (r.n == 0) g->eof = 1;
        got += r.n;
      }
      produced += got;
      g->in += got;
      g->out += got;
      if (got == 0) break;
      continue;
    }
    g->z.next_out = chunk;
    g->z.avail_out = piece;
    while (g->z.avail_out > 0 && g->last == Z_OK) {
      if (g->z.avail_in == 0 && !gz_fill(g)) {
        // The input ended inside a member: truncated data.
        if (g->last == Z_OK) g->last = Z_DATA_ERROR;
        break;
      }
      uInt in_before = g->z.avail_in;
      Bytef *out_before = g->z.next_out;
      int r = inflate(&g->z, Z_NO_FLUSH);
      g->in += in_before - g->z.avail_in;
      uInt made = static_cast<uInt>(g->z.next_out - out_before);
      g->crc = crc32(g->crc, out_before, made);
      g->member_out += made;
      if (r == Z_BUF_ERROR && g->z.avail_in == 0) continue;  // needs input
      if (r == Z_STREAM_END) {
        gz_member_end(g);
        continue;
      }
      if (r != Z_OK) {
        g->last = r == Z_NEED_DICT ? Z_DATA_ERROR : r;
        break;
      }
    }
    // Output full: when the member ends right here, its trailer is checked
    // now, so that a damaged member fails the read that delivered its end.
    if (g->z.avail_out == 0 && g->last == Z_OK && (g->z.avail_in > 0 || gz_fill(g))) {
      uInt in_before = g->z.avail_in;
      int r = inflate(&g->z, Z_NO_FLUSH);
      g->in += in_before - g->z.avail_in;
      if (r == Z_STREAM_END)
        gz_member_end(g);
      else if (r != Z_OK && r != Z_BUF_ERROR)
        g->last = r == Z_NEED_DICT ? Z_DATA_ERROR : r;
    }
    KWO_MEMINT made = static_cast<KWO_MEMINT>(g->z.next_out - chunk);
    produced += made;
    g->out += made;
    if (made < static_cast<KWO_MEMINT>(piece)) break;
  }
  if (clamped && produced == len && g->last == Z_OK) g->last = kLimitHit;
  return produced;
}

// ---- large writes: pieces deflated side by side over the thread pool ----
// A write of several megabytes is cut into 1 MB pieces that the pool's
// threads deflate at the same level at once, each primed with the 32 KB
// before it and ended with a sync flush, so that the pieces, written in
// order, form one valid deflate stream. The layer's own deflater is reset
// with a full flush first, so nothing after the pieces refers back across
// them. Both layers use it: the gzip layer sums the pieces' CRC-32, the
// per-record layer their Adler-32.
constexpr KWO_MEMINT kParPiece = KWO_MEMINT(1) << 20;
constexpr KWO_MEMINT kParMin = 4 * kParPiece;
constexpr uInt kParDict = 32768;

enum class Sum { Crc32, Adler32 };

struct ParBatch {
  const Bytef *data;
  KWO_MEMINT len;
  KWO_MEMINT npieces;
  bool prior;  // data of an earlier batch lies before this one
  Sum sum;
  std::atomic<KWO_MEMINT> next{0};
  std::vector<std::vector<Bytef>> out;
  std::vector<uLong> sums;
  std::vector<int> failed;
};
struct ParWork {
  ParBatch *batch;
};

KWO_LONG64 par_deflate_work(void *arg) {
  ParBatch *b = static_cast<ParWork *>(arg)->batch;
  for (;;) {
    const KWO_MEMINT i = b->next.fetch_add(1);
    if (i >= b->npieces) break;
    const Bytef *p = b->data + i * kParPiece;
    const KWO_MEMINT n = std::min(kParPiece, b->len - i * kParPiece);
    z_stream z{};  // the C library's allocator: no core messages from pool threads
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      b->failed[i] = Z_MEM_ERROR;
      continue;
    }
    if (i > 0 || b->prior) deflateSetDictionary(&z, p - kParDict, kParDict);
    std::vector<Bytef> &o = b->out[i];
    o.resize(deflateBound(&z, static_cast<uLong>(n)) + 64);
    z.next_in = const_cast<Bytef *>(p);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = o.data();
    z.avail_out = static_cast<uInt>(o.size());
    int r = deflate(&z, Z_SYNC_FLUSH);
    if (r != Z_OK || z.avail_in != 0) b->failed[i] = r == Z_OK ? Z_BUF_ERROR : r;
    o.resize(o.size() - z.avail_out);
    deflateEnd(&z);
    b->sums[i] = b->sum == Sum::Crc32 ? crc32_z(0, p, static_cast<size_t>(n)) : adler32_z(1, p, static_cast<size_t>(n));
  }
  return 0;
}

// Whether a write of len bytes goes over the pool.
bool par_usable(KWO_MEMINT len) {
  if (len < kParMin) return false;
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  return st.nthreads > 1 && !st.failed;
}

// Deflates len bytes over the pool in batches, after the caller's full
// flush. Each piece's output goes in order to put(bytes, n) (false stops
// with Z_ERRNO), its sum and length to sum(value, n). 0 or a zlib code.
template <class Put, class Combine>
int deflate_parallel(const Bytef *buf, KWO_MEMINT len, Sum sum, Put put, Combine combine) {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  const int nt = st.nthreads > 1 ? st.nthreads : 1;
  const KWO_MEMINT per_batch = static_cast<KWO_MEMINT>(nt) * 4;
  KWO_MEMINT done = 0;
  while (done < len) {
    ParBatch b;
    b.data = buf + done;
    const KWO_MEMINT pieces_left = (len - done + kParPiece - 1) / kParPiece;
    b.npieces = std::min(per_batch, pieces_left);
    b.len = std::min(len - done, b.npieces * kParPiece);
    b.sum = sum;
    b.out.resize(static_cast<size_t>(b.npieces));
    b.sums.assign(static_cast<size_t>(b.npieces), 0);
    b.failed.assign(static_cast<size_t>(b.npieces), 0);
    b.prior = done > 0;
    std::vector<ParWork> work(static_cast<size_t>(nt), ParWork{&b});
    if (nt < 2 || !KWO_TpoolDoWork(par_deflate_work, nt, work.data(), sizeof(ParWork), nullptr, MSG_SUPPRESS, nullptr))
      par_deflate_work(&work[0]);  // the pool refused: this thread does every piece
    for (KWO_MEMINT i = 0; i < b.npieces; i++) {
      if (int f = b.failed[static_cast<size_t>(i)]) return f;
      const std::vector<Bytef> &o = b.out[static_cast<size_t>(i)];
      if (!put(o.data(), static_cast<KWO_MEMINT>(o.size()))) return Z_ERRNO;
      combine(b.sums[static_cast<size_t>(i)], std::min(kParPiece, b.len - i * kParPiece));
    }
    done += b.len;
  }
  return Z_OK;
}

int gz_do_flush(GzState *g, int mode);

// Deflates len bytes over the pool; false when the pool cannot be used,
// and the caller goes on alone.
bool gz_deflate_parallel(GzState *g, const Bytef *buf, KWO_MEMINT len) {
  if (!par_usable(len)) return false;
  if (gz_do_flush(g, Z_FULL_FLUSH) != Z_OK) return true;  // g->last tells the caller
  int r = deflate_parallel(
      buf, len, Sum::Crc32,
      [&](const Bytef *p, KWO_MEMINT n) {
        BackIo w = back_write(g->s, p, n);
        if (w.failed) g->syserr = w.syserr;
        return !w.failed;
      },
      [&](uLong crc, KWO_MEMINT n) {
        g->crc = crc32_combine64(g->crc, crc, static_cast<z_off64_t>(n));
        g->in += n;
      });
  if (r != Z_OK) g->last = r;
  return true;
}

KWO_MEMINT gz_deflate(GzState *g, const Bytef *buf, KWO_MEMINT len) {
  if (len >= kParMin) {
    const KWO_LONG64 before = g->in;
    if (gz_deflate_parallel(g, buf, len)) return g->in - before;
  }
  KWO_MEMINT taken = 0;
  while (taken < len && g->last == Z_OK) {
    KWO_MEMINT want = len - taken;
    uInt piece = want > kPiece ? kPiece : static_cast<uInt>(want);
    g->z.next_in = const_cast<Bytef *>(buf + taken);
    g->z.avail_in = piece;
    while (g->z.avail_in > 0) {
      if (g->z.avail_out == 0) {
        BackIo r = back_write(g->s, g->outbuf, kBufSize);
        if (r.failed) {
          g->last = Z_ERRNO;
          g->syserr = r.syserr;
          break;
        }
        g->z.next_out = g->outbuf;
        g->z.avail_out = kBufSize;
      }
      int r = deflate(&g->z, Z_NO_FLUSH);
      if (r != Z_OK) {
        g->last = r;
        break;
      }
    }
    uInt used = piece - g->z.avail_in;
    g->crc = crc32(g->crc, buf + taken, used);
    g->in += used;
    taken += used;
    if (used < piece) break;
  }
  return taken;
}

int gz_do_flush(GzState *g, int mode) {
  g->z.avail_in = 0;
  bool done = false;
  for (;;) {
    uInt len = kBufSize - g->z.avail_out;
    if (len != 0) {
      BackIo r = back_write(g->s, g->outbuf, len);
      if (r.failed) {
        g->last = Z_ERRNO;
        g->syserr = r.syserr;
        return Z_ERRNO;
      }
      g->z.next_out = g->outbuf;
      g->z.avail_out = kBufSize;
    }
    if (done) break;
    int r = deflate(&g->z, mode);
    if (len == 0 && r == Z_BUF_ERROR) r = Z_OK;  // nothing was pending
    g->last = r;
    done = g->z.avail_out != 0 || r == Z_STREAM_END;
    if (r != Z_OK && r != Z_STREAM_END) break;
  }
  return g->last == Z_STREAM_END ? Z_OK : g->last;
}

// Reading: back to the first byte, as after the start.
bool gz_rewind(GzState *g) {
  g->last = Z_OK;
  g->eof = 0;
  g->z.avail_in = 0;
  g->z.next_in = g->inbuf;
  g->crc = crc32(0L, Z_NULL, 0);
  g->member_out = 0;
  if (!g->transparent) inflateReset(&g->z);
  g->in = g->out = 0;
  if (!back_seek(g->s, g->start)) {
    g->last = Z_ERRNO;
    g->syserr = errno ? errno : ESPIPE;
    return false;
  }
  return true;
}

}  // namespace

KWO_MEMINT kwo_zgzip_state_size(void) { return static_cast<KWO_MEMINT>((sizeof(GzState) + 7) & ~size_t{7}); }

int kwo_zgzip_start(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  GzState *g = gz(s);
  if (!g) {
    report(s, KWO_M_FILE_GZIP_ERR, "initializing gzip descriptor", 0, action, err);
    return 0;
  }
  std::memset(static_cast<void *>(g), 0, sizeof *g);
  g->s = s;
  g->mode = (s->access & (KWO_FA_WRITE | KWO_FA_NEW | KWO_FA_APPEND)) ? 'w' : 'r';
  g->z.zalloc = kwo_zlayer::zalloc;
  g->z.zfree = kwo_zlayer::zfree;
  g->crc = crc32(0L, Z_NULL, 0);
  int r;
  if (g->mode == 'w') {
    g->outbuf = static_cast<Bytef *>(KWO_MemAllocMSG_INFO(kBufSize, "gzip output buffer"));
    r = g->outbuf ? deflateInit2(&g->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY)
                  : Z_MEM_ERROR;
    g->z.next_out = g->outbuf;
    g->z.avail_out = kBufSize;
  } else {
    g->inbuf = static_cast<Bytef *>(KWO_MemAllocMSG_INFO(kBufSize, "gzip input buffer"));
    g->z.next_in = g->inbuf;
    r = g->inbuf ? inflateInit2(&g->z, -MAX_WBITS) : Z_MEM_ERROR;
  }
  if (r != Z_OK) {
    gz_release(s);
    report(s, KWO_M_FILE_GZIP_ERR, "initializing gzip descriptor", 0, action, err);
    return 0;
  }
  g->zinit = 1;
  if (g->mode == 'w') {
    UCHAR head[10] = {0x1F, 0x8B, Z_DEFLATED, 0, 0, 0, 0, 0, 0, 10};
    put_le32(head + 4, static_cast<uint32_t>(std::time(nullptr)));
    BackIo w = back_write(s, head, sizeof head);
    if (w.failed) {
      gz_release(s);
      report(s, KWO_M_FILE_GZIP_ERR, "writing gzip header", w.syserr, action, err);
      return 0;
    }
    g->start = 10;
    return 1;
  }
  KWO_FILEINT pos = back_tell(s);
  // A damaged first header is reported by the first read.
  gz_check_header(g, true);
  if (g->transparent) {
    g->start = pos > 0 ? pos : 0;
  } else {
    KWO_FILEINT now = back_tell(s);
    g->start = now >= 0 ? now - g->z.avail_in : 0;
  }
  return 1;
}

KWO_MEMINT kwo_zgzip_read(KWO_SFILE *s, void *buf, KWO_MEMINT count, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  GzState *g = gz(s);
  if (!g || g->mode != 'r') {
    report(s, KWO_M_FILE_GZIP_ERR, result_text(Z_STREAM_ERROR), 0, action, err);
    return -1;
  }
  if (g->last == Z_STREAM_END) {
    if (count <= 0) return 0;
    report_eof(s, action, err);
    return 0;
  }
  if (g->last != Z_OK) {
    gz_report(g, action, err);
    return -1;
  }
  if (count <= 0) return 0;
  KWO_MEMINT n = gz_inflate(g, static_cast<Bytef *>(buf), count);
  if (n == 0) {
    // Nothing produced: say why now rather than at the next call.
    if (g->last == Z_OK || g->last == Z_STREAM_END) {
      g->last = Z_STREAM_END;
      report_eof(s, action, err);
      return 0;
    }
    gz_report(g, action, err);
    return -1;
  }
  // A damaged member found in this call fails this call: the bytes it gave
  // are not to be taken as good data.
  if (g->last != Z_OK && g->last != Z_STREAM_END) gz_report(g, action, err);
  return n;
}

KWO_MEMINT kwo_zgzip_write(KWO_SFILE *s, const void *buf, KWO_MEMINT count, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  GzState *g = gz(s);
  if (!g || g->mode != 'w') {
    report(s, KWO_M_FILE_GZIP_ERR, result_text(Z_STREAM_ERROR), 0, action, err);
    return -1;
  }
  if (g->last != Z_OK) {
    gz_report(g, action, err);
    return -1;
  }
  KWO_MEMINT n = gz_deflate(g, static_cast<const Bytef *>(buf), count);
  if (g->last != Z_OK) gz_report(g, action, err);
  return n;
}

int kwo_zgzip_flush(KWO_SFILE *s, int mode, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  GzState *g = gz(s);
  if (!g || g->mode != 'w') {
    report(s, KWO_M_FILE_GZIP_ERR, result_text(Z_STREAM_ERROR), 0, action, err);
    return 0;
  }
  if (gz_do_flush(g, mode) != Z_OK) {
    gz_report(g, action, err);
    return 0;
  }
  return 1;
}

KWO_FILEINT kwo_zgzip_seek(KWO_SFILE *s, KWO_FILEINT offset, int whence, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  GzState *g = gz(s);
  if (!g || whence == 2) return -1;
  if (whence == 1 && offset == 0) return g->mode == 'w' ? g->in : g->out;  // tell
  if (g->mode == 'w') {
    if (g->last != Z_OK) {
      gz_report(g, action, err);
      return -1;
    }
    if (whence == 0) offset -= g->in;
    if (offset < 0) return -1;
    if (offset > 0 && !g->seekbuf) {
      g->seekbuf = static_cast<Bytef *>(KWO_MemAllocQuiet(kBufSize));
      if (!g->seekbuf) {
        report_nomem("gzip in seek buffer", action, err);
        return -1;
      }
      std::memset(g->seekbuf, 0, kBufSize);
    }
    while (offset > 0) {
      KWO_MEMINT k = offset < kBufSize ? offset : kBufSize;
      if (gz_deflate(g, g->seekbuf, k) != k) {
        gz_report(g, action, err);
        return -1;
      }
      offset -= k;
    }
    return g->in;
  }
  if (whence == 1) offset += g->out;
  if (offset < 0) return -1;
  if (g->transparent) {
    g->z.avail_in = 0;
    g->z.next_in = g->inbuf;
    g->eof = 0;
    g->last = Z_OK;
    if (!back_seek(s, g->start + offset)) return -1;
    g->in = g->out = offset;
    return offset;
  }
  // Backward (or after an error): rewind, which clears the error.
  if ((offset < g->out || (g->last != Z_OK && g->last != Z_STREAM_END)) && !gz_rewind(g)) {
    gz_report(g, action, err);
    return -1;
  }
  if (offset > g->out && !g->seekbuf) {
    g->seekbuf = static_cast<Bytef *>(KWO_MemAllocQuiet(kBufSize));
    if (!g->seekbuf) {
      report_nomem("gzip out seek buffer", action, err);
      return -1;
    }
  }
  while (g->out < offset && g->last == Z_OK) {
    KWO_LONG64 k = offset - g->out < kBufSize ? offset - g->out : kBufSize;
    if (gz_inflate(g, g->seekbuf, k) == 0) break;
  }
  if (g->last != Z_OK && g->last != Z_STREAM_END) {
    gz_report(g, action, err);
    return -1;
  }
  return g->out;
}

KWO_FILEINT kwo_zgzip_tell(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  return kwo_zgzip_seek(s, 0, 1, action, err);
}

int kwo_zgzip_eof(KWO_SFILE *s) {
  GzState *g = gz(s);
  if (!g || g->mode != 'r') return 0;
  if (g->last == Z_STREAM_END) return 1;
  return g->eof && g->z.avail_in == 0 && g->transparent;
}

int kwo_zgzip_close(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  GzState *g = gz(s);
  if (!g) return 1;
  KWO_MSG_ERRSTATE *rec = rec_of(err);
  bool failed = false;
  if (g->mode == 'w') {
    if (g->last == Z_OK && gz_do_flush(g, Z_FINISH) == Z_OK) {
      UCHAR trailer[8];
      put_le32(trailer, static_cast<uint32_t>(g->crc));
      put_le32(trailer + 4, static_cast<uint32_t>(g->in));
      BackIo w = back_write(s, trailer, sizeof trailer);
      if (w.failed) {
        g->last = Z_ERRNO;
        g->syserr = w.syserr;
        gz_report(g, MSG_SUPPRESS, rec);
        failed = true;
      }
    } else {
      gz_report(g, MSG_SUPPRESS, rec);
      failed = true;
    }
  }
  // A read error was reported by the read that met it; closing the input
  // does not report it again.
  int r = g->mode == 'w' ? deflateEnd(&g->z) : inflateEnd(&g->z);
  g->zinit = 0;
  // A failed final flush leaves deflate with data: its end result says so
  // again and is not reported twice.
  if (!failed && r != Z_OK) {
    report(s, KWO_M_FILE_GZIP_ERR, result_text(r), 0, MSG_SUPPRESS, rec);
    failed = true;
  }
  gz_release(s);
  if (failed) KWO_MessageThrowErrstate(action, rec);
  return failed ? 0 : 1;
}

// ======================================================================
// per-record layer
// ======================================================================

namespace {

struct RecState {
  z_stream z;
  int ended;            // the record's zlib stream ended (last result)
  int transform;        // the current record passes through the keyed transform
  KWO_LONG64 left;      // compressed bytes of the record not yet handed to inflate
  UCHAR *buf;           // buffer start
  UCHAR *data_end;      // reading: end of the buffered input
  KWO_MEMINT size;
  UCHAR *pos;           // reading: next buffered byte not handed to inflate
  int writing;
  int own_buf;          // the layer allocated the buffer
  int zinit;
  KWO_LONG64 body_out;  // uncompressed bytes of the current record
  // Reading: inflate leaves the Adler-32 check to the layer, which sums
  // large outputs over the thread pool. The trailer is the last four bytes
  // inflate took: those of the current input piece, after `tail` (the last
  // bytes of the pieces before it).
  uLong check;          // Adler-32 of the record's output so far
  int checked;          // the record's trailer was compared
  int tail_n;
  UCHAR tail[4];
  const UCHAR *piece;   // start of the input piece handed to inflate
  // Reading a large record: its compressed rest read at once (the input of
  // the parallel inflate, then of the serial one); `raw` once inflate runs
  // raw after a parallel stretch (the layer then takes the trailer itself).
  UCHAR *whole, *whole_end;
  int raw;
  // Writing: the layer deflates raw and frames each record's zlib stream
  // itself (header, Adler-32 of the record's input in `check`), so that
  // large writes can be deflated in pieces over the thread pool.
  KWO_LONG64 flushed;   // file offset of buf[0] when base_known
  int base_known;
  int head_due;         // the record's zlib header is not written yet
};

RecState *zr(KWO_SFILE *s) { return static_cast<RecState *>(s->zstate); }

void zr_report(KWO_SFILE *s, const char *text, int syserr, int action, KWO_MSG_ERRSTATE *err) {
  report(s, KWO_M_FILE_ZLIB_ERR, text, syserr, action, err);
}

// Keeps the last bytes inflate took from the piece it used up.
void zr_keep_tail(RecState *r) {
  if (!r->piece) return;
  const UCHAR *p = r->z.next_in - r->piece > 4 ? r->z.next_in - 4 : r->piece;
  for (; p < r->z.next_in; p++) {
    if (r->tail_n == 4) {
      std::memmove(r->tail, r->tail + 1, 3);
      r->tail_n = 3;
    }
    r->tail[r->tail_n++] = *p;
  }
  r->piece = nullptr;
}

// At the end of the record's stream: the trailer against the sum of the output.
bool zr_trailer_ok(RecState *r) {
  zr_keep_tail(r);
  r->checked = 1;
  if (r->tail_n < 4) return false;
  const UCHAR *t = r->tail;
  uLong want = ((uLong)t[0] << 24) | ((uLong)t[1] << 16) | ((uLong)t[2] << 8) | t[3];
  return want == r->check;
}

// Reading: hands the next compressed bytes of the record to inflate.
// 1 done, 0 the record's data (or the file) ended, -1 back-end error (syserr set).
int zr_refill(KWO_SFILE *s, RecState *r, int *syserr) {
  if (r->z.avail_in > 0) return 1;
  if (r->left <= 0) return 0;
  if (r->pos == r->data_end) {
    // The last bytes inflate took are kept before the buffer is read over
    // (the trailer of a record whose last piece is shorter than it).
    zr_keep_tail(r);
    r->piece = nullptr;
    BackIo io = back_read(s, r->buf, r->size, 1);
    if (io.failed) {
      *syserr = io.syserr;
      return -1;
    }
    if (io.n == 0) return 0;
    r->pos = r->buf;
    r->data_end = r->buf + io.n;
  }
  KWO_LONG64 k = r->data_end - r->pos;
  if (k > r->left) k = r->left;
  if (k > static_cast<KWO_LONG64>(kPiece)) k = kPiece;
  if (r->transform) KWO_SFileTransformBytes(s, r->pos, k);
  zr_keep_tail(r);
  r->piece = r->pos;
  r->z.next_in = r->pos;
  r->z.avail_in = static_cast<uInt>(k);
  r->pos += k;
  r->left -= k;
  return 1;
}

// Frees a large record's compressed bytes once none of them is left to read.
void zr_drop_whole(RecState *r) {
  if (!r->whole) return;
  const bool reading_it = r->data_end > r->whole && r->data_end <= r->whole_end;
  if (reading_it && r->pos != r->data_end) return;
  if (reading_it) {
    r->pos = r->data_end = r->buf;
    r->z.avail_in = 0;
  }
  r->piece = nullptr;
  std::free(r->whole);
  r->whole = r->whole_end = nullptr;
}

// At the end of the record's stream: a raw inflate stops before the
// trailer, which is taken here; then the trailer against the output's sum.
bool zr_end_ok(KWO_SFILE *s, RecState *r) {
  for (int need = r->raw ? 4 : 0; need > 0;) {
    int syserr = 0;
    if (r->z.avail_in == 0 && zr_refill(s, r, &syserr) <= 0) break;
    const int k = r->z.avail_in < static_cast<uInt>(need) ? static_cast<int>(r->z.avail_in) : need;
    r->z.next_in += k;
    r->z.avail_in -= static_cast<uInt>(k);
    need -= k;
  }
  return zr_trailer_ok(r);
}

// ---- parallel inflate of large records ----
//
// SAVE deflates a large block in pieces over the pool; each piece ends at a
// sync flush (an empty stored block, bytes 00 00 FF FF on a byte boundary)
// and may refer back into the 32 KB before it. The reader finds candidate
// piece ends by those bytes and inflates the pieces side by side, each
// twice with two made-up 32 KB windows: an output byte equal in both runs
// comes from the piece's own data; one that differs was copied from the
// window, and its two values name the window position. A serial pass then
// fills those bytes from the real output before the piece. A piece is
// taken only if its inflate uses exactly its bytes and stops at a block
// end on a byte boundary, so every piece taken starts where a block of the
// real stream starts: the pieces decode the stream exactly as one serial
// inflate would. A candidate not taken (a damaged piece, one too large,
// sync bytes that stood inside stored data) is inflated serially from the
// last piece taken on to the next sync point, and the pieces go on from
// there; without candidates the serial inflate does it all. The record's
// Adler-32 is checked as ever.
constexpr KWO_MEMINT kParReadMin = KWO_MEMINT(16) << 20;  // outputs this large try it
constexpr size_t kParOutCap = (size_t(1) << 20) + 65536;  // most output of one piece
constexpr size_t kWin = 32768;

// The made-up windows: A[i] = i mod 256, B[i] = A[i] + 1 + i / 256 (mod
// 256), never equal to A[i]; (A, B) gives i back.
struct MarkWindows {
  UCHAR a[kWin], b[kWin];
  MarkWindows() {
    for (size_t i = 0; i < kWin; i++) {
      a[i] = static_cast<UCHAR>(i & 0xFF);
      b[i] = static_cast<UCHAR>((i + 1 + (i >> 8)) & 0xFF);
    }
  }
};
const MarkWindows &mark_windows() {
  static const MarkWindows w;
  return w;
}

struct ParPiece {
  const UCHAR *in;
  size_t in_n;
  std::vector<UCHAR> out, alt;  // the output with windows A and B
  size_t out_n;
  bool ok;
};

// Inflates one piece raw with the window `win` into `out`; true when the
// inflate used every input byte and stopped at a block end on a byte
// boundary (not the last block) with at most `cap` bytes out.
bool inflate_piece(const UCHAR *in, size_t in_n, const UCHAR *win, UCHAR *out, size_t cap, size_t *out_n) {
  *out_n = 0;
  if (in_n > 2 * cap) return false;  // more than deflate ever needs for cap bytes
  z_stream z{};  // the C library's allocator: no core messages from pool threads
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  bool ok = inflateSetDictionary(&z, win, static_cast<uInt>(kWin)) == Z_OK;
  z.next_in = const_cast<Bytef *>(in);
  z.avail_in = static_cast<uInt>(in_n);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(cap);
  // Z_BUF_ERROR: no progress (the output is full or the input ends inside
  // a block).
  while (ok) {
    if (inflate(&z, Z_BLOCK) != Z_OK) ok = false;
    else if (z.avail_in == 0) break;
  }
  ok = ok && (z.data_type & 128) && !(z.data_type & 64) && (z.data_type & 7) == 0;
  *out_n = cap - z.avail_out;
  inflateEnd(&z);
  return ok;
}

// Puts bytes [from, to) of a piece's output at d: those the two runs agree
// on as they are, the others from the window before d. Runs of 8 bytes the
// runs agree on are copied whole; within others the window is read at
// every byte (masked to stay in it), without branches.
void place(const ParPiece &p, UCHAR *d, size_t from, size_t to) {
  const UCHAR *a = p.out.data(), *b = p.alt.data(), *win = d - kWin;
  size_t k = from;
  for (; k + 8 <= to; k += 8) {
    uint64_t x8, y8;
    std::memcpy(&x8, a + k, 8);
    std::memcpy(&y8, b + k, 8);
    if (x8 == y8) {
      std::memcpy(d + k, &x8, 8);
      continue;
    }
    for (size_t j = k; j < k + 8; j++) {
      const unsigned x = a[j], y = b[j];
      const UCHAR w = win[(x | (((y - x - 1) & 0xFFu) << 8)) & (kWin - 1)];
      d[j] = x == y ? static_cast<UCHAR>(x) : w;
    }
  }
  for (; k < to; k++) {
    const unsigned x = a[k], y = b[k];
    const UCHAR w = win[(x | (((y - x - 1) & 0xFFu) << 8)) & (kWin - 1)];
    d[k] = x == y ? static_cast<UCHAR>(x) : w;
  }
}

struct ParJob {
  std::vector<ParPiece> *pieces;
  const size_t *offs;  // placing: where each piece's output goes in dst
  UCHAR *dst;
  size_t count;
  std::atomic<size_t> next{0};
};
struct ParJobWork {
  ParJob *job;
};

// Inflates pieces with both windows; a piece is good when both runs are
// and every byte they disagree on names a window position.
KWO_LONG64 par_inflate_work(void *arg) {
  ParJob *job = static_cast<ParJobWork *>(arg)->job;
  const MarkWindows &w = mark_windows();
  for (;;) {
    const size_t i = job->next.fetch_add(1);
    if (i >= job->count) break;
    ParPiece &p = (*job->pieces)[i];
    p.out.resize(kParOutCap);
    p.alt.resize(kParOutCap);
    size_t n2 = 0;
    p.ok = inflate_piece(p.in, p.in_n, w.a, p.out.data(), kParOutCap, &p.out_n) &&
           inflate_piece(p.in, p.in_n, w.b, p.alt.data(), kParOutCap, &n2) && n2 == p.out_n;
    const UCHAR *a = p.out.data(), *b = p.alt.data();
    unsigned bad = 0;
    for (size_t k = 0; k < (p.ok ? p.out_n : 0); k++) {
      const unsigned x = a[k], y = b[k];
      bad |= (x != y) & (((y - x - 1) & 0xFFu) >> 7);
    }
    if (bad) p.ok = false;
  }
  return 0;
}

// Places the pieces' outputs but for their last window's length (placed
// before, in order: the only bytes a later piece's window holds).
KWO_LONG64 par_place_work(void *arg) {
  ParJob *job = static_cast<ParJobWork *>(arg)->job;
  for (;;) {
    const size_t i = job->next.fetch_add(1);
    if (i >= job->count) break;
    const ParPiece &p = (*job->pieces)[i];
    place(p, job->dst + job->offs[i], 0, p.out_n > kWin ? p.out_n - kWin : 0);
  }
  return 0;
}

void over_pool_jobs(KWO_LONG64 (*fn)(void *), ParJob *job, int nt) {
  std::vector<ParJobWork> work(static_cast<size_t>(nt), ParJobWork{job});
  if (nt < 2 || !KWO_TpoolDoWork(fn, nt, work.data(), sizeof(ParJobWork), nullptr, MSG_SUPPRESS, nullptr)) fn(&work[0]);
}

// Whether the bytes just before `at` end an empty stored block.
bool after_sync(const UCHAR *base, const UCHAR *at) {
  return at - base >= 4 && at[-4] == 0 && at[-3] == 0 && at[-2] == 0xFF && at[-1] == 0xFF;
}

// The next candidate piece end after `from` (the position after a 00 00 FF
// FF), or `end` for none.
const UCHAR *next_sync(const UCHAR *from, const UCHAR *end) {
  const UCHAR *p = from;
  while (end - p >= 4) {
    const void *f = std::memchr(p + 2, 0xFF, static_cast<size_t>(end - p - 2));
    if (!f) return end;
    const UCHAR *q = static_cast<const UCHAR *>(f);  // q[0] == 0xFF, q - 2 >= p
    if (q + 1 < end && q[1] == 0xFF && q[-1] == 0 && q[-2] == 0) return q + 2;
    p = q - 1;
  }
  return end;
}

// After pieces were taken: the serial inflate goes on raw after the last
// one, with the output before it (ending at `o`) as its window. Returns n.
KWO_MEMINT finish_pieces(RecState *r, bool any, const UCHAR *o, const UCHAR *at, const UCHAR *end, KWO_MEMINT n) {
  if (!any) return n;
  inflateReset2(&r->z, -MAX_WBITS);
  inflateSetDictionary(&r->z, o - kWin, static_cast<uInt>(kWin));
  r->raw = 1;
  r->piece = nullptr;
  r->z.avail_in = 0;
  r->pos = const_cast<UCHAR *>(at);
  r->left = end - at;
  return n;
}

// Reading a large output: the record's compressed rest is read at once,
// inflated serially to the next sync point, then in pieces over the pool.
// Leaves the stream ready to go on serially from where it stopped. The
// number of bytes put at `out` (up to `room`), or -1 for a read error
// (syserr set).
KWO_MEMINT zr_parallel(KWO_SFILE *s, RecState *r, UCHAR *out, KWO_MEMINT room, int *syserr) {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  const int nt = st.nthreads > 16 ? 16 : st.nthreads;
  if (nt < 2 || st.failed || r->transform || r->ended) return 0;
  const bool reading_whole = r->whole && r->data_end > r->whole && r->data_end <= r->whole_end;
  if (r->whole && !reading_whole) return 0;
  if (!r->whole) {
    const KWO_LONG64 buffered = r->data_end - r->pos;
    if (r->left < kParReadMin / 8 || buffered > r->left) return 0;  // the buffer runs into what follows
    const size_t size = static_cast<size_t>(r->z.avail_in) + static_cast<size_t>(r->left);
    auto *whole = static_cast<UCHAR *>(std::malloc(size));
    if (!whole) return 0;
    size_t have = r->z.avail_in;
    std::memcpy(whole, r->z.next_in, have);
    std::memcpy(whole + have, r->pos, static_cast<size_t>(buffered));
    have += static_cast<size_t>(buffered);
    while (have < size) {
      BackIo io = back_read(s, whole + have, static_cast<KWO_MEMINT>(size - have), 1);
      if (io.failed) {
        std::free(whole);
        *syserr = io.syserr;
        return -1;
      }
      if (io.n == 0) break;  // the file ends early: the serial inflate says so
      have += static_cast<size_t>(io.n);
    }
    // The stream takes its input from `whole` from here on.
    zr_keep_tail(r);
    r->whole = whole;
    r->whole_end = whole + have;
    r->pos = whole;
    r->data_end = whole + have;
    r->left = static_cast<KWO_LONG64>(have);
    r->z.avail_in = 0;
  }
  const UCHAR *whole = r->whole, *end = r->whole_end;
  std::vector<ParPiece> pieces(static_cast<size_t>(nt) * 4);
  std::vector<size_t> offs(pieces.size());
  KWO_MEMINT made = 0;
  // Serially to a sync point with at least a window of output before it,
  // then in pieces; a piece not taken (a candidate end that was not one)
  // is inflated serially on to the next sync point and the pieces go on.
  for (;;) {
    for (;;) {
      if (r->z.avail_in == 0 && zr_refill(s, r, syserr) <= 0) return made;
      r->z.next_out = out + made;
      r->z.avail_out = room - made > static_cast<KWO_MEMINT>(kPiece) ? kPiece : static_cast<uInt>(room - made);
      int z = inflate(&r->z, Z_BLOCK);
      made = r->z.next_out - out;
      if (z != Z_OK && z != Z_BUF_ERROR) return made;  // the serial inflate meets it again
      if (made == room) return made;
      if ((r->z.data_type & 128) && !(r->z.data_type & 64) && (r->z.data_type & 7) == 0 &&
          made >= static_cast<KWO_MEMINT>(kWin) && after_sync(whole, r->z.next_in))
        break;
    }
    const UCHAR *at = r->z.next_in;
    bool any = false, failed = false;
    while (!failed) {
      // The batch's candidate pieces.
      size_t n = 0;
      for (const UCHAR *p = at; n < pieces.size() && p < end; n++) {
        const UCHAR *e = next_sync(p, end);
        if (e == end) break;
        pieces[n].in = p;
        pieces[n].in_n = static_cast<size_t>(e - p);
        p = e;
      }
      if (n == 0) break;
      ParJob job;
      job.pieces = &pieces;
      job.count = n;
      over_pool_jobs(par_inflate_work, &job, nt);
      // The pieces taken: in order up to the first that failed or would not fit.
      size_t take = 0;
      KWO_MEMINT pos = made;
      for (; take < n; take++) {
        const ParPiece &p = pieces[take];
        if (!p.ok || static_cast<KWO_MEMINT>(p.out_n) > room - pos) break;
        offs[take] = static_cast<size_t>(pos);
        pos += static_cast<KWO_MEMINT>(p.out_n);
      }
      // In order, each piece's last window length (the window of the pieces
      // after it), then the rest of every piece side by side.
      for (size_t i = 0; i < take; i++) {
        const ParPiece &p = pieces[i];
        place(p, out + offs[i], p.out_n > kWin ? p.out_n - kWin : 0, p.out_n);
      }
      ParJob placing;
      placing.pieces = &pieces;
      placing.offs = offs.data();
      placing.dst = out;
      placing.count = take;
      over_pool_jobs(par_place_work, &placing, nt);
      if (take > 0) {
        made = pos;
        at = pieces[take - 1].in + pieces[take - 1].in_n;
        any = true;
      }
      if (take < n) {
        if (pieces[take].ok) return finish_pieces(r, any, out + made, at, end, made);  // the output is full
        failed = true;
      }
    }
    finish_pieces(r, any, out + made, at, end, made);
    if (!failed) return made;
  }
}

bool zr_flush_out(KWO_SFILE *s, RecState *r, int action, KWO_MSG_ERRSTATE *err) {
  if (!r->writing) {
    r->pos = r->data_end = r->buf;
    r->z.avail_in = 0;
    return true;
  }
  KWO_MEMINT n = r->z.next_out - r->buf;
  if (n > 0) {
    if (r->transform) KWO_SFileTransformBytes(s, r->buf, n);
    BackIo io = back_write(s, r->buf, n);
    if (io.failed) {
      r->base_known = 0;
      zr_report(s, result_text(Z_ERRNO), io.syserr, action, err);
      return false;
    }
    r->flushed += n;
  }
  r->z.next_out = r->buf;
  r->z.avail_out = static_cast<uInt>(r->size);
  return true;
}

// Writing: appends bytes to the output buffer, passing full buffers down.
KWO_MEMINT zr_put(KWO_SFILE *s, RecState *r, const UCHAR *in, KWO_MEMINT count, int action,
                  KWO_MSG_ERRSTATE *err) {
  KWO_MEMINT put = 0;
  while (put < count) {
    if (r->z.avail_out == 0 && !zr_flush_out(s, r, action, err)) return put;
    KWO_MEMINT k = r->z.avail_out;
    if (k > count - put) k = count - put;
    std::memcpy(r->z.next_out, in + put, static_cast<size_t>(k));
    r->z.next_out += k;
    r->z.avail_out -= static_cast<uInt>(k);
    put += k;
  }
  if (r->z.avail_out == 0 && !zr_flush_out(s, r, action, err)) return put;
  return put;
}

// Writing: the zlib header of the default level (deflate, 32 KB window)
// before the record's first compressed byte. False after reporting.
bool zr_head(KWO_SFILE *s, RecState *r, int action, KWO_MSG_ERRSTATE *err) {
  if (!r->head_due) return true;
  static const UCHAR head[2] = {0x78, 0x9C};
  if (zr_put(s, r, head, 2, action, err) != 2) return false;
  r->head_due = 0;
  return true;
}

// Writing: runs deflate with a flush mode until it has given all its output
// (for Z_FINISH: until the stream ends). False after reporting.
bool zr_deflate_flush(KWO_SFILE *s, RecState *r, int mode, int action, KWO_MSG_ERRSTATE *err) {
  r->z.next_in = nullptr;
  r->z.avail_in = 0;
  for (;;) {
    if (r->z.avail_out == 0 && !zr_flush_out(s, r, action, err)) return false;
    int z = deflate(&r->z, mode);
    if (z == Z_STREAM_END) return true;
    if (z != Z_OK && z != Z_BUF_ERROR) {
      zr_report(s, result_text(z), 0, action, err);
      return false;
    }
    if (mode != Z_FINISH && r->z.avail_out != 0) return true;
  }
}

}  // namespace

KWO_MEMINT kwo_zrec_state_size(void) { return static_cast<KWO_MEMINT>((sizeof(RecState) + 7) & ~size_t{7}); }

int kwo_zrec_start(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  RecState *r = zr(s);
  if (!r) {
    zr_report(s, result_text(Z_STREAM_ERROR), 0, action, err);
    return 0;
  }
  std::memset(static_cast<void *>(r), 0, sizeof *r);
  r->writing = (s->access & (KWO_FA_WRITE | KWO_FA_NEW | KWO_FA_APPEND)) != 0;
  // The stream's own buffer holds the compressed bytes; the stream itself no
  // longer buffers. Without a usable buffer the layer makes one.
  if (s->buf_start && s->bufsize >= 512) {
    r->buf = s->buf_start;
    r->size = s->bufsize;
  } else {
    r->buf = static_cast<UCHAR *>(KWO_MemAllocErrstate(kBufSize, "compressed record buffer", action, err));
    if (!r->buf) return 0;
    r->size = kBufSize;
    r->own_buf = 1;
  }
  if (r->size > static_cast<KWO_MEMINT>(kPiece)) r->size = kPiece;
  s->buf_start = s->buf_end = s->cur = s->fill_end = nullptr;
  s->bufsize = 0;
  s->refill = 0;
  s->dirty = 0;
  r->z.zalloc = kwo_zlayer::zalloc;
  r->z.zfree = kwo_zlayer::zfree;
  r->pos = r->data_end = r->buf;
  int z;
  if (r->writing) {
    z = deflateInit2(&r->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    r->z.next_out = r->buf;
    r->z.avail_out = static_cast<uInt>(r->size);
  } else {
    r->z.next_in = r->buf;
    r->z.avail_in = 0;
    z = inflateInit2(&r->z, MAX_WBITS);
    if (z == Z_OK) inflateValidate(&r->z, 0);
  }
  if (z != Z_OK) {
    if (r->own_buf) KWO_MemFree(r->buf);
    s->zstate = nullptr;
    zr_report(s, result_text(z), 0, action, err);
    return 0;
  }
  r->zinit = 1;
  return 1;
}

extern "C" int KWO_SFileZRecordBegin(KWO_SFILE *s, int kind, KWO_FILEINT compressed_len, int action,
                                     KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  RecState *r = zr(s);
  if (!r || kwo_zlayer_kind(s) != KWO_ZLAYER_RECORD) {
    zr_report(s, result_text(Z_STREAM_ERROR), 0, action, err);
    return 0;
  }
  const int transform = kind == 2 && s->keyed_mode == 2;
  r->body_out = 0;
  if (r->writing) {
    if (kind == 2 && !zr_flush_out(s, r, action, err)) return 0;
    r->transform = transform;
    deflateReset(&r->z);
    r->check = adler32(0L, Z_NULL, 0);
    r->head_due = 1;
    return 1;
  }
  if (r->raw) {
    inflateReset2(&r->z, MAX_WBITS);
    inflateValidate(&r->z, 0);
    r->raw = 0;
  } else {
    inflateReset(&r->z);
  }
  r->ended = 0;
  r->check = adler32(0L, Z_NULL, 0);
  r->checked = 0;
  r->tail_n = 0;
  r->piece = nullptr;
  zr_drop_whole(r);
  r->transform = transform;
  r->left = compressed_len > 0 ? compressed_len : 0;
  r->z.avail_in = 0;
  int syserr = 0;
  if (zr_refill(s, r, &syserr) < 0) {
    zr_report(s, result_text(Z_ERRNO), syserr, action, err);
    return 0;
  }
  return 1;
}

KWO_MEMINT kwo_zrec_read(KWO_SFILE *s, void *buf, KWO_MEMINT count, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  RecState *r = zr(s);
  if (!r || r->writing) {
    zr_report(s, result_text(Z_STREAM_ERROR), 0, action, err);
    return -1;
  }
  auto *out = static_cast<Bytef *>(buf);
  KWO_MEMINT produced = 0;
  bool input_ended = false;
  if (count - produced >= kParReadMin) {
    int syserr = 0;
    KWO_MEMINT got = zr_parallel(s, r, out, count, &syserr);
    if (got < 0) {
      zr_report(s, result_text(Z_ERRNO), syserr, action, err);
      return -1;
    }
    produced = got;
  }
  while (produced < count && !r->ended && !input_ended) {
    KWO_MEMINT want = count - produced;
    r->z.next_out = out + produced;
    r->z.avail_out = want > kPiece ? kPiece : static_cast<uInt>(want);
    while (r->z.avail_out > 0) {
      int syserr = 0;
      int got = zr_refill(s, r, &syserr);
      if (got < 0) {
        zr_report(s, result_text(Z_ERRNO), syserr, action, err);
        return -1;
      }
      if (got == 0) {
        input_ended = true;
        break;
      }
      int z = inflate(&r->z, Z_NO_FLUSH);
      if (z == Z_STREAM_END) {
        r->ended = z;
        break;
      }
      if (z == Z_BUF_ERROR && r->z.avail_in == 0) continue;
      if (z != Z_OK) {
        zr_report(s, result_text(z == Z_NEED_DICT ? Z_DATA_ERROR : z), 0, action, err);
        return -1;
      }
    }
    produced = r->z.next_out - out;
  }
  if (produced > 0)
    r->check = adler32_combine64(r->check, kwo_save::adler_of(out, static_cast<size_t>(produced)),
                                 static_cast<z_off64_t>(produced));
  if (r->ended && !r->checked && !zr_end_ok(s, r)) {
    zr_report(s, result_text(Z_DATA_ERROR), 0, action, err);  // incorrect data check
    return -1;
  }
  r->body_out += produced;
  if (r->body_out > kwo_zlayer::limits().memory) {
    zr_report(s, kLimitText, 0, action, err);
    return -1;
  }
  if (produced < count) {
    if (input_ended && r->left == 0) {
      zr_report(s, result_text(Z_DATA_ERROR), 0, action, err);  // the record's data ends early
      return -1;
    }
    report_eof(s, action, err);
  }
  return produced;
}

KWO_MEMINT kwo_zrec_write(KWO_SFILE *s, const void *buf, KWO_MEMINT count, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  RecState *r = zr(s);
  if (!r || !r->writing) {
    zr_report(s, result_text(Z_STREAM_ERROR), 0, action, err);
    return -1;
  }
  const auto *in = static_cast<const Bytef *>(buf);
  if (count > 0 && !zr_head(s, r, action, err)) return 0;
  if (par_usable(count)) {
    // Large data: deflated in pieces over the pool after a full flush.
    if (!zr_deflate_flush(s, r, Z_FULL_FLUSH, action, err)) return 0;
    bool put_failed = false;
    int z = deflate_parallel(
        in, count, Sum::Adler32,
        [&](const Bytef *p, KWO_MEMINT n) {
          if (zr_put(s, r, p, n, action, err) == n) return true;
          put_failed = true;
          return false;
        },
        [&](uLong sum, KWO_MEMINT n) { r->check = adler32_combine64(r->check, sum, static_cast<z_off64_t>(n)); });
    if (put_failed) return 0;
    if (z != Z_OK) {
      zr_report(s, result_text(z), 0, action, err);
      return 0;
    }
    // Later data may refer back into the last 32 KB of this block.
    deflateReset(&r->z);
    const KWO_MEMINT d = count < static_cast<KWO_MEMINT>(kParDict) ? count : kParDict;
    deflateSetDictionary(&r->z, in + count - d, static_cast<uInt>(d));
    return count;
  }
  r->check = adler32_combine64(r->check, kwo_save::adler_of(in, static_cast<size_t>(count)),
                               static_cast<z_off64_t>(count));
  KWO_MEMINT taken = 0;
  while (taken < count) {
    KWO_MEMINT want = count - taken;
    r->z.next_in = const_cast<Bytef *>(in + taken);
    r->z.avail_in = want > kPiece ? kPiece : static_cast<uInt>(want);
    uInt piece = r->z.avail_in;
    while (r->z.avail_in > 0) {
      if (r->z.avail_out == 0 && !zr_flush_out(s, r, action, err)) return taken + (piece - r->z.avail_in);
      int z = deflate(&r->z, Z_NO_FLUSH);
      if (z != Z_OK && z != Z_BUF_ERROR) {
        zr_report(s, result_text(z), 0, action, err);
        return taken + (piece - r->z.avail_in);
      }
    }
    taken += piece;
  }
  return taken;
}

KWO_MEMINT kwo_zrec_read_raw(KWO_SFILE *s, void *buf, KWO_MEMINT count, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  RecState *r = zr(s);
  if (!r || r->writing) {
    zr_report(s, result_text(Z_STREAM_ERROR), 0, action, err);
    return -1;
  }
  auto *out = static_cast<UCHAR *>(buf);
  KWO_MEMINT got = 0;
  while (got < count) {
    if (r->pos == r->data_end) {
      BackIo io = back_read(s, r->buf, r->size, 1);
      if (io.failed) {
        zr_report(s, result_text(Z_ERRNO), io.syserr, action, err);
        return -1;
      }
      if (io.n == 0) break;
      r->pos = r->buf;
      r->data_end = r->buf + io.n;
      r->z.avail_in = 0;
    }
    KWO_MEMINT k = r->data_end - r->pos;
    if (k > count - got) k = count - got;
    std::memcpy(out + got, r->pos, static_cast<size_t>(k));
    r->pos += k;
    got += k;
  }
  if (got < count) report_eof(s, action, err);
  return got;
}

KWO_MEMINT kwo_zrec_write_raw(KWO_SFILE *s, const void *buf, KWO_MEMINT count, int action,
                              KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  RecState *r = zr(s);
  if (!r || !r->writing) {
    zr_report(s, result_text(Z_STREAM_ERROR), 0, action, err);
    return -1;
  }
  return zr_put(s, r, static_cast<const UCHAR *>(buf), count, action, err);
}

int kwo_zrec_rewrite(KWO_SFILE *s, KWO_FILEINT at, const void *buf, KWO_MEMINT count, int action,
                     KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  RecState *r = zr(s);
  if (!r || !r->writing || at < 0 || count < 0) {
    zr_report(s, result_text(Z_STREAM_ERROR), 0, action, err);
    return 0;
  }
  if (kwo_zrec_tell(s, action, err) < 0) return 0;  // learns where the buffer starts
  const KWO_MEMINT pending = r->z.next_out - r->buf;
  if (at >= r->flushed && at + count <= r->flushed + pending) {
    // Still in the buffer (and never transformed: records of kind 2 leave
    // nothing behind them there).
    std::memcpy(r->buf + (at - r->flushed), buf, static_cast<size_t>(count));
    return 1;
  }
  // Gone to the file: written there, and the back end put back at the end.
  if (!zr_flush_out(s, r, action, err)) return 0;
  const KWO_FILEINT end = r->flushed;
  BackIo io;
  if (!back_seek(s, at) || (io = back_write(s, buf, count)).failed || !back_seek(s, end)) {
    r->base_known = 0;
    zr_report(s, result_text(Z_ERRNO), io.syserr ? io.syserr : EIO, action, err);
    return 0;
  }
  return 1;
}

int kwo_zrec_flush(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  RecState *r = zr(s);
  if (!r) return 1;
  // The stream may move the back end next: the buffer's file offset is
  // learnt again when needed.
  r->base_known = 0;
  return zr_flush_out(s, r, action, err) ? 1 : 0;
}

extern "C" int KWO_SFileZRecordEnd(KWO_SFILE *s, int drain, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  RecState *r = zr(s);
  if (!r || kwo_zlayer_kind(s) != KWO_ZLAYER_RECORD) {
    zr_report(s, result_text(Z_STREAM_ERROR), 0, action, err);
    return 0;
  }
  int ok = 1;
  if (r->writing) {
    // The final block, then the Adler-32 of the record's data (big-endian).
    const UCHAR sum[4] = {static_cast<UCHAR>(r->check >> 24), static_cast<UCHAR>(r->check >> 16),
                          static_cast<UCHAR>(r->check >> 8), static_cast<UCHAR>(r->check)};
    if (!zr_head(s, r, action, err) || !zr_deflate_flush(s, r, Z_FINISH, action, err) ||
        zr_put(s, r, sum, 4, action, err) != 4)
      ok = 0;
    // A transformed record's bytes leave the buffer before the transform ends.
    if (ok && r->transform && !zr_flush_out(s, r, action, err)) ok = 0;
  } else if (drain && !r->ended) {
    UCHAR scratch[32];
    for (;;) {
      r->z.next_out = scratch;
      r->z.avail_out = sizeof scratch;
      int z = inflate(&r->z, Z_NO_FLUSH);
      const uInt out_n = static_cast<uInt>(sizeof scratch - r->z.avail_out);
      r->body_out += static_cast<KWO_LONG64>(out_n);
      r->check = adler32(r->check, scratch, out_n);
      if (z == Z_STREAM_END) {
        r->ended = z;
        if (!zr_end_ok(s, r)) {
          zr_report(s, result_text(Z_DATA_ERROR), 0, action, err);
          ok = 0;
        }
        break;
      }
      if (r->body_out > kwo_zlayer::limits().memory) {
        zr_report(s, kLimitText, 0, action, err);
        ok = 0;
        break;
      }
      if (z == Z_OK) continue;
      if (z == Z_BUF_ERROR) {
        if (r->z.avail_in > 0) continue;
        int syserr = 0;
        int got = zr_refill(s, r, &syserr);
        if (got < 0) {
          zr_report(s, result_text(Z_ERRNO), syserr, action, err);
          ok = 0;
          break;
        }
        if (got == 0) {
          zr_report(s, result_text(Z_DATA_ERROR), 0, action, err);  // the data ended before the stream
          ok = 0;
          break;
        }
        continue;
      }
      zr_report(s, result_text(z == Z_NEED_DICT ? Z_DATA_ERROR : z), 0, action, err);
      ok = 0;
      break;
    }
  }
  r->transform = 0;
  return ok;
}

int kwo_zrec_skip_to(KWO_SFILE *s, KWO_FILEINT at) {
  RecState *r = zr(s);
  // Not while a large record's compressed rest is held apart, nor back
  // over input already handed to inflate (a keyed record's bytes are
  // transformed in place).
  if (!r || r->writing || r->whole || r->pos < r->buf || r->pos > r->data_end || r->data_end > r->buf + r->size)
    return 0;
  const KWO_FILEINT end = back_tell(s);
  if (end < 0) return 0;
  const KWO_FILEINT from = end - (r->data_end - r->pos);
  if (at < from || at > end) return 0;
  r->pos += at - from;
  r->z.avail_in = 0;
  return 1;
}

KWO_FILEINT kwo_zrec_tell(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  RecState *r = zr(s);
  if (r && r->writing && r->base_known) return r->flushed + (r->z.next_out - r->buf);
  KWO_FILEINT pos = s->ops->tell ? s->ops->tell(s, action, err) : -1;
  if (!r || pos < 0) return pos;
  if (r->writing) {
    r->flushed = pos;
    r->base_known = 1;
    return pos + (r->z.next_out - r->buf);
  }
  return pos - (r->data_end - r->pos) - r->z.avail_in;
}

int kwo_zrec_close(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  kwo_xdr::clear_err(err);
  RecState *r = zr(s);
  if (!r) return 1;
  KWO_MSG_ERRSTATE *rec = rec_of(err);
  bool failed = false;
  if (r->writing && !zr_flush_out(s, r, MSG_SUPPRESS, rec)) failed = true;
  if (r->zinit) {
    int z = r->writing ? deflateEnd(&r->z) : inflateEnd(&r->z);
    // Ending deflate in the middle of a record is not an error of the file.
    if (z != Z_OK && !(r->writing && z == Z_DATA_ERROR) && !failed) {
      zr_report(s, result_text(z), 0, MSG_SUPPRESS, rec);
      failed = true;
    }
    r->zinit = 0;
  }
  if (r->own_buf) KWO_MemFree(r->buf);
  std::free(r->whole);
  r->whole = r->whole_end = nullptr;
  s->zstate = nullptr;
  if (failed) KWO_MessageThrowErrstate(action, rec);
  return failed ? 0 : 1;
}
