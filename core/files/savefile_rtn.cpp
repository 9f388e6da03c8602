// SAVE and RESTORE: the writer and the reader of variable, structure and
// heap records, and the driver that walks the record chain.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <pwd.h>
#include <sys/utsname.h>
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
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <set>
#include <string>
#include <vector>

#include "files/savefile_int.h"
#include "runtime/huge_pages.h"
#include "files/zlayer.h"
#include "kwo.h"
#include "kwo/common.h"
#include "kwo/compiler.h"
#include "kwo/heap.h"
#include "kwo/msgcodes.h"
#include "kwo/objects.h"
#include "kwo/prefs.h"
#include "kwo/registry.h"
#include "kwo/structs.h"
#include "objects/collection_save.h"
#include "objects/heap_int.h"
#include "runtime/longjump.h"
#include "runtime/optional_services.h"

using namespace kwo_save;

namespace {

constexpr uint32_t kHeapNoSave = 0x100;
constexpr int kMaxNesting = 64;
constexpr int kMaxErrors = 30;
constexpr uint32_t kHeapKeptFlags = 0x2 | 0x4 | 0x100 | 0x200;

const char *const kDefaultFile = "kwosave.dat";

// Size of one element of a type in memory (structures excluded).
KWO_MEMINT elt_size(int type) { return KWO_TypeSizeFunc((unsigned)type); }

// ================================================================ writing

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

// Records made one by one and dropped together, at fixed addresses, taken
// from blocks of many (a deque gives a few records a block).
// Blocks double up to a limit; the pages of a large one are made over the
// thread pool at once (making fresh pages one by one as records fill them
// cost more than filling them).
template <class T>
class Arena {
 public:
  T &add() {
    if (used_ == size_ || blocks_.empty()) {
      size_ = blocks_.empty() ? 1024 : std::min<size_t>(size_ * 2, (size_t)1 << 17);
      blocks_.emplace_back(new T[size_]);
      if (size_ * sizeof(T) >= ((size_t)1 << 20)) prefault(blocks_.back().get(), size_ * sizeof(T));
      used_ = 0;
    }
    T &t = blocks_.back()[used_++];
    t = T{};
    return t;
  }
  bool empty() const { return blocks_.empty(); }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t used_ = 0, size_ = 0;
};

// The parts of the collections' save forms (see collection_save.h): records
// of SAVE's own, never in the heap table, that hold their values without
// owning them (the stores' own cells, or vectors of ids kept here) and are
// written as the heap variables the hooks would have made.
class FormParts final : public kwo_coll::SaveFormSink {
 public:
  KWO_HVID value(const KWO_VARIABLE *v) override {
    KWO_HEAPVAR &hv = add();
    if (v->type == TYP_UNDEFINED) {
      hv.value.flags = VAR_NULL;
      return hv.id;
    }
    hv.value = *v;
    hv.value.flags2 = 0;
    hv.value.flags = (UCHAR)(v->flags & ~(VAR_CONSTANT | VAR_TEMPORARY));
    if (v->flags & VAR_NOT_SCALAR) {
      // A copy's array is made afresh: no array flags, no unit, trailing
      // dimensions of 1 dropped (a file variable's header is copied as is).
      KWO_ARRAY &a = arrays_.add();
      a = *v->value.arr;
      if (!(v->flags & VAR_FILE)) {
        a.flags = 0;
        a.file_unit = 0;
        while (a.n_dim > 1 && a.dim[a.n_dim - 1] == 1) --a.n_dim;
      }
      hv.value.value.arr = &a;
    }
    return hv.id;
  }
  KWO_HVID vector(const KWO_HVID *ids, size_t n) override {
    KWO_HEAPVAR &hv = add();
    KWO_HVID *d = store(ids, n);
    hv.value.type = TYP_POINTER;
    hv.value.flags = VAR_ARRAY | VAR_DYNAMIC;
    if (n <= (size_t)INT32_MAX) {
      // Most vectors are short: their array headers are made as they are
      // written (see ids_of), not kept.
      hv.next = reinterpret_cast<KWO_HEAPVAR *>(d);
      hv.refcount = (int32_t)n;
      return hv.id;
    }
    KWO_ARRAY &a = arrays_.add();
    a.elt_len = (KWO_MEMINT)sizeof(KWO_HVID);
    a.n_elts = (KWO_MEMINT)n;
    a.arr_len = a.n_elts * a.elt_len;
    a.data = reinterpret_cast<UCHAR *>(d);
    a.n_dim = 1;
    for (int i = 0; i < KWO_MAX_ARRAY_DIM; i++) a.dim[i] = i ? 1 : (KWO_MEMINT)n;
    hv.value.value.arr = &a;
    return hv.id;
  }
  // The ids of a part holding a vector without a kept header (null for
  // any other record), their count in *n.
  static const KWO_HVID *ids_of(const KWO_HEAPVAR *hv, size_t *n) {
    if (hv->value.type != TYP_POINTER || !(hv->value.flags & VAR_ARRAY) || hv->value.value.arr) return nullptr;
    *n = (size_t)hv->refcount;
    return reinterpret_cast<const KWO_HVID *>(hv->next);
  }
  // The part of this id, or null.
  KWO_HEAPVAR *find(KWO_HVID id) const {
    if (!count_ || id < first_) return nullptr;
    const size_t at = id - first_;
    if (at >= end_) return nullptr;
    KWO_HEAPVAR *hv = &pages_[at >> kPageBits][at & (kPage - 1)];
    return hv->id == id ? hv : nullptr;
  }
  bool empty() const { return !count_; }
  // The parts marked reached, ids ascending, to f(id, record).
  template <class F>
  void each_reached(F f) const {
    for (size_t at = 0; at < end_; at++) {
      KWO_HEAPVAR *hv = &pages_[at >> kPageBits][at & (kPage - 1)];
      if (hv->id && (hv->flags & KWO_HV_REACHED)) f(hv->id, hv);
    }
  }

 private:
  // Records are kept by their distance from the first id, in pages of
  // records (a slot whose id is 0 holds none: the ids of heap variables
  // made meanwhile, by a hook, fall between the parts). Slots are filled
  // in order, so only the ones passed over are cleared.
  KWO_HEAPVAR &add() {
    KWO_HVID id = kwo_heap::issue_unrecorded_id(MSG_LONGJMP);
    ++count_;
    // Ids are issued in order (the counter wraps only after 2^32 of them):
    // an index by distance from the first finds them.
    if (count_ == 1) first_ = id;
    if (id < first_ || (uint64_t)(id - first_) > (uint64_t)count_ * 4 + 4096)
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "Heap ids ran out while saving collections.");
    const size_t at = id - first_;
    while ((at >> kPageBits) >= pages_.size()) pages_.push_back(new_page());
    for (; end_ < at; end_++) pages_[end_ >> kPageBits][end_ & (kPage - 1)].id = 0;
    end_ = at + 1;
    KWO_HEAPVAR &hv = pages_[at >> kPageBits][at & (kPage - 1)];
    hv = KWO_HEAPVAR{};
    hv.id = id;
    hv.flags = KWO_HV_POINTER;
    hv.refcount = 1;
    return hv;
  }
  KWO_HVID *store(const KWO_HVID *ids, size_t n) {
    if (chunks_.empty() || used_ + n > chunk_size_) {
      // Not cleared: every id is stored before it is read.
      chunk_size_ = std::max<size_t>(n, 1 << 16);
      chunks_.emplace_back(new KWO_HVID[chunk_size_]);
      used_ = 0;
    }
    KWO_HVID *d = chunks_.back().get() + used_;
    if (n == 2) {
      d[0] = ids[0];
      d[1] = ids[1];
    } else {
      std::memcpy(d, ids, n * sizeof(KWO_HVID));
    }
    used_ += n;
    return d;
  }
  Arena<KWO_ARRAY> arrays_;
  size_t count_ = 0;
  std::vector<std::unique_ptr<KWO_HVID[]>> chunks_;
  size_t used_ = 0, chunk_size_ = 0;
  KWO_HVID first_ = 0;
  size_t end_ = 0;  // slots in use: distances below this
  static constexpr int kPageBits = 12;
  static constexpr size_t kPage = (size_t)1 << kPageBits;
  std::vector<KWO_HEAPVAR *> pages_;
  // The first pages are allocated alone (a small save stays small), the
  // others carved from blocks of huge pages, a few pages a block.
  static constexpr size_t kPageBytes = kPage * sizeof(KWO_HEAPVAR), kBlock = (size_t)2 << 20;
  static_assert(kPageBytes <= kBlock, "a page fits a block");
  std::vector<std::unique_ptr<KWO_HEAPVAR[]>> own_;
  struct Block {
    void *p;
    ~Block() { kwo_mem::huge_unmap(p, kBlock); }
  };
  std::vector<std::unique_ptr<Block>> blocks_;
  size_t block_used_ = kBlock;
  KWO_HEAPVAR *new_page() {
    if (pages_.size() >= 2) {
      if (block_used_ + kPageBytes > kBlock) {
        if (void *b = kwo_mem::huge_map(kBlock)) {
          blocks_.push_back(std::unique_ptr<Block>(new Block{b}));
          block_used_ = 0;
        }
      }
      if (block_used_ + kPageBytes <= kBlock) {
        auto *page = reinterpret_cast<KWO_HEAPVAR *>(static_cast<uint8_t *>(blocks_.back()->p) + block_used_);
        block_used_ += kPageBytes;
        return page;
      }
    }
    own_.emplace_back(new KWO_HEAPVAR[kPage]);
    return own_.back().get();
  }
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
    if (!pending.empty() && std::fwrite(pending.data(), 1, pending.size(), fp) != pending.size())
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Error writing save file: " + name + ".").c_str());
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
    int unit = KWO_FileOpenUnit(path, &req, MSG_SUPPRESS, &err);
    if (unit == KWO_LUN_NONE) {
      std::string why = err.sys_code_type == KWO_MSG_SYSCODE_ERRNO && err.sys_code ? std::strerror(err.sys_code)
                                                                                   : std::string(err.msg);
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Unable to open save file for writing: " + file + ": " + why + ".").c_str());
    }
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
    if (!w.fp)
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP,
                  ("Unable to open save file for writing: " + file + ": " + std::strerror(errno) + ".").c_str());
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
    KWO_FileCloseUnit(unit, 2, nullptr, MSG_LONGJMP, nullptr);
    return;
  }
  w.flush();
  if (std::fflush(w.fp) != 0)
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Error writing save file: " + file + ".").c_str());
}

// ================================================================ reading

// Storage for the reader's large tables (a slot per heap record of a file)
// mapped for them alone: from the allocator they come from its heap once
// large blocks have been mapped and freed, and freeing them there merges
// every small chunk freed before (the values of a collection just dropped).
template <class T>
struct MappedAlloc {
  using value_type = T;
  static constexpr size_t kLeast = (size_t)1 << 20;
  MappedAlloc() = default;
  template <class U>
  MappedAlloc(const MappedAlloc<U> &) {}
  T *allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kLeast) return std::allocator<T>().allocate(n);
    void *m = kwo_mem::huge_map(bytes);
    if (!m) throw std::bad_alloc();
    return static_cast<T *>(m);
  }
  void deallocate(T *p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kLeast) std::allocator<T>().deallocate(p, n);
    else kwo_mem::huge_unmap(p, bytes);
  }
  template <class U>
  bool operator==(const MappedAlloc<U> &) const {
    return true;
  }
  template <class U>
  bool operator!=(const MappedAlloc<U> &) const {
    return false;
  }
};

// Room in the allocator's heap for the many small values a RESTORE is about
// to make (strings and short arrays of the heap records, each an allocation
// of its own), with its pages made over the thread pool: page faults inside
// the allocator, one for every new page of the heap's top, were a fifth of
// the RESTORE of many small heap records. The heap is grown by blocks below
// the allocator's least mapping threshold, their pages are made side by
// side, and the blocks are freed again but for the last one, kept after
// them, so that they merge into one free chunk that the small allocations
// are carved from; kept off the heap's top, it is not handed back to the
// system by the frees. The kept block is freed when the RESTORE ends (what
// is left of the chunk then joins the top, where the usual trimming
// applies). An estimate too small only leaves the rest to fault as before,
// one too large leaves free memory in the heap. Only for glibc's allocator,
// and not under AddressSanitizer, whose allocator replaces it.
class ArenaRoom {
 public:
  ArenaRoom() = default;
  ArenaRoom(const ArenaRoom &) = delete;
  ArenaRoom &operator=(const ArenaRoom &) = delete;
  ~ArenaRoom() { std::free(fence_); }
  void make(uint64_t bytes) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    // Below 128 KB, glibc's least threshold for mapping a block by itself.
    constexpr size_t kBlock = ((size_t)120 << 10) - 16;
    constexpr uint64_t kLeast = (uint64_t)16 << 20, kMost = (uint64_t)1 << 30;
    if (fence_ || bytes < kLeast) return;
    const size_t n = (size_t)(std::min(bytes, kMost) / kBlock);
    std::vector<void *> blocks;
    blocks.reserve(n);
    for (size_t i = 0; i < n; i++) {
      void *b = std::malloc(kBlock);
      if (!b) break;
      blocks.push_back(b);
    }
    if (blocks.size() < 2) {
      for (void *b : blocks) std::free(b);
      return;
    }
    // Split by bytes (the pool decides by element counts): a piece takes
    // the blocks that start in its range.
    auto touch = [&](int, uint64_t from, uint64_t count) {
      constexpr uintptr_t kPage = 4096;
      for (uint64_t i = (from + kBlock - 1) / kBlock; i < (from + count + kBlock - 1) / kBlock; i++) {
        auto a = reinterpret_cast<uintptr_t>(blocks[i]);
        for (uintptr_t at = (a + kPage) & ~(kPage - 1); at < a + kBlock; at += kPage)
          *reinterpret_cast<volatile uint8_t *>(at) = 0;
      }
    };
    // Without the pool the pages are left to come on first use.
    kwo_pool::over_pool((uint64_t)blocks.size() * kBlock, (uint64_t)1 << 20, touch);
    fence_ = blocks.back();
    blocks.pop_back();
    for (void *b : blocks) std::free(b);
#else
    (void)bytes;
#endif
  }

 private:
  void *fence_ = nullptr;
};

struct Reader {
  ItemContext *item = nullptr;  // restoring single items of a KWO_SAVEFILE object
  std::vector<KWO_HVID> *item_objects = nullptr;
  std::set<std::string> resolving;
  std::string file;
  int version = 0;
  RoutineKey key;
  int verbose = 0;
  bool no_compile = false;
  // Saved heap id -> the heap variable made for it, ids ascending. A
  // RESTORE of a whole file numbers the heap variables at once (nid) and
  // makes each only when it must: a pointer record holding a plain value is
  // kept as a cell until the end, when the records of the collections'
  // save forms that no one else names go into their stores (never made)
  // and the others are made.
  // A slot's new id is the header's first plus its place (lazy only).
  // A vector of ids (the commonest form record) is kept in ids rather
  // than as an array of its own: most are never made.
  enum SlotState : uint8_t { kMade, kCell, kIds, kTaken };
  struct HeapSlot {
    uint32_t id;
    uint32_t refs = 0;  // references read while not made
    KWO_HEAPVAR *hv = nullptr;
    uint32_t cell = 0;  // of cells (kCell) or vecs (kIds)
    uint16_t hflags = 0;  // of a cell
    SlotState state = kMade;
    bool filled = false;
  };
  struct HeapMap {
    std::vector<HeapSlot, MappedAlloc<HeapSlot>> slots;  // ids ascending
    // Where the ids of the heap header are dense enough, a direct index
    // from id to slot (built at the first look-up, dropped for good once a
    // slot is inserted, as single-item restores do).
    std::vector<int32_t, MappedAlloc<int32_t>> index;
    uint32_t lo = 0;
    bool indexed = false, direct_ok = true;
    [[gnu::noinline]] void build() {
      indexed = true;
      index.clear();
      if (!direct_ok || slots.size() < 64 || slots.size() > (size_t)INT32_MAX) return;
      uint64_t span = (uint64_t)slots.back().id - slots.front().id + 1;
      if (span > (uint64_t)slots.size() * 4) return;
      lo = slots.front().id;
      index.assign((size_t)span, -1);
      for (size_t i = 0; i < slots.size(); i++) index[slots[i].id - lo] = (int32_t)i;
    }
    // Called for every heap record and every heap id read: the direct
    // index inline, the rest out of line.
    HeapSlot *find(uint32_t id) {
      if (indexed && !index.empty()) {
        if (id < lo || id - lo >= index.size()) return nullptr;
        int32_t k = index[id - lo];
        return k < 0 ? nullptr : &slots[(size_t)k];
      }
      return find_slow(id);
    }
    [[gnu::noinline]] HeapSlot *find_slow(uint32_t id) {
      if (!indexed) {
        build();
        if (!index.empty()) return find(id);
      }
      auto it = std::lower_bound(slots.begin(), slots.end(), id,
                                 [](const HeapSlot &s, uint32_t v) { return s.id < v; });
      return it != slots.end() && it->id == id ? &*it : nullptr;
    }
    void put(uint32_t id, KWO_HEAPVAR *hv) {
      auto it = std::lower_bound(slots.begin(), slots.end(), id,
                                 [](const HeapSlot &s, uint32_t v) { return s.id < v; });
      if (it != slots.end() && it->id == id) {
        it->hv = hv;
        return;
      }
      HeapSlot s;
      s.id = id;
      s.hv = hv;
      slots.insert(it, s);
      direct_ok = false;
      index.clear();
    }
  } heap;
  int restored_objects = 0;
  int routines = 0;
  std::map<std::string, KWO_STRUCTDEF *> described;  // named definitions met in this file
  std::set<std::string> opening;                      // named definitions being read
  bool relaxed = false;
  std::map<KWO_STRUCTDEF *, KWO_STRUCTDEF *> substitutes;  // substitute -> this session's definition
  uint64_t small_heap_bytes = 0;  // of the small heap records the reading met
  ArenaRoom arena_room;
  // Heap variables made only when they must (see HeapSlot), and the slots
  // not made whose references the record being read counted: a record that
  // fails takes its references back.
  bool lazy = false;
  KWO_HVID nid0 = 0;
  std::vector<KWO_VARIABLE, MappedAlloc<KWO_VARIABLE>> cells;
  struct IdRun {
    size_t at, n;
  };
  std::vector<IdRun, MappedAlloc<IdRun>> vecs;
  std::vector<KWO_HVID, MappedAlloc<KWO_HVID>> ids;
  std::vector<HeapSlot *> objects;  // made from object records (lazy)
  struct Counted {
    std::vector<HeapSlot *> at;
    size_t n = 0;
    void add(HeapSlot *h) {
      if (n == at.size()) at.resize(at.empty() ? 64 : at.size() * 2);
      at[n++] = h;
    }
  } counted;

  ~Reader() {
    for (HeapSlot &h : heap.slots) {
      if (h.state == kCell) KWO_Delvar(&cells[h.cell]);
      if (h.state == kIds) KWO_HeapDecrRefCount(&ids[vecs[h.cell].at], (KWO_MEMINT)vecs[h.cell].n);
    }
  }
  void record_failed() {
    for (size_t i = 0; i < counted.n; i++)
      if (!counted.at[i]->hv) --counted.at[i]->refs;
    counted.n = 0;
  }
  KWO_HVID nid_of(const HeapSlot *h) const { return nid0 + (KWO_HVID)(h - heap.slots.data()); }

  [[noreturn]] void bad() { throw Bad{KWO_M_SR_BADMAGIC}; }

  struct ArrDesc {
    KWO_MEMINT elt_len = 0, arr_len = 0, n_elts = 0;
    int n_dim = 0, flags = 0;
    KWO_MEMINT dims[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  };

  ArrDesc array_desc(In &in) {
    int32_t marker = in.i32();
    uint32_t nd, fl;
    int64_t elt, len, cnt, dims[8];
    if (marker == 8) {
      // The narrow form's 15 words are taken at once (every vector of a
      // collection's save form has one).
      uint32_t w[15];
      in.need(sizeof w);
      std::memcpy(w, in.p, sizeof w);
      in.p += sizeof w;
      for (uint32_t &x : w) x = __builtin_bswap32(x);
      elt = (int32_t)w[0];
      len = (int32_t)w[1];
      cnt = (int32_t)w[2];
      nd = w[3];
      fl = w[4];
      // w[5]: the file unit
      if ((int32_t)w[6] != 8) bad();
      for (int i = 0; i < 8; i++) dims[i] = (int32_t)w[7 + i];
    } else if (marker == 18) {
      elt = (int64_t)in.u64();
      len = (int64_t)in.u64();
      cnt = (int64_t)in.u64();
      nd = in.u32();
      fl = in.u32();
      in.u32();  // file unit
      for (int i = 0; i < 8; i++) dims[i] = (int64_t)in.u64();
    } else {
      bad();
    }
    ArrDesc d;
    if (nd < 1 || nd > 8) bad();
    int64_t prod = 1;
    for (int i = 0; i < 8; i++) {
      int64_t v = dims[i];
      if (v < 1 || v > ((int64_t)1 << 48)) bad();
      if (i < (int)nd) {
        if (prod > ((int64_t)1 << 48) / v) bad();
        prod *= v;
        d.dims[i] = (KWO_MEMINT)v;
      } else if (v != 1) {
        bad();
      }
    }
    if (fl & 0x08) bad();  // file variables do not travel between sessions
    if (cnt != prod || elt < 0 || len < 0) bad();
    d.elt_len = elt;
    d.arr_len = len;
    d.n_elts = cnt;
    d.n_dim = (int)nd;
    d.flags = (int)(fl & ~0x10u);
    return d;
  }

  // Fewest file bytes one element of a type takes: a bound that keeps a
  // descriptor from claiming more elements than the body holds.
  static uint64_t min_bytes(int type) {
    switch (type) {
      case TYP_BYTE:
        return 1;
      case TYP_DOUBLE:
      case TYP_LONG64:
      case TYP_ULONG64:
      case TYP_COMPLEX:
        return 8;
      case TYP_DCOMPLEX:
        return 16;
      default:
        return 4;
    }
  }

  void check_type(uint32_t type, uint32_t flags, bool tag) {
    if (type > KWO_MAX_TYPE || flags > 0xFF) bad();
    if (tag && type == TYP_UNDEFINED) bad();
    if ((type == TYP_STRUCT) != ((flags & VAR_STRUCT) != 0)) bad();
    if (flags & VAR_FILE) bad();
  }

  // The last descriptor that named a definition described before, as its
  // bytes stand in the file, and what it named: every object of a class
  // after the first carries the same one.
  std::vector<uint8_t> last_ref;
  KWO_STRUCTDEF *last_ref_def = nullptr;

  KWO_STRUCTDEF *struct_desc(In &in, int depth) {
    if (depth > kMaxNesting) bad();
    const uint8_t *start = in.p;
    if (last_ref_def && !item && !g_unread_open && (uint64_t)(in.end - in.p) >= last_ref.size() &&
        std::memcmp(in.p, last_ref.data(), last_ref.size()) == 0) {
      in.need(last_ref.size());
      in.p += last_ref.size();
      return last_ref_def;
    }
    if (in.i32() != 9) bad();
    std::string name = in.ident();
    uint32_t sflags = in.u32();
    int32_t ntags = in.i32();
    in.i32();
    if (!name.empty()) {
      for (auto &c : name) c = (char)std::toupper((unsigned char)c);
      if (!is_identifier(name, true, false)) bad();
    }
    if ((sflags & 0x02) && name.empty()) bad();
    if (sflags & 0x01) {
      auto it = described.find(name);
      if (it == described.end() && item && !name.empty()) {
        // Single items: the definition comes from the record that
        // describes it in full, or is this session's own.
        auto rec = item->struct_records.find(name);
        if (rec != item->struct_records.end()) {
          if (!resolving.insert(name).second) bad();
          descriptors_of(rec->second);
          resolving.erase(name);
        } else if (KWO_STRUCTDEF *have = KWO_StructGetNamedDefByStr(name.c_str())) {
          described[name] = have;
        }
        it = described.find(name);
      }
      if (name.empty() || it == described.end()) bad();
      if (it->second->ntags != ntags) {
        KWO_Message(KWO_M_STRUC_CONFD, MSG_INFO, name.c_str());
        KWO_Message(KWO_M_SR_STRABORT, MSG_LONGJMP, name.c_str());
      }
      if (!item && in.p > start && !g_unread_open) {
        last_ref.assign(start, in.p);
        last_ref_def = it->second;
      }
      return it->second;
    }
    // A definition read in full may change what a name stands for.
    last_ref_def = nullptr;
    // Each tag takes at least 8 descriptor bytes and a name word.
    if (ntags < 1 || (uint64_t)ntags * 12 > in.left()) bad();
    std::vector<uint32_t> types((size_t)ntags), tflags((size_t)ntags);
    for (int t = 0; t < ntags; t++) {
      if (in.i32() == -1) in.u64();  // offsets from the file never place data
      types[(size_t)t] = in.u32();
      tflags[(size_t)t] = in.u32();
      check_type(types[(size_t)t], tflags[(size_t)t], true);
    }
    std::vector<std::string> names((size_t)ntags);
    std::set<std::string> seen;
    for (int t = 0; t < ntags; t++) {
      std::string tn = in.ident();
      for (auto &c : tn) c = (char)std::toupper((unsigned char)c);
      if (!is_identifier(tn, false, false) || !seen.insert(tn).second) bad();
      names[(size_t)t] = tn;
    }
    std::vector<ArrDesc> arrs((size_t)ntags);
    for (int t = 0; t < ntags; t++)
      if (tflags[(size_t)t] & VAR_NOT_SCALAR) {
        arrs[(size_t)t] = array_desc(in);
        if (!(tflags[(size_t)t] & VAR_ARRAY) && arrs[(size_t)t].n_elts != 1) bad();
      }
    std::vector<KWO_STRUCTDEF *> subs((size_t)ntags, nullptr);
    struct Open {
      std::set<std::string> &set;
      std::string name;
      ~Open() { set.erase(name); }
    } open{opening, name};
    // A definition met again inside its own description (a class that is
    // its own superclass, directly or not) is refused.
    if (!name.empty() && !opening.insert(name).second) bad();
    for (int t = 0; t < ntags; t++)
      if (tflags[(size_t)t] & VAR_STRUCT) subs[(size_t)t] = struct_desc(in, depth + 1);
    std::vector<KWO_IDENT *> supers;
    KWO_STRUCTDEF *relaxed_target = nullptr;
    if (sflags & 0x02) {
      std::string cname = upper(in.ident());
      int32_t ns = in.i32();
      if (cname != name || ns < 0 || (uint64_t)ns * 4 > in.left()) bad();
      for (int i = 0; i < ns; i++) {
        std::string sn = upper(in.ident());
        if (!is_identifier(sn, false, false) || sn == name) bad();
        supers.push_back(KWO_IdentHash(sn.c_str(), 0, 0, MSG_LONGJMP, nullptr));
      }
      for (int i = 0; i < ns; i++) {
        KWO_STRUCTDEF *sd = struct_desc(in, depth + 1);
        if (!sd->id || sd->id != supers[(size_t)i]) bad();
      }
    }

    if (!name.empty()) {
      KWO_STRUCTDEF *have = KWO_StructGetNamedDefByStr(name.c_str());
      if (!have && !no_compile) {
        // NAME__DEFINE is compiled and run only when it exists; the name has
        // been checked to be an identifier, so it cannot leave the path.
        std::string pro = name + "__define";
        for (auto &c : pro) c = (char)std::tolower((unsigned char)c);
        KWO_IDENT *pid = KWO_IdentHash(upper(pro).c_str(), 0, 0, MSG_LONGJMP, nullptr);
        if (KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, pid) || KWO_RoutineFileExists(pro.c_str())) {
          KWO_IDENT *id = KWO_IdentHash(name.c_str(), 0, 0, MSG_LONGJMP, nullptr);
          have = KWO_StructDefResolve(id);
        }
      }
      if (have) {
        // Compared tag by tag; under relaxed assignment a definition that
        // differs is read with a substitute and converted afterwards.
        bool differs = false;
        auto conflict = [&](int code, bool two_names) {
          differs = true;
          if (relaxed) return;
          if (code == KWO_M_STRUC_CONFD) {
            KWO_Message(KWO_M_STRUC_CONFD, MSG_INFO, name.c_str());
            KWO_Message(KWO_M_SR_STRABORT, MSG_LONGJMP, name.c_str());
          }
          if (two_names) KWO_Message(code, MSG_LONGJMP, name.c_str(), name.c_str());
          KWO_Message(code, MSG_LONGJMP, name.c_str());
        };
        if (have->ntags != ntags) conflict(KWO_M_STRUC_CONFD, false);
        for (int t = 0; !differs && t < ntags; t++) {
          const KWO_VARIABLE &tv = have->tags[t].var;
          if (tv.type != types[(size_t)t]) {
            conflict(KWO_M_SR_MISTAGTYP, false);
            break;
          }
          KWO_MEMINT have_n = (tv.flags & VAR_ARRAY) ? tv.value.arr->n_elts : 1;
          KWO_MEMINT file_n = (tflags[(size_t)t] & VAR_ARRAY) ? arrs[(size_t)t].n_elts : 1;
          if (have_n != file_n || ((tv.flags & VAR_STRUCT) && tv.value.s.sdef != subs[(size_t)t] &&
                                   !KWO_StructDefsMatch(tv.value.s.sdef, subs[(size_t)t]))) {
            conflict(KWO_M_CONF_STRUCT, true);
            break;
          }
          if (std::strcmp(have->tags[t].id->name, names[(size_t)t].c_str()) != 0) {
            if (relaxed) {
              differs = true;
              break;
            }
            KWO_Message(KWO_M_SR_MISTAGNAM, MSG_INFO, names[(size_t)t].c_str(), have->tags[t].id->name);
          }
        }
        if (!differs) {
          if (sflags & 0x02) define_class(have, supers);
          described[name] = have;
          return have;
        }
        if (verbose) KWO_Message(KWO_M_SR_RSADONE, MSG_INFO, name.c_str());
        relaxed_target = have;
      }
    }
    // Lay the definition out ourselves from the tag types and shapes; with
    // this session's definitions for nested tags read with a substitute
    // when `targets` is set.
    std::vector<KWO_TAGDEF> defs((size_t)ntags + 1);
    std::vector<std::vector<KWO_MEMINT>> dims((size_t)ntags);
    auto lay_out = [&](bool targets) {
      for (int t = 0; t < ntags; t++) {
        KWO_TAGDEF &d = defs[(size_t)t];
        d.name = const_cast<char *>(names[(size_t)t].c_str());
        d.flags = 0;
        if (tflags[(size_t)t] & VAR_ARRAY) {
          auto &dv = dims[(size_t)t];
          dv.clear();
          dv.push_back(arrs[(size_t)t].n_dim);
          for (int i = 0; i < arrs[(size_t)t].n_dim; i++) dv.push_back(arrs[(size_t)t].dims[i]);
          d.dims = dv.data();
        } else {
          d.dims = nullptr;
        }
        if (types[(size_t)t] == TYP_STRUCT) {
          auto sub = targets ? substitutes.find(subs[(size_t)t]) : substitutes.end();
          d.type = sub != substitutes.end() ? sub->second : subs[(size_t)t];
        } else if (types[(size_t)t] == TYP_BYTE && (tflags[(size_t)t] & VAR_BOOLEAN)) {
          d.type = reinterpret_cast<void *>((uintptr_t)KWO_TAGDEF_BOOLEAN);
        } else {
          d.type = reinterpret_cast<void *>((uintptr_t)types[(size_t)t]);
        }
      }
      defs[(size_t)ntags] = KWO_TAGDEF{nullptr, nullptr, nullptr, 0};
    };
    // A named definition new to this session whose nested tags were read
    // with substitutes is defined with this session's nested definitions;
    // the file's layout is read with a substitute of its own and converted.
    bool nested_sub = false;
    for (int t = 0; t < ntags; t++)
      if (subs[(size_t)t] && substitutes.count(subs[(size_t)t])) nested_sub = true;
    if (!relaxed_target && nested_sub && !name.empty()) {
      lay_out(true);
      relaxed_target = KWO_MakeStruct(name.c_str(), defs.data());
      if (sflags & 0x02) define_class(relaxed_target, supers);
    }
    lay_out(false);
    KWO_STRUCTDEF *def =
        KWO_MakeStruct(name.empty() || relaxed_target ? nullptr : name.c_str(), defs.data());
    if (relaxed_target) {
      // Held until the end of the restore: later descriptors name it.
      KWO_StructDefAddRef(def);
      substitutes[def] = relaxed_target;
    } else if (sflags & 0x02) {
      define_class(def, supers);
    }
    if (!name.empty()) described[name] = def;
    return def;
  }

  // The class record of a restored class definition: made with the saved
  // superclasses, or checked against the one this session has.
  void define_class(KWO_STRUCTDEF *def, const std::vector<KWO_IDENT *> &supers) {
    KWO_OBJDEF *cls = def->object;
    if (!cls) {
      cls = KWO_ObjInsertDef(def->id, (int)supers.size(), const_cast<KWO_IDENT **>(supers.data()), 1, MSG_LONGJMP);
      def->object = cls;
      return;
    }
    bool same = cls->n_super == (int32_t)supers.size();
    for (size_t i = 0; same && i < supers.size(); i++) same = cls->supers[i] == supers[i];
    if (!same) KWO_Message(KWO_M_SYMDEF, MSG_LONGJMP, def->id->name);
  }

  // The tags of a named structure definition, with how their data travel:
  // worked out once a definition rather than once a tag of every element
  // (every object of a collection's save form is one such element). Named
  // definitions outlive the restore; an anonymous one may be freed and its
  // address taken again, so its tags are looked at each time.
  struct TagStep {
    KWO_MEMINT offset, cnt;
    int type;
    WordPlan plan;
    KWO_STRUCTDEF *sub;
  };
  std::map<KWO_STRUCTDEF *, std::vector<TagStep>> tag_steps;

  KWO_STRUCTDEF *last_steps_def = nullptr;
  const std::vector<TagStep> *last_steps = nullptr;
  const std::vector<TagStep> &steps_of(KWO_STRUCTDEF *sdef) {
    if (sdef == last_steps_def) return *last_steps;
    auto it = tag_steps.find(sdef);
    if (it == tag_steps.end()) {
      std::vector<TagStep> steps;
      for (int t = 0; t < sdef->ntags; t++) {
        const KWO_VARIABLE &tv = sdef->tags[t].var;
        steps.push_back(TagStep{sdef->tags[t].offset, (tv.flags & VAR_ARRAY) ? tv.value.arr->n_elts : 1, tv.type,
                                word_plan(tv.type), (tv.flags & VAR_STRUCT) ? tv.value.s.sdef : nullptr});
      }
      it = tag_steps.emplace(sdef, std::move(steps)).first;
    }
    last_steps_def = sdef;
    last_steps = &it->second;
    return it->second;
  }
  // A few words (a scalar, a short vector of ids: most heap records and
  // tags) swapped in place of a call for a block.
  void few_words(In &in, int type, WordPlan plan, UCHAR *p, KWO_MEMINT n) {
    const uint64_t cnt = (uint64_t)n * (uint64_t)plan.per;
    in.need(cnt * (uint64_t)plan.size);
    for (uint64_t i = 0; i < cnt; i++, in.p += plan.size) {
      if (plan.size == 8) {
        uint64_t x;
        std::memcpy(&x, in.p, 8);
        x = __builtin_bswap64(x);
        std::memcpy(p + i * 8, &x, 8);
      } else {
        uint32_t x;
        std::memcpy(&x, in.p, 4);
        x = __builtin_bswap32(x);
        std::memcpy(p + i * 4, &x, 4);
      }
    }
    if (type == TYP_POINTER || type == TYP_OBJREF) map_ids(reinterpret_cast<KWO_HVID *>(p), n);
  }

  void data(In &in, int type, KWO_STRUCTDEF *sdef, UCHAR *p, KWO_MEMINT n) {
    WordPlan plan = word_plan(type);
    if (plan.size) {
      // Heap ids are owned only once every word is read and mapped: a read
      // that fails part way (a damaged or cut file) leaves no file id or
      // stale word behind for the value's release to drop.
      bool ids = type == TYP_POINTER || type == TYP_OBJREF;
      try {
        if ((uint64_t)n * (uint64_t)plan.per <= 4) {
          few_words(in, type, plan, p, n);
        } else {
          in.words(p, (uint64_t)n * (uint64_t)plan.per, plan.size);
          if (ids) map_ids(reinterpret_cast<KWO_HVID *>(p), n);
        }
      } catch (...) {
        if (ids) std::memset(p, 0, (size_t)n * sizeof(KWO_HVID));
        throw;
      }
      return;
    }
    switch (type) {
      case TYP_BYTE: {
        uint32_t len = in.u32();
        if (len != (uint64_t)n) bad();
        const uint8_t *at = in.take_padded(len);
        std::memcpy(p, at, (size_t)n);
        break;
      }
      case TYP_INT:
      case TYP_UINT:
        in.narrowed(p, (uint64_t)n);
        break;
      case TYP_STRING:
        for (KWO_MEMINT i = 0; i < n; i++) {
          std::string s = in.str();
          KWO_StrStore(&reinterpret_cast<KWO_STRING *>(p)[i], s.c_str());
        }
        break;
      case TYP_STRUCT:
        if (!sdef->id) {
          for (KWO_MEMINT e = 0; e < n; e++) {
            UCHAR *elt = p + e * sdef->length;
            for (int t = 0; t < sdef->ntags; t++) {
              const KWO_VARIABLE &tv = sdef->tags[t].var;
              KWO_MEMINT cnt = (tv.flags & VAR_ARRAY) ? tv.value.arr->n_elts : 1;
              data(in, tv.type, (tv.flags & VAR_STRUCT) ? tv.value.s.sdef : nullptr, elt + sdef->tags[t].offset, cnt);
            }
          }
          break;
        }
        for (KWO_MEMINT e = 0; e < n; e++) {
          UCHAR *elt = p + e * sdef->length;
          for (const TagStep &t : steps_of(sdef)) {
            if (t.plan.size && (uint64_t)t.cnt * (uint64_t)t.plan.per <= 4)
              few_words(in, t.type, t.plan, elt + t.offset, t.cnt);
            else
              data(in, t.type, t.sub, elt + t.offset, t.cnt);
          }
        }
        break;
      default:
        bad();
    }
  }

  // Saved heap ids become the ids of the heap variables made for them; an
  // id the file does not hold becomes a null reference.
  // The heap variable a saved id stands for when single items are restored:
  // made empty on first sight and queued to be read; 0 for an id the file
  // holds no data for.
  KWO_HVID item_heap(uint32_t saved) {
    if (!item->heap_records.count(saved)) return 0;
    auto made = item->heap_made.find(saved);
    if (made != item->heap_made.end() && KWO_HeapVarHashFind(made->second)) return made->second;
    KWO_HEAPVAR *hv = KWO_HeapVarNew(0, nullptr, KWO_HVNEW_REFCOUNT0, MSG_LONGJMP);
    item->heap_made[saved] = hv->id;
    item->heap_done.erase(saved);
    item->waiting.push_back(saved);
    return hv->id;
  }

  void map_ids(KWO_HVID *ids, KWO_MEMINT n) {
    if (item) {
      for (KWO_MEMINT i = 0; i < n; i++) {
        ids[i] = ids[i] ? item_heap((uint32_t)ids[i]) : 0;
        if (ids[i]) KWO_HeapIncrRefCount(&ids[i], 1);
      }
      return;
    }
    // The slot holds the record itself: counted there, not looked up again.
    const bool counting = KWO_HeapRefCount_IsEnabled() != 0;
    for (KWO_MEMINT i = 0; i < n; i++) {
      HeapSlot *slot = heap.find((uint32_t)ids[i]);
      if (!slot) {
        ids[i] = 0;
      } else if (slot->hv) {
        ids[i] = slot->hv->id;
        if (counting) slot->hv->refcount++;
      } else {
        ids[i] = nid_of(slot);
        slot->refs++;
        counted.add(slot);
      }
    }
  }

  // A scalar or an array of a type other than a structure (the heap records
  // of collections' save forms: scalars, strings and vectors of heap ids)
  // read straight into *out, an empty cell, as value() reads it and a move
  // of that temporary into *out would leave it; false, with nothing read,
  // for any other value.
  bool plain_value(In &in, KWO_VARIABLE *out) {
    in.need(8);
    uint32_t type, flags;
    std::memcpy(&type, in.p, 4);
    std::memcpy(&flags, in.p + 4, 4);
    type = __builtin_bswap32(type);
    flags = __builtin_bswap32(flags);
    if (type == TYP_UNDEFINED || type == TYP_STRUCT || type > KWO_MAX_TYPE || flags > 0xFF ||
        ((flags & VAR_NOT_SCALAR) && (flags & VAR_STRUCT)))
      return false;
    in.p += 8;
    check_type(type, flags, false);
    KWO_VARIABLE v{};
    v.type = (UCHAR)type;
    if (flags & VAR_NOT_SCALAR) {
      ArrDesc ad = array_desc(in);
      if (in.i32() != 7) bad();
      check_array(type, flags, ad, nullptr, in);
      // Made in place of a temporary; strings cleared so that a value freed
      // half read frees nothing it does not own (data() clears heap ids
      // itself when their read fails).
      KWO_ARRAY *a = KWO_MakeArray(ad.n_dim, ad.dims, &v, KWO_TypeSizeFunc(type));
      if (type == TYP_STRING) std::memset(a->data, 0, (size_t)a->arr_len);
      struct Drop {
        KWO_VARIABLE &v;
        bool armed = true;
        ~Drop() {
          if (armed) KWO_Delvar(&v);
        }
      } drop{v};
      data(in, (int)type, nullptr, a->data, ad.n_elts);
      drop.armed = false;
    } else {
      if (in.i32() != 7) bad();
      if (type == TYP_STRING) v.flags = VAR_DYNAMIC;
      data(in, (int)type, nullptr, type == TYP_STRING ? reinterpret_cast<UCHAR *>(&v.value.str) : v.value.bytes, 1);
    }
    if ((flags & VAR_BOOLEAN) && type == TYP_BYTE) v.flags |= VAR_BOOLEAN;
    *out = v;
    return true;
  }

  // The checks of an array's descriptor against its type and the bytes
  // left (sdef: the definition of a structure array).
  void check_array(uint32_t type, uint32_t flags, const ArrDesc &ad, KWO_STRUCTDEF *sdef, const In &in) {
    if (type != TYP_STRUCT && type != TYP_COMPLEX && type != TYP_STRING && type != TYP_DCOMPLEX &&
        (ad.elt_len != elt_size((int)type) || ad.arr_len != ad.elt_len * ad.n_elts))
      bad();
    // Structure values always carry an array (of one element for a
    // scalar); any other array value says so in its flags.
    if (!(flags & VAR_ARRAY) && (type != TYP_STRUCT || ad.n_elts != 1)) bad();
    uint64_t least = type == TYP_STRUCT ? (uint64_t)sdef->ntags * 4 : min_bytes((int)type);
    if ((uint64_t)ad.n_elts > in.left() / (least ? least : 1)) bad();
  }

  // A new temporary holding the encoded value.
  KWO_VARIABLE *value(In &in) {
    uint32_t type = in.u32(), flags = in.u32();
    check_type(type, flags, false);
    if (type == TYP_UNDEFINED) {
      if (flags & VAR_NOT_SCALAR) bad();
      if (flags & VAR_NULL) return KWO_GettmpNULL();
      return nullptr;
    }
    ArrDesc ad;
    bool arr = (flags & VAR_NOT_SCALAR) != 0;
    if (arr) ad = array_desc(in);
    KWO_STRUCTDEF *sdef = nullptr;
    if (flags & VAR_STRUCT) sdef = struct_desc(in, 0);
    if (in.i32() != 7) bad();
    KWO_VARIABLE *v = nullptr;
    struct Drop {
      KWO_VARIABLE *&v;
      bool armed = true;
      ~Drop() {
        if (armed && v) KWO_Deltmp(v);
      }
    } drop{v};
    if (arr) {
      check_array(type, flags, ad, sdef, in);
      UCHAR *p;
      if (type == TYP_STRUCT) p = (UCHAR *)KWO_MakeTempStruct(sdef, ad.n_dim, ad.dims, &v, 1);
      // Plain numbers are all overwritten by the data read (a failure frees
      // the value): no need to clear them first. Strings and heap ids start
      // cleared, so that a value freed half read frees nothing it does not own.
      else p = (UCHAR *)KWO_MakeTempArray((int)type, ad.n_dim, ad.dims,
                                          type != TYP_STRING && type != TYP_POINTER && type != TYP_OBJREF
                                              ? KWO_ARR_INI_NOP
                                              : KWO_ARR_INI_ZERO,
                                          &v);
      data(in, (int)type, sdef, p, ad.n_elts);
    } else {
      v = KWO_Gettmp();
      v->type = (UCHAR)type;
      if (type == TYP_STRING) {
        v->value.str = KWO_STRING{0, 0, nullptr};
        v->flags |= VAR_DYNAMIC;
      }
      data(in, (int)type, nullptr, type == TYP_STRING ? reinterpret_cast<UCHAR *>(&v->value.str) : v->value.bytes, 1);
    }
    if ((flags & VAR_BOOLEAN) && type == TYP_BYTE) v->flags |= VAR_BOOLEAN;
    auto sub = sdef ? substitutes.find(sdef) : substitutes.end();
    if (sub != substitutes.end()) {
      // Read with the saved layout; converted tag by tag into this
      // session's definition (tags matched by name, the others zero).
      KWO_VARIABLE *conv = nullptr;
      KWO_MakeTempStruct(sub->second, ad.n_dim, ad.dims, &conv, 1);
      KWO_StructAssignRelaxed(v, conv, KWO_StructDefName(sub->second), 0, 0, 0, MSG_LONGJMP);
      KWO_Deltmp(v);
      v = conv;
    }
    drop.armed = false;
    return v;
  }

  // A variable record: into the current routine.
  void variable(In &in) {
    std::string name = upper(in.ident());
    if (!is_identifier(name, false, false)) bad();
    store_var(name, value(in));
    if (verbose) KWO_Message(KWO_M_SR_RESTORE, MSG_INFO, "variable", name.c_str());
  }

  void store_var(const std::string &name, KWO_VARIABLE *v) {
    KWO_VARIABLE *cell = KWO_FindNamedVariableLevel(name.c_str(), 1, 0);
    if (!cell) KWO_Message(KWO_M_SR_RABORT, MSG_LONGJMP);
    if (v) KWO_VarCopy(v, cell);
  }

  void common(In &in) {
    int32_t n = (int32_t)(int16_t)in.u32();
    std::string bname = upper(in.ident());
    if (n < 1 || (uint64_t)n * 4 > in.left() || !is_identifier(bname, false, false)) bad();
    std::vector<std::string> names((size_t)n);
    for (int i = 0; i < n; i++) {
      names[(size_t)i] = upper(in.ident());
      if (!is_identifier(names[(size_t)i], false, false)) bad();
    }
    KWO_IDENT *bid = KWO_IdentHash(bname.c_str(), 0, 0, MSG_LONGJMP, nullptr);
    KWO_COMMON *block = KWO_CommonGet(bid, n, 1);
    if (!block) KWO_Message(KWO_M_SR_RABORT, MSG_LONGJMP);
    std::vector<KWO_IDENT *> known((size_t)block->count, nullptr);
    if (block->count) KWO_CommonVarNames(block, known.data());
    PROBLK *m = KWO_FrameMain ? KWO_FrameMain->routine : nullptr;
    if (!m) KWO_Message(KWO_M_SR_RABORT, MSG_LONGJMP);
    // Names the main program already binds to positions of this block.
    for (uint32_t o = m->first_sym; o;) {
      auto *t = reinterpret_cast<KWO_SYMBOL *>(m->data_end - o);
      o = t->next;
      int32_t idx = t->slot / (int32_t)sizeof(KWO_VARIABLE);
      if (t->common == block && idx >= 0 && idx < block->count) known[(size_t)idx] = t->name;
    }
    for (int i = 0; i < n; i++) {
      KWO_IDENT *id = KWO_IdentHash(names[(size_t)i].c_str(), 0, 0, MSG_LONGJMP, nullptr);
      KWO_IDENT *have = known[(size_t)i];
      if (have && have != id && have->name && have->name[0] && std::strcmp(have->name, "<UNDEF>") != 0 &&
          std::isalpha((unsigned char)have->name[0])) {
        KWO_Message(KWO_M_SR_ALIAS, MSG_INFO, names[(size_t)i].c_str(), bname.c_str(), have->name);
        continue;
      }
      uint32_t off = KWO_RoutineVarLookup(id, m, 1, 1);
      auto *sym = reinterpret_cast<KWO_SYMBOL *>(m->data_end - off);
      int32_t slot = i * (int32_t)sizeof(KWO_VARIABLE);
      if (sym->common == block && sym->slot == slot) continue;
      if (sym->common) KWO_Message(KWO_M_SYMDEF, MSG_LONGJMP, names[(size_t)i].c_str());
      // A plain variable of the main program with a value keeps its name
      // bound to its own cell: binding it would drop the value.
      KWO_VARIABLE *own = sym->slot >= 0 ? KWO_VarInfoVptrFromSymbol(sym, KWO_FrameMain) : nullptr;
      if (own && own->type != TYP_UNDEFINED) KWO_Message(KWO_M_SYMDEF, MSG_LONGJMP, names[(size_t)i].c_str());
      sym->common = block;
      sym->slot = slot;
    }
    if (verbose) KWO_Message(KWO_M_SR_RESTORE, MSG_INFO, "common block", bname.c_str());
  }

  void sysvar(In &in) {
    std::string name = in.ident();
    uint32_t type = in.u32(), fl = in.u32();
    if (!is_identifier(name, true, false) || name[0] != '!' || type > KWO_MAX_TYPE || fl > 0xFF) bad();
    KWO_VARIABLE *v = value(in);
    if (!v) bad();
    struct Drop {
      KWO_VARIABLE *v;
      ~Drop() { KWO_Deltmp(v); }
    } drop{v};
    KWO_SYSVAR *have = KWO_SysvarLookupStr(name.c_str());
    if (have && ((have->flags & KWO_SYSV_F_HIDDEN) ||
                 ((have->flags & KWO_SYSV_F_BUILTIN) && (have->variable.flags & VAR_CONSTANT)))) {
      if (verbose) KWO_Message(KWO_M_SR_SYSVCON, MSG_INFO, name.c_str());
      return;
    }
    // A value of another shape than the system variable's is a conflict
    // (a scalar where the variable holds a one-element array, or the reverse).
    if (have && ((have->variable.flags & VAR_ARRAY) != (v->flags & VAR_ARRAY)))
      KWO_Message(KWO_M_SYSV_CONFDEF, MSG_LONGJMP, name.c_str());
    KWO_SysvarDefine(name.c_str(), v, (fl & 0x01) ? 1 : 0, nullptr);
    if (verbose) KWO_Message(KWO_M_SR_RESTORE, MSG_INFO, "system variable", name.c_str());
  }

  // A decoder over the body of an item's record in the file held open: a
  // plain body read whole (into store), a compressed one inflated as it is
  // decoded (through stream, *streamed set). A record that is not where the
  // scan found it is reported, with the modification-time notice when the
  // file changed since.
  In item_body(const ItemRecord &rec, std::vector<uint8_t> &store, BodyStream &stream, bool *streamed) {
    item_record_check(rec);
    *streamed = false;
    if (item->compressed) {
      // Through the compression layer of the unit holding the file.
      KWO_FILE_UNIT *u = KWO_FileUnit(item->unit);
      if (!u || kwo_zlayer_kind(u->stream) != KWO_ZLAYER_RECORD) bad();
      In in{nullptr, nullptr};
      if (!(rec.type == 12 ? stream.open_routine(u->stream, rec.body, rec.length, item->version, item->key, &in)
                           : stream.open(u->stream, rec.body, rec.length, &in)))
        bad();
      *streamed = true;
      return in;
    }
    store.resize((size_t)rec.length);
    if (!read_unit_at(item->unit, rec.body, store.data(), store.size())) bad();
    if (rec.type == 12) {
      std::vector<uint8_t> plain;
      routine_body(store.data(), store.size(), item->version, item->key, &plain);
      store.swap(plain);
    }
    return In{store.data(), store.data() + store.size()};
  }
  // The record of an item is where the scan found it.
  void item_record_check(const ItemRecord &rec) {
    uint8_t hdr[4];
    struct stat st;
    const int fd = save_unit_fd(item->unit);
    bool same = fd >= 0 && read_unit_at(item->unit, rec.offset, hdr, 4) &&
                (((uint32_t)hdr[0] << 24) | ((uint32_t)hdr[1] << 16) | ((uint32_t)hdr[2] << 8) | hdr[3]) == rec.type &&
                fstat(fd, &st) == 0 && (uint64_t)st.st_size >= rec.body + rec.length;
    if (!same) {
      if (fd >= 0 && fstat(fd, &st) == 0 && (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec != item->mtime)
        KWO_Message(KWO_M_SR_MTIMECNG, MSG_INFO, item->file.c_str());
      bad();
    }
  }

  // Reads only the descriptors of a record's value: the structure
  // definitions they describe are made, the value is not.
  void descriptors_of(const ItemRecord &rec) {
    std::vector<uint8_t> store;
    RawBuffer buf;
    BodyStream stream(buf);
    bool streamed;
    In in = item_body(rec, store, stream, &streamed);
    if (rec.type == 2 || rec.type == 3) in.ident();
    if (rec.type == 3 || rec.type == 16) {
      in.u32();
      in.u32();
    }
    uint32_t type = in.u32(), flags = in.u32();
    check_type(type, flags, false);
    if (flags & VAR_NOT_SCALAR) array_desc(in);
    if (flags & VAR_STRUCT) struct_desc(in, 0);
  }

  void heap_header(In &in) {
    uint32_t n = in.u32();
    if ((uint64_t)n * 4 > in.left()) bad();
    uint32_t prev = 0;
    for (uint32_t i = 0; i < n; i++) {
      uint32_t id = in.u32();
      if (id == 0 || (i && id <= prev)) bad();
      prev = id;
    }
    in.p -= (uint64_t)n * 4;
    // One header a file: a second would orphan the heap variables of the first.
    if (!heap.slots.empty()) bad();
    heap.slots.reserve(n);
    // Storage to be filled slot by slot: its pages made over the pool first.
    prefault(heap.slots.data(), (size_t)n * sizeof(HeapSlot));
    // Single items, and a listing of every heap variable made, make them
    // all here; ids issued after a wrap are not one run.
    lazy = !item && verbose < 2 && n && (nid0 = kwo_heap::issue_unrecorded_run(n)) != 0;
    if (!lazy) kwo_heap::reserve_records(n);
    for (uint32_t i = 0; i < n; i++) {
      HeapSlot h;
      h.id = in.u32();
      if (!lazy) h.hv = KWO_HeapVarNew(0, nullptr, KWO_HVNEW_REFCOUNT0, MSG_LONGJMP);
      heap.slots.push_back(h);
    }
    if (lazy) {
      cells.reserve(n);
      vecs.reserve(n);
    }
    // The values' allocations: about the records' bytes, and the
    // allocator's header of each block more.
    if (!item) arena_room.make(small_heap_bytes + (uint64_t)n * 16);
  }

  // The heap variable of a slot not made yet, holding the references
  // counted for it.
  KWO_HEAPVAR *make(HeapSlot *slot) {
    KWO_HEAPVAR *hv = kwo_heap::new_record_as(nid_of(slot), MSG_LONGJMP);
    hv->refcount = KWO_HeapRefCount_IsEnabled() ? (int)slot->refs : 0;
    slot->hv = hv;
    slot->state = kMade;
    return hv;
  }

  // The slot of a heap variable numbered by the heap header.
  HeapSlot *slot_of(KWO_HVID nid) {
    if (heap.slots.empty() || nid < nid0) return nullptr;
    size_t k = nid - nid0;
    return k < heap.slots.size() ? &heap.slots[k] : nullptr;
  }

  // A record of a save form: kept as a cell, named by its parent alone.
  HeapSlot *part(KWO_HVID nid) {
    HeapSlot *h = slot_of(nid);
    return h && (h->state == kCell || h->state == kIds) && h->refs == 1 ? h : nullptr;
  }
  KWO_VARIABLE &cell(const HeapSlot *h) { return cells[h->cell]; }
  // The ids of a part holding a vector of them, or null.
  const KWO_HVID *ids_of(const HeapSlot *h, size_t *n) {
    if (h->state == kIds) {
      *n = vecs[h->cell].n;
      return ids.data() + vecs[h->cell].at;
    }
    const KWO_VARIABLE &v = cell(h);
    if (v.type != TYP_POINTER || !(v.flags & VAR_ARRAY)) return nullptr;
    *n = (size_t)v.value.arr->n_elts;
    return reinterpret_cast<const KWO_HVID *>(v.value.arr->data);
  }
  bool empty_form(const HeapSlot *h) {
    return h->state == kCell && cell(h).type == TYP_LONG && !(cell(h).flags & VAR_NOT_SCALAR);
  }
  // Drops a part taken: an id vector's ids name records never made.
  void drop_taken(HeapSlot *h, SlotState was) {
    if (was == kIds) return;
    KWO_VARIABLE &v = cell(h);
    if (v.type == TYP_POINTER && (v.flags & VAR_ARRAY))
      std::memset(v.value.arr->data, 0, (size_t)v.value.arr->n_elts * sizeof(KWO_HVID));
    KWO_Delvar(&v);
  }

  // A pointer record holding a plain vector of ids, its ids kept in ids
  // (false, nothing read, for any other value).
  bool id_run(In &in, HeapSlot *slot) {
    in.need(8);
    uint32_t tf[2];
    std::memcpy(tf, in.p, 8);
    const uint32_t flags = __builtin_bswap32(tf[1]);
    if (__builtin_bswap32(tf[0]) != TYP_POINTER || flags > 0xFF || (flags & (VAR_NOT_SCALAR | VAR_FILE)) != VAR_ARRAY)
      return false;
    const uint8_t *start = in.p;
    in.p += 8;
    ArrDesc ad = array_desc(in);
    if (ad.n_dim != 1) {
      in.p = start;
      return false;
    }
    if (in.i32() != 7) bad();
    check_array(TYP_POINTER, flags, ad, nullptr, in);
    const size_t at = ids.size(), n = (size_t)ad.n_elts;
    ids.resize(at + n);
    try {
      in.words(ids.data() + at, n, 4);
    } catch (...) {
      ids.resize(at);
      throw;
    }
    map_ids(ids.data() + at, (KWO_MEMINT)n);
    vecs.push_back(IdRun{at, n});
    slot->filled = true;
    slot->state = kIds;
    slot->cell = (uint32_t)(vecs.size() - 1);
    return true;
  }

  // After the last record: the collections whose save forms can go into
  // their stores with no code of the language run keep their entries for
  // their first use, their forms' records are never made; every other
  // record kept as a cell is made.
  void finish_heap() {
    if (!lazy) return;
    lazy = false;
    using namespace kwo_coll;
    std::vector<std::pair<HeapSlot *, SlotState>, MappedAlloc<std::pair<HeapSlot *, SlotState>>> taken;
    taken.reserve(heap.slots.size());
    std::vector<HeapSlot *> keys, values;
    std::vector<KWO_VARIABLE *> kc, vc;
    // Claims a part (no part is claimed twice).
    auto claim = [&](HeapSlot *p, std::vector<HeapSlot *> *into) {
      if (!p) return false;
      taken.emplace_back(p, p->state);
      p->state = kTaken;
      if (into) into->push_back(p);
      return true;
    };
    // An entry of a form: a value in a cell.
    auto cell_part = [&](KWO_HVID nid) {
      HeapSlot *h = part(nid);
      return h && h->state == kCell ? h : nullptr;
    };
    for (HeapSlot *h : objects) {
      if (!h->filled) continue;
      KWO_HVID root_id;
      RestoreFormKind kind = restore_form_kind(h->hv, &root_id);
      if (kind == kFormNone) continue;
      const size_t mark = taken.size();
      keys.clear();
      values.clear();
      // Each part is looked at before it is claimed.
      HeapSlot *root = part(root_id);
      size_t n = 0, nk = 0, nv = 0;
      const bool empty = root && empty_form(root);
      const KWO_HVID *r = root && !empty ? ids_of(root, &n) : nullptr;
      bool ok = claim(root, nullptr) && (empty || r);
      if (ok && !empty) {
        if (kind == kFormList) {
          for (size_t i = 0; ok && i < n; i++) ok = claim(cell_part(r[i]), &values);
        } else {
          HeapSlot *pk = n == 2 ? part(r[0]) : nullptr, *pv = n == 2 ? part(r[1]) : nullptr;
          const KWO_HVID *k = pk && pk != pv ? ids_of(pk, &nk) : nullptr, *v = pv ? ids_of(pv, &nv) : nullptr;
          ok = k && v && nk == nv && claim(pk, nullptr) && claim(pv, nullptr);
          for (size_t i = 0; ok && i < nk; i++)
            ok = claim(cell_part(k[i]), &keys) && claim(cell_part(v[i]), &values) &&
                 restore_entry_direct(&cell(keys.back()), &cell(values.back()));
        }
      }
      if (!ok) {
        for (size_t i = mark; i < taken.size(); i++) taken[i].first->state = taken[i].second;
        taken.resize(mark);
        continue;
      }
      kc.clear();
      vc.clear();
      for (HeapSlot *k : keys) kc.push_back(&cell(k));
      for (HeapSlot *v : values) vc.push_back(&cell(v));
      keep_native_form(h->hv, kind == kFormHash ? kc.data() : nullptr, vc.data(), vc.size());
    }
    // Every other record kept is made: it may be named from anywhere.
    size_t left = 0;
    for (HeapSlot &h : heap.slots) left += h.state == kCell || h.state == kIds;
    if (left) kwo_heap::reserve_records((KWO_MEMINT)left);
    for (HeapSlot &h : heap.slots) {
      if (h.state != kCell && h.state != kIds) continue;
      KWO_VARIABLE v{};
      if (h.state == kIds) {
        // As the record's value would have been read.
        KWO_MEMINT n = (KWO_MEMINT)vecs[h.cell].n;
        v.type = TYP_POINTER;
        KWO_MakeArray(1, &n, &v, sizeof(KWO_HVID));
        std::memcpy(v.value.arr->data, ids.data() + vecs[h.cell].at, (size_t)n * sizeof(KWO_HVID));
      } else {
        v = cells[h.cell];
        cells[h.cell] = KWO_VARIABLE{};
      }
      KWO_HEAPVAR *hv = make(&h);
      hv->value = v;
      hv->flags |= h.hflags & kHeapKeptFlags;
      KWO_HeapVarUpdateCounts(hv);
    }
    for (auto &t : taken) drop_taken(t.first, t.second);
  }

  void heap_data(In &in) {
    uint32_t id = in.u32();
    uint32_t hflags = in.u32();
    if (item) {
      // The heap variable made for this id (or a new one), read once.
      KWO_HVID nid = item_heap(id);
      KWO_HEAPVAR *target = nid ? KWO_HeapVarHashFind(nid) : nullptr;
      if (!target) bad();
      heap.put(id, target);
      item->heap_done.insert(id);
    }
    HeapSlot *slot = heap.find(id);
    if (!slot || slot->filled) bad();
    if (((hflags & 0x2) != 0) == ((hflags & 0x4) != 0)) bad();
    counted.n = 0;
    if (!slot->hv) {
      if (!(hflags & 0x4) && id_run(in, slot)) {
        slot->hflags = (uint16_t)hflags;
        return;
      }
      cells.emplace_back();
      if (!(hflags & 0x4) && plain_value(in, &cells.back())) {
        slot->filled = true;
        slot->state = kCell;
        slot->cell = (uint32_t)(cells.size() - 1);
        slot->hflags = (uint16_t)hflags;
        return;
      }
      cells.pop_back();
      make(slot);
      if (hflags & 0x4) objects.push_back(slot);
    }
    if (!item && !(hflags & 0x4) && plain_value(in, &slot->hv->value)) {
      KWO_HEAPVAR *hv = slot->hv;
      slot->filled = true;
      hv->flags |= hflags & kHeapKeptFlags;
      KWO_HeapVarUpdateCounts(hv);
      if (verbose >= 2) {
        std::string old = KWO_HeapVarName(id, 1, 0);
        KWO_Message(KWO_M_SR_RESTOREAS, MSG_INFO, "heap variable", old.c_str(), KWO_HeapVarName(hv->id, 1, 1));
      }
      return;
    }
    KWO_VARIABLE *v = value(in);
    if (hflags & 0x4) {
      // An object's value is one element of a class structure.
      bool ok = v && v->type == TYP_STRUCT && (v->flags & VAR_STRUCT) && v->value.s.arr->n_elts == 1 &&
                v->value.s.sdef->object;
      if (!ok) {
        if (v) KWO_Deltmp(v);
        bad();
      }
      ++restored_objects;
    }
    KWO_HEAPVAR *hv = slot->hv;
    if (item && item_objects && (hflags & 0x4)) item_objects->push_back(hv->id);
    if (v) KWO_VarCopy(v, &hv->value);
    slot->filled = true;
    hv->flags |= (hflags & kHeapKeptFlags) | ((hflags & 0x4) ? KWO_HV_RESTORED : 0);
    if (hflags & 0x4) kwo_coll::forget_file_store(hv);
    KWO_HeapVarUpdateCounts(hv);
    if (verbose >= 2) {
      std::string old = KWO_HeapVarName(id, 1, 0);
      KWO_Message(KWO_M_SR_RESTOREAS, MSG_INFO, "heap variable", old.c_str(), KWO_HeapVarName(hv->id, 1, 1));
    }
  }
};

// Before anything is restored, the structures of the file that this session
// does not define yet are defined by their NAME__DEFINE routine files found
// on the path (a routine already compiled or built in is left to the
// reader, which calls it when it meets the structure).
void preload_structures(const FileBytes &bytes, NameScan &names) {
  for (const std::string &name : names.finish(bytes, bytes.stream())) {
    if (name[0] == '!' || KWO_StructGetNamedDefByStr(name.c_str())) continue;
    std::string pro = name + "__define";
    for (auto &c : pro) c = (char)std::tolower((unsigned char)c);
    KWO_IDENT *pid = KWO_IdentHash(upper(pro).c_str(), 0, 0, MSG_LONGJMP, nullptr);
    auto *have = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, pid));
    if ((have && have->code) || KWO_SysRtnLookup(0, pid) || !KWO_RoutineFileExists(pro.c_str())) continue;
    try {
      KWO_StructDefResolve(KWO_IdentHash(name.c_str(), 0, 0, MSG_LONGJMP, nullptr));
    } catch (kwo::LongJump &j) {
      // Reported again, for its own record, when the reader meets it.
      if (j.kind() != kwo::JUMP_ERROR && j.kind() != kwo::JUMP_IO_ERROR) throw;
    }
  }
}

void restore_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int desc_there;
    KWO_VARIABLE *desc;
    int file_there;
    KWO_VARIABLE *file;
    int no_compile, relaxed, skip_existing, verbose;
    int objs_there;
    KWO_VARIABLE *objs;
  } kw{};
  static KWO_KWDEF table[] = {
      {"DESCRIPTION", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(desc_there), KWO_KW_OFFSETOF(desc)},
      {"FILENAME", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, (int *)KWO_KW_OFFSETOF(file_there), KWO_KW_OFFSETOF(file)},
      {"NO_COMPILE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(no_compile)},
      {"RELAXED_STRUCTURE_ASSIGNMENT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(relaxed)},
      {"RESTORED_OBJECTS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(objs_there), KWO_KW_OFFSETOF(objs)},
      {"SKIP_EXISTING", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(skip_existing)},
      {"VERBOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(verbose)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  std::string file = n ? scalar_text(plain[0], "File name") : (kw.file_there ? scalar_text(kw.file, "FILENAME") : "");
  if (file.empty()) file = kDefaultFile;
  if (kw.desc_there && kw.desc) {
    KWO_VARIABLE *e = KWO_StrToSTRING("");
    KWO_VarCopy(e, kw.desc);
  }
  if (kw.objs_there && kw.objs) KWO_VarCopy(KWO_GettmpObjRef(0), kw.objs);

  std::string opened;
  NameScan names;
  FileBytes bytes = read_save_file(file, &opened, kw.no_compile ? nullptr : &names);
  if (!kw.no_compile) preload_structures(bytes, names);
  restore_bytes(bytes, file, kw.verbose, kw.no_compile != 0, kw.desc_there ? kw.desc : nullptr,
                kw.objs_there ? kw.objs : nullptr, kw.relaxed != 0, kw.skip_existing != 0, false, bytes.stream(),
                bytes.small_heap_bytes());
}

}  // namespace

namespace kwo_save {

FileBytes::~FileBytes() {
  for (Unread *u : unread_) {
    unread_remove(u);
    delete u;
  }
  if (unit_) close_save_unit(unit_, stream_);
  if (p_) munmap(p_, cap_);
}

void FileBytes::leave_unread(const uint8_t *from, const uint8_t *to, int fd, uint64_t file_at) {
  auto *u = new Unread{from, to, fd, file_at, false};
  unread_.push_back(u);
  unread_add(u);
}

bool FileBytes::reserve(size_t want) {
  if (want <= cap_) return true;
  const size_t page = (size_t)2 << 20;
  size_t cap = (want + page - 1) / page * page;
  void *m = mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return false;
  madvise(m, cap, MADV_HUGEPAGE);
  if (n_) std::memcpy(m, p_, n_);
  if (p_) munmap(p_, cap_);
  p_ = static_cast<uint8_t *>(m);
  cap_ = cap;
  return true;
}

int open_save_unit(const std::string &file, std::string *opened, bool hold) {
  char path[KWO_PATH_BUFSIZE];
  std::snprintf(path, sizeof path, "%s", file.c_str());
  KWO_FilePathExpand(path, MSG_LONGJMP);
  KWO_MSG_ERRSTATE err{};
  // A compressed save file is read through the per-record compression layer
  // (record headers raw, bodies inflated); the signature of a regular file
  // tells which. Other files (pipes) cannot be looked into first.
  int flags = KWO_UF_XDR | KWO_UF_SAVRES;
  struct stat sb;
  if (::stat(path, &sb) == 0 && S_ISREG(sb.st_mode)) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    uint8_t sig[4];
    if (fd >= 0) {
      if (::pread(fd, sig, 4, 0) == 4 && signature_of(View(sig, 4)) == kSigCompressed) flags |= KWO_UF_COMPRESS;
      ::close(fd);
    }
  }
  // The layer reads the compressed bytes through the stream's buffer: a
  // large one keeps inflating a large body from costing a read per page.
  KWO_FILE_OPEN_PARAMS req{};
  req.unit = KWO_LUN_NONE;
  req.access = KWO_FA_READ;
  req.flags = flags;
  req.get_lun = 1;
  req.bufsize = (flags & KWO_UF_COMPRESS) ? (KWO_MEMINT)1 << 20 : 0;
  // A file that cannot be opened gets the unit layer's own message.
  int unit = KWO_FileOpenUnit(path, &req, MSG_LONGJMP, &err);
  if (hold) KWO_FileSetClose(unit, 0);
  if (opened) *opened = path;
  return unit;
}

void close_save_unit(int unit, KWO_SFILE *stream) {
  KWO_FILE_UNIT *u = KWO_FileUnit(unit);
  if (!u || (stream && u->stream != stream)) return;
  KWO_FileSetClose(unit, 1);
  KWO_FileCloseUnit(unit, 2, nullptr, MSG_SUPPRESS, nullptr);
}

bool read_unit_at(int unit, uint64_t at, void *p, size_t n) {
  KWO_FILE_UNIT *u = KWO_FileUnit(unit);
  if (!u) return false;
  KWO_MSG_ERRSTATE err{};
  KWO_SFILE *s = u->stream;
  const bool layered = kwo_zlayer_kind(s) == KWO_ZLAYER_RECORD;
  // Through a compression layer the file's own bytes come by its raw
  // channel, after its read-ahead is dropped.
  if (layered && !kwo_zrec_flush(s, MSG_SUPPRESS, &err)) return false;
  if (KWO_SFileSeek(s, (KWO_FILEINT)at, SEEK_SET, MSG_SUPPRESS, &err) != (KWO_FILEINT)at) return false;
  if (n == 0) return true;
  return (layered ? kwo_zrec_read_raw(s, p, (KWO_MEMINT)n, MSG_SUPPRESS, &err)
                  : KWO_SFileRead(p, 1, (KWO_MEMINT)n, s, MSG_SUPPRESS, &err)) == (KWO_MEMINT)n;
}

int save_unit_fd(int unit) {
  KWO_FILE_UNIT *u = KWO_FileUnit(unit);
  KWO_ULONG64 h = 0;
  if (!u || !KWO_SFileGetHandle(u->stream, 2, &h, nullptr)) return -1;
  return (int)h;
}

FileBytes read_save_file(const std::string &file, std::string *opened, NameScan *names) {
  // Held like the object's unit: routines compiled during the RESTORE (a
  // structure's definition) cannot close it under the reader.
  int unit = open_save_unit(file, opened, true);
  FileBytes out;
  KWO_SFILE *s = KWO_FileUnit(unit)->stream;
  out.hold_unit(unit, s);
  KWO_MSG_ERRSTATE err{};
  KWO_SFILE_STAT st{};
  st.flags = KWO_SFileGetFlags(s);
  size_t want = KWO_SFileStat(s, &st, MSG_SUPPRESS, &err) && st.size > 0 ? (size_t)st.size : 0;
  const int fd = save_unit_fd(unit);
  // A regular file is read at its size (large stretches by the pool's
  // threads); a file cut short meanwhile just reads shorter and the record
  // chain then reports the truncation. Anything else is read to its end.
  // In a plain file the record chain is followed as the bytes come, and the
  // data of a large variable or heap record are left to be read by the
  // decoder, straight into the array they fill.
  // A compressed file's bodies are only ever read through its layer: the
  // chain is followed in small pieces and every body of some size is left
  // unread (read only if something asked for its bytes in memory).
  constexpr size_t kPiece = (size_t)4 << 20, kLeave = (size_t)64 << 20, kKeep = (size_t)1 << 20;
  constexpr size_t kPieceZ = (size_t)1 << 20, kLeaveZ = (size_t)64 << 10;
  constexpr uint64_t kSmallHeap = (uint64_t)4 << 10;
  uint64_t walk = 4;
  bool long_form = false, walking = want > 0 && fd >= 0, compressed = false;
  uint8_t sig[4];
  const bool sig_read = walking && ::pread(fd, sig, 4, 0) == 4;
  if (sig_read) compressed = signature_of(View(sig, 4)) == kSigCompressed;
  // The name scan follows the chain of a plain file over the records read
  // so far, while their bytes are still in the cache.
  const bool scan_names = names && sig_read && signature_of(View(sig, 4)) == kSigPlain;
  size_t got = 0, prefaulted = 0;
  uint64_t small_run = 0;  // records walked since one was left unread
  bool left = false;  // a stretch was passed over (the unit is positioned anew)
  for (;;) {
    if (got == out.capacity() &&
        !out.reserve(want && got < want ? want : std::max<size_t>(out.capacity() * 2, 65536)))
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Unable to allocate memory to read save file: " + file + ".").c_str());
    size_t room = (want ? std::min(want, out.capacity()) : out.capacity()) - got;
    if (walking) room = std::min(room, compressed ? kPieceZ : kPiece);
    if (room == 0) break;
    // A plain file of many small records is read whole: the memory ahead
    // is made over the pool first, a stretch at a time.
    if (walking && !compressed && small_run >= 64 && got >= prefaulted) {
      size_t ahead = std::min(room * 8, (want ? std::min(want, out.capacity()) : out.capacity()) - got);
      prefault(out.data() + got, ahead);
      prefaulted = got + ahead;
    }
    err = KWO_MSG_ERRSTATE{};
    if (left && KWO_SFileSeek(s, (KWO_FILEINT)got, SEEK_SET, MSG_SUPPRESS, &err) != (KWO_FILEINT)got) break;
    left = false;
    // Through a compression layer the file's own bytes come by its raw channel.
    KWO_MEMINT n = kwo_zlayer_kind(s) == KWO_ZLAYER_RECORD
                       ? kwo_zrec_read_raw(s, out.data() + got, (KWO_MEMINT)room, MSG_SUPPRESS, &err)
                       : KWO_SFileRead(out.data() + got, 1, (KWO_MEMINT)room, s, MSG_SUPPRESS, &err);
    got += (size_t)std::max<KWO_MEMINT>(n, 0);
    out.set_size(got);
    if (err.global_code && err.code != KWO_M_FILE_EOF)
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Error reading save file: " + file + ": " + err.msg).c_str());
    if (n <= 0 || err.global_code) break;
    if (walking && got >= 4 && signature_of(View(out.data(), 4)) != (compressed ? kSigCompressed : kSigPlain))
      walking = false;
    while (walking && walk + 20 <= got) {
      Record rec;
      if (next_record(View(out.data(), want), walk, long_form, &rec) || rec.type == 6) {
        walking = false;
        break;
      }
      if (rec.type == 17) {
        long_form = true;
        walk = rec.body;
        continue;
      }
      walk = rec.next;
      ++small_run;
      if (!compressed && rec.type == 16 && rec.next - rec.offset <= kSmallHeap) out.count_small_heap(rec.next - rec.offset);
      if (compressed ? rec.next - rec.body > kLeaveZ
                     : (rec.type == 2 || rec.type == 3 || rec.type == 16) && rec.next - rec.body > kLeave) {
        // What was read stays, and a plain body's start (its descriptors) is
        // read now when it is not yet; the rest is left.
        uint64_t from = std::max<uint64_t>(rec.body + (compressed ? 0 : kKeep), got);
        if (from > got && from < rec.next) {
          ssize_t r = ::pread(fd, out.data() + got, (size_t)(from - got), (off_t)got);
          if (r < 0 || (uint64_t)r != from - got) from = got;
        }
        if (from < rec.next) {
          out.leave_unread(out.data() + from, out.data() + rec.next, fd, from);
          small_run = 0;
          got = (size_t)rec.next;
          out.set_size(got);
          left = true;
        }
      }
    }
    if (scan_names) names->advance(View(out.data(), want), got);
  }
  return out;
}

namespace {

// Runs f with a reader of single items of the object's file; its relaxed
// substitutes live as long as the reader, damage is reported by file name.
template <class F>
void with_item_reader(ItemContext &cx, int verbose, bool no_compile, std::vector<KWO_HVID> *objects, F f) {
  Reader r;
  r.item = &cx;
  r.item_objects = objects;
  r.file = cx.file;
  r.version = cx.version;
  r.key = cx.key;
  r.verbose = verbose;
  r.no_compile = no_compile;
  r.relaxed = cx.relaxed;
  struct Release {
    Reader &r;
    ~Release() {
      for (auto &sub : r.substitutes) KWO_StructDefRelease(sub.first, MSG_RET, nullptr);
    }
  } release{r};
  try {
    f(r);
  } catch (Bad &b) {
    KWO_Message(b.code, MSG_LONGJMP, cx.file.c_str());
  }
}

}  // namespace

void restore_item(ItemContext &cx, const ItemRecord &rec, int verbose, bool no_compile, bool skip_existing,
                  std::vector<KWO_HVID> *objects) {
  with_item_reader(cx, verbose, no_compile, objects, [&](Reader &r) {
    std::vector<uint8_t> store;
    RawBuffer buf;
    BodyStream stream(buf);
    bool streamed;
    In in = r.item_body(rec, store, stream, &streamed);
    switch (rec.type) {
      case 1:
        r.common(in);
        break;
      case 2:
        r.variable(in);
        break;
      case 3:
        r.sysvar(in);
        break;
      case 12:
        read_routine(in, cx.version, cx.file, skip_existing, verbose);
        break;
      case 16:
        r.heap_data(in);
        break;
      default:
        r.bad();
    }
    if (streamed && !stream.finish(in)) damaged_body(r.file);
  });
}

void define_item_struct(ItemContext &cx, const std::string &name, int verbose, bool no_compile) {
  auto it = cx.struct_records.find(name);
  if (it == cx.struct_records.end()) KWO_Message(KWO_M_SR_NOTINFILE, MSG_LONGJMP, "Structure Definition", name.c_str());
  with_item_reader(cx, verbose, no_compile, nullptr, [&](Reader &r) { r.descriptors_of(it->second); });
}

void restore_bytes(View bytes, const std::string &file, int verbose, bool no_compile,
                   KWO_VARIABLE *desc_out, KWO_VARIABLE *objs_out, bool relaxed, bool skip_existing,
                   bool routines_only, KWO_SFILE *layer, uint64_t small_heap_bytes) {
  uint32_t sig = signature_of(bytes);
  if (int code = signature_message(sig)) KWO_Message(code, MSG_LONGJMP, file.c_str());
  bool compressed = sig == kSigCompressed;
  if (verbose)
    KWO_Message(KWO_M_SR_TYPE, MSG_INFO, compressed ? "Portable (XDR) compressed" : "Portable (XDR)");
  Reader r;
  r.file = file;
  r.verbose = verbose;
  r.no_compile = no_compile;
  r.relaxed = relaxed;
  r.small_heap_bytes = small_heap_bytes;
  uint64_t at = 4;
  bool long_form = false;
  int errors = 0;
  int first_code = 0;
  std::string first_text;
  KWO_MSG_ERRSTATE first_jump{};
  std::vector<uint8_t> plain;
  RawBuffer inflated;
  bool done = false;
  while (!done) {
    Record rec;
    int code = next_record(bytes, at, long_form, &rec);
    if (code == KWO_M_SR_TRUNC) {
      first_code = first_code ? first_code : KWO_M_SR_TRUNC;
      if (first_code == KWO_M_SR_TRUNC) first_text = file;
      break;
    }
    if (code) {
      // A chain that cannot be followed ends the reading.
      if (!first_code) first_code = code;
      break;
    }
    if (rec.type == 6) break;
    at = rec.next;
    r.counted.n = 0;
    try {
      const uint8_t *p = bytes.data() + rec.body;
      uint64_t len = rec.next - rec.body;
      // Loading the routines of a file restores nothing else.
      if (routines_only && rec.type != 10 && rec.type != 14 && rec.type != 12 && rec.type != 17 && rec.type != 6 &&
          rec.type != 4 && rec.type != 11)
        continue;
      // A compressed body is read through the layer of the file's stream.
      if (compressed && !layer) throw Bad{KWO_M_SR_BADMAGIC};
      if (rec.type == 16 && !compressed) {
        // The commonest record, read with nothing else set up; the heap
        // records after it too, their headers read in place and checked as
        // next_record checks them (anything else goes the usual way).
        In hin{p, p + len};
        r.heap_data(hin);
        while (!long_form && !g_unread_open && at <= bytes.size() && bytes.size() - at >= 16) {
          uint32_t h[3];
          std::memcpy(h, bytes.data() + at, sizeof h);
          const uint64_t next = (uint64_t)__builtin_bswap32(h[2]) << 32 | __builtin_bswap32(h[1]);
          if (__builtin_bswap32(h[0]) != 16 || next < at + 16 || next > bytes.size()) break;
          In more{bytes.data() + at + 16, bytes.data() + next};
          at = next;
          r.heap_data(more);
        }
        continue;
      }
      In in{p, p + len};
      // A record of a compressed file inflates as it is decoded, no further
      // than what it declares (a value's large blocks straight into their
      // arrays); the records passed over are not inflated at all.
      BodyStream stream(inflated);
      bool streamed = false;
      if (compressed && rec.type != 17 && rec.type != 19 && rec.type != 13 && rec.type != 21) {
        if (!(rec.type == 12 ? stream.open_routine(layer, rec.body, len, r.version, r.key, &in)
                             : stream.open(layer, rec.body, len, &in)))
          throw Bad{KWO_M_SR_BADMAGIC};
        streamed = true;
      } else if (rec.type == 12) {
        routine_body(p, len, r.version, r.key, &plain);
        in = In{plain.data(), plain.data() + plain.size()};
      }
      switch (rec.type) {
        case 12:
          r.routines += read_routine(in, r.version, file, skip_existing, verbose);
          break;
        case 10: {
          in.need(1024);
          in.p += 1024;
          std::string date = in.counted(255), user = in.counted(255), host = in.counted(255);
          r.key = routine_key(date, user, host);
          if (verbose) KWO_Message(KWO_M_SR_READINFO, MSG_INFO, user.c_str(), host.c_str(), date.c_str());
          break;
        }
        case 14: {
          r.version = in.i32();
          std::string arch = in.counted(255), os = in.counted(255), rel = in.counted(255);
          if (verbose)
            KWO_Message(KWO_M_SR_READKWOINFO, MSG_INFO, "KWO", rel.c_str(), os.c_str(), arch.c_str());
          break;
        }
        case 20: {
          std::string d = in.str();
          if (verbose) KWO_Message(KWO_M_SR_USERDESC, MSG_INFO, d.c_str());
          if (desc_out) KWO_VarCopy(KWO_StrToSTRING(d.c_str()), desc_out);
          break;
        }
        case 15:
          r.heap_header(in);
          break;
        case 16:
          r.heap_data(in);
          break;
        case 2:
          r.variable(in);
          break;
        case 17:
          long_form = true;
          at = rec.body;
          break;
        case 19:
        case 13:
        case 21:
          break;
        case 4:
          KWO_Message(KWO_M_INTERR, MSG_INFO, "unimplemented RESTORE function");
          first_code = first_code ? first_code : KWO_M_SR_TRUNC;
          first_text = file;
          done = true;
          break;
        case 11:
          throw Bad{KWO_M_SR_PRO_BADVER};
        case 1:
          r.common(in);
          break;
        case 3:
          r.sysvar(in);
          break;
        default:
          throw Bad{KWO_M_SR_BADMAGIC};
      }
      if (streamed && !stream.finish(in)) damaged_body(r.file);
    } catch (kwo::LongJump &j) {
      // An error raised while handling a record (a structure in conflict,
      // a class defined otherwise) costs that record only.
      if (j.kind() != kwo::JUMP_ERROR && j.kind() != kwo::JUMP_IO_ERROR) throw;
      r.record_failed();
      if (!first_code) {
        first_code = -1;
        first_jump = *KWO_MessageGlobalErrstate();
      }
      if (++errors >= kMaxErrors) break;
    } catch (Bad &b) {
      r.record_failed();
      if (!first_code) first_code = b.code;
      if (++errors >= kMaxErrors) break;
    }
  }
  r.finish_heap();
  for (auto &sub : r.substitutes) KWO_StructDefRelease(sub.first, MSG_RET, nullptr);
  r.substitutes.clear();
  // Heap variables listed but never given data do not outlive the restore.
  for (auto &h : r.heap.slots)
    if (!h.filled && h.hv && KWO_HeapVarHashFind(h.hv->id)) KWO_HeapVarDelete(h.hv->id, nullptr, 0);
  // The objects are checked before anything uses them; a damaged one is
  // not restored.
  std::vector<KWO_HVID> made;
  for (auto &h : r.heap.slots)
    if (h.filled && h.hv && (h.hv->flags & KWO_HV_OBJECT)) made.push_back(h.hv->id);
  const std::string damage = check_objects(made);
  std::vector<KWO_HVID> ids;
  if (objs_out && r.restored_objects > 0) {
    for (KWO_HVID id : made)
      if (KWO_HeapVarHashFind(id)) ids.push_back(id);
  }
  if (objs_out && !ids.empty()) {
    KWO_VARIABLE *v = nullptr;
    auto *d = reinterpret_cast<KWO_HVID *>(KWO_MakeTempVector(TYP_OBJREF, (KWO_MEMINT)ids.size(), 0, &v));
    for (size_t i = 0; i < ids.size(); i++) d[i] = ids[i];
    KWO_HeapIncrRefCount(d, (KWO_MEMINT)ids.size());
    KWO_VarCopy(v, objs_out);
  }
  if (!damage.empty() && !first_code) damaged_object(file, damage);
  if (first_code) {
    if (first_code == -1) KWO_MessageThrowErrstate(MSG_LONGJMP | KWO_MSG_ATTR_NOPRINT, &first_jump);
    if (first_code == KWO_M_SR_TRUNC) KWO_Message(KWO_M_SR_TRUNC, MSG_LONGJMP, file.c_str());
    KWO_Message(first_code, MSG_LONGJMP, file.c_str());
  }
}

}  // namespace kwo_save

namespace {
#define PRO(entry, name, lo, hi) \
  {(KWO_SYSRTN_GENERIC)(entry), name, lo, hi, KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
KWO_SYSFUN_DEF2 g_procedures[] = {
    PRO(restore_rtn, "RESTORE", 0, 1),
    PRO(save_rtn, "SAVE", 0, KWO_MAXPARAMS),
};
#undef PRO
}  // namespace

// A save file found on the path in place of a routine's source file: its
// routines are restored (nothing else of it). The resolver that looked for
// the routine gives the notice, once, naming what it looked for.
extern "C" int KWO_SaveFileRestoreRoutines(const char *path, int flags) {
  kwo_save::FileBytes bytes = kwo_save::read_save_file(path ? path : "", nullptr);
  kwo_save::restore_bytes(bytes, path ? path : "", 0, true, nullptr, nullptr, false, (flags & 1) != 0, true,
                          bytes.stream());
  return 1;
}

extern "C" void KWO_SaveFileInit(void) {
  KWO_SysRtnAdd(g_procedures, 0, (int)(sizeof g_procedures / sizeof g_procedures[0]));
  kwo_save::register_savefile_object();
}
