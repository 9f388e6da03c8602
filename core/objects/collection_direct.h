// Subscripts and FOREACH steps of HASH, ORDEREDHASH, DICTIONARY and LIST
// objects (and of subclasses that keep the built-in methods) done on the
// native stores, for the interpreter's object subscript and FOREACH steps.
// Each answers false (or -1) and does nothing when the operation must go
// through the method calls. Not exported.
#pragma once
#include "kwo.h"

namespace kwo_coll {

// o[sub] with one subscript that is neither a range nor an array: true with
// the value in *result (a new temporary). sub is not consumed. A borrowed
// sub (text another value owns) is refused where a key check would run
// code with it (DICTIONARY's). With into (a plain variable the statement
// assigns the value to), a HASH's number goes straight into it and
// *result is into.
bool direct_fetch(KWO_VARIABLE *obj, KWO_VARIABLE *sub, KWO_VARIABLE **result, bool borrowed = false,
                  KWO_VARIABLE *into = nullptr);
// o[sub] = value for such a subscript: true when stored (value consumed).
// With take_sub a temporary subscript may give up its contents (its cell is
// freed after the store, empty). A borrowed sub is copied into the store
// (a new key) before anything can run code, and refused where something
// would run first (a key check, an object value's size).
bool direct_store(KWO_VARIABLE *obj, KWO_VARIABLE *sub, KWO_VARIABLE *value, bool take_sub, bool borrowed = false);
// One FOREACH step over coll with the loop's element and key variables:
// 1 for another element, 0 at the end, -1 when not done here.
int direct_step(KWO_VARIABLE *coll, KWO_VARIABLE *elem, KWO_VARIABLE *key);

// True when obj is a hash whose class resolves _VALIDATEKEY to HASH's own
// built-in, which lets every scalar string or number pass.
bool plain_keys_pass(KWO_VARIABLE *obj);

}  // namespace kwo_coll
