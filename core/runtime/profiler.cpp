// The profiler (call counts and times of marked routines, including and
// excluding their callees), the PROFILER procedure and code coverage
// (CODE_COVERAGE and the coverage marks of statement instructions).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "compiler/method_cache.h"
#include "compiler/opcodes.h"
#include "kwo/debug.h"
#include "runtime/debug_int.h"
#include "runtime/longjump.h"

namespace {

// Times the calls of marked routines and tells which statement lines of a routine have run.
// KWO_ProfilerRecordCall gathers the times: an entry or exit finds the routine's record in the
// tree and moves g_current along the chain of callers, and the reports later read the records in
// tree order. Coverage has no store of its own, since coverage_of reads the marks out of the
// routine's code whenever it is asked. PROFILER marks routines, reports or resets; a reset drops
// the records together with the coverage marks of the user routines that have one.
constexpr int kInlineCallers = 10;

// One record serves all calls of a routine. stack holds the callers of its calls that are still
// running, so depth counts those calls, recursion included. At first stack points at the record's
// own callers array, so a record must not be copied or moved.
struct PrfRec {
  PrfRec *next;
  KWO_IDENT *name;
  int32_t system;
  PrfRec *callers[kInlineCallers];
  PrfRec **stack;
  int32_t depth;
  int32_t capacity;
  int32_t count;
  // Start of the stretch not yet added to total; it moves forward whenever total is updated, so
  // that no stretch is added twice.
  double entered;
  double total;
  // Start of the stretch not yet added to self; set on entry and again when control comes back
  // from a callee.
  double resumed;
  double self;
};

alignas(16) KWO_LINK_POOL g_pool = KWO_LINK_POOL_INIT;
// The list runs in order of first call and lets a reset reach the records to free them; lookup and
// report order come from the tree.
PrfRec *g_first = nullptr;
PrfRec *g_last = nullptr;
// The innermost profiled call now running, or null when there is none.
PrfRec *g_current = nullptr;

// The monotonic clock is used because a change of the system time would otherwise distort the
// differences taken from it.
double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

KWO_RBTREE *tree() { return KWO_RBtreeProfilerModules; }

// ---- coverage

struct Coverage {
  bool found = false;
  std::vector<KWO_LONG> executed, missed;
};

// Procedures are tried first, so without function_only a compiled procedure hides a function of
// the same name. A record that has no code yet is treated as not found.
PROBLK *find_user_routine(const char *name, bool function_only) {
  if (!name || !*name) return nullptr;
  KWO_IDENT *id =
      KWO_IdentHash(name, (int)std::strlen(name), KWO_IDENT_UPCASE | KWO_IDENT_FIND, MSG_SUPPRESS, nullptr);
  if (!id) return nullptr;
  PROBLK *r = nullptr;
  if (!function_only && KWO_RBtreeUserProcedures) r = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, id));
  if ((!r || !r->code) && KWO_RBtreeUserFunctions) r = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserFunctions, id));
  return (r && r->code) ? r : nullptr;
}

// Walks a routine's code and sorts its statement lines by their marks.
void coverage_of(PROBLK *r, bool include_end, bool clear, Coverage *c) {
  c->found = true;
  if (!r || !r->code) return;
  void *first_file = nullptr;
  bool have_first = false, counting = false;
  int off = 0;
  while (off < r->code_len) {
    UCHAR *p = r->code + off;
    UCHAR op = p[0];
    int len = KWO_InstructionLength(p);
    // Without a length there is no next instruction to go to, and the loop would not advance.
    if (len <= 0) break;
    bool is_rec = op == OP_LINE_FILE || op == OP_LINE_FILE_BREAK;
    bool is_stmt = op == OP_LINE || op == OP_LINE_BREAK;
    if (is_rec) {
      void *file = kwo_code_ptr(p, 8);
      if (!have_first) {
        first_file = file;
        have_first = true;
      }
      // Line numbers mean something only within one file, so statements that come from a file
      // other than the first are left out, and counting resumes when the first one returns. Files
      // are told apart by the address of their name string, not by its text.
      counting = file == first_file;
    }
    if ((is_rec || is_stmt) && counting) {
      int next = off + len;
      // A statement directly followed by the end of the code, OP_END or OP_RETURN_END is the
      // closing one. The length test has to come first, as it keeps the reads of code[next] inside
      // the code.
      bool at_end = next >= r->code_len || r->code[next] == OP_END || r->code[next] == OP_RETURN_END;
      if (!at_end || include_end) {
        KWO_LONG line = kwo_code_u16(p, 2);
        if (p[1] & 0x1)
          c->executed.push_back(line);
        else
          c->missed.push_back(line);
      }
      // The mark is cleared after it was sorted, so the caller still gets the state from before.
      // This also reaches a closing statement that was left out of the result, but not statements
      // of other files.
      if (clear && (p[1] & 0x1)) {
        p[1] &= (UCHAR)~0x1;
        // (Decoded boundaries mark their statement only on their first pass.)
        kwo_method_cache_invalidate();
      }
    }
    off += len;
  }
}

// Reads the marks without clearing them, so making a report does not change coverage. The closing
// statement is not counted; both counts stay 0 when the routine is not found.
bool coverage_by_name(KWO_IDENT *name, int *run, int *total) {
  *run = *total = 0;
  if (!name) return false;
  PROBLK *r = find_user_routine(name->name, false);
  if (!r) return false;
  Coverage c;
  coverage_of(r, false, false, &c);
  *run = (int)c.executed.size();
  *total = (int)(c.executed.size() + c.missed.size());
  return true;
}

// ---- profiling marks

int mark_sys_cb(KWO_IDENT *, void *value, void *user) {
  auto *rec = static_cast<KWO_SYSFUN_DEF2 *>(value);
  bool on = *static_cast<int *>(user) != 0;
  if (!rec) return 1;
  if (on) {
    // Routines flagged KWO_SYSFUN_DEF_F_NOPROFILE are skipped when everything is marked;
    // KWO_prf_profiler marks a routine given by name without this test.
    if (!(rec->flags & KWO_SYSFUN_DEF_F_NOPROFILE)) rec->flags |= KWO_SYSFUN_DEF_F_PROFILED;
  } else {
    rec->flags &= ~(uint32_t)KWO_SYSFUN_DEF_F_PROFILED;
  }
  return 1;
}

// Used for a whole tree and for a single name alike, so both ways keep the method cache in step.
// The cache is left alone when the flag already had the wanted value.
int mark_user_cb(KWO_IDENT *, void *value, void *user) {
  auto *rec = static_cast<PROBLK *>(value);
  bool on = *static_cast<int *>(user) != 0;
  if (!rec) return 1;
  uint32_t was = rec->flags;
  if (on)
    rec->flags |= PROBLK_F_PROFILED;
  else
    rec->flags &= ~(uint32_t)PROBLK_F_PROFILED;
  // Decoded forms of a routine are made for it profiled or not.
  if (rec->flags != was) kwo_method_cache_invalidate();
  return 1;
}

std::string upper(const char *s) {
  std::string u = s ? s : "";
  // The cast matters: std::toupper is undefined for the negative values that a plain char can
  // hold.
  for (auto &ch : u) ch = (char)std::toupper((unsigned char)ch);
  return u;
}

// ---- reporting

void routine_lines(bool coverage, std::vector<std::string> *out) {
  struct Ctx {
    bool coverage;
    std::vector<std::string> *out;
  } ctx{coverage, out};
  if (!tree()) return;
  KWO_RBtreeTraverse_ID(tree(), &ctx, [](KWO_IDENT *, void *value, void *user) -> int {
    auto *c = static_cast<Ctx *>(user);
    auto *r = static_cast<PrfRec *>(value);
    // A record exists from the first entry, but its count rises only on exit. Skipping 0 leaves
    // out calls that have not finished and keeps the averages below from dividing by zero.
    if (!r || r->count <= 0) return 1;
    const char *type = r->system ? "S" : "U";
    char buf[512];
    std::string line;
    // A name of 15 characters is padded to 16 and followed by its type; one of 16 or more gets a
    // line to itself, and the figures follow on the next line under 16 blanks, so the columns stay
    // aligned.
    if (r->name->len >= 16) {
      c->out->push_back(r->name->name);
      std::snprintf(buf, sizeof buf, "                (%s)", type);
    } else {
      std::snprintf(buf, sizeof buf, "%-16s(%s)", r->name->name, type);
    }
    line = buf;
    std::snprintf(buf, sizeof buf, "%8d%12.6f%10.6f%12.6f%10.6f", r->count, r->self, r->self / r->count, r->total,
                  r->total / r->count);
    line += buf;
    if (c->coverage) {
      int run = 0, total = 0;
      if (!r->system) coverage_by_name(r->name, &run, &total);
      std::snprintf(buf, sizeof buf, "%7d%7d", run, total);
      line += buf;
    }
    c->out->push_back(line);
    return 1;
  });
}

// Includes records whose count is still 0, which the callers filter out where they need to. The
// pointers are borrowed and hold only until the next reset.
std::vector<PrfRec *> records_in_tree_order() {
  std::vector<PrfRec *> v;
  if (!tree()) return v;
  KWO_RBtreeTraverse_ID(tree(), &v, [](KWO_IDENT *, void *value, void *user) -> int {
    if (value) static_cast<std::vector<PrfRec *> *>(user)->push_back(static_cast<PrfRec *>(value));
    return 1;
  });
  return v;
}

void write_report_file(const std::string &path, bool coverage) {
  FILE *fp = std::fopen(path.c_str(), "w");
  if (!fp)
    KWO_MessageFileSyscode(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, path.c_str(), KWO_MSG_SYSCODE_ERRNO, errno, MSG_LONGJMP);
  // Closes the file on each way out of the function once it is open.
  struct Closer {
    FILE *f;
    ~Closer() { std::fclose(f); }
  } closer{fp};
  const char *banner = KWO_VersionBanner();
  std::fprintf(fp, "%s\n", banner ? banner : "");
  char date[64];
  time_t t = std::time(nullptr);
  struct tm tmv;
  localtime_r(&t, &tmv);
  std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", &tmv);
  std::fprintf(fp, "%s\n", date);
  std::fputs(coverage ? "Hit count       Time self(s)       Time+sub(s) LinesRun Total Sys Routine\n"
                      : "Hit count       Time self(s)       Time+sub(s) Sys  Routine\n",
             fp);
  for (PrfRec *r : records_in_tree_order()) {
    if (r->count <= 0) continue;
    if (coverage) {
      int run = 0, total = 0;
      if (!r->system) coverage_by_name(r->name, &run, &total);
      std::fprintf(fp, "%10d%18.10f%18.10f%7d%7d%4d  %s\n", r->count, r->self, r->total, run, total, r->system,
                   r->name->name);
    } else {
      std::fprintf(fp, "%10d%18.10f%18.10f%4d  %s\n", r->count, r->self, r->total, r->system, r->name->name);
    }
  }
}

// Fields are written through off by position, so the indexes 0 to 6 below must follow the order of
// tags; 5 and 6 exist only with coverage. Routines with a count of 0 get an element too, unlike in
// the text reports.
KWO_VARIABLE *data_result(bool coverage) {
  std::vector<PrfRec *> recs = records_in_tree_order();
  std::vector<kwo_debug::Tag> tags = {{"NAME", TYP_STRING},  {"COUNT", TYP_LONG},  {"ONLY_TIME", TYP_DOUBLE},
                                      {"TIME", TYP_DOUBLE}, {"SYSTEM", TYP_BYTE}};
  if (coverage) {
    tags.push_back({"LINES_RUN", TYP_LONG});
    tags.push_back({"LINES_TOTAL", TYP_LONG});
  }
  KWO_VARIABLE *res = nullptr;
  std::vector<KWO_MEMINT> off;
  KWO_MEMINT stride = 0;
  char *data = kwo_debug::make_struct_vector(tags, (KWO_MEMINT)recs.size(), &res, &off, &stride);
  for (size_t i = 0; i < recs.size(); i++) {
    char *e = data + (KWO_MEMINT)i * stride;
    PrfRec *r = recs[i];
    KWO_StrStore(reinterpret_cast<KWO_STRING *>(e + off[0]), r->name->name);
    KWO_LONG cnt = r->count;
    std::memcpy(e + off[1], &cnt, sizeof cnt);
    std::memcpy(e + off[2], &r->self, sizeof(double));
    std::memcpy(e + off[3], &r->total, sizeof(double));
    UCHAR sys = r->system ? 1 : 0;
    std::memcpy(e + off[4], &sys, 1);
    if (coverage) {
      int run = 0, total = 0;
      if (!r->system) coverage_by_name(r->name, &run, &total);
      KWO_LONG a = run, b = total;
      std::memcpy(e + off[5], &a, sizeof a);
      std::memcpy(e + off[6], &b, sizeof b);
    }
  }
  return res;
}

// A call left by an error reports no exit: when rec, returning, is not the
// current record but a caller of it, the records called above it are
// abandoned (popped, not counted) and rec runs again. False, with nothing
// changed, when rec is not in the chain of callers.
bool drop_abandoned(PrfRec *rec, double now) {
  std::vector<PrfRec *> popped;
  PrfRec *cur = g_current;
  // Walks from the innermost call outwards, taking one caller off each record passed. If B and
  // then C were left by an error and A returns, C and B each lose one level and A becomes current.
  while (cur && cur != rec && cur->depth > 0) {
    popped.push_back(cur);
    cur = cur->stack[--cur->depth];
  }
  if (!cur || cur != rec) {
    // Popping only lowered depth and left the stack entries in place, so raising it again restores
    // the chain. A recursive record popped twice is listed twice and gets both levels back.
    for (PrfRec *p : popped) p->depth++;
    return false;
  }
  g_current = rec;
  // Its own time since the abandoned call started is not known: none.
  rec->resumed = now;
  return true;
}

void free_record(PrfRec *r) {
  // Only a stack that outgrew the inline array is a separate allocation.
  if (r->stack && r->stack != r->callers) KWO_MemFree(r->stack);
  KWO_LinkNodeFree(&g_pool, r, sizeof(PrfRec));
}

}  // namespace

namespace kwo_debug {

char *make_struct_vector(const std::vector<Tag> &tags, KWO_MEMINT n, KWO_VARIABLE **out,
                         std::vector<KWO_MEMINT> *offsets, KWO_MEMINT *stride) {
  std::vector<KWO_TAGDEF> defs(tags.size() + 1);
  // names and dims get their full size up front, because defs keeps pointers into their elements
  // and growing them would leave those pointers dangling.
  std::vector<std::string> names(tags.size());
  std::vector<std::vector<KWO_MEMINT>> dims(tags.size());
  for (size_t i = 0; i < tags.size(); i++) {
    names[i] = tags[i].name;
    defs[i].name = names[i].data();
    defs[i].type = reinterpret_cast<void *>((intptr_t)tags[i].type);
    if (tags[i].array) {
      // The first number is the count of dimensions, the second the length: an array tag of 3
      // elements gives {1, 3}.
      dims[i] = {1, tags[i].n};
      defs[i].dims = dims[i].data();
    }
  }
  defs[tags.size()] = KWO_TAGDEF{};
  KWO_STRUCTDEF *def = KWO_MakeStruct(nullptr, defs.data());
  // A result has at least one element, even for n of 0 or less.
  char *data = KWO_MakeTempStructVector(def, n > 0 ? n : 1, out, 1);
  offsets->clear();
  for (size_t i = 0; i < tags.size(); i++) offsets->push_back(KWO_StructTagInfoByIndex(def, (int)i, MSG_LONGJMP, nullptr));
  *stride = def->length;
  return data;
}

// An empty list becomes a scalar empty string, as no vector of zero elements is made.
KWO_VARIABLE *string_result(const std::vector<std::string> &texts) {
  if (texts.empty()) return KWO_StrToSTRING("");
  KWO_VARIABLE *res = nullptr;
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, (KWO_MEMINT)texts.size(), 1, &res));
  for (size_t i = 0; i < texts.size(); i++) KWO_StrStore(&s[i], texts[i].c_str());
  return res;
}

KWO_VARIABLE *long_vector(const std::vector<KWO_LONG> &values) {
  // An empty list becomes the scalar 0, which callers can tell from the -1 used for an unknown
  // routine.
  if (values.empty()) return KWO_GettmpLong(0);
  KWO_VARIABLE *res = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, (KWO_MEMINT)values.size(), 0, &res));
  std::memcpy(d, values.data(), values.size() * sizeof(KWO_LONG));
  return res;
}

}  // namespace kwo_debug

extern "C" {

// Entry and exit both close the stretch of time that ends now. Say A starts at 0, calls B at 2, B
// returns at 5 and A at 6. A gets 2 of self and total at the call; at its end self grows by 6 - 5
// and total by 6 - 2, giving self 3 and total 6, while B has 3 of each.
void KWO_ProfilerRecordCall(KWO_IDENT *name, int is_system, int entering) {
  if (!name || !tree()) return;
  double now = now_seconds();
  auto *rec = static_cast<PrfRec *>(KWO_RBtreeSearch_ID(tree(), name));
  if (!rec) {
    // An exit without a record is ignored. This happens for calls that were already running when
    // the profiler was reset.
    if (!entering) return;
    rec = static_cast<PrfRec *>(
        KWO_LinkNodeAlloc(&g_pool, 50, sizeof(PrfRec), "profiler record memory", MSG_RET, nullptr));
    if (!rec) return;
    std::memset(rec, 0, sizeof *rec);
    rec->name = name;
    rec->stack = rec->callers;
    rec->capacity = kInlineCallers;
    rec->system = is_system ? 1 : 0;
    // The record joins the list only after the tree has accepted it, so a failed insertion needs
    // no more than the node freed.
    if (!KWO_RBtreeInsert_ID(tree(), name, rec, nullptr, MSG_RET, nullptr)) {
      KWO_LinkNodeFree(&g_pool, rec, sizeof(PrfRec));
      return;
    }
    if (g_last)
      g_last->next = rec;
    else
      g_first = rec;
    g_last = rec;
  }
  if (!entering) {
    // Must come before the test below: it can make rec current again, so that this exit is still
    // counted and timed.
    if (rec != g_current && g_current) drop_abandoned(rec, now);
    if (rec == g_current) {
      if (now - rec->entered > 0) rec->total += now - rec->entered;
      // For a recursive call the outer call goes on from here, so the time of the inner one is not
      // added to total again.
      rec->entered = now;
      if (now - rec->resumed > 0) rec->self += now - rec->resumed;
      if (rec->self > rec->total) rec->self = rec->total;
      rec->count += 1;
    }
    if (rec->depth <= 0) {
      g_current = nullptr;
    } else {
      g_current = rec->stack[--rec->depth];
      // The time spent in the callee is kept out of the caller's self by starting a new stretch
      // here.
      if (g_current) g_current->resumed = now;
    }
    return;
  }
  if (rec->depth >= rec->capacity) {
    int cap = rec->capacity + 10;
    auto **grown = static_cast<PrfRec **>(
        KWO_MemAllocErrstate((KWO_UMEMINT)cap * sizeof(PrfRec *), "prf prev data", MSG_SUPPRESS, nullptr));
    if (!grown) return;
    // On the first growth the entries come from the inline array, at depth 10, and the capacity
    // becomes 20. That array is part of the record and must not be freed.
    std::memcpy(grown, rec->stack, (size_t)rec->depth * sizeof(PrfRec *));
    if (rec->stack != rec->callers) KWO_MemFree(rec->stack);
    rec->stack = grown;
    rec->capacity = cap;
  }
  // The outermost profiled call stores null here, which makes g_current null again when it
  // returns.
  rec->stack[rec->depth++] = g_current;
  if (g_current) {
    if (now - g_current->resumed > 0) g_current->self += now - g_current->resumed;
    if (now - g_current->entered > 0) g_current->total += now - g_current->entered;
    g_current->entered = now;
  }
  rec->entered = rec->resumed = now;
  g_current = rec;
}

// A null name stands for all system or all user routines, and an unknown name is ignored without a
// message. Only flags change here; records are made at the first recorded entry.
void KWO_prf_profiler(const char *name, int on, int system) {
  if (system) {
    if (name) {
      KWO_IDENT *id = KWO_IdentHash(upper(name).c_str(), 0, KWO_IDENT_FIND, MSG_SUPPRESS, nullptr);
      if (!id) return;
      auto *rec = static_cast<KWO_SYSFUN_DEF2 *>(KWO_RBtreeSearch_ID(KWO_RBtreeSystemFunctions, id));
      if (!rec) rec = static_cast<KWO_SYSFUN_DEF2 *>(KWO_RBtreeSearch_ID(KWO_RBtreeSystemProcedures, id));
      if (!rec) return;
      if (on)
        rec->flags |= KWO_SYSFUN_DEF_F_PROFILED;
      else
        rec->flags &= ~(uint32_t)KWO_SYSFUN_DEF_F_PROFILED;
      return;
    }
    KWO_RBtreeTraverse_ID(KWO_RBtreeSystemFunctions, &on, mark_sys_cb);
    KWO_RBtreeTraverse_ID(KWO_RBtreeSystemProcedures, &on, mark_sys_cb);
    return;
  }
  if (name) {
    KWO_IDENT *id = KWO_IdentHash(upper(name).c_str(), 0, KWO_IDENT_FIND, MSG_SUPPRESS, nullptr);
    if (!id) return;
    auto *rec = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserFunctions, id));
    if (!rec) rec = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, id));
    if (!rec) return;
    mark_user_cb(id, rec, &on);
    return;
  }
  KWO_RBtreeTraverse_ID(KWO_RBtreeUserFunctions, &on, mark_user_cb);
  KWO_RBtreeTraverse_ID(KWO_RBtreeUserProcedures, &on, mark_user_cb);
}

// The callback receives total before self, the reverse of the column order in the text reports.
void KWO_prf_report_profile(KWO_PRF_REPORT_CB callback) {
  if (!callback) return;
  for (PrfRec *r : records_in_tree_order())
    if (r->count > 0) callback(r->name->name, r->count, r->total, r->self, r->system);
}

// Marks set for profiling stay on, so calls made afterwards are recorded from zero. The name is
// used for the coverage marks before its record is freed, and next is read before that too.
void KWO_prf_reset_profiler(void) {
  for (PrfRec *r = g_first; r;) {
    PrfRec *next = r->next;
    if (!r->system) {
      PROBLK *p = find_user_routine(r->name->name, false);
      Coverage c;
      if (p) coverage_of(p, true, true, &c);
    }
    free_record(r);
    r = next;
  }
  // Until this call the tree still points at the freed records, so nothing may look up a profiler
  // record between the loop and here.
  if (tree()) KWO_RBtreeClear(tree(), nullptr, nullptr);
  g_first = g_last = g_current = nullptr;
}

void KWO_ProfilerResetSession(void) {
  KWO_prf_reset_profiler();
  int off = 0;
  // The reset above leaves the profiling marks in place; those of the system routines are taken
  // off here.
  if (KWO_RBtreeSystemFunctions) KWO_RBtreeTraverse_ID(KWO_RBtreeSystemFunctions, &off, mark_sys_cb);
  if (KWO_RBtreeSystemProcedures) KWO_RBtreeTraverse_ID(KWO_RBtreeSystemProcedures, &off, mark_sys_cb);
}

// Returns the lines that have not run and hands those that have to executed, which may be null.
// Both are -1 when the routine is not found.
KWO_VARIABLE *KWO_CodeCoverageLines(const char *name, KWO_VARIABLE **executed, int function, int include_end,
                                    int clear) {
  PROBLK *r = find_user_routine(name, function != 0);
  if (!r) {
    if (executed) *executed = KWO_GettmpLong(-1);
    return KWO_GettmpLong(-1);
  }
  Coverage c;
  coverage_of(r, include_end != 0, clear != 0, &c);
  if (executed) *executed = kwo_debug::long_vector(c.executed);
  return kwo_debug::long_vector(c.missed);
}

}  // extern "C"

// ---- PROFILER and CODE_COVERAGE

namespace {

// The keyword table fills this by offset. Each _there field tells whether its keyword was given,
// which the value alone could not show.
struct PrfKw {
  int kw_free;
  int reset, report, system, clear, code_coverage;
  KWO_STRING filename;
  int filename_there;
  KWO_VARIABLE *output;
  int output_there;
  KWO_VARIABLE *data;
  int data_there;
};

#define OFF(f) KWO_KW_OFFSETOF2(PrfKw, f)
// The entries hold offsets within PrfKw and not addresses, although they are cast to pointers;
// they are applied to the struct handed to KWO_KWProcessByOffset, so one table serves each call.
KWO_KWDEF prf_kw[] = {
    {"CLEAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(clear)},
    {"CODE_COVERAGE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(code_coverage)},
    {"DATA", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(OFF(data_there)), OFF(data)},
    {"FILENAME", TYP_STRING, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(OFF(filename_there)), OFF(filename)},
    {"OUTPUT", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(OFF(output_there)), OFF(output)},
    {"REPORT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(report)},
    {"RESET", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(reset)},
    {"SYSTEM", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(system)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OFF

struct CcKw {
  int kw_free;
  KWO_VARIABLE *executed;
  int executed_there;
  KWO_VARIABLE *nlines;
  int nlines_there;
  int function, include_end, clear, quiet, string;
};

#define OFF(f) KWO_KW_OFFSETOF2(CcKw, f)
KWO_KWDEF cc_kw[] = {
    {"CLEAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(clear)},
    {"EXECUTED", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(OFF(executed_there)), OFF(executed)},
    {"FUNCTION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(function)},
    {"INCLUDE_END", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(include_end)},
    {"NLINES", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(OFF(nlines_there)), OFF(nlines)},
    {"QUIET", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(quiet)},
    {"STRING", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(string)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OFF


// Stores a temporary into an output variable (the temporary is consumed).
void store_out(KWO_VARIABLE *target, KWO_VARIABLE *value) {
  // Without a target the value has no taker and is deleted here, provided it is a temporary.
  if (target) KWO_VarCopy(value, target);
  else if (value->flags & VAR_TEMPORARY) KWO_Deltmp(value);
}

std::string join(const std::vector<KWO_LONG> &v) {
  std::string s;
  for (size_t i = 0; i < v.size(); i++) {
    if (i) s += ",";
    s += std::to_string(v[i]);
  }
  return s;
}

}  // namespace

// The keywords are served in a fixed order: RESET wins over REPORT, and only when neither is set
// are routines marked, or unmarked with CLEAR.
extern "C" void KWO_Profiler(int argc, KWO_VARIABLE *argv[], char *argk) {
  PrfKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, prf_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  if (kw.reset) {
    KWO_prf_reset_profiler();
    return;
  }
  if (kw.report) {
    bool cov = kw.code_coverage != 0;
    if (kw.filename_there) {
      std::string path = (kw.filename.slen && kw.filename.s) ? kw.filename.s : "";
      // The file is written before the test for an empty tree, so it is made with its headings
      // even when nothing was profiled.
      write_report_file(path, cov);
    }
    // With nothing recorded, the variables given for OUTPUT and DATA are left untouched.
    if (!tree() || KWO_RBtreeNumEntries(tree()) == 0) return;
    if (kw.output_there) store_out(kw.output, KWO_GettmpLong(0));
    if (kw.data_there) store_out(kw.data, KWO_GettmpLong(0));
    std::vector<std::string> lines;
    routine_lines(cov, &lines);
    if (kw.output_there) store_out(kw.output, kwo_debug::string_result(lines));
    if (kw.data_there) store_out(kw.data, data_result(cov));
    // The table is printed only when no other destination was asked for.
    if (kw.filename_there || kw.output_there || kw.data_there) return;
    KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "%s%s",
                   "Module          Type  Count     Only(s)   Avg.(s)     Time(s)   Avg.(s)",
                   cov ? " LinesRun Total" : "");
    for (const auto &l : lines) KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "%s", l.c_str());
    return;
  }
  bool on = !kw.clear;
  bool system = kw.system != 0;
  if (n == 0) {
    KWO_prf_profiler(nullptr, on, system);
    return;
  }
  KWO_VARIABLE *names = plain[0];
  // The data is read as strings below, so the type has to be settled first.
  if (names->type != TYP_STRING) KWO_MessageVE_REQSTR(names, MSG_LONGJMP);
  KWO_MEMINT cnt = 0;
  char *data = nullptr;
  KWO_VarGetData(names, &cnt, &data, 1);
  auto *s = reinterpret_cast<KWO_STRING *>(data);
  for (KWO_MEMINT i = 0; i < cnt; i++)
    if (s[i].slen && s[i].s) KWO_prf_profiler(s[i].s, on, system);
}

extern "C" KWO_VARIABLE *KWO_CodeCoverage(int argc, KWO_VARIABLE *argv[], char *argk) {
  CcKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, cc_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  // Set ahead of the lookup, so that these values stand when the routine is not found.
  if (kw.executed_there) store_out(kw.executed, KWO_GettmpLong(-1));
  if (kw.nlines_there) store_out(kw.nlines, KWO_GettmpLong(0));
  std::string name = KWO_VarGetString(plain[0]);
  PROBLK *r = name.empty() ? nullptr : find_user_routine(name.c_str(), kw.function != 0);
  if (!r) {
    if (kw.quiet) return kw.string ? KWO_StrToSTRING("") : KWO_GettmpLong(-1);
    KWO_Message(KWO_M_UPRO_UNDEF, MSG_LONGJMP, name.c_str());
  }
  Coverage c;
  coverage_of(r, kw.include_end != 0, kw.clear != 0, &c);
  if (kw.nlines_there) store_out(kw.nlines, KWO_GettmpLong((KWO_LONG)(c.executed.size() + c.missed.size())));
  // Lines not run come first: with 4 and 7 missed and 3 and 5 run, the result is "4,7:3,5". The
  // colon is there even when both lists are empty.
  if (kw.string) return KWO_StrToSTRING((join(c.missed) + ":" + join(c.executed)).c_str());
  if (kw.executed_there) store_out(kw.executed, kwo_debug::long_vector(c.executed));
  return kwo_debug::long_vector(c.missed);
}
