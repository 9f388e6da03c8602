// The save forms of the collections written without heap variables: SAVE
// asks the collection for its form and numbers its parts itself, so that a
// million small parts cost no heap records to make and to drop.
#pragma once
#include <cstddef>

#include "kwo.h"

namespace kwo_coll {

// Takes the parts of a save form. Each call issues the next heap id (as
// making a pointer heap variable would) and answers it.
struct SaveFormSink {
  // A pointer holding a copy of v.
  virtual KWO_HVID value(const KWO_VARIABLE *v) = 0;
  // A pointer holding the pointer vector ids[0..n).
  virtual KWO_HVID vector(const KWO_HVID *ids, size_t n) = 0;

 protected:
  ~SaveFormSink() = default;
};

// When obj (an object heap variable) is a HASH, ORDEREDHASH, DICTIONARY or
// LIST whose class keeps the built-in save hooks, gives its save form to the
// sink part by part, in the order and with the ids the hook would make them,
// sets its _SR_PTR to the form and answers true. False (nothing done) for
// any other object, or one whose _SR_PTR is already set or that waits for
// its first use after a RESTORE: the hook is called for those.
bool save_form_direct(KWO_HEAPVAR *obj, SaveFormSink &sink);
// After the save: clears the _SR_PTR set by save_form_direct.
void save_form_done(KWO_HVID id);
// Before a save: what save_form_direct learnt of the classes of an earlier
// one is forgotten.
void save_forms_begin();

// RESTORE's side: a restored object whose class keeps the built-in restore
// hooks (and, for a hash, the built-in SET, _SET and _VALIDATEKEY) can have
// its store built at once from the cells its save form's records hold, so
// that the form's heap variables need never be made.
enum RestoreFormKind { kFormNone, kFormHash, kFormList };
// The kind of form obj (a restored object) takes directly, and the saved
// form's root (its _SR_PTR); kFormNone when its hook is to run at first use.
RestoreFormKind restore_form_kind(KWO_HEAPVAR *obj, KWO_HVID *root);
// Whether one entry of a hash's form goes into the store as the hook's SET
// would put it with no code of the language run (a plain key; a value that
// SET keeps as it is).
bool restore_entry_direct(const KWO_VARIABLE *key, const KWO_VARIABLE *value);
// Keeps the form's entries (their cells taken over, each left empty; keys
// null for a LIST) for obj's first use, when its hook builds the store
// from them: obj is marked KWO_HV_NATIVE_FORM, its _SR_PTR is 0 and its
// store field holds them meanwhile.
void keep_native_form(KWO_HEAPVAR *obj, KWO_VARIABLE *const *keys, KWO_VARIABLE *const *values, size_t n);
// A collection just read from a save file: the store address the file
// holds (another process's) is cleared, so that no path can use it.
void forget_file_store(KWO_HEAPVAR *obj);
// The entries kept for obj: released (with the references they hold) when
// obj goes before its first use; searched for heap ids by HEAP_GC.
void drop_native_form(KWO_HEAPVAR *obj);
void search_native_form(KWO_HEAPVAR *obj, int mask, KWO_HEAPVAR_SEARCH_CB callback);

}  // namespace kwo_coll
