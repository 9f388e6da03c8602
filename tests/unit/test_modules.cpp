// Internals of the module loader the language cannot reach: the description
// file checksum and the shared-library cache (symbol caching, the failure
// mark, holds by several kinds of user, exact path keys).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kwo.h"
#include "runtime/dlm_int.h"

namespace {

class Modules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  // A full reset's unloading of libraries, as the session makes it: the
  // modules' routines and message blocks are put back to "not loaded"
  // first, so that none of the other tests' routines is left pointing into
  // a library it unloads, and a module loads again after it.
  static void full_reset_libraries() {
    KWO_SysRtnResetSession();
    KWO_MessageResetBlocks();
    KWO_SharableLibUnloadAll();
    KWO_DlmRereadAll();
  }
  // The C math library's file, a library every process here has.
  static std::string libm_path() {
    Dl_info info{};
    double (*f)(double) = std::cos;
    if (!dladdr(reinterpret_cast<void *>(f), &info) || !info.dli_fname) return "";
    return info.dli_fname;
  }
  static std::string temp_dir() {
    char tmpl[] = "/tmp/kwo_modules_XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "";
  }
};

std::string checksum_of(const std::vector<std::string> &lines) {
  KwoDlmChecksum c;
  for (const auto &l : lines)
    if (kwo_dlm_line_counts(l.c_str())) c.feed_line(l.c_str());
  return c.text();
}

TEST_F(Modules, ChecksumRules) {
  const std::string base = checksum_of({"MODULE testmod", "# comment", "FUNCTION F 1 2"});
  ASSERT_EQ(base.size(), 8u);
  for (char ch : base) EXPECT_NE(std::string("ABCDEFGHJKLMNPQRSTUVWXYZ23456789").find(ch), std::string::npos);
  struct {
    std::vector<std::string> lines;
    bool same;
    const char *why;
  } cases[] = {
      {{"module TESTMOD", "# COMMENT", "function f 1 2"}, true, "case folded"},
      {{"MODULE  test mod", "#comment", "FUNCTION F 12"}, true, "white space skipped"},
      {{"MODULE testmod", "", "   ", "# comment", "FUNCTION F 1 2"}, true, "blank lines not counted"},
      {{"MODULE testmod", "checksum ABCDEFGH", "# comment", "FUNCTION F 1 2"}, true, "CHECKSUM lines not counted"},
      {{"# comment", "MODULE testmod", "FUNCTION F 1 2"}, false, "order of lines"},
      {{"MODULE testmod", "# comment", "FUNCTION F 2 1"}, false, "order of characters"},
      {{"MODULE testmod", "FUNCTION F 1 2"}, false, "comments counted"},
      {{"MODULE testmod", "# comment", "FUNCTION F 1 3"}, false, "one character changed"},
  };
  for (const auto &c : cases) EXPECT_EQ(checksum_of(c.lines) == base, c.same) << c.why;
  EXPECT_EQ(checksum_of({}), "AAAAAAAA");
}

// A description file carrying its own checksum reads without a warning; a
// wrong one is reported.
TEST_F(Modules, ChecksumLineChecked) {
  std::string dir = temp_dir();
  const std::vector<std::string> body = {"MODULE UT_SUMMED", "# a module without image", "FUNCTION UT_SUMMED_F 1 2"};
  struct {
    const char *name;
    bool right;
  } cases[] = {{"right", true}, {"wrong", false}};
  for (const auto &c : cases) {
    std::string path = dir + "/" + c.name + ".dlm";
    {
      std::ofstream out(path);
      for (const auto &l : body) out << l << "\n";
      out << "CHECKSUM " << (c.right ? checksum_of(body) : "AAAAAAAA") << "\n";
    }
    KWO_Message(KWO_M_GENERIC, MSG_SUPPRESS, "clear");
    KWO_DlmReadFile(path.c_str(), KWO_DlmLookup("UT_SUMMED"), 0, MSG_SUPPRESS);
    EXPECT_EQ(KWO_MessageGlobalErrstate()->code == KWO_M_DLM_BADCHECK, !c.right) << c.name;
    unlink(path.c_str());
  }
  KWO_DLM_MODULE *m = KWO_DlmLookup("ut_summed");
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->description->s, "<none>");
  KWO_SYSFUN_DEF2 *stub = KWO_SysRtnLookupStr(1, "UT_SUMMED_F");
  ASSERT_NE(stub, nullptr);
  EXPECT_EQ(stub->flags, KWO_SYSFUN_DEF_F_POOLED | KWO_SYSFUN_DEF_F_NOTDONE);
  EXPECT_EQ(stub->arg_min, 1);
  EXPECT_EQ(stub->arg_max, 2);
  rmdir(dir.c_str());
}

// Count fields and flag words of routine lines, as the stubs record them.
TEST_F(Modules, RoutineLineFields) {
  std::string dir = temp_dir();
  std::string path = dir + "/fields.dlm";
  {
    std::ofstream out(path);
    out << "MODULE UT_FIELDS\n"
           "FUNCTION UT_F_NAME\n"
           "function ut_f_digits 2x 5\n"
           "FUNCTION UT_F_MAX 1 KWO_MAXPARAMS KEYWORDS\n"
           "PROCEDURE UT_C::M KWO_MAX_ARRAY_DIM 9 static obsolete\n"
           "PROCEDURE UT_P_BADFLAG 0 1 KEYWORDS NOSUCH\n";
  }
  KWO_DlmReadFile(path.c_str(), nullptr, 0, MSG_RET);
  const uint32_t base = KWO_SYSFUN_DEF_F_POOLED | KWO_SYSFUN_DEF_F_NOTDONE;
  struct {
    int is_function;
    const char *name;
    unsigned min, max;
    uint32_t flags;
  } cases[] = {
      {1, "UT_F_NAME", 0, 0, base},
      {1, "UT_F_DIGITS", 0, 0, base},
      {1, "UT_F_MAX", 1, 65535, base | KWO_SYSFUN_DEF_F_KEYWORDS},
      {0, "UT_C::M", 8, 9, base | KWO_SYSFUN_DEF_F_METHOD | KWO_SYSFUN_DEF_F_STATIC | KWO_SYSFUN_DEF_F_OBSOLETE},
      {0, "UT_P_BADFLAG", 0, 1, base | KWO_SYSFUN_DEF_F_KEYWORDS},
  };
  KWO_DLM_MODULE *m = KWO_DlmLookup("UT_FIELDS");
  ASSERT_NE(m, nullptr);
  for (const auto &c : cases) {
    KWO_SYSFUN_DEF2 *r = KWO_SysRtnLookupStr(c.is_function, c.name);
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->arg_min, c.min) << c.name;
    EXPECT_EQ(r->arg_max, c.max) << c.name;
    EXPECT_EQ(r->flags, c.flags) << c.name;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r->funct_addr), reinterpret_cast<uintptr_t>(m)) << c.name;
  }
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST_F(Modules, LastSymbolSlotAndTree) {
  std::string lib = libm_path();
  ASSERT_FALSE(lib.empty());
  KWO_SHARABLE_LIB *rec = nullptr;
  void *c1 = KWO_SharableLibLookup(KWO_SHLIB_USER_INTERNAL, 0, lib.c_str(), "cos", MSG_RET, &rec);
  ASSERT_NE(c1, nullptr);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(c1, dlsym(rec->handle, "cos"));
  EXPECT_EQ(rec->symtree, 0);
  void *s1 = KWO_SharableLibLookup(KWO_SHLIB_USER_INTERNAL, 0, lib.c_str(), "sin", MSG_RET, nullptr);
  ASSERT_NE(s1, nullptr);
  EXPECT_NE(s1, c1);
  // Only the last symbol is kept; the first is asked for again and found.
  EXPECT_STREQ(static_cast<KWO_IDENT *>(rec->symbols)->name, "sin");
  EXPECT_EQ(rec->last_symbol, s1);
  EXPECT_EQ(KWO_SharableLibLookup(KWO_SHLIB_USER_INTERNAL, 0, lib.c_str(), "cos", MSG_RET, nullptr), c1);
  EXPECT_EQ(rec->last_symbol, c1);
  // A missing symbol: NULL, the library stays.
  EXPECT_EQ(KWO_SharableLibLookup(KWO_SHLIB_USER_INTERNAL, 0, lib.c_str(), "no_such_symbol_q", MSG_RET, nullptr),
            nullptr);
  EXPECT_NE(rec->handle, nullptr);
  // Held by the core itself: a full reset leaves it loaded.
  full_reset_libraries();
  KWO_SHARABLE_LIB *again = nullptr;
  EXPECT_EQ(KWO_SharableLibLookup(KWO_SHLIB_USER_INTERNAL, 0, lib.c_str(), "cos", MSG_RET, &again), c1);
  EXPECT_EQ(again, rec);
}

TEST_F(Modules, SymbolTreeKeepsEverySymbol) {
  std::string dir = temp_dir();
  std::string lib = dir + "/copy_tree.so";
  {
    std::ifstream in(libm_path(), std::ios::binary);
    std::ofstream out(lib, std::ios::binary);
    out << in.rdbuf();
  }
  KWO_SHARABLE_LIB *rec = nullptr;
  void *c = KWO_SharableLibLookup(KWO_SHLIB_USER_CALL_EXTERNAL, KWO_SHLIB_F_SYMTREE, lib.c_str(), "cos", MSG_RET,
                                  &rec);
  void *s = KWO_SharableLibLookup(KWO_SHLIB_USER_CALL_EXTERNAL, 0, lib.c_str(), "sin", MSG_RET, nullptr);
  ASSERT_TRUE(c && s && rec);
  ASSERT_EQ(rec->symtree, 1);
  auto *tree = static_cast<KWO_RBTREE *>(rec->symbols);
  EXPECT_EQ(std::string(tree->name).rfind("DL symtree #", 0), 0u);
  EXPECT_EQ(KWO_RBtreeNumEntries(tree), 2);
  EXPECT_EQ(KWO_RBtreeSearch_ID(tree, KWO_IdentHash("cos", 0, KWO_IDENT_FIND, MSG_RET, nullptr)), c);
  // Only CALL_EXTERNAL holds it: a full reset unloads it.
  full_reset_libraries();
  KWO_IDENT *pid = KWO_IdentHash(lib.c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr);
  ASSERT_NE(pid, nullptr);
  EXPECT_EQ(KWO_RBtreeSearch_ID(KWO_RBtreeSharableLibraries, pid), nullptr);
  unlink(lib.c_str());
  rmdir(dir.c_str());
}

TEST_F(Modules, FailureMarkUntilFullReset) {
  std::string dir = temp_dir();
  std::string lib = dir + "/later.so";
  // Without flag 4 a failed path is tried again; with it, it is marked.
  EXPECT_EQ(KWO_SharableLibLookup(KWO_SHLIB_USER_CALL_EXTERNAL, 0, lib.c_str(), "cos", MSG_RET, nullptr), nullptr);
  KWO_IDENT *pid = KWO_IdentHash(lib.c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr);
  ASSERT_NE(pid, nullptr);
  EXPECT_EQ(KWO_RBtreeSearch_ID(KWO_RBtreeSharableLibraries, pid), nullptr);
  EXPECT_EQ(KWO_SharableLibLookup(KWO_SHLIB_USER_CALL_EXTERNAL, KWO_SHLIB_F_MARKFAIL, lib.c_str(), "cos", MSG_RET,
                                  nullptr),
            nullptr);
  EXPECT_NE(KWO_RBtreeSearch_ID(KWO_RBtreeSharableLibraries, pid), nullptr);
  {
    std::ifstream in(libm_path(), std::ios::binary);
    std::ofstream out(lib, std::ios::binary);
    out << in.rdbuf();
  }
  // The file exists now, but the mark answers at once.
  EXPECT_EQ(KWO_SharableLibLookup(KWO_SHLIB_USER_CALL_EXTERNAL, 0, lib.c_str(), "cos", MSG_RET, nullptr), nullptr);
  full_reset_libraries();
  KWO_SHARABLE_LIB *rec = nullptr;
  EXPECT_NE(KWO_SharableLibLookup(KWO_SHLIB_USER_CALL_EXTERNAL, 0, lib.c_str(), "cos", MSG_RET, &rec), nullptr);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(KWO_SharableLibUnload(KWO_SHLIB_USER_CALL_EXTERNAL, 0, rec, MSG_RET), 1);
  unlink(lib.c_str());
  rmdir(dir.c_str());
}

TEST_F(Modules, UnloadWaitsForOtherUsersAndPathsAreExact) {
  std::string dir = temp_dir();
  std::string lib = dir + "/shared.so";
  {
    std::ifstream in(libm_path(), std::ios::binary);
    std::ofstream out(lib, std::ios::binary);
    out << in.rdbuf();
  }
  KWO_SHARABLE_LIB *rec = nullptr, *rec2 = nullptr, *other = nullptr;
  ASSERT_NE(KWO_SharableLibLookup(KWO_SHLIB_USER_CALL_EXTERNAL, 0, lib.c_str(), "cos", MSG_RET, &rec), nullptr);
  ASSERT_NE(KWO_SharableLibLookup(KWO_SHLIB_USER_DLM, 0, lib.c_str(), "sin", MSG_RET, &rec2), nullptr);
  EXPECT_EQ(rec, rec2);
  EXPECT_EQ(rec->users, KWO_SHLIB_USER_CALL_EXTERNAL | KWO_SHLIB_USER_DLM);
  // Another spelling of the same file is another record.
  std::string alias = dir + "/./shared.so";
  ASSERT_NE(KWO_SharableLibLookup(KWO_SHLIB_USER_LINKIMAGE, 0, alias.c_str(), "cos", MSG_RET, &other), nullptr);
  EXPECT_NE(other, rec);
  // Released by one kind while the other holds it: stays loaded.
  EXPECT_EQ(KWO_SharableLibUnload(KWO_SHLIB_USER_CALL_EXTERNAL, 0, rec, MSG_RET), 0);
  EXPECT_NE(rec->handle, nullptr);
  EXPECT_EQ(rec->users, KWO_SHLIB_USER_CALL_EXTERNAL | KWO_SHLIB_USER_DLM);
  EXPECT_EQ(KWO_SharableLibUnload(KWO_SHLIB_USER_CALL_EXTERNAL, KWO_SHLIB_F_REPORT, rec, MSG_SUPPRESS), 0);
  // The message text as formatted (wrapped for the terminal: blanks joined).
  std::string msg = KWO_MessageGlobalErrstate()->msg;
  for (size_t p; (p = msg.find("\n   ")) != std::string::npos;) msg.replace(p, 4, " ");
  EXPECT_NE(msg.find("Failed to unload DLL " + lib + ": still in use by Dynamically Loadable Module."),
            std::string::npos)
      << msg;
  EXPECT_EQ(KWO_SharableLibUnload(KWO_SHLIB_USER_CALL_EXTERNAL | KWO_SHLIB_USER_DLM, 0, rec, MSG_RET), 1);
  EXPECT_EQ(KWO_SharableLibUnload(KWO_SHLIB_USER_LINKIMAGE, 0, other, MSG_RET), 1);
  unlink(lib.c_str());
  rmdir(dir.c_str());
}

}  // namespace
