// The error state of the two halves, the error-control functions and the
// option-list checks every layer function runs.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <gsl/gsl_errno.h>

#include "imslx.h"

namespace imslx {

OptionTrace option_trace = nullptr;

namespace {

struct HalfState {
  int last_type = 0;
  int last_code = 0;
  imsl_error_handler_t handler = nullptr;
  // Print settings per error type (1 to 7): notes and alerts quiet,
  // warnings and worse printed, when no handler is installed. The stop
  // settings are kept as given but never end the process.
  int print[8] = {0, 0, 0, 1, 1, 1, 1, 1};
  int stop[8] = {0, 0, 0, 0, 1, 1, 0, 1};
  int depth = 0;
};

HalfState halves[2];

HalfState &state(Half h) { return halves[static_cast<int>(h)]; }

const char *const kPrefix[2] = {"imsls", "imsl"};

bool is_fatal(int type) { return type == FATAL || type == TERMINAL || type == FATAL_IMMEDIATE; }

void error_options(Half half, const char *function, int print_code, int stop_code, int handler_code,
                   OptionList list) {
  const OptionSpec table[] = {{print_code, "ii"}, {stop_code, "ii"}, {handler_code, "f"}};
  begin(half);
  Options o(half, function, table, 3, list);
  if (!o.ok()) return;
  HalfState &s = state(half);
  // Settings given more than once each count, in list order.
  for (std::size_t i = 0; i < list.n;) {
    const int c = static_cast<int>(list.words[i].i);
    if (c == handler_code) {
      s.handler = reinterpret_cast<imsl_error_handler_t>(list.words[i + 1].f);
      i += 2;
      continue;
    }
    const long type = list.words[i + 1].i, setting = list.words[i + 2].i;
    if (type < 1 || type > 7) {
      report(half, TERMINAL, half == Half::Math ? code::MATH_ILLEGAL_OPTION_VALUE : code::STAT_ILLEGAL_OPTION_VALUE,
             function, "The error type %ld is not between 1 and 7.", type);
      return;
    }
    (c == print_code ? s.print : s.stop)[type] = setting != 0;
    i += 3;
  }
}

// The Deferred installed on this thread, if any. In the static TLS block
// (the module is loaded at run time): every begin reads it, and threads
// that never ran a split need no block of the module's own.
thread_local Deferred *deferred __attribute__((tls_model("initial-exec"))) = nullptr;

}  // namespace

void defer(Deferred *d) { deferred = d; }
bool deferring() { return deferred != nullptr; }

namespace {
ParallelRunner runner = nullptr;
}  // namespace

void set_parallel(ParallelRunner r) { runner = r; }

void parallel_for(long count, double work, RangeFn fn, void *ctx) {
  if (count <= 0) return;
  if (runner)
    runner(count, work, fn, ctx);
  else
    fn(ctx, 0, count);
}

void Deferred::begin(Half half) {
  // Consecutive begins of a half act as one.
  if (!events_.empty() && events_.back().type == 0 && events_.back().half == half) return;
  events_.push_back({half, 0, 0, nullptr, {}});
}

void Deferred::report(Half half, int type, int code, const char *function, const char *text) {
  events_.push_back({half, type, code, function, text});
}

void Deferred::replay() const {
  for (const Event &e : events_) {
    if (e.type == 0)
      imslx::begin(e.half);
    else
      imslx::report(e.half, e.type, e.code, e.function, "%s", e.text.c_str());
  }
}

void report(Half half, int type, int code, const char *function, const char *format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (deferred) {
    deferred->report(half, type, code, function, text);
    return;
  }
  HalfState &s = state(half);
  // A later note does not hide a fatal error the caller has not seen yet.
  if (!(is_fatal(s.last_type) && !is_fatal(type))) {
    s.last_type = type;
    s.last_code = code;
  }
  if (s.handler) {
    s.handler(type, code, function, text);
  } else if (type >= 1 && type <= 7 && s.print[type]) {
    std::fprintf(stderr, "*** %s error %d from %s: %s\n", type >= 4 ? "Fatal" : "Warning", code, function, text);
  }
}

void begin(Half half) {
  if (deferred) {
    deferred->begin(half);
    return;
  }
  HalfState &s = state(half);
  if (!is_fatal(s.last_type)) s.last_type = s.last_code = 0;
}

int last_type(Half half) { return state(half).last_type; }

void start() {
  // GSL's default handler aborts the process; its functions report through
  // their status instead.
  gsl_set_error_handler_off();
}

void unknown_function(Half half, const char *procedure) {
  begin(half);
  report(half, TERMINAL, half == Half::Math ? code::MATH_UNKNOWN_FUNCTION : code::STAT_UNKNOWN_FUNCTION, procedure,
         "No function of the numerical layer serves %s yet.", procedure);
}

Options::Options(Half half, const char *function, const OptionSpec *table, std::size_t n_table, OptionList list)
    : list_(list) {
  if (option_trace) option_trace(function, list);
  const int unknown = half == Half::Math ? code::MATH_UNKNOWN_OPTION : code::STAT_UNKNOWN_OPTION;
  const int illegal = half == Half::Math ? code::MATH_ILLEGAL_OPTION_VALUE : code::STAT_ILLEGAL_OPTION_VALUE;
  for (std::size_t i = 0; i < list.n;) {
    const Word &w = list.words[i];
    if (w.kind != Word::Int) {
      report(half, TERMINAL, illegal, function, "Word %zu of the option list is not an option code.", i);
      ok_ = false;
      return;
    }
    const OptionSpec *spec = nullptr;
    for (std::size_t k = 0; k < n_table && !spec; ++k)
      if (table[k].code == w.i) spec = &table[k];
    if (!spec) {
      report(half, TERMINAL, unknown, function, "The option code %ld is not an option of %s.", w.i, function);
      ok_ = false;
      return;
    }
    ++i;
    for (const char *k = spec->values; *k; ++k, ++i) {
      const Word::Kind want = *k == 'i' ? Word::Int : *k == 'r' ? Word::Real : *k == 'a' ? Word::Addr : Word::Func;
      if (i >= list.n || list.words[i].kind != want || ((want == Word::Addr && !list.words[i].p) ||
                                                        (want == Word::Func && !list.words[i].f))) {
        report(half, TERMINAL, illegal, function, "The option %d of %s lacks a valid value.", spec->code, function);
        ok_ = false;
        return;
      }
    }
  }
}

const Word *Options::find(int code) const {
  const Word *found = nullptr;
  for (std::size_t i = 0; i < list_.n; ++i)
    if (list_.words[i].kind == Word::Int && list_.words[i].i == code) found = &list_.words[i + 1];
  return found;
}

}  // namespace imslx

using imslx::Half;

void imsl_error_options(imslx::OptionList list) {
  imslx::error_options(Half::Math, "imsl_error_options", IMSL_SET_PRINT, IMSL_SET_STOP, IMSL_ERROR_PRINT_PROC, list);
}
void imsls_error_options(imslx::OptionList list) {
  imslx::error_options(Half::Stat, "imsls_error_options", IMSLS_SET_PRINT, IMSLS_SET_STOP, IMSLS_ERROR_PRINT_PROC,
                       list);
}
int imsl_n1rty(int) { return imslx::last_type(Half::Math); }
int imsls_n1rty(int) { return imslx::last_type(Half::Stat); }

namespace {
void push(Half h) { ++imslx::state(h).depth; }
void pop(Half h) {
  auto &s = imslx::state(h);
  if (s.depth > 0) --s.depth;
  s.last_type = s.last_code = 0;
}
}  // namespace

void imsl_e1psh(const char *) { push(Half::Math); }
void imsl_e1pop(const char *) { pop(Half::Math); }
void imsls_e1psh(const char *) { push(Half::Stat); }
void imsls_e1pop(const char *) { pop(Half::Stat); }

void imsl_free_allocated_memory(void *p) { std::free(p); }
