// The file-system layer: pattern compilation and segment matching, the walk
// over a scratch tree, environment and tilde expansion, status tests, copy,
// move and delete option bits, making directories, line counting and stream
// copying.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kwo_test_env.h"

namespace {

using kwo_test::TempSession;

// Checks the pattern compiler and matcher on their own, then the directory walk, path expansion
// and the operations that change files. Most tests run a table of cases, with render turning
// compiled codes into readable text and collect gathering the paths that KWO_Glob reports through
// a void pointer. FileOpsScratch gives each of its tests a new directory under /tmp, and its
// helpers resolve names against root, so redirecting root moves them all at once. Operations run
// with MSG_SUPPRESS, so failures come back as a return value and, where asked for, an error record
// whose codes are compared.
std::string render(const std::string &pattern, int protect, KWO_GLOB_FLAGS opt) {
  KWO_GLOB_CODE codes[KWO_GLOB_CODE_MAX];
  // The loop below runs to the returned count and does not look for a terminator.
  int n = KWO_GlobCompile(pattern.c_str(), protect, opt, codes);
  std::string r;
  for (int i = 0; i < n; i++) {
    switch (codes[i]) {
      case KWO_GLOB_C_ANYRUN: r += "<*>"; break;
      case KWO_GLOB_C_ANYONE: r += "<?>"; break;
      case KWO_GLOB_C_SETBEGIN: r += "<[>"; break;
      case KWO_GLOB_C_SETNOT: r += "<!>"; break;
      case KWO_GLOB_C_RANGE: r += "<->"; break;
      case KWO_GLOB_C_SETEND: r += "<]>"; break;
      // Anything that is not a special code is a literal character. Special codes are printed in
      // angle brackets, so a literal "[" and the start of a set cannot be confused.
      default: r += (char)codes[i];
    }
  }
  return r;
}

TEST(FileOpsGlob, Compile) {
  // protect is the number of leading characters taken literally: with 2, "*?x*" keeps "*?" as text
  // and only the last star is special. A run of stars collapses into one. "]" directly after the
  // opening and "-" just before the end are ordinary members, and a "[" that is never closed is
  // plain text. A backslash quotes only under KWO_GLOB_QUOTE; without it, it is a literal and the
  // star after it stays special.
  struct Case {
    const char *pattern;
    int protect;
    KWO_GLOB_FLAGS opt;
    const char *want;
  } cases[] = {
      {"a*b", 0, 0, "a<*>b"},
      {"a***b", 0, 0, "a<*>b"},
      {"?x", 0, 0, "<?>x"},
      {"[abc]", 0, 0, "<[>abc<]>"},
      {"[!a-c]", 0, 0, "<[><!>a<->c<]>"},
      {"[^x]", 0, 0, "<[><!>x<]>"},
      {"[]a]", 0, 0, "<[>]a<]>"},
      {"[a-]", 0, 0, "<[>a-<]>"},
      {"a[b", 0, 0, "a[b"},
      {"d/*.c", 0, 0, "d/<*>.c"},
      {"\\*x", 0, KWO_GLOB_QUOTE, "*x"},
      {"\\*x", 0, 0, "\\<*>x"},
      {"a\\", 0, KWO_GLOB_QUOTE, "a\\"},
      {"[\\]]", 0, KWO_GLOB_QUOTE, "<[>]<]>"},
      {"\\[a]", 0, KWO_GLOB_QUOTE, "[a]"},
      {"*?x*", 2, 0, "*?x<*>"},
      {"", 0, 0, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(render(c.pattern, c.protect, c.opt), c.want) << c.pattern;
}

TEST(FileOpsGlob, MatchSegments) {
  // The whole name has to be used up, so "ab" does not match "abc". A star must be able to give
  // way: for "*a" against "aaa" it has to cover the first two letters, as stopping at the first
  // "a" would leave text over.
  struct Case {
    const char *pattern;
    const char *name;
    KWO_GLOB_FLAGS opt;
    int want;
  } cases[] = {
      {"*.txt", "a.txt", 0, 1},      {"*.TXT", "a.txt", 0, 0},        {"*.TXT", "a.txt", KWO_GLOB_NOCASE, 1},
      {"[A-C]x", "bx", KWO_GLOB_NOCASE, 1}, {"[A-C]x", "bx", 0, 0},   {"a*b*c", "aXXbYYc", 0, 1},
      {"a*b*c", "aXXbYY", 0, 0},     {"a*b", "a", 0, 0},              {"?", "", 0, 0},
      {"*", "", 0, 1},               {"[!a]", "b", 0, 1},             {"[!a]", "a", 0, 0},
      {"[]]", "]", 0, 1},            {"a?c", "abc", 0, 1},            {"a?c", "ac", 0, 0},
      {"*a", "aaa", 0, 1},           {"[a-c][0-9]", "c7", 0, 1},      {"[a-c][0-9]", "d7", 0, 0},
      {"ab", "abc", 0, 0},           {"*.*", "noext", 0, 0},
  };
  for (const Case &c : cases) {
    KWO_GLOB_CODE codes[KWO_GLOB_CODE_MAX];
    int n = KWO_GlobCompile(c.pattern, 0, c.opt, codes);
    // The state repeats the options given to the compiler, so that case folding applies to pattern
    // and name alike.
    KWO_GLOB_STATE st{c.opt, nullptr, nullptr, nullptr};
    // The codes are passed as a half-open range, with codes + n just past the last one.
    EXPECT_EQ(KWO_GlobMatch(c.name, codes, codes + n, &st), c.want) << c.pattern << " vs " << c.name;
  }
}

// A scratch directory removed at the end of each test.
class FileOpsScratch : public TempSession {
 protected:
  std::string root;
  void SetUp() override {
    TempSession::SetUp();
    // mkdtemp writes the final name into its argument, so this has to be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/kwo_fileops_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  // Reverses SetUp: the scratch tree goes first and the session last. A test that changed the
  // working directory has to change back before this runs.
  void TearDown() override {
    std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    TempSession::TearDown();
  }
  std::string p(const std::string &rel) const { return root + "/" + rel; }
  void file(const std::string &rel, const std::string &text = "") const {
    // The temporary stream is closed at the end of the statement, so the contents are in the file
    // before the next call looks at it. Existing contents are replaced.
    std::ofstream(p(rel), std::ios::binary) << text;
  }
  void dir(const std::string &rel) const { ASSERT_EQ(mkdir(p(rel).c_str(), 0755), 0) << rel; }
  // A file that cannot be opened reads as an empty string, so absence has to be tested with
  // exists().
  std::string read(const std::string &rel) const {
    std::ifstream in(p(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string &rel) const {
    struct stat sb;
    // lstat looks at a link itself, so a link counts as present even if its target is gone.
    return lstat(p(rel).c_str(), &sb) == 0;
  }
};

struct Found {
  // prefix is the number of characters cut from the front of each path, and a stop_after of 0
  // means no limit.
  std::vector<std::string> names;
  size_t prefix;
  size_t stop_after = 0;
};

int collect(const char *path, void *user) {
  auto *f = static_cast<Found *>(user);
  std::string s(path);
  // A path shorter than the prefix is kept whole, because substr throws when its start lies past
  // the end.
  f->names.push_back(s.size() >= f->prefix ? s.substr(f->prefix) : s);
  // A nonzero answer ends the walk. With stop_after = 1 that happens at the first name.
  return f->stop_after && f->names.size() >= f->stop_after;
}

std::string joined(std::vector<std::string> v, bool sort) {
  // Works on a copy, so sorting here leaves the caller's list in the order of discovery.
  if (sort) std::sort(v.begin(), v.end());
  std::string r;
  for (auto &s : v) r += (r.empty() ? "" : " ") + s;
  return r;
}

TEST_F(FileOpsScratch, GlobWalk) {
  for (const char *f : {"a1.txt", "a2.pro", "b1.pro", ".hidden", "q[1"}) file(f);
  dir("sub");
  dir("sub/deep");
  for (const char *f : {"sub/c.txt", "sub/D.TXT", "sub/deep/e.txt"}) file(f);
  // Directory order is not fixed, so most rows are sorted before comparing. The brace rows without
  // sorting check that alternatives come in written order: "{b,a}*.pro" gives b1.pro before
  // a2.pro. KWO_GLOB_PERIOD lets a star match .hidden, and only KWO_GLOB_ALLDOTS adds "." and
  // "..". KWO_GLOB_NOCHECK returns the pattern itself when nothing matches.
  struct Case {
    const char *pattern;
    KWO_GLOB_FLAGS opt;
    bool sort;
    const char *want;
  } cases[] = {
      {"*", 0, true, "a1.txt a2.pro b1.pro q[1 sub"},
      {"*", KWO_GLOB_PERIOD, true, ".hidden a1.txt a2.pro b1.pro q[1 sub"},
      {"*", KWO_GLOB_ALLDOTS, true, ". .. .hidden a1.txt a2.pro b1.pro q[1 sub"},
      {".*", 0, true, ".hidden"},
      {"s*", KWO_GLOB_MARK, true, "sub/"},
      {"{b,a}*.pro", KWO_GLOB_BRACE, false, "b1.pro a2.pro"},
      {"{b,a}*.pro", 0, false, ""},
      {"{a{1,2},b1}.*", KWO_GLOB_BRACE, true, "a1.txt a2.pro b1.pro"},
      {"sub/*.txt", 0, true, "sub/c.txt"},
      {"sub/*.txt", KWO_GLOB_NOCASE, true, "sub/D.TXT sub/c.txt"},
      {"SUB/C.TXT", KWO_GLOB_NOCASE, true, "sub/c.txt"},
      {"*/*/*.txt", 0, true, "sub/deep/e.txt"},
      {"a[12].*", 0, true, "a1.txt a2.pro"},
      {"q[1", 0, true, "q[1"},
      {"nothere", 0, true, ""},
      {"nothere/x*", KWO_GLOB_NOCHECK, true, "nothere/x*"},
      {"x{}y", KWO_GLOB_BRACE | KWO_GLOB_NOCHECK, true, "xy"},
      {"a1.txt/*", 0, true, ""},
      {"sub//c.txt", 0, true, "sub//c.txt"},
  };
  for (const Case &c : cases) {
    Found f{{}, root.size() + 1};
    std::string pat = root + "/" + c.pattern;
    // Protects the scratch path and its slash, so only the part from the table is read as a
    // pattern. The return value is 1 even when nothing matched.
    EXPECT_EQ(KWO_Glob(pat.c_str(), (int)root.size() + 1, c.opt, collect, nullptr, &f), 1) << c.pattern;
    EXPECT_EQ(joined(f.names, c.sort), c.want) << c.pattern << " options " << c.opt;
  }
  // A callback that answers nonzero stops the whole walk.
  Found f{{}, root.size() + 1, 1};
  std::string pat = root + "/*";
  // 0 reports a walk that was cut short, and the one name found before the stop is kept.
  EXPECT_EQ(KWO_Glob(pat.c_str(), 0, 0, collect, nullptr, &f), 0);
  EXPECT_EQ(f.names.size(), 1u);
}

// Directories that cannot be listed (a symbolic link loop): the error
// callback's answer and option KWO_GLOB_ERR decide whether the walk goes on.
struct ErrLog {
  std::vector<int> errs;
  // Handed back to the walk by on_error; a nonzero answer asks it to stop.
  int answer;
};
int on_error(const char *, int err, void *user) {
  auto *l = static_cast<ErrLog *>(user);
  l->errs.push_back(err);
  return l->answer;
}
// KWO_Glob passes one user pointer to both callbacks, so the two records travel together and each
// forwarding function picks its own half.
struct ErrWalk {
  Found found;
  ErrLog log;
};
int err_collect(const char *path, void *user) { return collect(path, &static_cast<ErrWalk *>(user)->found); }
int err_forward(const char *dir, int err, void *user) { return on_error(dir, err, &static_cast<ErrWalk *>(user)->log); }

TEST_F(FileOpsScratch, GlobUnlistable) {
  dir("a");
  dir("c");
  file("a/f");
  file("c/f");
  ASSERT_EQ(symlink("b", p("b").c_str()), 0);  // b -> b: opening it as a directory fails with ELOOP
  // The unlistable b lies between a and c, so "a/f" alone means the walk stopped there. Either
  // KWO_GLOB_ERR or a nonzero answer stops it when a callback is present. Without a callback the
  // walk goes on even under KWO_GLOB_ERR, and no error is logged.
  struct Case {
    KWO_GLOB_FLAGS opt;
    int answer;
    bool with_cb;
    int want_rc;
    const char *want;
    size_t want_errs;
  } cases[] = {
      {0, 0, true, 1, "a/f c/f", 1},
      {KWO_GLOB_ERR, 0, true, 0, "a/f", 1},
      {0, 1, true, 0, "a/f", 1},
      {KWO_GLOB_ERR, 0, false, 1, "a/f c/f", 0},
      {KWO_GLOB_NOCASE, 0, true, 1, "a/f c/f", 1},
      {KWO_GLOB_NOCASE | KWO_GLOB_ERR, 0, true, 0, "a/f", 1},
  };
  for (const Case &c : cases) {
    ErrWalk w{{{}, root.size() + 1}, {{}, c.answer}};
    // Listing order is not fixed: walk a, b, c through braces.
    std::string pat = root + "/{a,b,c}/f";
    int rc = KWO_Glob(pat.c_str(), (int)root.size() + 1, c.opt | KWO_GLOB_BRACE, err_collect,
                      c.with_cb ? err_forward : nullptr, &w);
    EXPECT_EQ(rc, c.want_rc) << c.opt << " " << c.answer;
    EXPECT_EQ(joined(w.found.names, false), c.want) << c.opt << " " << c.answer;
    EXPECT_EQ(w.log.errs.size(), c.want_errs);
    // The row without a callback leaves the log empty, where reading element 0 would be out of
    // range.
    if (!w.log.errs.empty()) {
      EXPECT_EQ(w.log.errs[0], ELOOP);
    }
  }
}

TEST_F(FileOpsScratch, GlobRelativeAndCollect) {
  for (const char *f : {"b.x", "a.x", "c.y"}) file(f);
  // The working directory belongs to the whole process, so it is saved here and restored at the
  // end, before TearDown removes the directory this test moves into.
  char old[KWO_PATH_BUFSIZE];
  ASSERT_TRUE(KWO_FileOpGetWorkingDir(old, MSG_SUPPRESS));
  ASSERT_EQ(chdir(root.c_str()), 0);
  Found f{{}, 0};
  EXPECT_EQ(KWO_Glob("*.x", 0, 0, collect, nullptr, &f), 1);
  EXPECT_EQ(joined(f.names, true), "a.x b.x");
  // "{}" alone is a literal name.
  f.names.clear();
  EXPECT_EQ(KWO_Glob("{}", 0, KWO_GLOB_BRACE | KWO_GLOB_NOCHECK, collect, nullptr, &f), 1);
  EXPECT_EQ(joined(f.names, true), "{}");
  KWO_MEMINT n = -1;
  KWO_VARIABLE *v = KWO_FilePathGlob("*.X", &n);  // folds case, sorts
  EXPECT_EQ(n, 2);
  ASSERT_TRUE(v->flags & VAR_ARRAY);
  auto *s = reinterpret_cast<KWO_STRING *>(v->value.arr->data);
  EXPECT_STREQ(s[0].s, "a.x");
  EXPECT_STREQ(s[1].s, "b.x");
  KWO_Deltmp(v);
  // No match gives a scalar string and not an empty array, so the array flag has to be tested
  // before value.arr is used.
  v = KWO_FilePathGlob("none*", &n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(v->type, TYP_STRING);
  EXPECT_FALSE(v->flags & VAR_ARRAY);
  KWO_Deltmp(v);
  // Growth beyond the first buffer keeps every name.
  for (int i = 0; i < 300; i++) file("m" + std::to_string(1000 + i));
  // The numbers 1000 to 1299 all have four digits, so text order and numeric order agree and the
  // first and last names can be predicted.
  KWO_GLOB_COLLECT *c = new KWO_GLOB_COLLECT;
  KWO_GlobCollectInit(c);
  // Drops the leading "./" that the pattern puts on each path, which is why the result starts with
  // "m1000".
  c->strip_dot = 1;
  EXPECT_EQ(KWO_Glob("./m*", 0, 0, KWO_GlobCollect, nullptr, c), 1);
  EXPECT_EQ(c->n, 300);
  v = KWO_GlobCollectResult(c, 1);
  s = reinterpret_cast<KWO_STRING *>(v->value.arr->data);
  EXPECT_EQ(v->value.arr->n_elts, 300);
  EXPECT_STREQ(s[0].s, "m1000");
  EXPECT_STREQ(s[299].s, "m1299");
  KWO_Deltmp(v);
  delete c;
  ASSERT_EQ(chdir(old), 0);
}

class FileOpsExpand : public TempSession {};

TEST_F(FileOpsExpand, Env) {
  // Three states are needed, since a variable that is set but empty is treated differently from
  // one that is not set.
  setenv("KWO_T_SET", "val", 1);
  setenv("KWO_T_EMPTY", "", 1);
  unsetenv("KWO_T_UNSET");
  // "-" supplies its default only for an unset variable, so "${KWO_T_EMPTY-def}/x" gives "/x",
  // while ":-" also replaces an empty value. With quote on, a backslash keeps "$" from being
  // expanded and stays in the text itself. A "$" without a name after it is left alone.
  struct Case {
    const char *in;
    int quote;
    int ok;
    const char *want;
    int want_changed;
  } cases[] = {
      {"$KWO_T_SET/x", 0, 1, "val/x", 1},
      {"${KWO_T_SET}x", 0, 1, "valx", 1},
      {"${KWO_T_UNSET-def}/x", 0, 1, "def/x", 1},
      {"${KWO_T_EMPTY-def}/x", 0, 1, "/x", 1},
      {"${KWO_T_EMPTY:-d}", 0, 1, "d", 1},
      {"${KWO_T_UNSET:-d}", 0, 1, "d", 1},
      {"$KWO_T_UNSET/x", 0, 1, "/x", 1},
      {"a$/b$", 0, 1, "a$/b$", 0},
      {"plain", 0, 1, "plain", 0},
      {"\\$KWO_T_SET", 1, 1, "\\$KWO_T_SET", 0},
      {"\\$KWO_T_SET", 0, 1, "\\val", 1},
      {"${X:y}", 0, 0, "", 0},
      {"${KWO_T_SET", 0, 0, "", 0},
      {"${1}", 0, 0, "", 0},
  };
  for (const Case &c : cases) {
    char buf[KWO_PATH_BUFSIZE];
    // Expansion happens in place, so the input is copied into a buffer of full path size that
    // leaves room for a longer value.
    std::snprintf(buf, sizeof buf, "%s", c.in);
    int changed = -1;
    int ok = KWO_FilePathExpandEnv(buf, c.quote, &changed, MSG_SUPPRESS);
    EXPECT_EQ(ok, c.ok) << c.in;
    if (ok) {
      EXPECT_STREQ(buf, c.want) << c.in;
      EXPECT_EQ(changed, c.want_changed) << c.in;
    } else {
      // The call takes no error record, so the code is read from the global error state.
      EXPECT_EQ(KWO_MessageGlobalErrstate()->code, KWO_M_ENVVARBADSUB) << c.in;
    }
  }
}

TEST_F(FileOpsExpand, Tilde) {
  std::string home = KWO_FileOpGetHomeDir();
  // With "/" as the home directory, "~/x" must become "/x" and not "//x".
  if (home == "/") home.clear();
  // A tilde counts only at the start, where leading blanks are skipped and kept. An unknown user
  // name leaves the text as it was.
  struct passwd_case {
    const char *in;
    std::string want;
  } cases[] = {
      {"~", home},
      {"~/x", home + "/x"},
      {"  ~/x", "  " + home + "/x"},
      {"~root/x", "/root/x"},
      {"~no_such_user_kwo/x", "~no_such_user_kwo/x"},
      {"a~/x", "a~/x"},
  };
  for (const auto &c : cases) {
    char buf[KWO_PATH_BUFSIZE];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_EQ(KWO_FilePathExpandTilde(buf, nullptr, MSG_SUPPRESS), 1);
    EXPECT_EQ(std::string(buf), c.want) << c.in;
  }
}

TEST_F(FileOpsScratch, PatternPrepare) {
  setenv("KWO_T_DIR", root.c_str(), 1);
  char out[KWO_PATH_BUFSIZE];
  int changed = 0;
  // Variables are expanded and the path is made full, which removes the "./" part. The star has to
  // survive, as the result is still a pattern.
  ASSERT_EQ(KWO_FilePatternPrepare(KWO_GLOB_EXP_ENV | KWO_GLOB_EXP_FULL, 0, "$KWO_T_DIR/./a*", out, &changed,
                                   MSG_SUPPRESS),
            1);
  EXPECT_EQ(std::string(out), root + "/a*");
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(KWO_FilePatternPrepare(KWO_GLOB_EXP_ENV, 0, "${KWO_T_DIR:x}", out, nullptr, MSG_SUPPRESS), 0);
}

TEST_F(FileOpsScratch, StatusTests) {
  file("f", "abc");
  file("e");
  dir("d");
  // Set explicitly, because the mode of a newly created file depends on the umask.
  ASSERT_EQ(chmod(p("f").c_str(), 0640), 0);
  // A 0 in any column leaves that test out, so the first row asks only whether the path exists.
  // With mode 0640 the group-read bit 0040 is found and the bit 0004 for others is not. The zero
  // column asks for an empty file, which e is and the three-byte f is not.
  struct Case {
    const char *path;
    int kind, perm, access, zero;
    int want;
  } cases[] = {
      {"f", 0, 0, 0, 0, 1},
      {"f", KWO_FILEOP_KIND_FILE, 0, 0, 0, 1},
      {"f", KWO_FILEOP_KIND_DIR, 0, 0, 0, 0},
      {"d", KWO_FILEOP_KIND_DIR, 0, 0, 0, 1},
      {"d", KWO_FILEOP_KIND_DIR, 0, KWO_FILEOP_ACC_WRITE, 0, 1},
      {"e", 0, 0, 0, 1, 1},
      {"f", 0, 0, 0, 1, 0},
      {"missing", 0, 0, 0, 0, 0},
      {"f", 0, 0040, 0, 0, 1},
      {"f", 0, 0004, 0, 0, 0},
      {"f", 0, 0, KWO_FILEOP_ACC_READ | KWO_FILEOP_ACC_WRITE, 0, 1},
      {"f", 0, 0, KWO_FILEOP_ACC_EXEC, 0, 0},
  };
  for (const Case &c : cases) {
    int perm = -1;
    EXPECT_EQ(KWO_FileOpTest(p(c.path).c_str(), c.kind, c.perm, c.access, c.zero, 0, 0, &perm, MSG_SUPPRESS), c.want)
        << c.path << " kind " << c.kind << " perm " << c.perm << " access " << c.access;
    // Only f has a mode fixed by this test, so the reported permission is compared for that path
    // alone.
    if (std::strcmp(c.path, "f") == 0) {
      EXPECT_EQ(perm, 0640);
    }
  }
  EXPECT_EQ(KWO_FileOpExists(p("d").c_str()), 1);
  EXPECT_EQ(KWO_FileOpExists(p("nope").c_str()), 0);
  EXPECT_EQ(KWO_FileOpIsWritableDir(p("d").c_str()), 1);
  EXPECT_EQ(KWO_FileOpIsWritableDir(p("f").c_str()), 0);
  KWO_FILEOP_STAT st;
  // A trailing slash on a directory name must not get in the way of the lookup.
  ASSERT_EQ(KWO_FileOpStat((p("d") + "/").c_str(), &st, MSG_SUPPRESS, nullptr), 1);
  EXPECT_EQ(st.kind, KWO_FILEOP_KIND_DIR);
  ASSERT_EQ(KWO_FileOpStat(p("f").c_str(), &st, MSG_SUPPRESS, nullptr), 1);
  EXPECT_EQ(st.size, 3);
  EXPECT_EQ(st.blksize, 4096);
  KWO_MSG_ERRSTATE err;
  EXPECT_EQ(KWO_FileOpStat(p("nope").c_str(), &st, MSG_SUPPRESS, &err), 0);
  // code is the library's own message, while sys_code keeps the system errno that explains it.
  EXPECT_EQ(err.code, KWO_M_FILE_CNTGETSTAT);
  EXPECT_EQ(err.sys_code, ENOENT);
  EXPECT_EQ(KWO_FileOpChmod(p("f").c_str(), 0604, MSG_SUPPRESS, nullptr), 1);
  ASSERT_EQ(KWO_FileOpStat(p("f").c_str(), &st, MSG_SUPPRESS, nullptr), 1);
  EXPECT_EQ(st.permission, 0604);
  EXPECT_EQ(KWO_FileOpChmod(p("nope").c_str(), 0600, MSG_SUPPRESS, &err), 0);
  EXPECT_EQ(err.code, KWO_M_FILE_CNTSETMODE);
}

TEST_F(FileOpsScratch, CopyMove) {
  constexpr int SAME = KWO_FILEOP_CP_ALLOW_SAME, OVER = KWO_FILEOP_CP_OVERWRITE,
                REQD = KWO_FILEOP_CP_REQUIRE_DIRECTORY, REC = KWO_FILEOP_CP_RECURSIVE;
  // op 0 copies, 1 moves, and 2 is neither, so it is an internal error. An existing directory as
  // destination receives the source under its own name: "a.txt" to "e" collides with e/a.txt, and
  // "t" to "d" gives d/t. A destination that does not exist becomes the copy itself, as with t2.
  // Copying t into its own subdirectory t/s is refused.
  struct Case {
    int op, options;
    const char *src, *dst;
    int want_code;       // 0: success
    const char *check;   // a file that must then hold "A" (or exist, for "+name"), or be gone ("-name")
  } cases[] = {
      {0, 0, "a.txt", "c.txt", 0, "c.txt"},
      {0, 0, "a.txt", "b.txt", KWO_M_FILE_CP_DSTEXISTS, nullptr},
      {0, OVER, "a.txt", "b.txt", 0, "b.txt"},
      {0, 0, "a.txt", "a.txt", KWO_M_FILE_CP_SAMEFILE, nullptr},
      {0, SAME, "a.txt", "a.txt", 0, "a.txt"},
      {0, REQD, "a.txt", "d", 0, "d/a.txt"},
      {0, 0, "a.txt", "e", KWO_M_FILE_CP_DSTEXISTS, nullptr},
      {0, REQD, "a.txt", "nodir", KWO_M_FILE_CP_REQDIRDST, nullptr},
      {0, REQD, "a.txt", "b.txt", KWO_M_FILE_CP_REQDIRDST, nullptr},
      {0, 0, "t", "t2", KWO_M_FILE_CP_SRCDIR, nullptr},
      {0, REC, "t", "t2", 0, "t2/s/y.txt"},
      {0, REC, "t", "d", 0, "d/t/s/y.txt"},
      {0, 0, "t", "e2", KWO_M_FILE_CP_CNTCREDIR, nullptr},
      {0, REC, "t", "e2", 0, "e2/t/x.txt"},
      {0, REC, "t", "t/s", KWO_M_FILE_CNTCPY, nullptr},
      {0, 0, "missing", "x", KWO_M_FILE_CNTGETSTAT, nullptr},
      {0, 0, "", "x", KWO_M_FILE_NULLNAME, nullptr},
      {1, 0, "a.txt", "m.txt", 0, "-a.txt"},
      {1, 0, "a.txt", "b.txt", KWO_M_FILE_CP_DSTEXISTS, nullptr},
      {1, OVER, "a.txt", "b.txt", 0, "b.txt"},
      {1, REC, "t", "d", 0, "+d/t/s"},
      {1, 0, "a.txt", "a.txt", KWO_M_FILE_CP_SAMEFILE, nullptr},
      {2, 0, "a.txt", "l", KWO_M_INTERR, nullptr},
  };
  int i = 0;
  for (const Case &c : cases) {
    std::string sub = root + "/case" + std::to_string(i++);
    std::string save = root;
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    // Each case runs in a directory of its own, since moves and overwrites would spoil the files
    // for the next one. Pointing root there lets the helpers work unchanged.
    root = sub;
    // The letters show where contents came from: sources hold "A", files already at a destination
    // hold "B" or "E".
    file("a.txt", "A");
    file("b.txt", "B");
    dir("d");
    dir("e");
    file("e/a.txt", "E");
    dir("e2");
    dir("e2/t");
    dir("t");
    dir("t/s");
    file("t/x.txt", "A");
    file("t/s/y.txt", "A");
    KWO_MSG_ERRSTATE err;
    err.code = 0;
    // An empty source is passed as it is, because p("") would name the case directory and the
    // null-name check would not be reached.
    int ok = KWO_FileOpCopyMove(c.op, c.options, *c.src ? p(c.src).c_str() : "", p(c.dst).c_str(), MSG_SUPPRESS,
                                &err);
    std::string label = std::string(c.op ? "move " : "copy ") + c.src + " " + c.dst + " " + std::to_string(c.options);
    EXPECT_EQ(ok, c.want_code == 0) << label;
    if (c.want_code) {
      EXPECT_EQ(err.code, c.want_code) << label << ": " << err.msg;
    }
    if (c.check) {
      if (c.check[0] == '-')
        EXPECT_FALSE(exists(c.check + 1)) << label;
      else if (c.check[0] == '+')
        EXPECT_TRUE(exists(c.check + 1)) << label;
      else
        EXPECT_EQ(read(c.check), "A") << label;
    }
    // A refused copy or move must leave the old destination as it was. For destination e the file
    // at risk is the one inside, e/a.txt.
    if (c.want_code == KWO_M_FILE_CP_DSTEXISTS) {
      EXPECT_NE(read(c.dst[0] == 'e' ? "e/a.txt" : c.dst), "A") << label;
    }
    // Without this the next case would be created inside the current one, and TearDown would
    // remove only the innermost directory.
    root = save;
  }
}

TEST_F(FileOpsScratch, DeleteAndMkdir) {
  dir("keep");
  file("keep/k.txt", "K");
  dir("r");
  dir("r/s");
  file("r/s/f", "F");
  file("r/g", "G");
  // Both links lead to keep, which lies outside r, so following either during a delete would
  // destroy k.txt.
  ASSERT_EQ(symlink(p("keep").c_str(), p("r/link").c_str()), 0);
  ASSERT_EQ(symlink(p("keep").c_str(), p("link2").c_str()), 0);
  KWO_MSG_ERRSTATE err;
  // Not empty, not recursive.
  EXPECT_EQ(KWO_FileOpDelete(0, p("r").c_str(), MSG_SUPPRESS, &err), 0);
  EXPECT_EQ(err.code, KWO_M_FILE_CNTDELETE);
  EXPECT_EQ(err.sys_code, ENOTEMPTY);
  // A recursive delete removes links, not what they point to.
  EXPECT_EQ(KWO_FileOpDelete(KWO_FILEOP_DEL_RECURSIVE, p("r").c_str(), MSG_SUPPRESS, &err), 1) << err.msg;
  EXPECT_FALSE(exists("r"));
  EXPECT_EQ(read("keep/k.txt"), "K");
  EXPECT_EQ(KWO_FileOpDelete(KWO_FILEOP_DEL_RECURSIVE, p("link2").c_str(), MSG_SUPPRESS, &err), 1) << err.msg;
  EXPECT_FALSE(exists("link2"));
  EXPECT_EQ(read("keep/k.txt"), "K");
  EXPECT_EQ(KWO_FileOpDelete(KWO_FILEOP_DEL_ALLOW_NONEXISTENT, p("gone").c_str(), MSG_SUPPRESS, &err), 1);
  EXPECT_EQ(KWO_FileOpDelete(0, p("gone").c_str(), MSG_SUPPRESS, &err), 0);
  EXPECT_EQ(err.code, KWO_M_FILE_CNTDELETE);
  EXPECT_EQ(KWO_FileOpDelete(0, p("keep/k.txt").c_str(), MSG_SUPPRESS, &err), 1);
  EXPECT_FALSE(exists("keep/k.txt"));

  // Missing parents are created on the way and the doubled slash is tolerated. An existing
  // directory counts as success, but an existing plain file does not.
  EXPECT_EQ(KWO_FileOpMkdir(p("x/y//z").c_str(), 0777, MSG_SUPPRESS, &err), 1) << err.msg;
  EXPECT_TRUE(exists("x/y/z"));
  EXPECT_EQ(KWO_FileOpMkdir(p("x/y").c_str(), 0777, MSG_SUPPRESS, &err), 1);
  file("plain");
  EXPECT_EQ(KWO_FileOpMkdir(p("plain").c_str(), 0777, MSG_SUPPRESS, &err), 0);
  EXPECT_EQ(err.code, KWO_M_FILE_CNTMKDIR);
  EXPECT_EQ(KWO_FileOpMkdir(p("plain/sub").c_str(), 0777, MSG_SUPPRESS, &err), 0);
  // Two spellings of one directory count as the same, so this is more than a comparison of the
  // strings.
  EXPECT_EQ(KWO_FileOpSame(p("x/y").c_str(), p("x/./y").c_str(), 1, MSG_SUPPRESS), 1);
  EXPECT_EQ(KWO_FileOpSame(p("x/y").c_str(), p("x").c_str(), 1, MSG_SUPPRESS), 0);
}

TEST_F(FileOpsScratch, Recycle) {
  // Moves the trash into the scratch directory, so the test does not touch the user's own trash
  // and TearDown removes it as well.
  setenv("XDG_DATA_HOME", p("xdg").c_str(), 1);
  constexpr int RECYCLE = KWO_FILEOP_DEL_RECYCLE;
  KWO_MSG_ERRSTATE err;
  file("r1", "R");
  EXPECT_EQ(KWO_FileOpDelete(RECYCLE, p("r1").c_str(), MSG_SUPPRESS, &err), 1) << err.msg;
  EXPECT_FALSE(exists("r1"));
  EXPECT_EQ(read("xdg/Trash/files/r1"), "R");
  EXPECT_NE(read("xdg/Trash/info/r1.trashinfo").find("\nPath=" + p("r1") + "\nDeletionDate="), std::string::npos);
  file("r1", "S");
  EXPECT_EQ(KWO_FileOpDelete(RECYCLE, p("r1").c_str(), MSG_SUPPRESS, &err), 1) << err.msg;
  // The name r1 is already taken in the trash, so the second file gets a numeric suffix and the
  // first one keeps its contents.
  EXPECT_EQ(read("xdg/Trash/files/r1.1"), "S");
  EXPECT_EQ(read("xdg/Trash/files/r1"), "R");
  dir("rd");
  file("rd/f", "F");
  EXPECT_EQ(KWO_FileOpDelete(RECYCLE | KWO_FILEOP_DEL_RECURSIVE, p("rd").c_str(), MSG_SUPPRESS, &err), 1) << err.msg;
  EXPECT_FALSE(exists("rd"));
  // A recursive recycle moves entries one by one: rd/f arrives as files/f and not as files/rd/f,
  // and the emptied directory follows as an entry of its own.
  EXPECT_EQ(read("xdg/Trash/files/f"), "F");
  EXPECT_TRUE(exists("xdg/Trash/files/rd"));
  EXPECT_EQ(KWO_FileOpDelete(RECYCLE | KWO_FILEOP_DEL_ALLOW_NONEXISTENT, p("gone").c_str(), MSG_SUPPRESS, &err), 1);
  EXPECT_EQ(KWO_FileOpDelete(RECYCLE, p("gone").c_str(), MSG_SUPPRESS, &err), 0);
  EXPECT_EQ(err.code, KWO_M_FILE_CNTDELETE);
  EXPECT_EQ(err.sys_code, ENOENT);
  unsetenv("XDG_DATA_HOME");
}

TEST_F(FileOpsScratch, Directories) {
  dir("d");
  file("d/one");
  KWO_DIR_STATE *d = KWO_DirOpen((p("d") + "//").c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  while (const char *n = KWO_DirRead(d)) names.push_back(n);
  // The null that ended the loop comes with ENOENT here. errno has to be looked at before any
  // further call, KWO_DirClose included, can change it.
  EXPECT_EQ(errno, ENOENT);
  KWO_DirClose(d);
  EXPECT_EQ(joined(names, true), ". .. one");
  EXPECT_EQ(KWO_DirOpen(p("d/one").c_str()), nullptr);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(KWO_DirOpen(""), nullptr);
  d = KWO_DirOpenDrives(1);
  ASSERT_NE(d, nullptr);
  // The drive list opens successfully here but has no entries.
  EXPECT_EQ(KWO_DirRead(d), nullptr);
  KWO_DirClose(d);

  char old[KWO_PATH_BUFSIZE], now[KWO_PATH_BUFSIZE];
  ASSERT_TRUE(KWO_FileOpGetWorkingDir(old, MSG_SUPPRESS));
  EXPECT_EQ(KWO_FileOpSetWorkingDirNotify(p("d").c_str(), now, MSG_SUPPRESS, nullptr, 0), 1);
  char real[KWO_PATH_BUFSIZE];
  // /tmp may itself be a link, so the reported directory is compared with the resolved path and
  // not with the one passed in.
  ASSERT_NE(realpath(p("d").c_str(), real), nullptr);
  EXPECT_STREQ(now, real);
  KWO_MSG_ERRSTATE err;
  EXPECT_EQ(KWO_FileOpSetWorkingDirNotify("nope", now, MSG_SUPPRESS, &err, 0), 0);
  EXPECT_EQ(err.code, KWO_M_CNTCNGDIR);
  EXPECT_EQ(KWO_FileOpSetWorkingDirNotify(nullptr, now, MSG_SUPPRESS, &err, 0), 0);
  EXPECT_EQ(err.code, KWO_M_FILE_NULLNAME);
  // Leaves the scratch directory before TearDown deletes it.
  ASSERT_EQ(chdir(old), 0);
  char mod[KWO_PATH_BUFSIZE];
  KWO_FileOpGetModuleDir(mod);
  ASSERT_GT(std::strlen(mod), 0u);
  EXPECT_EQ(mod[0], '/');
  EXPECT_EQ(mod[std::strlen(mod) - 1], '/');
}

TEST_F(FileOpsScratch, CountLines) {
  // CR LF counts as one line end and a lone CR as one too, and a last line without an ending still
  // counts. "a\r\nb\rc" therefore has three lines, while "a\n" has one, as nothing follows its
  // newline.
  struct Case {
    const char *text;
    size_t len;
    KWO_LONG64 want;
  } cases[] = {
      {"a\r\nb\rc", 6, 3}, {"", 0, 0}, {"a\n", 2, 1}, {"a", 1, 1}, {"a\n\n", 3, 2},
      {"\r\r", 2, 2},      {"a\r", 2, 1}, {"x\r\n\r\ny\n", 7, 3},
  };
  for (const Case &c : cases) {
    file("n", std::string(c.text, c.len));
    KWO_LONG64 n = -1;
    EXPECT_EQ(KWO_FileOpCountLines(p("n").c_str(), 0, &n, MSG_SUPPRESS, nullptr), 1);
    EXPECT_EQ(n, c.want) << "case with " << c.len << " bytes";
  }
  // Crossing the chunk size.
  file("big", std::string(70000, 'x') + "\n" + std::string(70000, '\n'));
  KWO_LONG64 n = -1;
  EXPECT_EQ(KWO_FileOpCountLines(p("big").c_str(), 0, &n, MSG_SUPPRESS, nullptr), 1);
  // The run of x with its newline is one line, and each of the 70000 newlines after it ends
  // another, giving 70001.
  EXPECT_EQ(n, 70001);
  KWO_MSG_ERRSTATE err;
  EXPECT_EQ(KWO_FileOpCountLines(p("missing").c_str(), 0, &n, MSG_SUPPRESS, &err), 0);
  EXPECT_NE(err.code, 0);
}

TEST_F(FileOpsScratch, StreamCopy) {
  file("in", "one\r\ntwo\nthree");
  auto open = [&](const char *rel, int access) {
    KWO_MSG_ERRSTATE e;
    return KWO_SFileOpen(KWO_MSG_NO_UNIT, p(rel).c_str(), access, 0, 0, 0, nullptr, MSG_SUPPRESS, &e);
  };
  auto close = [](KWO_SFILE *s) {
    KWO_MSG_ERRSTATE e;
    KWO_SFileClose(s, 0, nullptr, MSG_SUPPRESS, &e);
  };
  // A count of -1 copies to the end. Line mode writes each line with a plain newline, adding one
  // after "three", whereas byte mode copies exactly and can split a CR LF, as 4 bytes give
  // "one\r". Asking for more than there is copies everything, reports the true count and then
  // fails with end of file.
  struct Case {
    int lines;  // 1 lines, 0 bytes
    KWO_LONG64 count;
    int want_ok;
    KWO_LONG64 want_n;
    const char *want_out;
  } cases[] = {
      {1, -1, 1, 3, "one\ntwo\nthree\n"},
      {1, 2, 1, 2, "one\ntwo\n"},
      {1, 5, 0, 3, "one\ntwo\nthree\n"},
      {0, -1, 1, 14, "one\r\ntwo\nthree"},
      {0, 4, 1, 4, "one\r"},
      {0, 20, 0, 14, "one\r\ntwo\nthree"},
  };
  for (const Case &c : cases) {
    KWO_SFILE *in = open("in", KWO_FA_READ);
    // Opened as new for each case, so that a longer result from the case before cannot show
    // through.
    KWO_SFILE *out = open("out", KWO_FA_WRITE | KWO_FA_NEW);
    ASSERT_TRUE(in && out);
    KWO_LONG64 n = -1;
    KWO_MSG_ERRSTATE err;
    err.code = 0;
    int ok = c.lines ? KWO_FileOpCopyLines(in, out, c.count, &n, MSG_SUPPRESS, &err)
                     : KWO_FileOpCopyBytes(in, out, c.count, &n, MSG_SUPPRESS, &err);
    close(in);
    // Closed before read() opens the file by name, so that buffered output has reached it.
    close(out);
    EXPECT_EQ(ok, c.want_ok) << c.lines << " " << c.count;
    if (!c.want_ok) {
      EXPECT_EQ(err.code, KWO_M_FILE_EOF);
    }
    EXPECT_EQ(n, c.want_n) << c.lines << " " << c.count;
    EXPECT_EQ(read("out"), c.want_out) << c.lines << " " << c.count;
  }
  // Skipping: no output stream.
  KWO_SFILE *in = open("in", KWO_FA_READ);
  KWO_LONG64 n = -1;
  EXPECT_EQ(KWO_FileOpCopyLines(in, nullptr, 1, &n, MSG_SUPPRESS, nullptr), 1);
  char rest[16];
  // Skipping one line must consume both CR and LF. Had the LF been left behind, these three bytes
  // would be "\ntw" and not "two".
  EXPECT_EQ(KWO_SFileRead(rest, 1, 3, in, MSG_SUPPRESS, nullptr), 3);
  EXPECT_EQ(std::string(rest, 3), "two");
  close(in);
}

TEST_F(FileOpsScratch, CaptureFiles) {
  KWO_SFILE *s = KWO_FileOpTempCapture("kwo_t_");
  ASSERT_NE(s, nullptr);
  // Copied now, because reading the capture closes the stream, and the name is needed afterwards
  // to check that the file is gone.
  std::string name = s->name;
  EXPECT_NE(name.find("kwo_t_"), std::string::npos);
  const char text[] = "l1\nl2\r\nl3";
  // The size leaves out the terminating null byte of the literal.
  ASSERT_EQ(KWO_SFileWrite(text, 1, sizeof text - 1, s, MSG_SUPPRESS, nullptr), (KWO_MEMINT)(sizeof text - 1));
  KWO_VARIABLE var;  // an undefined holder the result is copied into
  // Zeroed so that the variable holds no old value when the result is stored into it.
  std::memset(&var, 0, sizeof var);
  EXPECT_EQ(KWO_FileOpReadCapture(s, &var), 3);
  ASSERT_TRUE(var.flags & VAR_ARRAY);
  auto *str = reinterpret_cast<KWO_STRING *>(var.value.arr->data);
  EXPECT_STREQ(str[0].s, "l1");
  EXPECT_STREQ(str[1].s, "l2");
  EXPECT_STREQ(str[2].s, "l3");
  KWO_Delvar(&var);
  struct stat sb;
  EXPECT_NE(stat(name.c_str(), &sb), 0) << "scratch file removed on close";
  // Echoing sends each line to the terminal output.
  s = KWO_FileOpTempCapture("kwo_t_");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(KWO_SFileWrite(text, 1, sizeof text - 1, s, MSG_SUPPRESS, nullptr), (KWO_MEMINT)(sizeof text - 1));
  // Static, so the handler can use it without a capture; a lambda that captures does not convert
  // to a function pointer.
  static std::string echoed;
  echoed.clear();
  KWO_ToutPush([](uint32_t flags, const char *t, uint32_t len) {
    echoed.append(t, len);
    // A line end arrives as a flag and not in the text, so it is added here to make the lines
    // visible in the result.
    if (flags & KWO_TOUT_F_NLPOST) echoed += '\n';
  });
  KWO_MEMINT echo_n = KWO_FileOpEchoCapture(s);
  // Removed straight after the echo, so later output does not run into echoed.
  KWO_ToutPop();
  EXPECT_EQ(echo_n, 3);
  EXPECT_EQ(echoed, "l1\nl2\nl3\n");
  s = KWO_FileOpTempCapture(nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(std::string(s->name).find("kwo_tmp_"), std::string::npos);
  std::memset(&var, 0, sizeof var);
  // An empty capture gives a count of 0 and a scalar string, the same shape as a file search
  // without matches.
  EXPECT_EQ(KWO_FileOpReadCapture(s, &var), 0);
  EXPECT_EQ(var.type, TYP_STRING);
  EXPECT_FALSE(var.flags & VAR_ARRAY);
  KWO_Delvar(&var);
}

}  // namespace
