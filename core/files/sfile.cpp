// The stream layer: one block per open stream holding the name, the buffer
// and the optional XDR and compression records, over one of the back ends.
// Every step below the public functions reports quietly into the caller's
// record; the public function throws it once with the caller's action, so a
// failure never leaves a half-built or half-released stream behind.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files/sfile_int.h"
#include "files/zlayer.h"

using namespace kwo_sfile;

namespace {

constexpr int Q = MSG_SUPPRESS;

KWO_MEMINT round8(KWO_MEMINT n) { return (n + 7) & ~static_cast<KWO_MEMINT>(7); }

bool writable(const KWO_SFILE *s) { return (s->access & (KWO_FA_WRITE | KWO_FA_NEW)) != 0; }
KWO_MEMINT avail(const KWO_SFILE *s) { return s->fill_end - s->cur; }
int zkind(const KWO_SFILE *s) { return kwo_zlayer_kind(s); }

// Re-reports a failure recorded in r as "Error flushing file", keeping the
// system error of the step that failed.
void as_flush_error(KWO_SFILE *s, Report &r) {
  int kind = r.rec->sys_code_type, code = r.rec->sys_code;
  msg(s, KWO_M_CANT_FLUSH_FILE, kind, code, Q, r.rec);
  r.fail();
}

// Writes n bytes below the buffer: gzip layer, per-record layer or back end.
// A back end may come back short without an error only for RawIO.
KWO_MEMINT write_down(KWO_SFILE *s, const UCHAR *p, KWO_MEMINT n, Report &r) {
  KWO_MEMINT done;
  const int z = zkind(s);
  switch (z) {
    case KWO_ZLAYER_GZIP: done = kwo_zgzip_write(s, p, n, Q, r.rec); break;
    case KWO_ZLAYER_RECORD: done = kwo_zrec_write(s, p, n, Q, r.rec); break;
    default: done = s->ops->write(p, 1, n, s, Q, r.rec); break;
  }
  if (done < 0) done = 0;
  if (recorded(r.rec)) {
    r.fail();
  } else if (done < n && (z != KWO_ZLAYER_NONE || !(s->flags & KWO_UF_RAWIO))) {
    msg(s, KWO_M_FILE_WRITERR, 0, 0, Q, r.rec);
    r.fail();
  }
  return done;
}

// Reads up to n bytes below the buffer; partial asks the back end to return
// after its first successful transfer. The back ends report the end of the
// input themselves (and may return short without error: RawIO, time-outs);
// a compression layer that comes back short without an error has reached
// the end of its data.
KWO_MEMINT read_down(KWO_SFILE *s, UCHAR *p, KWO_MEMINT n, int partial, Report &r) {
  KWO_MEMINT got;
  const int z = zkind(s);
  switch (z) {
    case KWO_ZLAYER_GZIP: got = kwo_zgzip_read(s, p, n, Q, r.rec); break;
    case KWO_ZLAYER_RECORD: got = kwo_zrec_read(s, p, n, Q, r.rec); break;
    default: got = s->ops->read(p, 1, n, s, partial, Q, r.rec); break;
  }
  if (got < 0) got = 0;
  if (recorded(r.rec)) {
    r.fail();
  } else if (z != KWO_ZLAYER_NONE && (got == 0 || (!partial && got < n))) {
    msg(s, KWO_M_FILE_EOF, 0, 0, Q, r.rec);
    r.fail();
  }
  return got;
}

// Passes a dirty buffer down or gives unread input back; then the back end
// flushes. sync: the public flush, which also flushes the gzip deflater.
bool flush_buffer(KWO_SFILE *s, Report &r, bool sync) {
  // The per-record layer passes its pending compressed output down (or,
  // reading, drops its compressed read-ahead).
  if (zkind(s) == KWO_ZLAYER_RECORD) {
    if (!kwo_zrec_flush(s, Q, r.rec)) {
      as_flush_error(s, r);
      return false;
    }
  }
  if (!s->buf_start || !writable(s)) return true;
  if (s->cur == s->fill_end) {
    // nothing buffered
  } else if (s->dirty) {
    if (zkind(s) == KWO_ZLAYER_RECORD) {
      KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, Q, r.rec, "ZLIB file with buffer should not happen");
      r.fail();
      return false;
    }
    KWO_MEMINT n = s->fill_end - s->buf_start;
    KWO_MEMINT done = write_down(s, s->buf_start, n, r);
    if (done < n) {
      // keep what did not go down, so that a later flush can retry
      std::memmove(s->buf_start, s->buf_start + done, static_cast<size_t>(n - done));
      s->fill_end = s->buf_start + (n - done);
      as_flush_error(s, r);
      return false;
    }
  } else if (s->flags & (KWO_UF_PIPE | KWO_UF_SOCKET)) {
    return true;  // read-ahead of a pipe or socket cannot be given back: keep it
  } else {
    KWO_MEMINT back = avail(s);
    KWO_FILEINT pos = zkind(s) == KWO_ZLAYER_GZIP ? kwo_zgzip_seek(s, -back, 1, Q, r.rec)
                                                  : s->ops->seek(s, -back, 1, Q, r.rec);
    if (pos < 0) {
      as_flush_error(s, r);
      return false;
    }
  }
  s->cur = s->fill_end = s->buf_start;
  s->dirty = 0;
  if (zkind(s) == KWO_ZLAYER_GZIP) {
    if (sync && !kwo_zgzip_flush(s, Z_SYNC_FLUSH, Q, r.rec)) {
      as_flush_error(s, r);
      return false;
    }
  }
  if (!s->ops->flush(s, Q, r.rec)) {
    as_flush_error(s, r);
    return false;
  }
  return true;
}

// Refills an empty buffer; answers the bytes buffered (0 at the end of the
// input or on failure, recorded in r).
KWO_MEMINT fill(KWO_SFILE *s, Report &r) {
  if (s->dirty && !flush_buffer(s, r, false)) return 0;
  if (zkind(s) == KWO_ZLAYER_RECORD) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, Q, r.rec, "attempt to fill nonexistent input buffer for ZLIB file");
    r.fail();
    return 0;
  }
  if (!s->buf_start) {
    msg(s, KWO_M_FILE_NOFMTBUF, 0, 0, Q, r.rec);
    r.fail();
    return 0;
  }
  if (avail(s) > 0) return avail(s);
  s->cur = s->fill_end = s->buf_start;
  KWO_MEMINT got = read_down(s, s->buf_start, s->refill, 1, r);
  s->fill_end = s->buf_start + got;
  return got;
}

KWO_FILEINT tell(KWO_SFILE *s, Report &r) {
  if (s->flags & kNotFile) return 0;
  KWO_FILEINT pos;
  switch (zkind(s)) {
    case KWO_ZLAYER_GZIP: pos = kwo_zgzip_tell(s, Q, r.rec); break;
    case KWO_ZLAYER_RECORD: pos = kwo_zrec_tell(s, Q, r.rec); break;
    default: pos = s->ops->tell(s, Q, r.rec); break;
  }
  if (pos < 0) {
    r.fail();
    return -1;
  }
  if (s->buf_start) pos += s->dirty ? avail(s) : -avail(s);
  return pos;
}

// Ends the layers and the back end and frees the block; the first failure
// goes to r (later ones to a scratch record).
void release(KWO_SFILE *s, int *exit_status, Report &r) {
  Scratch later;
  auto rec = [&]() { return r.failed() ? &later.rec : r.rec; };
  if (s->zstate) {
    KWO_MSG_ERRSTATE *e = rec();
    int ok = zkind(s) == KWO_ZLAYER_GZIP ? kwo_zgzip_close(s, Q, e) : kwo_zrec_close(s, Q, e);
    if (!ok && e == r.rec) r.fail();
    s->zstate = nullptr;
  }
  if (s->xdr) {
    kwo_xdr_stream_destroy(s);
    s->xdr = nullptr;
  }
  KWO_MSG_ERRSTATE *e = rec();
  e->global_code = 0;
  s->ops->close(s, exit_status, Q, e);
  if (e == r.rec && recorded(e)) r.fail();
  KWO_MemFree(s);
}

// Closes a back end opened on the temporary record of an open that failed.
void close_tmp(KWO_SFILE *tmp) {
  Scratch quiet;
  tmp->ops->close(tmp, nullptr, Q, &quiet.rec);
}

}  // namespace

namespace kwo_sfile {

void msg(KWO_SFILE *s, int code, int kind, int syscode, int action, KWO_MSG_ERRSTATE *err) {
  KWO_MessageFileSyscode2(code, s ? s->unit : KWO_MSG_NO_UNIT, s && s->name ? s->name : "", kind, syscode,
                          action, err);
}

void msg_pos(KWO_SFILE *s, int code, KWO_FILEINT offset, int kind, int syscode, int action,
             KWO_MSG_ERRSTATE *err) {
  char text[KWO_MSG_FILENAME_BUFLEN];
  KWO_MessageFileName(code, s ? s->unit : KWO_MSG_NO_UNIT, s && s->name ? s->name : "", text);
  KWO_MessageSyscode2(code, kind, syscode, action, err, static_cast<KWO_LONG64>(offset), text);
}

}  // namespace kwo_sfile

extern "C" {

KWO_SFILE *KWO_SFileOpen(int unit, const char *name, int access, int flags, KWO_MEMINT bufsize, int expand,
                         KWO_SFILE_PARAMS *params, int action, KWO_MSG_ERRSTATE *err) {
  Report r(err);
  if (!name) name = "";
  KWO_SFILE tmp{};
  tmp.ops = (flags & KWO_UF_STDIO)    ? &KWO_SFileOpsStdio
            : (flags & KWO_UF_SOCKET) ? &KWO_SFileOpsSocket
                                      : &KWO_SFileOpsHandle;
  tmp.name = const_cast<char *>(name);
  tmp.access = access;
  tmp.unit = unit;
  tmp.flags = flags;
  tmp.child_end = -1;

  int eff = access;
  if (!(eff & (KWO_FA_READ | KWO_FA_WRITE))) eff |= KWO_FA_READ;
  if (eff & KWO_FA_NEW) eff |= KWO_FA_WRITE;

  auto fail = [&](int code) -> KWO_SFILE * {
    if (code) msg(&tmp, code, 0, 0, Q, r.rec);
    r.fail();
    r.raise(action);
    return nullptr;
  };
  if ((flags & KWO_UF_STDIO) && (flags & (KWO_UF_PIPE | KWO_UF_SOCKET))) return fail(KWO_M_FILE_CNTSTDIO);
  if (flags & (KWO_UF_XDR | KWO_UF_COMPRESS)) {
    if ((eff & (KWO_FA_READ | KWO_FA_WRITE | KWO_FA_NEW)) == (KWO_FA_READ | KWO_FA_WRITE))
      return fail((flags & KWO_UF_XDR) ? KWO_M_XDR_CNTRANDW : KWO_M_FILE_CMP_CNTRANDW);
    if (eff & KWO_FA_WRITE) eff &= ~KWO_FA_READ;
    if (flags & KWO_UF_COMPRESS) eff &= ~KWO_FA_APPEND;
  }
  int kinds = ((flags & KWO_UF_MORE) ? 1 : 0) + ((flags & KWO_UF_F77) ? 1 : 0) +
              ((flags & (KWO_UF_XDR | KWO_UF_COMPRESS)) ? 1 : 0);
  if (kinds > 1) {
    KWO_MessageSyscode2(KWO_M_KEYWORD_CONFLICT, 0, 0, Q, r.rec);
    return fail(0);
  }

  // The name: fixed texts for listening and accepting sockets; a working
  // copy where the back end may rewrite it; a full path for plain files.
  char work[kNameBuf];
  const bool sock = (flags & KWO_UF_SOCKET) != 0;
  const bool pipe = !sock && (flags & KWO_UF_PIPE);
  const bool disk_name = params && (params->options & KWO_SFP_DISK_NAME);
  if (sock && (flags & KWO_UF_LISTEN)) {
    std::strcpy(work, "<listener>");
    tmp.name = work;
  } else if (sock && params && (params->options & KWO_SFP_SOCKET) && params->listener) {
    std::strcpy(work, "<server>");
    tmp.name = work;
  } else {
    if (sock || pipe || disk_name) {
      std::snprintf(work, sizeof work, "%s", name);
      tmp.name = work;
    }
    if (!sock && !pipe && !std_unit(unit)) {
      if (expand == 1 || expand == 2) {
        if (tmp.name != work) {
          std::snprintf(work, sizeof work, "%s", name);
          tmp.name = work;
        }
        if (!KWO_FilePathExpand(work, Q)) {
          KWO_MessageSyscode2(KWO_M_FILE_CNTEXPPATH, 0, 0, Q, r.rec, name);
          return fail(0);
        }
      } else if (expand != 0) {
        KWO_Message(KWO_M_INTERR, MSG_RET, "bad expand_type type in KWO_SFileOpen()");
      }
    }
  }

  // The back end opens with the effective access; pipes and sockets force
  // their own, which then is also the recorded one.
  tmp.access = eff;
  if (!tmp.ops->open(&tmp, params, Q, r.rec)) return fail(0);
  if (tmp.access != eff) {
    eff = tmp.access;
  } else {
    tmp.access = access;
  }
  if ((access & KWO_FA_APPEND) &&
      (tmp.flags & (KWO_UF_TTY | KWO_UF_GUI | KWO_UF_SAVRES | KWO_UF_PIPE | KWO_UF_DEVSPEC))) {
    msg(&tmp, KWO_M_FILE_CNTAPNDTYPE, 0, 0, Q, r.rec);
    close_tmp(&tmp);
    return fail(0);
  }

  bool write_buffering = true;
  KWO_MEMINT bs = bufsize;
  if (tmp.flags & KWO_UF_RAWIO) {
    bs = 0;
  } else if (bufsize < 0) {
    bs = 1;
    write_buffering = false;
  } else if (bufsize == 0) {
    KWO_SFILE_STAT st{};
    st.flags = tmp.flags;
    if (!tmp.ops->stat(&tmp, &st, Q, r.rec)) {
      close_tmp(&tmp);
      return fail(0);
    }
    bs = st.bufsize > 0 ? st.bufsize : 8192;
  }
  if (tmp.flags & (KWO_UF_TTY | KWO_UF_GUI | KWO_UF_DEVSPEC)) write_buffering = false;

  // One block: fixed record, XDR record, compression state, name, buffer.
  KWO_MEMINT off = round8(static_cast<KWO_MEMINT>(sizeof(KWO_SFILE)));
  KWO_MEMINT xdr_off = 0, z_off = 0;
  if (tmp.flags & KWO_UF_XDR) {
    xdr_off = off;
    off += round8(kwo_xdr_record_size());
  }
  if (tmp.flags & KWO_UF_COMPRESS) {
    z_off = off;
    off += round8((tmp.flags & KWO_UF_SAVRES) ? kwo_zrec_state_size() : kwo_zgzip_state_size());
  }
  KWO_MEMINT name_off = off;
  KWO_MEMINT name_len = static_cast<KWO_MEMINT>(std::strlen(tmp.name));
  off = round8(off + name_len + 1);
  KWO_MEMINT buf_off = off;
  off += bs;
  auto *block = static_cast<UCHAR *>(KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(off), "stream file descriptor",
                                                          Q, r.rec));
  if (!block) {
    close_tmp(&tmp);
    return fail(0);
  }
  std::memset(block, 0, static_cast<size_t>(name_off));
  auto *s = reinterpret_cast<KWO_SFILE *>(block);
  *s = tmp;
  s->name = reinterpret_cast<char *>(block + name_off);
  std::memcpy(s->name, tmp.name, static_cast<size_t>(name_len + 1));
  s->xdr = nullptr;
  s->zstate = nullptr;
  s->dirty = 0;
  s->bufsize = bs;
  if (bs > 0) {
    s->buf_start = s->cur = s->fill_end = block + buf_off;
    s->buf_end = s->buf_start + bs;
    s->refill = (s->flags & (KWO_UF_PIPE | KWO_UF_SOCKET)) ? 1 : bs;
    s->write_buffering = write_buffering ? 1 : 0;
  } else {
    s->buf_start = s->buf_end = s->cur = s->fill_end = nullptr;
    s->refill = 0;
    s->write_buffering = 0;
  }

  if (s->flags & KWO_UF_XDR) {
    if (!kwo_xdr_stream_create(s, block + xdr_off, (eff & KWO_FA_READ) ? 1 : 0, Q, r.rec)) {
      if (!recorded(r.rec)) msg(s, KWO_M_XDR_CNTOPN, 0, 0, Q, r.rec);
      s->xdr = nullptr;
      r.fail();
      release(s, nullptr, r);
      r.raise(action);
      return nullptr;
    }
  }
  if (s->flags & KWO_UF_COMPRESS) {
    s->zstate = block + z_off;
    int ok = (s->flags & KWO_UF_SAVRES) ? kwo_zrec_start(s, Q, r.rec) : kwo_zgzip_start(s, Q, r.rec);
    if (!ok) {
      s->zstate = nullptr;
      r.fail();
      release(s, nullptr, r);
      r.raise(action);
      return nullptr;
    }
  }
  if (eff & KWO_FA_APPEND) {
    KWO_FILEINT pos = s->ops->seek(s, 0, 2, Q, r.rec);
    if (pos < 0) {
      r.fail();
      release(s, nullptr, r);
      r.raise(action);
      return nullptr;
    }
  }
  return s;
}

int KWO_SFileClose(KWO_SFILE *s, int force, int *exit_status, int action, KWO_MSG_ERRSTATE *err) {
  Report r(err);
  if (!s) return 0;
  if (s->dirty && !flush_buffer(s, r, false) && !force) {
    r.raise(action);
    return 0;
  }
  release(s, exit_status, r);
  r.raise(action);
  return 1;
}

KWO_MEMINT KWO_SFileRead(void *buf, KWO_MEMINT size, KWO_MEMINT count, KWO_SFILE *s, int action,
                         KWO_MSG_ERRSTATE *err) {
  Report r(err);
  if (!s || size <= 0 || count <= 0) return 0;
  if (s->dirty && !flush_buffer(s, r, false)) {
    r.raise(action);
    return 0;
  }
  const KWO_MEMINT total = size * count;
  auto *p = static_cast<UCHAR *>(buf);
  KWO_MEMINT got = 0;
  bool dry = false;  // a refill yielded nothing: return what was read
  if (s->buf_start) {
    while (got < total) {
      KWO_MEMINT a = avail(s);
      if (a > 0) {
        KWO_MEMINT n = std::min(a, total - got);
        std::memcpy(p + got, s->cur, static_cast<size_t>(n));
        s->cur += n;
        got += n;
        continue;
      }
      s->cur = s->fill_end = s->buf_start;
      if (total - got >= s->refill) break;
      if (fill(s, r) <= 0) {
        dry = true;
        break;
      }
    }
  }
  if (got < total && !dry && !r.failed()) got += read_down(s, p + got, total - got, 0, r);
  r.raise(action);
  return got / size;
}

KWO_MEMINT KWO_SFileWrite(const void *buf, KWO_MEMINT size, KWO_MEMINT count, KWO_SFILE *s, int action,
                          KWO_MSG_ERRSTATE *err) {
  Report r(err);
  if (!s || size <= 0 || count <= 0) return 0;
  const KWO_MEMINT total = size * count;
  const auto *p = static_cast<const UCHAR *>(buf);
  KWO_MEMINT done = 0;
  if (s->buf_start && !s->dirty && avail(s) > 0 && !flush_buffer(s, r, false)) {
    r.raise(action);
    return 0;
  }
  // Read-ahead a pipe or socket kept through the flush shares the buffer:
  // such writes go straight down.
  if (s->buf_start && s->write_buffering && (s->dirty || avail(s) == 0)) {
    if (!s->dirty) s->cur = s->fill_end = s->buf_start;
    while (done < total) {
      KWO_MEMINT rest = total - done;
      if (rest >= s->bufsize && s->fill_end == s->buf_start) break;
      KWO_MEMINT n = std::min(rest, static_cast<KWO_MEMINT>(s->buf_end - s->fill_end));
      std::memcpy(s->fill_end, p + done, static_cast<size_t>(n));
      s->fill_end += n;
      s->dirty = 1;
      done += n;
      if (s->fill_end == s->buf_end && !flush_buffer(s, r, false)) {
        // the bytes left in the buffer were not written
        done -= s->fill_end - s->buf_start;
        if (done < 0) done = 0;
        r.raise(action);
        return done / size;
      }
    }
    if (done == total) {
      if (is_handle(s) && s->moved && s->dirty && !flush_buffer(s, r, false)) {
        r.raise(action);
        return 0;
      }
      return count;
    }
  }
  done += write_down(s, p + done, total - done, r);
  r.raise(action);
  return done / size;
}

int KWO_SFileFill(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  Report r(err);
  if (!s) return 0;
  KWO_MEMINT n = fill(s, r);
  r.raise(action);
  return static_cast<int>(std::min<KWO_MEMINT>(n, 0x7fffffff));
}

int KWO_SFileFlush(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  Report r(err);
  if (!s) return 0;
  bool ok = flush_buffer(s, r, true);
  r.raise(action);
  return ok ? 1 : 0;
}

KWO_FILEINT KWO_SFileTell(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  Report r(err);
  if (!s) return -1;
  KWO_FILEINT pos = tell(s, r);
  r.raise(action);
  return pos;
}

KWO_FILEINT KWO_SFileSeek(KWO_SFILE *s, KWO_FILEINT offset, int whence, int action, KWO_MSG_ERRSTATE *err) {
  Report r(err);
  if (!s) return -1;
  if (!flush_buffer(s, r, false)) {
    r.raise(action);
    return -1;
  }
  if (whence == 0 && offset < 0) {
    msg_pos(s, KWO_M_FILE_NEGPOINT, offset, 0, 0, Q, r.rec);
    r.fail();
    r.raise(action);
    return 0;
  }
  if (whence == 2 && zkind(s) != KWO_ZLAYER_NONE) {
    msg(s, KWO_M_FILE_CMP_NOENDSEEK, 0, 0, Q, r.rec);
    r.fail();
    r.raise(action);
    return -1;
  }
  KWO_MEMINT a = s->buf_start && !s->dirty ? avail(s) : 0;
  if (a > 0 && whence != 2) {
    KWO_FILEINT here = tell(s, r);
    if (here < 0) {
      r.raise(action);
      return -1;
    }
    KWO_FILEINT target = whence == 0 ? offset : here + offset;
    if (target >= here && target <= here + a) {
      s->cur += target - here;
      return target;
    }
  }
  if (s->buf_start) s->cur = s->fill_end = s->buf_start;
  if (whence == 1) offset -= a;
  KWO_FILEINT pos = zkind(s) == KWO_ZLAYER_GZIP ? kwo_zgzip_seek(s, offset, whence, Q, r.rec)
                                                : s->ops->seek(s, offset, whence, Q, r.rec);
  if (pos < 0) {
    r.fail();
    r.raise(action);
    return -1;
  }
  return pos;
}

int KWO_SFileEOF(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  Report r(err);
  if (!s) return -1;
  if (s->flags & (KWO_UF_TTY | KWO_UF_GUI | KWO_UF_RAWIO | KWO_UF_DEVSPEC)) return 0;
  if (s->buf_start) {
    if (s->dirty && !flush_buffer(s, r, false)) {
      r.raise(action);
      return -1;
    }
    if (avail(s) == 0) {
      Scratch quiet;
      Report q(&quiet.rec);
      fill(s, q);
      if (q.failed() && quiet.code() != KWO_M_FILE_EOF) {
        std::memcpy(r.rec, &quiet.rec, sizeof quiet.rec);
        r.fail();
        r.raise(action);
        return -1;
      }
    }
    return avail(s) == 0 ? 1 : 0;
  }
  if (zkind(s) == KWO_ZLAYER_GZIP) return kwo_zgzip_eof(s) ? 1 : 0;
  if (s->flags & (KWO_UF_PIPE | KWO_UF_SOCKET)) return 0;
  KWO_FILEINT pos = tell(s, r);
  KWO_SFILE_STAT st{};
  st.flags = s->flags;
  if (pos < 0 || !s->ops->stat(s, &st, Q, r.rec)) {
    r.fail();
    r.raise(action);
    return -1;
  }
  return pos >= st.size ? 1 : 0;
}

int KWO_SFileStat(KWO_SFILE *s, KWO_SFILE_STAT *st, int action, KWO_MSG_ERRSTATE *err) {
  Report r(err);
  if (!s || !st) return 0;
  if (s->dirty && !flush_buffer(s, r, false)) {
    r.raise(action);
    return 0;
  }
  st->flags = s->flags;
  if (!s->ops->stat(s, st, Q, r.rec)) {
    r.fail();
    r.raise(action);
    return 0;
  }
  return 1;
}

int KWO_SFileTruncate(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  Report r(err);
  if (!s) return 0;
  if (s->flags & kNotFile) {
    msg(s, KWO_M_FILE_TRUNCATE_BADTYPE, 0, 0, Q, r.rec);
    r.fail();
  } else if (flush_buffer(s, r, false) && !s->ops->truncate(s, Q, r.rec)) {
    r.fail();
  }
  r.raise(action);
  return r.failed() ? 0 : 1;
}

KWO_MEMINT KWO_SFileReadLine(char *buf, KWO_MEMINT capacity, KWO_IOBUF *grow, int report_eof, KWO_SFILE *s,
                             int action, KWO_MSG_ERRSTATE *err) {
  Report r(err);
  if (!s) return -1;
  if (!s->buf_start) {
    msg(s, KWO_M_FILE_NOFMTBUF, 0, 0, Q, r.rec);
    r.fail();
    r.raise(action);
    return -1;
  }
  if (s->dirty && !flush_buffer(s, r, false)) {
    r.raise(action);
    return -1;
  }
  char *out = buf;
  if (grow) {
    if (!grow->start && !KWO_IOBufGrow(grow, 256, 0, nullptr, "to resize input buffer", Q, r.rec)) {
      r.fail();
      r.raise(action);
      return -1;
    }
    out = grow->start;
  } else if (!buf || capacity < 1) {
    return -1;
  }
  KWO_MEMINT len = 0;
  bool after_cr = false, at_end = false;
  for (;;) {
    if (s->cur == s->fill_end) {
      Report q(r.rec);
      if (fill(s, q) <= 0) {
        if (recorded(r.rec) != KWO_M_FILE_EOF) {
          r.fail();
          r.raise(action);
          return -1;
        }
        at_end = true;
        break;
      }
    }
    if (!after_cr) {
      // Copy the buffered run up to the next line end (or the room left) at once.
      UCHAR *p = s->cur;
      KWO_MEMINT avail = s->fill_end - p;
      if (!grow && avail > capacity - 1 - len) avail = capacity - 1 - len;
      if (avail > 0) {
        auto *nl = static_cast<UCHAR *>(std::memchr(p, '\n', static_cast<size_t>(avail)));
        KWO_MEMINT upto = nl ? nl - p : avail;
        auto *cr = static_cast<UCHAR *>(std::memchr(p, '\r', static_cast<size_t>(upto)));
        if (cr) upto = cr - p;
        if (upto > 0) {
          if (grow && len + upto + 2 > grow->capacity) {
            if (!KWO_IOBufGrow(grow, len + upto + 2, 1, nullptr, "to resize input buffer", Q, r.rec)) {
              r.fail();
              r.raise(action);
              return -1;
            }
            out = grow->start;
          }
          std::memcpy(out + len, p, static_cast<size_t>(upto));
          len += upto;
          s->cur = p + upto;
          continue;
        }
      }
    }
    UCHAR c = *s->cur;
    if (after_cr) {
      if (c == '\n') s->cur++;
      break;
    }
    if (!grow && len >= capacity - 1) break;  // full: the rest of the line comes next time
    if (c == '\n') {
      s->cur++;
      break;
    }
    if (c == '\r') {
      s->cur++;
      after_cr = true;
      continue;
    }
    if (grow) {
      if (len + 2 > grow->capacity) {
        if (!KWO_IOBufGrow(grow, len + 2, 1, nullptr, "to resize input buffer", Q, r.rec)) {
          r.fail();
          r.raise(action);
          return -1;
        }
        out = grow->start;
      }
    }
    out[len++] = static_cast<char>(c);
    s->cur++;
  }
  out[len] = 0;
  if (grow) {
    grow->len = len;
    grow->cur = grow->start;
  }
  KWO_MEMINT result = (at_end && !after_cr && len == 0) ? -1 : len;
  if (at_end && !after_cr) {
    if (report_eof) {
      r.fail();
      r.raise(action);
    } else if (err) {
      err->code = 0;
      err->global_code = 0;
    }
  }
  return result;
}

char *KWO_SFileGets(char *buf, int capacity, KWO_SFILE *s) {
  Scratch quiet;
  KWO_MEMINT n = KWO_SFileReadLine(buf, capacity, nullptr, 0, s, Q, &quiet.rec);
  return n < 0 ? nullptr : buf;
}

int KWO_SFileGetHandle(KWO_SFILE *s, int request, KWO_ULONG64 *out1, KWO_ULONG64 *out2) {
  if (!s) return 0;
  KWO_ULONG64 a = 0, b = 0;
  switch (request) {
    case 0:
    case 1:
      if (!is_stdio(s)) return 0;
      a = s->handle;
      b = s->handle2;
      if (request == 1) {
        a = a ? static_cast<KWO_ULONG64>(static_cast<KWO_LONG64>(fileno(reinterpret_cast<FILE *>(a))))
              : static_cast<KWO_ULONG64>(-1);
        b = b ? static_cast<KWO_ULONG64>(static_cast<KWO_LONG64>(fileno(reinterpret_cast<FILE *>(b))))
              : static_cast<KWO_ULONG64>(-1);
      }
      break;
    case 2:
      if (!is_handle(s)) return 0;
      a = b = s->handle;
      break;
    case 3:
      if (!is_socket(s)) return 0;
      a = b = s->handle;
      break;
    default: KWO_Message(KWO_M_INTERR, MSG_RET, "bad request type in KWO_SFileGetHandle()"); return 0;
  }
  if (out1) *out1 = a;
  if (out2) *out2 = b;
  return 1;
}

int KWO_SFilePipeChildGetHandle(KWO_SFILE *s, int *out) {
  if (!s || !is_handle(s) || !(s->flags & KWO_UF_PIPE) || s->child_end < 0) return 0;
  if (out) *out = s->child_end;
  return 1;
}

void KWO_SFilePipeAttachChild(KWO_SFILE *s, KWO_SFILE_CHILD *child) {
  if (s && child && s->ops->attach_child) s->ops->attach_child(s, child);
}

int KWO_SFileGetAccess(KWO_SFILE *s) { return s ? s->access : 0; }
int KWO_SFileGetFlags(KWO_SFILE *s) { return s ? s->flags : 0; }
int KWO_SFileGetPort(KWO_SFILE *s) { return s ? s->port : 0; }

void KWO_SFileMessage(int code, int action, KWO_MSG_ERRSTATE *err, KWO_SFILE *s) {
  msg(s, code, 0, 0, action, err);
}

void KWO_SFileMessageSyscode(int code, int kind, int syscode, int action, KWO_MSG_ERRSTATE *err, KWO_SFILE *s) {
  msg(s, code, kind, syscode, action, err);
}

const char *KWO_SFileMessageName(int code, KWO_SFILE *s) {
  static char text[KWO_MSG_FILENAME_BUFLEN];
  return KWO_MessageFileName(code, s ? s->unit : KWO_MSG_NO_UNIT, s && s->name ? s->name : "", text);
}

}  // extern "C"
