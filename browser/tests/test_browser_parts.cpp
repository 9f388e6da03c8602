// The browser back end's pieces without chromium: log thresholds, texts,
// the configuration file and the choice of cache directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "internal.h"

using namespace kwo_browser;

// The back end's reports go to the host; nothing here sends any.
extern "C" void KWO_WidgetBrowser_Message(void *, int, ...) {}

namespace {

// mkdtemp needs a writable array, because it replaces the six X characters in place, and it
// creates the directory with mode 0700. Each test that calls this removes the tree itself as its
// last step.
std::string Scratch() {
  char tmpl[] = "/tmp/kwo_browser_parts_XXXXXX";
  const char *d = mkdtemp(tmpl);
  EXPECT_NE(d, nullptr);
  return d ? d : "/tmp";
}

// lstat looks at the entry itself, so a symbolic link counts as existing whether or not its target
// does. The cache test needs this to tell a removed link from a surviving target.
bool Exists(const std::string &p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// The temporary stream is destroyed at the end of its statement, which closes the file before
// chmod runs. chmod sets the mode exactly, whereas the mode of a newly created file is cut by the
// umask. The permission test depends on write bits such as those in 0620 and 0602 really being
// set.
void WriteFile(const std::string &p, const std::string &text, mode_t mode = 0600) {
  std::ofstream(p) << text;
  chmod(p.c_str(), mode);
}

// Null, empty and unknown text all give the warning threshold. The digits do not follow verbosity:
// 2 is debug and 4 is info, while 3 has no level of its own and falls back to warning.
TEST(BrowserLog, ThresholdFromLevelText) {
  struct Case { const char *value; LogLevel level; };
  const Case cases[] = {{nullptr, LOG_WARNING}, {"", LOG_WARNING}, {"0", LOG_ERROR}, {"E", LOG_ERROR},
                        {"error", LOG_ERROR},   {"1", LOG_WARNING}, {"w", LOG_WARNING}, {"2", LOG_DEBUG},
                        {"Debug", LOG_DEBUG},   {"4", LOG_INFO},    {"i", LOG_INFO},    {"3", LOG_WARNING},
                        {"x", LOG_WARNING},     {"Q", LOG_WARNING}};
  for (const Case &c : cases) EXPECT_EQ(LogThresholdFromText(c.value), c.level) << (c.value ? c.value : "null");
}

// The first argument is the level of the line, the second the threshold. Together the pairs fix
// the order error, warning, debug, info, and a line passes when its level stands at or before the
// threshold in that order.
TEST(BrowserLog, WhichLevelsPass) {
  // Info is the most verbose: only threshold Info writes everything.
  EXPECT_TRUE(LogPasses(LOG_INFO, LOG_INFO));
  EXPECT_FALSE(LogPasses(LOG_INFO, LOG_DEBUG));
  EXPECT_TRUE(LogPasses(LOG_DEBUG, LOG_DEBUG));
  EXPECT_TRUE(LogPasses(LOG_WARNING, LOG_DEBUG));
  EXPECT_FALSE(LogPasses(LOG_DEBUG, LOG_WARNING));
  EXPECT_TRUE(LogPasses(LOG_ERROR, LOG_WARNING));
  EXPECT_FALSE(LogPasses(LOG_WARNING, LOG_ERROR));
}

// Runs the log in a child process with the given environment and answers
// the file's text (the log is settled once per process).
std::string LogOfChild(const char *file, const char *level) {
  // The child starts with a copy of the parent's memory. The environment set below therefore
  // counts only if the test process has not already settled its own log.
  pid_t pid = fork();
  if (pid == 0) {
    // These changes come after the fork, so the parent's environment stays as it was. A null
    // argument removes the variable, which is a different case from an empty value.
    if (file) setenv("KWO_BROWSER_LOG", file, 1); else unsetenv("KWO_BROWSER_LOG");
    if (level) setenv("KWO_BROWSER_LOG_LEVEL", level, 1); else unsetenv("KWO_BROWSER_LOG_LEVEL");
    // One line goes out per level, each under a different component name, so the caller can match
    // level and name together.
    KWOB_LOG(LOG_INFO, "kwo_browser", "info line");
    KWOB_LOG(LOG_DEBUG, "KWOBrowserCache", "debug line");
    KWOB_LOG(LOG_WARNING, "KWOBrowserConfig", "warning line");
    KWOB_LOG(LOG_ERROR, "KWOBrowserLoadHandler", "error line");
    // exit runs the atexit handlers and static destructors, which _exit in DeadPid skips. It also
    // keeps the child from returning into the test runner.
    exit(0);
  }
  int status = 0;
  // The file is read only after the child has ended, so nothing it writes can be missed.
  waitpid(pid, &status, 0);
  // A child killed by a signal fails WIFEXITED, so a crash while logging is reported and not taken
  // for an empty log.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A stream that could not be opened yields an empty string here. The missing-directory case
  // below relies on that.
  std::ifstream in(file ? file : "/nonexistent");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(BrowserLog, LinesWrittenPerLevel) {
  std::string dir = Scratch();
  struct Case { const char *level; bool info, debug, warning, error; };
  const Case cases[] = {{nullptr, false, false, true, true}, {"I", true, true, true, true},
                        {"d", false, true, true, true},      {"e", false, false, false, true},
                        {"3", false, false, true, true}};
  int n = 0;
  for (const Case &c : cases) {
    // Each case gets its own file. Runs add to an existing file, as the two-section check below
    // shows, so a shared name would let lines of one level show up in the check of the next.
    std::string file = dir + "/log" + std::to_string(n++);
    std::string text = LogOfChild(file.c_str(), c.level);
    EXPECT_EQ(text.find("=========[BEGIN]=========\n"), 0u) << text;
    EXPECT_NE(text.find("=========[ END ]=========\n"), std::string::npos) << text;
    // The component name is expected with .cpp added. The match ends at the opening parenthesis,
    // so what follows it is left free.
    EXPECT_EQ(text.find("[Info]: kwo_browser.cpp (") != std::string::npos, c.info) << text;
    EXPECT_EQ(text.find("[Debug]: KWOBrowserCache.cpp (") != std::string::npos, c.debug) << text;
    EXPECT_EQ(text.find("[Warning]: KWOBrowserConfig.cpp (") != std::string::npos, c.warning) << text;
    EXPECT_EQ(text.find("[Error]: KWOBrowserLoadHandler.cpp (") != std::string::npos, c.error) << text;
  }
  // Two runs on one file: two sections.
  std::string twice = dir + "/twice";
  LogOfChild(twice.c_str(), nullptr);
  std::string text = LogOfChild(twice.c_str(), nullptr);
  // The inner find gives the first closing marker and the outer one searches from there, so only a
  // second section can satisfy it. If no closing marker exists, the search starts at npos and
  // fails too.
  EXPECT_NE(text.find("=========[BEGIN]", text.find("=========[ END ]")), std::string::npos);
  // A file in a missing directory: the log stays off.
  std::string missing = dir + "/no/such/log";
  // Even the most verbose level must leave no text, and the child must still exit with 0.
  EXPECT_EQ(LogOfChild(missing.c_str(), "I"), "");
  RemoveTree(dir);
}

TEST(BrowserText, MakeURL) {
  std::string dir = Scratch();
  // A bare space is not allowed in a URL and a bare number sign would start a fragment, so this
  // name shows whether the path is encoded.
  std::string file = dir + "/a b#c.html";
  WriteFile(file, "<p>x</p>");
  struct Case { std::string in; std::string out; };
  const Case cases[] = {
      {"", "data:text/html,%3Chtml%3E%3C%2Fhtml%3E"},
      {"<p>a#b</p>", "data:text/html,%3Cp%3Ea%23b%3C%2Fp%3E"},
      {"<p>100%</p>", "data:text/html,%3Cp%3E100%25%3C%2Fp%3E"},
      {file, "file://" + dir + "/a%20b%23c.html"},
      {"http://127.0.0.1:1/x?y=1", "http://127.0.0.1:1/x?y=1"},
      {"about:blank", "about:blank"},
  };
  for (const Case &c : cases) EXPECT_EQ(MakeURL(c.in.c_str()), c.out) << c.in;
  // Null is checked apart from the table, whose input field is a std::string and cannot hold it.
  EXPECT_EQ(MakeURL(nullptr), "data:text/html,%3Chtml%3E%3C%2Fhtml%3E");
  RemoveTree(dir);
}

TEST(BrowserText, NotifyScriptEscapes) {
  EXPECT_EQ(NotifyScript("it's a\\b\nc\rd"), "KWO.notifyJS('it\\'s a\\\\b\\nc\\rd');");
  EXPECT_EQ(NotifyScript(""), "KWO.notifyJS('');");
}

TEST(BrowserText, ErrorPageEscapesUrlAndText) {
  // Between them the two strings hold all five characters that HtmlEscape replaces: angle brackets
  // in the URL, and quote, ampersand and apostrophe in the text.
  std::string page = ErrorPage("http://h/<script>x</script>", "net::ERR_\"&'", -102);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("Failed to load URL http://h/&lt;script&gt;x&lt;/script&gt; with error "
                      "net::ERR_&quot;&amp;&#39; (-102).</h2>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<html><body bgcolor=\"white\"><h2>"), 0u);
}

TEST(BrowserText, NetErrorNames) {
  struct Case { const char *name; int code; };
  // Names count with and without the net:: prefix. The last one is in no table entry and gets -2,
  // the same code as ERR_FAILED.
  const Case cases[] = {{"net::ERR_CONNECTION_REFUSED", -102}, {"ERR_ABORTED", -3},
                        {"net::ERR_NAME_NOT_RESOLVED", -105},  {"net::ERR_FILE_NOT_FOUND", -6},
                        {"net::ERR_TOO_MANY_REDIRECTS", -310}, {"net::ERR_CERT_AUTHORITY_INVALID", -202},
                        {"net::ERR_EMPTY_RESPONSE", -324},     {"net::SOMETHING_ELSE", -2}};
  for (const Case &c : cases) EXPECT_EQ(NetErrorCode(c.name), c.code) << c.name;
}

TEST(BrowserText, DownloadNamesAndDirectories) {
  struct Name { const char *in, *out; };
  const Name names[] = {{"../x", "x"}, {"a/b/c.txt", "c.txt"}, {"..", "download"}, {"", "download"},
                        {"..\\evil.txt", "evil.txt"}, {"plain.bin", "plain.bin"}, {"dir/", "download"}};
  for (const Name &n : names) EXPECT_EQ(SafeFileName(n.in), n.out) << n.in;
  struct Dir { const char *in, *out; };
  const Dir dirs[] = {{"  /tmp/dl \n", "/tmp/dl/"}, {"/tmp/dl/", "/tmp/dl/"}, {" \t\r\n ", ""}, {"", ""},
                      {"rel/dir", "rel/dir/"}};
  for (const Dir &d : dirs) EXPECT_EQ(NormaliseDownloadDir(d.in), d.out) << d.in;
  EXPECT_EQ(Trim("  \t "), "  \t ");  // nothing but blanks stays as it is
  EXPECT_EQ(QuotePath("a\"b\\c"), "\"a\\\"b\\\\c\"");
}

TEST(BrowserConfig, RemoteDebuggingPort) {
  struct Case { const char *v; int port; };
  // 65352 is the highest port accepted and 65353 already gives 0, which stands for no port. A
  // leading blank or trailing letter spoils the whole text, and the long row of nines must be
  // refused, not wrapped into range.
  const Case cases[] = {{"9222", 9222}, {"65352", 65352}, {"65353", 0}, {"65535", 0}, {"0", 0}, {"", 0},
                        {" 9222", 0},   {"9222x", 0},     {nullptr, 0}, {"1", 1}, {"99999999999999", 0}};
  for (const Case &c : cases) EXPECT_EQ(RemoteDebuggingPort(c.v), c.port) << (c.v ? c.v : "null");
}

TEST(BrowserConfig, SwitchesFromTheFile) {
  struct Case { std::string json; std::vector<std::string> added; };
  // A null value gives a bare switch and a string gives name=value. An array adds its strings as
  // they are and drops the key. JSON of another shape, or text that is not JSON, adds nothing.
  const Case cases[] = {
      {R"({"KWOBrowserProcessArgs":{"disable-gpu":null}})", {"--disable-gpu"}},
      {R"({"KWOBrowserProcessArgs":{"lang":"de"}})", {"--lang=de"}},
      {R"({"KWOBrowserProcessArgs":{"x":["--one","two"]}})", {"--one", "two"}},
      {R"({"KWOBrowserProcessArgs":"disable-gpu"})", {}},
      {R"({"KWOBrowserProcessArgs":7})", {}},
      {R"({"KWOBrowserProcessArgs":{}})", {}},
      {R"({"Other":{"a":null}})", {}},
      {R"([1,2])", {}},
      {R"(not json)", {}},
      // Switches that run programs or widen DevTools access are refused.
      {R"({"KWOBrowserProcessArgs":{"renderer-cmd-prefix":"/bin/sh -c x","gpu-launcher":"x",
          "utility-cmd-prefix":"x","browser-subprocess-path":"x","remote-debugging-address":"0.0.0.0",
          "remote-debugging-port":"1","remote-allow-origins":"*","load-extension":"/x","ok":null}})",
       {"--ok"}},
      {R"({"KWOBrowserProcessArgs":{"x":["--remote-debugging-port=9","--gpu-launcher=x","keep"]}})", {"keep"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args;
    ApplyConfigText("cfg", c.json, args);
    EXPECT_EQ(args, c.added) << c.json;
  }
}

TEST(BrowserConfig, UnsafeFileIgnored) {
  std::string dir = Scratch();
  std::string cfg = dir + "/kwo_browser.cfg";
  const std::string json = R"({"KWOBrowserProcessArgs":{"disable-gpu":null}})";
  struct Case { mode_t mode; bool read; };
  // Write permission for group or others gets the file refused. 0644 lets everybody read and still
  // passes, while 0620 and 0602 fail on a single bit.
  const Case cases[] = {{0600, true}, {0644, true}, {0620, false}, {0602, false}, {0666, false}};
  for (const Case &c : cases) {
    WriteFile(cfg, json, c.mode);
    std::vector<std::string> args;
    ApplyConfigFile(cfg, args);
    EXPECT_EQ(args.size(), c.read ? 1u : 0u) << std::oct << c.mode;
  }
  std::vector<std::string> args;
  ApplyConfigFile(dir + "/missing.cfg", args);
  EXPECT_TRUE(args.empty());
  ApplyConfigFile(dir, args);  // a directory is not a file
  EXPECT_TRUE(args.empty());
  RemoveTree(dir);
}

TEST(BrowserConfig, ConfigPathFromEnvironmentOrBesideProgram) {
  setenv("KWO_BROWSER_CFG", "/some/where.cfg", 1);
  EXPECT_EQ(ConfigPath(), "/some/where.cfg");
  // An empty variable must act like an unset one, so the same path is expected here and after
  // unsetenv.
  setenv("KWO_BROWSER_CFG", "", 1);
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // This stops the test before a failed readlink could turn -1 into a huge length below. readlink
  // adds no terminator, which is why the string is built from the returned count.
  ASSERT_GT(n, 0);
  std::string self(exe, static_cast<size_t>(n));
  EXPECT_EQ(ConfigPath(), self.substr(0, self.rfind('/')) + "/kwo_browser.cfg");
  unsetenv("KWO_BROWSER_CFG");
  EXPECT_EQ(ConfigPath(), self.substr(0, self.rfind('/')) + "/kwo_browser.cfg");
}

TEST(BrowserConfig, CommandLine) {
  setenv("KWO_BROWSER_CFG", "/nonexistent/kwo_browser.cfg", 1);
  setenv("KWO_BROWSER_RDP", "9222", 1);
  std::vector<std::string> a = BrowserArgs("/u", "/u/CefCache", 640, 480, false);
  // The list is captured by reference, so after the reassignment below the same lambda searches
  // the new list.
  auto has = [&](const std::string &s) { return std::find(a.begin(), a.end(), s) != a.end(); };
  EXPECT_TRUE(has("--headless=new"));
  EXPECT_TRUE(has("--remote-debugging-pipe"));
  EXPECT_TRUE(has("--user-data-dir=/u/CefCache"));
  EXPECT_TRUE(has("--window-size=640,480"));
  EXPECT_TRUE(has("--remote-debugging-port=9222"));
  EXPECT_FALSE(has("--no-sandbox"));
  setenv("KWO_BROWSER_RDP", "65353", 1);
  a = BrowserArgs("/u", "/u/CefCache", 640, 480, true);
  EXPECT_TRUE(has("--no-sandbox"));
  // rfind with start 0 can match only at the beginning, which makes this a prefix test that
  // catches any port value. The pipe switch differs after "--remote-debugging-p" and is not
  // caught.
  for (const std::string &s : a) EXPECT_NE(s.rfind("--remote-debugging-port", 0), 0u) << s;
  unsetenv("KWO_BROWSER_RDP");
  unsetenv("KWO_BROWSER_CFG");
}

// A pid that no process has: a child that has been reaped.
pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  // Until it is reaped, an ended child remains as a zombie whose pid still exists for a probe with
  // signal 0.
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(BrowserCache, SequenceOfStarts) {
  std::string scratch = Scratch();
  std::string user = scratch + "/CefBrowser";  // made by the choice
  // First start: the shared directory, our pid in CefPid.
  EXPECT_EQ(SelectCacheDir(user), user + "/CefCache");
  std::ifstream pidf(user + "/CefPid");
  long written = 0;
  pidf >> written;
  EXPECT_EQ(written, getpid());
  // Another live process holds it (our parent stands in for it): per-process directory.
  WriteFile(user + "/CefPid", std::to_string(getppid()));
  EXPECT_EQ(SelectCacheDir(user), user + "/CefCache" + std::to_string(getpid()));
  // Stale per-process directories go; CefCache0, CefCachex, live pids stay; a
  // planted link is removed as a link and its target survives.
  pid_t dead = DeadPid();
  std::string stale = user + "/CefCache" + std::to_string(dead);
  mkdir(stale.c_str(), 0700);
  mkdir((stale + "/sub").c_str(), 0700);
  WriteFile(stale + "/sub/f", "x");
  // The path climbs out of the user directory, so the target lies beside it but still inside the
  // scratch tree that is removed at the end.
  std::string target = user + "/../keep";
  mkdir(target.c_str(), 0700);
  WriteFile(target + "/precious", "y");
  symlink(target.c_str(), (stale + "/link").c_str());
  pid_t dead2 = DeadPid();
  // Here the stale name is itself a link, whereas the previous directory only contains one. Both
  // forms must leave the target alone.
  std::string stale_link = user + "/CefCache" + std::to_string(dead2);
  symlink(target.c_str(), stale_link.c_str());
  mkdir((user + "/CefCache0").c_str(), 0700);
  mkdir((user + "/CefCachex").c_str(), 0700);
  std::string live = user + "/CefCache" + std::to_string(getppid());
  mkdir(live.c_str(), 0700);
  // Another user's directory is left alone (only root can plant one).
  std::string foreign = user + "/CefCache" + std::to_string(DeadPid());
  // Giving a directory to another owner takes privileges, so this case is exercised only when the
  // tests run as root.
  bool root = geteuid() == 0;
  if (root) {
    mkdir(foreign.c_str(), 0700);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  // The earlier holder has ended: the shared directory is taken again.
  WriteFile(user + "/CefPid", std::to_string(DeadPid()));
  // This one call must both take the shared directory and clear out the stale entries; the checks
  // below look at what it left.
  EXPECT_EQ(SelectCacheDir(user), user + "/CefCache");
  EXPECT_FALSE(Exists(stale));
  EXPECT_FALSE(Exists(stale_link));
  EXPECT_TRUE(Exists(target + "/precious"));
  EXPECT_TRUE(Exists(user + "/CefCache0"));
  EXPECT_TRUE(Exists(user + "/CefCachex"));
  EXPECT_TRUE(Exists(live));
  if (root) {
    EXPECT_TRUE(Exists(foreign));
  }
  EXPECT_EQ(SelectCacheDir(""), "");
  RemoveTree(scratch);
}

}  // namespace
