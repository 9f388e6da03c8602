// Fourier transforms: MATHSTAT_140 ("FFTCOMP"), a real, complex (one or two
// dimensions), sine or cosine transform, and 141 ("FFTINIT"), the
// initialisation block of one of those transforms copied into an array.
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imslx/fft.h"
#include "mathstat.h"

namespace kwo_imsl {
namespace {

using imslx::Word;
using cf = std::complex<float>;
using cd = std::complex<double>;

enum { KIND_SINE = 1, KIND_COSINE = 2 };

// The transform of a kind and element type (T the data's element type).
template <typename T>
T *transform(int kind, bool two, int n, int m, const T *p, imslx::OptionList l) {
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
  const bool sine = kind == KIND_SINE, cosine = kind == KIND_COSINE;
  switch (code) {
    case TYP_FLOAT:
      return sine ? F([](int n) -> void * { return imsl_f_fft_sine_init(n); })
             : cosine ? F([](int n) -> void * { return imsl_f_fft_cosine_init(n); })
                      : F([](int n) -> void * { return imsl_f_fft_real_init(n); });
    case TYP_DOUBLE:
      return sine ? F([](int n) -> void * { return imsl_d_fft_sine_init(n); })
             : cosine ? F([](int n) -> void * { return imsl_d_fft_cosine_init(n); })
                      : F([](int n) -> void * { return imsl_d_fft_real_init(n); });
    case TYP_COMPLEX:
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

void mathstat_140(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_140", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const int n = length(a, 3, "first dimension");
  const KWO_LONG dim = a.integer(5, "dimension");
  if (dim != 1 && dim != 2) a.refuse(5, "dimension", "must be 1 or 2");
  const bool two = dim == 2;
  const int m = two ? length(a, 4, "second dimension") : 1;
  const KWO_LONG kind = a.integer(8, "kind");
  const KWO_MEMINT points = static_cast<KWO_MEMINT>(n) * m;
  mathstat_run("FFTCOMP", HALF_MATH, status, [&] {
    return by_type_code(code, [&](auto *tag, auto *) {
      using T = std::remove_pointer_t<decltype(tag)>;
      constexpr bool complex = !std::is_floating_point_v<T>;
      if (!complex && two) a.refuse(5, "dimension", "must be 1 for a real transform");
      if (complex && (kind == KIND_SINE || kind == KIND_COSINE)) return false;
      const T *p = a.in<T>(2, "data", points);
      T *q = a.out<T>(9, "result", points);
      std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(q)};
      if (a.present(6)) {
        w.push_back(Word::integer(IMSL_FFT_PARAMS));
        w.push_back(Word::address(a.bytes(6, "initialisation block", 16, false)));
      }
      if (a.present(7)) w.push_back(Word::integer(IMSL_FFT_BACKWARD));
      if (mathstat_enter("FFTCOMP")) return true;
      transform<T>(static_cast<int>(kind), two, n, m, p, {w.data(), w.size()});
      return true;
    });
  });
}

void mathstat_141(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_141", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const int n = length(a, 2, "transform length");
  const KWO_LONG count = a.count_of(3, "block elements");
  const KWO_LONG kind = a.integer(4, "kind");
  void *(*init)(int) = init_of(code, kind);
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
  std::unique_ptr<void, Free> block(init ? init(n) : nullptr);
  int last = 0;
  mathstat_leave(HALF_MATH, &last, status, 1);
  if (block) std::memcpy(out, block.get(), static_cast<size_t>(count * size));
}

}  // namespace kwo_imsl
