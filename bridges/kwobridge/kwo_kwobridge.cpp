// The class KWO_KWOBRIDGE: each object owns a second interpreter in a worker
// kwo_opserver process. Statements travel over the OPS pipes; variables
// travel through shared-memory transfer segments "_GMEM$<pid>$<n>" that this
// process creates exclusively and destroys after each transfer.
//
// An asynchronous statement (EXECUTE, /NOWAIT) runs on a thread of its own
// that waits for the completion; STATUS reads its state and ABORT sends the
// worker an interrupt. Every wait for the worker ends when the worker does:
// a killed worker makes the pipe read fail, which is reported as an error.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gmem_internal.h"
#include "kwo/async.h"
#include "kwo/ops.h"
#include "kwo_module.h"

namespace {

KWO_MSG_DEF messages[] = {
    {"KWO_M_KWOBRIDGE_INITFAIL", "Unable to start KWO_KWOBRIDGE worker process."},
    {"KWO_M_KWOBRIDGE_INITFAIL_DETAIL", "Unable to start KWO_KWOBRIDGE worker process: %s."},
    {"KWO_M_KWOBRIDGE_ERROR", "KWO_KWOBRIDGE Error: %s"},
};
enum { M_INITFAIL = 0, M_INITFAIL_DETAIL = -1, M_ERROR = -2 };

KWO_MSG_BLOCK *g_block = nullptr;
KWO_STRUCTDEF *g_class = nullptr;

[[noreturn]] void raise(const std::string &text) {
  KWO_MessageFromBlock(g_block, M_ERROR, MSG_LONGJMP, text.c_str());
  throw;  // not reached
}

// Asynchronous command states.
enum { ST_READY = 0, ST_EXECUTING = 1, ST_COMPLETED = 2, ST_ERROR = 3, ST_ABORTED = 4 };

// The transfer segment of a worker: made by this process with O_EXCL,
// kept mapped on both sides between transfers (its pages stay warm) and
// replaced by a larger one when a value does not fit; destroyed with the
// worker.
struct Transfer {
  std::string name;
  int64_t size = 0;
  bool worker_mapped = false;  // the worker has it mapped too
};

struct Worker {
  KWO_OPSClient *client = nullptr;
  std::thread drain;      // copies the worker's output to the OUTPUT file, or drops it
  int drain_stop = -1;    // closed once the worker has ended: the drain takes what is left and stops
  int out_file = -1;
  std::mutex lock;        // one exchange with the worker at a time
  std::thread async;
  std::atomic<int> status{ST_READY};
  std::atomic<bool> abort_asked{false};
  std::atomic<bool> async_statement{false};  // the asynchronous statement has not ended yet
  std::string async_error;
  KWO_HVID object = 0;    // the object's heap id: its completion event names it
  bool dead = false;      // the pipes failed: the worker is gone
  Transfer transfer;
};

std::map<int, std::unique_ptr<Worker>> g_workers;
int g_next_cookie = 1;

Worker *worker_of(KWO_LONG cookie) {
  auto it = g_workers.find(cookie);
  return it == g_workers.end() ? nullptr : it->second.get();
}

std::string ops_text(const KWO_OPSError &e) {
  std::string t = KWO_OPSGetErrorString(&e);
  char sys[512];
  if (KWO_OPSGetSyserrorString(&e, sys, sizeof sys)) t += std::string(", ") + sys;
  return t;
}

// Clears the worker's error state (lock held), which also returns it to
// the main level: a statement that failed or was interrupted inside a
// routine leaves the worker stopped there, and the next statement and the
// variables of SETVAR and GETVAR belong to the main level.
void back_to_main(Worker &w) {
  if (w.dead) return;
  KWO_OPSError e{};
  if (!KWO_OPSCmdClearErrorState(w.client, &e) ||
      !KWO_OPSProcessResponseUntil(w.client, KWO_OPS_RSP_ERROR_STATE_CLEARED, nullptr, &e)) {
    if (KWO_OPSFatalError(&e)) w.dead = true;
  }
}

// Runs one statement in the worker (lock held): "" on success, else the
// error text (the worker's !ERROR_STATE message, or the pipe failure).
std::string run_locked(Worker &w, const std::string &stmt) {
  if (w.dead) return "The worker process has ended.";
  KWO_OPSError e{};
  KWO_OPSBodyStmtDone done{};
  if (!KWO_OPSCmdKWOStmtNoSave(w.client, stmt.c_str(), &e) ||
      !KWO_OPSProcessResponseUntil(w.client, KWO_OPS_RSP_STMT_DONE, &done, &e)) {
    if (KWO_OPSFatalError(&e)) {
      w.dead = true;
      return "The worker process has ended (" + ops_text(e) + ").";
    }
    if (e.code == KWO_OPS_E_AFTER_EXIT) return KWO_OPSGetErrorString(&e);
  }
  if (!done.error_reported) return "";
  KWO_OPSBodyErrorState s;
  if (!KWO_OPSCmdGetErrorState(w.client, &e) ||
      !KWO_OPSProcessResponseUntil(w.client, KWO_OPS_RSP_ERROR_STATE, &s, &e)) {
    w.dead = KWO_OPSFatalError(&e) != 0;
    return "The worker process has ended (" + ops_text(e) + ").";
  }
  std::string text = s.msg[0] ? s.msg : "Unknown error in the worker.";
  back_to_main(w);
  return text;
}

// The worker is busy while an asynchronous command runs.
std::unique_lock<std::mutex> take(Worker &w) {
  if (w.status == ST_EXECUTING) raise("The worker is busy with an asynchronous command.");
  return std::unique_lock<std::mutex>(w.lock);  // held at most while a finished command lets go
}

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Names pasted into the worker's statements must be plain identifiers.
void check_identifier(const std::string &name) {
  bool ok = !name.empty() && (isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
  for (char ch : name) ok = ok && (isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$');
  if (!ok) raise("Invalid variable name: '" + name + "'.");
}

void drop_transfer(Worker &w) {
  if (w.transfer.name.empty()) return;
  if (w.transfer.worker_mapped && !w.dead) run_locked(w, "gmem_unmap, '" + w.transfer.name + "'");
  KWO_GMEM_UnmapSegment(w.transfer.name.c_str(), 1);
  w.transfer = Transfer{};
}

void ensure_transfer(Worker &w, int64_t size) {
  if (!w.transfer.name.empty() && w.transfer.size >= size) return;
  drop_transfer(w);
  std::string name = kwo_gmem::new_transfer_segment(size);
  if (name.empty()) raise(std::string("Unable to create a transfer segment: ") + KWO_GMEM_GetLastError());
  w.transfer = Transfer{name, size, false};
}

// The worker's statement prefix that maps the segment the first time.
std::string worker_map(Worker &w) {
  if (w.transfer.worker_mapped) return "";
  w.transfer.worker_mapped = true;
  return kwo_gmem::worker_map_statement(w.transfer.name, w.transfer.size);
}

// ---- instance data

KWO_TAGDEF class_tags[] = {{const_cast<char *>("KWO_KWOBRIDGE_TOP"), nullptr, (void *)TYP_LONG64, 0},
                           {const_cast<char *>("KWO_COOKIE"), nullptr, (void *)TYP_LONG, 0},
                           {const_cast<char *>("KWO_CMDCOOKIE"), nullptr, (void *)TYP_LONG, 0},
                           {const_cast<char *>("CALLBACK"), nullptr, (void *)TYP_STRING, 0},
                           {const_cast<char *>("OUTPUT"), nullptr, (void *)TYP_STRING, 0},
                           {const_cast<char *>("USERDATA"), nullptr, (void *)TYP_POINTER, 0},
                           {const_cast<char *>("KWO_KWOBRIDGE_BOTTOM"), nullptr, (void *)TYP_LONG64, 0},
                           {nullptr, nullptr, nullptr, 0}};

struct Instance {
  kwo_module::ClassPart part;
  KWO_LONG *cookie() const { return part.field<KWO_LONG>("KWO_COOKIE"); }
  KWO_LONG *cmd_cookie() const { return part.field<KWO_LONG>("KWO_CMDCOOKIE"); }
  KWO_STRING *output() const { return part.field<KWO_STRING>("OUTPUT"); }
  KWO_STRING *callback() const { return part.field<KWO_STRING>("CALLBACK"); }
  KWO_HVID *userdata() const { return part.field<KWO_HVID>("USERDATA"); }
};

Instance self_of(KWO_VARIABLE *self) { return Instance{kwo_module::ClassPart::of(g_class, "KWO_KWOBRIDGE", self)}; }

Worker &live_worker(const Instance &in) {
  Worker *w = worker_of(*in.cookie());
  if (!w) raise("The worker process is not running.");
  return *w;
}

std::string str_of(const KWO_STRING &s) { return s.slen > 0 && s.s ? std::string(s.s, static_cast<size_t>(s.slen)) : ""; }

// Replaces the text of a string field of the instance data.
void store_text(KWO_STRING *field, const std::string &text) {
  KWO_StrDelete(field, 1);
  KWO_StrStore(field, text.c_str());
}

void drop_userdata(const Instance &in) {
  KWO_HVID id = *in.userdata();
  *in.userdata() = 0;
  if (id && KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
}

// CALLBACK and USERDATA as INIT and SETPROPERTY take them: an empty
// CALLBACK clears it; USERDATA keeps a copy in a heap variable of its own
// (an undefined value leaves none).
void set_callback_userdata(const Instance &in, int callback_given, const KWO_STRING &callback, int userdata_given,
                           KWO_VARIABLE *userdata) {
  if (callback_given) {
    std::string name = str_of(callback);
    if (!name.empty()) {
      // The name is called as a procedure: it must be one.
      bool ok = isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_';
      for (char ch : name) ok = ok && (isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$');
      if (!ok) raise("Invalid callback procedure name: '" + name + "'.");
    }
    store_text(in.callback(), name);
  }
  if (userdata_given) {
    drop_userdata(in);
    if (userdata && userdata->type != TYP_UNDEFINED) {
      *in.userdata() = KWO_HeapVarNew(TYP_POINTER, userdata, KWO_HVNEW_EXEMPT, MSG_LONGJMP)->id;
    }
  }
}

// Copies the worker's output to the OUTPUT file (when one is open) and,
// with DEBUG, to this process's standard output; else it is dropped. It
// reads a descriptor of its own (closed here): the client closes its one at
// shutdown, when the last lines may still wait in the pipe. Once `stop`
// hangs up the worker has ended: what is in the pipe is read, and the drain
// ends even when a child of the worker still holds the pipe open.
void drain_output(int from, int stop, int to, bool echo) {
  char buf[65536];
  bool last = false;
  for (;;) {
    if (!last) {
      struct pollfd p[2] = {{from, POLLIN, 0}, {stop, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[1].revents && !(p[0].revents & (POLLIN | POLLHUP))) {
        last = true;
        fcntl(from, F_SETFL, fcntl(from, F_GETFL) | O_NONBLOCK);
      }
    }
    ssize_t n = read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (to >= 0 && write(to, buf, static_cast<size_t>(n)) < 0) {
      // the OUTPUT file stopped taking text: go on draining
    }
    if (echo && write(1, buf, static_cast<size_t>(n)) < 0) {
      // standard output is closed: the echo stops mattering
    }
  }
  close(from);
  close(stop);
}

// Starts the drain of a started worker's output pipe.
void start_drain(Worker &w, bool echo) {
  int stop[2];
  const int from = fcntl(KWO_OPSAccessPipeStdout(w.client), F_DUPFD_CLOEXEC, 0);
  if (from < 0 || pipe2(stop, O_CLOEXEC) != 0) {
    if (from >= 0) close(from);
    return;  // no drain: the worker's output is lost, its statements still run
  }
  w.drain_stop = stop[1];
  w.drain = std::thread(drain_output, from, stop[0], w.out_file, echo);
}

// After the worker has ended: the drain reads what is left and ends.
void finish_drain(Worker &w) {
  if (w.drain_stop >= 0) close(w.drain_stop);
  w.drain_stop = -1;
  if (w.drain.joinable()) w.drain.join();
}

// Interrupts the asynchronous statement until it has ended, at most 5 s:
// an interrupt that reaches the worker before the statement has begun is
// lost, and the statement would run to its end.
void interrupt_until_ended(Worker &w) {
  w.abort_asked = true;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (w.async_statement && std::chrono::steady_clock::now() < until) {
    KWO_OPSSendInterrupt(w.client);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void end_worker(int cookie) {
  auto it = g_workers.find(cookie);
  if (it == g_workers.end()) return;
  Worker &w = *it->second;
  if (w.async.joinable()) {
    interrupt_until_ended(w);
    w.async.join();
  }
  {
    std::lock_guard<std::mutex> g(w.lock);
    drop_transfer(w);
  }
  KWO_OPSShutdown(w.client, w.dead ? 1 : 0, nullptr, nullptr);  // bounded: at most 5 s, then SIGKILL
  finish_drain(w);
  if (w.out_file >= 0) close(w.out_file);
  g_workers.erase(it);
}

// ---- methods

struct InitKw {
  int kw_free;
  int callback_given;
  KWO_STRING callback;
  int clargs_given;
  KWO_STRING clargs;
  KWO_VARIABLE *context;  // accepted; the worker's session has no use for it
  KWO_LONG debug;
  int ops_given;
  KWO_LONG ops;
  int output_given;
  KWO_STRING output;
  int userdata_given;
  KWO_VARIABLE *userdata;
};
KWO_KWDEF init_kw[] = {
    {"CALLBACK", TYP_STRING, 1, 0, KWO_KW_GIVEN2(InitKw, callback_given), KWO_KW_OFFSETOF2(InitKw, callback)},
    {"CLARGS", TYP_STRING, 1, 0, KWO_KW_GIVEN2(InitKw, clargs_given), KWO_KW_OFFSETOF2(InitKw, clargs)},
    {"CONTEXT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_KW_OFFSETOF2(InitKw, context)},
    {"DEBUG", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(InitKw, debug)},
    {"OPS", TYP_LONG, 1, 0, KWO_KW_GIVEN2(InitKw, ops_given), KWO_KW_OFFSETOF2(InitKw, ops)},
    {"OUTPUT", TYP_STRING, 1, 0, KWO_KW_GIVEN2(InitKw, output_given), KWO_KW_OFFSETOF2(InitKw, output)},
    {"USERDATA", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, KWO_KW_GIVEN2(InitKw, userdata_given), KWO_KW_OFFSETOF2(InitKw, userdata)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The worker's command line from CLARGS: words split at blanks and tabs, a
// word in double or single quotes kept whole (quotes removed), behind the
// program name the server's command-line processing skips.
std::vector<std::string> split_clargs(const std::string &t) {
  std::vector<std::string> words{"kwo"};
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) i++;
    if (i >= t.size()) break;
    std::string w;
    while (i < t.size() && t[i] != ' ' && t[i] != '\t') {
      if (t[i] == '"' || t[i] == '\'') {
        char q = t[i++];
        while (i < t.size() && t[i] != q) w += t[i++];
        if (i < t.size()) i++;
      } else {
        w += t[i++];
      }
    }
    words.push_back(w);
  }
  return words;
}

KWO_VARIABLE *obj_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  InitKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, init_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Instance in = self_of(argv[0]);
  *in.cookie() = -1;
  // There is no 32-bit worker program.
  if (kw.ops_given && kw.ops == 32)
    KWO_MessageFromBlock(g_block, M_INITFAIL_DETAIL, MSG_LONGJMP, "no 32-bit build");
  auto w = std::make_unique<Worker>();
  std::string output = kw.output_given ? str_of(kw.output) : "";
  if (!output.empty()) {
    w->out_file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (w->out_file < 0)
      KWO_MessageFromBlock(g_block, M_INITFAIL_DETAIL, MSG_LONGJMP, ("cannot open " + output).c_str());
    store_text(in.output(), output);
  }
  KWO_OPSClientOptions opt{};
  opt.flags = KWO_OPS_OPT_STDOUT_PIPE | KWO_OPS_OPT_STDERR_TO_STDOUT;
  KWO_OPSError e{};
  // Command-loop mode: each statement command runs one statement.
  KWO_OPSInitBlock init{KWO_INIT_HOST_EVENTLOOP | KWO_INIT_QUIET, 0, nullptr, 0};
  std::vector<std::string> words;
  std::vector<char *> word_ptrs;
  bool statement = false;  // -e: the worker runs one statement and ends
  if (kw.clargs_given && !str_of(kw.clargs).empty()) {
    words = split_clargs(str_of(kw.clargs));
    for (std::string &wd : words) {
      word_ptrs.push_back(wd.data());
      statement = statement || wd == "-e";
    }
    init.options |= 0x20000;
    init.argc = static_cast<int32_t>(word_ptrs.size());
    init.argv = word_ptrs.data();
  }
  w->client = KWO_OPSInit(&opt, &init, &e);
  KWO_OPSBodyInitDone done{};
  if (w->client) {
    start_drain(*w, kw.debug != 0);
    if (!KWO_OPSProcessResponseUntil(w->client, KWO_OPS_RSP_INIT_DONE, &done, &e)) {
      KWO_OPSShutdown(w->client, 1, nullptr, nullptr);
      w->client = nullptr;
      finish_drain(*w);
    }
  }
  if (w->client && statement) {
    // The worker runs its statement and ends; its output has reached the
    // OUTPUT file when the drain sees the end of the pipe.
    if (w->drain.joinable()) w->drain.join();
    KWO_OPSShutdown(w->client, 1, nullptr, nullptr);
    finish_drain(*w);
    if (w->out_file >= 0) close(w->out_file);
    return KWO_GettmpInt(0);
  }
  if (!w->client) {
    if (w->out_file >= 0) close(w->out_file);
    KWO_MessageFromBlock(g_block, M_INITFAIL_DETAIL, MSG_LONGJMP, ops_text(e).c_str());
  }
  w->object = argv[0]->value.hvid;
  int cookie = g_next_cookie++;
  g_workers[cookie] = std::move(w);
  *in.cookie() = cookie;
  set_callback_userdata(in, kw.callback_given, kw.callback, kw.userdata_given, kw.userdata);
  return KWO_GettmpInt(1);
}

void async_run(Worker *w, std::string stmt) {
  std::lock_guard<std::mutex> g(w->lock);
  std::string err = run_locked(*w, stmt);
  w->async_statement = false;
  // An interrupted statement ends without an error of its own: after
  // ABORT any end counts as the abort.
  if (w->abort_asked) {
    back_to_main(*w);
    w->async_error = "Command aborted.";
    w->status = ST_ABORTED;
  } else if (err.empty()) {
    w->status = ST_COMPLETED;
  } else {
    w->async_error = err;
    w->status = ST_ERROR;
  }
  // The interpreter's thread learns of the end through the tool-event queue
  // (ONCALLBACK), which also drops the reference EXECUTE took.
  KWO_itEventQueueEvent(KWO_TOOL_EVENT_CMD_DONE, w->object, w->status, w->async_error.c_str());
}

struct ExecKw {
  int kw_free;
  KWO_LONG nowait;
};
KWO_KWDEF exec_kw[] = {{"NOWAIT", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(ExecKw, nowait)},
                       {nullptr, 0, 0, 0, nullptr, nullptr}};

void obj_execute(int argc, KWO_VARIABLE *argv[], char *argk) {
  ExecKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, exec_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Instance in = self_of(argv[0]);
  Worker &w = live_worker(in);
  std::string stmt = KWO_VarGetString(argv[1]);
  if (kw.nowait) {
    auto g = take(w);
    if (w.async.joinable()) w.async.join();
    w.status = ST_EXECUTING;
    w.abort_asked = false;
    w.async_statement = true;
    w.async_error.clear();
    g.unlock();
    // The object lives until its completion event has been delivered.
    KWO_HeapIncrRefCount(&w.object, 1);
    w.async = std::thread(async_run, &w, stmt);
    *in.cmd_cookie() = 1;
    return;
  }
  std::string err;
  {
    auto g = take(w);
    err = run_locked(w, stmt);
  }
  if (!err.empty()) raise(err);
}

struct StatusKw {
  int kw_free;
  KWO_VARIABLE *error;
};
KWO_KWDEF status_kw[] = {{"ERROR", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, KWO_KW_OFFSETOF2(StatusKw, error)},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *obj_status(int argc, KWO_VARIABLE *argv[], char *argk) {
  StatusKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, status_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Instance in = self_of(argv[0]);
  if (kw.error) KWO_VarCopy(KWO_StrToSTRING(""), kw.error);
  if (!*in.cmd_cookie()) return KWO_GettmpLong(0);
  Worker &w = live_worker(in);
  int s = w.status;
  if (s == ST_ERROR || s == ST_ABORTED) {
    if (kw.error) KWO_VarCopy(KWO_StrToSTRING(w.async_error.c_str()), kw.error);
  }
  if (s >= ST_COMPLETED) {
    *in.cmd_cookie() = 0;
    if (w.async.joinable()) w.async.join();
  }
  return KWO_GettmpLong(s);
}

void obj_abort(int, KWO_VARIABLE *argv[], char *) {
  Instance in = self_of(argv[0]);
  if (!*in.cmd_cookie()) return;
  Worker &w = live_worker(in);
  if (w.status == ST_EXECUTING) interrupt_until_ended(w);
}

KWO_VARIABLE *obj_getvar(int, KWO_VARIABLE *argv[], char *) {
  Instance in = self_of(argv[0]);
  Worker &w = live_worker(in);
  std::string name = KWO_VarGetString(argv[1]);
  check_identifier(name);
  auto g = take(w);
  int64_t size = 1 << 16;
  for (int attempt = 0; attempt < 2; attempt++) {
    ensure_transfer(w, size);
    const std::string &seg = w.transfer.name;
    // (SIZE(/TYPE), not N_ELEMENTS: an empty LIST or HASH counts 0 elements but is defined)
    std::string err = run_locked(w, "if size(" + name + ", /type) eq 0 then message, 'Variable is undefined: " + upper(name) +
                                        ".', /noname & " + worker_map(w) + "gmem_write, '" + seg + "', " + name +
                                        ", /report_no_error");
    if (!err.empty()) raise(err);
    kwo_gmem::Decoded d;
    KWO_GMEM_ReadStatus st{};
    if (kwo_gmem::decode(seg.c_str(), d, &st) == 0) return kwo_gmem::make_value(d);
    if (st.status == KWO_GMEM_TOO_BIG && attempt == 0) {
      size = st.needed_size;
      continue;
    }
    raise(KWO_GMEM_GetLastError());
  }
  raise("The worker's variable changed size during the transfer.");
}

void obj_setvar(int, KWO_VARIABLE *argv[], char *) {
  Instance in = self_of(argv[0]);
  Worker &w = live_worker(in);
  std::string name = KWO_VarGetString(argv[1]);
  check_identifier(name);
  KWO_VARIABLE *v = argv[2];
  // Values that cannot travel as a value of their own are refused here:
  // undefined ones, structures and pointers (arrays of other types are
  // judged by the transfer).
  if (v->type == TYP_UNDEFINED || v->type == TYP_STRUCT || (v->type == TYP_POINTER && !(v->flags & VAR_ARRAY)))
    raise(std::string("Unsupported parameter type: ") +
          (v->type == TYP_STRUCT ? "KWO_TYP_STRUCT" : v->type == TYP_POINTER ? "KWO_TYP_PTR" : "KWO_TYP_UNDEF"));
  auto g = take(w);
  // A value that does not fit says how much it needs; the segment grows once.
  int64_t size = 1 << 16;
  for (int attempt = 0; attempt < 2; attempt++) {
    ensure_transfer(w, size);
    const std::string &seg = w.transfer.name;
    KWO_GMEM_ReadStatus st{};
    if (KWO_GMEM_WriteVar(seg.c_str(), v, 0, KWO_GMEM_ORDER_NONE, &st) != 0) {
      if (st.status == KWO_GMEM_TOO_BIG && attempt == 0) {
        size = st.needed_size;
        continue;
      }
      raise(KWO_GMEM_GetLastError());
    }
    std::string err = run_locked(w, worker_map(w) + "kwo_kwobridge_receive, '" + seg + "', " + name);
    if (!err.empty()) raise(err);
    return;
  }
}

// KWO_KWOBRIDGE_RECEIVE, segment, variable: the worker's side of SETVAR.
// A variable that already holds an array of the arriving type and
// dimensions takes the data in place (its pages are warm: a repeated
// transfer costs one copy); anything else gets a fresh value.
void receive(int, KWO_VARIABLE *argv[], char *) {
  std::string seg = KWO_VarGetString(argv[0]);
  KWO_VARIABLE *target = argv[1];
  if (target->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(target, MSG_LONGJMP);
  kwo_gmem::Decoded d;
  if (kwo_gmem::decode(seg.c_str(), d, nullptr) != 0) raise(KWO_GMEM_GetLastError());
  const bool plain_array = d.n_dim > 0 && d.type != TYP_STRING && d.data;
  if (plain_array && (target->flags & VAR_ARRAY) && target->type == d.type && !(target->flags & VAR_FILE)) {
    KWO_ARRAY *a = target->value.arr;
    bool same = a->n_dim == d.n_dim && static_cast<int64_t>(a->arr_len) == d.data_length;
    for (int i = 0; same && i < d.n_dim; i++) same = static_cast<int64_t>(a->dim[i]) == d.dims[i];
    if (same) {
      kwo_gmem::copy_bytes(a->data, d.data, static_cast<size_t>(d.data_length));
      return;
    }
  }
  KWO_VARIABLE *v = kwo_gmem::make_value(d);
  KWO_VarCopy(v, target);
}

void obj_cleanup(int, KWO_VARIABLE *argv[], char *) {
  Instance in = self_of(argv[0]);
  end_worker(*in.cookie());
  // A completion not yet delivered goes with the object.
  KWO_itEventFlushObject(argv[0]->value.hvid);
  *in.cookie() = -1;
  *in.cmd_cookie() = 0;
  store_text(in.callback(), "");
  store_text(in.output(), "");
  drop_userdata(in);
}

// ONCALLBACK, status, error: the completion of an asynchronous command, on
// the interpreter's thread. The CALLBACK procedure gets the status (LONG),
// the error text, the object and, when there is user data, a copy of it.
void obj_oncallback(int, KWO_VARIABLE *argv[], char *) {
  Instance in = self_of(argv[0]);
  std::string name = upper(str_of(*in.callback()));
  if (name.empty()) return;
  struct Args {
    KWO_VARIABLE *v[4] = {};
    ~Args() {
      // The callee took the values; the emptied temporaries are ours.
      for (KWO_VARIABLE *t : v)
        if (t) KWO_Deltmp(t);
    }
  } a;
  a.v[0] = KWO_GettmpLong(KWO_LongScalar(argv[1]));
  a.v[1] = KWO_StrToSTRING(KWO_VarGetString(argv[2]));
  a.v[2] = KWO_Gettmp();
  KWO_VarCopy(argv[0], a.v[2]);
  int argc = 3;
  KWO_HVID ud = *in.userdata();
  KWO_HEAPVAR *hv = ud ? KWO_HeapVarHashFind(ud) : nullptr;
  if (hv) {
    a.v[3] = KWO_Gettmp();
    KWO_VarCopy(&hv->value, a.v[3]);
    argc = 4;
  }
  KWO_CALL_RECORD rec{};
  rec.is_function = 0;
  rec.argc = argc;
  rec.name = KWO_IdentHash(name.c_str(), 0, 0, MSG_LONGJMP, nullptr);
  rec.argv = a.v;
  KWO_InterpCallFromSysproc(&rec);
}

struct PropKw {
  int kw_free;
  int callback_given;
  KWO_STRING callback;
  KWO_VARIABLE *callback_out;
  KWO_VARIABLE *output_out;
  int userdata_given;
  KWO_VARIABLE *userdata;
  KWO_VARIABLE *ignored[5];  // CLARGS, CONTEXT, DEBUG, OPS, OUTPUT: they apply when a worker starts
};
KWO_KWDEF getprop_kw[] = {
    {"CALLBACK", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, KWO_KW_OFFSETOF2(PropKw, callback_out)},
    {"OUTPUT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, KWO_KW_OFFSETOF2(PropKw, output_out)},
    {"USERDATA", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, KWO_KW_OFFSETOF2(PropKw, userdata)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF setprop_kw[] = {
    {"CALLBACK", TYP_STRING, 1, 0, KWO_KW_GIVEN2(PropKw, callback_given), KWO_KW_OFFSETOF2(PropKw, callback)},
    {"CLARGS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_KW_OFFSETOF2(PropKw, ignored[0])},
    {"CONTEXT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_KW_OFFSETOF2(PropKw, ignored[1])},
    {"DEBUG", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_KW_OFFSETOF2(PropKw, ignored[2])},
    {"OPS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_KW_OFFSETOF2(PropKw, ignored[3])},
    {"OUTPUT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_KW_OFFSETOF2(PropKw, ignored[4])},
    {"USERDATA", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, KWO_KW_GIVEN2(PropKw, userdata_given), KWO_KW_OFFSETOF2(PropKw, userdata)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

void obj_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  PropKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, getprop_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Instance in = self_of(argv[0]);
  if (kw.callback_out) KWO_VarCopy(KWO_StrToSTRING(str_of(*in.callback()).c_str()), kw.callback_out);
  if (kw.output_out) KWO_VarCopy(KWO_StrToSTRING(str_of(*in.output()).c_str()), kw.output_out);
  if (kw.userdata) {
    KWO_HVID ud = *in.userdata();
    KWO_HEAPVAR *hv = ud ? KWO_HeapVarHashFind(ud) : nullptr;
    if (hv)
      KWO_VarCopy(&hv->value, kw.userdata);
    else
      KWO_Delvar(kw.userdata);
  }
}

void obj_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  PropKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, setprop_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  set_callback_userdata(self_of(argv[0]), kw.callback_given, kw.callback, kw.userdata_given, kw.userdata);
}

void session_reset(KWO_HEAPVAR *hv) {
  UCHAR *top = KWO_ObjGetInstanceData(&hv->value, 0, "KWO_KWOBRIDGE", 0);
  if (!top) return;
  Instance in{kwo_module::ClassPart(g_class, "KWO_KWOBRIDGE", top)};
  end_worker(*in.cookie());
  *in.cookie() = -1;
}

void exit_handler() {
  while (!g_workers.empty()) end_worker(g_workers.begin()->first);
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 functions[] = {
    {FN(obj_getvar), "KWO_KWOBRIDGE::GETVAR", 2, 2, 0, nullptr},
    {FN(obj_init), "KWO_KWOBRIDGE::INIT", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(obj_status), "KWO_KWOBRIDGE::STATUS", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
KWO_SYSFUN_DEF2 procedures[] = {
    {FN(obj_abort), "KWO_KWOBRIDGE::ABORT", 1, 1, 0, nullptr},
    {FN(obj_cleanup), "KWO_KWOBRIDGE::CLEANUP", 1, 1, 0, nullptr},
    {FN(receive), "KWO_KWOBRIDGE_RECEIVE", 2, 2, 0, nullptr},
    {FN(obj_execute), "KWO_KWOBRIDGE::EXECUTE", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(obj_getproperty), "KWO_KWOBRIDGE::GETPROPERTY", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(obj_oncallback), "KWO_KWOBRIDGE::ONCALLBACK", 3, 3, 0, nullptr},
    {FN(obj_setproperty), "KWO_KWOBRIDGE::SETPROPERTY", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(obj_setvar), "KWO_KWOBRIDGE::SETVAR", 3, 3, 0, nullptr},
};
#undef FN

kwo_module::Structure structures[] = {{"KWO_KWOBRIDGE", class_tags, true, session_reset, &g_class}};

const kwo_module::Spec spec{structures, KWO_MODULE_COUNT(structures), exit_handler, "KWO_MBLK_KWOBRIDGE",
                            messages,   KWO_MODULE_COUNT(messages),   &g_block,     nullptr,
                            functions,  KWO_MODULE_COUNT(functions),  procedures,   KWO_MODULE_COUNT(procedures)};

}  // namespace

KWO_MODULE_ENTRY(spec)
