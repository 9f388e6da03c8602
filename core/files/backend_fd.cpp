// The descriptor back end: disk files, devices, and socket-pair pipes to
// child processes; the standard units are GUI streams without a descriptor.
// Also the pipe units SPAWN opens.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files/sfile_int.h"

using namespace kwo_sfile;

namespace {

constexpr KWO_MEMINT kReadPiece = KWO_MEMINT(1) << 30;
constexpr KWO_MEMINT kWritePiece = 12582912;

int fd_of(const KWO_SFILE *s) { return static_cast<int>(static_cast<KWO_LONG64>(s->handle)); }

int decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return st;
}

// Reaps the attached child when it has ended; 1 while it runs.
int child_running(KWO_SFILE *s) {
  if (s->child.pid <= 0 || s->child.reaped) return 0;
  int st = 0;
  pid_t r;
  do {
    r = waitpid(s->child.pid, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return 1;
  s->child.reaped = 1;
  s->child.status = r == s->child.pid ? decode_status(st) : 0;
  return 0;
}

// write(2) to a device or FIFO whose reader may be gone: SIGPIPE is held
// back for the call and a pending one consumed, so the failure is EPIPE.
ssize_t write_nosigpipe(int fd, const void *p, size_t n) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t w = write(fd, p, n);
  int e = errno;
  if (w < 0 && e == EPIPE) {
    struct timespec zero = {0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = e;
  return w;
}

}  // namespace

// A FIFO open for reading and writing keeps a reader of its own: once the
// real reader has gone, writes neither fail nor return but block when the
// pipe is full. The waits for the other side are made in steps, so that an
// interrupt ends them: a writer waits for a reader to open the FIFO, a
// reader for the first data (or for a writer that came and went).
int kwo_sfile::open_fifo(const char *name, int access, bool cloexec) {
  const bool reader = !(access & (KWO_FA_WRITE | KWO_FA_NEW | KWO_FA_APPEND));
  const bool writer = (access & KWO_FA_NEW) && !(access & KWO_FA_APPEND);
  struct stat sb;
  if (!(reader || writer) || !name || stat(name, &sb) != 0 || !S_ISFIFO(sb.st_mode)) return -2;
  const int mode = (reader ? O_RDONLY : O_WRONLY) | O_NONBLOCK | (cloexec ? O_CLOEXEC : 0);
  int fd;
  for (;;) {
    fd = open(name, mode);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    if (errno != ENXIO) return -1;  // ENXIO: a writer finds no reader yet
    struct timespec step = {0, 20 * 1000 * 1000};
    nanosleep(&step, nullptr);
    if (KWO_BailOut(0)) {
      errno = EINTR;
      return -1;
    }
  }
  // A reader waits by the stream layer's wait, which an interrupt ends.
  if (reader && wait_fd(fd, POLLIN, -1) <= 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

kwo_sfile::SigpipeHold::SigpipeHold() {
  sigset_t pipe_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_);
  was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

kwo_sfile::SigpipeHold::~SigpipeHold() {
  int e = errno;
  sigset_t pipe_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
    struct timespec zero = {0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  errno = e;
}

namespace {

int h_open(KWO_SFILE *s, KWO_SFILE_PARAMS *params, int action, KWO_MSG_ERRSTATE *err) {
  s->moved = 0;
  s->child_end = -1;
  if (std_unit(s->unit)) {
    s->flags |= KWO_UF_GUI;
    s->handle = static_cast<KWO_ULONG64>(-1);
    return 1;
  }
  if (s->flags & KWO_UF_PIPE) {
    s->access = KWO_FA_READ | KWO_FA_WRITE;
    // The stream's name becomes "<command>" (the layer gave a working buffer).
    char text[kNameBuf];
    std::snprintf(text, sizeof text, "<%s>", s->name);
    std::snprintf(s->name, kNameBuf, "%s", text);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      msg(s, KWO_M_CNTOPNFIL, KWO_MSG_SYSCODE_ERRNO, errno, action, err);
      return 0;
    }
    s->handle = static_cast<KWO_ULONG64>(static_cast<KWO_LONG64>(sv[0]));
    s->child_end = sv[1];
    return 1;
  }
  int oflags = (s->access & KWO_FA_WRITE) ? O_RDWR : O_RDONLY;
  switch ((s->access >> 2) & 3) {
    case 1: oflags |= O_CREAT | O_TRUNC; break;  // new: create always
    case 3: oflags |= O_CREAT; break;            // new and append: open always
    default: break;                              // open existing
  }
  if (!(params && (params->options & KWO_SFP_INHERIT))) oflags |= O_CLOEXEC;
  const bool disk_name = params && (params->options & KWO_SFP_DISK_NAME);
  struct stat before;
  const bool existed = disk_name && stat(s->name, &before) == 0;
  int fd = open_fifo(s->name, s->access, (oflags & O_CLOEXEC) != 0);
  if (fd == -2) {
    do {
      fd = open(s->name, oflags, 0666);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    msg(s, KWO_M_CNTOPNFIL, KWO_MSG_SYSCODE_ERRNO, errno, action, err);
    return 0;
  }
  struct stat st;
  if (fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      close(fd);
      msg(s, KWO_M_CNTOPNFIL, KWO_MSG_SYSCODE_ERRNO, EISDIR, action, err);
      return 0;
    }
    // Terminals and other devices, FIFOs and sockets have no position.
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) s->flags |= isatty(fd) ? KWO_UF_TTY : KWO_UF_DEVSPEC;
  }
  s->handle = static_cast<KWO_ULONG64>(static_cast<KWO_LONG64>(fd));
  if (existed) KWO_FilePathTrueCase(s->name);
  return 1;
}

// Whether the child has closed its end of the pipe (it is then on its way out).
bool peer_closed(int fd) {
  char c;
  ssize_t n;
  do {
    n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n == 0;
}

int h_close(KWO_SFILE *s, int *exit_status, int action, KWO_MSG_ERRSTATE *err) {
  int ok = 1;
  int fd = fd_of(s);
  // A child that has closed its end but is not reaped yet is finishing its
  // exit: it gets up to a second to deliver its own status before the close
  // ends it.
  if (fd >= 0 && (s->flags & KWO_UF_PIPE) && s->child.pid > 0 && child_running(s) && peer_closed(fd)) {
    for (int i = 0; i < 100 && child_running(s); i++) {
      struct timespec step = {0, 10 * 1000 * 1000};
      nanosleep(&step, nullptr);
    }
  }
  if (fd >= 0) {
    if (close(fd) != 0 && errno != EINTR) {
      msg(s, KWO_M_CANT_CLOSE_FILE, KWO_MSG_SYSCODE_ERRNO, errno, MSG_SUPPRESS, err);
      ok = 0;
    }
    s->handle = static_cast<KWO_ULONG64>(-1);
  }
  if (s->flags & KWO_UF_PIPE) {
    if (s->child.pid > 0) {
      if (child_running(s)) {
        if (kill(s->child.pid, SIGKILL) != 0 && errno != ESRCH && ok) {
          msg(s, KWO_M_CHILDPROCERR, KWO_MSG_SYSCODE_ERRNO, errno, MSG_SUPPRESS, err);
          ok = 0;
        }
        int st = 0;
        pid_t r;
        do {
          r = waitpid(s->child.pid, &st, 0);
        } while (r < 0 && errno == EINTR);
        s->child.reaped = 1;
        s->child.status = r == s->child.pid ? decode_status(st) : 0;
      }
      if (exit_status) *exit_status = s->child.status;
    } else if (s->child_end >= 0) {
      if (close(s->child_end) != 0 && errno != EINTR && ok) {
        msg(s, KWO_M_CANT_CLOSE_FILE, KWO_MSG_SYSCODE_ERRNO, errno, MSG_SUPPRESS, err);
        ok = 0;
      }
    }
    s->child_end = -1;
  } else if ((s->flags & KWO_UF_DELETE) && !std_unit(s->unit) && s->name && s->name[0]) {
    if (unlink(s->name) != 0 && ok) {
      msg(s, KWO_M_FILE_CNTDELETE, KWO_MSG_SYSCODE_ERRNO, errno, MSG_SUPPRESS, err);
      ok = 0;
    }
  }
  if (!ok) KWO_MessageThrowErrstate(action, err ? err : KWO_MessageGlobalErrstate());
  return ok;
}

// ---- large reads of regular files: pieces side by side over the pool ----
// One reading thread is bound by the copy from the page cache into the
// array; pieces of a large read are copied by the pool's threads with pread
// at their own offsets, and the file position is set past the whole read
// afterwards. A short or failed piece ends the read at the first byte it did
// not move. (Writes gain nothing: the file system serialises writers of one
// file.)
constexpr KWO_MEMINT kParBytes = KWO_MEMINT(64) << 20;
constexpr KWO_MEMINT kParAlign = KWO_MEMINT(1) << 20;

struct ParIo {
  int fd;
  char *p;
  KWO_FILEINT pos;   // file offset of p[0]
  KWO_MEMINT begin;  // this thread's byte range of the transfer
  KWO_MEMINT end;
  KWO_MEMINT done;   // bytes moved from begin on
  int err;           // errno of a failure, 0
};

KWO_LONG64 par_io_work(void *arg) {
  auto *w = static_cast<ParIo *>(arg);
  while (w->begin + w->done < w->end) {
    const KWO_MEMINT at = w->begin + w->done;
    const size_t n = static_cast<size_t>(std::min(w->end - at, kWritePiece));
    ssize_t r = pread(w->fd, w->p + at, n, static_cast<off_t>(w->pos + at));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      w->err = errno;
      break;
    }
    if (r == 0) break;  // end of the file
    w->done += r;
  }
  return 0;
}

// Moves total bytes with the pool; -1 when the transfer is not for it (the
// caller goes on alone), else the bytes moved contiguously from the start,
// with *err the errno that stopped it (0 at the end of the file).
KWO_MEMINT par_read(KWO_SFILE *s, char *p, KWO_MEMINT total, int *err) {
  *err = 0;
  if (total < kParBytes || (s->flags & (KWO_UF_PIPE | KWO_UF_DEVSPEC | KWO_UF_TTY | KWO_UF_SOCKET))) return -1;
  const int fd = fd_of(s);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  KWO_TPOOL_STATE tp;
  KWO_TpoolGetState(&tp);
  if (tp.nthreads <= 1 || tp.failed) return -1;
  const off_t pos = lseek(fd, 0, SEEK_CUR);
  if (pos < 0) return -1;
  const int nt = tp.nthreads;
  KWO_MEMINT chunk = (total / nt + kParAlign - 1) / kParAlign * kParAlign;
  ParIo w[64];
  const int nw = std::min(nt, 64);
  chunk = std::max(chunk, (total + nw - 1) / nw);
  for (int i = 0; i < nw; i++) {
    KWO_MEMINT b = std::min(total, chunk * i), e = std::min(total, chunk * (i + 1));
    w[i] = ParIo{fd, p, pos, b, e, 0, 0};
  }
  if (!KWO_TpoolDoWork(par_io_work, nw, w, sizeof(ParIo), nullptr, MSG_SUPPRESS, nullptr)) return -1;
  KWO_MEMINT moved = 0;
  for (int i = 0; i < nw; i++) {
    moved += w[i].done;
    if (w[i].begin + w[i].done < w[i].end) {
      *err = w[i].err;
      break;
    }
  }
  lseek(fd, pos + moved, SEEK_SET);
  return moved;
}

KWO_MEMINT h_read(void *buf, KWO_MEMINT size, KWO_MEMINT count, KWO_SFILE *s, int partial, int action,
                  KWO_MSG_ERRSTATE *err) {
  if (size <= 0 || count <= 0) return 0;
  const KWO_MEMINT total = size * count;
  auto *p = static_cast<char *>(buf);
  KWO_MEMINT got = 0;
  const int fd = fd_of(s);
  if (!partial) {
    int e = 0;
    KWO_MEMINT n = par_read(s, p, total, &e);
    if (n >= 0) {
      if (n < total) {
        if (e) msg(s, KWO_M_FILE_READERR, KWO_MSG_SYSCODE_ERRNO, e, action, err);
        else msg(s, KWO_M_FILE_EOF, 0, 0, action, err);
      }
      return n / size;
    }
  }
  while (got < total) {
    ssize_t n = read(fd, p + got, static_cast<size_t>(std::min(total - got, kReadPiece)));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      msg(s, KWO_M_FILE_EOF, 0, 0, action, err);
      break;
    }
    if (n < 0) {
      int e = errno;
      // A pipe whose child has gone reads as the end of the input.
      if ((s->flags & KWO_UF_PIPE) && (e == EPIPE || e == ECONNRESET) && !child_running(s))
        msg(s, KWO_M_FILE_EOF, 0, 0, action, err);
      else
        msg(s, KWO_M_FILE_READERR, KWO_MSG_SYSCODE_ERRNO, e, action, err);
      break;
    }
    got += n;
    if (partial) break;
  }
  return got / size;
}

KWO_MEMINT h_write(const void *buf, KWO_MEMINT size, KWO_MEMINT count, KWO_SFILE *s, int action,
                   KWO_MSG_ERRSTATE *err) {
  if (size <= 0 || count <= 0) return 0;
  const KWO_MEMINT total = size * count;
  const auto *p = static_cast<const char *>(buf);
  KWO_MEMINT done = 0;
  const int fd = fd_of(s);
  while (done < total) {
    size_t piece = static_cast<size_t>(std::min(total - done, kWritePiece));
    ssize_t n;
    if (s->flags & KWO_UF_PIPE)
      n = send(fd, p + done, piece, MSG_NOSIGNAL);
    else if (s->flags & (KWO_UF_DEVSPEC | KWO_UF_TTY))
      n = write_nosigpipe(fd, p + done, piece);
    else
      n = write(fd, p + done, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      msg(s, KWO_M_FILE_WRITERR, KWO_MSG_SYSCODE_ERRNO, n < 0 ? errno : ENOSPC, action, err);
      break;
    }
    done += n;
    s->moved = 0;
  }
  return done / size;
}

int h_flush(KWO_SFILE *, int, KWO_MSG_ERRSTATE *) { return 1; }

int h_stat(KWO_SFILE *s, KWO_SFILE_STAT *st, int action, KWO_MSG_ERRSTATE *err) {
  st->size = 0;
  st->bufsize = 8192;
  st->atime = st->ctime = st->mtime = 0;
  const int fd = fd_of(s);
  if (fd < 0) return 1;
  struct stat sb;
  if (fstat(fd, &sb) != 0) {
    msg(s, KWO_M_FILE_CNTGETSTAT, KWO_MSG_SYSCODE_ERRNO, errno, action, err);
    return 0;
  }
  if (S_ISREG(sb.st_mode) || S_ISBLK(sb.st_mode)) {
    st->size = sb.st_size;
    st->atime = sb.st_atime;
    st->ctime = sb.st_ctime;
    st->mtime = sb.st_mtime;
  }
  return 1;
}

KWO_FILEINT h_seek(KWO_SFILE *s, KWO_FILEINT offset, int whence, int action, KWO_MSG_ERRSTATE *err) {
  if (!(offset == 0 && whence == 1)) s->moved = 1;
  const int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  off_t pos = lseek(fd_of(s), static_cast<off_t>(offset), w);
  if (pos < 0) {
    msg_pos(s, KWO_M_FILE_BADPOINT, offset, KWO_MSG_SYSCODE_ERRNO, errno, action, err);
    return -1;
  }
  return pos;
}

KWO_FILEINT h_tell(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  s->moved = 0;
  off_t pos = lseek(fd_of(s), 0, SEEK_CUR);
  if (pos < 0) {
    msg_pos(s, KWO_M_FILE_BADPOINT, 0, KWO_MSG_SYSCODE_ERRNO, errno, action, err);
    return -1;
  }
  return pos;
}

int h_truncate(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  const int fd = fd_of(s);
  off_t pos = lseek(fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(fd, pos) != 0) {
    msg(s, KWO_M_FILE_TRUNCATE_FAIL, KWO_MSG_SYSCODE_ERRNO, errno, action, err);
    return 0;
  }
  return 1;
}

// The child now holds its end of the pipe alone.
void h_attach_child(KWO_SFILE *s, KWO_SFILE_CHILD *child) {
  s->child = *child;
  s->child.reaped = 0;
  s->child.status = 0;
  if (s->child_end >= 0) close(s->child_end);
  s->child_end = -1;
}

}  // namespace

extern "C" {

const KWO_SFILE_OPS KWO_SFileOpsHandle = {h_open,  h_close, h_read,     h_write,        h_flush,      h_stat,
                                          h_seek,  h_tell,  h_truncate, h_attach_child, child_running};

int KWO_FileOpenPipeUnit(const char *command, int *child_end, int extra_flags) {
  int unit = KWO_FileNextUnit(0, KWO_LUN_NONE, MSG_LONGJMP, nullptr);
  KWO_SFILE *s = KWO_SFileOpen(unit, command, KWO_FA_READ | KWO_FA_WRITE, KWO_UF_PIPE | extra_flags, 0, 0, nullptr,
                               MSG_LONGJMP, nullptr);
  int end = -1;
  KWO_SFilePipeChildGetHandle(s, &end);
  KWO_MSG_ERRSTATE err;
  err.code = err.global_code = 0;
  // On failure the unit table has closed the stream.
  if (!KWO_FileUnitCreate(unit, s, 80, 1, MSG_SUPPRESS, &err)) {
    KWO_MessageThrowErrstate(MSG_LONGJMP, &err);
    return KWO_LUN_NONE;
  }
  if (child_end) *child_end = end;
  return unit;
}

}  // extern "C"
