// SAVE: the writer of variable, structure, heap and routine records.
#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <ctime>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/savefile_int.h"
#include "files/savefile_rtn_int.h"
#include "runtime/huge_pages.h"
#include "files/zlayer.h"
#include "kwo.h"
#include "kwo/common.h"
#include "kwo/heap.h"
#include "kwo/msgcodes.h"
#include "kwo/objects.h"
#include "kwo/prefs.h"
#include "kwo/registry.h"
#include "kwo/structs.h"
#include "objects/collection_save.h"
#include "objects/heap_int.h"
#include "runtime/longjump.h"

using namespace kwo_save;

namespace {

constexpr uint32_t kHeapNoSave = 0x100;

// A set of heap ids (never 0) by open addressing: SAVE of collections meets
// a million of them, and a node per id costs more than the rest of the work.
class IdSet {
 public:
  // True when id was not in the set yet.
  bool insert(KWO_HVID id) {
    if ((n_ + 1) * 2 > slots_.size()) grow();
    size_t i = slot(id);
    while (slots_[i]) {
      if (slots_[i] == id) return false;
      i = (i + 1) & (slots_.size() - 1);
    }
    slots_[i] = id;
    ++n_;
    return true;
  }
  bool contains(KWO_HVID id) const {
    if (slots_.empty()) return false;
    for (size_t i = slot(id); slots_[i]; i = (i + 1) & (slots_.size() - 1))
      if (slots_[i] == id) return true;
    return false;
  }

 private:
  // Ids in runs of 16 keep their order in a run of slots (one cache line:
  // the ids met are mostly in a row), the runs spread by a hash.
  size_t slot(KWO_HVID id) const {
    return (size_t)((((id >> 4) * 0x9E3779B97F4A7C15ull) >> 20) << 4 | (id & 15)) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<KWO_HVID> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    n_ = 0;
    for (KWO_HVID id : old)
      if (id) insert(id);
  }
  std::vector<KWO_HVID> slots_;
  size_t n_ = 0;
};

struct Writer {
  FILE *fp = nullptr;  // a plain file
  // A compressed file: a logical unit (XDR, save/restore, compress) whose
  // per-record layer deflates each record body into its own zlib stream
  // while the headers pass raw.
  int unit = 0;
  KWO_SFILE *zs = nullptr;
  bool compress = false;
  std::string name;
  std::set<KWO_STRUCTDEF *> described;
  IdSet reached;                                         // heap variables to write
  std::vector<std::pair<KWO_HVID, KWO_HEAPVAR *>> heap;  // the same with their records, ids ascending
  size_t parts_reached = 0;                              // save-form parts to write (marked on themselves)
  // Every heap record to write, ids ascending, to f(id, record): the heap
  // variables merged with the save-form parts.
  template <class F>
  void each_heap(F f) const {
    size_t k = 0;
    parts.each_reached([&](KWO_HVID id, KWO_HEAPVAR *hv) {
      for (; k < heap.size() && heap[k].first < id; k++) f(heap[k].first, heap[k].second);
      f(id, hv);
    });
    for (; k < heap.size(); k++) f(heap[k].first, heap[k].second);
  }
  size_t heap_count() const { return heap.size() + parts_reached; }

  RoutineKey key;  // of the routine records, from the timestamp texts

  void record(uint32_t type, const Out &body) {
    if (zs) {
      if (type != 12 && body.deferred.empty() && body.buf.size() < kZSmall) {
        zqueue(type, body.buf);
        return;
      }
      zflush();
      zrecord(type, body);
      return;
    }
    begin_record();
    if (!body.deferred.empty()) emit_large(body);
    else put(body.buf);
    end_record(type);
  }
  // A record of a compressed file: the header raw (type 5 until the body is
  // done), the body through the layer (a routine record's compressed bytes
  // through the keyed transform), then the header filled in.
  void zrecord(uint32_t type, const Out &body) {
    const KWO_FILEINT start = kwo_zrec_tell(zs, MSG_LONGJMP, nullptr);
    static const uint8_t hdr[16] = {0, 0, 0, 5};
    kwo_zrec_write_raw(zs, hdr, sizeof hdr, MSG_LONGJMP, nullptr);
    const bool routine = type == 12;
    if (routine) KWO_SFileSetTransform(zs, 2, key.a, key.b);
    KWO_SFileZRecordBegin(zs, routine ? 2 : 0, 0, MSG_LONGJMP, nullptr);
    // Large blocks reach the layer in big pieces: it deflates them over
    // the thread pool.
    body.emit([&](const uint8_t *p, size_t n) { kwo_zrec_write(zs, p, (KWO_MEMINT)n, MSG_LONGJMP, nullptr); },
              (size_t)64 << 20);
    KWO_SFileZRecordEnd(zs, 0, MSG_LONGJMP, nullptr);
    if (routine) KWO_SFileSetTransform(zs, 0, 0, 0);
    uint8_t real[16];
    header(real, type, (uint64_t)kwo_zrec_tell(zs, MSG_LONGJMP, nullptr));
    kwo_zrec_rewrite(zs, start, real, sizeof real, MSG_LONGJMP, nullptr);
  }
  static void header(uint8_t out[16], uint32_t type, uint64_t next) {
    const uint32_t words[4] = {type, (uint32_t)next, (uint32_t)(next >> 32), 0};
    for (int i = 0; i < 4; i++) {
      uint32_t be = __builtin_bswap32(words[i]);
      std::memcpy(out + 4 * i, &be, 4);
    }
  }
  // Bytes outside any record body (signature, end record).
  void put_raw(const std::vector<uint8_t> &b) {
    if (zs) {
      zflush();
      kwo_zrec_write_raw(zs, b.data(), (KWO_MEMINT)b.size(), MSG_LONGJMP, nullptr);
    } else {
      put(b);
    }
  }
  // A compressed file's small records are gathered and their bodies
  // deflated over the thread pool, each as the file's layer deflates a
  // record alone (its zlib header, the raw deflate of the body given whole
  // and then finished, the body's Adler-32), then handed to the layer with
  // their headers as raw bytes in order: the same bytes, where a zlib stream
  // begun and ended in turn for each record (the compressor's tables cleared
  // each time) made the SAVE of many small records slow.
  static constexpr size_t kZSmall = (size_t)64 << 10, kZBatchBytes = (size_t)4 << 20;
  size_t zbatch_most = 4096;  // records gathered at the most (1: none)
  std::vector<uint8_t> zbodies;
  std::vector<size_t> zends;
  std::vector<uint32_t> ztypes;
  void zqueue(uint32_t type, const std::vector<uint8_t> &b) {
    zbodies.insert(zbodies.end(), b.begin(), b.end());
    zends.push_back(zbodies.size());
    ztypes.push_back(type);
    if (zends.size() >= zbatch_most || zbodies.size() >= kZBatchBytes) zflush();
  }
  void zflush() {
    const size_t n = zends.size();
    if (!n) return;
    std::vector<uint8_t> outs[16];
    std::vector<size_t> sizes[16];
    int failed[16] = {};
    // Split by bytes (the pool decides by element counts): a piece takes
    // the records that start in its range. Record i starts at zends[i - 1]
    // (the first at 0); starts_below(x) counts the records starting below x.
    auto starts_below = [&](uint64_t x) -> uint64_t {
      if (x == 0) return 0;
      return 1 + (uint64_t)(std::lower_bound(zends.begin(), zends.begin() + (std::ptrdiff_t)(n - 1), (size_t)x) -
                            zends.begin());
    };
    auto piece = [&](int j, uint64_t lo, uint64_t span) {
      const uint64_t from = starts_below(lo), count = starts_below(lo + span) - from;
      z_stream z{};
      if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        failed[j] = 1;
        return;
      }
      std::vector<uint8_t> &out = outs[j];
      for (uint64_t i = from; i < from + count; i++) {
        const size_t start = i ? zends[i - 1] : 0, len = zends[i] - start;
        const uint8_t *b = zbodies.data() + start;
        deflateReset(&z);
        const size_t room = deflateBound(&z, (uLong)len);
        const size_t at = out.size();
        out.resize(at + 2 + room + 4);
        out[at] = 0x78;
        out[at + 1] = 0x9C;
        z.next_in = const_cast<Bytef *>(b);
        z.avail_in = (uInt)len;
        z.next_out = out.data() + at + 2;
        z.avail_out = (uInt)room;
        const int a = deflate(&z, Z_NO_FLUSH);
        if ((a != Z_OK && a != Z_BUF_ERROR) || deflate(&z, Z_FINISH) != Z_STREAM_END) {
          failed[j] = 1;
          break;
        }
        const size_t made = room - z.avail_out;
        const uint32_t sum = __builtin_bswap32((uint32_t)adler32(adler32(0L, Z_NULL, 0), b, (uInt)len));
        std::memcpy(out.data() + at + 2 + made, &sum, 4);
        out.resize(at + 2 + made + 4);
        sizes[j].push_back(2 + made + 4);
      }
      deflateEnd(&z);
    };
    if (!kwo_pool::over_pool(zbodies.size(), (uint64_t)1 << 16, piece)) piece(0, 0, zbodies.size());
    for (int f : failed)
      if (f) write_failed();
    // The headers, with the offsets the sizes give, and the bodies in order.
    uint64_t at = (uint64_t)kwo_zrec_tell(zs, MSG_LONGJMP, nullptr);
    std::vector<uint8_t> all;
    size_t total = 0;
    for (int j = 0; j < 16; j++) total += outs[j].size() + 16 * sizes[j].size();
    all.reserve(total);
    size_t k = 0;
    for (int j = 0; j < 16; j++) {
      size_t from = 0;
      for (size_t len : sizes[j]) {
        uint8_t h[16];
        at += 16 + len;
        header(h, ztypes[k++], at);
        all.insert(all.end(), h, h + 16);
        all.insert(all.end(), outs[j].begin() + (std::ptrdiff_t)from, outs[j].begin() + (std::ptrdiff_t)(from + len));
        from += len;
      }
    }
    zbodies.clear();
    zends.clear();
    ztypes.clear();
    kwo_zrec_write_raw(zs, all.data(), (KWO_MEMINT)all.size(), MSG_LONGJMP, nullptr);
  }
  // A plain body with large blocks: the pool threads swap each block
  // straight into a shared mapping of its file range (a file that cannot be
  // mapped: piece by piece into a ring of buffers that one writer thread
  // writes to the file in order, so swapping and writing overlap).
  void emit_large(const Out &body) {
    // The file's blocks for the whole body are allocated at once: the
    // writes then only fill pages (allocating blocks page by page as they
    // are dirtied costs more than the copy). A file system without it just
    // allocates as it goes.
    uint64_t total = body.buf.size();
    for (const Out::Deferred &d : body.deferred) total += d.n * (uint64_t)d.w;
    flush();
    if (std::fflush(fp) != 0) write_failed();
    fallocate(fileno(fp), FALLOC_FL_KEEP_SIZE, (off_t)flushed, (off_t)total);
    size_t pos = 0;
    for (const Out::Deferred &d : body.deferred) {
      if (d.at > pos) put(body.buf.data() + pos, d.at - pos);
      pos = d.at;
      flush();
      if (std::fflush(fp) != 0) write_failed();
      const int fd = fileno(fp);
      // The block goes straight into the file's pages through a mapping,
      // filled over the pool; where the file cannot be mapped, through the
      // ring below.
      if (const int e = swap_to_file(fd, flushed, d.p, d.n, d.w); e >= 0) {
        const uint64_t at = flushed + d.n * (uint64_t)d.w;
        if (e || fseeko(fp, (off_t)at, SEEK_SET) != 0) write_failed();
        flushed = at;
        continue;
      }
      const uint64_t per = ((uint64_t)4 << 20) / (uint64_t)d.w;
      const size_t cap = (size_t)(per < d.n ? per : d.n) * (size_t)d.w;
      // One writer thread takes the swapped pieces in order from a ring of
      // three buffers while the pool swaps the next ones.
      constexpr int kRing = 3;
      std::unique_ptr<uint8_t[]> bufs[kRing];
      size_t lens[kRing] = {};
      std::mutex mu;
      std::condition_variable cv;
      uint64_t filled = 0, written = 0;  // pieces handed over, pieces written
      bool last = false;
      int failed = 0;  // errno of a failed write
      uint64_t at = flushed;
      std::thread writer([&, start = at] {
        uint64_t k = 0, off = start;
        for (;;) {
          std::unique_lock<std::mutex> lk(mu);
          cv.wait(lk, [&] { return written < filled || last; });
          if (written == filled) return;
          lk.unlock();
          const size_t len = lens[k % kRing];
          int e = write_at(fd, bufs[k % kRing].get(), len, off);
          off += len;
          lk.lock();
          ++written;
          ++k;
          if (e) {
            failed = e;
            last = true;
          }
          cv.notify_all();
          if (e) return;
        }
      });
      // The writer is told to stop and joined however this loop is left.
      struct Join {
        std::thread &t;
        std::mutex &mu;
        std::condition_variable &cv;
        bool &last;
        ~Join() {
          {
            std::lock_guard<std::mutex> lk(mu);
            last = true;
            cv.notify_all();
          }
          t.join();
        }
      };
      {
        Join join{writer, mu, cv, last};
        for (uint64_t i = 0; i < d.n; i += per) {
          const uint64_t cnt = d.n - i < per ? d.n - i : per;
          const uint64_t slot = (i / per) % kRing;
          {
            std::unique_lock<std::mutex> lk(mu);
            cv.wait(lk, [&] { return filled - written < (uint64_t)kRing || failed; });
            if (failed) break;
          }
          if (!bufs[slot]) bufs[slot].reset(new uint8_t[cap]);
          swap_copy(bufs[slot].get(), static_cast<const uint8_t *>(d.p) + i * (uint64_t)d.w, cnt, d.w);
          lens[slot] = (size_t)(cnt * (uint64_t)d.w);
          at += lens[slot];
          std::lock_guard<std::mutex> lk(mu);
          ++filled;
          cv.notify_all();
        }
      }
      if (failed || fseeko(fp, (off_t)at, SEEK_SET) != 0) write_failed();
      flushed = at;
    }
    if (pos < body.buf.size()) put(body.buf.data() + pos, body.buf.size() - pos);
  }
  static int write_at(int fd, const uint8_t *p, size_t n, uint64_t at) {
    while (n) {
      ssize_t r = pwrite(fd, p, n, (off_t)at);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return r < 0 ? errno : EIO;
      p += r;
      n -= (size_t)r;
      at += (uint64_t)r;
    }
    return 0;
  }
  [[noreturn]] void write_failed() {
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Error writing save file: " + name + ".").c_str());
    throw Bad{KWO_M_GENERIC};
  }
  void routine(PROBLK *r) {
    Out body;
    write_routine(body, r);
    // A plain file's routine body passes through the keyed transform here;
    // a compressed file's layer transforms its compressed bytes.
    if (!zs) routine_transform(key, body.buf.data(), body.buf.size());
    record(12, body);
  }
  // The file is written through a buffer of our own: records are many and
  // small, and each header is filled in once its body is complete (the
  // header says type 5 until then, in the buffer or in the file).
  std::vector<uint8_t> pending;
  uint64_t flushed = 0;  // file offset of pending[0]
  uint64_t record_start = 0;
  // Small heap records are stored into a block of their own, which follows
  // pending and goes to the file from there (growing pending record by
  // record, and copying the records into it, cost more than encoding
  // them). Everything that writes pending writes the block out first.
  std::unique_ptr<uint8_t[]> quick;
  size_t quick_used = 0;
  static constexpr size_t kQuick = (size_t)4 << 20;
  void join_quick() {
    if (quick_used) flush();
  }
  // Pending, then the block of small records, to the file.
  void flush() {
    if (!pending.empty() && std::fwrite(pending.data(), 1, pending.size(), fp) != pending.size()) {
      // What could not be written is dropped: the flush of the close
      // that follows must not report the same failure again.
      pending.clear();
      quick_used = 0;
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Error writing save file: " + name + ".").c_str());
    }
    flushed += pending.size();
    pending.clear();
    if (!quick_used) return;
    const size_t n = quick_used;
    quick_used = 0;
    if (std::fwrite(quick.get(), 1, n, fp) != n)
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Error writing save file: " + name + ".").c_str());
    flushed += n;
  }
  void begin_record() {
    join_quick();
    record_start = flushed + pending.size();
    static const uint8_t hdr[16] = {0, 0, 0, 5};
    put(hdr, sizeof hdr);
  }
  void end_record(uint32_t type) {
    uint8_t real[16];
    header(real, type, flushed + pending.size());
    if (record_start >= flushed) {
      std::memcpy(pending.data() + (record_start - flushed), real, 16);
      return;
    }
    // A long body went to the file already: its header is rewritten there.
    flush();
    if (std::fflush(fp) != 0 || pwrite(fileno(fp), real, 16, (off_t)record_start) != 16)
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Error writing save file: " + name + ".").c_str());
  }
  // The heap header: the count and the ids, stored as words at once (in a
  // plain file straight into the write buffer).
  void heap_header() {
    const size_t bytes = 4 * (heap_count() + 1);
    Out b;
    std::vector<uint8_t> *into = &b.buf;
    size_t from = 0;
    if (fp) {
      begin_record();
      into = &pending;
      from = pending.size();
    }
    into->resize(from + bytes);
    uint8_t *at = into->data() + from;
    auto word = [&at](uint32_t x) {
      x = __builtin_bswap32(x);
      std::memcpy(at, &x, 4);
      at += 4;
    };
    word((uint32_t)heap_count());
    each_heap([&](KWO_HVID id, KWO_HEAPVAR *) { word(id); });
    if (!fp) {
      record(15, b);
      return;
    }
    end_record(15);
    if (pending.size() >= ((size_t)8 << 20)) flush();
  }
  // A heap record of a plain file, its body encoded straight into the write
  // buffer (heap records are many and mostly small); one with a large
  // block goes through record() like the others.
  void heap_record(Out &d, KWO_HVID id, KWO_HEAPVAR *hv) {
    if (small_heap_record(id, hv)) return;
    join_quick();
    d.deferred.clear();
    d.buf.swap(pending);
    const size_t start = d.buf.size();
    struct Back {
      Out &d;
      std::vector<uint8_t> &pending;
      ~Back() { d.buf.swap(pending); }
    } back{d, pending};
    static const uint8_t hdr[16] = {0, 0, 0, 5};
    d.buf.insert(d.buf.end(), hdr, hdr + 16);
    d.u32(id);
    d.u32(hv->flags & kHeapKeptFlags);
    heap_value(d, hv);
    if (d.deferred.empty()) {
      record_start = flushed + start;
      d.buf.swap(pending);
      end_record(16);
      if (pending.size() >= ((size_t)8 << 20)) flush();
      d.buf.swap(pending);
      return;
    }
    Out big;
    big.defer = true;
    big.buf.assign(d.buf.begin() + (std::ptrdiff_t)(start + 16), d.buf.end());
    for (Out::Deferred x : d.deferred) {
      x.at -= start + 16;
      big.deferred.push_back(x);
    }
    d.buf.resize(start);
    d.deferred.clear();
    d.buf.swap(pending);
    record(16, big);
    d.buf.swap(pending);
  }
  // The commonest heap records of a plain file (a scalar of a plain type,
  // or a save-form part's id vector, as collections' save forms are made
  // of) encoded in one step: their size is known ahead, so the bytes are
  // stored through a pointer with no per-field growth checks or calls. The
  // bytes are those heap_value gives (a test compares the two paths).
  // False for any other record, which then takes the general path.
  bool small_heap_record(KWO_HVID id, KWO_HEAPVAR *hv) {
    const KWO_VARIABLE &v = hv->value;
    size_t n = 0;
    const KWO_HVID *ids = FormParts::ids_of(hv, &n);
    const int type = v.type;
    size_t data = 0;  // bytes after the 7
    const char *str = nullptr;
    if (ids) {
      if (n >= ((size_t)1 << 16)) return false;
      data = 16 * 4 + 4 + 4 * n;
    } else {
      if (v.flags & VAR_NOT_SCALAR) return false;
      switch (type) {
        case TYP_UNDEFINED:
          break;
        case TYP_INT:
        case TYP_UINT:
        case TYP_LONG:
        case TYP_ULONG:
        case TYP_FLOAT:
        case TYP_POINTER:
        case TYP_OBJREF:
          data = 4 + 4;
          break;
        case TYP_BYTE:  // counted: the count, the byte, three zeros
        case TYP_DOUBLE:
        case TYP_LONG64:
        case TYP_ULONG64:
        case TYP_COMPLEX:
          data = 4 + 8;
          break;
        case TYP_DCOMPLEX:
          data = 4 + 16;
          break;
        case TYP_STRING: {
          const KWO_STRING &s = v.value.str;
          n = s.slen > 0 && s.s ? (size_t)s.slen : 0;
          if (n >= ((size_t)1 << 16)) return false;
          str = s.s;
          data = 4 + 4 + (n ? 4 + (n + 3) / 4 * 4 : 0);
          break;
        }
        default:
          return false;
      }
    }
    const size_t body = 4 * 4 + data;
    if (!quick) quick.reset(new uint8_t[kQuick]);
    if (quick_used + 16 + body > kQuick) join_quick();
    const uint64_t start = flushed + pending.size() + quick_used;
    uint8_t *p = quick.get() + quick_used;
    quick_used += 16 + body;
    auto word = [&p](uint32_t x) {
      x = __builtin_bswap32(x);
      std::memcpy(p, &x, 4);
      p += 4;
    };
    header(p, 16, start + 16 + body);
    p += 16;
    word(id);
    word(hv->flags & kHeapKeptFlags);
    word((uint32_t)type);
    word((uint32_t)(v.flags & ~(VAR_CONSTANT | VAR_TEMPORARY)));
    if (ids) {
      // The array header a vector of n ids is given (see array_desc).
      const uint32_t desc[16] = {8, 4, (uint32_t)(4 * n), (uint32_t)n, 1, 0, 0, 8, (uint32_t)n, 1, 1, 1, 1, 1, 1, 1};
      for (uint32_t x : desc) word(x);
      word(7);
      for (size_t i = 0; i < n; i++) word(ids[i]);
    } else if (type != TYP_UNDEFINED) {
      word(7);
      const UCHAR *b = v.value.bytes;
      switch (type) {
        case TYP_BYTE:
          word(1);
          *p++ = b[0];
          for (int i = 0; i < 3; i++) *p++ = 0;
          break;
        case TYP_INT:
        case TYP_UINT: {
          uint16_t h;
          std::memcpy(&h, b, 2);
          word(type == TYP_INT ? (uint32_t)(int32_t)(int16_t)h : (uint32_t)h);
          break;
        }
        case TYP_STRING:
          word((uint32_t)n);
          if (n) {
            word((uint32_t)n);
            std::memcpy(p, str, n);
            p += n;
            for (; n % 4; n++) *p++ = 0;
          }
          break;
        default:
          // Words of 4 or 8 bytes, each in big-endian order.
          p += small_words(p, b, word_plan(type));
      }
    }
    return true;
  }
  void put(const std::vector<uint8_t> &b) { put(b.data(), b.size()); }
  void put(const uint8_t *p, size_t n) {
    join_quick();
    if (n >= ((size_t)1 << 20)) {
      flush();
      if (std::fwrite(p, 1, n, fp) != n)
        KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Error writing save file: " + name + ".").c_str());
      flushed += n;
      return;
    }
    pending.insert(pending.end(), p, p + n);
    if (pending.size() >= ((size_t)8 << 20)) flush();
  }

  void array_desc(Out &o, KWO_ARRAY *a) {
    // Gathered in words and appended at once: every heap record of a
    // collection's save form has one.
    bool wide = a->arr_len >= ((KWO_MEMINT)1 << 31);
    uint32_t w[32];
    int n = 0;
    auto word = [&](KWO_MEMINT v) {
      if (wide) w[n++] = (uint32_t)((uint64_t)v >> 32);
      w[n++] = (uint32_t)v;
    };
    w[n++] = wide ? 18 : 8;
    word(a->elt_len);
    word(a->arr_len);
    word(a->n_elts);
    w[n++] = (uint32_t)a->n_dim;
    w[n++] = a->flags & ~0x10u;
    w[n++] = (uint32_t)a->file_unit;
    if (!wide) w[n++] = 8;
    for (int d = 0; d < 8; d++) word(d < a->n_dim ? a->dim[d] : 1);
    if (a->flags & 0x08) {
      wide = true;
      word((KWO_MEMINT)(uintptr_t)a->data);
    }
    for (int i = 0; i < n; i++) w[i] = __builtin_bswap32(w[i]);
    const auto *b = reinterpret_cast<const uint8_t *>(w);
    o.buf.insert(o.buf.end(), b, b + 4 * n);
  }

  void struct_desc(Out &o, KWO_STRUCTDEF *def, int depth) {
    if (depth > kMaxNesting) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "Structure nesting too deep to save.");
    KWO_OBJDEF *cls = def->id ? def->object : nullptr;
    if (cls && cls->bridge)
      KWO_Message(KWO_M_OBJ_BRIDGE_CNTSAVE, MSG_LONGJMP, cls->name->name, KWO_StructDefName(def));
    o.i32(9);
    std::string nm = def->id ? def->id->name : "";
    o.counted(nm);
    bool again = def->id && described.count(def);
    o.u32((again ? 0x01 : 0x00) | (cls ? 0x02 : 0x00));
    o.i32(def->ntags);
    o.i32(0);
    if (again) return;
    if (def->id) described.insert(def);
    for (int t = 0; t < def->ntags; t++) {
      const KWO_STRUCTDEF_TAG &tag = def->tags[t];
      if (tag.offset >= ((KWO_MEMINT)1 << 31)) {
        o.i32(-1);
        o.u64((uint64_t)tag.offset);
      } else {
        o.i32((int32_t)tag.offset);
      }
      o.u32(tag.var.type);
      o.u32(tag.var.flags);
    }
    for (int t = 0; t < def->ntags; t++) o.counted(std::string(def->tags[t].id->name));
    for (int t = 0; t < def->ntags; t++)
      if (def->tags[t].var.flags & VAR_NOT_SCALAR) array_desc(o, def->tags[t].var.value.arr);
    for (int t = 0; t < def->ntags; t++)
      if (def->tags[t].var.flags & VAR_STRUCT) struct_desc(o, def->tags[t].var.value.s.sdef, depth + 1);
    if (cls) {
      o.counted(std::string(cls->name->name));
      o.i32(cls->n_super);
      for (int i = 0; i < cls->n_super; i++) o.counted(std::string(cls->supers[i]->name));
      for (int i = 0; i < cls->n_super; i++) {
        KWO_STRUCTDEF *sd = KWO_StructDefFind(cls->supers[i]);
        if (!sd) KWO_Message(KWO_M_STRUC_UNDEF, MSG_LONGJMP, cls->supers[i]->name);
        struct_desc(o, sd, depth + 1);
      }
    }
  }

  // For each tag of a definition, the words of its value when it is a
  // scalar of words ({0, 0} for any other tag), worked out once a
  // definition (every object of a class has the same).
  // A tag whose value only this process means (an address, a handle) has
  // the plan {8, 0}: it is written as 0.
  std::unordered_map<KWO_STRUCTDEF *, std::vector<WordPlan>> tag_plans;
  const std::vector<WordPlan> &scalar_tags(KWO_STRUCTDEF *sdef) {
    auto [it, made] = tag_plans.try_emplace(sdef);
    if (made) {
      for (int t = 0; t < sdef->ntags; t++) {
        const KWO_VARIABLE &tv = sdef->tags[t].var;
        KWO_MEMINT cnt = (tv.flags & VAR_ARRAY) ? tv.value.arr->n_elts : 1;
        it->second.push_back(cnt == 1 ? word_plan(tv.type) : WordPlan{0, 0});
      }
      for (int t : session_tags(sdef)) it->second[(size_t)t] = WordPlan{8, 0};
    }
    return it->second;
  }

  // One value of plan's words (at most two of 8 bytes), big-endian, to d;
  // answers the bytes stored.
  static size_t small_words(uint8_t *d, const UCHAR *p, WordPlan plan) {
    for (int i = 0; i < plan.per; i++, p += plan.size, d += plan.size) {
      if (plan.size == 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        x = __builtin_bswap64(x);
        std::memcpy(d, &x, 8);
      } else {
        uint32_t x;
        std::memcpy(&x, p, 4);
        x = __builtin_bswap32(x);
        std::memcpy(d, &x, 4);
      }
    }
    return (size_t)(plan.size * plan.per);
  }

  void data(Out &o, int type, KWO_STRUCTDEF *sdef, const UCHAR *p, KWO_MEMINT n) {
    WordPlan plan = word_plan(type);
    if (plan.size) {
      o.words(p, (uint64_t)n * (uint64_t)plan.per, plan.size);
      return;
    }
    switch (type) {
      case TYP_BYTE:
        if ((uint64_t)n > 0xFFFFFFFFull)
          KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "A BYTE array of 2^32 bytes or more can not be saved.");
        o.counted(p, (size_t)n);
        break;
      case TYP_INT:
      case TYP_UINT:
        o.widened(p, (uint64_t)n, type == TYP_INT);
        break;
      case TYP_STRING:
        for (KWO_MEMINT i = 0; i < n; i++) {
          const KWO_STRING &s = reinterpret_cast<const KWO_STRING *>(p)[i];
          o.str(s.s, s.slen > 0 && s.s ? (size_t)s.slen : 0);
        }
        break;
      case TYP_STRUCT: {
        // Scalar tags of words (an object's instance data is mostly these)
        // are swapped in place of a call for a block, gathered, and
        // appended together.
        uint8_t words[256];
        size_t k = 0;
        auto out = [&] {
          o.buf.insert(o.buf.end(), words, words + k);
          k = 0;
        };
        const std::vector<WordPlan> &plans = scalar_tags(sdef);
        for (KWO_MEMINT e = 0; e < n; e++) {
          const UCHAR *elt = p + e * sdef->length;
          for (int t = 0; t < sdef->ntags; t++) {
            const WordPlan tp = plans[(size_t)t];
            if (tp.size) {
              if (k + 16 > sizeof words) out();
              if (tp.per == 0) {
                std::fill_n(words + k, 8, uint8_t{0});
                k += 8;
                continue;
              }
              k += small_words(words + k, elt + sdef->tags[t].offset, tp);
              continue;
            }
            const KWO_VARIABLE &tv = sdef->tags[t].var;
            KWO_MEMINT cnt = (tv.flags & VAR_ARRAY) ? tv.value.arr->n_elts : 1;
            if (k) out();
            data(o, tv.type, (tv.flags & VAR_STRUCT) ? tv.value.s.sdef : nullptr, elt + sdef->tags[t].offset, cnt);
          }
        }
        if (k) out();
        break;
      }
      default:
        break;
    }
  }

  // The words before the data of a structure value whose definition is
  // described already (type and flags, array header, the short descriptor)
  // are the same for every object of a class: kept for the last shape met.
  struct Shape {
    KWO_STRUCTDEF *def = nullptr;
    UCHAR flags = 0, n_dim = 0, aflags = 0;
    short file_unit = 0;
    KWO_MEMINT elt_len = 0, arr_len = 0, n_elts = 0;
    KWO_ARRAY_DIM dim{};
    bool operator==(const Shape &) const = default;
  };
  Shape last_shape;
  std::vector<uint8_t> last_prefix;
  bool described_struct(Out &o, KWO_VARIABLE *v) {
    if (!(v->flags & VAR_STRUCT) || (v->flags & VAR_FILE) || !(v->flags & VAR_NOT_SCALAR)) return false;
    KWO_STRUCTDEF *def = v->value.s.sdef;
    KWO_ARRAY *a = v->value.arr;
    if (a->flags & 0x08) return false;
    Shape s;
    s.def = def;
    s.flags = (UCHAR)(v->flags & ~(VAR_CONSTANT | VAR_TEMPORARY));
    s.n_dim = a->n_dim;
    s.aflags = a->flags;
    s.file_unit = a->file_unit;
    s.elt_len = a->elt_len;
    s.arr_len = a->arr_len;
    s.n_elts = a->n_elts;
    std::memcpy(s.dim, a->dim, sizeof s.dim);
    if (!(def == last_shape.def && s == last_shape)) {
      if (!def->id || !described.count(def)) return false;
      Out p;
      p.u32(v->type);
      p.u32(s.flags);
      array_desc(p, a);
      struct_desc(p, def, 0);
      p.i32(7);
      last_prefix.swap(p.buf);
      last_shape = s;
    }
    o.buf.insert(o.buf.end(), last_prefix.begin(), last_prefix.end());
    data(o, TYP_STRUCT, def, a->data, a->n_elts);
    return true;
  }

  void value(Out &o, KWO_VARIABLE *v) {
    if (described_struct(o, v)) return;
    o.u32(v->type);
    o.u32(v->flags & ~(VAR_CONSTANT | VAR_TEMPORARY));
    if (v->flags & VAR_NOT_SCALAR) array_desc(o, v->value.arr);
    if (v->flags & VAR_STRUCT) struct_desc(o, v->value.s.sdef, 0);
    if (v->type == TYP_UNDEFINED || (v->flags & VAR_FILE)) return;
    o.i32(7);
    if (v->flags & VAR_NOT_SCALAR) {
      KWO_ARRAY *a = v->value.arr;
      data(o, v->type, (v->flags & VAR_STRUCT) ? v->value.s.sdef : nullptr, a->data, a->n_elts);
    } else if (v->type == TYP_STRING) {
      data(o, v->type, nullptr, reinterpret_cast<const UCHAR *>(&v->value.str), 1);
    } else {
      data(o, v->type, nullptr, v->value.bytes, 1);
    }
  }

  // The value of a heap record; a part's vector gets its array header here.
  void heap_value(Out &o, KWO_HEAPVAR *hv) {
    size_t n;
    const KWO_HVID *ids = FormParts::ids_of(hv, &n);
    if (!ids) {
      value(o, &hv->value);
      return;
    }
    KWO_ARRAY a{};
    a.elt_len = (KWO_MEMINT)sizeof(KWO_HVID);
    a.n_elts = (KWO_MEMINT)n;
    a.arr_len = a.n_elts * a.elt_len;
    a.data = reinterpret_cast<UCHAR *>(const_cast<KWO_HVID *>(ids));
    a.n_dim = 1;
    for (int i = 0; i < KWO_MAX_ARRAY_DIM; i++) a.dim[i] = i ? 1 : (KWO_MEMINT)n;
    KWO_VARIABLE v = hv->value;
    v.value.arr = &a;
    value(o, &v);
  }

  // Collects the heap variables a value reaches (pointers only; HEAP_NOSAVE
  // targets are passed over and restore as null pointers).
  // The work list holds heap variables by position in heap (shifted left
  // once) and save-form parts by record address with the low bit set.
  using Work = std::vector<uintptr_t>;
  void search(int type, KWO_STRUCTDEF *sdef, const UCHAR *p, KWO_MEMINT n, Work *work) {
    if (type == TYP_POINTER || type == TYP_OBJREF) {
      for (KWO_MEMINT i = 0; i < n; i++) {
        KWO_HVID id = reinterpret_cast<const KWO_HVID *>(p)[i];
        if (!id) continue;
        KWO_HEAPVAR *hv = parts.empty() ? nullptr : parts.find(id);
        if (hv) {
          // A part is held by its collection's form alone: met once, and
          // marked on itself rather than in the set. Only a part that can
          // reach others is searched (the others would add nothing to the
          // work in any order).
          if (hv->flags & KWO_HV_REACHED) continue;
          hv->flags |= KWO_HV_REACHED;
          ++parts_reached;
          size_t nids;
          const int pt = hv->value.type;
          if (FormParts::ids_of(hv, &nids) || pt == TYP_POINTER || pt == TYP_OBJREF || pt == TYP_STRUCT)
            work->push_back(reinterpret_cast<uintptr_t>(hv) | 1u);
          continue;
        }
        hv = KWO_HeapVarHashFind(id);
        if (!hv) continue;
        // An object of the base class is told about every reference met: it
        // may put its native state into heap data before it is searched.
        // A collection with the built-in hooks hands its save form over
        // directly (once; its hook would pass over a later call).
        if ((hv->flags & KWO_HV_OBJECT) && told_class(hv) && !direct.contains(id)) {
          if (kwo_coll::save_form_direct(hv, parts)) {
            direct.insert(id);
            direct_order.push_back(id);
            hv = KWO_HeapVarHashFind(id);
            if ((hv->flags & kHeapNoSave) || !reached.insert(id)) continue;
            work->push_back(heap.size() << 1);
            heap.emplace_back(id, hv);
            continue;
          }
          told.push_back(id);
          if (!on_save) on_save = KWO_IdentHash("_OVERLOADONSAVE", 0, 0, MSG_LONGJMP, nullptr);
          KWO_ObjCallMethod(KWO_OBJ_CALL_METHOD, on_save, hv, nullptr, 0, nullptr, nullptr, nullptr, 0);
          hv = KWO_HeapVarHashFind(id);
          if (!hv) continue;
        }
        if ((hv->flags & kHeapNoSave) || !reached.insert(id)) continue;
        work->push_back(heap.size() << 1);
        heap.emplace_back(id, hv);
      }
    } else if (type == TYP_STRUCT && sdef && sdef->contains_heap) {
      for (KWO_MEMINT e = 0; e < n; e++)
        for (int t = 0; t < sdef->ntags; t++) {
          const KWO_VARIABLE &tv = sdef->tags[t].var;
          // Only tags that can hold heap ids (an object's instance data is
          // mostly others).
          if (tv.type != TYP_POINTER && tv.type != TYP_OBJREF && tv.type != TYP_STRUCT) continue;
          KWO_MEMINT cnt = (tv.flags & VAR_ARRAY) ? tv.value.arr->n_elts : 1;
          search(tv.type, (tv.flags & VAR_STRUCT) ? tv.value.s.sdef : nullptr,
                 p + e * sdef->length + sdef->tags[t].offset, cnt, work);
        }
    }
  }
  static bool inherits_base(KWO_HEAPVAR *hv) {
    KWO_OBJDEF *c = KWO_ObjClassOf(hv);
    return c && KWO_ObjContainsClassByStr(c, "KWO_OBJECT", 10, 1, MSG_RET) == 1;
  }
  // inherits_base, answered once per class (the last class asked kept at hand).
  std::unordered_map<KWO_OBJDEF *, bool> base_classes;
  KWO_OBJDEF *last_class = nullptr;
  bool last_answer = false;
  KWO_IDENT *on_save = nullptr;
  bool told_class(KWO_HEAPVAR *hv) {
    KWO_OBJDEF *c = KWO_ObjClassOf(hv);
    if (!c) return false;
    if (c == last_class) return last_answer;
    auto it = base_classes.find(c);
    if (it == base_classes.end()) it = base_classes.emplace(c, inherits_base(hv)).first;
    last_class = c;
    last_answer = it->second;
    return it->second;
  }
  std::vector<KWO_HVID> told;  // objects told of the save, in the order met
  FormParts parts;                   // the save forms handed over directly
  IdSet direct;                      // the collections that handed them over
  std::vector<KWO_HVID> direct_order;
  void search_var(KWO_VARIABLE *v, Work *work) {
    if (v->type != TYP_POINTER && v->type != TYP_OBJREF && v->type != TYP_STRUCT) return;
    if (v->flags & VAR_FILE) return;
    if (v->flags & VAR_NOT_SCALAR)
      search(v->type, (v->flags & VAR_STRUCT) ? v->value.s.sdef : nullptr, v->value.arr->data, v->value.arr->n_elts,
             work);
    else
      search(v->type, nullptr, reinterpret_cast<const UCHAR *>(&v->value.hvid), 1, work);
  }
  void collect_heap(const std::vector<KWO_VARIABLE *> &roots) {
    Work work;
    for (KWO_VARIABLE *v : roots) search_var(v, &work);
    // Breadth by a work list: cycles and deep chains need no native recursion.
    while (!work.empty()) {
      uintptr_t at = work.back();
      work.pop_back();
      KWO_HEAPVAR *hv = (at & 1) ? reinterpret_cast<KWO_HEAPVAR *>(at & ~(uintptr_t)1) : heap[at >> 1].second;
      size_t n;
      if (const KWO_HVID *ids = FormParts::ids_of(hv, &n))
        search(TYP_POINTER, nullptr, reinterpret_cast<const UCHAR *>(ids), (KWO_MEMINT)n, &work);
      else
        search_var(&hv->value, &work);
    }
    // heap holds them as met (each once): ids ascending now. Ids are
    // mostly dense (a save form's parts are numbered in a row): placed by
    // id over their span when it is small, else sorted.
    if (heap.size() > 1024) {
      KWO_HVID lo = heap[0].first, hi = lo;
      for (auto &h : heap) {
        lo = std::min(lo, h.first);
        hi = std::max(hi, h.first);
      }
      if ((uint64_t)(hi - lo) < (uint64_t)heap.size() * 4) {
        std::vector<KWO_HEAPVAR *> at((size_t)(hi - lo) + 1, nullptr);
        for (auto &h : heap) at[h.first - lo] = h.second;
        size_t k = 0;
        for (size_t i = 0; i < at.size(); i++)
          if (at[i]) heap[k++] = {(KWO_HVID)(lo + i), at[i]};
        return;
      }
    }
    std::sort(heap.begin(), heap.end());
  }
};

std::string c_date() {
  char buf[64];
  std::time_t now = std::time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  static const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %d", days[tmv.tm_wday], months[tmv.tm_mon], tmv.tm_mday,
                tmv.tm_hour, tmv.tm_min, tmv.tm_sec, tmv.tm_year + 1900);
  return buf;
}

bool user_comments() {
  return KWO_PrefValueKWO_DATAFILE_USER_COMMENTS() != 0;
}

std::string login_name() {
  const char *u = std::getenv("USER");
  if (!u || !*u) {
    struct passwd *pw = getpwuid(getuid());
    u = pw ? pw->pw_name : nullptr;
  }
  return (u && *u) ? u : "<unknown>";
}
std::string host_name() {
  char h[256] = {0};
  if (gethostname(h, sizeof h - 1) != 0 || !h[0]) return "<unknown>";
  return h;
}

// The name of a variable of the current routine, or "" when it has none.
std::string var_name(KWO_VARIABLE *v) {
  auto *sym = static_cast<KWO_SYMBOL *>(KWO_VarFindSymbol(v, nullptr));
  return sym && sym->name ? sym->name->name : "";
}

}  // namespace

namespace kwo_save {

void save_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int all, common, compress, routines, sysvars, variables, verbose, xdr, ignore_nosave;
    int desc_there;
    KWO_VARIABLE *desc;
    int file_there;
    KWO_VARIABLE *file;
  } kw{};
  static KWO_KWDEF table[] = {
      {"ALL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(all)},
      {"COMMON", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(common)},
      {"COMPRESS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(compress)},
      {"DESCRIPTION", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, (int *)KWO_KW_OFFSETOF(desc_there), KWO_KW_OFFSETOF(desc)},
      {"FILENAME", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, (int *)KWO_KW_OFFSETOF(file_there), KWO_KW_OFFSETOF(file)},
      {"IGNORE_NOSAVE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(ignore_nosave)},
      {"ROUTINES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(routines)},
      {"SYSTEM_VARIABLES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(sysvars)},
      {"VARIABLES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(variables)},
      {"VERBOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(verbose)},
      {"XDR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(xdr)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  std::vector<KWO_VARIABLE *> plain((size_t)argc + 1, nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain.data(), 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  int sel = (kw.all ? 7 : 0) | (kw.common ? 1 : 0) | (kw.variables ? 2 : 0) | (kw.sysvars ? 4 : 0) |
            (kw.routines ? 8 : 0);
  if ((sel & 8) && (sel & 7)) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (n == 0 && sel == 0) sel = 2;
  std::string desc = kw.desc_there ? scalar_text(kw.desc, "DESCRIPTION") : "";
  std::string file = kw.file_there ? scalar_text(kw.file, "FILENAME") : "";
  if (file.empty()) file = kDefaultFile;

  // What to write, checked before the file is made.
  std::vector<std::pair<std::string, KWO_VARIABLE *>> vars;
  if (sel & 2) {
    KWO_FRAME *frame = KWO_FrameCurrent;
    PROBLK *r = frame ? frame->routine : nullptr;
    if (r) {
      for (uint32_t off = r->first_sym; off;) {
        auto *s = reinterpret_cast<KWO_SYMBOL *>(r->data_end - off);
        off = s->next;
        KWO_VARIABLE *v = KWO_VarInfoVptrFromSymbol(s, frame);
        if (!v || (v->type == TYP_UNDEFINED && !(v->flags & VAR_NULL))) continue;
        vars.emplace_back(s->name->name, v);
      }
    }
  } else if (!(sel & 8)) {
    for (int a = 0; a < n; a++) {
      KWO_VARIABLE *v = plain[(size_t)a];
      if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
      std::string nm = var_name(v);
      if (nm.empty()) KWO_Message(KWO_M_SR_NONAMEVAR, MSG_LONGJMP, KWO_VarName(v));
      if (v->type == TYP_UNDEFINED && !(v->flags & VAR_NULL)) {
        KWO_Message(KWO_M_SR_UNDEF, MSG_INFO, nm.c_str());
        continue;
      }
      vars.emplace_back(nm, v);
    }
  }
  // COMMON blocks of the main program's variables, each once, with the
  // names the main program gives their positions.
  std::vector<std::pair<KWO_COMMON *, std::vector<std::string>>> commons;
  if (sel & 1) {
    PROBLK *m = KWO_FrameMain ? KWO_FrameMain->routine : nullptr;
    std::set<KWO_COMMON *> seen;
    for (uint32_t off = m ? m->first_sym : 0; off;) {
      auto *s = reinterpret_cast<KWO_SYMBOL *>(m->data_end - off);
      off = s->next;
      auto *b = static_cast<KWO_COMMON *>(s->common);
      if (!b || !seen.insert(b).second) continue;
      std::vector<KWO_IDENT *> ids((size_t)b->count, nullptr);
      if (b->count) KWO_CommonVarNames(b, ids.data());
      std::vector<std::string> names((size_t)b->count);
      for (int i = 0; i < b->count; i++) names[(size_t)i] = ids[(size_t)i] ? ids[(size_t)i]->name : "";
      for (uint32_t o2 = m->first_sym; o2;) {
        auto *t = reinterpret_cast<KWO_SYMBOL *>(m->data_end - o2);
        o2 = t->next;
        int32_t idx = t->slot / (int32_t)sizeof(KWO_VARIABLE);
        if (t->common == b && idx >= 0 && idx < b->count) names[(size_t)idx] = t->name->name;
      }
      commons.emplace_back(b, names);
    }
  }
  // System variables: all but the hidden ones and the read-only built-ins.
  std::vector<std::pair<KWO_SYSVAR *, KWO_VARIABLE *>> sysvars;
  if (sel & 4) {
    std::vector<KWO_SYSVAR *> recs;
    KWO_SysvarTraverse(
        [](KWO_IDENT *name, KWO_VARIABLE *, void *, void *user) -> int {
          static_cast<std::vector<KWO_SYSVAR *> *>(user)->push_back(KWO_SysvarLookup(name));
          return 1;
        },
        &recs);
    for (KWO_SYSVAR *rec : recs) {
      if (!rec || (rec->flags & (KWO_SYSV_F_HIDDEN | KWO_SYSV_F_NOSAVE))) continue;
      if ((rec->flags & KWO_SYSV_F_BUILTIN) && (rec->variable.flags & VAR_CONSTANT)) continue;
      sysvars.emplace_back(rec, KWO_SysvarGet(rec));
    }
  }
  // Compiled routines: the ones named, else every compiled procedure and
  // then every compiled function (those marked not to be saved only with
  // IGNORE_NOSAVE).
  std::vector<PROBLK *> routines;
  if (sel & 8) {
    if (n > 0) {
      for (int a = 0; a < n; a++) {
        std::string nm = upper(scalar_text(plain[(size_t)a], "Routine name"));
        KWO_IDENT *id = is_identifier(nm, false, true)
                            ? KWO_IdentHash(nm.c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr)
                            : nullptr;
        PROBLK *r = id ? static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, id)) : nullptr;
        if (!r || !r->code) r = id ? static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserFunctions, id)) : nullptr;
        if (!r || !r->code || r == KWO_GetMainProg()) {
          KWO_Message(KWO_M_SR_UNDEF, MSG_INFO, nm.c_str());
          continue;
        }
        routines.push_back(r);
      }
    } else {
      struct Walk {
        std::vector<PROBLK *> *out;
        bool all;
        int verbose;
      } walk{&routines, kw.ignore_nosave != 0, kw.verbose};
      for (KWO_RBTREE *tree : {KWO_RBtreeUserProcedures, KWO_RBtreeUserFunctions}) {
        if (!tree) continue;
        KWO_RBtreeTraverse_ID(tree, &walk, [](KWO_IDENT *, void *value, void *user) -> int {
          auto *wk = static_cast<Walk *>(user);
          auto *r = static_cast<PROBLK *>(value);
          if (!r || !r->code || r == KWO_GetMainProg()) return 1;
          if ((r->flags & PROBLK_F_NOSAVE) && !wk->all) {
            if (wk->verbose)
              KWO_Message(KWO_M_SR_SKIPPED, MSG_INFO, (r->flags & PROBLK_F_FUNCTION) ? "function" : "procedure",
                          r->name->name);
            return 1;
          }
          wk->out->push_back(r);
          return 1;
        });
      }
    }
  }
  Writer w;
  kwo_coll::save_forms_begin();
  w.compress = kw.compress != 0;
  // Each record is reported once it is in the file.
  if (kw.verbose) w.zbatch_most = 1;
  w.name = file;
  {
    std::vector<KWO_VARIABLE *> roots;
    for (auto &p : vars) roots.push_back(p.second);
    for (auto &p : sysvars) roots.push_back(p.second);
    w.collect_heap(roots);
  }
  // Objects told of the save are told it is over, whether it worked or not.
  struct PostSave {
    Writer &w;
    ~PostSave() {
      // Those of them that are written, by ascending id.
      for (KWO_HVID id : w.direct_order)
        kwo_coll::save_form_done(id);
      std::vector<KWO_HVID> ids;
      for (KWO_HVID id : w.told)
        if (w.reached.contains(id) && !w.direct.contains(id)) ids.push_back(id);
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      KWO_IDENT *post = nullptr;
      for (KWO_HVID id : ids) {
        KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
        if (!hv || !(hv->flags & KWO_HV_OBJECT) || !w.told_class(hv)) continue;
        try {
          if (!post) post = KWO_IdentHash("_OVERLOADONPOSTSAVE", 0, 0, MSG_LONGJMP, nullptr);
          KWO_ObjCallMethod(KWO_OBJ_CALL_METHOD, post, hv, nullptr, 0, nullptr, nullptr, nullptr, 0);
        } catch (kwo::LongJump &) {
        }
      }
    }
  } post_save{w};
  char path[KWO_PATH_BUFSIZE];
  std::snprintf(path, sizeof path, "%s", file.c_str());
  KWO_FilePathExpand(path, MSG_LONGJMP);
  if (w.compress) {
    KWO_MSG_ERRSTATE err{};
    KWO_FILE_OPEN_PARAMS req{};
    req.unit = KWO_LUN_NONE;
    req.access = KWO_FA_WRITE | KWO_FA_NEW;
    req.flags = KWO_UF_XDR | KWO_UF_SAVRES | KWO_UF_COMPRESS;
    req.get_lun = 1;
    req.bufsize = (KWO_MEMINT)1 << 20;  // the layer's output buffer
    // A file that cannot be made gets the unit layer's own message.
    int unit = KWO_FileOpenUnit(path, &req, MSG_LONGJMP, &err);
    KWO_FileSetClose(unit, 0);
    w.unit = unit;
    w.zs = KWO_FileUnit(unit)->stream;
  } else {
    // A regular file is opened for reading too, so that large blocks can be
    // written through a shared mapping of it (one that may only be written
    // is opened for writing alone, as is anything else: a FIFO opened for
    // reading would not wait for its reader).
    struct stat there;
    const bool regular = stat(path, &there) != 0 || S_ISREG(there.st_mode);
    w.fp = std::fopen(path, regular ? "w+b" : "wb");
    if (!w.fp && regular && errno == EACCES) w.fp = std::fopen(path, "wb");
    if (!w.fp) {
      // Reported as the unit layer reports it: the same open through it
      // fails the same way and raises its message.
      const int why = errno;
      KWO_FILE_OPEN_PARAMS req{};
      req.unit = KWO_LUN_NONE;
      req.access = KWO_FA_WRITE | KWO_FA_NEW;
      req.flags = KWO_UF_XDR | KWO_UF_SAVRES;
      req.get_lun = 1;
      KWO_MSG_ERRSTATE err{};
      int unit = KWO_FileOpenUnit(path, &req, MSG_LONGJMP, &err);
      close_save_unit(unit, nullptr);
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP,
                  ("Unable to open save file for writing: " + file + ": " + std::strerror(why) + ".").c_str());
    }
  }
  // On an error the records finished so far still reach the file (the
  // unfinished one says type 5 there), then the file is closed.
  struct Closer {
    Writer &w;
    ~Closer() {
      if (w.unit) close_save_unit(w.unit, w.zs);
      if (!w.fp) return;
      try {
        w.flush();
      } catch (...) {
      }
      std::fclose(w.fp);
    }
  } closer{w};

  Out sig;
  sig.u32(w.compress ? kSigCompressed : kSigPlain);
  w.put_raw(sig.buf);
  {
    Out b;
    for (int i = 0; i < 256; i++) b.u32(0);
    bool named = user_comments();
    std::string date = c_date(), user = named ? login_name() : std::string("<unknown>"),
                host = named ? host_name() : std::string("<unknown>");
    b.counted(date);
    b.counted(user);
    b.counted(host);
    w.record(10, b);
    w.key = routine_key(date, user, host);
  }
  {
    Out b;
    b.i32(12);
    b.counted(std::string("x86_64"));
    b.counted(std::string("linux"));
    b.counted(std::string(KWO_Version_String()));
    w.record(14, b);
  }
  if (sel & 9) {
    Out b;
    b.counted(std::string("This file was written by KWO's SAVE.\r\nIt holds data and compiled code in the KWO save-file "
                          "format,\r\nread back by RESTORE.\r\n"));
    w.record(19, b);
  }
  if (!desc.empty()) {
    Out b;
    b.str(desc.data(), desc.size());
    w.record(20, b);
  }
  for (auto &c : commons) {
    Out b;
    b.i32(c.first->count);
    b.counted(std::string(c.first->name->name));
    for (auto &nm : c.second) b.counted(nm);
    w.record(1, b);
    if (kw.verbose) KWO_Message(KWO_M_SR_SAVE, MSG_INFO, "common block", c.first->name->name);
  }
  if (w.heap_count()) {
    w.heap_header();
    Out d;
    d.defer = true;
    w.each_heap([&](KWO_HVID id, KWO_HEAPVAR *hv) {
      if (w.fp) {
        w.heap_record(d, id, hv);
      } else {
        d.clear();
        d.u32(id);
        d.u32(hv->flags & kHeapKeptFlags);
        w.heap_value(d, hv);
        w.record(16, d);
      }
      if (kw.verbose >= 2)
        KWO_Message(KWO_M_SR_SAVE, MSG_INFO, "heap variable",
                    KWO_HeapVarName(id, (hv->flags & KWO_HV_POINTER) != 0, 1));
    });
  }
  for (auto &p : vars) {
    if (p.first.rfind("_KWO_HIDDEN_WBV_", 0) == 0) continue;
    Out b;
    b.defer = true;
    b.counted(p.first);
    w.value(b, p.second);
    w.record(2, b);
    if (kw.verbose) KWO_Message(KWO_M_SR_SAVE, MSG_INFO, "variable", p.first.c_str());
  }
  for (auto &p : sysvars) {
    Out b;
    b.defer = true;
    b.counted(std::string(p.first->name->name));
    b.u32(p.first->variable.type);
    b.u32((p.first->variable.flags & VAR_CONSTANT) ? 0x01 : 0x00);
    w.value(b, p.second);
    w.record(3, b);
    if (p.second->flags & VAR_TEMPORARY) KWO_Deltmp(p.second);
    p.second = nullptr;
    if (kw.verbose) KWO_Message(KWO_M_SR_SAVE, MSG_INFO, "system variable", p.first->name->name);
  }
  for (PROBLK *r : routines) {
    w.routine(r);
    if (kw.verbose)
      KWO_Message(KWO_M_SR_SAVE, MSG_INFO, (r->flags & PROBLK_F_FUNCTION) ? "function" : "procedure", r->name->name);
  }
  Out end;
  end.u32(6);
  end.u32(0);
  end.u32(0);
  end.u32(0);
  w.put_raw(end.buf);
  if (w.zs) {
    // Closing passes the layer's last output down; a failure is the layer's message.
    int unit = w.unit;
    w.unit = 0;
    KWO_FileSetClose(unit, 1);
    // The unit is gone before its error is raised: a failed last write
    // (a full disk) must not leave a unit behind whose stream was freed.
    KWO_MSG_ERRSTATE err{};
    if (!KWO_FileCloseUnit(unit, 2, nullptr, MSG_SUPPRESS, &err)) {
      KWO_MSG_ERRSTATE ignored{};
      KWO_FileCloseUnit(unit, 3, nullptr, MSG_SUPPRESS, &ignored);
    }
    if (err.global_code) KWO_MessageThrowErrstate(MSG_LONGJMP, &err);
    return;
  }
  w.flush();
  if (std::fflush(w.fp) != 0)
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Error writing save file: " + file + ".").c_str());
}

}  // namespace kwo_save
