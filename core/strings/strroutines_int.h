// Helpers shared by the string routines and the regular-expression routines.
#pragma once

#include "kwo/types.h"
#include "kwo/exec.h"
#include "kwo/interp.h"

namespace kwo_str {

struct StrElts {
  KWO_STRING *s;
  KWO_MEMINT n;
};

// The text STRING gives one value without a format: a BYTE value is the text
// of its bytes (one string per row), any other goes through the conversion
// engine. A STRING value is answered itself, else a new temporary.
KWO_VARIABLE *plain_string(KWO_VARIABLE *v);
// Refuses file variables and non-simple types, then converts as plain_string.
KWO_VARIABLE *to_string(KWO_VARIABLE *v);
// The string elements of a STRING value (a scalar is one element).
StrElts elements(KWO_VARIABLE *v);
// Gives a non-empty element that does not own its text a dynamic copy.
void own_text(KWO_STRING *e);
// Replaces an element's text by len bytes of text (len <= 0: empty).
void set_text(KWO_STRING *e, const char *text, KWO_MEMINT len);
void empty_element(KWO_STRING *e);
// A zeroed temporary of the given type shaped like tmpl.
KWO_VARIABLE *result_like(KWO_VARIABLE *tmpl, int type, char **data);

// Frees the conversion temporaries of a routine when it returns or fails.
struct TempGuard {
  static constexpr int kMax = 8;
  KWO_VARIABLE *v[kMax] = {};
  int n = 0;
  KWO_VARIABLE *keep = nullptr;
  TempGuard() = default;
  TempGuard(const TempGuard &) = delete;
  TempGuard &operator=(const TempGuard &) = delete;
  ~TempGuard();
  // Records converted when it is not the original argument.
  void add(KWO_VARIABLE *converted, KWO_VARIABLE *original);
};

// A one-element string argument, converted as to_string first (so a BYTE
// vector is one string); the conversion goes to temps.
KWO_STRING *one_string(KWO_VARIABLE *v, TempGuard &temps);

// Between blocks of strings of a routine that makes a new result: *done
// counts the work since the last poll (each string its text and a fixed
// share), and a pending user interrupt ends the routine.
inline void poll_strings(KWO_MEMINT *done, const KWO_STRING &s) {
  if (KWO_InterruptDue(done, 64 + s.slen)) KWO_InterruptRaise();
}

// Calls KWO_KWFree on scope exit when the keyword record asks for it.
using KwFree = KWO_KWFreeGuard;

}  // namespace kwo_str
