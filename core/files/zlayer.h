// The XDR and compression layers as the stream layer sees them; not exported.
// Every function takes the stream plus (action, error state) like the stream
// functions: it clears the record's code, fills it on failure and throws it
// with the action (MSG_SUPPRESS only records).
#pragma once
#include "kwo/streams.h"

// ---- sizes of the records kept in the stream block (8-byte aligned) ----
// The XDR stream record (KWO_XDR), placed behind the fixed record when the
// stream has the XDR attribute.
KWO_MEMINT kwo_xdr_record_size(void);
// The compression state: the gzip form for Compress without Save/Restore,
// the per-record form for Compress with Save/Restore. The stream layer points
// s->zstate at this much room (zeroed) before calling the start function.
KWO_MEMINT kwo_zgzip_state_size(void);
KWO_MEMINT kwo_zrec_state_size(void);

// ---- XDR layer ----
// Sets up the XDR memory stream over s->xdr_scratch in the record at
// xdr_rec, decoding when `reading`, else encoding; stores it in s->xdr.
// 1, or 0 after issuing -520.
int kwo_xdr_stream_create(KWO_SFILE *s, void *xdr_rec, int reading, int action, KWO_MSG_ERRSTATE *err);
// Runs the XDR stream's destroy operation (s->xdr stays valid memory of the block).
void kwo_xdr_stream_destroy(KWO_SFILE *s);

// ---- gzip layer (Compress without Save/Restore) ----
// Start: reading when the recorded access has no write bit, else writing
// (the 10-byte header is written). 1, or 0 after reporting; on failure the
// state is released and s->zstate is cleared.
int kwo_zgzip_start(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
// Bytes produced (reading) or taken (writing); -1 on error.
KWO_MEMINT kwo_zgzip_read(KWO_SFILE *s, void *buf, KWO_MEMINT count, int action, KWO_MSG_ERRSTATE *err);
KWO_MEMINT kwo_zgzip_write(KWO_SFILE *s, const void *buf, KWO_MEMINT count, int action, KWO_MSG_ERRSTATE *err);
// Writes pending output and flushes deflate with a zlib flush mode
// (Z_SYNC_FLUSH for the stream's flush). Does not flush the back end. 1 or 0.
int kwo_zgzip_flush(KWO_SFILE *s, int mode, int action, KWO_MSG_ERRSTATE *err);
// Uncompressed position after the move, or -1 (whence 2 is refused).
KWO_FILEINT kwo_zgzip_seek(KWO_SFILE *s, KWO_FILEINT offset, int whence, int action, KWO_MSG_ERRSTATE *err);
KWO_FILEINT kwo_zgzip_tell(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
// The end-of-input flag.
int kwo_zgzip_eof(KWO_SFILE *s);
// Writing: final block and trailer. Ends zlib and frees the buffers; s->zstate
// is cleared. 1 or 0.
int kwo_zgzip_close(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);

// ---- per-record layer (Compress with Save/Restore) ----
// Start takes over the stream's buffer for compressed bytes and clears the
// stream's buffer fields so that the stream itself does not buffer.
int kwo_zrec_start(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
// Body of the current record (inflated / deflated). Bytes moved, -1 on error.
KWO_MEMINT kwo_zrec_read(KWO_SFILE *s, void *buf, KWO_MEMINT count, int action, KWO_MSG_ERRSTATE *err);
KWO_MEMINT kwo_zrec_write(KWO_SFILE *s, const void *buf, KWO_MEMINT count, int action, KWO_MSG_ERRSTATE *err);
// Uncompressed bytes through the same buffer (record headers).
KWO_MEMINT kwo_zrec_read_raw(KWO_SFILE *s, void *buf, KWO_MEMINT count, int action, KWO_MSG_ERRSTATE *err);
KWO_MEMINT kwo_zrec_write_raw(KWO_SFILE *s, const void *buf, KWO_MEMINT count, int action,
                              KWO_MSG_ERRSTATE *err);
// Writing: replaces count bytes written earlier at file offset at (a record
// header filled in once its body is done): in the buffer while they are
// still there, else in the file. 1 or 0.
int kwo_zrec_rewrite(KWO_SFILE *s, KWO_FILEINT at, const void *buf, KWO_MEMINT count, int action,
                     KWO_MSG_ERRSTATE *err);
// Writing: pending compressed output goes to the back end; reading: the
// buffered input is discarded. 1 or 0.
int kwo_zrec_flush(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
KWO_FILEINT kwo_zrec_tell(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
// Reading: when file offset `at` lies in the buffered input, at or past
// what the layer has taken from it, goes on reading there without moving
// the back end and answers 1 (the records of a save file read in order are
// a header apart); else 0, nothing done.
int kwo_zrec_skip_to(KWO_SFILE *s, KWO_FILEINT at);
// Ends inflate or (after flushing output) deflate; s->zstate is cleared. 1 or 0.
int kwo_zrec_close(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);

// Which compression layer a stream uses (0 none).
enum { KWO_ZLAYER_NONE = 0, KWO_ZLAYER_GZIP = 1, KWO_ZLAYER_RECORD = 2 };
inline int kwo_zlayer_kind(const KWO_SFILE *s) {
  if (!s->zstate) return KWO_ZLAYER_NONE;
  return (s->flags & KWO_UF_SAVRES) ? KWO_ZLAYER_RECORD : KWO_ZLAYER_GZIP;
}
