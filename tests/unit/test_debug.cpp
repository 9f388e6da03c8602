// Debugger services for hosts, the interpreter's breakpoint questions, the
// profiler's recording entry and the identifier categories for editors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/opcodes.h"
#include "kwo.h"

namespace {

// Compiles one small routine in a temporary directory and drives the debugger, profiler and
// identifier-category calls against it. Suite set-up starts the library once, writes the source
// and compiles it, so the tests share the routine's code bytes and this directory path. The
// breakpoint tests set a breakpoint by file and line, then look for its effect in those bytes,
// where an enabled breakpoint shows as a changed statement opcode. Tear-down clears the
// breakpoints after each test, because they live in the library and not in the test object.
// Callbacks are plain functions that leave what they receive in globals or behind a user pointer.
std::string g_dir;

// A failed ASSERT returns from this helper only, which is also why it must return void; the
// calling test goes on without the file.
void write_file(const std::string &path, const char *text) {
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(text, f);
  std::fclose(f);
}

// 20 lines: statements on 2, 4, 10-13, 20; blank lines between.
const char *kRoutine =
    "pro dbg_unit_target, n\n"  // 1
    "  a = n\n"                  // 2
    "\n"                         // 3
    "  b = a + 1\n"              // 4
    "\n\n\n\n\n"                 // 5-9
    "  c = 1\n"                  // 10
    "  c = 2\n"                  // 11
    "  c = 3\n"                  // 12
    "  c = 4\n"                  // 13
    "\n\n\n\n\n\n"               // 14-19
    "  d = 5\n"                  // 20
    "end\n";                     // 21

class Debug : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kwo_debug_unit_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_dir = tmpl;
    write_file(g_dir + "/dbg_unit_target.pro", kRoutine);
    // Compiling is what enters DBG_UNIT_TARGET among the user procedures, where routine() finds
    // it.
    KWO_ExecuteStr((".compile " + g_dir + "/dbg_unit_target.pro").c_str());
  }
  static void TearDownTestSuite() {
    std::string cmd = "rm -rf '" + g_dir + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  void TearDown() override { KWO_DebugClearAllBreakpoints(); }
  static std::string file() { return g_dir + "/dbg_unit_target.pro"; }
  // The source spells the name in lower case, but the lookup needs the upper-case form. A null
  // answer means that the name is unknown or that no such procedure is compiled, so tests assert
  // on it before using the code bytes.
  static PROBLK *routine() {
    KWO_IDENT *id = KWO_IdentHash("DBG_UNIT_TARGET", 0, KWO_IDENT_FIND, MSG_RET, nullptr);
    return id ? static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, id)) : nullptr;
  }
};

// The breakpoint-moved callback has no user pointer, so its arguments and a call count are kept in
// this global.
struct Moved {
  int requested = 0, used = 0, calls = 0;
} g_moved;

void on_moved(const char *, int req, int used) {
  g_moved.requested = req;
  g_moved.used = used;
  g_moved.calls++;
}

TEST_F(Debug, SetOnBlankLineMovesToEarlierStatement) {
  ASSERT_NE(routine(), nullptr);
  g_moved = Moved{};
  KWO_UICB_BREAKPOINTMOVED prev = KWO_UicbRegBreakpointMoved(on_moved);
  int line = 3;
  EXPECT_EQ(KWO_DebugSetBreakpoint(file().c_str(), &line, 0, 0, nullptr, 1, 0), 1);
  // The earlier callback goes back before the first ASSERT that could leave the test early.
  KWO_UicbRegBreakpointMoved(prev);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(g_moved.calls, 1);
  EXPECT_EQ(g_moved.requested, 3);
  EXPECT_EQ(g_moved.used, 2);
  KWO_BREAKPOINT_INFO info;
  ASSERT_EQ(KWO_DebugGetBreakpointInfo(file().c_str(), 2, &info), 1);
  EXPECT_STREQ(info.routine, "DBG_UNIT_TARGET");
  EXPECT_EQ(info.compiled, 1);
  EXPECT_EQ(info.enabled, 1);
  EXPECT_EQ(info.condition, nullptr);
  // the patched statement instruction is the breakpoint twin
  int idx = 0;
  // The index is a cursor: 0 starts the walk, the first entry moves it to 1, and a return of 0
  // means that no entry is left.
  ASSERT_EQ(KWO_DebugGetBreakpoints(&idx, nullptr, &info), 1);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(KWO_DebugGetBreakpoints(&idx, nullptr, &info), 0);
}

TEST_F(Debug, PatchAndUnpatchStatementInstruction) {
  PROBLK *r = routine();
  ASSERT_NE(r, nullptr);
  // Steps from instruction to instruction instead of byte to byte, because an operand byte may
  // have the same value as a break opcode.
  auto count_break = [&]() {
    int n = 0;
    for (int off = 0; off < r->code_len;) {
      int op = r->code[off];
      if (op == OP_LINE_BREAK || op == OP_LINE_FILE_BREAK) n++;
      int len = KWO_InstructionLength(r->code + off);
      // A length of zero or less would keep the walk at the same offset for ever.
      if (len <= 0) break;
      off += len;
    }
    return n;
  };
  EXPECT_EQ(count_break(), 0);
  int line = 11;
  ASSERT_EQ(KWO_DebugSetBreakpoint(file().c_str(), &line, 0, 0, nullptr, 1, 0), 1);
  EXPECT_EQ(count_break(), 1);
  line = 11;
  // Setting the same line again updates the entry. With the enable argument 0 the opcode returns
  // to its plain form, but the entry stays, so the first clear below still finds it and answers 1.
  ASSERT_EQ(KWO_DebugSetBreakpoint(file().c_str(), &line, 0, 0, nullptr, 0, 0), 1);  // disable
  EXPECT_EQ(count_break(), 0);
  EXPECT_EQ(KWO_DebugClearBreakpoint(file().c_str(), 11), 1);
  EXPECT_EQ(KWO_DebugClearBreakpoint(file().c_str(), 11), 0);
}

TEST_F(Debug, LineCompiledAndUnknownFile) {
  EXPECT_EQ(KWO_DebugIsLineCompiled(file().c_str(), 4), 1);
  EXPECT_EQ(KWO_DebugIsLineCompiled(file().c_str(), 400), 0);
  EXPECT_EQ(KWO_DebugIsLineCompiled((g_dir + "/none.pro").c_str(), 4), 0);
  KWO_BREAKPOINT_INFO info;
  EXPECT_EQ(KWO_DebugGetBreakpointInfo(file().c_str(), 4, &info), 0);
  EXPECT_EQ(info.file, nullptr);
}

TEST_F(Debug, MoveBreakpointsAfterDeletingLines) {
  std::string other = g_dir + "/moved.pro";
  // No such file was written or compiled, yet the breakpoints are accepted and keep the lines
  // asked for.
  for (int l : {9, 10, 11, 12, 20}) {
    int line = l;
    ASSERT_EQ(KWO_DebugSetBreakpoint(other.c_str(), &line, 0, 0, nullptr, 1, 0), 1);
  }
  KWO_DebugMoveBreakpoints(other.c_str(), 10, -3);
  std::vector<int> lines;
  int idx = 0;
  KWO_BREAKPOINT_INFO info;
  while (KWO_DebugGetBreakpoints(&idx, other.c_str(), &info)) {
    lines.push_back(info.line);
    if (info.line == 17) {
      EXPECT_EQ(info.on_recompile, 1);
    }
  }
  EXPECT_EQ(lines, (std::vector<int>{9, 17}));
}

TEST_F(Debug, ConditionRoundTrip) {
  PROBLK *r = routine();
  ASSERT_NE(r, nullptr);
  int line = 4;
  ASSERT_EQ(KWO_DebugSetBreakpoint(file().c_str(), &line, 0, 0, "a gt 1", 1, 0), 1);
  KWO_BREAKPOINT_INFO info;
  ASSERT_EQ(KWO_DebugGetBreakpointInfo(file().c_str(), 4, &info), 1);
  EXPECT_STREQ(info.condition, "a gt 1");
  // find the offset of the patched statement
  int off = -1;
  for (int o = 0; o < r->code_len;) {
    // Just one breakpoint is set at this point, so the single match gives its offset.
    if (r->code[o] == OP_LINE_BREAK || r->code[o] == OP_LINE_FILE_BREAK) off = o;
    int len = KWO_InstructionLength(r->code + o);
    if (len <= 0) break;
    o += len;
  }
  ASSERT_GT(off, 0);
  int ev = -1, fin = -1;
  // first visit: the statement is handed out
  KWO_VARIABLE *s = KWO_DebugBreakpointCondition(r, off, &ev, &fin);
  // The condition comes back as an assignment to !BREAKPOINT_CONDITION for the caller to run. It
  // is a temporary variable, which the caller must release with KWO_Deltmp.
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(KWO_VarGetString(s), "!BREAKPOINT_CONDITION=a gt 1");
  KWO_Deltmp(s);
  EXPECT_EQ(ev, 0);
  EXPECT_EQ(fin, 0);
  // a visit while the statement runs
  EXPECT_EQ(KWO_DebugBreakpointCondition(r, off, &ev, &fin), nullptr);
  EXPECT_EQ(ev, 1);
  EXPECT_EQ(fin, 1);
  // back at the instruction: evaluated
  KWO_DebugBreakpointFind(r, off);
  // KWO_DebugBreakpointFind marks the return to the instruction. Without it this call would count
  // as one more visit during the statement and set the finished flag to 1, as above.
  EXPECT_EQ(KWO_DebugBreakpointCondition(r, off, &ev, &fin), nullptr);
  EXPECT_EQ(ev, 1);
  EXPECT_EQ(fin, 0);
  // the next visit starts a new round
  s = KWO_DebugBreakpointCondition(r, off, &ev, &fin);
  ASSERT_NE(s, nullptr);
  KWO_Deltmp(s);
  // unknown entry: finished, not evaluated
  EXPECT_EQ(KWO_DebugBreakpointCondition(r, off + 1, &ev, &fin), nullptr);
  EXPECT_EQ(ev, 0);
  EXPECT_EQ(fin, 1);
}

TEST_F(Debug, AfterCountAndOnce) {
  PROBLK *r = routine();
  ASSERT_NE(r, nullptr);
  int line = 12;
  ASSERT_EQ(KWO_DebugSetBreakpoint(file().c_str(), &line, 0, 3, nullptr, 1, 0), 1);
  int off = -1;
  for (int o = 0; o < r->code_len;) {
    if (r->code[o] == OP_LINE_BREAK || r->code[o] == OP_LINE_FILE_BREAK) off = o;
    o += KWO_InstructionLength(r->code + o);
  }
  ASSERT_GT(off, 0);
  std::vector<int> hits;
  // With an after count of 3 the counter restarts at each stop, so visits 3, 6 and 9 answer 1 and
  // the others 0.
  for (int i = 1; i <= 9; i++) hits.push_back(KWO_DebugBreakpointHit(r, off));
  EXPECT_EQ(hits, (std::vector<int>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
  line = 12;
  ASSERT_EQ(KWO_DebugSetBreakpoint(file().c_str(), &line, 1, 0, nullptr, 1, 0), 1);  // now ONCE
  // The offset found earlier still holds, since patching changes an opcode in place. A once
  // breakpoint is removed by its first hit, so the query below finds nothing.
  EXPECT_EQ(KWO_DebugBreakpointHit(r, off), 1);
  KWO_BREAKPOINT_INFO info;
  EXPECT_EQ(KWO_DebugGetBreakpointInfo(file().c_str(), 12, &info), 0);
}

TEST_F(Debug, SourceFilePrint) {
  PROBLK *r = routine();
  ASSERT_NE(r, nullptr);
  // the statement of line 4
  int line = 4;
  ASSERT_EQ(KWO_DebugSetBreakpoint(file().c_str(), &line, 0, 0, nullptr, 1, 0), 1);
  int off = -1;
  for (int o = 0; o < r->code_len;) {
    if (r->code[o] == OP_LINE_BREAK) off = o;
    o += KWO_InstructionLength(r->code + o);
  }
  ASSERT_GT(off, 0);
  KWO_FRAME f{};
  f.routine = r;
  f.statement = r->code + off;
  char buf[512];
  int ln = 0;
  UCHAR *rec = nullptr;
  int n = KWO_DebugSourceFilePrint(&f, buf, sizeof buf, &rec, &ln);
  // Eight characters surround the path: two angle brackets, two parentheses and a line number
  // padded to four places.
  EXPECT_EQ(n, (int)file().size() + 8);
  EXPECT_EQ(std::string(buf), "<" + file() + "(   4)>");
  EXPECT_EQ(ln, 4);
  EXPECT_EQ(rec, r->code + r->first_line);
  // A buffer of exactly the text length has no room for the terminating zero, so the answer is 0.
  // Both output pointers may be null.
  EXPECT_EQ(KWO_DebugSourceFilePrint(&f, buf, (int)file().size() + 8, nullptr, nullptr), 0);
}

// A stopped frame that runs a statement typed at its stop reports the
// statement it stopped in, not the typed one outside its code.
TEST_F(Debug, SourceFilePrintOfStoppedFrame) {
  PROBLK *r = routine();
  ASSERT_NE(r, nullptr);
  int off = -1;
  // Finds the statement by the line number in its operand at byte 2, as this test sets no
  // breakpoint to search for.
  for (int o = 0; o < r->code_len; o += KWO_InstructionLength(r->code + o))
    if ((r->code[o] == OP_LINE || r->code[o] == OP_LINE_BREAK) && kwo_code_u16(r->code + o, 2) == 4) off = o;
  ASSERT_GT(off, 0);
  UCHAR typed[16] = {OP_LINE_FILE};
  KWO_FRAME f{};
  f.routine = r;
  // The current statement lies outside the routine's code. A non-null stop_point makes the print
  // use stop_statement instead.
  f.statement = typed;
  f.stop_point = r->code + off;
  f.stop_statement = r->code + off;
  char buf[512];
  int ln = 0;
  EXPECT_EQ(KWO_DebugSourceFilePrint(&f, buf, sizeof buf, nullptr, &ln), (int)file().size() + 8);
  EXPECT_EQ(std::string(buf), "<" + file() + "(   4)>");
  EXPECT_EQ(ln, 4);
  // resumed: the current statement again
  f.stop_point = nullptr;
  f.statement = r->code + off;
  f.stop_statement = typed;
  EXPECT_EQ(KWO_DebugSourceFilePrint(&f, buf, sizeof buf, nullptr, &ln), (int)file().size() + 8);
  EXPECT_EQ(ln, 4);
}

struct Report {
  std::string name;
  int count;
  double total, self;
  int system;
};
std::vector<Report> g_report;
void on_report(const char *name, int count, double total, double self, int system) {
  g_report.push_back({name, count, total, self, system});
}

TEST_F(Debug, ProfilerRecordsCallsWhenTheyReturn) {
  KWO_prf_reset_profiler();
  KWO_IDENT *outer = KWO_IdentHash("PRF_UNIT_OUTER", 0, 0, MSG_RET, nullptr);
  KWO_IDENT *inner = KWO_IdentHash("PRF_UNIT_INNER", 0, 0, MSG_RET, nullptr);
  // The last argument is 1 on entry and 0 on return; the middle one is the system flag that the
  // report gives back.
  KWO_ProfilerRecordCall(inner, 0, 0);  // exit without a record: nothing
  KWO_ProfilerRecordCall(outer, 0, 1);
  for (int i = 0; i < 25; i++) {  // deeper than the inline caller stack
    KWO_ProfilerRecordCall(inner, 1, 1);
    KWO_ProfilerRecordCall(inner, 1, 0);
  }
  KWO_ProfilerRecordCall(outer, 0, 0);
  // Calls are counted on return, so this entry without one leaves the count at 25.
  KWO_ProfilerRecordCall(inner, 1, 1);  // abandoned: never returns
  g_report.clear();
  KWO_prf_report_profile(on_report);
  ASSERT_EQ(g_report.size(), 2u);
  EXPECT_EQ(g_report[0].name, "PRF_UNIT_INNER");
  EXPECT_EQ(g_report[0].count, 25);
  EXPECT_EQ(g_report[0].system, 1);
  EXPECT_EQ(g_report[1].name, "PRF_UNIT_OUTER");
  EXPECT_EQ(g_report[1].count, 1);
  EXPECT_EQ(g_report[1].system, 0);
  for (auto &r : g_report) EXPECT_LE(r.self, r.total);
  KWO_prf_reset_profiler();
  g_report.clear();
  KWO_prf_report_profile(on_report);
  EXPECT_TRUE(g_report.empty());
}

int collect(void *user, int len, const char *name) {
  // The name is taken by its length, so it need not end in a zero byte. Returning 1 asks for the
  // next name.
  static_cast<std::vector<std::string> *>(user)->push_back(std::string(name, (size_t)len));
  return 1;
}
// Answers 1 for the first name (1 < 2) and 0 for the second (2 < 2 is false), which ends the query
// with n at 2.
int stop_after_two(void *user, int, const char *) { return ++*static_cast<int *>(user) < 2; }

TEST_F(Debug, ChromaCategories) {
  KWO_IdentHash("CHROMA_UNIT_PLAIN_IDENT", 0, 0, MSG_RET, nullptr);
  struct Case {
    const char *word;
    int want;
  } cases[] = {{"print", 4}, {"n_elements", 5}, {"if", 1}, {"ENDWHILE", 1}, {"chroma_never_seen_word_q", 0},
               {"chroma_unit_plain_ident", 6}, {"dbg_unit_target", 2}, {"", 0}};
  for (auto &c : cases) EXPECT_EQ(KWO_ChromaType(c.word), c.want) << c.word;
  EXPECT_EQ(KWO_ChromaType(std::string(1001, 'a').c_str()), 0);
  // a user procedure named like a system function is a user procedure
  write_file(g_dir + "/strlen.pro", "pro strlen\nend\n");
  // Before this compile strlen is not a user procedure; afterwards the user procedure decides the
  // category.
  KWO_ExecuteStr((".compile " + g_dir + "/strlen.pro").c_str());
  EXPECT_EQ(KWO_ChromaType("strlen"), 2);

  EXPECT_EQ(KWO_ChromaIDQueryNum(0), 43);
  EXPECT_EQ(KWO_ChromaIDQueryNum(9), 0);
  std::vector<std::string> words;
  EXPECT_EQ(KWO_ChromaIDQueryNames(0, &words, collect), 1);
  EXPECT_EQ(words.size(), 43u);
  int n = 0;
  EXPECT_EQ(KWO_ChromaIDQueryNames(5, &n, stop_after_two), 0);
  EXPECT_EQ(n, 2);
  // n is already 2, so one callback would answer 0 and stop the query. The result 1 fits an
  // unknown category that offers no names.
  EXPECT_EQ(KWO_ChromaIDQueryNames(9, &n, stop_after_two), 1);
  std::vector<std::string> procs;
  KWO_ChromaIDQueryNames(2, &procs, collect);
  EXPECT_EQ((int)procs.size(), KWO_ChromaIDQueryNum(2));

  // routine files on the search path
  std::string pdir = g_dir + "/path";
  ASSERT_EQ(mkdir(pdir.c_str(), 0700), 0);
  write_file(pdir + "/myroutine.pro", "");
  write_file(pdir + "/data.sav", "");
  write_file(pdir + "/notes.txt", "");
  KWO_ExecuteStr(("!path = '" + pdir + "'").c_str());
  std::vector<std::string> files;
  KWO_ChromaIDQueryNames(1, &files, collect);
  // Names come back in upper case without their extension, DATA before MYROUTINE although it was
  // written second; the .txt file is left out.
  EXPECT_EQ(files, (std::vector<std::string>{"DATA", "MYROUTINE"}));
  EXPECT_EQ(KWO_ChromaIDQueryNum(1), 2);
}

}  // namespace
