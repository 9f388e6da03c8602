// Drives an interactive kwo_opserver session (the interpreter's own read
// loop) for the OPS interactive test. Arguments: the directory of
// kwo_opserver, then steps run in order:
//   answers:A|B|...  lines given to the server's read and program-line questions
//   stmt:TEXT        runs a statement; events are printed as they come
//                    ("event <code> <text>"), questions answered from the list;
//                    prints "done <value> <tail code> <error reported>"
//   stack:N          the call stack (N frames at most, -1 all), with variables
//   sysv:NAME        the system variable NAME from the system-variable listing
//   heap             the heap-variable listing
//   setvalue:VAR:TEXT / dispidx:VAR:TEXT   on a variable of the innermost frame
//   bp:FILE:LINE     sets a breakpoint
//   ids:KIND         the number of identifiers of a kind (> 0 or 0)
//   recall           the previous line of the recall buffer
//   history          the recall buffer, oldest first
//   output           the server's standard output so far
//   shutdown         orderly end; prints "exit <code>"
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "kwo/ops.h"
#include "probe_output.h"

namespace {

// Taken from the front by until(). Answers a statement leaves unused stay for the next one, until
// another "answers:" step replaces the list.
std::deque<std::string> answers;
// Kept between steps because "setvalue:" and "dispidx:" look up their variable handles here, so a
// "stack:" step has to come before them.
KWO_OPSBodyStack last_stack{};

using probe::drain;
using probe::fail;

// Reads responses until the completion CODE; events are printed and
// questions answered.
int until(KWO_OPSClient *c, int code, void *body, KWO_OPSError *e) {
  // Holds the body of one event at a time. The response code decides which structure it is read
  // as, and the next event overwrites it.
  static char scratch[40000];
  for (;;) {
    int got = 0;
    if (!KWO_OPSGetResponseCode(c, 0, &got, e)) return 0;
    // An error that is not fatal still counts as completion: the result is 1 and e keeps the code,
    // which the "stmt:" step prints. Only a fatal error makes the awaited response a failure.
    if (got == code) return KWO_OPSGetResponseBody(c, got, body, e) || !KWO_OPSFatalError(e);
    if (!KWO_OPSGetResponseBody(c, got, scratch, e)) return 0;
    switch (got) {
      case KWO_OPS_RSP_READ_IO_LINE:
      case KWO_OPS_RSP_READ_PROG_LINE: {
        // When the list has run out the question gets an empty line, so the session goes on
        // instead of waiting for an answer. The text is copied before the pop destroys the queue's
        // element.
        std::string a = answers.empty() ? "" : answers.front();
        if (!answers.empty()) answers.pop_front();
        printf("event %d [%s] -> %s\n", got, reinterpret_cast<KWO_OPSBodyPrompt *>(scratch)->prompt, a.c_str());
        int ok = got == KWO_OPS_RSP_READ_IO_LINE ? KWO_OPSAnswerReadIOLine(c, a.c_str(), e)
                                                 : KWO_OPSAnswerReadProgLine(c, a.c_str(), e);
        if (!ok) return 0;
        break;
      }
      case KWO_OPS_RSP_PROMPT_CHANGE:
        printf("event %d [%s]\n", got, reinterpret_cast<KWO_OPSBodyPrompt *>(scratch)->prompt);
        break;
      case KWO_OPS_RSP_SHOW_BREAKPOINT: {
        auto *b = reinterpret_cast<KWO_OPSBreakpoint *>(scratch);
        // Only the part after the last slash is printed, so the expected output does not depend on
        // the directory the test runs in: "/tmp/t/a" prints as "a".
        const char *base = strrchr(b->file, '/');
        printf("event 34 %s %d kind %d\n", base ? base + 1 : b->file, b->line, b->kind);
        break;
      }
      case KWO_OPS_RSP_PATH_CHANGE:
        printf("event 40 %lld\n", static_cast<long long>(reinterpret_cast<KWO_OPSBodyPathChange *>(scratch)->length));
        break;
      case KWO_OPS_RSP_NEW_ROUTINE: {
        auto *b = reinterpret_cast<KWO_OPSBodyNewRoutine *>(scratch);
        printf("event 26 %s %d %d\n", b->name, b->flag1, b->flag2);
        break;
      }
      case KWO_OPS_RSP_WORKING_DIR_CHANGE: {
        const char *dir = reinterpret_cast<KWO_OPSBodyFileText *>(scratch)->text;
        const char *base = strrchr(dir, '/');
        printf("event 42 %s\n", base ? base + 1 : dir);
        break;
      }
      case KWO_OPS_RSP_EXIT_DONE:
        printf("event 21 %d\n", reinterpret_cast<KWO_OPSBodyExitDone *>(scratch)->exit_status);
        break;
      case KWO_OPS_RSP_KWO_NOTIFY: {
        auto *b = reinterpret_cast<KWO_OPSBodyKWONotify *>(scratch);
        printf("event 44 %s %d %d\n", b->name, b->value1.type, b->value2.type);
        break;
      }
      default:
        // The body was already read above, so an event with no case of its own still leaves the
        // stream at the next response.
        printf("event %d\n", got);
    }
  }
}

// Prints a node before its children, two more spaces of indent for each level. It does not follow
// the node's own next link; callers walk the top-level list themselves.
void print_node(const KWO_OPSVarNode *n, int depth) {
  char idx[198];
  KWO_OPSFormatDisplayIndex(n, idx);
  // A missing value text prints as ''. The three pieces around display_value depend on the same
  // test, so the quotes appear together with the text or not at all.
  printf("%*s%s f%d t%d d%d a%d '%s'%s%s%s%s\n", depth * 2, "", n->name, n->change_flags, n->type, n->n_dims,
         n->attributes, n->value_text ? n->value_text : "", n->display_value ? " elem '" : "",
         n->display_value ? n->display_value : "", n->display_value ? "'" : "", idx[0] ? idx : "");
  for (const KWO_OPSVarNode *c = n->children; c; c = c->next) print_node(c, depth + 1);
}

// Searches the last frame of the latest stack report, comparing names exactly and looking at
// top-level variables only, not at their children. The result is null when no stack has been
// fetched or the name is absent.
const KWO_OPSVarNode *find_var(const char *name) {
  if (!last_stack.frame || last_stack.frames < 1) return nullptr;
  for (const KWO_OPSVarNode *n = last_stack.frame[last_stack.frames - 1].variables; n; n = n->next)
    if (strcmp(n->name, name) == 0) return n;
  return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  KWO_OPSClientOptions opt{};
  opt.flags = KWO_OPS_OPT_STDOUT_PIPE | KWO_OPS_OPT_STDERR_TO_STDOUT | KWO_OPS_OPT_SERVER_DIR | KWO_OPS_OPT_EVENTS;
  int32_t events[] = {21, 22, 23, 24, 26, 34, 40, 42, 44};
  opt.event_codes = events;
  // The count is computed from the array, so a code added to the list needs no second change here.
  opt.n_event_codes = sizeof events / sizeof events[0];
  opt.server_dir = argv[1];
  KWO_OPSError e{};
  KWO_OPSInitBlock init_block{0x40, 0, nullptr, 0};  // interactive mode, quiet
  KWO_OPSClient *c = KWO_OPSInit(&opt, &init_block, &e);
  if (!c) return fail("init", e);
  // Started before the first wait: the server's output has to be drained while this thread waits
  // for responses, or a full pipe would block the server and neither side would go on.
  std::thread reader(drain, KWO_OPSAccessPipeStdout(c));
  KWO_OPSBodyInitDone init{};
  if (!until(c, KWO_OPS_RSP_INIT_DONE, &init, &e)) return fail("init done", e);
  for (int i = 2; i < argc; i++) {
    std::string step = argv[i];
    // Cleared for each step, so that a code left by an earlier statement is not printed as the
    // result of this one.
    e = {};
    auto arg = [&](size_t from) { return step.substr(from); };
    if (step.rfind("answers:", 0) == 0) {
      answers.clear();
      std::string rest = arg(8);
      size_t at = 0;
      // Empty pieces are kept as answers: "y||n" gives "y", "" and "n", and "answers:" with
      // nothing after it gives one empty answer.
      for (;;) {
        size_t bar = rest.find('|', at);
        answers.push_back(rest.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
      }
    } else if (step.rfind("stmt:", 0) == 0) {
      KWO_OPSBodyStmtDone b{};
      if (!KWO_OPSCmdKWOStmt(c, arg(5).c_str(), &e)) return fail("send", e);
      // A statement that ends in an ordinary error passes this check and is reported by the "done"
      // line; only a fatal or failed exchange ends up in fail().
      if (!until(c, KWO_OPS_RSP_STMT_DONE, &b, &e)) return fail("statement", e);
      printf("done %d %d %d\n", b.value, e.code, b.error_reported);
    } else if (step.rfind("stack:", 0) == 0) {
      if (!KWO_OPSCmdGetVarInfoStack(c, atoi(arg(6).c_str()), &e) || !until(c, KWO_OPS_RSP_VARINFO_STACK, &last_stack, &e))
        return fail("stack", e);
      printf("stack %d of %d changed %d\n", last_stack.frames, last_stack.total, last_stack.changed);
      // Frames are printed from the highest index, the innermost, down to 0. A report marked
      // unchanged prints its summary line only.
      for (int f = last_stack.frames - 1; f >= 0 && last_stack.changed; f--) {
        const KWO_OPSFrame &fr = last_stack.frame[f];
        const char *base = strrchr(fr.file, '/');
        printf("frame %d %s f%d %s line %d vars %d\n", fr.level, fr.routine, fr.flags, base ? base + 1 : fr.file, fr.line,
               fr.variable_count);
        for (const KWO_OPSVarNode *n = fr.variables; n; n = n->next) print_node(n, 1);
      }
    } else if (step.rfind("sysv:", 0) == 0 || step == "heap") {
      bool heap = step == "heap";
      KWO_OPSBodyVarList b{};
      int ok = heap ? KWO_OPSCmdGetVarInfoHeap(c, &e) : KWO_OPSCmdGetVarInfoSysv(c, &e);
      // The awaited code must match the request just sent. With the other one, until() would print
      // the reply as an event and keep waiting.
      if (!ok || !until(c, heap ? KWO_OPS_RSP_VARINFO_HEAP : KWO_OPS_RSP_VARINFO_SYSV, &b, &e)) return fail("list", e);
      printf("%s count %s changed %d\n", heap ? "heap" : "sysv", b.count > 0 ? "some" : "none", b.changed);
      // The heap test has to come first: "heap" has four characters, so arg(5) on it would throw.
      // For "sysv:" the whole listing is received and only the named variable is printed.
      for (const KWO_OPSVarNode *n = b.first; n; n = n->next)
        if (heap || arg(5) == n->name) print_node(n, 1);
    } else if (step.rfind("setvalue:", 0) == 0 || step.rfind("dispidx:", 0) == 0) {
      bool value = step[0] == 's';
      std::string rest = arg(value ? 9 : 8);
      // Split at the first colon, so the text may contain more of them: "setvalue:A:x:y" sets A to
      // "x:y".
      size_t colon = rest.find(':');
      const KWO_OPSVarNode *n = find_var(rest.substr(0, colon).c_str());
      std::string text = rest.substr(colon + 1);
      KWO_OPSBodyVarSet b{};
      // A name that was not found is sent as handle 0 rather than stopped here, so the test can
      // see how the server responds to it.
      int ok = value ? KWO_OPSCmdVarSetValue(c, n ? n->handle : 0, text.c_str(), &e)
                     : KWO_OPSCmdVarSetDispIdx(c, n ? n->handle : 0, text.c_str(), &e);
      if (!ok || !until(c, value ? KWO_OPS_RSP_VAR_VALUE_SET : KWO_OPS_RSP_VAR_DISP_IDX_SET, &b, &e))
        return fail("set", e);
      printf("set %d owner %d\n", b.success, b.owner);
    } else if (step.rfind("bp:", 0) == 0) {
      std::string rest = arg(3);
      size_t colon = rest.rfind(':');
      KWO_OPSBreakpoint bp{};
      snprintf(bp.file, sizeof bp.file, "%s", rest.substr(0, colon).c_str());
      bp.line = atoi(rest.substr(colon + 1).c_str());
      bp.kind = 1;
      if (!KWO_OPSCmdUpdateBreakpoints(c, "", &bp, 1, 0, &e)) return fail("bp", e);
      // The result is printed instead of checked, so a refused breakpoint shows up as output and
      // the remaining steps still run.
      int ok = until(c, KWO_OPS_RSP_BREAKPOINTS_UPDATED, nullptr, &e);
      printf("breakpoint %d %d\n", ok, e.code);
    } else if (step.rfind("ids:", 0) == 0) {
      KWO_OPSBodyGetids b{};
      if (!KWO_OPSCmdGetids(c, static_cast<uint32_t>(atoi(arg(4).c_str())), &e) || !until(c, KWO_OPS_RSP_GETIDS, &b, &e))
        return fail("ids", e);
      char name[1024];
      // The names come after the body and are fetched one by one. Their text is dropped, but each
      // is read so that none is left over when the next step starts.
      for (int k = 0; k < b.count; k++)
        if (!KWO_OPSGetXDataCmdGetids(c, name, sizeof name, &e)) return fail("id", e);
      printf("ids %u %s\n", b.kind, b.count > 0 ? "some" : "none");
    } else if (step == "recall") {
      static KWO_OPSBodyRbufEntry b;
      if (!KWO_OPSCmdRbuf(c, 1, 0, &e) || !until(c, KWO_OPS_RSP_RBUF_ENTRY, &b, &e)) return fail("recall", e);
      printf("recall [%s]\n", b.line);
    } else if (step == "history") {
      KWO_OPSBodyRbufHistory b{};
      if (!KWO_OPSCmdRbufHistory(c, 0, &e) || !until(c, KWO_OPS_RSP_RBUF_HISTORY, &b, &e)) return fail("history", e);
      char line[1024];
      for (int k = 0; k < b.count; k++) {
        if (!KWO_OPSGetXDataCmdRbufHistory(c, line, sizeof line, &e)) return fail("history line", e);
        printf("history [%s]\n", line);
      }
    } else if (step == "output") {
      probe::print_output();
    } else if (step == "shutdown") {
      // Leaves at once, so steps named after "shutdown" are not run. The call also joins the
      // reader thread, which ends when the server's output pipe does.
      return probe::end_session(c, reader, false, true);
    } else {
      fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
    // Flushed after each step, so the lines of finished steps are already out if a later one hangs
    // or crashes.
    fflush(stdout);
  }
  // Steps without an end: the session is ended quietly.
  return probe::end_session(c, reader, false, false);
}
