// The C stdio back end, for units opened with the Stdio attribute: one FILE
// serves reading and writing.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "files/sfile_int.h"

using namespace kwo_sfile;

namespace {

// fopen modes by access bits (read 1, write 2, new 4, append 8).
const char *const kModes[16] = {nullptr, "rb", "wb",  "rb+", nullptr, "rb", "wb",  "wb+",
                                nullptr, "rb", "rb+", "rb+", nullptr, "rb", "rb+", "rb+"};

FILE *file_of(const KWO_SFILE *s) { return reinterpret_cast<FILE *>(s->handle); }

// Raw units are left out, so switch_direction does no flush or repositioning for them.
bool both_ways(const KWO_SFILE *s) {
  return (s->access & KWO_FA_READ) && (s->access & (KWO_FA_WRITE | KWO_FA_NEW)) && !(s->flags & KWO_UF_RAWIO);
}

// A FILE open both ways must be flushed and repositioned when the transfer
// direction changes (dir: 1 read, 2 write).
int switch_direction(KWO_SFILE *s, int dir, int action, KWO_MSG_ERRSTATE *err) {
  // A stdio_last of 0 means no transfer since the last open, flush or seek, so either direction
  // may start at once.
  if (both_ways(s) && s->stdio_last && s->stdio_last != dir) {
    SigpipeHold hold;
    FILE *f = file_of(s);
    // The position is taken before the flush and sought again after it, which drops read-ahead and
    // meets C's rule for changing direction. Pipes and terminals give -1 and skip the seek.
    off_t pos = ftello(f);
    int bad = fflush(f) != 0;
    int e = errno;
    if (pos >= 0) fseeko(f, pos, SEEK_SET);
    if (bad) {
      msg(s, KWO_M_CANT_FLUSH_FILE, KWO_MSG_SYSCODE_ERRNO, e, action, err);
      return 0;
    }
  }
  s->stdio_last = dir;
  return 1;
}

int st_open(KWO_SFILE *s, KWO_SFILE_PARAMS *params, int action, KWO_MSG_ERRSTATE *err) {
  s->stdio_last = 0;
  if (std_unit(s->unit)) {
    s->flags |= KWO_UF_GUI;
    // The null handle marks a standard unit in the calls below: reads report the end of the file,
    // writes EBADF.
    s->handle = s->handle2 = 0;
    return 1;
  }
  const bool inherit = params && (params->options & KWO_SFP_INHERIT);
  auto try_open = [&](int access) -> FILE * {
    const char *m = kModes[access & 15];
    if (!m) return nullptr;
    char mode[8];
    // The "e" asks the C library for close-on-exec, so "rb+" becomes "rb+e" unless the child is to
    // inherit the file.
    std::snprintf(mode, sizeof mode, "%s%s", m, inherit ? "" : "e");
    return std::fopen(s->name, mode);
  };
  FILE *f = nullptr;
  int e = 0;
  // The result is a descriptor, -1 for a FIFO that failed to open, or -2 when the ordinary open
  // applies.
  int fifo = open_fifo(s->name, s->access, !inherit);
  if (fifo >= 0) {
    f = fdopen(fifo, (s->access & KWO_FA_NEW) ? "wb" : "rb");
    e = errno;
    // A failed fdopen does not take over the descriptor, so it is closed here.
    if (!f) close(fifo);
  } else if (fifo == -1) {
    e = errno;
  } else {
    f = try_open(s->access);
    e = errno;
  }
  // Access 3 (read and write) first tries "rb+", which fails on a missing file; the retry with 3|4
  // = 7 uses "wb+" and creates it. Write with append is not retried, nor is a FIFO.
  if (!f && fifo == -2 && (s->access & (KWO_FA_WRITE | KWO_FA_APPEND)) != (KWO_FA_WRITE | KWO_FA_APPEND)) {
    // one retry as new: a read-write open of a missing file creates it
    f = try_open((s->access & (KWO_FA_READ | KWO_FA_WRITE)) | KWO_FA_NEW);
    if (!f) e = errno;
  }
  if (!f) {
    msg(s, KWO_M_CNTOPNFIL, KWO_MSG_SYSCODE_ERRNO, e ? e : EINVAL, action, err);
    return 0;
  }
  struct stat st;
  // On Linux a directory can be opened for reading and fails only at the first read, so it is
  // refused here.
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    msg(s, KWO_M_CNTOPNFIL, KWO_MSG_SYSCODE_ERRNO, EISDIR, action, err);
    return 0;
  }
  s->handle = s->handle2 = reinterpret_cast<KWO_ULONG64>(f);
  return 1;
}

int st_close(KWO_SFILE *s, int *, int action, KWO_MSG_ERRSTATE *err) {
  FILE *f = file_of(s);
  if (!f) return 0;
  // fclose ends the FILE even when it reports an error, so the handles are cleared first and
  // cannot be used again.
  s->handle = s->handle2 = 0;
  int closed;
  {
    SigpipeHold hold;  // fclose writes what is still buffered
    closed = std::fclose(f);
  }
  // The hold's destructor restores errno, so the value reported is still the one fclose left.
  if (closed != 0) {
    msg(s, KWO_M_CANT_CLOSE_FILE, KWO_MSG_SYSCODE_ERRNO, errno, action, err);
    return 0;
  }
  // Reached only after a close without error; when the close fails, the file is kept.
  if ((s->flags & KWO_UF_DELETE) && std::remove(s->name) != 0) {
    msg(s, KWO_M_FILE_CNTDELETE, KWO_MSG_SYSCODE_ERRNO, errno, action, err);
    return 0;
  }
  return 1;
}

KWO_MEMINT st_read(void *buf, KWO_MEMINT size, KWO_MEMINT count, KWO_SFILE *s, int partial, int action,
                   KWO_MSG_ERRSTATE *err) {
  if (size <= 0 || count <= 0) return 0;
  FILE *f = file_of(s);
  if (!f) {
    msg(s, KWO_M_FILE_EOF, 0, 0, action, err);
    return 0;
  }
  if (!switch_direction(s, 1, action, err)) return 0;
  const KWO_MEMINT total = size * count;
  auto *p = static_cast<char *>(buf);
  KWO_MEMINT got = 0;
  while (got < total) {
    size_t n = std::fread(p + got, 1, static_cast<size_t>(total - got), f);
    if (n == 0) {
      // fread returns 0 for an error and for the end of the file alike. Both marks are cleared, so
      // a later read tries again, for example on a file that has grown.
      if (std::ferror(f)) {
        int e = errno;
        std::clearerr(f);
        msg(s, KWO_M_FILE_READERR, KWO_MSG_SYSCODE_ERRNO, e, action, err);
      } else {
        std::clearerr(f);
        msg(s, KWO_M_FILE_EOF, 0, 0, action, err);
      }
      break;
    }
    got += static_cast<KWO_MEMINT>(n);
    if (partial || (s->flags & KWO_UF_RAWIO)) break;
  }
  return got / size;
}

KWO_MEMINT st_write(const void *buf, KWO_MEMINT size, KWO_MEMINT count, KWO_SFILE *s, int action,
                    KWO_MSG_ERRSTATE *err) {
  if (size <= 0 || count <= 0) return 0;
  FILE *f = file_of(s);
  if (!f) {
    msg(s, KWO_M_FILE_WRITERR, KWO_MSG_SYSCODE_ERRNO, EBADF, action, err);
    return 0;
  }
  if (!switch_direction(s, 2, action, err)) return 0;
  const KWO_MEMINT total = size * count;
  const auto *p = static_cast<const char *>(buf);
  KWO_MEMINT done = 0;
  // fwrite may pass the buffer down to a pipe whose reader has gone; the hold makes that an error
  // instead of a signal, for the whole loop.
  SigpipeHold hold;
  while (done < total) {
    size_t n = std::fwrite(p + done, 1, static_cast<size_t>(total - done), f);
    if (n == 0) {
      // errno is copied before clearerr and the message; when it is 0, EIO stands in.
      int e = errno;
      std::clearerr(f);
      msg(s, KWO_M_FILE_WRITERR, KWO_MSG_SYSCODE_ERRNO, e ? e : EIO, action, err);
      break;
    }
    done += static_cast<KWO_MEMINT>(n);
    if (s->flags & KWO_UF_RAWIO) break;
  }
  return done / size;
}

int st_flush(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  // After a flush either direction may follow, so the next transfer needs no switch.
  s->stdio_last = 0;
  FILE *f = file_of(s);
  if (!f || (s->flags & KWO_UF_RAWIO) || !(s->access & (KWO_FA_WRITE | KWO_FA_NEW))) return 1;
  SigpipeHold hold;
  // Only a unit that can also read is repositioned; for the others -1 skips the seek.
  off_t pos = (s->access & KWO_FA_READ) ? ftello(f) : -1;
  int bad = std::fflush(f) != 0;
  int e = errno;
  if (pos >= 0) fseeko(f, pos, SEEK_SET);
  if (bad) {
    msg(s, KWO_M_CANT_FLUSH_FILE, KWO_MSG_SYSCODE_ERRNO, e, action, err);
    return 0;
  }
  return 1;
}

int st_stat(KWO_SFILE *s, KWO_SFILE_STAT *st, int action, KWO_MSG_ERRSTATE *err) {
  st->size = 0;
  st->atime = st->ctime = st->mtime = 0;
  FILE *f = file_of(s);
  // Standard units and closed streams succeed with zero size and times.
  if ((s->flags & KWO_UF_GUI) || !f) {
    st->bufsize = 1024;
    return 1;
  }
  st->bufsize = 4096;
  struct stat sb;
  if (fstat(fileno(f), &sb) != 0) {
    msg(s, KWO_M_FILE_CNTGETSTAT, KWO_MSG_SYSCODE_ERRNO, errno, action, err);
    return 0;
  }
  st->size = sb.st_size;
  st->atime = sb.st_atime;
  st->ctime = sb.st_ctime;
  st->mtime = sb.st_mtime;
  return 1;
}

KWO_FILEINT st_seek(KWO_SFILE *s, KWO_FILEINT offset, int whence, int action, KWO_MSG_ERRSTATE *err) {
  FILE *f = file_of(s);
  const int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  if (!f || fseeko(f, static_cast<off_t>(offset), w) != 0) {
    msg_pos(s, KWO_M_FILE_BADPOINT, offset, KWO_MSG_SYSCODE_ERRNO, f ? errno : EBADF, action, err);
    return -1;
  }
  // A seek meets the same C rule as a flush, so the next transfer may go either way.
  s->stdio_last = 0;
  // An absolute seek ends at the offset itself. The others must ask: -10 from the end of a
  // 100-byte file returns 90.
  if (w == SEEK_SET) return offset;
  off_t pos = ftello(f);
  if (pos < 0) {
    msg_pos(s, KWO_M_FILE_BADPOINT, offset, KWO_MSG_SYSCODE_ERRNO, errno, action, err);
    return -1;
  }
  return pos;
}

KWO_FILEINT st_tell(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  FILE *f = file_of(s);
  off_t pos = f ? ftello(f) : -1;
  if (pos < 0) {
    msg_pos(s, KWO_M_FILE_BADPOINT, 0, KWO_MSG_SYSCODE_ERRNO, f ? errno : EBADF, action, err);
    return -1;
  }
  return pos;
}

// The file ends at the FILE's position (its buffer is passed down first).
int st_truncate(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  FILE *f = file_of(s);
  off_t pos = f ? ftello(f) : -1;
  // The test of pos comes first because a null FILE gives -1, and fflush on null would flush every
  // open output stream. Bytes still buffered at the cut could be written later and lengthen the
  // file again, hence the flush before ftruncate.
  if (pos < 0 || std::fflush(f) != 0 || ftruncate(fileno(f), pos) != 0) {
    msg(s, KWO_M_FILE_TRUNCATE_FAIL, KWO_MSG_SYSCODE_ERRNO, f ? errno : EBADF, action, err);
    return 0;
  }
  return 1;
}

}  // namespace

// The last two slots are for child processes, which this back end does not serve.
extern "C" const KWO_SFILE_OPS KWO_SFileOpsStdio = {st_open, st_close, st_read,     st_write, st_flush, st_stat,
                                                     st_seek, st_tell,  st_truncate, nullptr,  nullptr};
