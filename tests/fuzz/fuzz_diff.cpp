// libFuzzer target comparing the two forms compiled code runs in: the
// pre-decoded form and the stored form (the reference). Everything a
// program can observe must be the same in both, so each input runs in each
// form in a freshly reset session and the outputs are compared; a
// difference is a finding (abort, with both outputs on stderr).
//
// An input is a program text. Everything up to its last line that is END
// alone is written to a .pro file and run with .RUN: the routines it
// defines are compiled and a main program at its end (main-level
// statements closed by END) runs. Each later line is a statement run at the
// prompt. After the statements the state is listed: the variables of the
// level where the program stopped, !ERROR_STATE, the values of the main
// level's variables, the heap (HELP, /HEAP) and the counts of valid
// pointers and objects.
//
// A program the interrupt timer stopped in one form is a finding when the
// other form finished in an eighth of the time (it loops in one form only);
// otherwise the outputs of a stopped program are not compared (where it
// stops is timing-dependent). Nor are those of programs naming a clock or a
// memory figure (see kUnpredictable), or of a recursion the stack stopped.
// A difference that does not repeat when both forms run again is not a
// finding either. Each form starts the process-wide random generator from
// one seed, so numbers drawn without a seed of the program's own agree.
//
// The session is fuzz_session.cpp's (scratch directories, the prelude, the
// interrupt timer, the usability check); seeds are programs made from the
// language tests (corpus.py --programs).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/interp_int.h"
#include "fuzz_session.h"

namespace {

struct Program {
  std::string file;                     // routines and main program, run with .RUN
  std::vector<std::string> statements;  // prompt lines
};

struct Outcome {
  std::string out;
  bool interrupted = false;  // stopped by the interrupt timer
  long ms = 0;               // how long it ran
};

// Listed after the program in each form.
const char *const kState[] = {
    "print, '-- state'",
    "help",
    "print, !error_state.name, !error_state.code & print, !error_state.msg",
    "retall",
    // The main level's values (arrays of up to 1000 elements); EXECUTE
    // passes over the undefined ones quietly.
    "kwo_fuzz_n = scope_varname(count = kwo_fuzz_c) & for kwo_fuzz_i = 0, kwo_fuzz_c - 1 do "
    "if ~strmatch(kwo_fuzz_n[kwo_fuzz_i], 'KWO_FUZZ_*') then kwo_fuzz_r = execute('if n_elements(' + "
    "kwo_fuzz_n[kwo_fuzz_i] + ') le 1000 then print, ''' + kwo_fuzz_n[kwo_fuzz_i] + ':'', ' + "
    "kwo_fuzz_n[kwo_fuzz_i], 1, 1)",
    "help, /heap",
    "kwo_fuzz_v = ptr_valid(count = kwo_fuzz_np) & kwo_fuzz_v = obj_valid(count = kwo_fuzz_no)",
    "print, kwo_fuzz_np, kwo_fuzz_no",
};

// The error of a recursion stopped by the stack left to it.
const char kStackShort[] = "nested too deeply: stack space exhausted.";

// Names whose results differ from run to run: clocks, timings and memory
// figures.
const std::regex kUnpredictable(R"(\b(systime|tic|toc|memory|profiler|file_info|file_modtime)\b)",
                                std::regex::icase | std::regex::optimize);

std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

bool is_end(const std::string &line) {
  std::string t = trim(line.substr(0, line.find(';')));
  return t.size() == 3 && (t[0] | 32) == 'e' && (t[1] | 32) == 'n' && (t[2] | 32) == 'd';
}

Program split(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  size_t last_end = 0;  // lines before this index go to the file
  for (size_t i = 0; i < lines.size(); i++)
    if (is_end(lines[i])) last_end = i + 1;
  Program p;
  for (size_t i = 0; i < last_end; i++) p.file += lines[i] + "\n";
  for (size_t i = last_end; i < lines.size(); i++)
    if (!trim(lines[i]).empty()) p.statements.push_back(lines[i]);
  return p;
}

Outcome run_form(const Program &p, bool stored, long ms) {
  kwo_fuzz::reset();
  if (stored) kwo_interp_stored_form(1);
  Outcome o;
  // The process-wide random generator goes on from run to run: each form
  // starts it from one seed, so that numbers drawn without a seed of the
  // program's own are the same in both (a run's draws would otherwise
  // decide the next run's numbers, and two runs in turn can repeat).
  std::vector<std::string> lines{"!null = randomu(1L, 1)"};
  if (!p.file.empty()) {
    std::ofstream(kwo_fuzz::work_dir() + "/kwo_fuzz_diff.pro", std::ios::binary) << p.file;
    lines.push_back(".run kwo_fuzz_diff.pro");
  }
  lines.insert(lines.end(), p.statements.begin(), p.statements.end());
  lines.insert(lines.end(), std::begin(kState), std::end(kState));
  kwo_fuzz::capture(&o.out);
  auto t0 = std::chrono::steady_clock::now();
  o.interrupted = kwo_fuzz::run_each(lines, ms);
  o.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  kwo_fuzz::capture(nullptr);
  if (stored) kwo_interp_stored_form(0);
  return o;
}

enum Verdict { SAME, NOT_COMPARED, OUTPUT_DIFFERS, ONE_STOPS };

// What a run in each form shows. Where the timer stopped both, nothing;
// where it stopped one while the other finished in an eighth of the time,
// that one does not finish (it loops where the other does not).
Verdict judge(const Outcome &decoded, const Outcome &stored, long limit) {
  if (decoded.interrupted != stored.interrupted)
    return (decoded.interrupted ? stored : decoded).ms < limit / 8 ? ONE_STOPS : NOT_COMPARED;
  if (decoded.interrupted) return NOT_COMPARED;
  if (decoded.out == stored.out) return SAME;
  // Nor where the stack ran short: how deep a recursion through native
  // code goes before it does depends on each form's own stack frames.
  if (decoded.out.find(kStackShort) != std::string::npos || stored.out.find(kStackShort) != std::string::npos)
    return NOT_COMPARED;
  return OUTPUT_DIFFERS;
}

// The first line where a and b differ, with the lines around it.
void report(const Outcome &decoded, const Outcome &stored) {
  const std::string &a = decoded.out, &b = stored.out;
  auto lines = [](const std::string &s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  };
  std::vector<std::string> la = lines(a), lb = lines(b);
  size_t i = 0;
  while (i < la.size() && i < lb.size() && la[i] == lb[i]) i++;
  if (decoded.interrupted || stored.interrupted)
    std::fprintf(stderr, "kwo_fuzz_diff: the %s form did not finish in %ld ms, the %s form finished in %ld ms\n",
                 decoded.interrupted ? "decoded" : "stored", (decoded.interrupted ? decoded : stored).ms,
                 decoded.interrupted ? "stored" : "decoded", (decoded.interrupted ? stored : decoded).ms);
  std::fprintf(stderr, "kwo_fuzz_diff: the decoded and the stored form differ at output line %zu\n", i + 1);
  for (size_t k = i >= 3 ? i - 3 : 0; k < i + 4; k++) {
    std::fprintf(stderr, "  decoded: %s\n", k < la.size() ? la[k].c_str() : "(end)");
    std::fprintf(stderr, "  stored:  %s\n", k < lb.size() ? lb[k].c_str() : "(end)");
  }
  const int cap = 20000;
  std::fprintf(stderr, "---- decoded form (%zu bytes)\n%.*s\n---- stored form (%zu bytes)\n%.*s\n----\n", a.size(), cap,
               a.c_str(), b.size(), cap, b.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  kwo_fuzz::start(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  Program p = split(text);
  const long limit = kwo_fuzz::interrupt_ms();
  Outcome decoded = run_form(p, false, limit);
  // After the timer stopped the decoded form, the stored form has an eighth
  // of the time: enough to show that it finishes where the other did not.
  Outcome stored = run_form(p, true, decoded.interrupted ? limit / 8 : limit);
  Verdict v = std::regex_search(text, kUnpredictable) ? NOT_COMPARED : judge(decoded, stored, limit);
  if (v == NOT_COMPARED && std::getenv("KWO_FUZZ_VERBOSE") && std::atoi(std::getenv("KWO_FUZZ_VERBOSE")) > 0)
    std::fprintf(stderr, "kwo_fuzz_diff: not compared (%s)\n",
                 decoded.interrupted || stored.interrupted ? "interrupted" : "a clock or a memory figure");
  if (v == OUTPUT_DIFFERS || v == ONE_STOPS) {
    // A finding only when both forms repeat what they did.
    Outcome decoded2 = run_form(p, false, limit);
    Outcome stored2 = run_form(p, true, limit);
    bool again = judge(decoded2, stored2, limit) == v &&
                 (v == ONE_STOPS ? decoded2.interrupted == decoded.interrupted
                                 : decoded2.out == decoded.out && stored2.out == stored.out);
    if (again) {
      report(decoded, stored);
      std::abort();
    }
  }
  kwo_fuzz::check_usable();
  return 0;
}
