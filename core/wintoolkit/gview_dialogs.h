// The print status window: while a job goes to the printer the presenter
// shows the document, the printer and its port with a Cancel that stops
// the job. Without a presenter the job runs without a window.
#pragma once

#include <string>
#include <vector>

#include "kwo/types.h"

extern "C" {
typedef struct {
  const char *document; /* cut to 31 characters */
  const char *printer;
  const char *port;     /* the destination's device, or empty */
} KWO_GUI_PRINT_STATUS;

typedef struct {
  void (*open)(const KWO_GUI_PRINT_STATUS *status); /* the job starts */
  void (*close)(void);                              /* it ended, was cancelled or failed */
} KWO_GUI_PRINT_STATUS_SINK;

/* Set by the presenter; null: jobs show no window. */
extern KWO_EXPORT const KWO_GUI_PRINT_STATUS_SINK *KWO_GuiPrintStatusSink;
/* The status window's Cancel: the running job is stopped. */
KWO_EXPORT void KWO_GuiPrintCancel(void);
}

namespace kwo_print {
// The document as the status window shows it.
std::string status_document(const std::string &document);
// Runs a print program (searched on PATH) with its output collected, the
// status window shown while it runs when a presenter is in use: the exit
// status, -1 when it could not run, kCancelled when Cancel stopped it.
constexpr int kCancelled = -2;
int run_job(const std::vector<std::string> &argv, const std::string &document, const std::string &printer,
            std::string *output);
}  // namespace kwo_print
