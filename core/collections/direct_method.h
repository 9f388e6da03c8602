// Built-in collection methods done straight on the native store, for a
// method call site that resolved to the built-in: the work of the
// built-in's positional form with no argument array, keyword parse or
// routine call. Not exported.
#pragma once
#include "kwo.h"

namespace kwo_coll {

class stdListObj;

// l.ADD, value without keywords or position on list store s: a copy at the
// end; the array or structure of a temporary value (freed after the call)
// is taken over.
void append_argument(stdListObj *s, KWO_VARIABLE *value);

// The direct form of one built-in method: the routine the class registers,
// the call it serves (kind 0 procedure, 1 function, with argc positional
// arguments) and the store field it works on. run answers false, having
// done nothing, when the call must go the general way (a failure it would
// report); else true, with a function's result (a new temporary) in
// *result. args are the call's arguments, the receiver first (none is
// freed); store is the receiver's store handle, nonzero.
struct DirectMethod {
  const char *name;
  int kind;
  int argc;
  const char *field;
  bool (*run)(KWO_LONG64 store, KWO_VARIABLE **args, KWO_VARIABLE **result);
  KWO_SYSFUN_DEF2 *routine;  // the built-in's record (looked up once), named by its messages
};

// The direct forms by number: a call site keeps the number, 1 up (0 for
// none), in the room a pointer would take. (Each takes at most one argument
// after the receiver.)
extern DirectMethod g_direct_methods[];

// The number of the direct form of built-in method sys called with argc
// positional arguments (fn: as a function) on an object of instance
// definition sdef, with the offset of the store field in the instance data
// in *handle; 0 when there is none.
int direct_method(const KWO_SYSFUN_DEF2 *sys, KWO_STRUCTDEF *sdef, int argc, bool fn, int32_t *handle);

}  // namespace kwo_coll
