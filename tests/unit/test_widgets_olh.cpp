// Online help through WIDGET_OLH statements, with the help window's title,
// topics, subtopic list and text pane read back from its model. The topic
// files are written here into two scratch directories on !HELP_PATH; the topic
// list is built once per process, so every test uses the same set of files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo_test_env.h"
#include "widgets/olh.h"
#include "wintoolkit/help_window.h"

namespace {

namespace fs = std::filesystem;

std::string g_root;

void write_file(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

// A version-2 topic file: the index from (name, text) pairs, each text
// followed by its marker line; offsets count from the end of the index.
std::string v2_file(const std::vector<std::pair<std::string, std::string>> &subs, const std::string &marker = ";-\n") {
  std::string index, body;
  size_t total = 0;
  for (const auto &s : subs) {
    index += std::to_string(body.size()) + ":" + s.first + "\n";
    body += s.first + " header\n" + s.second + marker;
    total += s.first.size();
  }
  return "%VERSION: 2\n%TITLE: test\n" + std::to_string(subs.size()) + "\n" + std::to_string(total) + "\n" + index + body;
}

// The same as version 1: names padded to 15 characters, then the offset.
std::string v1_file(const std::vector<std::pair<std::string, std::string>> &subs, const std::string &eol = "\n") {
  std::string index, body;
  for (const auto &s : subs) {
    std::string name = s.first;
    name.resize(15, ' ');
    index += name + std::to_string(body.size()) + eol;
    body += s.first + " header" + eol + s.second + ";-" + eol;
  }
  return std::to_string(subs.size()) + eol + index + body;
}

const char *kPlotText = "PLOT draws a line.\nSee also OPLOT.\n";
const char *kPrintText = "PRINT writes values.\n";
const char *kPrintfText = "PRINTF writes to a unit.\n";

class Olh : public kwo_test::Session {
 protected:
  static void SetUpTestSuite() {
    Session::SetUpTestSuite();
    char tmpl[] = "/tmp/kwo_olh_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_root = tmpl;
    std::string a = g_root + "/a", b = g_root + "/b";
    fs::create_directories(a);
    fs::create_directories(b);
    write_file(a + "/routines.help", v2_file({{"PLOT", kPlotText}, {"PRINT", kPrintText}, {"PRINTF", kPrintfText},
                                              {"print_lower", "lower\n"}}));
    write_file(a + "/plot_keywords.help", v1_file({{"PLOT", "keywords of PLOT\n"}, {"XRANGE", "the x range\n"}}));
    write_file(a + "/crlf.help", v1_file({{"ONE", "line one\r\nline two\r\n"}}, "\r\n"));
    // The marker of the last text ends the file without a line end; the first
    // text ends with a long marker.
    std::string first = "FIRST header\nfirst text\n;-----------\n";
    std::string nolf = "%VERSION: 2\n2\n9\n0:FIRST\n" + std::to_string(first.size()) + ":LAST\n" + first +
                       "LAST header\nlast text\n;-";
    write_file(a + "/nolf.help", nolf);
    write_file(a + "/zero.help", "0\n");
    write_file(a + "/count.help", "%VERSION: 2\n1000000\n5\n0:A\n");
    write_file(a + "/names.help", "%VERSION: 2\n1\n99999999\n0:A\nA header\ntext\n;-\n");
    write_file(a + "/offsets.help",
               "%VERSION: 2\n3\n3\n0:A\n999999:B\n-5:C\nA header\ntext a\n;-\n");
    write_file(a + "/nomark.help", v2_file({{"OPEN", "never closed\n"}}, ""));
    write_file(a + "/gone.help", "0\n");
    write_file(b + "/mid.help", v2_file({{"M", "m text\n"}}));
    ASSERT_EQ(KWO_ExecuteStr(("!help_path = '" + a + ":" + b + "'").c_str()), 1);
  }
  static void TearDownTestSuite() {
    KWO_WidgetOlhClose();
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
  void SetUp() override { KWO_WidgetOlhClose(); }

  static void run(const std::string &s) { KWO_ExecuteStr(s.c_str()); }
  static const KWO_OLH_WINDOW &win() { return *KWO_WinOlhModel(); }
  static int topic_index(const std::string &name) {
    for (size_t i = 0; i < win().topics.size(); i++)
      if (win().topics[i] == name) return (int)i;
    return -1;
  }
  // The last message, its line breaks and indents made single blanks.
  static std::string last_message() {
    std::string out;
    for (const char *p = KWO_MessageGlobalErrstate()->msg; *p; ++p) {
      bool blank = *p == ' ' || *p == '\n';
      if (!blank || out.empty() || out.back() != ' ') out += blank ? ' ' : *p;
    }
    return out;
  }
};

TEST_F(Olh, OpensTheRoutinesTopicWithSortedTopics) {
  run("widget_olh");
  ASSERT_TRUE(win().exists);
  EXPECT_EQ(win().title, "KWO Help  [Topic:  ROUTINES]");
  std::vector<std::string> want = {"COUNT", "CRLF", "GONE", "MID", "NAMES", "NOLF", "NOMARK", "OFFSETS",
                                   "PLOT KEYWORDS", "ROUTINES", "ZERO"};
  EXPECT_EQ(win().topics, want);
  EXPECT_EQ(win().checked, topic_index("ROUTINES"));
  EXPECT_EQ(win().subtopics, (std::vector<std::string>{"PLOT", "PRINT", "PRINTF", "print_lower"}));
  EXPECT_EQ(win().pane, "");
}

TEST_F(Olh, TopicAndSubtopicWordsArePrefixes) {
  struct Case {
    const char *arg, *title, *pane;
  } cases[] = {
      {"routines print", "KWO Help  [Topic:  ROUTINES]", kPrintText},
      {"  rout\tprintf", "KWO Help  [Topic:  ROUTINES]", kPrintfText},
      {"routines pl", "KWO Help  [Topic:  ROUTINES]", kPlotText},
      {"plot", "KWO Help  [Topic:  PLOT KEYWORDS]", ""},
      {"plot xr", "KWO Help  [Topic:  PLOT KEYWORDS]", "the x range\n"},
      {"crlf one", "KWO Help  [Topic:  CRLF]", "line one\nline two\n"},
      {"nolf first", "KWO Help  [Topic:  NOLF]", "first text\n"},
      {"nolf last", "KWO Help  [Topic:  NOLF]", "last text\n"},
  };
  for (const Case &c : cases) {
    KWO_WidgetOlhClose();
    run(std::string("widget_olh, '") + c.arg + "'");
    ASSERT_TRUE(win().exists) << c.arg;
    EXPECT_EQ(win().title, c.title) << c.arg;
    EXPECT_EQ(win().pane, c.pane) << c.arg;
  }
  // Subtopic names are compared as stored: the second word is upper-cased.
  run("widget_olh, 'routines print_l'");
  EXPECT_EQ(win().pane, "") << "a lower-case subtopic is not matched";
}

TEST_F(Olh, VersionOneIndexTrimsPaddedNames) {
  run("widget_olh, 'plot'");
  EXPECT_EQ(win().subtopics, (std::vector<std::string>{"PLOT", "XRANGE"}));
  EXPECT_EQ(win().checked, topic_index("PLOT KEYWORDS"));
}

TEST_F(Olh, SameSubtopicIsNotReadAgain) {
  std::string file = g_root + "/a/routines.help";
  std::string original = v2_file({{"PLOT", kPlotText}, {"PRINT", kPrintText}, {"PRINTF", kPrintfText},
                                  {"print_lower", "lower\n"}});
  run("widget_olh, 'routines print'");
  EXPECT_EQ(win().pane, kPrintText);
  // Same length, other text: a second read would show it.
  std::string changed = original;
  changed.replace(changed.find("PRINT writes"), 5, "XXXXX");
  write_file(file, changed);
  run("widget_olh");
  EXPECT_EQ(win().pane, kPrintText);
  // Another subtopic and back reads the file again.
  KWO_WinOlhCommand(KWO_OLH_ID_LIST, KWO_OLH_LBN_SELCHANGE, 0);
  EXPECT_EQ(win().pane, kPlotText);
  KWO_WinOlhCommand(KWO_OLH_ID_LIST, KWO_OLH_LBN_SELCHANGE, 1);
  EXPECT_EQ(win().pane, "XXXXX writes values.\n");
  write_file(file, original);
}

TEST_F(Olh, DamagedFilesAreRefusedWithAMessage) {
  run("widget_olh, 'count'");
  EXPECT_EQ(win().title, "KWO Help  [Topic:  COUNT]");
  EXPECT_TRUE(win().subtopics.empty());
  EXPECT_NE(last_message().find("subtopic count 1000000 does not fit the file"), std::string::npos) << last_message();

  run("widget_olh, 'names'");
  EXPECT_TRUE(win().subtopics.empty());
  EXPECT_NE(last_message().find("name length 99999999 does not fit the file"), std::string::npos) << last_message();

  run("widget_olh, 'offsets a'");
  EXPECT_EQ(win().subtopics, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(win().pane, "text a\n");
  for (int s : {1, 2}) {
    KWO_WinOlhCommand(KWO_OLH_ID_LIST, KWO_OLH_LBN_SELCHANGE, s);
    EXPECT_EQ(win().pane, "text a\n") << "the pane stays for subtopic " << s;
    EXPECT_NE(last_message().find("lies outside the file"), std::string::npos) << last_message();
  }
}

TEST_F(Olh, EmptyIndexAndUnclosedText) {
  run("widget_olh, 'zero'");
  EXPECT_EQ(win().title, "KWO Help  [Topic:  ZERO]");
  EXPECT_TRUE(win().subtopics.empty());
  run("widget_olh, 'routines plot'");
  run("widget_olh, 'nomark open'");
  EXPECT_EQ(win().subtopics, (std::vector<std::string>{"OPEN"}));
  EXPECT_EQ(win().pane, "") << "a text without its marker shows nothing";
}

TEST_F(Olh, AFileThatCannotBeOpenedClosesTheWindow) {
  run("widget_olh");  // the topic list holds GONE
  fs::remove(g_root + "/a/gone.help");
  run("widget_olh, 'gone'");
  EXPECT_FALSE(win().exists);
  run("widget_olh, 'routines'");
  EXPECT_TRUE(win().exists);
  write_file(g_root + "/a/gone.help", "0\n");
}

TEST_F(Olh, MenuCommandsOfTheWindow) {
  run("widget_olh, 'routines plot'");
  // A second call brings the window forward and adds no topics.
  size_t n = win().topics.size();
  int raised = win().raise_requests;
  run("widget_olh");
  EXPECT_EQ(win().topics.size(), n);
  EXPECT_EQ(win().raise_requests, raised + 1);
  raised = win().raise_requests;
  // Another topic chosen by WIDGET_OLH moves the check with it.
  run("widget_olh, 'zero'");
  EXPECT_EQ(win().checked, topic_index("ZERO"));
  run("widget_olh, 'routines plot'");
  EXPECT_EQ(win().checked, topic_index("ROUTINES"));
  // Choosing the checked topic does nothing.
  KWO_WinOlhCommand(KWO_OLH_CMD_TOPIC0 + win().checked, 0, 0);
  EXPECT_EQ(win().pane, kPlotText);
  // Another topic: checked, opened, the pane emptied.
  int pk = topic_index("PLOT KEYWORDS");
  KWO_WinOlhCommand(KWO_OLH_CMD_TOPIC0 + pk, 0, 0);
  EXPECT_EQ(win().checked, pk);
  EXPECT_EQ(win().title, "KWO Help  [Topic:  PLOT KEYWORDS]");
  EXPECT_EQ(win().subtopics, (std::vector<std::string>{"PLOT", "XRANGE"}));
  EXPECT_EQ(win().pane, "");
  // Help: the introduction, 31 lines.
  KWO_WinOlhCommand(KWO_OLH_CMD_HELP, 0, 0);
  EXPECT_EQ(win().pane.rfind("            This is Online Help, invoked via the ? command or KWO menu.\n", 0), 0u);
  EXPECT_EQ(std::count(win().pane.begin(), win().pane.end(), '\n'), 31);
  EXPECT_NE(win().pane.find("\n        \n        The menu bar"), std::string::npos);
  EXPECT_EQ(win().pane.substr(win().pane.size() - 21), "the available area. \n");
  // Quit: the window and the help file go; the next call makes a new window.
  KWO_WinOlhCommand(KWO_OLH_CMD_QUIT, 0, 0);
  EXPECT_FALSE(win().exists);
  for (int u = 100; u <= 128; u++) {
    const char *name = KWO_FileUnitName(u);
    EXPECT_TRUE(!name || std::string(name).find(".help") == std::string::npos) << name;
  }
  run("widget_olh");
  EXPECT_TRUE(win().exists);
  EXPECT_EQ(win().raise_requests, 0);
  EXPECT_EQ(win().title, "KWO Help  [Topic:  PLOT KEYWORDS]");
  // The close box is Quit.
  KWO_WinOlhCloseRequest();
  EXPECT_FALSE(win().exists);
}

TEST_F(Olh, SlotsOverTheModel) {
  const char *names[] = {"A", "B"};
  KWO_WinOlhShowTopics(names, 2, 1);
  EXPECT_EQ(win().checked, 1);
  EXPECT_EQ(win().title, "KWO Help");
  KWO_WinOlhSetTitle("B", nullptr);
  EXPECT_EQ(win().title, "KWO Help  [Topic:  B]");
  std::string long_name(200, 'x');
  KWO_WinOlhSetTitle(long_name.c_str(), nullptr);
  EXPECT_EQ(win().title.size(), 99u);
  // Text continues across pieces; the caller's text stays as it was.
  char first[] = "a\nb";
  KWO_WinOlhAppendText(1, 0, first, 3);
  EXPECT_STREQ(first, "a\nb");
  KWO_WinOlhAppendText(0, 1, "c\n", 2);
  EXPECT_EQ(win().pane, "a\nbc\n");
  KWO_WinOlhAppendText(1, 1, "new", 3);
  EXPECT_EQ(win().pane, "new");
  // Layout of the children.
  KWO_WinOlhResize(615, 400);
  EXPECT_EQ(win().list_rect.x, 5);
  EXPECT_EQ(win().list_rect.w, 200);
  EXPECT_EQ(win().list_rect.h, 390);
  EXPECT_EQ(win().pane_rect.x, 210);
  EXPECT_EQ(win().pane_rect.w, 400);
  // Slot 210 closes the window.
  KWO_WinOlhClose();
  EXPECT_FALSE(win().exists);
  KWO_WinOlhAppendText(1, 1, "ignored", 7);
  EXPECT_EQ(win().pane, "");
}

int g_locks = 0, g_unlocks = 0, g_waits = 0;

TEST_F(Olh, LockHooksBalance) {
  KWO_OLH_SLOTS slots = {[] { g_locks++; },
                         [] { g_unlocks++; },
                         [](int block) { g_waits += block == 0; },
                         KWO_WinOlhShowTopics,
                         KWO_WinOlhSetTitle,
                         KWO_WinOlhAppendText,
                         KWO_WinOlhClose};
  KWO_WidgetOlhSetSlots(&slots);
  run("widget_olh, 'routines print'");
  run("widget_olh, 'offsets b'");
  run("widget_olh, 5");
  KWO_WidgetOlhSetSlots(nullptr);
  EXPECT_GT(g_locks, 0);
  EXPECT_EQ(g_locks, g_unlocks);
  EXPECT_EQ(g_waits, 2);
}

}  // namespace
