// Save files: SAVE writes variables (with the structure definitions and heap
// variables their values reach) as a sequence of big-endian XDR records, and
// RESTORE reads them back. Every record starts with a 16-byte header (type,
// 64-bit offset of the next record split in two words, a reserved word); a
// record being written carries the placeholder type 5 until its body is
// complete, so a file cut short reads as truncated. Compressed files deflate
// every record body on its own into one zlib stream (the per-record layer of
// the file's unit).
//
// The reader treats the file as outside input: every count, length, type
// code and offset is checked against what the record body can hold before
// anything is made from it, and a damaged record costs only its own items.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include "files/zlayer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <functional>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/savefile_int.h"
#include "kwo.h"
#include "kwo/heap.h"
#include "kwo/msgcodes.h"
#include "kwo/structs.h"
#include "kwo/runtime.h"
#include "runtime/longjump.h"

namespace kwo_save {

// ------------------------------------------------------------ encoding

void Out::u64(uint64_t v) {
  u32((uint32_t)(v >> 32));
  u32((uint32_t)v);
}
void Out::bytes(const void *p, size_t n) {
  const uint8_t *c = static_cast<const uint8_t *>(p);
  buf.insert(buf.end(), c, c + n);
  static const uint8_t zero[4] = {0, 0, 0, 0};
  buf.insert(buf.end(), zero, zero + ((4 - n % 4) % 4));
}
void Out::counted(const void *p, size_t n) {
  u32((uint32_t)n);
  bytes(p, n);
}
void Out::str(const char *s, size_t n) {
  u32((uint32_t)n);
  if (n) counted(s, n);
}

namespace {

struct SwapWork {
  void *dst;
  const void *src;
  uint64_t n;
  int w;
};

template <typename T, T (*swap)(T)>
__attribute__((optimize("tree-vectorize"))) void swap_run(void *dst, const void *src, uint64_t n) {
  // memcpy keeps unaligned words (record bodies are 4-byte aligned only) legal.
  auto *d = static_cast<uint8_t *>(dst);
  auto *s = static_cast<const uint8_t *>(src);
  for (uint64_t i = 0; i < n; i++) {
    T v;
    std::memcpy(&v, s + i * sizeof(T), sizeof(T));
    v = swap(v);
    std::memcpy(d + i * sizeof(T), &v, sizeof(T));
  }
}
uint32_t bswap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t bswap64(uint64_t v) { return __builtin_bswap64(v); }

// The same with AVX2 byte shuffles, 32 bytes at a time (the plain loop
// stays scalar: the baseline instruction set has no byte shuffle), the
// tail left to the plain loop. Source and destination are the same or
// apart.
__attribute__((target("avx2"))) uint64_t swap_avx2(void *dst, const void *src, uint64_t n, int w) {
  const __m256i order = w == 4 ? _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0,
                                                  7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12)
                               : _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                                  3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  auto *d = static_cast<uint8_t *>(dst);
  auto *s = static_cast<const uint8_t *>(src);
  const uint64_t bytes = n * (uint64_t)w & ~(uint64_t)127;
  for (uint64_t i = 0; i < bytes; i += 128) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + 32));
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + 64));
    __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + 96));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), _mm256_shuffle_epi8(a, order));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i + 32), _mm256_shuffle_epi8(b, order));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i + 64), _mm256_shuffle_epi8(c, order));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i + 96), _mm256_shuffle_epi8(e, order));
  }
  return bytes / (uint64_t)w;
}
const bool g_avx2 = __builtin_cpu_supports("avx2");

KWO_LONG64 swap_work(void *arg) {
  auto *w = static_cast<SwapWork *>(arg);
  if (!w || !w->n) return 0;
  const uint64_t done = g_avx2 ? swap_avx2(w->dst, w->src, w->n, w->w) : 0;
  void *dst = static_cast<uint8_t *>(w->dst) + done * (uint64_t)w->w;
  const void *src = static_cast<const uint8_t *>(w->src) + done * (uint64_t)w->w;
  if (w->w == 4) swap_run<uint32_t, bswap32>(dst, src, w->n - done);
  else swap_run<uint64_t, bswap64>(dst, src, w->n - done);
  return 0;
}

using kwo_pool::over_pool;

}  // namespace

void swap_copy(void *dst, const void *src, uint64_t n, int w) {
  if (!n) return;
  auto *d = static_cast<uint8_t *>(dst);
  auto *s = static_cast<const uint8_t *>(src);
  // Large blocks go over the thread pool in word-aligned pieces.
  if (n >= ((uint64_t)1 << 18) && over_pool(n, (uint64_t)1 << 18, [&](int, uint64_t from, uint64_t k) {
        SwapWork piece{d + from * (uint64_t)w, s + from * (uint64_t)w, k, w};
        swap_work(&piece);
      }))
    return;
  SwapWork all{dst, src, n, w};
  swap_work(&all);
}

namespace {

// While a mapped file range is being filled, a fault in it (the file cut
// short by another process under the mapping, a page the system can no
// longer back) must not end the session: the guard's SIGBUS handler puts a
// private zero page where the fault was, so the store goes on into memory
// that is then dropped, and marks the fill failed. A fault anywhere else
// goes to the handler that was there before.
std::atomic<uintptr_t> g_fill_lo{0}, g_fill_hi{0};
std::atomic<int> g_fill_fault{0};
struct sigaction g_prev_bus;

void fill_bus_handler(int sig, siginfo_t *info, void *) {
  const auto a = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
  if (a >= g_fill_lo.load() && a < g_fill_hi.load()) {
    const uintptr_t page = a & ~(uintptr_t)4095;
    if (mmap(reinterpret_cast<void *>(page), 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
             0) != MAP_FAILED) {
      g_fill_fault.store(EIO);
      return;
    }
  }
  // Not ours (or no page could be put there): the previous disposition
  // takes the signal when the faulting access runs again.
  sigaction(sig, &g_prev_bus, nullptr);
}

struct FillGuard {
  bool on = false;
  FillGuard(void *m, size_t len) {
    g_fill_fault.store(0);
    g_fill_lo.store(reinterpret_cast<uintptr_t>(m));
    g_fill_hi.store(reinterpret_cast<uintptr_t>(m) + len);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = fill_bus_handler;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    on = sigaction(SIGBUS, &sa, &g_prev_bus) == 0;
  }
  ~FillGuard() {
    if (on) sigaction(SIGBUS, &g_prev_bus, nullptr);
    g_fill_lo.store(0);
    g_fill_hi.store(0);
  }
};

}  // namespace

int swap_to_file(int fd, uint64_t at, const void *src, uint64_t n, int w) {
#ifndef MADV_POPULATE_WRITE
  return -1;
#else
  const uint64_t bytes = n * (uint64_t)w;
  constexpr uint64_t kPage = 4096;
  // The range's blocks are allocated and the file made long enough first:
  // once this succeeds, filling the mapped pages needs no block from the
  // file system, so the stores cannot meet a full disk (a fault) halfway.
  if (!bytes || fallocate(fd, 0, (off_t)at, (off_t)bytes) != 0) return -1;
  const uint64_t base = at & ~(kPage - 1), len = at + bytes - base;
  void *m = mmap(nullptr, (size_t)len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, (off_t)base);
  if (m == MAP_FAILED) return -1;
  // Large page-cache pages where the file system gives them: fewer, larger
  // pages to make and map.
  madvise(m, (size_t)len, MADV_HUGEPAGE);
  FillGuard guard(m, (size_t)len);
  if (!guard.on) {
    munmap(m, (size_t)len);
    return -1;
  }
  // A system that cannot make the pages ahead leaves the mapping unused.
  if (madvise(m, (size_t)kPage, MADV_POPULATE_WRITE) != 0) {
    munmap(m, (size_t)len);
    return -1;
  }
  uint8_t *d = static_cast<uint8_t *>(m) + (at - base);
  const auto *s = static_cast<const uint8_t *>(src);
  std::atomic<int> failed{0};
  // Each thread makes a step's pages with one call and then swaps the step
  // into them; a step whose pages cannot be made (the call reports what
  // would have been a fault) is not touched, and the failure stops the rest.
  const uint64_t step = ((uint64_t)1 << 20) / (uint64_t)w;
  auto piece = [&](int, uint64_t from, uint64_t k) {
    for (uint64_t i = from; i < from + k && !failed && !g_fill_fault.load(std::memory_order_relaxed); i += step) {
      const uint64_t c = from + k - i < step ? from + k - i : step;
      uint8_t *p = d + i * (uint64_t)w;
      const uintptr_t a0 = (uintptr_t)p & ~(uintptr_t)(kPage - 1),
                      a1 = ((uintptr_t)p + c * (uint64_t)w + kPage - 1) & ~(uintptr_t)(kPage - 1);
      if (madvise(reinterpret_cast<void *>(a0), a1 - a0, MADV_POPULATE_WRITE) != 0) {
        int expected = 0;
        failed.compare_exchange_strong(expected, errno ? errno : EIO);
        return;
      }
      SwapWork sw{p, s + i * (uint64_t)w, c, w};
      swap_work(&sw);
    }
  };
  if (!over_pool(n, (uint64_t)1 << 20, piece)) piece(0, 0, n);
  const int e = failed ? failed.load() : g_fill_fault.load();
  munmap(m, (size_t)len);
  return e;
#endif
}

namespace {

// 16-bit values to big-endian words and back, in pieces over the pool for
// large blocks.
void widen_copy(uint8_t *dst, const void *src, uint64_t n, bool is_signed) {
  auto run = [&](int, uint64_t from, uint64_t k) {
    const auto *s = static_cast<const uint8_t *>(src) + from * 2;
    uint8_t *d = dst + from * 4;
    for (uint64_t i = 0; i < k; i++) {
      uint16_t v;
      std::memcpy(&v, s + i * 2, 2);
      uint32_t wv = __builtin_bswap32(is_signed ? (uint32_t)(int32_t)(int16_t)v : (uint32_t)v);
      std::memcpy(d + i * 4, &wv, 4);
    }
  };
  if (n < ((uint64_t)1 << 18) || !over_pool(n, (uint64_t)1 << 18, run)) run(0, 0, n);
}

void narrow_copy(void *dst, const uint8_t *src, uint64_t n) {
  auto run = [&](int, uint64_t from, uint64_t k) {
    const uint8_t *s = src + from * 4;
    auto *d = static_cast<uint8_t *>(dst) + from * 2;
    for (uint64_t i = 0; i < k; i++) {
      uint16_t v = (uint16_t)(((unsigned)s[i * 4 + 2] << 8) | s[i * 4 + 3]);
      std::memcpy(d + i * 2, &v, 2);
    }
  };
  if (n < ((uint64_t)1 << 18) || !over_pool(n, (uint64_t)1 << 18, run)) run(0, 0, n);
}

}  // namespace

void Out::widened(const void *p, uint64_t n, bool is_signed) {
  size_t at = buf.size();
  buf.resize(at + (size_t)(n * 4));
  widen_copy(buf.data() + at, p, n, is_signed);
}

void In::narrowed(void *dst, uint64_t n) {
  if (n > left() / 4) throw Bad{KWO_M_SR_BADMAGIC};
  need(n * 4);
  narrow_copy(dst, this->p, n);
  this->p += n * 4;
}

void Out::words(const void *p, uint64_t n, int w) {
  if (defer && n * (uint64_t)w >= ((uint64_t)1 << 20)) {
    deferred.push_back(Deferred{buf.size(), p, n, w});
    return;
  }
  size_t at = buf.size();
  buf.resize(at + (size_t)(n * (uint64_t)w));
  swap_copy(buf.data() + at, p, n, w);
}


WordPlan word_plan(int type) {
  switch (type) {
    case TYP_LONG:
    case TYP_ULONG:
    case TYP_FLOAT:
    case TYP_POINTER:
    case TYP_OBJREF:
      return {4, 1};
    case TYP_DOUBLE:
    case TYP_LONG64:
    case TYP_ULONG64:
      return {8, 1};
    case TYP_COMPLEX:
      return {4, 2};
    case TYP_DCOMPLEX:
      return {8, 2};
    default:
      return {0, 0};
  }
}

uint64_t In::u64() {
  uint64_t hi = u32();
  return (hi << 32) | u32();
}
namespace {
// The unread stretches of the save files being read (files may nest: a
// structure definition restored from a routine file during a RESTORE).
std::vector<Unread *> g_unread;

bool read_fully(int fd, uint8_t *p, uint64_t n, uint64_t at) {
  while (n) {
    ssize_t r = pread(fd, p, (size_t)std::min<uint64_t>(n, (uint64_t)1 << 30), (off_t)at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= (uint64_t)r;
    at += (uint64_t)r;
  }
  return true;
}

// Reads n words of w bytes at a file offset into dst and swaps them in
// place, in pieces over the thread pool for large blocks; false for a file
// that ends before them.
bool read_swap(int fd, uint64_t at, void *dst, uint64_t n, int w) {
  auto *d = static_cast<uint8_t *>(dst);
  std::atomic<bool> ok{true};
  // Each piece is read and swapped a step at a time, so the swap finds the
  // words still in the cache the read left them in.
  const uint64_t step = ((uint64_t)256 << 10) / (uint64_t)w;
  constexpr uintptr_t kPage = 4096;
  auto piece = [&](int, uint64_t from, uint64_t k) {
    for (uint64_t i = from; i < from + k && ok; i += step) {
      const uint64_t m = from + k - i < step ? from + k - i : step;
      uint8_t *p = d + i * (uint64_t)w;
      // The fresh destination's pages are made in one call per step (a
      // fault taken inside the read for every page costs more).
      const uintptr_t a0 = ((uintptr_t)p + kPage - 1) & ~(uintptr_t)(kPage - 1),
                      a1 = ((uintptr_t)p + m * (uint64_t)w) & ~(uintptr_t)(kPage - 1);
#ifdef MADV_POPULATE_WRITE
      if (a1 > a0) madvise(reinterpret_cast<void *>(a0), a1 - a0, MADV_POPULATE_WRITE);
#endif
      if (!read_fully(fd, p, m * (uint64_t)w, at + i * (uint64_t)w)) {
        ok = false;
        return;
      }
      SwapWork sw{p, p, m, w};
      swap_work(&sw);
    }
  };
  if (!over_pool(n, (uint64_t)1 << 20, piece)) piece(0, 0, n);
  return ok;
}

}  // namespace

size_t g_unread_open = 0;  // unread stretches not read yet

// Loads the unread stretches that [p, p + n) meets into their place.
void load_unread(const uint8_t *p, uint64_t n) {
  for (Unread *u : g_unread) {
    if (u->done || p + n <= u->from || p >= u->to) continue;
    if (!read_fully(u->fd, const_cast<uint8_t *>(u->from), (uint64_t)(u->to - u->from), u->file_at))
      throw Bad{KWO_M_SR_TRUNC};
    u->done = true;
    --g_unread_open;
  }
}

namespace {

// The unread stretch holding the end of [p, p + n) with nothing else of it
// unread, null for none.
Unread *unread_tail(const uint8_t *p, uint64_t n) {
  Unread *tail = nullptr;
  for (Unread *u : g_unread) {
    if (u->done || p + n <= u->from || p >= u->to) continue;
    if (tail || p + n > u->to) return nullptr;
    tail = u;
  }
  return tail;
}
}  // namespace

void unread_add(Unread *u) {
  g_unread.push_back(u);
  if (!u->done) ++g_unread_open;
}

void unread_remove(Unread *u) {
  for (size_t i = 0; i < g_unread.size(); i++)
    if (g_unread[i] == u) {
      if (!u->done) --g_unread_open;
      g_unread.erase(g_unread.begin() + (std::ptrdiff_t)i);
      return;
    }
}

void bad_body() { throw Bad{KWO_M_SR_BADMAGIC}; }

void In::words(void *p, uint64_t n, int w) {
  if (n > left() / (uint64_t)w) throw Bad{KWO_M_SR_BADMAGIC};
  if (src && n * (uint64_t)w > (uint64_t)(end - this->p)) {
    // The whole words buffered; a word split at the buffer's end is made
    // whole by inflating more; the rest is inflated straight into place
    // and swapped there.
    auto *d = static_cast<uint8_t *>(p);
    while (n * (uint64_t)w > (uint64_t)(end - this->p)) {
      const uint64_t have = (uint64_t)(end - this->p) / (uint64_t)w;
      swap_copy(d, this->p, have, w);
      this->p += have * (uint64_t)w;
      d += have * (uint64_t)w;
      n -= have;
      if (this->p < end) {
        need((uint64_t)w);
        continue;
      }
      src->direct(d, n * (uint64_t)w);
      swap_copy(d, d, n, w);
      return;
    }
    swap_copy(d, this->p, n, w);
    this->p += n * (uint64_t)w;
    return;
  }
  if (g_unread_open) {
    if (Unread *u = unread_tail(this->p, n * (uint64_t)w)) {
      // The words before the stretch are in memory; a word across its start
      // is completed by reading its bytes into place; the rest is read from
      // the file into p and swapped there.
      if (u->from > this->p) {
        uint64_t r = (uint64_t)(u->from - this->p) % (uint64_t)w;
        if (r) {
          if (!read_fully(u->fd, const_cast<uint8_t *>(u->from), (uint64_t)w - r, u->file_at)) throw Bad{KWO_M_SR_TRUNC};
          u->from += (uint64_t)w - r;
          u->file_at += (uint64_t)w - r;
        }
      }
      uint64_t head = u->from > this->p ? (uint64_t)(u->from - this->p) / (uint64_t)w : 0;
      swap_copy(p, this->p, head, w);
      uint64_t at = u->file_at + (uint64_t)(this->p + head * (uint64_t)w - u->from);
      if (!read_swap(u->fd, at, static_cast<uint8_t *>(p) + head * (uint64_t)w, n - head, w))
        throw Bad{KWO_M_SR_TRUNC};
      if (u->from >= u->to) {
        u->done = true;
        --g_unread_open;
      }
      this->p += n * (uint64_t)w;
      return;
    }
    load_unread(this->p, n * (uint64_t)w);
  }
  swap_copy(p, this->p, n, w);
  this->p += n * (uint64_t)w;
}
void In::skip_rest(uint64_t n) {
  if (n > left()) throw Bad{KWO_M_SR_BADMAGIC};
  const uint64_t here = std::min<uint64_t>(n, (uint64_t)(end - p));
  p += here;
  n -= here;
  // What is not buffered inflates into a scratch, a piece at a time.
  uint8_t scratch[16384];
  for (uint64_t k; n; n -= k) {
    k = std::min<uint64_t>(n, sizeof scratch);
    src->direct(scratch, k);
  }
}
const uint8_t *In::take_padded(uint64_t n) {
  uint64_t padded = n + (4 - n % 4) % 4;
  need(padded);
  const uint8_t *at = p;
  p += padded;
  return at;
}
std::string In::counted(size_t keep) {
  uint32_t n = u32();
  const uint8_t *at = take_padded(n);
  return std::string(reinterpret_cast<const char *>(at), n < keep ? n : keep);
}
std::string In::str() {
  int32_t n = (int32_t)u32();
  if (n < 0) throw Bad{KWO_M_SR_BADMAGIC};
  if (n == 0) return std::string();
  uint32_t m = u32();
  if (m != (uint32_t)n) throw Bad{KWO_M_SR_BADMAGIC};
  const uint8_t *at = take_padded(m);
  return std::string(reinterpret_cast<const char *>(at), m);
}

bool is_identifier(const std::string &s, bool allow_sysvar, bool allow_method) {
  if (s.empty()) return false;
  size_t i = 0;
  if (allow_sysvar && s[0] == '!') i = 1;
  if (i >= s.size()) return false;
  auto first = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto rest = [&](char c) { return first(c) || (c >= '0' && c <= '9') || c == '$'; };
  if (!first(s[i])) return false;
  for (++i; i < s.size(); ++i) {
    if (allow_method && s[i] == ':' && i + 1 < s.size() && s[i + 1] == ':' && i + 2 < s.size() && first(s[i + 2])) {
      i += 2;
      continue;
    }
    if (!rest(s[i])) return false;
  }
  return true;
}

std::string upper(std::string s) {
  for (auto &c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

std::string scalar_text(KWO_VARIABLE *v, const char *) {
  if (!v) return "";
  // A one-element string array is taken like a scalar; anything else
  // gets the usual messages for a string expected.
  const KWO_STRING *s = KWO_VarGet1EltStringDesc(v, nullptr, 0);
  return s->slen > 0 && s->s ? std::string(s->s, (size_t)s->slen) : "";
}

std::string In::ident() {
  uint32_t n = u32();
  const uint8_t *at = take_padded(n);
  std::string s(reinterpret_cast<const char *>(at), n < kIdentMax ? n : kIdentMax);
  return s;
}

// ------------------------------------------------------------ file checks

uint32_t signature_of(View file) {
  if (file.size() < 4) return 0;
  return ((uint32_t)file[0] << 24) | ((uint32_t)file[1] << 16) | ((uint32_t)file[2] << 8) | file[3];
}

int signature_message(uint32_t sig) {
  if (sig == kSigPlain || sig == kSigCompressed) return 0;
  if (sig == 0x53520005u || sig == 0x03003CD9u || sig == 0x21000300u) return KWO_M_SR_VMSONLYFILE;
  if ((sig >> 16) == 0x5352u) return KWO_M_SR_BADVERSION;
  return KWO_M_SR_BADSAVFIL;
}

namespace {
// Reads the record header at `at` (its bytes in memory).
inline int header_at(View file, uint64_t at, bool long_form, Record *rec) {
  const uint64_t size = file.size();
  const uint64_t hdr = long_form ? 20 : 16;
  if (at > size || size - at < 4) return KWO_M_SR_TRUNC;
  const uint8_t *p = file.data() + at;
  auto be32 = [](const uint8_t *q) {
    uint32_t v;
    std::memcpy(&v, q, 4);
    return __builtin_bswap32(v);
  };
  rec->offset = at;
  rec->type = be32(p);
  if (rec->type == 6) {
    rec->body = rec->next = at + ((size - at >= hdr) ? hdr : 4);
    return 0;
  }
  if (size - at < hdr) return KWO_M_SR_TRUNC;
  if (long_form)
    rec->next = ((uint64_t)be32(p + 4) << 32) | be32(p + 8);
  else
    rec->next = ((uint64_t)be32(p + 8) << 32) | be32(p + 4);
  rec->body = at + hdr;
  if (rec->type == 5) return KWO_M_SR_TRUNC;
  // The next record must lie after this one's header (a chain that goes
  // backwards or stands still would loop for ever) and inside the file (a
  // record that runs past the end is a file cut short).
  if (rec->next < rec->body) return KWO_M_SR_BADMAGIC;
  if (rec->next > size) return KWO_M_SR_TRUNC;
  return 0;
}

// The header's bytes read in first where they lie in a stretch left unread.
__attribute__((noinline)) int header_unread(View file, uint64_t at, bool long_form, Record *rec) {
  const uint64_t size = file.size(), hdr = long_form ? 20 : 16;
  if (at <= size && size - at >= 4) load_unread(file.data() + at, size - at < hdr ? size - at : hdr);
  return header_at(file, at, long_form, rec);
}
}  // namespace

// Called for every record, three times a RESTORE (reading, the name scan,
// the decoding): the header's words are taken straight, without the
// decoder's checks per word.
int next_record(View file, uint64_t at, bool long_form, Record *rec) {
  if (g_unread_open) return header_unread(file, at, long_form, rec);
  return header_at(file, at, long_form, rec);
}

RawBuffer::~RawBuffer() { std::free(p); }

void RawBuffer::grow(size_t want) {
  if (want <= cap) return;
  auto *q = static_cast<uint8_t *>(std::realloc(p, want));
  if (!q) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "Unable to allocate memory to read a save-file record.");
  p = q;
  cap = want;
  // A large buffer is filled once from start to end: huge pages save most
  // of its page faults.
  if (want >= ((size_t)8 << 20)) {
    uintptr_t a = ((uintptr_t)p + 4095) & ~(uintptr_t)4095, e = ((uintptr_t)p + want) & ~(uintptr_t)4095;
    if (e > a) madvise(reinterpret_cast<void *>(a), e - a, MADV_HUGEPAGE);
  }
}

// The Adler-32 checksum of n bytes, in pieces over the thread pool for
// large blocks (the pieces' sums are combined).
uLong adler_of(const uint8_t *p, size_t n) {
  uLong sums[16];
  uint64_t lens[16] = {};
  if (over_pool(n, (uint64_t)8 << 20, [&](int j, uint64_t from, uint64_t k) {
        sums[j] = adler32_z(1, p + from, (size_t)k);
        lens[j] = k;
      })) {
    uLong sum = 1;
    for (int j = 0; j < 16 && lens[j]; j++) sum = adler32_combine64(sum, sums[j], (z_off64_t)lens[j]);
    return sum;
  }
  return adler32_z(1, p, n);
}

namespace {

// Deflated data expand at most 1032 times; more means a damaged body.
uint64_t inflate_bound(uint64_t n) { return n * 1032 + 64; }

// Positions the layer at the body of n compressed bytes at file offset at.
bool zbegin(KWO_SFILE *s, uint64_t at, uint64_t n, int kind) {
  KWO_MSG_ERRSTATE err{};
  // A body that lies in the layer's read-ahead is read from there (the
  // records read in order: dropping the read-ahead and reading it again for
  // each small record read the file over and over). Elsewhere the
  // read-ahead belongs to wherever it last read; it is dropped before the
  // stream moves to the body.
  if (kwo_zrec_skip_to(s, (KWO_FILEINT)at)) return KWO_SFileZRecordBegin(s, kind, (KWO_FILEINT)n, MSG_SUPPRESS, &err);
  return kwo_zrec_flush(s, MSG_SUPPRESS, &err) &&
         KWO_SFileSeek(s, (KWO_FILEINT)at, SEEK_SET, MSG_SUPPRESS, &err) == (KWO_FILEINT)at &&
         KWO_SFileZRecordBegin(s, kind, (KWO_FILEINT)n, MSG_SUPPRESS, &err);
}

// Inflates up to room bytes of the body into dst: the bytes made, -1 for a
// damaged or truncated body; *ended once the body's stream has ended.
int64_t zread(KWO_SFILE *s, uint8_t *dst, size_t room, bool *ended) {
  KWO_MSG_ERRSTATE err{};
  KWO_MEMINT got = kwo_zrec_read(s, dst, (KWO_MEMINT)room, MSG_SUPPRESS, &err);
  if (got < 0) return -1;
  // Short of the room asked for: the record's stream ended (end of file
  // reported), or its data are damaged or cut short.
  if ((size_t)got < room) {
    if (err.code != KWO_M_FILE_EOF) return -1;
    *ended = true;
  }
  return got;
}

}  // namespace

BodyStream::~BodyStream() {
  if (layer_keyed_) KWO_SFileSetTransform(s_, 0, 0, 0);
}

bool BodyStream::begin(KWO_SFILE *s, uint64_t at, uint64_t n, int kind, In *in) {
  s_ = s;
  cap_ = inflate_bound(n);
  made_ = 0;
  ended_ = false;
  buf_.n = 0;
  if (!zbegin(s, at, n, kind)) return false;
  buf_.grow(65536);
  *in = In{buf_.p, buf_.p, this};
  return true;
}

bool BodyStream::open(KWO_SFILE *s, uint64_t at, uint64_t n, In *in) { return begin(s, at, n, 1, in); }

bool BodyStream::open_routine(KWO_SFILE *s, uint64_t at, uint64_t n, int version, const RoutineKey &k, In *in) {
  // From version 9 on the layer transforms the deflated bytes as it reads
  // them (a record of kind 2, the key set afresh for each record); versions
  // 7 and 8 have the plain bytes transformed.
  if (version >= 9) {
    KWO_SFileSetTransform(s, 2, k.a, k.b);
    s_ = s;
    layer_keyed_ = true;
  } else if (version >= 7) {
    keyed_ = std::make_unique<KWO_SFILE>();
    std::memset(keyed_.get(), 0, sizeof(KWO_SFILE));
    KWO_SFileSetTransform(keyed_.get(), 1, k.a, k.b);
  }
  return begin(s, at, n, version >= 9 ? 2 : 1, in);
}

size_t BodyStream::read(uint8_t *dst, size_t room) {
  if (room > cap_ - made_) room = (size_t)(cap_ - made_);
  if (ended_ || room == 0) return 0;
  int64_t got = zread(s_, dst, room, &ended_);
  if (got < 0) throw Bad{KWO_M_SR_BADMAGIC};
  if (keyed_) KWO_SFileTransformBytes(keyed_.get(), dst, (KWO_MEMINT)got);
  made_ += (uint64_t)got;
  return (size_t)got;
}

void BodyStream::more(In &in, uint64_t n) {
  const size_t off = (size_t)(in.p - buf_.p);
  if (n > bound() + (buf_.n - off)) throw Bad{KWO_M_SR_BADMAGIC};
  while (buf_.n - off < n) {
    if (buf_.n == buf_.cap) buf_.grow((size_t)std::max<uint64_t>((uint64_t)buf_.cap * 2, off + n));
    size_t got = read(buf_.p + buf_.n, buf_.cap - buf_.n);
    if (got == 0) throw Bad{KWO_M_SR_BADMAGIC};  // the body ends first
    buf_.n += got;
  }
  in.p = buf_.p + off;
  in.end = buf_.p + buf_.n;
}

void BodyStream::release(In &in) {
  // Once most of the buffer is read, what is left moves to its start.
  const size_t off = (size_t)(in.p - buf_.p), left = buf_.n - off;
  if (off < ((size_t)1 << 20) || left > off) return;
  std::memmove(buf_.p, in.p, left);
  buf_.n = left;
  in.p = buf_.p;
  in.end = buf_.p + left;
}

void BodyStream::direct(uint8_t *dst, uint64_t n) {
  // Inflate is serial: the destination's pages are made side by side over
  // the pool first, so the inflating thread takes no page faults. Only up
  // to what the rest of the body can give (a damaged count is refused by
  // the reads below, not paid for here).
  if (n >= ((uint64_t)8 << 20) && n <= bound()) prefault(dst, (size_t)n);
  while (n) {
    size_t got = read(dst, (size_t)std::min<uint64_t>(n, (uint64_t)1 << 30));
    if (got == 0) throw Bad{KWO_M_SR_BADMAGIC};
    dst += got;
    n -= got;
  }
}

void damaged_body(const std::string &file) {
  KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP,
              ("Damaged record in save file " + file + ": its compressed body holds more than it declares.").c_str());
  throw Bad{KWO_M_SR_BADMAGIC};  // not reached: the message long-jumps
}

void damaged_object(const std::string &file, const std::string &why) {
  KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, ("Damaged record in save file " + file + ": " + why + ".").c_str());
  throw Bad{KWO_M_SR_BADMAGIC};  // not reached: the message long-jumps
}

bool BodyStream::finish(const In &in) {
  // The decoder has read all the record declares: the body's stream must
  // end there (its checksum checked). Data beyond that are damage and are
  // not inflated (a body padded with deflated zeros would cost all of them).
  if (in.p != in.end) return false;
  uint8_t scratch[64];
  while (!ended_) {
    if (read(scratch, sizeof scratch) > 0) return false;
    if (!ended_) throw Bad{KWO_M_SR_BADMAGIC};
  }
  return true;
}

}  // namespace kwo_save
