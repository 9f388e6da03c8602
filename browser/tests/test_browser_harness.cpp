// libkwo_browser.so against headless chromium, with this program playing the
// core: every KWO_WidgetBrowser_Message is recorded and compared with what
// each page action must produce. Pages come from data URLs, scratch files
// and a loopback HTTP server started here; HOME and the cache are scratch.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kwo/browser.h"

extern char **environ;

namespace {

// One recorded message, flattened: value is the first text, text the second, number the int. Types
// that carry a single text leave text empty and number 0.
struct Event {
  void *widget;
  int type;
  std::string value, text;
  int number;
};
// Only ever appended to, so an index taken earlier still marks the same point after the vector has
// grown.
std::vector<Event> g_events;

}  // namespace

// The arguments must be read in the order and with the types the sender used, since va_arg can't
// check them. A load error carries its int before the second text, as in refused URL, -102,
// "net::ERR_CONNECTION_REFUSED"; console and download messages carry it last. The texts are copied
// into strings, with null stored as "", so nothing here depends on the sender's buffers after the
// return.
extern "C" void KWO_WidgetBrowser_Message(void *widget, int type, ...) {
  va_list ap;
  va_start(ap, type);
  Event e{widget, type, "", "", 0};
  const char *v = va_arg(ap, const char *);
  e.value = v ? v : "";
  if (type == KWO_BROWSER_EVENT_LOAD_ERROR) {
    e.number = va_arg(ap, int);
    const char *t = va_arg(ap, const char *);
    e.text = t ? t : "";
  } else if (type == KWO_BROWSER_EVENT_CONSOLE || type == KWO_BROWSER_EVENT_DOWNLOAD_START ||
             type == KWO_BROWSER_EVENT_DOWNLOAD_END) {
    const char *t = va_arg(ap, const char *);
    e.text = t ? t : "";
    e.number = va_arg(ap, int);
  }
  va_end(ap);
  g_events.push_back(e);
}

namespace {

std::string g_scratch, g_user, g_log, g_base;
int g_closed_port = 0, g_rdp_port = 0;

// The zeroed address asks bind for port 0, which makes the kernel pick an unused port; getsockname
// then writes the choice back into the same structure, in network byte order.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// The reply of a plain HTTP GET on a loopback port, read until it holds
// want or the server stops sending ("" when refused).
std::string LoopbackGet(int port, const std::string &path, const std::string &want) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  std::string reply;
  if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // A silent server makes read fail after ten seconds, which ends the loop below with whatever
    // has arrived by then.
    timeval tv{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (write(s, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
      char buf[4096];
      ssize_t n;
      // The text is searched before each read, so the call returns as soon as want is there, even
      // if the server keeps the connection open. An empty want is found at once and nothing is
      // read.
      while (reply.find(want) == std::string::npos && (n = read(s, buf, sizeof buf)) > 0)
        reply.append(buf, static_cast<size_t>(n));
    }
  }
  close(s);
  return reply;
}
pid_t g_server = -1;
// The values are never used; two distinct addresses are enough to tell which browser sent an
// event.
int g_widget_a, g_widget_b;  // addresses stand for the widget records

// A file that can't be opened reads as "", so a missing log or page shows up as a failed
// comparison in the caller.
std::string ReadFile(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteFile(const std::string &p, const std::string &t) { std::ofstream(p, std::ios::binary) << t; }
bool Exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Pumps as the core's timer does until pred holds; the bound only guards
// against a hang.
bool PumpUntil(const std::function<bool()> &pred, int guard_s = 60) {
  // The condition is tested before the first pump, so an event already recorded costs no wait. The
  // clock counts whole seconds and must pass end, so a guard of 1 pumps for between one and two
  // seconds. Callers that pass a condition that is never true use this as a timed pump.
  time_t end = time(nullptr) + guard_s;
  while (!pred()) {
    if (time(nullptr) > end) return false;
    KWO_BrowserDoMessageLoopWork();
    usleep(5000);
  }
  return true;
}

// Taken just before an action, so that searches from it skip what earlier actions caused.
size_t Mark() { return g_events.size(); }

bool HasEvent(size_t from, void *w, int type, const std::string &value) {
  for (size_t i = from; i < g_events.size(); ++i)
    if (g_events[i].widget == w && g_events[i].type == type && g_events[i].value == value) return true;
  return false;
}
bool WaitEvent(size_t from, void *w, int type, const std::string &value, int guard_s = 60) {
  return PumpUntil([&] { return HasEvent(from, w, type, value); }, guard_s);
}

// Values are cut to 120 characters because data URLs hold whole pages; the second text is printed
// in full.
std::string Dump(size_t from) {
  std::string s;
  for (size_t i = from; i < g_events.size(); ++i)
    s += std::to_string(g_events[i].type) + " [" + g_events[i].value.substr(0, 120) + "] [" + g_events[i].text + "] " +
         std::to_string(g_events[i].number) + "\n";
  return s;
}

// Everything the library reads from the environment is set here, before any test makes its first
// call into it. That order matters at least for the log, which reads its variables once per
// process.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    // A local array, because mkdtemp writes the chosen name over the X characters.
    char tmpl[] = "/tmp/kwo_browser_harness_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_scratch = tmpl;
    // Chromium never sees the real home.
    setenv("HOME", g_scratch.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_scratch + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_scratch + "/cache").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    g_user = g_scratch + "/CefBrowser";
    g_log = g_scratch + "/browser.log";
    setenv("KWO_BROWSER_LOG", g_log.c_str(), 1);
    // Info is the lowest threshold, so messages of every level reach the file that the tests
    // search.
    setenv("KWO_BROWSER_LOG_LEVEL", "I", 1);
    setenv("KWO_BROWSER_CFG", (g_scratch + "/kwo_browser.cfg").c_str(), 1);
    // The fixture's pages.
    std::string root = g_scratch + "/www";
    mkdir(root.c_str(), 0700);
    WriteFile(root + "/page.html", "<html><head><title>Page</title></head><body><p>served</p></body></html>");
    WriteFile(root + "/inner.html", "<html><head></head><body>inner</body></html>");
    WriteFile(root + "/hash.html", "<html><body><script>location.hash='frag'</script></body></html>");
    // A loopback port bound and closed again: connections are refused.
    g_closed_port = FreePort();
    // DevTools on a loopback port of its own, and a configuration file
    // with one switch taken and one refused.
    g_rdp_port = FreePort();
    setenv("KWO_BROWSER_RDP", std::to_string(g_rdp_port).c_str(), 1);
    WriteFile(g_scratch + "/kwo_browser.cfg",
              R"({"KWOBrowserProcessArgs":{"disable-gpu":null,"gpu-launcher":"/bin/false"}})");
    chmod((g_scratch + "/kwo_browser.cfg").c_str(), 0600);
    const char *fixture = getenv("KWO_BROWSER_FIXTURE");
    ASSERT_NE(fixture, nullptr);
    std::string port_file = g_scratch + "/port";
    std::vector<std::string> args = {"/usr/bin/python3", fixture, port_file, root};
    std::vector<char *> argv;
    // These pointers lead into the strings of args, which must stay alive and unchanged until
    // posix_spawn has returned.
    for (auto &x : args) argv.push_back(const_cast<char *>(x.c_str()));
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&g_server, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // The fixture chooses its own port and reports it through this file, so its appearance is what
    // the start waits for, at most about thirty seconds.
    time_t end = time(nullptr) + 30;
    while (!Exists(port_file) && time(nullptr) < end) usleep(20000);
    ASSERT_TRUE(Exists(port_file));
    // The file's content is appended untrimmed: a newline after the digits would end up inside
    // every URL built from g_base.
    g_base = "http://127.0.0.1:" + ReadFile(port_file);
  }
  void TearDown() override {
    // The test for a positive pid matters: g_server is -1 until the spawn succeeds, and kill with
    // -1 would signal every process this user may signal. The server is reaped before the
    // directory it serves from is removed.
    if (g_server > 0) {
      kill(g_server, SIGTERM);
      waitpid(g_server, nullptr, 0);
    }
    std::string cmd = "rm -rf '" + g_scratch + "'";
    if (system(cmd.c_str()) != 0) {}
  }
};
::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new Env);

// Runs fn in a child process (before this process has started chromium)
// and answers its exit status.
int InChild(const std::function<int()> &fn) {
  // The child works on a copy of this process, so its setenv calls, its settled log and its
  // recorded events vanish with it, and the exit status is the one result handed back directly. It
  // leaves through _exit so that it neither runs the parent's static destructors nor flushes
  // copies of the parent's buffers. A child ended by a signal counts as 255, which can't pass for
  // success.
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Order matters below: the first tests run in children; then one chromium
// serves the rest of the program, and the last test shuts it down.
TEST(BrowserHarness, A_MissingChromiumAnswersZeroAndLogs) {
  std::string empty = g_scratch + "/emptybin";
  mkdir(empty.c_str(), 0700);
  std::string log = g_scratch + "/missing.log";
  // PATH names an empty directory, so no chromium can be found. The log is redirected before the
  // child's first library call, while the parent's own log is still unsettled and later opens
  // under g_log.
  int rc = InChild([&] {
    setenv("PATH", empty.c_str(), 1);
    setenv("KWO_BROWSER_LOG", log.c_str(), 1);
    KWO_BrowserRect r{0, 0, 300, 200};
    int id = KWO_BrowserCreate(nullptr, &r, "<p>x</p>", 0xffffffff, g_user.c_str(), &g_widget_a);
    return id == 0 && KWO_BrowserHasActiveBrowser() == 0 ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  std::string text = ReadFile(log);
  EXPECT_NE(text.find("[Error]: kwo_browser.cpp"), std::string::npos) << text;
  EXPECT_NE(text.find("Cannot start the browser process: chromium: No such file or directory"), std::string::npos)
      << text;
}

// Id 7 belongs to no browser. The getters must answer 0 and leave the buffer pointer null, and the
// calls without a result pass simply by returning. KWO_BrowserDeleteBuffer has to accept both a
// null argument and a pointer to null.
TEST(BrowserHarness, B_EntryPointsBeforeAnyBrowser) {
  char *buf = nullptr;
  EXPECT_EQ(KWO_BrowserGetURL(7, &buf), 0);
  EXPECT_EQ(KWO_BrowserGetPageSource(7, &buf), 0);
  EXPECT_EQ(KWO_BrowserGetDownloadDirectory(7, &buf), 0);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(KWO_BrowserCanGoBack(7), 0);
  EXPECT_EQ(KWO_BrowserHasActiveBrowser(), 0);
  EXPECT_EQ(KWO_BrowserGetAllIdentifiers(nullptr), 0);
  KWO_BrowserDeleteBuffer(nullptr);
  KWO_BrowserDeleteBuffer(&buf);
  KWO_BrowserLoadURL(7, "x");
  KWO_BrowserNotify(7, "x");
  KWO_BrowserClose(7);
  EXPECT_EQ(KWO_Load(), 1);
}

// Set by the C test and used by those up to I, so they depend on running in the order of their
// definition; D run alone stops at its first assertion.
int g_a = 0;  // the browser most cases run in

TEST(BrowserHarness, C_CreateShowsTheStartPage) {
  KWO_BrowserRect r{0, 0, 320, 240};
  // The H test expects this same 320 by 240 in the header of the captured PNG.
  size_t m = Mark();
  g_a = KWO_BrowserCreate(nullptr, &r, "<p>a#b</p>", 0xffffffff, g_user.c_str(), &g_widget_a);
  ASSERT_EQ(g_a, 1);
  const std::string url = "data:text/html,%3Cp%3Ea%23b%3C%2Fp%3E";
  ASSERT_TRUE(WaitEvent(m, &g_widget_a, KWO_BROWSER_EVENT_LOAD_END, url)) << Dump(m);
  EXPECT_TRUE(HasEvent(m, &g_widget_a, KWO_BROWSER_EVENT_LOAD_START, url));
  EXPECT_TRUE(HasEvent(m, &g_widget_a, KWO_BROWSER_EVENT_ADDRESS, url));
  char *src = nullptr;
  int n = KWO_BrowserGetPageSource(g_a, &src);
  ASSERT_GT(n, 0);
  // Unencoded, "#" would end the page after "a".
  EXPECT_NE(std::string(src).find("<p>a#b</p>"), std::string::npos) << src;
  KWO_BrowserDeleteBuffer(&src);
  EXPECT_EQ(src, nullptr);
  char *u = nullptr;
  // The answer is the length without the terminator, here 37: 15 characters for "data:text/html,"
  // and 22 for the encoded page.
  EXPECT_EQ(KWO_BrowserGetURL(g_a, &u), static_cast<int>(url.size()));
  EXPECT_EQ(std::string(u), url);
  KWO_BrowserDeleteBuffer(&u);
  EXPECT_EQ(KWO_BrowserGetHandle(g_a), nullptr);
  EXPECT_NE(ReadFile(g_log).find("Initializing Complete."), std::string::npos);
  // Running as root the sandbox is dropped, and that is said.
  if (geteuid() == 0) {
    EXPECT_NE(ReadFile(g_log).find("[Warning]: kwo_browser.cpp"), std::string::npos);
  }
  // KWO_BROWSER_RDP opened DevTools on loopback; the configuration file's
  // switch was added and the program-running one refused.
  EXPECT_TRUE(PumpUntil([] { return LoopbackGet(g_rdp_port, "/json/version", "\"Browser\"").find("\"Browser\"") !=
                                    std::string::npos; }, 30));
  std::string log = ReadFile(g_log);
  size_t line = log.find("Browser process command line: chromium");
  ASSERT_NE(line, std::string::npos);
  // Cut down to the one line with the command line. The refusal message names gpu-launcher too, so
  // searching the whole log for its absence would fail.
  std::string cmdline = log.substr(line, log.find('\n', line) - line);
  EXPECT_NE(cmdline.find(" --disable-gpu"), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find(" --remote-debugging-port=" + std::to_string(g_rdp_port)), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("gpu-launcher"), std::string::npos) << cmdline;
  EXPECT_NE(log.find("refused switch gpu-launcher"), std::string::npos);
  // The profile lives in the cache directory chosen under the user directory.
  EXPECT_TRUE(Exists(g_user + "/CefCache"));
  EXPECT_TRUE(Exists(g_user + "/CefPid"));
}

// Trailing members may be left out of an initialiser: {1, url} leaves text empty and number 0, and
// neither is then compared.
struct Expect {
  int type;
  std::string value;  // exact, or a prefix when it ends in '*'
  std::string text;   // checked when not empty
  int number;         // checked when not 0
};

// Events of the second widget never match. With "data:text/html,*" the first 15 characters are
// compared, so a shorter value fails, and "*" alone accepts any value. An empty expected value is
// no wildcard: it demands an empty one, as when the status text is cleared.
bool Matches(const Event &e, const Expect &x) {
  if (e.widget != &g_widget_a || e.type != x.type) return false;
  if (!x.value.empty() && x.value.back() == '*') {
    if (e.value.compare(0, x.value.size() - 1, x.value, 0, x.value.size() - 1) != 0) return false;
  } else if (e.value != x.value) {
    return false;
  }
  if (!x.text.empty() && e.text != x.text) return false;
  return x.number == 0 || e.number == x.number;
}

// The expected events appear in this order (others may stand between).
size_t MatchedInOrder(size_t from, const std::vector<Expect> &want) {
  // k is the next expectation to meet, and one event can meet at most one. For {1, A}, {2, A} the
  // events 1 A, 5 T, 2 A give 2, while 2 A, 1 A give 1, because the end came before the start.
  // Callers compare the result with the number of expectations.
  size_t k = 0;
  for (size_t i = from; i < g_events.size() && k < want.size(); ++i)
    if (Matches(g_events[i], want[k])) ++k;
  return k;
}

// Builds the expected address apart from the library's own encoder, so that the two check each
// other. "<p>100%</p>" becomes "data:text/html,%3Cp%3E100%25%3C%2Fp%3E"; the slash is encoded as
// well. The loop takes unsigned char so that bytes above 127 give valid indexes into hex: 0xC3
// becomes %C3.
std::string Data(const std::string &html) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "data:text/html,";
  for (unsigned char c : html) {
    if (isalnum(c) || strchr("-._~", c)) out += static_cast<char>(c);
    else { out += '%'; out += hex[c >> 4]; out += hex[c & 15]; }
  }
  return out;
}

// One row of the table in the next test: action gets the browser id and sets things off, want is
// called after it, and name labels the failure messages.
struct PageCase {
  const char *name;
  std::function<void(int)> action;
  std::function<std::vector<Expect>()> want;
  std::vector<int> forbidden;  // types that must not appear
};

// The page brings its own KWO.notifyJS, which sends what it received back through cefQuery. The
// text thus makes a round trip and returns as a type 9 event with "got:" in front.
const char *kEcho = "<script>var KWO={notifyJS:function(t){cefQuery({request:'got:'+t})}};</script><p>echo</p>";
// A quote, a backslash, a newline and a two-byte UTF-8 character: each would break or change a
// script that pasted the text in without escaping or encoding it properly.
const std::string kNotifyText = "it's a \\ back\nslash \xc3\xa9";

TEST(BrowserHarness, D_PageActionsGiveTheirEvents) {
  ASSERT_GT(g_a, 0);
  const std::string page = g_base + "/static/page.html";
  const std::string inner = g_base + "/static/inner.html";
  const std::string refused = "http://127.0.0.1:" + std::to_string(g_closed_port) + "/";
  const std::string console_page = "<script>\n\nconsole.log('hello', 5)</script>";
  // The first query sends an empty text, which must still arrive as an event. Its success callback
  // then sends the reply it was given as a second query, so the reply becomes visible here too.
  const std::string query_page =
      "<script>cefQuery({request:'',onSuccess:function(r){cefQuery({request:'ok:'+r})}});</script>";
  const std::string title_page = "<html><head><title>Hello there</title></head><body></body></html>";
  // The page plays the mouse itself: entering the link must report its address as status, and
  // leaving it must report an empty status.
  const std::string status_page =
      "<a id=l href='http://127.0.0.1:1/target'>x</a><script>document.getElementById('l')"
      ".dispatchEvent(new MouseEvent('mouseover',{bubbles:true}));document.getElementById('l')"
      ".dispatchEvent(new MouseEvent('mouseout',{bubbles:true}));</script>";
  const std::string favicon_page = "<link rel='icon' href='http://127.0.0.1:1/icon.png'><p>f</p>";
  const std::string popup_page = "<script>window.open('http://127.0.0.1:1/popup')</script>";
  const std::string subframe_error = "<iframe src='" + refused + "sub'></iframe>";
  std::vector<PageCase> cases = {
      {"html text", [&](int id) { KWO_BrowserLoadURL(id, "<p>100%</p>"); },
       [&] { return std::vector<Expect>{{1, Data("<p>100%</p>")}, {2, Data("<p>100%</p>")}}; }, {3}},
      {"inner frame", [&](int id) { KWO_BrowserLoadURL(id, (g_base + "/frames").c_str()); },
       [&] {
         // The inner frame's start and end must fall inside the outer page's, whose load end comes
         // last.
         return std::vector<Expect>{{4, g_base + "/frames"}, {1, g_base + "/frames"}, {4, inner}, {1, inner},
                                    {2, inner}, {2, g_base + "/frames"}};
       },
       {3}},
      {"redirect", [&](int id) { KWO_BrowserLoadURL(id, (g_base + "/redirect").c_str()); },
       [&] { return std::vector<Expect>{{4, page}, {1, page}, {2, page}, {5, "Page"}}; }, {3}},
      {"connection refused", [&](int id) { KWO_BrowserLoadURL(id, refused.c_str()); },
       [&] {
         // The failure is reported first, under the address that was asked for; then the error
         // page loads as a data URL with a start and an end of its own.
         return std::vector<Expect>{{3, refused, "net::ERR_CONNECTION_REFUSED", -102},
                                    {1, "data:text/html,*"}, {2, "data:text/html,*"}};
       },
       {}},
      {"navigation cancelled by a newer one",
       [&](int id) {
         KWO_BrowserLoadURL(id, (g_base + "/delay").c_str());
         // Pumps for a second or two so that the first navigation is under way when the next one
         // replaces it. The replaced one must not be reported as a load error, hence the forbidden
         // type 3.
         PumpUntil([] { return false; }, 1);
         KWO_BrowserLoadURL(id, page.c_str());
       },
       [&] { return std::vector<Expect>{{1, page}, {2, page}}; }, {3}},
      {"console.log on line 3", [&](int id) { KWO_BrowserLoadURL(id, console_page.c_str()); },
       [&] { return std::vector<Expect>{{8, "hello 5", Data(console_page), 3}}; }, {}},
      {"uncaught error on line 2", [&](int id) { KWO_BrowserLoadURL(id, "<script>\nnoSuchFunction()</script>"); },
       [&] {
         return std::vector<Expect>{
             {8, "Uncaught ReferenceError: noSuchFunction is not defined", Data("<script>\nnoSuchFunction()</script>"), 2}};
       },
       {}},
      {"cefQuery with the empty text", [&](int id) { KWO_BrowserLoadURL(id, query_page.c_str()); },
       [&] { return std::vector<Expect>{{9, ""}, {9, "ok:KWOBrowserHandler::OnQuery"}}; }, {}},
      {"notify echoed by the page",
       [&](int id) {
         // This inner mark lets the action wait for its own page: KWO.notifyJS exists only once
         // the page's script has run, so the text is sent after the load end.
         size_t m = Mark();
         KWO_BrowserLoadURL(id, kEcho);
         WaitEvent(m, &g_widget_a, 2, Data(kEcho));
         KWO_BrowserNotify(id, kNotifyText.c_str());
       },
       [&] { return std::vector<Expect>{{9, "got:" + kNotifyText}}; }, {}},
      {"title", [&](int id) { KWO_BrowserLoadURL(id, title_page.c_str()); },
       [&] { return std::vector<Expect>{{5, "Hello there"}}; }, {}},
      {"hovered link", [&](int id) { KWO_BrowserLoadURL(id, status_page.c_str()); },
       [&] { return std::vector<Expect>{{6, "http://127.0.0.1:1/target"}, {6, ""}}; }, {}},
      {"favicon", [&](int id) { KWO_BrowserLoadURL(id, favicon_page.c_str()); },
       [&] { return std::vector<Expect>{{2, Data(favicon_page)}, {7, "http://127.0.0.1:1/icon.png"}}; }, {}},
      {"window.open", [&](int id) { KWO_BrowserLoadURL(id, popup_page.c_str()); },
       [&] { return std::vector<Expect>{{0, "http://127.0.0.1:1/popup"}}; }, {}},
      {"sub-frame error", [&](int id) { KWO_BrowserLoadURL(id, subframe_error.c_str()); },
       [&] {
         // The error is reported with the frame's address, not the page's, and a data URL must
         // start and finish loading after it.
         return std::vector<Expect>{{3, refused + "sub", "net::ERR_CONNECTION_REFUSED", -102},
                                    {1, "data:text/html,*"}, {2, "data:text/html,*"}};
       },
       {}},
      {"fragment", [&](int id) { KWO_BrowserLoadURL(id, (g_base + "/static/hash.html").c_str()); },
       [&] { return std::vector<Expect>{{4, g_base + "/static/hash.html#frag"}}; }, {}},
  };
  // The mark precedes the action, so a quick event isn't missed. The extra pumping after the match
  // also keeps late events of this case from being counted in the next one. Forbidden types are
  // looked for in everything since the mark, whichever widget sent it.
  for (const PageCase &c : cases) {
    size_t m = Mark();
    c.action(g_a);
    std::vector<Expect> want = c.want();
    bool ok = PumpUntil([&] { return MatchedInOrder(m, want) == want.size(); }, 30);
    // Let stray events arrive before looking for forbidden ones.
    PumpUntil([] { return false; }, 1);
    EXPECT_TRUE(ok) << c.name << ":\n" << Dump(m);
    for (int t : c.forbidden)
      for (size_t i = m; i < g_events.size(); ++i)
        EXPECT_NE(g_events[i].type, t) << c.name << ":\n" << Dump(m);
  }
  // The pop-up got no page of its own.
  EXPECT_EQ(KWO_BrowserGetAllIdentifiers(nullptr), 1);
}

TEST(BrowserHarness, E_ErrorPageNamesUrlAndError) {
  const std::string bad = "http://127.0.0.1:" + std::to_string(g_closed_port) + "/%3Cb%3Ebold%3C/b%3E";
  size_t m = Mark();
  KWO_BrowserLoadURL(g_a, bad.c_str());
  // Any address will do for the error here; what counts is that the error page has finished
  // loading, so that the source read next is its own.
  ASSERT_TRUE(PumpUntil([&] { return MatchedInOrder(m, {{3, "*"}, {2, "data:text/html,*"}}) == 2; }, 30)) << Dump(m);
  char *src = nullptr;
  ASSERT_GT(KWO_BrowserGetPageSource(g_a, &src), 0);
  std::string s = src;
  KWO_BrowserDeleteBuffer(&src);
  // The address must stand in the page as it was requested, still percent-encoded, so that %3Cb%3E
  // shows as text and doesn't turn into a tag.
  EXPECT_NE(s.find("<h2>Failed to load URL " + bad + " with error net::ERR_CONNECTION_REFUSED (-102).</h2>"),
            std::string::npos)
      << s;
}

TEST(BrowserHarness, F_PageSourceAndHistory) {
  const std::string page = g_base + "/static/page.html";
  size_t m = Mark();
  KWO_BrowserLoadURL(g_a, page.c_str());
  ASSERT_TRUE(WaitEvent(m, &g_widget_a, 2, page)) << Dump(m);
  char *src = nullptr;
  int n = KWO_BrowserGetPageSource(g_a, &src);
  // The source must equal the served file byte for byte, and n must count the same bytes. The null
  // check keeps a failed call from building a string out of a null pointer.
  EXPECT_EQ(std::string(src ? src : ""), ReadFile(g_scratch + "/www/page.html"));
  EXPECT_EQ(n, static_cast<int>(ReadFile(g_scratch + "/www/page.html").size()));
  KWO_BrowserDeleteBuffer(&src);
  m = Mark();
  KWO_BrowserLoadURL(g_a, "<p>next</p>");
  ASSERT_TRUE(WaitEvent(m, &g_widget_a, 2, Data("<p>next</p>"))) << Dump(m);
  // Loading a new page makes it the newest history entry, so there is a way back but none forward
  // until KWO_BrowserGoBack has been used. Each step waits for its load end before the history is
  // asked again.
  EXPECT_EQ(KWO_BrowserCanGoBack(g_a), 1);
  EXPECT_EQ(KWO_BrowserCanGoForward(g_a), 0);
  m = Mark();
  KWO_BrowserGoBack(g_a);
  ASSERT_TRUE(WaitEvent(m, &g_widget_a, 2, page)) << Dump(m);
  EXPECT_EQ(KWO_BrowserCanGoForward(g_a), 1);
  m = Mark();
  KWO_BrowserGoForward(g_a);
  ASSERT_TRUE(WaitEvent(m, &g_widget_a, 2, Data("<p>next</p>"))) << Dump(m);
  m = Mark();
  KWO_BrowserReload(g_a);
  ASSERT_TRUE(WaitEvent(m, &g_widget_a, 2, Data("<p>next</p>"))) << Dump(m);
  KWO_BrowserStopLoad(g_a);  // not loading: nothing happens
  // A slow page: the source waits for the load to finish.
  m = Mark();
  KWO_BrowserLoadURL(g_a, (g_base + "/slow").c_str());
  // Waits for the start alone, so that the load is still running when the source is requested.
  ASSERT_TRUE(WaitEvent(m, &g_widget_a, 1, g_base + "/slow")) << Dump(m);
  ASSERT_GT(KWO_BrowserGetPageSource(g_a, &src), 0);
  EXPECT_NE(std::string(src).find("<p>29</p>"), std::string::npos) << src;
  KWO_BrowserDeleteBuffer(&src);
}

TEST(BrowserHarness, G_Downloads) {
  std::string dl = g_scratch + "/dl";
  mkdir(dl.c_str(), 0700);
  // The blanks and the newline around the path must be stripped and a slash added, which is why
  // the length read back is dl.size() + 1.
  KWO_BrowserSetDownloadDirectory(g_a, ("  " + dl + " \n").c_str());
  char *d = nullptr;
  ASSERT_EQ(KWO_BrowserGetDownloadDirectory(g_a, &d), static_cast<int>(dl.size() + 1));
  EXPECT_EQ(std::string(d), dl + "/");
  KWO_BrowserDeleteBuffer(&d);
  KWO_BrowserHideDownloadDialog(g_a, 1);
  size_t m = Mark();
  KWO_BrowserLoadURL(g_a, (g_base + "/download").c_str());
  ASSERT_TRUE(PumpUntil([&] { return MatchedInOrder(m, {{10, dl + "/*"}, {11, dl + "/*"}}) == 2; })) << Dump(m);
  // The name "../x" stays inside the directory, whatever chromium suggests.
  std::string saved;
  for (size_t i = m; i < g_events.size(); ++i)
    if (g_events[i].type == KWO_BROWSER_EVENT_DOWNLOAD_END) saved = g_events[i].value;
  // The assertion above guarantees an end event whose path starts with dl and a slash, so the
  // offset lies within the string.
  std::string name = saved.substr(dl.size() + 1);
  EXPECT_TRUE(name == "x" || name == "_x") << saved;
  EXPECT_EQ(ReadFile(saved), "0123456789abcdefghij");
  EXPECT_FALSE(Exists(g_scratch + "/x"));
  // There must be exactly one start event, and its second text is the address the file came from.
  // The id is kept to show that the next download gets a different one.
  int starts = 0, first_id = 0;
  for (size_t i = m; i < g_events.size(); ++i)
    if (g_events[i].type == KWO_BROWSER_EVENT_DOWNLOAD_START) {
      ++starts;
      first_id = g_events[i].number;
      EXPECT_EQ(g_events[i].text, g_base + "/download");
    }
  EXPECT_EQ(starts, 1);
  // A second, long download, cancelled: its end event still comes.
  m = Mark();
  KWO_BrowserLoadURL(g_a, (g_base + "/bigdownload").c_str());
  // The start event is where the download's id comes from, so the cancel has to wait for it.
  ASSERT_TRUE(WaitEvent(m, &g_widget_a, KWO_BROWSER_EVENT_DOWNLOAD_START, dl + "/big.bin")) << Dump(m);
  int big_id = 0;
  for (size_t i = m; i < g_events.size(); ++i)
    if (g_events[i].type == KWO_BROWSER_EVENT_DOWNLOAD_START) big_id = g_events[i].number;
  EXPECT_NE(big_id, first_id);
  KWO_BrowserCancelDownload(g_a, static_cast<uint32_t>(big_id));
  // By now the download has already been cancelled by id; cancelling everything, even twice, must
  // do no harm.
  KWO_BrowserCancelAllDownloads(g_a);
  KWO_BrowserCancelAllDownloads(g_a);
  ASSERT_TRUE(WaitEvent(m, &g_widget_a, KWO_BROWSER_EVENT_DOWNLOAD_END, dl + "/big.bin")) << Dump(m);
  EXPECT_FALSE(Exists(dl + "/big.bin"));
  // Blanks only: back to the default directory.
  KWO_BrowserSetDownloadDirectory(g_a, "  ");
  EXPECT_EQ(KWO_BrowserGetDownloadDirectory(g_a, &d), 0);
  EXPECT_EQ(d, nullptr);
}

TEST(BrowserHarness, H_CaptureFrameGivesPngOfTheWidgetSize) {
  char *png = nullptr;
  int n = KWO_BrowserCaptureFrame(g_a, &png);
  // A PNG opens with 8 signature bytes, then the first chunk's length and type at 4 bytes each, so
  // width starts at byte 16 and height at 20. More than 24 bytes are needed to read both.
  ASSERT_GT(n, 24);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(png);
  EXPECT_EQ(memcmp(p, "\x89PNG\r\n\x1a\n", 8), 0);
  // PNG numbers are big-endian: 00 00 01 40 gives 256 + 64 = 320. The bytes are read as unsigned
  // so that values above 127 aren't sign-extended.
  auto be32 = [](const unsigned char *q) {
    return (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | uint32_t(q[3]);
  };
  uint32_t w = be32(p + 16), h = be32(p + 20);
  EXPECT_EQ(w, 320u);
  EXPECT_EQ(h, 240u);
  KWO_BrowserDeleteBuffer(&png);
  EXPECT_EQ(KWO_BrowserCaptureFrame(99, &png), 0);
}

TEST(BrowserHarness, I_SecondBrowserAndClose) {
  KWO_BrowserRect r{0, 0, 200, 100};
  size_t m = Mark();
  // Ids count up from 1, and the pop-up of the D test took none, so this one is 2. The null
  // address must load an empty HTML page. The colour 0xff00c080 is alpha, red, green, blue: the
  // pixel checked below has to be 0, 192, 128.
  int b = KWO_BrowserCreate(nullptr, &r, nullptr, 0xff00c080, g_user.c_str(), &g_widget_b);
  ASSERT_EQ(b, 2);
  const std::string blank = "data:text/html,%3Chtml%3E%3C%2Fhtml%3E";
  ASSERT_TRUE(WaitEvent(m, &g_widget_b, 2, blank)) << Dump(m);
  // A page that paints no background shows the widget's colour; Pillow
  // reads the pixel back.
  char *png = nullptr;
  int n = KWO_BrowserCaptureFrame(b, &png);
  ASSERT_GT(n, 0);
  // The length is passed explicitly because PNG data contains zero bytes, at which a plain C
  // string would end.
  WriteFile(g_scratch + "/b.png", std::string(png, static_cast<size_t>(n)));
  KWO_BrowserDeleteBuffer(&png);
  std::string check = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
                      "sys.exit(0 if im.size == (200, 100) and im.getpixel((100, 50)) == (0, 192, 128) else 1)\" " +
                      g_scratch + "/b.png";
  EXPECT_EQ(system(check.c_str()), 0);
  int ids[4] = {0, 0, 0, 0};
  // A null array asks for the count alone; the second call fills in the ids, and the array must
  // have room for all of them.
  ASSERT_EQ(KWO_BrowserGetAllIdentifiers(nullptr), 2);
  ASSERT_EQ(KWO_BrowserGetAllIdentifiers(ids), 2);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);
  // The download settings are shared by every browser.
  KWO_BrowserSetDownloadDirectory(b, "/tmp/shared");
  char *d = nullptr;
  // Set through one browser and read through the other: "/tmp/shared" has 11 characters and the
  // added slash makes 12.
  EXPECT_EQ(KWO_BrowserGetDownloadDirectory(g_a, &d), 12);
  KWO_BrowserDeleteBuffer(&d);
  // Closing finishes only while messages are pumped, so the count is polled until it drops to 1.
  // After that the id counts as unknown, and asking for its address answers 0.
  KWO_BrowserClose(b);
  EXPECT_EQ(KWO_BrowserHasActiveBrowser(), 1);
  ASSERT_TRUE(PumpUntil([] { return KWO_BrowserGetAllIdentifiers(nullptr) == 1; }));
  EXPECT_NE(ReadFile(g_log).find("OnBeforeClose: 2"), std::string::npos);
  char *u = nullptr;
  EXPECT_EQ(KWO_BrowserGetURL(b, &u), 0);
  EXPECT_EQ(u, nullptr);
}

// Has to stay last: after the shutdown this process can't create a browser again, and the attempt
// must answer 0 and leave its reason in the log.
TEST(BrowserHarness, Z_ShutdownThenCreateAnswersZero) {
  KWO_BrowserShutdown();
  EXPECT_EQ(KWO_BrowserHasActiveBrowser(), 0);
  KWO_BrowserRect r{0, 0, 200, 100};
  EXPECT_EQ(KWO_BrowserCreate(nullptr, &r, nullptr, 0, g_user.c_str(), &g_widget_a), 0);
  EXPECT_NE(ReadFile(g_log).find("[Error]: KWOBrowserCache.cpp"), std::string::npos);
  EXPECT_NE(ReadFile(g_log).find("KWOBrowserHandler has been destroyed. Shutdown in progress."), std::string::npos);
  KWO_BrowserShutdown();  // twice is harmless
}

}  // namespace
