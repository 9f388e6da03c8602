// The PRINTER device printing to a file, as the printer dialogs choose it:
// the pages go to that file as a PDF and no `lp` runs (a stub `lp` first on
// PATH would leave a mark).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ddevices/printer.h"
#include "ddevices/win_toolkit.h"
#include "kwo/exec.h"
#include "kwo_test_env.h"

namespace {

// Prints through the PRINTER device and through a window, then examines the PDF that results. Stub
// scripts named lp and lpstat are put in a temporary directory at the front of PATH, so the device
// finds them before the system's own. The first test expects lp not to run, because an output file
// is set; the second lets its stub keep the arguments and the submitted file. Both put PATH back
// and empty the directory at the end.
class Printer : public kwo_test::TempSession {};

// A file that cannot be opened gives an empty string, so a missing PDF shows up as a failed header
// check.
std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST_F(Printer, PrintToFileRunsNoLp) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a string literal.
  char tmpl[] = "/tmp/kwo_printer_testXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, mark = dir + "/lp_ran", pdf = dir + "/out.pdf";
  {
    // The inner block closes both streams at its end. The scripts must be fully written and closed
    // before they are made executable and run.
    std::ofstream lp(dir + "/lp");
    lp << "#!/bin/sh\ntouch '" << mark << "'\n";
    std::ofstream lpstat(dir + "/lpstat");
    lpstat << "#!/bin/sh\necho 'system default destination: office'\n";
  }
  chmod((dir + "/lp").c_str(), 0755);
  chmod((dir + "/lpstat").c_str(), 0755);
  // Copied into a string at once, because the pointer from getenv may no longer hold after the
  // setenv below.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir + ":" + old_path).c_str(), 1);

  ASSERT_EQ(KWO_ExecuteStr("set_plot, 'printer'"), 1);
  EXPECT_EQ(KWO_PrinterSetDC(nullptr, pdf.c_str()), 1);
  // The erase between the two plots ends the first page, hence the "/Count 2" expected in the
  // document.
  ASSERT_EQ(KWO_ExecuteStr("plots, [0, 500], [0, 500], /device & erase & plots, [0, 9], [0, 9], /device"), 1);
  // The document is closed before it is read, so that the page count and the end of the PDF are on
  // disk.
  ASSERT_EQ(KWO_ExecuteStr("device, /close_document & set_plot, 'null'"), 1);
  const std::string doc = slurp(pdf);
  EXPECT_EQ(doc.rfind("%PDF-", 0), 0u);
  EXPECT_NE(doc.find("/Count 2"), std::string::npos);
  EXPECT_NE(access(mark.c_str(), F_OK), 0) << "lp ran";

  // The dialogs' settings: landscape letter paper at 50 % changes the page.
  const KWO_PRINTER_SETTINGS *cur = KWO_PrinterGetDevMode();
  ASSERT_NE(cur, nullptr);
  EXPECT_STREQ(cur->output_file, pdf.c_str());
  EXPECT_EQ(cur->orientation, 1);
  EXPECT_EQ(cur->scale, 100);
  EXPECT_EQ(cur->copies, 1);
  // Work on a copy: the pointer refers to the device's own settings, which KWO_PrinterResetDevMode
  // is about to replace.
  KWO_PRINTER_SETTINGS s = *cur;
  s.paper_w_mm = 215.9, s.paper_h_mm = 279.4, s.orientation = 2, s.scale = 50, s.copies = 3;
  ASSERT_EQ(KWO_ExecuteStr("set_plot, 'printer'"), 1);
  KWO_PrinterResetDevMode(&s);
  ASSERT_EQ(KWO_ExecuteStr("device, get_page_size = kwo_ps"), 1);
  KWO_VARIABLE *ps = KWO_FindNamedVariable("KWO_PS", 0);
  ASSERT_NE(ps, nullptr);
  const KWO_LONG *pg = reinterpret_cast<const KWO_LONG *>(ps->value.arr->data);
  // At 600 dots per inch, 279.4 mm is 11 inches or 6600 dots, and half scale doubles the page to
  // 13200. Landscape puts the long side first. The same expression is used on purpose of equal
  // truncation to an integer.
  EXPECT_EQ(pg[0], static_cast<KWO_LONG>(279.4 / 25.4 * 600 / 0.5));
  EXPECT_EQ(pg[1], static_cast<KWO_LONG>(215.9 / 25.4 * 600 / 0.5));
  EXPECT_EQ(KWO_PrinterGetDevMode()->orientation, 2);
  EXPECT_EQ(KWO_PrinterGetDevMode()->copies, 3);
  ASSERT_EQ(KWO_ExecuteStr("set_plot, 'null'"), 1);
  // Without a file or settings the call returns 0, and afterwards there are no settings to ask
  // for.
  EXPECT_EQ(KWO_PrinterSetDC(nullptr, nullptr), 0);
  EXPECT_EQ(KWO_PrinterGetDevMode(), nullptr);

  setenv("PATH", old_path.c_str(), 1);
  // rmdir works on an empty directory, so the files go first.
  unlink(pdf.c_str());
  unlink((dir + "/lp").c_str());
  unlink((dir + "/lpstat").c_str());
  rmdir(dir.c_str());
}

// A window's picture printed (as Ctrl+P of a window would): one page
// submitted with lp, the window unchanged.
TEST_F(Printer, WindowPicture) {
  char tmpl[] = "/tmp/kwo_printer_testXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, got = dir + "/got.pdf", args = dir + "/args";
  {
    std::ofstream lp(dir + "/lp");
    // The loop leaves the last argument in f, which is the file to print. Copying it keeps the PDF
    // for the checks even if the printed file is removed afterwards.
    lp << "#!/bin/sh\necho \"$@\" > '" << args << "'\nfor a; do f=$a; done\ncp \"$f\" '" << got << "'\n";
    std::ofstream lpstat(dir + "/lpstat");
    lpstat << "#!/bin/sh\necho 'system default destination: office'\n";
  }
  chmod((dir + "/lp").c_str(), 0755);
  chmod((dir + "/lpstat").c_str(), 0755);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir + ":" + old_path).c_str(), 1);
  ASSERT_EQ(KWO_ExecuteStr("set_plot, 'win' & window, 7, /pixmap, xsize = 40, ysize = 30 & erase, color = 255"), 1);
  // The 1 sends the picture of window 7 to the printer; the window itself stays until wdelete.
  KWO_GrWinCopyToClipboard(7, 1);
  const std::string doc = slurp(got);
  EXPECT_EQ(doc.rfind("%PDF-", 0), 0u);
  EXPECT_NE(doc.find("/Count 1"), std::string::npos);
  // The destination comes from the stub lpstat's answer. The "--" ends the options, so the file
  // name after it cannot be read as one.
  EXPECT_EQ(slurp(args).rfind("-d office -t KWOGr1Document -- ", 0), 0u);
  ASSERT_EQ(KWO_ExecuteStr("wdelete, 7 & set_plot, 'null'"), 1);
  setenv("PATH", old_path.c_str(), 1);
  for (const char *f : {"/got.pdf", "/args", "/lp", "/lpstat"}) unlink((dir + f).c_str());
  rmdir(dir.c_str());
}

}  // namespace
