// The call frame and error bridge of the MATHSTAT procedures: the ring of
// short names that messages show, the two error tables, the handlers the
// layer's halves call, and the enter and leave steps around each call.
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mathstat.h"

namespace kwo_imsl {

// Every refusal and library message of this file goes out through this block; the code here reads
// it and never sets it.
KWO_MSG_BLOCK *mathstat_msg_block = nullptr;
// Number from the error table for the latest error reported by the layer, -1 if its code is not in
// the table, 0 if there was none.
int mathstat_last_error = 0;

// The shared list is expanded once per table: here the MATH rows become entries and the STAT rows
// vanish. The macros are undefined afterwards so that the next table can define them the other way
// round.
const ErrorRow mathstat_math_errors[] = {
#define IMSLX_MATH(name, code, number) {#name, code, number},
#define IMSLX_STAT(name, code, number)
#define IMSLX_STAT_DUP(name, code, number)
#include "imslx/error_codes.def"
#undef IMSLX_MATH
#undef IMSLX_STAT
#undef IMSLX_STAT_DUP
};
const int mathstat_n_math_errors = static_cast<int>(sizeof mathstat_math_errors / sizeof mathstat_math_errors[0]);

// Takes the STAT_DUP rows too. Where a code occurs twice, find answers with the row listed first.
const ErrorRow mathstat_stat_errors[] = {
#define IMSLX_MATH(name, code, number)
#define IMSLX_STAT(name, code, number) {#name, code, number},
#define IMSLX_STAT_DUP(name, code, number) {#name, code, number},
#include "imslx/error_codes.def"
#undef IMSLX_MATH
#undef IMSLX_STAT
#undef IMSLX_STAT_DUP
};
const int mathstat_n_stat_errors = static_cast<int>(sizeof mathstat_stat_errors / sizeof mathstat_stat_errors[0]);

namespace {

// Ten nested names of at most 15 characters and a terminator. An eleventh level would overwrite
// the oldest slot.
char mathstat_name_ring[10][16];
// The floating-point exception flags in force when each ring slot was
// entered: the layer's inner underflows and inexact steps are its own
// business (it reports real trouble through the handlers), so leave puts
// back the flags the caller had.
fexcept_t mathstat_ring_flags[10];
// The slot in use. It is shared by the names and the saved flags, so both must be read before a
// pop moves it.
int mathstat_ring_index = 0;
int mathstat_options_set = 0;
// Filled by the handler when the layer reports a grave error, and thrown later by mathstat_leave.
KWO_MSG_ERRSTATE mathstat_errstate;

// Indexed by the layer's error type, 1 to 7; entry 0 is only a filler.
const char *const mathstat_severity_names[8] = {"",           "Note",        "Alert",   "Warning",
                                                "Fatal error", "Terminal error", "Warning", "Fatal error"};

// Steps forward with wrap-around, so slot 9 is followed by slot 0. Longer names are cut to fit and
// a null name is stored as an empty one.
void push(const char *name) {
  mathstat_ring_index = mathstat_ring_index == 9 ? 0 : mathstat_ring_index + 1;
  KWO_StrBase_strlcpy(mathstat_name_ring[mathstat_ring_index], name ? name : "", 16);
}

// Undoes one push, going from slot 0 back to slot 9. The old name and flags stay in their slot
// until it is reused.
void pop() { mathstat_ring_index = mathstat_ring_index - 1 < 0 ? 9 : mathstat_ring_index - 1; }

const ErrorRow *find(const ErrorRow *table, int n, long code) {
  for (int i = 0; i < n; ++i)
    if (table[i].code == code) return &table[i];
  return nullptr;
}

void mathstat_error_handler(int type, long code, const char *text, const ErrorRow *table, int n) {
  const ErrorRow *row = find(table, n, code);
  const char *name = row ? row->name : "<unknown error>";
  const char *severity = type >= 1 && type <= 7 ? mathstat_severity_names[type] : "Error";
  const char *current = mathstat_name_ring[mathstat_ring_index];
  // Types above 3 are only recorded, not thrown: the layer is still running and must be allowed to
  // return before mathstat_leave jumps. Types 1 to 3 are issued at once as informational messages
  // and the call goes on.
  if (type > 3) {
    KWO_MessageSyscode2FromBlock(mathstat_msg_block, M_LIBRARYERROR, 1, 0, MSG_SUPPRESS, &mathstat_errstate, current,
                                 severity, name, text);
  } else {
    KWO_MessageFromBlock(mathstat_msg_block, M_LIBRARYERROR, MSG_INFO | KWO_MSG_ATTR_QUIET, current, severity, name,
                         text);
  }
  mathstat_last_error = row ? row->number : -1;
}

}  // namespace

// Gives each half its settings as a flat list of codes and values, the last pair of which
// registers that half's handler. The flag is set at the end, so mathstat_enter does this once.
void mathstat_install_options() {
  using imslx::Word;
  mathstat_last_error = 0;
  const Word math[] = {Word::integer(10188), Word::integer(1), Word::integer(1), Word::integer(10188),
                       Word::integer(2),     Word::integer(1), Word::integer(10190), Word::integer(4),
                       Word::integer(0),     Word::integer(10190), Word::integer(5), Word::integer(0),
                       Word::integer(10195), Word::function(&mathstat_math_error_handler)};
  imsl_error_options({math, sizeof math / sizeof math[0]});
  const Word stat[] = {Word::integer(14520), Word::integer(1), Word::integer(1), Word::integer(14520),
                       Word::integer(2),     Word::integer(1), Word::integer(14530), Word::integer(4),
                       Word::integer(0),     Word::integer(14530), Word::integer(5), Word::integer(0),
                       Word::integer(11420), Word::function(&mathstat_stat_error_handler)};
  imsls_error_options({stat, sizeof stat / sizeof stat[0]});
  mathstat_options_set = 1;
}

// The two handlers differ only in the table that turns the code into a name and number; the third
// argument is ignored.
void mathstat_math_error_handler(int type, long code, const char *, const char *text) {
  mathstat_error_handler(type, code, text, mathstat_math_errors, mathstat_n_math_errors);
}
void mathstat_stat_error_handler(int type, long code, const char *, const char *text) {
  mathstat_error_handler(type, code, text, mathstat_stat_errors, mathstat_n_stat_errors);
}

// Points into the ring, so the text holds only until the slot is written again.
const char *mathstat_current_name() { return mathstat_name_ring[mathstat_ring_index]; }

// The push comes first because it selects the slot where the flags are saved. The flags are saved
// before the options are installed, so that exceptions raised by the installation are undone on
// leaving as well.
int mathstat_enter(const char *name) {
  push(name);
  fegetexceptflag(&mathstat_ring_flags[mathstat_ring_index], FE_ALL_EXCEPT);
  if (!mathstat_options_set) mathstat_install_options();
  return 0;
}

// Saves no flags, so it pairs with mathstat_pop_name. mathstat_abandon and mathstat_leave would
// put back flags that this call did not store.
void mathstat_push_name(const char *name) { push(name); }

// Undoes mathstat_enter without looking at the layer's error state or touching the status.
void mathstat_abandon() {
  fesetexceptflag(&mathstat_ring_flags[mathstat_ring_index], FE_ALL_EXCEPT);
  pop();
}
void mathstat_pop_name() { pop(); }

// Closes a call opened by mathstat_enter: reads the error type from the half that ran, reports the
// last error number, restores the flags and, if asked, pops the name. The result is 1 for types 4,
// 5 and 7, otherwise 0.
int mathstat_leave(int half, int *last_error, KWO_LONG *status, int pop_flag) {
  const int type = half == HALF_MATH ? imsl_n1rty(1) : imsls_n1rty(1);
  int outcome = 0;
  if (type == 4 || type == 5 || type == 7) {
    if (half == HALF_MATH) {
      imsl_e1psh(" ");
      imsl_e1pop(" ");
    } else {
      imsls_e1psh(" ");
      imsls_e1pop(" ");
    }
    outcome = 1;
  } else if (type < 1 || type > 7) {
    // No error is pending, so a number left by an earlier call is cleared. Types 1, 2, 3 and 6
    // keep the number the handler stored but do not count as failure.
    mathstat_last_error = 0;
  }
  *last_error = mathstat_last_error;
  *status = 0;
  // Has to precede the pop, which would make the index point at the outer call's flags.
  fesetexceptflag(&mathstat_ring_flags[mathstat_ring_index], FE_ALL_EXCEPT);
  if (pop_flag) pop();
  // Comes last since it long-jumps: by now the outputs are written, the flags restored and the
  // ring is back in step.
  if (outcome) KWO_MessageThrowErrstate(MSG_LONGJMP, &mathstat_errstate);
  return outcome;
}

// ---- Arguments ----

namespace {
const char *type_name(int t) {
  switch (t) {
    case TYP_LONG: return "LONG";
    case TYP_FLOAT: return "FLOAT";
    case TYP_DOUBLE: return "DOUBLE";
    case TYP_COMPLEX: return "COMPLEX";
    case TYP_DCOMPLEX: return "DCOMPLEX";
    case TYP_STRING: return "STRING";
    default: return "?";
  }
}
}  // namespace

// Does not return, so callers go on as if the condition held. A message reads, for example,
// "MATHSTAT_180: argument 14 (fit) must be a variable that can be written".
void Args::refuse(int i, const char *role, const char *problem) const {
  char text[512];
  std::snprintf(text, sizeof text, "%s: argument %d (%s) %s", proc_, i, role, problem);
  KWO_MessageFromBlock(mathstat_msg_block, M_ERROR, MSG_LONGJMP, text);
  std::abort();  // the message above long-jumps: never reached
}

KWO_VARIABLE *Args::defined(int i, const char *role) const {
  // The count is tested first, as argv_ must not be read beyond it.
  if (i >= argc_) refuse(i, role, "is missing");
  KWO_VARIABLE *v = argv_[i];
  if (v->type == TYP_UNDEFINED) refuse(i, role, "is undefined");
  if (v->flags & VAR_FILE) refuse(i, role, "must not be a file variable");
  return v;
}

// The data of argument i once it holds `have` units of the `need` the call
// touches (elements or bytes, named by `unit`) and, for an output, can be
// written.
void *Args::checked_data(int i, const char *role, KWO_MEMINT have, KWO_MEMINT need, const char *unit, bool write) {
  // With 3 elements where 5 are needed, the message says "must hold at least 5 elements". Larger
  // variables are accepted.
  if (have < need) {
    char text[96];
    std::snprintf(text, sizeof text, "must hold at least %lld %s", static_cast<long long>(need), unit);
    refuse(i, role, text);
  }
  KWO_VARIABLE *v = argv_[i];
  if (write && (v->flags & VAR_CONSTANT)) refuse(i, role, "must be a variable that can be written");
  KWO_MEMINT count = 0;
  char *data = nullptr;
  KWO_VarGetData(v, &count, &data, 0);
  return data;
}

void *Args::storage(int i, const char *role, int type, KWO_MEMINT n, bool write) {
  KWO_VARIABLE *v = defined(i, role);
  // The type must match exactly. Nothing is converted, because the layer works on the variable's
  // own storage.
  if (v->type != type) {
    char text[64];
    std::snprintf(text, sizeof text, "must be of type %s", type_name(type));
    refuse(i, role, text);
  }
  return checked_data(i, role, (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1, n, "elements", write);
}

void *Args::bytes(int i, const char *role, KWO_MEMINT n, bool write) {
  KWO_VARIABLE *v = defined(i, role);
  const int t = v->type;
  if (t == TYP_STRING || t == TYP_STRUCT || t == TYP_POINTER || t == TYP_OBJREF)
    refuse(i, role, "must be numeric");
  const KWO_MEMINT elements = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
  // Only the total size counts here, whatever the numeric type: 4 DOUBLE values make 32 bytes and
  // satisfy a need of 30.
  return checked_data(i, role, elements * KWO_TypeSizeFunc(static_cast<unsigned>(t)), n, "bytes", write);
}

KWO_LONG Args::integer(int i, const char *role) {
  KWO_VARIABLE *v = defined(i, role);
  if (v->type != TYP_LONG || (v->flags & VAR_NOT_SCALAR)) refuse(i, role, "must be a LONG scalar");
  return v->value.l;
}

KWO_LONG *Args::status() {
  KWO_VARIABLE *v = defined(1, "status");
  if (v->type != TYP_LONG || (v->flags & VAR_NOT_SCALAR)) refuse(1, "status", "must be a LONG scalar");
  if (v->flags & VAR_CONSTANT) refuse(1, "status", "must be a variable that can be written");
  // The address inside the caller's variable, which mathstat_leave writes through at the end of
  // the call.
  return &v->value.l;
}

std::string Args::text(int i, const char *role) {
  KWO_VARIABLE *v = defined(i, role);
  if (v->type != TYP_STRING || (v->flags & VAR_NOT_SCALAR)) refuse(i, role, "must be a STRING scalar");
  // A string without characters may have a null pointer, so both are tested before the copy.
  // Callers can rely on empty() to mean that no name was given.
  return v->value.str.slen > 0 && v->value.str.s ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen))
                                                 : std::string();
}

}  // namespace kwo_imsl
