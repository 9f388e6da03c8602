// The TCP socket back end: listening sockets, connections accepted from
// them, and client connections with a connect time-out.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "files/sfile_int.h"

using namespace kwo_sfile;

namespace {

// Runs stream units over TCP sockets, with the descriptor kept in the stream's handle and -1 there
// when no socket is held. The open listens, accepts from a listener or connects out; the three
// paths then join to record the port, extend the stream's name and, except for a listener, set the
// transfer time-outs. Accepting and connecting make a socket non-blocking while they wait, and put
// it back to blocking before it is used. Reads and writes rely on that mode, since it decides
// whether EAGAIN means an expired time-out or an ordinary would-block. System errors are turned
// into socket codes on their way to the message layer.
constexpr int kDefaultConnectTimeout = 75000;

int fd_of(const KWO_SFILE *s) { return static_cast<int>(static_cast<KWO_LONG64>(s->handle)); }
// The cast through the signed 64-bit type extends the sign, so -1 stored here comes back from
// fd_of as -1.
void set_fd(KWO_SFILE *s, int fd) { s->handle = static_cast<KWO_ULONG64>(static_cast<KWO_LONG64>(fd)); }

// Changes O_NONBLOCK alone and keeps the other status flags; -1 leaves the cause in errno.
int set_blocking(int fd, bool blocking) {
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0) return -1;
  return fcntl(fd, F_SETFL, blocking ? (fl & ~O_NONBLOCK) : (fl | O_NONBLOCK));
}

// The local port of a socket, or -1 (errno set).
int local_port(int fd) {
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) != 0) return -1;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<struct sockaddr_in *>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<struct sockaddr_in6 *>(&ss)->sin6_port);
  // An address family without a port gives 0, which is not an error.
  return 0;
}

// Connects with a time-out in milliseconds (0: no limit); 0 or an errno.
int connect_timeout(int fd, const struct sockaddr *addr, socklen_t len, int ms) {
  // A blocking connect could not be bounded by ms; a non-blocking one returns at once and the wait
  // below sets the limit.
  if (set_blocking(fd, false) != 0) return errno;
  int e = 0;
  if (connect(fd, addr, len) != 0) {
    e = errno;
    // After EINTR the attempt goes on in the kernel, so it is waited for like EINPROGRESS and
    // connect is not called again.
    if (e == EINPROGRESS || e == EINTR) {
      int w = wait_fd(fd, POLLOUT, ms > 0 ? ms : -1);
      if (w == 0) {
        e = ETIMEDOUT;
      } else if (w < 0) {
        e = errno;
      } else {
        socklen_t el = sizeof e;
        // Writable only means that the attempt has ended. SO_ERROR tells how, and overwrites e
        // with 0 when the connection stands.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &el) != 0) e = errno;
      }
    }
  }
  // After a failure the socket stays non-blocking, which does not matter because the caller closes
  // it.
  if (e == 0 && set_blocking(fd, true) != 0) e = errno;
  return e;
}

// Socket errors are reported as Winsock codes, whose texts the message layer
// knows; an errno without a Winsock counterpart is reported as an errno.
struct SockCode {
  int kind, code;
};
SockCode sock_code(int e) {
  static const int table[][2] = {
      {EINTR, 10004},           {EBADF, 10009},         {EACCES, 10013},        {EFAULT, 10014},
      {EINVAL, 10022},          {EMFILE, 10024},        {EWOULDBLOCK, 10035},   {EAGAIN, 10035},
      {EINPROGRESS, 10036},     {EALREADY, 10037},      {ENOTSOCK, 10038},      {EDESTADDRREQ, 10039},
      {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},   {EPROTONOSUPPORT, 10043},
      {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},    {EPFNOSUPPORT, 10046},  {EAFNOSUPPORT, 10047},
      {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},      {ENETUNREACH, 10051},
      {ENETRESET, 10052},       {ECONNABORTED, 10053},  {ECONNRESET, 10054},    {EPIPE, 10054},
      {ENOBUFS, 10055},         {EISCONN, 10056},       {ENOTCONN, 10057},      {ESHUTDOWN, 10058},
      {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},     {ECONNREFUSED, 10061},  {ELOOP, 10062},
      {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065},  {ENOTEMPTY, 10066},
      {EUSERS, 10068},          {EDQUOT, 10069},        {ESTALE, 10070},        {EREMOTE, 10071}};
  // The first match wins. ECONNREFUSED becomes socket code 10061, EPIPE and ECONNRESET both become
  // 10054, and ENOENT, which has no row, goes out as a plain errno.
  for (const auto &t : table)
    if (t[0] == e) return {KWO_MSG_SYSCODE_SOCKET, t[1]};
  return {KWO_MSG_SYSCODE_ERRNO, e};
}

void sock_msg(KWO_SFILE *s, int code, int e, int action, KWO_MSG_ERRSTATE *err) {
  SockCode c = sock_code(e);
  msg(s, code, c.kind, c.code, action, err);
}

// EAGAIN on a blocking socket means its read or write time-out expired:
// that is reported as a time-out; on a non-blocking socket it is the
// ordinary would-block.
int would_block_or_timeout(int fd, int e) {
  if (e != EAGAIN && e != EWOULDBLOCK) return e;
  int fl = fcntl(fd, F_GETFL);
  return (fl >= 0 && (fl & O_NONBLOCK)) ? EWOULDBLOCK : ETIMEDOUT;
}

int set_timeouts(int fd, const KWO_SFILE_PARAMS *p) {
  auto set = [fd](int opt, int ms) {
    // Zero or a negative value leaves the socket's setting alone.
    if (ms <= 0) return 0;
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    // The remainder is in microseconds: 2500 ms gives 2 s and 500000 us.
    tv.tv_usec = (ms % 1000) * 1000;
    return setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof tv);
  };
  if (set(SO_RCVTIMEO, p->read_timeout) != 0) return errno;
  if (set(SO_SNDTIMEO, p->write_timeout) != 0) return errno;
  return 0;
}

// Fails the open: the message is issued (with its system error) and the
// socket, when there is one, closed.
int fail(KWO_SFILE *s, int fd, int code, int sys, int action, KWO_MSG_ERRSTATE *err) {
  // The caller passes the system error in sys by value, so close may change errno without spoiling
  // the report.
  if (fd >= 0) close(fd);
  set_fd(s, -1);
  // Failures without an errno, such as an unknown service or host, pass 0 and get a message
  // without a system code.
  if (sys)
    sock_msg(s, code, sys, action, err);
  else
    msg(s, code, 0, 0, action, err);
  return 0;
}

int so_open(KWO_SFILE *s, KWO_SFILE_PARAMS *params, int action, KWO_MSG_ERRSTATE *err) {
  s->access = KWO_FA_READ | KWO_FA_WRITE;
  set_fd(s, -1);
  KWO_SFILE_PARAMS p{};
  p.connect_timeout = kDefaultConnectTimeout;
  // Parameters count only when marked as socket parameters. They then replace the default time-out
  // too, so a connect_timeout of 0 in them waits without limit.
  if (params && (params->options & KWO_SFP_SOCKET)) p = *params;

  // The port: a service name, the system's choice, or the number given.
  int port = p.port;
  // The host field holds the service name here; the machine to connect to comes from the stream's
  // own name.
  const char *port_name = p.host && p.host[0] ? p.host : nullptr;
  if (port_name) {
    struct servent *se = getservbyname(port_name, "tcp");
    if (!se) return fail(s, -1, KWO_M_FILE_SOCKET_BADPORT, 0, action, err);
    port = ntohs(static_cast<uint16_t>(se->s_port));
  } else if (p.any_port) {
    port = 0;
  }

  int fd = -1;
  if (s->flags & KWO_UF_LISTEN) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(s, -1, KWO_M_FILE_SOCKET_OPNERR, errno, action, err);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) != 0)
      return fail(s, fd, KWO_M_FILE_SOCKET_CNTBIND, errno, action, err);
    if (listen(fd, 5) != 0) return fail(s, fd, KWO_M_FILE_SOCKET_CNTLISTEN, errno, action, err);
    // With port 0 the system picks the port at bind, so it is read back for s->port and the name
    // suffix.
    if (port == 0) {
      port = local_port(fd);
      if (port < 0) return fail(s, fd, KWO_M_FILE_SOCKET_CNTGETNAM, errno, action, err);
    }
  } else if (p.listener) {
    int lfd = fd_of(p.listener);
    // A connection can vanish between the wait and the accept; on a blocking listener the accept
    // would then hang past the time-out.
    if (set_blocking(lfd, false) != 0) return fail(s, -1, KWO_M_FILE_SOCKET_CNTACCEPT, errno, action, err);
    int w = wait_fd(lfd, POLLIN, p.connect_timeout > 0 ? p.connect_timeout : -1);
    int e = w > 0 ? 0 : w == 0 ? ETIMEDOUT : errno;
    if (w > 0) {
      do {
        fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) e = errno;
    }
    // The listener goes back to blocking on success and failure alike; e already holds the error,
    // so this call cannot disturb it.
    set_blocking(lfd, true);
    if (fd < 0) return fail(s, -1, KWO_M_FILE_SOCKET_CNTACCEPT, e, action, err);
    set_blocking(fd, true);
    port = local_port(fd);
    if (port < 0) return fail(s, fd, KWO_M_FILE_SOCKET_CNTGETNAM, errno, action, err);
  } else {
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    struct addrinfo *list = nullptr;
    // getaddrinfo returns codes of its own rather than an errno, hence the 0 for the system error.
    if (getaddrinfo(s->name, service, &hints, &list) != 0 || !list)
      return fail(s, -1, KWO_M_FILE_SOCKET_BADHOST, 0, action, err);
    // Every address in turn; the first failure is the one reported.
    int first = 0;
    // The time-out applies to each address, not to the whole loop: three silent addresses at 75000
    // ms can take 225 seconds.
    for (struct addrinfo *ai = list; ai && fd < 0; ai = ai->ai_next) {
      int c = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
      if (c < 0) {
        // Saved first, because freeing the list may change errno.
        int e = errno;
        freeaddrinfo(list);
        return fail(s, -1, KWO_M_FILE_SOCKET_OPNERR, e, action, err);
      }
      int e = connect_timeout(c, ai->ai_addr, ai->ai_addrlen, p.connect_timeout);
      if (e == 0) {
        fd = c;
      } else {
        if (!first) first = e;
        close(c);
      }
    }
    freeaddrinfo(list);
    if (fd < 0) return fail(s, -1, KWO_M_FILE_SOCKET_CNTCONNECT, first, action, err);
  }
  set_fd(s, fd);
  s->port = static_cast<uint16_t>(port);

  // The name gets ".port" (the service name when one was given).
  char suffix[kNameBuf];
  if (port_name)
    std::snprintf(suffix, sizeof suffix, ".%s", port_name);
  else
    std::snprintf(suffix, sizeof suffix, ".%d", port);
  size_t have = std::strlen(s->name);
  // A numeric suffix reserves a flat 10 characters whatever its length, while a service name
  // counts its real length with the dot.
  size_t extra = port_name ? std::strlen(suffix) : 10;
  // When the suffix does not fit, the name stays as it was and the open still succeeds. The extra
  // byte copied is the terminating null.
  if (have + extra <= kNameBuf - 1) std::memcpy(s->name + have, suffix, std::strlen(suffix) + 1);

  if (!(s->flags & KWO_UF_LISTEN)) {
    int e = set_timeouts(fd, &p);
    if (e) return fail(s, fd, KWO_M_FILE_SOCKET_OPNERR, e, action, err);
  }
  return 1;
}

int so_close(KWO_SFILE *s, int *, int action, KWO_MSG_ERRSTATE *err) {
  int fd = fd_of(s);
  // The handle is cleared before the close, so a second call finds -1 and returns 1 without
  // touching a descriptor.
  set_fd(s, -1);
  // EINTR counts as closed: Linux has released the descriptor by then, and a retry could close one
  // that another thread has just opened.
  if (fd >= 0 && close(fd) != 0 && errno != EINTR) {
    sock_msg(s, KWO_M_CANT_CLOSE_FILE, errno, action, err);
    return 0;
  }
  return 1;
}

KWO_MEMINT so_read(void *buf, KWO_MEMINT size, KWO_MEMINT count, KWO_SFILE *s, int partial, int action,
                   KWO_MSG_ERRSTATE *err) {
  if (size <= 0 || count <= 0) return 0;
  const KWO_MEMINT total = size * count;
  // Partial and raw reads return after the first successful recv; others loop until the buffer is
  // full, the peer ends or an error comes.
  const bool one_call = partial || (s->flags & KWO_UF_RAWIO);
  auto *p = static_cast<char *>(buf);
  KWO_MEMINT got = 0;
  while (got < total) {
    ssize_t n = recv(fd_of(s), p + got, static_cast<size_t>(total - got), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      msg(s, KWO_M_FILE_EOF, 0, 0, action, err);
      break;
    }
    if (n < 0) {
      int e = would_block_or_timeout(fd_of(s), errno);
      // Nothing to read yet is a normal result for a one-call read on a non-blocking socket, so it
      // returns 0 without a message.
      if (e == EWOULDBLOCK && one_call) break;
      sock_msg(s, KWO_M_FILE_READERR, e, action, err);
      break;
    }
    got += n;
    if (one_call) break;
  }
  // Only whole items count: 10 bytes with size 4 return 2, though the last 2 bytes are in the
  // buffer as well.
  return got / size;
}

KWO_MEMINT so_write(const void *buf, KWO_MEMINT size, KWO_MEMINT count, KWO_SFILE *s, int action,
                    KWO_MSG_ERRSTATE *err) {
  if (size <= 0 || count <= 0) return 0;
  const KWO_MEMINT total = size * count;
  const bool raw = (s->flags & KWO_UF_RAWIO) != 0;
  const auto *p = static_cast<const char *>(buf);
  KWO_MEMINT done = 0;
  while (done < total) {
    // MSG_NOSIGNAL turns a lost peer into an EPIPE error instead of a SIGPIPE that could end the
    // process.
    ssize_t n = send(fd_of(s), p + done, static_cast<size_t>(total - done), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = would_block_or_timeout(fd_of(s), errno);
      if (raw && e == EWOULDBLOCK) break;
      sock_msg(s, KWO_M_FILE_WRITERR, e, action, err);
      break;
    }
    done += n;
    // A raw write reports what one send accepted and leaves the rest to the caller.
    if (raw) break;
  }
  return done / size;
}

// Data goes straight to send, so there is no buffer here to pass down.
int so_flush(KWO_SFILE *, int, KWO_MSG_ERRSTATE *) { return 1; }

int so_stat(KWO_SFILE *, KWO_SFILE_STAT *st, int, KWO_MSG_ERRSTATE *) {
  st->size = 0;
  st->bufsize = 8192;
  st->atime = st->ctime = st->mtime = 0;
  return 1;
}

// A socket has no position; seek and tell answer 0 without a message, whereas truncate reports an
// error.
KWO_FILEINT so_seek(KWO_SFILE *, KWO_FILEINT, int, int, KWO_MSG_ERRSTATE *) { return 0; }
KWO_FILEINT so_tell(KWO_SFILE *, int, KWO_MSG_ERRSTATE *) { return 0; }

int so_truncate(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err) {
  msg(s, KWO_M_FILE_TRUNCATE_BADTYPE, 0, 0, action, err);
  return 0;
}

}  // namespace

// The two null entries are the child-process slots, which the descriptor back end fills with
// h_attach_child and child_running.
extern "C" const KWO_SFILE_OPS KWO_SFileOpsSocket = {so_open, so_close, so_read,     so_write, so_flush, so_stat,
                                                      so_seek, so_tell,  so_truncate, nullptr,  nullptr};
