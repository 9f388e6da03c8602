// The toolkit's dialogs (slots 30 to 34) as data: each call makes a request
// the presenter shows; its answer comes back as a KWO_GA_DIALOG_ANSWER
// action. Without a presenter the model answers at once, as a user who
// takes the default would: the message box's default button, a cancelled
// file or printer dialog, no popup.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "widgets/gui_action.h"
#include "widgets/gui_present.h"
#include "widgets/wdialogs.h"

// The file dialog as the presenter builds it.
struct KWO_WIN_FILE_REQUEST {
  bool save = false;            // a save dialog (WRITE without DIRECTORY), else an open one
  bool pick_folders = false;    // DIRECTORY
  bool must_exist = false;      // MUST_EXIST
  bool overwrite_prompt = false;
  bool multiple = false;        // MULTIPLE_FILES (never with a save dialog)
  bool strict_types = false;    // FIX_FILTER
  std::string folder;           // absolute: PATH joined to the current directory, or the current directory
  std::string file, default_extension, title;
  // (description, pattern) pairs; empty with DIRECTORY.
  std::vector<std::pair<std::string, std::string>> filters;
  int filter_index = 0;         // zero-based row shown first
};

// A message box as the presenter builds it.
struct KWO_WIN_MESSAGE_REQUEST {
  std::string title;                 // TITLE, or the kind's own
  std::string text;                  // the lines joined with line feeds, none after the last
  std::vector<std::string> buttons;  // in order: "OK" ["Cancel"] or "Yes" "No" ["Cancel"]
  int default_button = 0;            // index into buttons
};

// The request shown now (one at a time: dialogs are modal).
struct KWO_WIN_DIALOG_PENDING {
  WIDGET_DIALOG_REC *dlg = nullptr;
  KWO_WIN_MESSAGE_REQUEST message;
  KWO_WIN_FILE_REQUEST file;
  bool answered = false;
  std::string answer;  // message: the button's name
  int accepted = 0;    // file and printer dialogs
  int copies = 0;      // print job
  std::string destination, output_file;  // printer set-up
  // The page set-up chosen with it (0: unchanged): portrait paper in
  // millimetres, orientation 1 portrait or 2 landscape, scale in per cent.
  double paper_w_mm = 0, paper_h_mm = 0;
  int orientation = 0, scale = 0;
};

// The presenter shows a request through KWO_GuiDialogRequest (the
// presenter interface); without one the model answers itself.

// The model halves, for the presenter and the tests.
KWO_WIN_MESSAGE_REQUEST KWO_WinMessageRequest(const WIDGET_DIALOG_REC &dlg);
KWO_WIN_FILE_REQUEST KWO_WinFileRequest(const WIDGET_DIALOG_REC &dlg);
// The file types of a FILTER variable (null: all files).
std::vector<std::pair<std::string, std::string>> KWO_WinPickFileFilterList(KWO_VARIABLE *filter);
// What GET_PATH receives for a chosen name: with DIRECTORY the name itself,
// else its directory, ending in "/".
std::string KWO_WinPickFileDirOf(const std::string &name, bool directory);

extern "C" {
KWO_EXPORT char *KWO_WinDialogMessage(WIDGET_DIALOG_REC *dlg);                          // 30
KWO_EXPORT char *KWO_WinGetFileName(WIDGET_DIALOG_REC *dlg);                            // 31
KWO_EXPORT int KWO_WinDialogPrinterSetup(void *printer, WIDGET_DIALOG_REC *dlg);         // 32
KWO_EXPORT int KWO_WinDialogPrintJob(void *printer, WIDGET_DIALOG_REC *dlg);             // 33
// A table's frame: a press (press 1) or release in the corner left of and
// above the cell grid. A press clears the selection and queues its
// selection event, then a click event for column and row -1 with the
// modifiers (1 Shift, 2 Control) and repaints; a release queues the click
// event alone. 1 when rec is a table.
KWO_EXPORT int KWO_WinTableCornerClick(WIDGET_REC *rec, int press, int modifiers);
// The answer to the request shown now (KWO_GA_DIALOG_ANSWER):
// - message box: text = the button's name; null = the window was closed,
//   which answers "Cancel" when the box has it and "OK" for a lone OK;
// - file dialog: flag 1 chosen, 0 cancelled; the names in data[0 ..
//   nformats) (or text for one name); index = the chosen filter row;
// - printer set-up: flag 1 accepted; text = the destination, or data[0]
//   the file printed to; width, height = the paper in hundredths of a
//   millimetre, index = orientation (1 portrait, 2 landscape), column =
//   the scale in per cent (0: unchanged);
// - print job: flag 1 accepted, index = the number of copies;
// - connection dialog: flag 1 connect, index = the data source chosen,
//   text = the user id, data[0] = the password (never logged).
// 1 when a request took it.
KWO_EXPORT int KWO_WinDialogAnswer(const KWO_GUI_ACTION *action);
}
