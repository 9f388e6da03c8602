// What the screen's dialogs add to the model: the printer set-up's page
// settings (paper, orientation, scale) applied to the PRINTER device with
// the file it prints to, and the print status window's job runner: the
// document cut for the window, the window opened and closed around a job,
// Cancel ending the program, and no window without a presenter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ddevices/printer.h"
#include "kwo.h"
#include "kwo_test_env.h"
#include "widgets/gui_action.h"
#include "widgets/gui_present.h"
#include "wintoolkit/gview_dialogs.h"

namespace {

std::string g_file;

int page_sink(const KWO_GUI_DIALOG_REQUEST *) {
  const char *data[1] = {g_file.c_str()};
  KWO_GUI_ACTION a{};
  a.kind = KWO_GA_DIALOG_ANSWER;
  a.flag = 1;
  a.text = "";
  a.data = data;
  a.nformats = 1;
  a.width = 21000;   // A4 in hundredths of a millimetre
  a.height = 29700;
  a.index = 2;       // landscape
  a.column = 50;     // per cent
  return KWO_GuiAction(&a);
}

class GviewDialogs : public kwo_test::Session {};

TEST_F(GviewDialogs, PageSetupReachesThePrinter) {
  char tmpl[] = "/tmp/kwo_gvd_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  g_file = std::string(tmpl) + "/out.pdf";
  KWO_GuiDialogSink = page_sink;
  ASSERT_EQ(KWO_ExecuteStr("gvd_r = dialog_printersetup()"), 1);
  KWO_GuiDialogSink = nullptr;
  EXPECT_EQ(KWO_LongScalar(KWO_GetVarAddr1("GVD_R", 0)), 1);
  const KWO_PRINTER_SETTINGS *s = KWO_PrinterGetDevMode();
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->output_file, g_file.c_str());
  EXPECT_NEAR(s->paper_w_mm, 210.0, 0.01);
  EXPECT_NEAR(s->paper_h_mm, 297.0, 0.01);
  EXPECT_EQ(s->orientation, 2);
  EXPECT_EQ(s->scale, 50);
  std::filesystem::remove_all(tmpl);
}

TEST(GviewPrintStatus, DocumentCutTo31) {
  EXPECT_EQ(kwo_print::status_document("short"), "short");
  const std::string longer(40, 'd');
  EXPECT_EQ(kwo_print::status_document(longer), std::string(31, 'd'));
}

// No presenter in a unit test: the job runs as a plain program, its
// status and output kept, and no window is asked for.
int g_opened = 0;
void open_status(const KWO_GUI_PRINT_STATUS *) { ++g_opened; }
void close_status() {}
const KWO_GUI_PRINT_STATUS_SINK kSink = {open_status, close_status};

TEST(GviewPrintStatus, WithoutAPresenterNoWindow) {
  KWO_GuiPrintStatusSink = &kSink;
  std::string out;
  EXPECT_EQ(kwo_print::run_job({"sh", "-c", "echo printed; exit 3"}, "doc", "q", &out), 3);
  EXPECT_EQ(out, "printed\n");
  EXPECT_EQ(kwo_print::run_job({"/nonexistent/lp"}, "doc", "q", &out), -1);
  EXPECT_EQ(g_opened, 0);
  // Cancel with no job running is nothing.
  KWO_GuiPrintCancel();
  EXPECT_EQ(kwo_print::run_job({"true"}, "doc", "q", &out), 0);
  KWO_GuiPrintStatusSink = nullptr;
}

}  // namespace
