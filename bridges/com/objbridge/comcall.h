// Calls of COM methods and properties made from language arguments: the
// argument counts and flag words from type information, SKIP'ed and
// defaulted optional parameters, results and out-arguments back as language
// values, and the bridge's messages for failures. Works on any wrapper of
// the client helper (the tests give it stand-in objects).
#ifndef KWO_COM_COMCALL_H
#define KWO_COM_COMCALL_H
#include <string>
#include <utility>
#include <vector>

#include "callargs.h"

namespace kwo_com {

std::vector<std::pair<std::string, KWO_VARIABLE *>> Keywords(int argc, KWO_VARIABLE *argv[], const char *argk);
// The positional arguments after the object (argv[0]).
std::vector<KWO_VARIABLE *> Positional(int argc, KWO_VARIABLE *argv[], const char *argk);
// The SKIP keyword's positions (SKIP is the only keyword a method accepts).
std::vector<int> SkipPositions(int argc, KWO_VARIABLE *argv[], const char *argk);

// A method (kind 1) or property read (kind 2); answers the result as a new
// temporary (null when it has no language value or is not wanted). Failures
// stop with the bridge's messages.
KWO_VARIABLE *ComCall(DispatchWrapper *w, const std::string &member, int kind, const std::vector<KWO_VARIABLE *> &args,
                      const std::vector<int> &skip, bool want_result);
void PropertyChecks(int argc, KWO_VARIABLE *argv[], char *argk, bool get);
void GetProperties(DispatchWrapper *w, int argc, KWO_VARIABLE *argv[], char *argk);
void SetProperties(DispatchWrapper *w, int argc, KWO_VARIABLE *argv[], char *argk);
// A VARIANT as a new temporary, null when it has no language form.
KWO_VARIABLE *VariantToValue(const VARIANT &v);

}  // namespace kwo_com
#endif
