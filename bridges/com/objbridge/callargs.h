// The parts of a COM call made from language values that need no
// interpreter: class names from COM ids and back, which optional parameters
// an argument list supplies, the DISPPARAMS of a call, scalar and array
// values as VARIANTs, and the text of a COM error.
#ifndef KWO_COM_CALLARGS_H
#define KWO_COM_CALLARGS_H
#include <kwo/types.h>

#include <string>
#include <vector>

#include "../client/client.h"

namespace kwo_com {

enum ComIdKind { kComClsid = 1, kComProgId = 2 };
constexpr uint32_t kMarkSupplied = 0x8000, kMarkArray = 0x2000, kMarkRef = 0x4000;

// "KWOCOMIDISPATCH$CLSID$..." and the like, upper case; empty when the id
// is empty or too long.
std::string ComClassName(const std::string &id, ComIdKind kind, bool activex);
// The COM id a class name carries ("{...}" for a CLSID, dotted for a
// programmatic id); false without "$CLSID$"/"$PROGID$" or when too long.
bool ComIdFromClassName(const std::string &name, ComIdKind *kind, std::string *id);

// A CLSID in its braced text form ("{8-4-4-4-12}" hex digits, either case).
bool ParseClsid(const std::string &text, CLSID *out);

// For each of the r + o parameters: the index of the argument it takes, or
// -1 when the optional parameter is left out (its position is in `skip`, or
// the arguments are used up).
std::vector<int> SuppliedArguments(int n_args, int required, int optional, const std::vector<int> &skip);

// Every block one call makes, given back (with the strings and VARIANTs in
// it) when the call ends.
class CallMemory {
 public:
  ~CallMemory();
  void *Allocate(size_t bytes);
  VARIANT *Variants(size_t n);
  // Arrays built for the call, whose elements are released with it.
  void Track(SAFEARRAY *sa) { arrays_.push_back(sa); }

 private:
  std::vector<void *> blocks_;
  std::vector<std::pair<VARIANT *, size_t>> variants_;
  std::vector<SAFEARRAY *> arrays_;
};

// A language value as the VARIANT of a parameter whose flag word is
// `word`; the marks it adds are ORed into `word`. False: cannot convert
// (text in *why when there is one).
bool ValueToVariant(const KWO_VARIABLE &value, uint32_t *word, VARIANT *out, CallMemory &mem, std::string *why);

// DISPPARAMS for parameters with flag words `words` (r + o of them, or the
// argument count when undescribed) and the arguments; a missing optional
// parameter takes its default value or VT_ERROR DISP_E_PARAMNOTFOUND.
bool BuildDispParams(DispatchWrapper *w, const char *member, int kind, std::vector<uint32_t> &words,
                     const std::vector<int> &taken, const std::vector<const KWO_VARIABLE *> &args,
                     DISPPARAMS *out, CallMemory &mem, std::string *why,
                     HRESULT (*default_value)(DispatchWrapper *, const char *, int, int, VARIANT *));

// "<member>\nCOM Error: Source: ...\n           Description: ..." without a
// doubled final period.
std::string ComErrorText(const std::string &member, const std::string &source, const std::string &description);

}  // namespace kwo_com
#endif
