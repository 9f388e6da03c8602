// The key store of HASH, ORDEREDHASH and DICTIONARY: stored keys and values
// in insertion order, found through an open-addressed index.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "kwo.h"
#include "objects/collection_arena.h"
#include "objects/collection_store.h"
#include "objects/heap_fast.h"
#include "runtime/huge_pages.h"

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
  const StoredVar &Key() const { return key_; }
  // Whether the key's text is in the store's texts (it then owns nothing).
  bool InTexts() const { return text_ != nullptr; }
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

// ---- the compact store
//
// Entries (key, value, the key's hash, the order links) sit in chunks that
// never move: chunk c holds 4 << c entries, so an entry number names its
// chunk by its bit width, and an entry keeps its address until it is
// removed (callers hold ValueAddress results across inserts). The index is
// an open-addressed table of 64-bit slots, linear probing: a slot holds the
// top half of the key's mixed hash and the entry number + 1 (0: empty), so
// a probe compares hashes without touching the entry, and the table grows
// by re-placing its slots alone. Removal shifts the following slots back
// (no tombstones); removed entries are reused from a free list. The order
// is the order links: insertion order, kept through removal and value
// replacement.

inline bool owns_something(const KWO_VARIABLE *v) {
  int t = v->type;
  return (v->flags & VAR_NOT_SCALAR) || t == TYP_STRING || t == TYP_POINTER || t == TYP_OBJREF ||
         (t == TYP_UNDEFINED && (v->flags & VAR_DYNAMIC));
}

template <class H, class E>
class CompactStore : public stdHashObj {
 public:
  CompactStore() = default;
  ~CompactStore() override { release_all(); }
  void Clear() override {
    release_all();
    texts_.Clear();
    std::memset(static_cast<void *>(chunks_), 0, sizeof chunks_);
    more_ = nullptr;
    slots_ = nullptr;
    bits_ = 0;
    mask_ = 0;
    count_ = used_ = 0;
    head_ = tail_ = free_ = last_ = kNone;
    may_own_ = false;
  }
  KWO_LONG64 Count() const override { return static_cast<KWO_LONG64>(count_); }
  KWO_VARIABLE *GetValue(KWO_VARIABLE *key, bool remove) override {
    uint32_t n = entry_for(key);
    if (n == kNone) return nullptr;
    KWO_VARIABLE *t = copy_out(at(n).value);
    if (remove) erase(n);
    return t;
  }
  KWO_VARIABLE *ValueAddress(KWO_VARIABLE *key) override {
    uint32_t n = entry_for(key);
    if (n == kNone) return nullptr;
    may_own_ = true;  // the caller may put anything into the cell
    return at(n).value.var();
  }
  bool NextEntry(KWO_VARIABLE *key, KWO_VARIABLE *value) override {
    uint32_t n;
    if (key->type == TYP_UNDEFINED) {
      n = head_;
    } else if (last_ != kNone && same_key<E>(at(last_).key, key)) {
      // A walk asks for the entry after the one it was given last.
      n = at(last_).next;
    } else {
      LookupKey k(key);
      size_t s = find_slot(k.key, mixed_hash(k.key));
      if (s == kNoSlot) return false;
      n = at(slot_entry(slots_[s])).next;
    }
    last_ = kNone;
    if (n == kNone) return false;
    Entry &e = at(n);
    // The entry is taken whole before the variables' old values go.
    kwo_heap::StoreHold hold;
    copy_to(e.key, key);
    copy_to(e.value, value);
    last_ = n;
    return true;
  }
  bool HasKey(KWO_VARIABLE *key) override {
    LookupKey k(key);
    return find_slot(k.key, mixed_hash(k.key)) != kNoSlot;
  }
  void Remove(KWO_VARIABLE *key) override { erase(find(key)); }
  void RemoveFirst() override {
    if (head_ != kNone) erase(head_);
  }
  void Set(KWO_VARIABLE *key, KWO_VARIABLE *value, bool take_key, bool take_value) override {
    // One look-up: a new key's entry goes in at the end of the order; a
    // present key keeps its entry and place, and only its value is replaced.
    NewKey k(texts_, key, take_key);
    StoredVar v(value, take_value);
    uint64_t h = mixed_hash(k.Key());
    size_t s = find_slot(k.Key(), h);
    if (s != kNoSlot) {
      if (owns_something(v.var())) may_own_ = true;
      KWO_VarMove(at(slot_entry(slots_[s])).value.var(), v.var());
      return;
    }
    if ((count_ + 1) * 4 > (size_t{1} << bits_) * 3) grow_index(count_ + 1);
    uint32_t n = new_entry();
    bool owning = (!k.InTexts() && owns_something(k.Key().var())) || owns_something(v.var());
    Entry *e = new (&at(n)) Entry{k.Take(), std::move(v), h, tail_, kNone};
    k.Kept(e->key);
    if (tail_ != kNone) at(tail_).next = n;
    else head_ = n;
    tail_ = n;
    place(h, n);
    count_++;
    if (owning) may_own_ = true;
  }
  void Reserve(KWO_LONG64 n) override {
    if (n <= 0) return;
    size_t need = count_ + static_cast<size_t>(n);
    if (need * 4 > (size_t{1} << bits_) * 3) grow_index(need);
  }
  void Walk(const std::function<bool(const StoredVar &, const StoredVar &)> &fn) override {
    for (uint32_t n = head_; n != kNone; n = at(n).next) {
      Entry &e = at(n);
      if (!fn(e.key, e.value)) break;
    }
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu, kFree = 0xFFFFFFFEu;
  static constexpr size_t kNoSlot = SIZE_MAX;
  static constexpr int kMaxChunks = 31, kMaxBits = 32;
  struct Entry {
    StoredVar key, value;
    uint64_t hash;  // the key's mixed hash
    uint32_t prev, next;  // the order (kNone at its ends); a free entry: prev kFree, next the next free one
  };
  static_assert(sizeof(Entry) == 64, "an entry is one cache line");

  static uint64_t mixed_hash(const StoredVar &k) { return static_cast<uint64_t>(H()(k)) * 0x9E3779B97F4A7C15ull; }
  static uint32_t slot_entry(uint64_t s) { return static_cast<uint32_t>(s) - 1; }
  static size_t chunk_entries(int c) { return size_t{4} << c; }
  Entry &at(uint32_t n) const {
    uint64_t m = uint64_t{n} + 4;
    int c = std::bit_width(m) - 3;
    // (An entry's chunk exists: more_ too when it is one of its.)
    return chunk_slot(c)[m - (uint64_t{4} << c)];
  }
  // A hash's first slot: the top bits of its top half (what a slot keeps).
  size_t home(uint64_t h) const { return static_cast<size_t>((h >> 32) >> (kMaxBits - bits_)); }
  size_t find_slot(const StoredVar &k, uint64_t h) const {
    if (!slots_) return kNoSlot;
    const uint64_t frag = h >> 32;
    for (size_t i = home(h);; i = (i + 1) & mask_) {
      uint64_t s = slots_[i];
      if (!s) return kNoSlot;
      if ((s >> 32) == frag) {
        const Entry &e = at(slot_entry(s));
        if (e.hash == h && E()(e.key, k)) return i;
      }
    }
  }
  // The entry of a key (missing: the message); a null key: the first
  // entry, kNone when there is none.
  uint32_t entry_for(KWO_VARIABLE *key) { return key ? find(key) : head_; }
  uint32_t find(KWO_VARIABLE *key) {
    LookupKey k(key);
    size_t s = find_slot(k.key, mixed_hash(k.key));
    if (s == kNoSlot) missing_key(key);
    return slot_entry(slots_[s]);
  }
  void place(uint64_t h, uint32_t n) {
    size_t i = home(h);
    while (slots_[i]) i = (i + 1) & mask_;
    slots_[i] = ((h >> 32) << 32) | (uint64_t{n} + 1);
  }
  static uint64_t *new_table(int bits) {
    size_t bytes = sizeof(uint64_t) << bits;
    auto *t = static_cast<uint64_t *>(big_block_new(bytes));
    if (bytes < kwo_mem::kHugePage) std::memset(t, 0, bytes);  // (huge mappings come zeroed)
    return t;
  }
  // A table for at least n entries at three quarters full at most.
  void grow_index(size_t n) {
    int bits = bits_ < 3 ? 3 : bits_;
    while ((size_t{1} << bits) * 3 < n * 4) {
      if (++bits > kMaxBits) throw std::bad_alloc();
    }
    if (bits == bits_) return;
    uint64_t *old = slots_;
    size_t old_size = old ? size_t{1} << bits_ : 0;
    slots_ = new_table(bits);
    bits_ = bits;
    mask_ = (size_t{1} << bits) - 1;
    for (size_t i = 0; i < old_size; i++) {
      uint64_t s = old[i];
      if (!s) continue;
      size_t j = home(s);
      while (slots_[j]) j = (j + 1) & mask_;
      slots_[j] = s;
    }
    if (old) big_block_delete(old, old_size * sizeof(uint64_t));
  }
  // Empties slot i, shifting back the slots after it that may move nearer
  // their home (probing then finds every key as before).
  void unplace(size_t i) {
    size_t hole = i;
    for (size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      uint64_t s = slots_[j];
      if (!s) break;
      size_t h = home(s);
      if (((j - h) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = s;
        hole = j;
      }
    }
    slots_[hole] = 0;
  }
  // A fresh entry's number (its cells still to be made).
  uint32_t new_entry() {
    if (free_ != kNone) {
      uint32_t n = free_;
      free_ = at(n).next;
      return n;
    }
    if (used_ >= kFree) throw std::bad_alloc();
    uint64_t m = uint64_t{used_} + 4;
    int c = std::bit_width(m) - 3;
    if (!chunk(c)) {
      if (c >= kInlineChunks && !more_) {
        more_ = static_cast<Entry **>(std::calloc(kMaxChunks - kInlineChunks, sizeof(Entry *)));
        if (!more_) throw std::bad_alloc();
      }
      chunk_slot(c) = static_cast<Entry *>(big_block_new(chunk_entries(c) * sizeof(Entry)));
    }
    return used_++;
  }
  void erase(uint32_t n) {
    Entry &e = at(n);
    if (last_ == n) last_ = kNone;
    unplace(slot_of(n, e.hash));
    if (e.prev != kNone) at(e.prev).next = e.next;
    else head_ = e.next;
    if (e.next != kNone) at(e.next).prev = e.prev;
    else tail_ = e.prev;
    count_--;
    forget_key_text(texts_, e.key);
    // The entry is free before its old contents go (their release may run
    // program code that reaches this store).
    StoredVar old_key(std::move(e.key)), old_value(std::move(e.value));
    e.prev = kFree;
    e.next = free_;
    free_ = n;
    if (texts_.Sparse()) pack_key_texts();
  }
  size_t slot_of(uint32_t n, uint64_t h) const {
    const uint64_t want = ((h >> 32) << 32) | (uint64_t{n} + 1);
    size_t i = home(h);
    while (slots_[i] != want) i = (i + 1) & mask_;
    return i;
  }
  // Moves the key texts of the entries into new slabs.
  void pack_key_texts() {
    std::vector<KWO_VARIABLE *> mine;
    for (uint32_t n = 0; n < used_; n++) {
      Entry &e = at(n);
      if (e.prev != kFree && texts_.Holds(e.key.var())) mine.push_back(key_cell(e.key));
    }
    std::vector<KeyTexts::Slab> old = texts_.Restart();
    try {
      for (KWO_VARIABLE *k : mine) k->value.str.s = texts_.Put(k->value.str.s, k->value.str.slen);
    } catch (...) {
      texts_.Adopt(old);
      throw;
    }
    KeyTexts::Release(old);
  }
  // Every entry goes: the chunks are walked in memory order only when some
  // key or value may own something (a key whose text is the store's owns
  // nothing), then freed whole; then the index.
  void release_all() {
    for (int c = 0; c < kMaxChunks && chunk(c); c++) {
      Entry *chunk = this->chunk(c);
      size_t first = (size_t{4} << c) - 4, size = chunk_entries(c);
      size_t live = used_ > first ? std::min(size, used_ - first) : 0;
      if (may_own_) {
        for (size_t i = 0; i < live; i++) {
          Entry &e = chunk[i];
          if (e.prev == kFree) continue;
          KWO_VARIABLE *k = key_cell(e.key);
          if (texts_.Holds(k)) k->value.str.stype = 0;
          e.~Entry();
        }
      }
      big_block_delete(chunk, size * sizeof(Entry));
    }
    if (slots_) big_block_delete(slots_, sizeof(uint64_t) << bits_);
    std::free(more_);
  }

  KeyTexts texts_;  // the short key texts
  // The chunks: the first ones here (entries up to 4 * (2^kInlineChunks - 1)),
  // the others in more_, made when the store first needs one. A hash of a
  // few entries, the common kind, then takes a small record.
  static constexpr int kInlineChunks = 6;
  Entry *chunks_[kInlineChunks] = {};
  Entry **more_ = nullptr;
  // The place of chunk c's pointer (more_ made already when c is one of its).
  Entry *&chunk_slot(int c) {
    return __builtin_expect(c < kInlineChunks, 1) ? chunks_[c] : more_[c - kInlineChunks];
  }
  Entry *chunk_slot(int c) const { return const_cast<CompactStore *>(this)->chunk_slot(c); }
  // Chunk c, or null when it is not made.
  Entry *chunk(int c) const { return c >= kInlineChunks && !more_ ? nullptr : chunk_slot(c); }
  uint64_t *slots_ = nullptr;
  int bits_ = 0;
  size_t mask_ = 0;
  size_t count_ = 0;
  uint32_t used_ = 0;  // entries made so far (live or free)
  uint32_t head_ = kNone, tail_ = kNone, free_ = kNone;
  uint32_t last_ = kNone;  // the entry NextEntry gave last
  bool may_own_ = false;   // some key or value may own something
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
  if (fold_case) return new CompactStore<kwo_hash::KWO_Hash_Func_FoldCase, kwo_hash::KWO_Hash_Equal_FoldCase>();
  return new CompactStore<kwo_hash::KWO_Hash_Func, kwo_hash::KWO_Hash_Equal>();
}

// (HASH and ORDEREDHASH share the store: both keep insertion order.)
stdHashObj *KWO_OrderedHashStoreNew(int fold_case) { return KWO_HashStoreNew(fold_case); }

}  // namespace kwo_coll
