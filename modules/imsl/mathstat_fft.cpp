// Fourier transforms: MATHSTAT_140 ("FFTCOMP"), a real, complex (one or two
// dimensions), sine or cosine transform, 141 ("FFTINIT"), the
// initialisation block of one of those transforms copied into an array,
// and 223 ("LAPLACE_INV"), the inverse Laplace transform of a function
// written in the language.
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "imslx/fft.h"
#include "imslx/laplace.h"
#include "mathstat.h"

namespace kwo_imsl {

// The transform function of the latest MATHSTAT_223 call that named one.
KWO_IDENT *mathstat_laplace_fcn_id = nullptr;

namespace {

using imslx::Word;
using cf = std::complex<float>;
using cd = std::complex<double>;

// Any other kind means the plain real or complex transform; it is not refused.
enum { KIND_SINE = 1, KIND_COSINE = 2 };

// The transform of a kind and element type (T the data's element type).
template <typename T>
T *transform(int kind, bool two, int n, int m, const T *p, imslx::OptionList l) {
  // Chosen at compile time so that each branch passes pointers of the matching type. The real
  // branches ignore two and m, the complex ones ignore kind; mathstat_140 rules out such mixtures
  // beforehand.
  if constexpr (std::is_same_v<T, float>) {
    if (kind == KIND_SINE) return imsl_f_fft_sine(n, p, l);
    if (kind == KIND_COSINE) return imsl_f_fft_cosine(n, p, l);
    return imsl_f_fft_real(n, p, l);
  } else if constexpr (std::is_same_v<T, double>) {
    if (kind == KIND_SINE) return imsl_d_fft_sine(n, p, l);
    if (kind == KIND_COSINE) return imsl_d_fft_cosine(n, p, l);
    return imsl_d_fft_real(n, p, l);
  } else if constexpr (std::is_same_v<T, cf>) {
    return two ? imsl_c_fft_2d_complex(n, m, p, l) : imsl_c_fft_complex(n, p, l);
  } else {
    return two ? imsl_z_fft_2d_complex(n, m, p, l) : imsl_z_fft_complex(n, p, l);
  }
}

// The initialisation function of a kind and type code, or null.
void *(*init_of(KWO_LONG code, KWO_LONG kind))(int) {
  using F = void *(*)(int);
  // Neither flag set stands for the plain transform, as in transform().
  const bool sine = kind == KIND_SINE, cosine = kind == KIND_COSINE;
  switch (code) {
    case TYP_FLOAT:
      // The library functions return different pointer types, so each is wrapped in a lambda
      // returning void *. The conversion to F gives the branches of the conditional one common
      // type.
      return sine ? F([](int n) -> void * { return imsl_f_fft_sine_init(n); })
             : cosine ? F([](int n) -> void * { return imsl_f_fft_cosine_init(n); })
                      : F([](int n) -> void * { return imsl_f_fft_real_init(n); });
    case TYP_DOUBLE:
      return sine ? F([](int n) -> void * { return imsl_d_fft_sine_init(n); })
             : cosine ? F([](int n) -> void * { return imsl_d_fft_cosine_init(n); })
                      : F([](int n) -> void * { return imsl_d_fft_real_init(n); });
    case TYP_COMPLEX:
      // Sine and cosine exist only for real data, so a complex code with either kind yields null,
      // which mathstat_141 takes as nothing to build.
      return sine || cosine ? nullptr : F([](int n) -> void * { return imsl_c_fft_complex_init(n); });
    case TYP_DCOMPLEX:
      return sine || cosine ? nullptr : F([](int n) -> void * { return imsl_z_fft_complex_init(n); });
    default: return nullptr;
  }
}

// A length that fits the layer's int.
int length(Args &a, int i, const char *role) {
  const KWO_LONG v = a.integer(i, role);
  if (v < 1) a.refuse(i, role, "must be positive");
  return static_cast<int>(v);
}

}  // namespace

// Dimensions are checked first, but whether they suit the data is known only once the type code
// has picked T, so those checks sit inside the lambda.
void mathstat_140(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_140", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const int n = length(a, 3, "first dimension");
  const KWO_LONG dim = a.integer(5, "dimension");
  if (dim != 1 && dim != 2) a.refuse(5, "dimension", "must be 1 or 2");
  const bool two = dim == 2;
  // Argument 4 is read only for two dimensions; m = 1 otherwise lets the point count below serve
  // both cases.
  const int m = two ? length(a, 4, "second dimension") : 1;
  const KWO_LONG kind = a.integer(8, "kind");
  // Widened before the multiplication, so the product is not formed in int, where 70000 by 70000
  // would overflow. A transform of 8 by 4 gives 32 points.
  const KWO_MEMINT points = static_cast<KWO_MEMINT>(n) * m;
  mathstat_run("FFTCOMP", HALF_MATH, status, [&] {
    return by_type_code(code, [&](auto *tag, auto *) {
      using T = std::remove_pointer_t<decltype(tag)>;
      constexpr bool complex = !std::is_floating_point_v<T>;
      if (!complex && two) a.refuse(5, "dimension", "must be 1 for a real transform");
      // No transform fits this pair. Returning false here comes before the data and result
      // arguments are read, so neither is checked or changed.
      if (complex && (kind == KIND_SINE || kind == KIND_COSINE)) return false;
      const T *p = a.in<T>(2, "data", points);
      T *q = a.out<T>(9, "result", points);
      // The library writes straight into the caller's result array, which is why the pointer
      // returned by transform() is dropped.
      std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(q)};
      if (a.present(6)) {
        w.push_back(Word::integer(IMSL_FFT_PARAMS));
        w.push_back(Word::address(a.bytes(6, "initialisation block", 16, false)));
      }
      // Giving argument 7 selects the backward transform, whatever its value.
      if (a.present(7)) w.push_back(Word::integer(IMSL_FFT_BACKWARD));
      if (mathstat_enter("FFTCOMP")) return true;
      transform<T>(static_cast<int>(kind), two, n, m, p, {w.data(), w.size()});
      return true;
    });
  });
}

// The library builds the block in its own memory; it is copied to argument 5 and then freed. A
// code and kind without an initialiser still enter and leave the frame, but argument 5 is not
// touched.
void mathstat_141(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_141", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const int n = length(a, 2, "transform length");
  const KWO_MEMINT count = a.count_of(3, "block elements");
  const KWO_LONG kind = a.integer(4, "kind");
  void *(*init)(int) = init_of(code, kind);
  // Elements are real numbers even for the complex types: 15 elements take 120 bytes for either
  // double type and 60 for the single ones.
  const KWO_MEMINT size = code == TYP_DOUBLE || code == TYP_DCOMPLEX ? 8 : 4;
  void *out = nullptr;
  if (init) {
    // The copy reads no further than the block the layer makes.
    if (count > imslx_fft_block_elements(n)) a.refuse(3, "block elements", "exceeds the block of this length");
    out = a.bytes(5, "block", count * size, true);
  }
  if (mathstat_enter("FFTINIT")) return;
  struct Free {
    void operator()(void *p) const { imsl_free_allocated_memory(p); }
  };
  // Held by a deleter because the block belongs to the library's allocator and must go back
  // through imsl_free_allocated_memory.
  std::unique_ptr<void, Free> block(init ? init(n) : nullptr);
  int last = 0;
  mathstat_leave(HALF_MATH, &last, status, 1);
  // A null block, from a missing initialiser or a failed one, leaves the array as it was. When
  // there is a block, init was set, so out was obtained above.
  if (block) std::memcpy(out, block.get(), static_cast<size_t>(count * size));
}

namespace {

// The transform F(s): one complex value of the precision, or NaN after an
// error (the context keeps it).
template <typename T>
std::complex<T> laplace_cb(std::complex<T> s) {
  // Starts as NaN in both parts and is replaced only at the end of the guarded body, so an error
  // anywhere in it leaves NaN for the library to see.
  std::complex<T> v(std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::quiet_NaN());
  // Depends on the CallbackContext that mathstat_223 sets up around the library call; outside its
  // lifetime this function must not be called.
  CallbackContext::current->error.run([&] {
    // The argument is a cell of this frame (released should the function
    // have made it hold dynamic memory).
    struct Cell {
      KWO_VARIABLE v;
      // Zeroed so that the flags are clear when the destructor tests them, even if the function
      // never touches the cell.
      Cell() { std::memset(&v, 0, sizeof v); }
      ~Cell() {
        if (v.flags & VAR_DYNAMIC) KWO_Delvar(&v);
      }
    } cell;
    // The function receives a complex argument of the precision of T, and its result is taken back
    // as the same type.
    const int type = std::is_same_v<T, float> ? TYP_COMPLEX : TYP_DCOMPLEX;
    cell.v.type = static_cast<decltype(cell.v.type)>(type);
    if constexpr (std::is_same_v<T, float>) cell.v.value.cmp = KWO_COMPLEX{s.real(), s.imag()};
    else cell.v.value.dcmp = KWO_DCOMPLEX{s.real(), s.imag()};
    CallbackTemps k;
    KWO_VARIABLE *arg = &cell.v;
    k.v[0] = mathstat_call_routine(0, &arg, 1, true);
    std::complex<T> r;
    // Taken into r first: should this step fail, v is still NaN.
    mathstat_take_vector(k.v[0], type, &r, 1);
    v = r;
  });
  return v;
}

// The status codes the layer allocates, freed however the call ends.
struct StatusCodes {
  // The library fills this in through its address, passed as the last option of mathstat_223.
  int *p = nullptr;
  ~StatusCodes() { imsl_free_allocated_memory(p); }
};

}  // namespace

void mathstat_223(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_223", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  // Argument 2 updates a variable that outlives the call, so a later call may leave it out and
  // reuse the function. The refusal below comes only when no call has named one yet.
  mathstat_set_slot(a, 2, &mathstat_laplace_fcn_id);
  if (!mathstat_laplace_fcn_id) a.refuse(2, "transform function", "names no function");
  const KWO_MEMINT n = a.count_of(4, "number of points");
  // Another type code selects no function: the frame is entered and left.
  if (code != TYP_FLOAT && code != TYP_DOUBLE)
    return mathstat_run("LAPLACE_INV", HALF_MATH, status, [] { return false; });
  by_real_code(code, [&](auto *tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      const T sigma0 = a.scalar<T>(3, "sigma0");
      const T *t = a.in<T>(5, "points", n);
      // The option list carries reals as double, so these three are widened; sigma0 is passed on
      // its own and stays in T.
      const double relerr = static_cast<double>(a.scalar<T>(6, "relative error"));
      const double sigma = static_cast<double>(a.scalar<T>(7, "sigma"));
      const double bvalue = static_cast<double>(a.scalar<T>(8, "period factor"));
      const KWO_LONG terms = a.integer(9, "number of terms");
      // Argument 10 is the one output here that may be left out. Null marks that, and the status
      // codes are then not copied.
      KWO_LONG *codes = a.present(10) ? a.out<KWO_LONG>(10, "point status", n) : nullptr;
      T *values = a.out<T>(19, "values", n);
      // Arguments 11 to 18 are fetched without a presence test, each with room for n elements.
      // Their order in the list below follows the option names, not the argument numbers.
      auto per_point = [&](int i) { return Word::address(a.out<T>(i, "per-point output", n)); };
      StatusCodes p;
      // There are 14 option and value pairs, hence the 28 words given to both library calls. A
      // pair added or removed here must change that number in both.
      const Word w[] = {Word::integer(IMSL_RETURN_USER),     Word::address(values),
                        Word::integer(IMSL_LAPLACE_RELERR),  Word::real(relerr),
                        Word::integer(IMSL_LAPLACE_SIGMA),   Word::real(sigma),
                        Word::integer(IMSL_LAPLACE_BVALUE),  Word::real(bvalue),
                        Word::integer(IMSL_LAPLACE_TERMS),   Word::integer(terms),
                        Word::integer(IMSL_LAPLACE_ERROR),   per_point(11),
                        Word::integer(IMSL_LAPLACE_GAMMA),   per_point(14),
                        Word::integer(IMSL_LAPLACE_PERIOD),  per_point(12),
                        Word::integer(IMSL_LAPLACE_EVALS),   per_point(13),
                        Word::integer(IMSL_LAPLACE_LARGEST), per_point(15),
                        Word::integer(IMSL_LAPLACE_ROUNDOFF), per_point(16),
                        Word::integer(IMSL_LAPLACE_DISCRETIZATION), per_point(17),
                        Word::integer(IMSL_LAPLACE_FACTOR),  per_point(18),
                        Word::integer(IMSL_LAPLACE_STATUS),  Word::address(&p.p)};
      if (mathstat_enter("LAPLACE_INV")) return;
      // Has to exist before the library starts, since laplace_cb reaches its error holder through
      // CallbackContext::current.
      CallbackContext ctx(mathstat_laplace_fcn_id);
      mathstat_guard(ctx, [&] {
        if constexpr (std::is_same_v<T, float>)
          imsl_f_inverse_laplace(laplace_cb<float>, sigma0, static_cast<int>(n), t, {w, 28});
        else
          imsl_d_inverse_laplace(laplace_cb<double>, sigma0, static_cast<int>(n), t, {w, 28});
      });
      int last = 0;
      // Copied only after an error-free call, and only if the caller asked and the library made
      // the codes. They are shifted by one, 0 to 4 becoming 1 to 5; a code outside that range
      // leaves its element unchanged.
      if (mathstat_leave(HALF_MATH, &last, status, 1) == 0 && codes && p.p)
        for (KWO_LONG i = 0; i < n; ++i)
          if (p.p[i] >= 0 && p.p[i] <= 4) codes[i] = p.p[i] + 1;
  });
}

}  // namespace kwo_imsl
