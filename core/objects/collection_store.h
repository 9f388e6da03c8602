// The native stores behind the collection classes: the list store of LIST
// and the key store (insertion-ordered) of HASH, ORDEREDHASH and DICTIONARY.
#pragma once

#include <functional>
#include <list>
#include <vector>

#include "objects/collection_arena.h"
#include "objects/collection_int.h"

namespace kwo_coll {

// ---- list store

class stdListObj {
 public:
  // The nodes come from the store's own arena: a sequence spliced into the
  // list must be made with its allocator (nodes().get_allocator()).
  using Nodes = std::list<StoredVar, ArenaAllocator<StoredVar>>;
  stdListObj() : list_(ArenaAllocator<StoredVar>(&arena_)), cursor_(list_.end()) {}
  KWO_LONG64 count() const { return count_; }
  void Seek(KWO_LONG64 pos);
  // A new temporary holding a copy of element i (null outside the list).
  KWO_VARIABLE *GetCopy(KWO_LONG64 i, bool remove);
  KWO_VARIABLE *ElementAddress(KWO_LONG64 i);
  void InsertValues(KWO_VARIABLE *value, KWO_LONG64 pos, bool extract, bool steal);
  // One value at the end (a copy, or taken over with steal).
  void Append(KWO_VARIABLE *value, bool steal);
  void InsertList(const stdListObj &other, KWO_LONG64 pos);
  KWO_VARIABLE *TakeLast(bool remove);
  void RemoveLast();
  void RemoveAt(KWO_LONG64 i);
  void Clear();
  void Reverse();
  void Move(KWO_LONG64 from, KWO_LONG64 to);
  void Swap(KWO_LONG64 i, KWO_LONG64 j);
  void SetAt(KWO_VARIABLE *value, KWO_LONG64 i);
  void SetAtIndices(KWO_VARIABLE *array, const KWO_LONG64 *pos);
  // Appends a plain copy of a stored value.
  void AppendCopy(const StoredVar &v);
  Nodes &nodes() { return list_; }
  // Replaces the whole sequence (the sort writes its result back this way).
  void ReplaceAll(Nodes &&n);
  // Relinks the nodes in the given order (every node exactly once).
  void Relink(const std::vector<Nodes::iterator> &order);

 private:
  Nodes::iterator insert_before(Nodes::iterator at, StoredVar &&v);
  void check_room(KWO_LONG64 n);
  void to_first() {
    cursor_ = list_.begin();
    cursor_index_ = 0;
  }
  NodeArena arena_;  // (before list_, whose nodes go back first)
  Nodes list_;
  KWO_LONG64 count_ = 0;
  Nodes::iterator cursor_;
  KWO_LONG64 cursor_index_ = 0;
};

// One FOREACH step of LIST::_OVERLOADFOREACH: an undefined key starts at
// position 0 (a LONG key, LONG64 past 2^31-1 elements), any other goes one
// on; the element is copied into elem. False past the end.
bool list_step(stdListObj *s, KWO_VARIABLE *elem, KWO_VARIABLE *key);

// ---- key stores

// Key texts of at most this many bytes live in the key store's own room
// (a store given such a key to take over keeps the key's own text).
constexpr int32_t kShortKeyText = 256;

// A copy of a stored value as a new temporary (!NULL for an UNDEFINED one).
KWO_VARIABLE *stored_copy(const KWO_VARIABLE *v);

// Raises the missing-key message for a key.
[[noreturn]] void missing_key(KWO_VARIABLE *key);

class stdHashObj {
 public:
  virtual ~stdHashObj() = default;
  virtual void Clear() = 0;
  virtual KWO_LONG64 Count() const = 0;
  // A copy of the key's value as a new temporary; null key: the first entry
  // (null when empty). With remove the entry leaves the store.
  virtual KWO_VARIABLE *GetValue(KWO_VARIABLE *key, bool remove) = 0;
  virtual KWO_VARIABLE *ValueAddress(KWO_VARIABLE *key) = 0;
  // Copies the entry after key (the first for an UNDEFINED key) into the two
  // variables; false at the end.
  virtual bool NextEntry(KWO_VARIABLE *key, KWO_VARIABLE *value) = 0;
  virtual bool HasKey(KWO_VARIABLE *key) = 0;
  virtual void Remove(KWO_VARIABLE *key) = 0;
  virtual void RemoveFirst() = 0;
  // key: a prepared stored-form key (copied); value: copied in. With
  // take_key or take_value that argument's contents are taken over instead
  // of copied (for a temporary its owner frees anyway).
  virtual void Set(KWO_VARIABLE *key, KWO_VARIABLE *value, bool take_key = false, bool take_value = false) = 0;
  // Makes room for n more entries (a hint; nothing changes otherwise).
  virtual void Reserve(KWO_LONG64 n) = 0;
  // Visits the entries in iteration order until the callback answers false.
  virtual void Walk(const std::function<bool(const StoredVar &, const StoredVar &)> &fn) = 0;
  // New LIST objects (temporaries) of copies of the keys or the values.
  KWO_VARIABLE *KeysAsList();
  KWO_VARIABLE *ValuesAsList();
};

stdHashObj *KWO_HashStoreNew(int fold_case);
stdHashObj *KWO_OrderedHashStoreNew(int fold_case);

// A new empty LIST object (temporary) and its store.
KWO_VARIABLE *new_list(stdListObj **store);

}  // namespace kwo_coll
