// Signal handlers: several parts of the system may register a handler for the
// same signal. While a signal has handlers, our dispatcher is installed for
// it and calls each of them in registration order. Signals handled by other
// means (floating-point exceptions) and signals that cannot be caught are
// refused. Signal numbers are the system's own; dispositions are installed
// with sigaction, which keeps the dispatcher installed across deliveries.
#include <signal.h>

#include <cerrno>
#include <cstring>

#include "kwo.h"
#include "kwo/async.h"

namespace {

enum { MODE_DISPATCH_DEFAULT = 0, MODE_DISPATCH_IGNORE = 1, MODE_DEFAULT = 2, MODE_IGNORE = 3 };
enum { DISP_DEFAULT = 0, DISP_IGNORE = 1, DISP_HANDLER = 2 };

struct Node {
  Node *next;
  KWO_SIGNAL_HANDLER handler;
};

struct Entry {
  Node *volatile list;
  int mode;
  int disposition;
  int disallow;
};

Entry g_sig[KWO_SIGNAL_COUNT];
KWO_LINK_POOL g_pool = KWO_LINK_POOL_INIT;
int g_disallow_switch = 1;
bool g_first_use_done = false;

void first_use() {
  if (g_first_use_done) return;
  g_first_use_done = true;
  g_sig[SIGFPE].disallow = 2;
  // No signal 0; SIGKILL and SIGSTOP cannot be caught or ignored.
  g_sig[0].disallow = 2;
  g_sig[SIGKILL].disallow = 2;
  g_sig[SIGSTOP].disallow = 2;
}

const char *signal_name(int s) {
  switch (s) {
    case SIGINT: return "SIGINT";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGSEGV: return "SIGSEGV";
    case SIGTERM: return "SIGTERM";
    default: return "<unknown>";
  }
}

void dispatcher(int signo);

// Installs the default action, ignoring, or the dispatcher.
bool install(int signo, int disp) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = disp == DISP_DEFAULT ? SIG_DFL : disp == DISP_IGNORE ? SIG_IGN : dispatcher;
  return sigaction(signo, &sa, nullptr) == 0;
}

void dispatcher(int signo) {
  if (signo < 0 || signo >= KWO_SIGNAL_COUNT) return;
  if (g_sig[signo].disposition != DISP_HANDLER) return;
  int saved = errno;
  for (Node *n = g_sig[signo].list; n; n = n->next) n->handler(signo);
  errno = saved;
}

void update_disposition(int signo) {
  Entry &e = g_sig[signo];
  bool has = e.list != nullptr;
  int d;
  switch (e.mode) {
    case MODE_DISPATCH_DEFAULT: d = has ? DISP_HANDLER : DISP_DEFAULT; break;
    case MODE_DISPATCH_IGNORE: d = has ? DISP_HANDLER : DISP_IGNORE; break;
    case MODE_DEFAULT: d = DISP_DEFAULT; break;
    default: d = DISP_IGNORE; break;
  }
  if (d != e.disposition && !install(signo, d)) KWO_MessageErrno(KWO_M_CNTSIGNAL, errno, MSG_EXIT);
  e.disposition = d;
}

// Refuses signals the caller may not handle; answers true when refused.
bool refused(int signo, int action) {
  first_use();
  bool bad = signo < 0 || signo >= KWO_SIGNAL_COUNT;
  if (!bad) {
    int marker = g_sig[signo].disallow;
    bad = g_disallow_switch ? marker != 0 : marker == 2;
  }
  if (!bad) return false;
  KWO_Message(KWO_M_SIGNAL_DISALLOW, action & ~0xFFFF, signo);
  if (action & 0xFFFF) KWO_Message(KWO_M_CNTSIGNAL, action);
  return true;
}

// Keeps the signal from arriving while its list is being changed.
struct BlockSignal {
  sigset_t old;
  explicit BlockSignal(int signo) {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, signo);
    pthread_sigmask(SIG_BLOCK, &s, &old);
  }
  ~BlockSignal() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

}  // namespace

extern "C" {

int KWO_SignalRegister(int signo, KWO_SIGNAL_HANDLER handler, int action, const char *) {
  if (refused(signo, action)) return 0;
  Entry &e = g_sig[signo];
  for (Node *n = e.list; n; n = n->next)
    if (n->handler == handler) return 1;
  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  auto *node = static_cast<Node *>(
      KWO_LinkNodeAlloc(&g_pool, 10, sizeof(Node), "signal handler rnode", MSG_SUPPRESS, &es));
  if (!node) {
    KWO_MessageThrowErrstate(action & ~0xFFFF, &es);
    if (action & 0xFFFF) KWO_Message(KWO_M_CNTSIGNAL, action);
    return 0;
  }
  node->next = nullptr;
  node->handler = handler;
  bool was_empty = e.list == nullptr;
  {
    BlockSignal bs(signo);
    if (was_empty) {
      e.list = node;
    } else {
      Node *last = e.list;
      while (last->next) last = last->next;
      last->next = node;
    }
  }
  if (was_empty) update_disposition(signo);
  return 1;
}

int KWO_SignalUnregister(int signo, KWO_SIGNAL_HANDLER handler, int action) {
  if (refused(signo, action)) return 0;
  Entry &e = g_sig[signo];
  Node *found = nullptr;
  {
    BlockSignal bs(signo);
    Node *prev = nullptr;
    for (Node *n = e.list; n; prev = n, n = n->next)
      if (n->handler == handler) {
        if (prev) prev->next = n->next;
        else e.list = n->next;
        found = n;
        break;
      }
  }
  if (!found) return 1;
  KWO_LinkNodeFree(&g_pool, found, sizeof(Node));
  if (!e.list) update_disposition(signo);
  return 1;
}

void KWO_SignalHelp(void) {
  static const char *const mode_names[] = {"DISPATCH_DEFAULT", "DISPATCH_IGNORE", "DEFAULT", "IGNORE"};
  static const char *const disp_names[] = {"DEFAULT", "IGNORE", "HANDLER"};
  static const char *const marks[] = {" ", "O", "A"};
  const char *rule = "    ------------------------------------------------------------------------";
  const uint32_t line = KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST;
  first_use();
  KWO_ToutPrintf(line, "Signal Module:");
  KWO_ToutPrintf(line, "    Disallow: %d", g_disallow_switch);
  KWO_ToutPrintf(line, "    Free Registration Nodes: %d/%d", static_cast<int>(KWO_LinkNodeFreeLength(&g_pool)),
                 static_cast<int>(g_pool.total));
  KWO_ToutPrintf(line, "%s", rule);
  KWO_ToutPrintf(line, "      Signal      #    Disallow   Reg          Mode            Disposition");
  KWO_ToutPrintf(line, "%s", rule);
  for (int s = 0; s < KWO_SIGNAL_COUNT; s++) {
    const Entry &e = g_sig[s];
    int count = 0;
    for (Node *n = e.list; n; n = n->next) count++;
    const char *mark = marks[(e.disallow >= 0 && e.disallow <= 2) ? e.disallow : 0];
    if (count)
      KWO_ToutPrintf(line, "      %-10s%3d       %s      %3d      %-16s      %-13s", signal_name(s), s, mark, count,
                     mode_names[e.mode & 3], disp_names[e.disposition % 3]);
    else
      KWO_ToutPrintf(line, "      %-10s%3d       %s               %-16s      %-13s", signal_name(s), s, mark,
                     mode_names[e.mode & 3], disp_names[e.disposition % 3]);
  }
  KWO_ToutPrintf(line, "%s", rule);
}

}  // extern "C"

void kwo_signal_help_listing(int, KWO_VARIABLE *[], KWO_HELP_OPTIONS *) { KWO_SignalHelp(); }
