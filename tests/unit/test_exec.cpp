// Internals of the executive area that the language cannot reach: the
// command-line processor, the recall ring, host-callback registration, exit
// handlers and the path helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"

namespace {

struct Argv {
  std::vector<std::string> words;
  std::vector<char *> ptrs;
  int argc;
  explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
    for (auto &s : words) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    argc = (int)words.size();
  }
  char **argv() { return ptrs.data(); }
};

const char *process(Argv &a, uint32_t *opts, char **save, char **stmt) {
  return KWO_CmdLineProcess(&a.argc, a.argv(), opts, save, stmt);
}

}  // namespace

TEST(CmdLine, OptionsAreRemovedAndBitsSet) {
  Argv a({"kwo", "-quiet", "batch.pro", "-32"});
  uint32_t opts = 99;
  char *save = nullptr, *stmt = nullptr;
  EXPECT_EQ(process(a, &opts, &save, &stmt), nullptr);
  EXPECT_EQ(a.argc, 2);
  EXPECT_STREQ(a.argv()[1], "batch.pro");
  EXPECT_EQ(opts, (uint32_t)KWO_INIT_QUIET);
  EXPECT_EQ(save, nullptr);
  EXPECT_EQ(stmt, nullptr);
}

TEST(CmdLine, RuntimeSaveFileDefaultsAndValue) {
  struct Case {
    const char *arg;
    const char *want;
  } cases[] = {{"-rt", "runtime.sav"}, {"-rt=app.sav", "app.sav"}};
  for (const auto &c : cases) {
    Argv a({"kwo", c.arg});
    uint32_t opts = 0;
    char *save = nullptr, *stmt = nullptr;
    ASSERT_EQ(process(a, &opts, &save, &stmt), nullptr) << c.arg;
    ASSERT_NE(save, nullptr) << c.arg;
    EXPECT_STREQ(save, c.want);
    EXPECT_TRUE(opts & KWO_INIT_RUNTIME);
    EXPECT_EQ(a.argc, 1);
  }
}

TEST(CmdLine, ErrorsAndExclusions) {
  struct Case {
    std::vector<std::string> args;
    const char *want;
  } cases[] = {
      {{"kwo", "-quiet=1"}, "-quiet option does not accept the '=' syntax."},
      {{"kwo", "-e"}, "-e must be followed by an KWO statement argument."},
      {{"kwo", "-arg"}, "-arg must be followed by a user argument."},
      {{"kwo", "-kwo_path"}, "-kwo_path preference option must be followed by a value argument."},
      {{"kwo", "-e", "print,1", "f.pro"}, "-e option cannot be specified with batch files"},
  };
  for (auto &c : cases) {
    Argv a(c.args);
    uint32_t opts = 0;
    char *save = nullptr, *stmt = nullptr;
    const char *err = process(a, &opts, &save, &stmt);
    ASSERT_NE(err, nullptr) << c.want;
    EXPECT_STREQ(err, c.want);
  }
  Argv b({"kwo", "-e", "print,1", "-rt"});
  uint32_t opts = 0;
  char *save = nullptr, *stmt = nullptr;
  EXPECT_NE(process(b, &opts, &save, &stmt), nullptr);
}

TEST(CmdLine, StatementUserArgsPreferenceAndUnknown) {
  Argv a({"kwo", "-KWO_MORE", "0", "-e", "print, 1", "-args", "a", "-b", "c"});
  uint32_t opts = KWO_INIT_RUNTIME;
  char *save = nullptr, *stmt = nullptr;
  ASSERT_EQ(process(a, &opts, &save, &stmt), nullptr);
  ASSERT_NE(stmt, nullptr);
  EXPECT_STREQ(stmt, "print, 1");
  EXPECT_FALSE(opts & KWO_INIT_RUNTIME);
  EXPECT_EQ(a.argc, 1);
  char **args = nullptr;
  int n = KWO_CmdLineUserArgs(&args);
  ASSERT_GE(n, 3);
  EXPECT_STREQ(args[n - 3], "a");
  EXPECT_STREQ(args[n - 2], "-b");
  EXPECT_STREQ(args[n - 1], "c");
  ASSERT_NE(KWO_CmdLinePrefValue("KWO_MORE"), nullptr);
  EXPECT_STREQ(KWO_CmdLinePrefValue("KWO_MORE"), "0");

  Argv u({"kwo", "file.pro", "-what"});
  ASSERT_NE(KWO_CmdLineCheckUnknown(u.argc, u.argv()), nullptr);
  EXPECT_STREQ(KWO_CmdLineCheckUnknown(u.argc, u.argv()), "-what option not recognized.");
  Argv ok({"kwo", "file.pro"});
  EXPECT_EQ(KWO_CmdLineCheckUnknown(ok.argc, ok.argv()), nullptr);
}

TEST(Rbuf, RecallOrderResizeAndTimestamps) {
  // no history file; a ring of 3 entries
  setenv("KWO_RBUF_PERSIST", "0", 1);
  ASSERT_EQ(KWO_RbufResize(3), 1);
  KWO_RbufClear();
  ASSERT_EQ(KWO_RbufGetState()->size, 3);
  for (const char *c : {"a", "b", "c", "d"}) KWO_RbufAdd(c);
  KWO_RbufReset();
  std::vector<std::string> got;
  for (int i = 0; i < 4; i++) {
    KWO_STRING *e = KWO_RbufRecall(-1);
    got.push_back(e ? e->s : "<null>");
  }
  EXPECT_EQ(got, (std::vector<std::string>{"d", "c", "b", "<null>"}));
  got.clear();
  for (int i = 0; i < 4; i++) {
    KWO_STRING *e = KWO_RbufRecall(1);
    got.push_back(e ? e->s : "<null>");
  }
  EXPECT_EQ(got, (std::vector<std::string>{"b", "c", "d", "<null>"}));
  EXPECT_EQ(KWO_RbufRecall(0), nullptr);

  // duplicates and pasted prompts
  KWO_RbufAdd("d");
  KWO_RbufAdd("KWO>   e");
  KWO_RbufReset();
  KWO_STRING *e = KWO_RbufRecall(-1);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->s, "e");
  // the hidden timestamp: stored length counts " <!-- dd-Mmm-yyyy hh:mm:ss.00 -->"
  EXPECT_EQ(e->slen, (int)std::strlen("e <!-- 06-Dec-2025 10:11:12.00 -->"));
  std::string ts = KWO_RbufGetCurrentTimestamp();
  EXPECT_EQ(ts.rfind(" <!-- ", 0), 0u);
  EXPECT_EQ(ts.substr(ts.size() - 4), " -->");
  KWO_Rbuf_Unhide_Timestamp(e);
  EXPECT_EQ((int)std::strlen(e->s), e->slen);
  KWO_Rbuf_Hide_Timestamp(e);
  EXPECT_STREQ(e->s, "e");
  e = KWO_RbufRecall(-1);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->s, "d");

  // shrinking keeps the newest commands, newest recalled first
  ASSERT_EQ(KWO_RbufResize(2), 1);
  KWO_RbufReset();
  e = KWO_RbufRecall(-1);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->s, "e");
  e = KWO_RbufRecall(-1);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->s, "d");
  EXPECT_EQ(KWO_RbufRecall(-1), nullptr);
  EXPECT_EQ(KWO_RbufResize(0), 0);
  EXPECT_EQ(KWO_RbufResize(2), 1);
}

namespace {
int g_calls[3];
int g_order[3];
int g_seq = 0;
void h0() { g_order[0] = ++g_seq, g_calls[0]++; }
void h1() { g_order[1] = ++g_seq, g_calls[1]++; }
void h2() { g_order[2] = ++g_seq, g_calls[2]++; }
int dialog_no() { return 0; }
int dialog_yes() { return 1; }
}  // namespace

TEST(ExitHandlers, LastRegisteredFirstOnceEach) {
  g_seq = 0;
  for (int i = 0; i < 3; i++) g_calls[i] = g_order[i] = 0;
  void *n0 = KWO_ExitRegister(h0);
  ASSERT_NE(n0, nullptr);
  EXPECT_EQ(KWO_ExitRegister(h0), n0);
  KWO_ExitRegister(h1);
  KWO_ExitRegister(h2);
  KWO_ExitUnregister(h1);
  KWO_ExitRunAll();
  KWO_ExitRunAll();
  EXPECT_EQ(g_calls[0], 1);
  EXPECT_EQ(g_calls[1], 0);
  EXPECT_EQ(g_calls[2], 1);
  EXPECT_LT(g_order[2], g_order[0]);
}

TEST(Uicb, RegistrationReturnsPreviousAndDefaults) {
  EXPECT_EQ(KWO_UicbResetSessionDialog(), 1);  // no host: go ahead
  EXPECT_EQ(KWO_UicbRegResetSessionDialog(dialog_no), nullptr);
  EXPECT_EQ(KWO_UicbResetSessionDialog(), 0);
  EXPECT_EQ(KWO_UicbRegResetSessionDialog(dialog_yes), dialog_no);
  EXPECT_EQ(KWO_UicbRegResetSessionDialog(nullptr), dialog_yes);
  EXPECT_EQ(KWO_UicbResetSessionDialog(), 1);
  EXPECT_EQ(KWO_UicbXGetConnectFD(), -1);
  EXPECT_EQ(KWO_UicbXSelect(nullptr), 1);
  EXPECT_EQ(KWO_UicbKWONotify("x", nullptr, nullptr), 0);
  char buf[8] = "junk";
  KWO_UicbGetKbrd(0, 0, buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(KWO_UicbHaveRingBell(), 0);
}

TEST(Paths, DirnameBasenameNormalize) {
  char out[KWO_PATH_BUFSIZE];
  struct D {
    int mark;
    const char *in, *want;
  } dirs[] = {{0, "a", "."}, {1, "a", "./"}, {0, "/a", "/"}, {0, "/", "/"},
              {0, "/x/y.pro", "/x"}, {1, "/x/y.pro", "/x/"}, {0, "x//y/", "x"}};
  for (const auto &d : dirs) EXPECT_STREQ(KWO_FilePathDirname(d.mark, 1, d.in, out), d.want) << d.in;
  EXPECT_STREQ(KWO_FilePathBasename("/a/b.pro/", ".PRO", 0, out), "b");
  EXPECT_STREQ(KWO_FilePathBasename("/a/b.pro/", ".PRO", 1, out), "b.pro");
  EXPECT_STREQ(KWO_FilePathBasename("/a/b.pro", ".pro", 1, out), "b");
  EXPECT_STREQ(KWO_FilePathBasenameStart("a/b/", 1), "b/");
  struct N {
    const char *in, *want;
    int changed;
  } norms[] = {{"x/a/../b", "x/b", 1}, {"a/../b", "a/../b", 0}, {"../../x", "../../x", 0},
               {"/a/./b//c/", "/a/b/c", 1}, {"/a/..", "/", 1}, {"./x", "x", 1}, {"/", "/", 0}};
  for (const auto &n : norms) {
    std::snprintf(out, sizeof out, "%s", n.in);
    EXPECT_EQ(KWO_FilePathNormalize(out, 0), n.changed) << n.in;
    EXPECT_STREQ(out, n.want) << n.in;
  }
  std::snprintf(out, sizeof out, "a/../b");
  EXPECT_EQ(KWO_FilePathNormalize(out, 1), 0);
  EXPECT_EQ(KWO_FilePathIsAbsolute("/x"), 1);
  EXPECT_EQ(KWO_FilePathIsAbsolute("x/y"), 0);
}

TEST(Paths, SegmentsComposeAndSearch) {
  const char *list = ":  a : :b";
  const char *cur = list;
  char out[KWO_PATH_BUFSIZE];
  std::vector<std::string> got;
  while (KWO_FilePathGetNextSegment(7, &cur, out)) got.push_back(out);
  EXPECT_EQ(got, (std::vector<std::string>{"a/", "b/"}));
  cur = "x::y";
  got.clear();
  while (KWO_FilePathGetNextSegment(KWO_PATHSEG_DIR, &cur, out)) got.push_back(out);
  EXPECT_EQ(got, (std::vector<std::string>{"x/", ".", "y/"}));

  const char *subs[] = {"s1", "s2"};
  EXPECT_STREQ(KWO_FilePathFromRoot(0, out, "/r/", "f", "txt", 2, subs), "/r/s1/s2/f.txt");
  EXPECT_STREQ(KWO_FilePathFromRoot(KWO_PATHC_NO_DOT, out, "/r", "f", "_x", 0, nullptr), "/r/f_x");
  EXPECT_STREQ(KWO_FilePathFromRoot(0, out, "", "f", nullptr, 0, nullptr), "/f");

  char dir[] = "/tmp/kwo_path_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string f = std::string(dir) + "/found.sav";
  FILE *fp = std::fopen(f.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  std::fclose(fp);
  std::string longdir(2000, 'z');
  std::string search = longdir + ":/nonexistent:" + dir;
  const char *exts[] = {"pro", "sav"};
  int idx = -1;
  ASSERT_EQ(KWO_FilePathSearchList(0, out, "found", exts, 2, &idx, 0, search.c_str()), 1);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(std::string(out), f);
  EXPECT_EQ(KWO_FilePathSearchList(0, out, "missing", exts, 2, &idx, 0, search.c_str()), 0);
  std::remove(f.c_str());
  rmdir(dir);
}

namespace {
std::string make_dir(const char *tag) {
  std::string t = std::string("/tmp/kwo_cache_") + tag + "_XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}
void touch(const std::string &p) {
  FILE *f = std::fopen(p.c_str(), "w");
  if (f) std::fclose(f);
}
}  // namespace

TEST(PathCache, NamesMarkerRelativeAndDisable) {
  KWO_PathCacheEnable(1);
  KWO_PathCacheClear();
  std::string d = make_dir("a");
  ASSERT_FALSE(d.empty());
  touch(d + "/one.pro");
  touch(d + "/two.SAV");
  touch(d + "/three.txt");
  KWO_PATHCACHE_DIR *rec = nullptr;
  ASSERT_EQ(KWO_PathCacheLoadDir(d.c_str(), &rec, MSG_RET, nullptr), 1);
  char out[KWO_PATH_BUFSIZE];
  EXPECT_EQ(KWO_PathCacheDirLookup(rec, "one.pro", out), 1);
  EXPECT_EQ(std::string(out), d + "/one.pro");
  EXPECT_EQ(KWO_PathCacheDirLookup(rec, "two.SAV", nullptr), 1);
  EXPECT_EQ(KWO_PathCacheDirLookup(rec, "three.txt", nullptr), 0);
  // a file added later is not seen until the cache is cleared
  touch(d + "/late.pro");
  KWO_PATHCACHE_DIR *again = nullptr;
  EXPECT_EQ(KWO_PathCacheLoadDir((d + "/").c_str(), &again, MSG_RET, nullptr), 1);
  EXPECT_EQ(again, rec);
  EXPECT_EQ(KWO_PathCacheDirLookup(again, "late.pro", nullptr), 0);
  KWO_PathCacheClear();
  ASSERT_EQ(KWO_PathCacheLoadDir(d.c_str(), &rec, MSG_RET, nullptr), 1);
  EXPECT_EQ(KWO_PathCacheDirLookup(rec, "late.pro", nullptr), 1);

  // the marker file makes a directory uncachable, in any letter case
  std::string m = make_dir("m");
  touch(m + "/x.pro");
  touch(m + "/kwo_nocache");
  EXPECT_EQ(KWO_PathCacheLoadDir(m.c_str(), &rec, MSG_RET, nullptr), 0);
  EXPECT_EQ(KWO_PathCacheDirLookup(rec, "x.pro", nullptr), 0);
  EXPECT_EQ(KWO_PathCacheLoadDir(m.c_str(), &rec, MSG_RET, nullptr), 0);

  // relative directories are never cached; a disabled cache caches nothing
  EXPECT_EQ(KWO_PathCacheLoadDir(".", &rec, MSG_RET, nullptr), 0);
  EXPECT_EQ(KWO_PathCacheEnable(0), 1);
  EXPECT_EQ(KWO_PathCacheGetDir(d.c_str(), &rec, MSG_RET, nullptr), 1);
  EXPECT_EQ(KWO_PathCacheEnable(1), 0);
  KWO_PathCacheClear();
  for (const char *f : {"/one.pro", "/two.SAV", "/three.txt", "/late.pro"}) std::remove((d + f).c_str());
  for (const char *f : {"/x.pro", "/kwo_nocache"}) std::remove((m + f).c_str());
  rmdir(d.c_str());
  rmdir(m.c_str());
}

#include "runtime/longjump.h"

TEST(Frames, ResizeKeepsCellsAndRefusesShrinking) {
  KWO_INIT_OPTIONS o{};
  o.options = KWO_INIT_QUIET;
  ASSERT_EQ(KWO_Initialize(&o), 1);
  ASSERT_EQ(KWO_ExecuteStr("kwo_unit_resize = 17L"), 1);
  KWO_FRAME *f = KWO_FrameMain;
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(KWO_FrameCurrent, f);
  KWO_VARIABLE *v = KWO_FindNamedVariable("KWO_UNIT_RESIZE", 0);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->type, TYP_LONG);
  int n = f->n_locals;
  KWO_FrameResize(n + 100, 0, 0, nullptr);
  EXPECT_EQ(f->n_locals, n + 100);
  v = KWO_FindNamedVariable("KWO_UNIT_RESIZE", 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, TYP_LONG);
  EXPECT_EQ(v->value.l, 17);
  EXPECT_THROW(KWO_FrameResize(1, 0, 0, nullptr), kwo::LongJump);
  EXPECT_EQ(f->n_locals, n + 100);
}

namespace {
std::string g_notified;
int64_t notify_cb(const char *name, KWO_VARIABLE *v1, KWO_VARIABLE *v2) {
  g_notified = std::string(name) + (v1 ? "+v1" : "") + (v2 ? "+v2" : "");
  return 42;
}
}  // namespace

TEST(Kwonotify, HostCallbackAndArgumentChecks) {
  KWO_INIT_OPTIONS o{};
  o.options = KWO_INIT_QUIET;
  ASSERT_EQ(KWO_Initialize(&o), 1);
  KWO_UicbRegKWONotify(notify_cb);
  ASSERT_EQ(KWO_ExecuteStr("kwo_unit_nt = kwonotify('ping', 1, 2.5)"), 1);
  KWO_VARIABLE *v = KWO_FindNamedVariable("KWO_UNIT_NT", 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, TYP_LONG64);
  EXPECT_EQ(v->value.l64, 42);
  EXPECT_EQ(g_notified, "ping+v1+v2");
  struct Case {
    const char *stmt;
    const char *want;
  } cases[] = {
      {"kwo_unit_nt = kwonotify(5)", "Notification identifier must be a string."},
      {"kwo_unit_nt = kwonotify('', 1)", "Notification identifier must be a string."},
      {"kwo_unit_nt = kwonotify('a', {t:1})", "Unsupported data type for notification parameter 1."},
      {"kwo_unit_nt = kwonotify('a', 1, [1, 2])", "Unsupported data type for notification parameter 2."},
  };
  for (const auto &c : cases) {
    KWO_MessageResetSysvErrorState();
    KWO_ExecuteStr(c.stmt);
    KWO_MSG_ERRSTATE *es = KWO_MessageLastError();
    ASSERT_NE(es, nullptr) << c.stmt;
    EXPECT_NE(std::string(es->msg).find(c.want), std::string::npos) << c.stmt << ": " << es->msg;
  }
  KWO_UicbRegKWONotify(nullptr);
}

// Shutdown retires the compiled-code state once: the frames and the main
// program record are dropped, the user routine trees go, and a second call
// still answers the exit status. Runs in a child process, since the library
// cannot be used afterwards.
TEST(Cleanup, RetiresFramesMainProgramAndRoutineTrees) {
  KWO_INIT_OPTIONS o{};
  o.options = KWO_INIT_QUIET;
  ASSERT_EQ(KWO_Initialize(&o), 1);
  EXPECT_EXIT(
      {
        int bad = 0;
        if (KWO_ExecuteStr("kwo_unit_cleanup = [1, 2, 3]") != 1) bad |= 1;
        if (!KWO_FrameMain || !KWO_RBtreeUserProcedures || !KWO_RBtreeUserFunctions) bad |= 2;
        KWO_InterpExitStatus = 7;
        if (KWO_Cleanup(1) != 7) bad |= 4;
        if (KWO_FrameMain || KWO_FrameCurrent) bad |= 8;
        if (KWO_MainProgram.name) bad |= 16;
        if (KWO_RBtreeUserProcedures || KWO_RBtreeUserFunctions) bad |= 32;
        if (KWO_Cleanup(1) != 7) bad |= 64;
        std::fflush(nullptr);
        std::_Exit(bad);
      },
      ::testing::ExitedWithCode(0), "");
}
