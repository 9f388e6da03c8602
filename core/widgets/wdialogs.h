// The request the dialog routines hand to the toolkit (slots 30 to 33), and
// the answer the toolkit gives back in it.
#pragma once

#include <string>
#include <vector>

#include "kwo/wdialogs.h"
#include "widgets/widget.h"

// Which dialog a request is for.
enum WidgetDialogKind { WDLG_MESSAGE = 0, WDLG_FILE = 1, WDLG_PRINTER_SETUP = 2, WDLG_PRINT_JOB = 3, WDLG_DBCONNECT = 4 };

// Message kinds and button flags of DIALOG_MESSAGE.
constexpr int WDLG_WARNING = 0, WDLG_ERROR = 1, WDLG_QUESTION = 2, WDLG_INFORMATION = 3;
constexpr int WDLG_CANCEL = 0x1, WDLG_DEFAULT_CANCEL = 0x2, WDLG_DEFAULT_NO = 0x4;

// File-dialog flags of DIALOG_PICKFILE.
constexpr int WDLG_FIX_FILTER = 0x1, WDLG_MUST_EXIST = 0x2, WDLG_NOCONFIRM = 0x4, WDLG_READ = 0x8,
              WDLG_WRITE = 0x10, WDLG_DIRECTORY = 0x20, WDLG_MULTIPLE_FILES = 0x40, WDLG_OVERWRITE_PROMPT = 0x80;

struct WIDGET_DIALOG_REC_s {
  int kind = WDLG_MESSAGE;
  // Message box.
  int msg_kind = WDLG_WARNING;
  int buttons = 0;
  KWO_MEMINT n_lines = 0;
  const KWO_STRING *lines = nullptr;
  // Texts of every kind (empty when not given).
  std::string title, resource_name, display_name;
  WIDGET_REC *parent = nullptr;
  int center = 0;
  // File dialog.
  int flags = 0;
  std::string file, path, default_extension;
  KWO_VARIABLE *filter = nullptr;
  int filter_index = 0;             // in: the starting row; out: the chosen one
  KWO_VARIABLE *get_path = nullptr; // receives the chosen directory, or ""
  // Database connection dialog.
  KWO_WIDGET_CONNECT_DIALOG *connect = nullptr;
  // The answer: the chosen files, each its own entry (a name may hold any
  // character, a line feed too); empty when cancelled.
  std::vector<std::string> files;
};
typedef struct WIDGET_DIALOG_REC_s WIDGET_DIALOG_REC;

extern "C" {
// A [w, h, 4] byte image put on a solid background (red, green, blue): a new
// [w, h, 3] byte array, or null when the image has another shape. grey 1
// gives the lightened grey look of an insensitive control.
KWO_EXPORT KWO_VARIABLE *KWO_WidgetBitmapBlend(KWO_VARIABLE *image, int red, int green, int blue, int grey);
}
