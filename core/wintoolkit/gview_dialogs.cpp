// The print status window's model side: a print program runs as a child
// while the loop turns, so that the window's Cancel can stop it.
#include "wintoolkit/gview_dialogs.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "ddevices/win_toolkit.h"
#include "widgets/gui_view.h"
#include "wintoolkit/pump.h"

const KWO_GUI_PRINT_STATUS_SINK *KWO_GuiPrintStatusSink = nullptr;

namespace {

bool g_cancel = false;
bool g_running = false;

// Lives on run_job's stack while on_output holds a pointer to it, so the source must be gone
// before run_job returns.
struct Job {
  int fd = -1;
  std::string out;
  bool eof = false;
  guint source = 0;
};

gboolean on_output(gint fd, GIOCondition, gpointer data) {
  auto *j = static_cast<Job *>(data);
  char buf[4096];
  // Reads until the pipe is empty. End of file and any error but EINTR or EAGAIN finish the job's
  // output.
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      j->out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
    break;
  }
  j->eof = true;
  // Returning G_SOURCE_REMOVE destroys the source; clearing the id keeps run_job from removing it
  // again.
  j->source = 0;
  return G_SOURCE_REMOVE;
}

// The destination's device ("device for NAME: URI"), or empty.
std::string port_of(const std::string &printer) {
  std::string out;
  if (printer.empty() || kwo_win::run_program({"lpstat", "-v", printer}, &out) != 0) return "";
  const size_t colon = out.find(": ");
  if (colon == std::string::npos) return "";
  std::string uri = out.substr(colon + 2);
  // If nothing but blanks is found, npos + 1 wraps to 0 and the whole string is erased.
  uri.erase(uri.find_last_not_of(" \t\r\n") + 1);
  return uri;
}

}  // namespace

extern "C" KWO_EXPORT void KWO_GuiPrintCancel(void) {
  // A Cancel that arrives with no job running is dropped.
  if (g_running) g_cancel = true;
}

namespace kwo_print {

std::string status_document(const std::string &document) { return document.substr(0, 31); }

int run_job(const std::vector<std::string> &argv, const std::string &document, const std::string &printer,
            std::string *output) {
  // One job at a time; without a screen it runs as any program does.
  if (g_running || !KWO_GuiPresenterEnsure() || !KWO_GuiPrintStatusSink) return kwo_win::run_program(argv, output);
  int fd = -1;
  const pid_t pid = kwo_win::spawn_program(argv, &fd);
  if (pid < 0) return -1;
  // on_output reads until EAGAIN, so a blocking descriptor would stall the loop and with it the
  // Cancel.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  Job job;
  job.fd = fd;
  job.source = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_output, &job);
  // These need names: st keeps just their character pointers.
  const std::string doc = status_document(document), port = port_of(printer);
  const KWO_GUI_PRINT_STATUS st{doc.c_str(), printer.c_str(), port.c_str()};
  g_cancel = false;
  // Set before the window opens, so that a Cancel from then on counts.
  g_running = true;
  KWO_GuiPrintStatusSink->open(&st);
  while (!job.eof && !g_cancel) kwo_loop::wait_once();
  // If the output ended first, the job's own status wins over the Cancel.
  const bool cancelled = g_cancel && !job.eof;
  if (cancelled) kill(pid, SIGTERM);
  if (job.source) g_source_remove(job.source);
  close(fd);
  int status = 0;
  // Reaps the child, cancelled or not, and retries when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_running = false;
  g_cancel = false;
  // Tested again because the loop ran in between and the sink can be changed.
  if (KWO_GuiPrintStatusSink) KWO_GuiPrintStatusSink->close();
  if (output) *output = job.out;
  return cancelled ? kCancelled : kwo_win::program_status(status);
}

}  // namespace kwo_print
