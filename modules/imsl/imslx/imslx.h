// The numerical layer under the MATHSTAT procedures: the functions they call,
// named as the procedures name them (imsl_d_erf, imsls_f_t_cdf, ...), built
// over Debian's numerical libraries.
//
// Calling convention: positional parameters are typed; optional settings
// follow as an option list of tagged words with an explicit length (a code
// word, then the option's values), never as C varargs. Each function checks
// its list against its own option table: an unknown code is reported as
// MATH_UNKNOWN_OPTION (STAT_UNKNOWN_OPTION) of type 5 and the function does
// nothing, so no option is ever skipped silently.
//
// Errors: each half (math, statistics) keeps the type and code of its last
// error and a handler. A report records them and calls the handler (or
// prints, by the half's settings) and always returns: the layer never ends
// the process and never unwinds through a caller. A fatal error (type 4, 5
// or 7) stays recorded until the caller acknowledges it with e1psh/e1pop, so
// a caller that loops over many calls sees it after the loop.
#ifndef KWO_IMSLX_H
#define KWO_IMSLX_H

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace imslx {

enum class Half { Stat = 0, Math = 1 };

// Error types as the library numbers them.
enum Type { NOTE = 1, ALERT = 2, WARNING = 3, FATAL = 4, TERMINAL = 5, WARNING_IMMEDIATE = 6, FATAL_IMMEDIATE = 7 };

// The layer's error codes, from the one list.
namespace code {
enum : int {
#define IMSLX_MATH(name, code, number) name = code,
#define IMSLX_STAT(name, code, number) name = code,
#define IMSLX_STAT_DUP(name, code, number)
#include "error_codes.def"
#undef IMSLX_MATH
#undef IMSLX_STAT
#undef IMSLX_STAT_DUP
};
}  // namespace code

// One word of an option list.
struct Word {
  enum Kind : unsigned char { Int, Real, Addr, Func };
  Kind kind;
  union {
    long i;
    double r;
    void *p;
    void (*f)();
  };
  static Word integer(long v) {
    Word w{Int, {}};
    w.i = v;
    return w;
  }
  static Word real(double v) {
    Word w{Real, {}};
    w.r = v;
    return w;
  }
  static Word address(void *v) {
    Word w{Addr, {}};
    w.p = v;
    return w;
  }
  template <typename F>
  static Word function(F *v) {
    Word w{Func, {}};
    w.f = reinterpret_cast<void (*)()>(v);
    return w;
  }
};

struct OptionList {
  const Word *words = nullptr;
  std::size_t n = 0;
};

// One row of a function's option table: the code and the kinds of its value
// words, one letter each: 'i' integer, 'r' real, 'a' address, 'f' function
// ("" for an option without values).
struct OptionSpec {
  int code;
  const char *values;
};

// An option list checked against a function's table. When the list holds a
// code the table lacks, or values of the wrong kind or too few, the error is
// reported and ok() is false: the function then returns at once.
class Options {
 public:
  Options(Half half, const char *function, const OptionSpec *table, std::size_t n_table, OptionList list);
  bool ok() const { return ok_; }
  // The value words of an option given in the list (the last when given
  // twice), or null.
  const Word *find(int code) const;

 private:
  OptionList list_;
  bool ok_ = true;
};

// Sees every option list a layer function receives, in call order (tests
// compare the words a procedure builds with the ones it must build).
using OptionTrace = void (*)(const char *function, OptionList list);
extern OptionTrace option_trace;

// Reports an error of a half (printf-style text). Always returns.
void report(Half half, int type, int code, const char *function, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
// Called by each layer function first: forgets a non-fatal last error (a
// fatal one stays until acknowledged).
void begin(Half half);
// The type of the half's last error, 0 when none.
int last_type(Half half);

// Readies the libraries under the layer (once, at load).
void start();

// The errors of layer calls split over threads. While a Deferred is
// installed on a thread (defer), the begins and reports of layer calls made
// there are kept in order instead of touching the halves' state or calling
// a handler; replay then acts them out on the calling thread. A loop split
// into slices, each with its own Deferred, replayed in slice order, thus
// ends with the errors, messages and last error of the same loop run on one
// thread.
class Deferred {
 public:
  void begin(Half half);
  void report(Half half, int type, int code, const char *function, const char *text);
  void replay() const;

 private:
  struct Event {
    Half half;
    int type;  // 0: a begin
    int code;
    const char *function;
    std::string text;
  };
  std::vector<Event> events_;
};
void defer(Deferred *d);
// Whether a Deferred is installed on this thread.
bool deferring();

// Loops of independent steps run on several threads when the layer's host
// has given a runner (set_parallel), else on the calling thread: fn(ctx, lo,
// hi) for slices of [0, count), `work` the elements the whole loop touches
// (the runner stays on one thread for small loops). The steps must give the
// same results however the range is cut.
using RangeFn = void (*)(void *ctx, long lo, long hi);
using ParallelRunner = void (*)(long count, double work, RangeFn fn, void *ctx);
void set_parallel(ParallelRunner runner);
void parallel_for(long count, double work, RangeFn fn, void *ctx);
template <class F>
void parallel_for(long count, double work, F &&f) {
  parallel_for(
      count, work, [](void *c, long lo, long hi) { (*static_cast<std::remove_reference_t<F> *>(c))(lo, hi); },
      const_cast<void *>(static_cast<const void *>(&f)));
}

// The error a procedure raises when no layer function serves it yet.
void unknown_function(Half half, const char *procedure);

}  // namespace imslx

// Error control of the two halves.
using imsl_error_handler_t = void (*)(int type, long code, const char *function, const char *message);
void imsl_error_options(imslx::OptionList list);   // 10188 type setting (print), 10190 type setting (stop), 10195 handler
void imsls_error_options(imslx::OptionList list);  // 14520, 14530, 11420 alike
int imsl_n1rty(int level);
int imsls_n1rty(int level);
void imsl_e1psh(const char *routine);
void imsl_e1pop(const char *routine);
void imsls_e1psh(const char *routine);
void imsls_e1pop(const char *routine);

// Frees memory a layer function allocated for its result.
void imsl_free_allocated_memory(void *p);

// Option codes the layer's functions share.
enum : int {
  IMSL_RETURN_USER = 10260,
  IMSL_SET_PRINT = 10188,
  IMSL_SET_STOP = 10190,
  IMSL_ERROR_PRINT_PROC = 10195,
  IMSLS_SET_PRINT = 14520,
  IMSLS_SET_STOP = 14530,
  IMSLS_ERROR_PRINT_PROC = 11420,
};

#endif
