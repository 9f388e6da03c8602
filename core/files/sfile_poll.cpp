// Waiting for input on streams: disk files are always ready, pipes and
// sockets are polled in passes of at most a second so that an interrupt is
// noticed between passes.
#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "files/sfile_int.h"

using namespace kwo_sfile;

namespace kwo_sfile {

int wait_fd(int fd, short events, int ms) {
  struct pollfd p = {fd, events, 0};
  for (;;) {
    int slice = (ms < 0 || ms > 1000) ? 1000 : ms;
    int rc = poll(&p, 1, slice);
    if (rc > 0) return 1;
    if (rc < 0 && errno != EINTR) return -1;
    if (ms >= 0) {
      ms -= slice;
      if (ms <= 0) return 0;
    }
    if (KWO_BailOut(0)) {
      errno = EINTR;
      return -1;
    }
  }
}

}  // namespace kwo_sfile

extern "C" int KWO_SFilePollInput(int count, KWO_SFILE **streams, UCHAR *ready, double timeout, int action,
                                  KWO_MSG_ERRSTATE *err) {
  Report r(err);
  int n_ready = 0;
  std::vector<struct pollfd> fds;
  std::vector<int> index;
  for (int i = 0; i < count; i++) {
    KWO_SFILE *s = streams[i];
    ready[i] = 0;
    if (!s) continue;
    if (!(s->flags & kNotFile) || (s->flags & KWO_UF_GUI) || (s->buf_start && s->cur < s->fill_end)) {
      ready[i] = 1;
      n_ready++;
    } else if ((is_handle(s) && static_cast<KWO_LONG64>(s->handle) >= 0) || is_socket(s)) {
      // pipes and sockets; on this platform also terminals, FIFOs and
      // devices opened by name, which are descriptors as well
      fds.push_back({static_cast<int>(static_cast<KWO_LONG64>(s->handle)), POLLIN, 0});
      index.push_back(i);
    } else {
      KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, MSG_SUPPRESS, r.rec, "unexpected file type in KWO_SFilePollInput()");
      r.fail();
      r.raise(action);
      return -1;
    }
  }
  if (fds.empty()) return n_ready;

  // Pass lengths: the first pass takes the fraction of a second (plus a
  // whole second when one remains), the others one second each.
  const bool unlimited = timeout < 0;
  KWO_LONG64 left_ms = unlimited ? 0 : static_cast<KWO_LONG64>(std::llround(timeout * 1000.0));
  bool first = true;
  for (;;) {
    int pass;
    if (n_ready > 0) {
      pass = 0;  // some are ready already: only look at the others
    } else if (unlimited) {
      pass = 1000;
    } else {
      pass = static_cast<int>(first ? left_ms % 1000 + (left_ms >= 1000 ? 1000 : 0) : std::min<KWO_LONG64>(left_ms, 1000));
    }
    first = false;
    int rc = poll(fds.data(), fds.size(), pass);
    if (rc < 0 && errno != EINTR) {
      KWO_MessageSyscode2(KWO_M_FILE_CNTPOLL, KWO_MSG_SYSCODE_ERRNO, errno, MSG_SUPPRESS, r.rec);
      r.fail();
      r.raise(action);
      return -1;
    }
    if (rc > 0) {
      for (size_t k = 0; k < fds.size(); k++) {
        if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
          ready[index[k]] = 1;
          n_ready++;
        }
      }
    }
    if (n_ready > 0) return n_ready;
    if (!unlimited) {
      left_ms -= pass;
      if (left_ms <= 0) return 0;
    }
    if (KWO_BailOut(0)) return 0;
  }
}
