// The key stores of HASH, ORDEREDHASH and DICTIONARY: an unordered map of
// stored keys to stored values, and an insertion-ordered variant that keeps
// each key's place in a key list beside its map entry.
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "kwo.h"
#include "objects/collection_arena.h"
#include "objects/collection_store.h"
#include "objects/heap_fast.h"

namespace kwo_coll {

void missing_key(KWO_VARIABLE *key) {
  if (key->type == TYP_STRING && !(key->flags & VAR_NOT_SCALAR)) {
    std::string t(key->value.str.slen ? key->value.str.s : "", static_cast<size_t>(key->value.str.slen));
    KWO_Message(KWO_M_HASH_BAD_KEY_STRING, MSG_LONGJMP, t.c_str());
  }
  KWO_VARIABLE *argv[1] = {key};
  UCHAR saved = key->flags;
  key->flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
  KWO_VARIABLE *s = KWO_Variable_toString(1, argv, nullptr);
  key->flags = saved;
  std::string t;
  if (s) {
    if (s->type == TYP_STRING && !(s->flags & VAR_NOT_SCALAR) && s->value.str.slen)
      t.assign(s->value.str.s, static_cast<size_t>(s->value.str.slen));
    if (s->flags & VAR_TEMPORARY) KWO_Deltmp(s);
  }
  KWO_Message(KWO_M_HASH_BAD_KEY_NUMSTR, MSG_LONGJMP, t.c_str());
  std::abort();  // not reached: the message long-jumps
}

namespace {

// A lookup key: a scalar caller variable is viewed in place (nothing is
// copied or released); anything else is brought into stored form.
struct LookupKey {
  StoredVar key;
  bool view;
  explicit LookupKey(KWO_VARIABLE *v) : key(), view(!(v->flags & VAR_NOT_SCALAR) && v->type != TYP_UNDEFINED) {
    if (view) {
      *key.var() = *v;
      key.var()->flags = 0;
    } else {
      StoredVar copy(v);
      key = std::move(copy);
    }
  }
  ~LookupKey() {
    if (view) *key.var() = KWO_VARIABLE{};
  }
};

// A scalar of a numeric type (no text, reference or array to own).
bool plain_number(const KWO_VARIABLE *v) {
  if (v->flags & VAR_NOT_SCALAR) return false;
  switch (v->type) {
    case TYP_UNDEFINED: case TYP_STRING: case TYP_STRUCT: case TYP_POINTER: case TYP_OBJREF: return false;
    default: return v->type <= TYP_ULONG64;
  }
}

}  // namespace

KWO_VARIABLE *stored_copy(const KWO_VARIABLE *src) {
  KWO_VARIABLE *t = KWO_Gettmp();
  if (plain_number(src)) {
    // The cell is the copy (what KWO_VarCopy makes of a number in a new temporary).
    UCHAR tmp = t->flags & VAR_TEMPORARY;
    *t = *src;
    t->flags2 = 0;
    t->flags = static_cast<UCHAR>((src->flags & ~(VAR_CONSTANT | VAR_TEMPORARY)) | tmp);
  } else if (src->type == TYP_UNDEFINED) {
    t->flags |= VAR_NULL;
  } else {
    KWO_VarCopy(const_cast<KWO_VARIABLE *>(src), t);
  }
  return t;
}

namespace {

inline KWO_VARIABLE *copy_out(const StoredVar &v) { return stored_copy(v.var()); }

// Whether the loop's key variable still holds the key a walk gave last.
// Texts of a case-sensitive store compare by their bytes here (what the
// general key comparison answers for them, without its set-up).
template <class E>
bool same_key(const StoredVar &stored, KWO_VARIABLE *key) {
  if (key->flags & VAR_NOT_SCALAR) return false;
  const KWO_VARIABLE *s = stored.var();
  if (std::is_same_v<E, kwo_hash::KWO_Hash_Equal> && s->type == TYP_STRING && key->type == TYP_STRING) {
    int32_t n = s->value.str.slen;
    return n == key->value.str.slen && (n == 0 || std::memcmp(s->value.str.s, key->value.str.s, static_cast<size_t>(n)) == 0);
  }
  return E()(stored, LookupKey(key).key);
}

// A scalar text of another length into a variable owning a scalar text
// whose block is big enough: written over in place; false (nothing done)
// otherwise.
__attribute__((noinline)) bool text_into_block(const KWO_VARIABLE *src, KWO_VARIABLE *dst) {
  const int32_t n = src->value.str.slen;
  if (dst->value.str.slen <= 0 || KWO_MemBlockSize(dst->value.str.s) <= static_cast<KWO_UMEMINT>(n)) return false;
  std::memcpy(dst->value.str.s, src->value.str.s, static_cast<size_t>(n));
  dst->value.str.s[n] = 0;
  dst->value.str.slen = n;
  return true;
}

// Copies a stored value into a caller's variable. A scalar text that the
// variable owns in a block big enough is overwritten in place (a FOREACH key
// variable takes the next key so without a new allocation).
void copy_to(const StoredVar &v, KWO_VARIABLE *dst) {
  const KWO_VARIABLE *src = v.var();
  if (src->type == TYP_STRING && dst->type == TYP_STRING && !((src->flags | dst->flags) & VAR_NOT_SCALAR) &&
      (dst->flags & (VAR_CONSTANT | VAR_TEMPORARY | VAR_DYNAMIC)) == VAR_DYNAMIC &&
      (dst->value.str.stype & KWO_STRING_DYNAMIC) && src->value.str.slen > 0 && dst->value.str.s) {
    if (dst->value.str.slen == src->value.str.slen) {
      std::memcpy(dst->value.str.s, src->value.str.s, static_cast<size_t>(src->value.str.slen));
      return;
    }
    if (text_into_block(src, dst)) return;
  }
  if (plain_number(src) && !(dst->flags & (VAR_CONSTANT | VAR_TEMPORARY | VAR_DYNAMIC | VAR_NOT_SCALAR)) &&
      (dst->type == TYP_UNDEFINED || plain_number(dst))) {
    // A number into a variable holding nothing to release: what KWO_VarCopy makes of it.
    *dst = *src;
    dst->flags2 = 0;
    dst->flags = static_cast<UCHAR>(src->flags & ~(VAR_CONSTANT | VAR_TEMPORARY));
    return;
  }
  if (v.var()->type == TYP_UNDEFINED) {
    KWO_VARIABLE *n = KWO_GettmpNULL();
    KWO_VarCopy(n, dst);
  } else {
    KWO_VarCopy(const_cast<KWO_VARIABLE *>(v.var()), dst);
  }
}

// The texts of a store's short string keys, packed in slabs of the store's
// own: a key costs no allocation of its own and the slabs go back whole
// with the store. The room of removed keys is counted; once it is most of
// the room, the store moves the live texts into new slabs (a key keeps its
// bytes, so its hash value and place stay). A key given with its text to
// take over (RESTORE's) keeps that text; every other scalar string key of
// 1 to kMaxLen bytes has its text here. Its cell looks like any stored
// text (owned, so copies and SAVE see the same); the store disowns it
// before the cell goes, so that nothing frees it.
class KeyTexts {
 public:
  static constexpr int32_t kMaxLen = kShortKeyText;
  KeyTexts() = default;
  KeyTexts(const KeyTexts &) = delete;
  KeyTexts &operator=(const KeyTexts &) = delete;
  ~KeyTexts() { Release(slabs_); }
  static bool Fits(const KWO_VARIABLE *k) {
    return k->type == TYP_STRING && !(k->flags & VAR_NOT_SCALAR) && k->value.str.slen > 0 &&
           k->value.str.slen <= kMaxLen;
  }
  // A copy of n bytes of text and a NUL.
  char *Put(const char *text, int32_t n) {
    size_t need = static_cast<size_t>(n) + 1;
    if (static_cast<size_t>(end_ - next_) < need) grow(need);
    char *p = next_;
    std::memcpy(p, text, static_cast<size_t>(n));
    p[n] = 0;
    next_ += need;
    live_ += need;
    return p;
  }
  // Takes back the last Put.
  void Unput(char *p, int32_t n) {
    next_ = p;
    live_ -= static_cast<size_t>(n) + 1;
  }
  void Drop(int32_t n) {
    live_ -= static_cast<size_t>(n) + 1;
    dropped_ += static_cast<size_t>(n) + 1;
  }
  bool Sparse() const { return dropped_ > kMinDropped && dropped_ > live_; }
  // Whether a short key's text is here: always, unless the store also holds
  // short keys with texts of their own (then by the text's address).
  bool Holds(const KWO_VARIABLE *k) const {
    if (!Fits(k)) return false;
    if (!foreign_) return true;
    if (first_taken_ && k->value.str.s >= first_ && k->value.str.s < first_ + sizeof first_) return true;
    for (const Slab &b : slabs_)
      if (k->value.str.s >= b.start && k->value.str.s < b.start + b.size) return true;
    return false;
  }
  // A short key that keeps a text of its own went in.
  void Foreign() { foreign_ = true; }
  struct Slab {
    char *start;
    size_t size;
  };
  // Every key gone: no slab, no foreign key.
  void Clear() {
    Release(Restart());
    foreign_ = first_taken_ = false;
  }
  // Starts over with no slab; the old slabs are the caller's.
  std::vector<Slab> Restart() {
    std::vector<Slab> old;
    old.swap(slabs_);
    next_ = end_ = nullptr;
    live_ = dropped_ = 0;
    slab_size_ = kFirstSlab;
    return old;
  }
  // Keeps old slabs again (a move of the texts that failed half way).
  void Adopt(std::vector<Slab> &old) {
    slabs_.insert(slabs_.end(), old.begin(), old.end());
    old.clear();
  }
  static void Release(const std::vector<Slab> &slabs) {
    for (const Slab &b : slabs) big_block_delete(b.start, b.size);
  }

 private:
  // Most hashes hold a few short keys: the first room is the store's own,
  // then slabs from twice its size on. (After a move of the texts the new
  // ones go to slabs while the first room may still hold old ones.)
  static constexpr size_t kFirstSlab = 128, kMaxSlab = size_t{2} << 20, kMinDropped = size_t{1} << 16;
  void grow(size_t need) {
    if (!first_taken_ && slabs_.empty() && need <= sizeof first_) {
      first_taken_ = true;
      next_ = first_;
      end_ = first_ + sizeof first_;
      return;
    }
    size_t size = slab_size_ < need ? need : slab_size_;
    slabs_.reserve(slabs_.size() + 1);
    char *p = static_cast<char *>(big_block_new(size));
    slabs_.push_back({p, size});
    next_ = p;
    end_ = p + size;
    if (slab_size_ < kMaxSlab) slab_size_ *= 2;
  }
  std::vector<Slab> slabs_;
  char *next_ = nullptr, *end_ = nullptr;
  size_t live_ = 0, dropped_ = 0, slab_size_ = kFirstSlab;
  bool foreign_ = false, first_taken_ = false;
  char first_[64];
};

inline KWO_VARIABLE *key_cell(const StoredVar &key) { return const_cast<KWO_VARIABLE *>(key.var()); }

// Set's key: a short text not to be taken over goes into the store's texts,
// not yet owned by the cell (the caller's value keeps its own text, which it
// frees as before); anything else as StoredVar takes it. Once the entry is
// in, Kept(key) marks the stored key's text owned; otherwise the text is
// taken back.
class NewKey {
 public:
  NewKey(KeyTexts &texts, KWO_VARIABLE *key, bool take) : texts_(texts) {
    if (!take && KeyTexts::Fits(key)) {
      KWO_VARIABLE *k = key_.var();
      *k = KWO_VARIABLE{};
      k->type = TYP_STRING;
      k->flags = VAR_DYNAMIC;
      k->value.str.slen = n_ = key->value.str.slen;
      k->value.str.s = text_ = texts.Put(key->value.str.s, n_);
    } else {
      StoredVar v(key, take);
      key_ = std::move(v);
    }
  }
  ~NewKey() {
    if (text_) texts_.Unput(text_, n_);
  }
  NewKey(const NewKey &) = delete;
  NewKey &operator=(const NewKey &) = delete;
  StoredVar &&Take() { return std::move(key_); }
  void Kept(const StoredVar &stored) {
    if (!text_) {
      if (KeyTexts::Fits(stored.var())) texts_.Foreign();
      return;
    }
    text_ = nullptr;
    key_cell(stored)->value.str.stype = KWO_STRING_DYNAMIC;
  }

 private:
  KeyTexts &texts_;
  StoredVar key_;
  char *text_ = nullptr;
  int32_t n_ = 0;
};

// A key leaving the store: its text (if the store's) is disowned and
// counted as free room.
inline void forget_key_text(KeyTexts &texts, const StoredVar &key) {
  KWO_VARIABLE *k = key_cell(key);
  if (!texts.Holds(k)) return;
  k->value.str.stype = 0;
  texts.Drop(k->value.str.slen);
}

// Every key leaving (the store is cleared or goes).
template <class Map>
void forget_key_texts(KeyTexts &texts, Map &map) {
  for (auto &e : map) {
    KWO_VARIABLE *k = key_cell(e.first);
    if (texts.Holds(k)) k->value.str.stype = 0;
  }
  texts.Clear();
}

// Moves the key texts of a store's entries into new slabs.
template <class Map>
void pack_key_texts(KeyTexts &texts, Map &map) {
  std::vector<KWO_VARIABLE *> mine;
  for (auto &e : map)
    if (texts.Holds(e.first.var())) mine.push_back(key_cell(e.first));
  std::vector<KeyTexts::Slab> old = texts.Restart();
  try {
    for (KWO_VARIABLE *k : mine) k->value.str.s = texts.Put(k->value.str.s, k->value.str.slen);
  } catch (...) {
    texts.Adopt(old);
    throw;
  }
  KeyTexts::Release(old);
}

template <class H, class E>
class UnorderedStore : public stdHashObj {
 public:
  using Map = std::unordered_map<StoredVar, StoredVar, H, E, ArenaAllocator<std::pair<const StoredVar, StoredVar>>>;
  ~UnorderedStore() override { forget_key_texts(texts_, map_); }
  void Clear() override {
    has_last_ = false;
    forget_key_texts(texts_, map_);
    map_.clear();
  }
  KWO_LONG64 Count() const override { return static_cast<KWO_LONG64>(map_.size()); }
  KWO_VARIABLE *GetValue(KWO_VARIABLE *key, bool remove) override {
    typename Map::iterator it;
    if (!key) {
      if (map_.empty()) return nullptr;
      it = map_.begin();
    } else {
      it = find(key);
    }
    KWO_VARIABLE *t = copy_out(it->second);
    if (remove) erase(it);
    return t;
  }
  KWO_VARIABLE *ValueAddress(KWO_VARIABLE *key) override {
    if (!key) return map_.empty() ? nullptr : map_.begin()->second.var();
    return find(key)->second.var();
  }
  bool NextEntry(KWO_VARIABLE *key, KWO_VARIABLE *value) override {
    typename Map::iterator it;
    if (key->type == TYP_UNDEFINED) {
      it = map_.begin();
    } else if (has_last_ && same_key<E>(last_->first, key)) {
      // A walk asks for the entry after the one it was given last.
      it = std::next(last_);
    } else {
      LookupKey k(key);
      it = map_.find(k.key);
      if (it == map_.end()) return false;
      ++it;
    }
    has_last_ = false;
    if (it == map_.end()) return false;
    // The entry is taken whole before the variables' old values go.
    kwo_heap::StoreHold hold;
    copy_to(it->first, key);
    copy_to(it->second, value);
    last_ = it;
    has_last_ = true;
    return true;
  }
  bool HasKey(KWO_VARIABLE *key) override {
    LookupKey k(key);
    return map_.find(k.key) != map_.end();
  }
  void Remove(KWO_VARIABLE *key) override { erase(find(key)); }
  void RemoveFirst() override {
    if (!map_.empty()) erase(map_.begin());
  }
  void Set(KWO_VARIABLE *key, KWO_VARIABLE *value, bool take_key, bool take_value) override {
    // One look-up: the pair goes in unless the key is there, whose value is
    // then replaced (the stored key stays).
    NewKey k(texts_, key, take_key);
    StoredVar v(value, take_value);
    auto [it, inserted] = map_.try_emplace(k.Take(), std::move(v));
    if (inserted) {
      k.Kept(it->first);
      has_last_ = false;  // an insertion may move every entry to new buckets
    } else {
      KWO_VarMove(it->second.var(), v.var());
    }
  }
  void Reserve(KWO_LONG64 n) override { map_.reserve(map_.size() + static_cast<size_t>(n)); }
  void Walk(const std::function<bool(const StoredVar &, const StoredVar &)> &fn) override {
    for (auto &e : map_)
      if (!fn(e.first, e.second)) break;
  }

 private:
  typename Map::iterator find(KWO_VARIABLE *key) {
    LookupKey k(key);
    auto it = map_.find(k.key);
    if (it == map_.end()) missing_key(key);
    return it;
  }
  void erase(typename Map::iterator it) {
    has_last_ = false;
    forget_key_text(texts_, it->first);
    map_.erase(it);
    if (texts_.Sparse()) pack_key_texts(texts_, map_);
  }
  NodeArena arena_;  // the entries' nodes (outlives the map)
  KeyTexts texts_;   // the short key texts (outlives the map)
  Map map_{0, H(), E(), typename Map::allocator_type(&arena_)};
  typename Map::iterator last_;  // the entry NextEntry gave last, while has_last_
  bool has_last_ = false;
};

template <class H, class E>
class OrderedStore : public stdHashObj {
 public:
  struct Entry;
  using Map = std::unordered_map<StoredVar, Entry, H, E, ArenaAllocator<std::pair<const StoredVar, Entry>>>;
  using Item = typename Map::value_type;
  // The insertion order: each node names its map entry (map nodes do not move).
  using Keys = std::list<Item *, ArenaAllocator<Item *>>;
  struct Entry {
    Entry(StoredVar &&v, typename Keys::iterator n) : value(std::move(v)), node(n) {}
    StoredVar value;
    typename Keys::iterator node;
  };
  ~OrderedStore() override { forget_key_texts(texts_, map_); }
  void Clear() override {
    last_ = nullptr;
    keys_.clear();
    forget_key_texts(texts_, map_);
    map_.clear();
  }
  KWO_LONG64 Count() const override { return static_cast<KWO_LONG64>(map_.size()); }
  KWO_VARIABLE *GetValue(KWO_VARIABLE *key, bool remove) override {
    typename Map::iterator it;
    if (!key) {
      if (keys_.empty()) return nullptr;
      it = map_.find(keys_.front()->first);
      if (it == map_.end()) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "ordered hash key list out of step");
    } else {
      it = find(key);
    }
    KWO_VARIABLE *t = copy_out(it->second.value);
    if (remove) erase(it);
    return t;
  }
  KWO_VARIABLE *ValueAddress(KWO_VARIABLE *key) override {
    if (!key) return keys_.empty() ? nullptr : keys_.front()->second.value.var();
    return find(key)->second.value.var();
  }
  bool NextEntry(KWO_VARIABLE *key, KWO_VARIABLE *value) override {
    typename Keys::iterator node;
    if (key->type == TYP_UNDEFINED) {
      node = keys_.begin();
    } else if (last_ && same_key<E>(last_->first, key)) {
      // A walk asks for the entry after the one it was given last.
      node = std::next(last_->second.node);
    } else {
      LookupKey k(key);
      auto it = map_.find(k.key);
      if (it == map_.end()) return false;
      node = std::next(it->second.node);
    }
    last_ = nullptr;
    if (node == keys_.end()) return false;
    Item *item = *node;
    kwo_heap::StoreHold hold;
    copy_to(item->first, key);
    copy_to(item->second.value, value);
    last_ = item;
    return true;
  }
  bool HasKey(KWO_VARIABLE *key) override {
    LookupKey k(key);
    return map_.find(k.key) != map_.end();
  }
  void Remove(KWO_VARIABLE *key) override { erase(find(key)); }
  void RemoveFirst() override {
    if (keys_.empty()) return;
    auto it = map_.find(keys_.front()->first);
    if (it != map_.end()) erase(it);
  }
  void Set(KWO_VARIABLE *key, KWO_VARIABLE *value, bool take_key, bool take_value) override {
    // One look-up: a new key's entry goes in and its place at the end of
    // the order after it; a present key keeps its entry and place, and only
    // its value is replaced.
    NewKey k(texts_, key, take_key);
    StoredVar v(value, take_value);
    auto [it, inserted] = map_.try_emplace(k.Take(), std::move(v), keys_.end());
    if (!inserted) {
      KWO_VarMove(it->second.value.var(), v.var());
      return;
    }
    try {
      keys_.push_back(&*it);
    } catch (...) {
      map_.erase(it);
      throw;
    }
    k.Kept(it->first);
    it->second.node = std::prev(keys_.end());
  }
  void Reserve(KWO_LONG64 n) override { map_.reserve(map_.size() + static_cast<size_t>(n)); }
  void Walk(const std::function<bool(const StoredVar &, const StoredVar &)> &fn) override {
    for (Item *item : keys_)
      if (!fn(item->first, item->second.value)) break;
  }

 private:
  typename Map::iterator find(KWO_VARIABLE *key) {
    LookupKey k(key);
    auto it = map_.find(k.key);
    if (it == map_.end()) missing_key(key);
    return it;
  }
  void erase(typename Map::iterator it) {
    if (last_ == &*it) last_ = nullptr;
    forget_key_text(texts_, it->first);
    keys_.erase(it->second.node);
    map_.erase(it);
    if (texts_.Sparse()) pack_key_texts(texts_, map_);
  }
  NodeArena arena_;  // the nodes of the order and of the map (outlives both)
  KeyTexts texts_;   // the short key texts (outlive the map)
  Keys keys_{typename Keys::allocator_type(&arena_)};
  Map map_{0, H(), E(), typename Map::allocator_type(&arena_)};
  Item *last_ = nullptr;  // the entry NextEntry gave last
};

}  // namespace

KWO_VARIABLE *stdHashObj::KeysAsList() {
  stdListObj *ls = nullptr;
  KWO_VARIABLE *res = new_list(&ls);
  TmpVarGuard g(res);
  Walk([&](const StoredVar &k, const StoredVar &) {
    ls->AppendCopy(k);
    return true;
  });
  return g.Release();
}

KWO_VARIABLE *stdHashObj::ValuesAsList() {
  stdListObj *ls = nullptr;
  KWO_VARIABLE *res = new_list(&ls);
  TmpVarGuard g(res);
  Walk([&](const StoredVar &, const StoredVar &v) {
    ls->AppendCopy(v);
    return true;
  });
  return g.Release();
}

stdHashObj *KWO_HashStoreNew(int fold_case) {
  if (fold_case) return new UnorderedStore<kwo_hash::KWO_Hash_Func_FoldCase, kwo_hash::KWO_Hash_Equal_FoldCase>();
  return new UnorderedStore<kwo_hash::KWO_Hash_Func, kwo_hash::KWO_Hash_Equal>();
}

stdHashObj *KWO_OrderedHashStoreNew(int fold_case) {
  if (fold_case) return new OrderedStore<kwo_hash::KWO_Hash_Func_FoldCase, kwo_hash::KWO_Hash_Equal_FoldCase>();
  return new OrderedStore<kwo_hash::KWO_Hash_Func, kwo_hash::KWO_Hash_Equal>();
}

}  // namespace kwo_coll
