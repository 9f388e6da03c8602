// Shared inside the XDR and compression layers; not exported.
#pragma once
#include "kwo/streams.h"

namespace kwo_xdr {

// Where the bytes of an XDR item go: the stream itself, the body of a
// compressed record, or the raw (uncompressed) channel of the record layer.
struct Channel {
  KWO_MEMINT (*read)(KWO_SFILE *s, void *buf, KWO_MEMINT n, int action, KWO_MSG_ERRSTATE *err);
  KWO_MEMINT (*write)(KWO_SFILE *s, const void *buf, KWO_MEMINT n, int action, KWO_MSG_ERRSTATE *err);
};
extern const Channel kPlain, kBody, kRaw;
const Channel &channel_for(KWO_SFILE *s);

using Conv = int (*)(KWO_XDR *x, void *value);

// One item of size bytes (4 or 8) through the stream's scratch.
int item(KWO_SFILE *s, int size, Conv conv, void *value, const Channel &ch, int action, KWO_MSG_ERRSTATE *err);
int counted_bytes(KWO_SFILE *s, UCHAR *buf, KWO_LONG64 *len, KWO_LONG64 capacity, const Channel &ch, int action,
                  KWO_MSG_ERRSTATE *err);

void clear_err(KWO_MSG_ERRSTATE *err);
// The unit-and-file text of a message about s.
const char *file_text(int code, KWO_SFILE *s, char *buf);
// Issues a message whose only argument is the file text (-521 gets position 0 too).
void fail(int code, KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);

}  // namespace kwo_xdr

namespace kwo_zlayer {

// Limits on inflated output against decompression bombs (bytes).
struct Limits {
  KWO_LONG64 memory;  // one result held in memory: ZLIB_UNCOMPRESS, one record body
  KWO_LONG64 stream;  // everything one gzip stream produces
};
// The limits in force; the setter exists for tests (0 restores the default).
Limits limits();
void set_limits(KWO_LONG64 memory, KWO_LONG64 stream);

// zlib's memory hooks: KWO_MemAllocMSG_INFO ("zlib startup") and KWO_MemFree.
void *zalloc(void *opaque, unsigned items, unsigned size);
void zfree(void *opaque, void *p);

// Text of a zlib result code for messages.
const char *result_text(int code);

}  // namespace kwo_zlayer

namespace kwo_save {
// The Adler-32 checksum of n bytes (large blocks over the thread pool).
unsigned long adler_of(const uint8_t *p, size_t n);
}
