// In-place byte-order conversions of numeric arrays: 2-, 4- and 8-byte
// swaps, host/network order, and the XDR encoding of FLOAT and DOUBLE
// arrays. Large swaps are split over the thread pool.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/values.h"

namespace {

struct SwapKernel {
  KWO_BYTESWAP_KERNEL fn;
  int elt_size;
};

// Applies f to each of n possibly unaligned T values in place.
template <class T, T (*F)(T)>
void each(void *data, KWO_MEMINT n) {
  auto *p = static_cast<unsigned char *>(data);
  for (KWO_MEMINT i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof(T));
    v = F(v);
    std::memcpy(p + i * sizeof(T), &v, sizeof(T));
  }
}
uint16_t bswap16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t bswap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t bswap64(uint64_t v) { return __builtin_bswap64(v); }
uint16_t hton16(uint16_t v) { return htons(v); }
uint16_t ntoh16(uint16_t v) { return ntohs(v); }
uint32_t hton32(uint32_t v) { return htonl(v); }
uint32_t ntoh32(uint32_t v) { return ntohl(v); }

}  // namespace

extern "C" {

KWO_EXPORT void KWO_SwapBytes2(void *data, KWO_MEMINT n) { each<uint16_t, bswap16>(data, n); }
KWO_EXPORT void KWO_SwapBytes4(void *data, KWO_MEMINT n) { each<uint32_t, bswap32>(data, n); }
KWO_EXPORT void KWO_SwapBytes8(void *data, KWO_MEMINT n) { each<uint64_t, bswap64>(data, n); }
KWO_EXPORT void KWO_HostToNetShort(void *data, KWO_MEMINT n) { each<uint16_t, hton16>(data, n); }
KWO_EXPORT void KWO_NetToHostShort(void *data, KWO_MEMINT n) { each<uint16_t, ntoh16>(data, n); }
KWO_EXPORT void KWO_HostToNetLong(void *data, KWO_MEMINT n) { each<uint32_t, hton32>(data, n); }
KWO_EXPORT void KWO_NetToHostLong(void *data, KWO_MEMINT n) { each<uint32_t, ntoh32>(data, n); }

}  // extern "C"

namespace {

const SwapKernel kKernels[7] = {
    {KWO_SwapBytes2, 2},     {KWO_SwapBytes4, 4},     {KWO_SwapBytes8, 8},    {KWO_HostToNetShort, 2},
    {KWO_NetToHostShort, 2}, {KWO_HostToNetLong, 4}, {KWO_NetToHostLong, 4},
};

}  // namespace

extern "C" {

KWO_EXPORT KWO_LONG64 KWO_ByteSwapWork(void *arg) {
  auto *w = static_cast<KWO_BYTESWAP_WORK *>(arg);
  if (w && w->n > 0) w->kernel(w->data, w->n);
  return 0;
}

KWO_EXPORT void KWO_ByteSwapArray(void *data, KWO_MEMINT n, int kernel, KWO_TPOOL_PARAMS *params) {
  if (kernel < 0 || kernel > 6) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "byte-swap kernel");
  if (n <= 0) return;
  const SwapKernel &k = kKernels[kernel];
  KWO_TPOOL_STATE st;
  std::memset(&st, 0, sizeof st);
  KWO_TpoolGetState(&st);
  const int nt = st.nthreads;
  if (nt > 1 && !st.failed && KWO_TpoolUseThreads(n, params)) {
    KWO_LONG64 chunk = KWO_TpoolChunkAligned(n, nt, k.elt_size);
    if (chunk > 0) {
      KWO_BYTESWAP_WORK local[16];
      KWO_VARIABLE *scratch = nullptr;
      auto *items = reinterpret_cast<KWO_BYTESWAP_WORK *>(
          KWO_GetScratchOnThreshold(reinterpret_cast<char *>(local), 16, nt, sizeof(KWO_BYTESWAP_WORK), &scratch));
      auto *bytes = static_cast<char *>(data);
      for (int j = 0; j < nt; ++j) {
        items[j].kernel = k.fn;
        items[j].data = bytes + j * chunk * k.elt_size;
        items[j].n = (j == nt - 1) ? n - j * chunk : chunk;
      }
      // The pool releases the scratch record; a failure it cannot recover
      // from has already been reported through the long-jump action.
      KWO_TpoolDoWork(KWO_ByteSwapWork, nt, items, sizeof(KWO_BYTESWAP_WORK), scratch, MSG_LONGJMP, nullptr);
      return;
    }
  }
  k.fn(data, n);
}

}  // extern "C"

// XDR carries FLOAT and DOUBLE as IEEE values with the most significant byte
// first; the conversions below write and read that order byte by byte, so
// they hold on any host. Memory encodings cannot fail, so the variable that
// would name a failure is not needed.
namespace {

template <typename U>
void to_xdr(void *data, KWO_MEMINT n) {
  auto *p = static_cast<unsigned char *>(data);
  for (KWO_MEMINT i = 0; i < n; ++i, p += sizeof(U)) {
    U v;
    std::memcpy(&v, p, sizeof v);
    for (size_t b = 0; b < sizeof(U); ++b) p[b] = static_cast<unsigned char>(v >> (8 * (sizeof(U) - 1 - b)));
  }
}

template <typename U>
void from_xdr(void *data, KWO_MEMINT n) {
  auto *p = static_cast<unsigned char *>(data);
  for (KWO_MEMINT i = 0; i < n; ++i, p += sizeof(U)) {
    U v = 0;
    for (size_t b = 0; b < sizeof(U); ++b) v = static_cast<U>((v << 8) | p[b]);
    std::memcpy(p, &v, sizeof v);
  }
}

}  // namespace

extern "C" {

KWO_EXPORT void KWO_ByteOrderDoubleToXDR(KWO_VARIABLE *, void *data, KWO_MEMINT n) { to_xdr<uint64_t>(data, n); }
KWO_EXPORT void KWO_ByteOrderFloatToXDR(KWO_VARIABLE *, void *data, KWO_MEMINT n) { to_xdr<uint32_t>(data, n); }
KWO_EXPORT void KWO_ByteOrderXDRToDouble(KWO_VARIABLE *, void *data, KWO_MEMINT n) { from_xdr<uint64_t>(data, n); }
KWO_EXPORT void KWO_ByteOrderXDRToFloat(KWO_VARIABLE *, void *data, KWO_MEMINT n) { from_xdr<uint32_t>(data, n); }

}  // extern "C"
