// Internals shared by the language routines that work on files by name
// (file routines, path expansion, FILE_SEARCH, the application user
// directory); not exported.
#pragma once
#include <string>

#include "kwo.h"
#include "kwo/fileops.h"

namespace kwo_filertn {

// Calls KWO_KWFree on scope exit when the keyword record asks for it.
using KwFree = KWO_KWFreeGuard;

// Deletes a temporary on scope exit unless released.
struct TempHold {
  KWO_VARIABLE *v = nullptr;
  TempHold() = default;
  explicit TempHold(KWO_VARIABLE *t) : v(t) {}
  TempHold(const TempHold &) = delete;
  TempHold &operator=(const TempHold &) = delete;
  ~TempHold() {
    if (v && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
  }
  KWO_VARIABLE *release() {
    KWO_VARIABLE *t = v;
    v = nullptr;
    return t;
  }
};

// The elements of a STRING argument (scalar or array).
struct StrElts {
  KWO_MEMINT n = 0;
  KWO_STRING *s = nullptr;
};

// The elements of v, which must be a STRING (else the requires-string
// message naming it).
StrElts string_arg(KWO_VARIABLE *v);

// Text of one element, cut at KWO_PATH_MAX characters (the working buffer of
// the file routines).
std::string elt_path(const KWO_STRING &s);

// Full text of a descriptor.
inline std::string str_text(const KWO_STRING &s) { return (s.slen > 0 && s.s) ? std::string(s.s, (size_t)s.slen) : ""; }

// A result shaped like tmpl (scalar or array with its dimensions) of the
// given type (sdef for structures); data receives the first element.
KWO_VARIABLE *result_like(KWO_VARIABLE *tmpl, int type, KWO_STRUCTDEF *sdef, char **data);

// Makes path (a buffer of KWO_PATH_BUFSIZE) a full path unless noexpand.
void expand_in_place(char *path, bool noexpand);

// Routine tables of the other files, registered by the file routines.
void register_pathexpand_routines();
void register_filesearch_routines();
void register_appuserdir_routines();

}  // namespace kwo_filertn
