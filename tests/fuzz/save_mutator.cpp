// Structure-aware mutation of save files (see save_mutator.h).
#include "save_mutator.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <set>

namespace kwo_fuzz {
namespace {

constexpr uint32_t kSignature = 0x53520004u;  // a plain file
constexpr uint32_t kEnd = 6, kHeapHeader = 15, kHeapData = 16;

uint32_t get(const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
void put(std::vector<uint8_t> &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void set(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A place in a record body: record index and byte offset of a word.
struct Word {
  size_t rec, at;
};

// What the reader trusts in the bodies, found by the shapes they have.
struct Places {
  std::vector<uint32_t> ids;                    // heap ids the file holds data for
  std::vector<size_t> heap;                     // heap data records
  std::vector<Word> id_refs;                    // words naming one of the ids
  std::vector<Word> descriptors;                // array descriptors (their marker word)
  std::vector<Word> structures;                 // structure descriptors: their flags word
  std::vector<Word> value_heads;                // type words of values (flags follow)
  std::vector<Word> lengths;                    // lengths of counted strings
};

Places find_places(const std::vector<SaveRecord> &recs) {
  Places pl;
  std::set<uint32_t> ids;
  for (size_t r = 0; r < recs.size(); r++)
    if (recs[r].type == kHeapData && recs[r].body.size() >= 16) {
      pl.heap.push_back(r);
      ids.insert(get(recs[r].body.data()));
      pl.value_heads.push_back({r, 8});
    }
  pl.ids.assign(ids.begin(), ids.end());
  for (size_t r = 0; r < recs.size(); r++) {
    const std::vector<uint8_t> &b = recs[r].body;
    const size_t words = b.size() / 4;
    auto w = [&](size_t i) { return get(b.data() + 4 * i); };
    for (size_t i = 0; i < words; i++) {
      const uint32_t v = w(i);
      if (ids.count(v) && !(recs[r].type == kHeapData && i == 0) && recs[r].type != kHeapHeader)
        pl.id_refs.push_back({r, 4 * i});
      if (v == 8 && i + 15 < words && w(i + 7) == 8 && w(i + 4) >= 1 && w(i + 4) <= 8)
        pl.descriptors.push_back({r, 4 * i});
      if (v == 9 && i + 1 < words) {
        // 9, the name's length and bytes, then the structure's flags and tag count.
        const uint32_t len = w(i + 1);
        const size_t flags_at = i + 2 + (len + 3) / 4;
        bool named = len <= 64 && flags_at + 1 < words;
        for (uint32_t k = 0; named && k < len; k++) named = std::isalnum(b[4 * (i + 2) + k]) || b[4 * (i + 2) + k] == '_' || b[4 * (i + 2) + k] == '!' || b[4 * (i + 2) + k] == '$';
        if (named) pl.structures.push_back({r, 4 * flags_at});
      }
      if (v >= 1 && v <= 3000 && i + 1 < words) {
        bool text = true;
        for (uint32_t k = 0; text && k < v && 4 * (i + 1) + k < b.size(); k++) text = std::isprint(b[4 * (i + 1) + k]);
        if (text && 4 * (i + 1) + v <= b.size()) pl.lengths.push_back({r, 4 * i});
      }
    }
  }
  return pl;
}

// Values a damaged word is likely to hold.
uint32_t odd_value(std::mt19937 &rng, uint32_t was) {
  static const uint32_t kOdd[] = {0, 1, 2, 3, 4, 7, 8, 9, 0xFF, 0x100, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                  0xFFFFFFFE, 1u << 20, 1u << 24};
  switch (rng() % 4) {
    case 0:
      return was + 1;
    case 1:
      return was - 1;
    case 2:
      return was ^ (1u << (rng() % 32));
    default:
      return kOdd[rng() % (sizeof kOdd / sizeof kOdd[0])];
  }
}

template <class T>
const T &pick(std::mt19937 &rng, const std::vector<T> &v) {
  return v[rng() % v.size()];
}

// One mutation of the records; false when the chosen kind has nothing to work on.
bool mutate_once(std::vector<SaveRecord> &recs, std::mt19937 &rng, bool *cut) {
  const Places pl = find_places(recs);
  auto word_at = [&](const Word &w) { return get(recs[w.rec].body.data() + w.at); };
  auto set_at = [&](const Word &w, uint32_t v) { set(recs[w.rec].body, w.at, v); };
  auto some_id = [&]() { return pl.ids.empty() ? uint32_t(rng() % 64) : pick(rng, pl.ids); };
  switch (rng() % 14) {
    case 0: {  // a heap record names another heap id
      if (pl.heap.empty()) return false;
      set(recs[pick(rng, pl.heap)].body, 0, rng() % 4 ? some_id() : odd_value(rng, some_id()));
      return true;
    }
    case 1: {  // a value names another heap variable (or none)
      if (pl.id_refs.empty()) return false;
      const Word &w = pick(rng, pl.id_refs);
      set_at(w, rng() % 5 ? some_id() : odd_value(rng, word_at(w)));
      return true;
    }
    case 2: {  // an array descriptor: counts, sizes, dimensions, flags
      if (pl.descriptors.empty()) return false;
      Word w = pick(rng, pl.descriptors);
      const size_t field = 1 + rng() % 15;  // elt_len, arr_len, n_elts, n_dim, flags, unit, 8, dims
      w.at += 4 * field;
      const uint32_t was = word_at(w);
      if (field >= 8 && rng() % 2) {
        // A dimension swapped with another of the same descriptor, or moved to n_elts.
        Word other{w.rec, w.at - 4 * field + 4 * (8 + rng() % 8)};
        set_at(w, word_at(other));
        set_at(other, was);
      } else {
        set_at(w, odd_value(rng, was));
      }
      return true;
    }
    case 3: {  // a structure descriptor's flags or tag count
      if (pl.structures.empty()) return false;
      Word w = pick(rng, pl.structures);
      if (rng() % 2) w.at += 4;
      set_at(w, odd_value(rng, word_at(w)));
      return true;
    }
    case 4: {  // a value's type or flags word
      if (pl.value_heads.empty()) return false;
      Word w = pick(rng, pl.value_heads);
      if (rng() % 2) {
        set_at(w, rng() % 16);
      } else {
        w.at += 4;
        set_at(w, word_at(w) ^ (1u << (rng() % 8)));
      }
      return true;
    }
    case 5: {  // a string's length
      if (pl.lengths.empty()) return false;
      const Word &w = pick(rng, pl.lengths);
      set_at(w, odd_value(rng, word_at(w)));
      return true;
    }
    case 6: {  // a record twice
      if (recs.empty()) return false;
      const size_t r = rng() % recs.size();
      recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(rng() % (recs.size() + 1)), recs[r]);
      return true;
    }
    case 7: {  // a record dropped
      if (recs.size() < 2) return false;
      recs.erase(recs.begin() + static_cast<std::ptrdiff_t>(rng() % recs.size()));
      return true;
    }
    case 8: {  // two records change places
      if (recs.size() < 2) return false;
      std::swap(recs[rng() % recs.size()], recs[rng() % recs.size()]);
      return true;
    }
    case 9: {  // a record relabelled
      if (recs.empty()) return false;
      static const uint32_t kTypes[] = {1, 2, 3, 10, 12, 13, 14, 15, 16, 17, 19, 20, 21};
      recs[rng() % recs.size()].type = kTypes[rng() % (sizeof kTypes / sizeof kTypes[0])];
      return true;
    }
    case 10: {  // a heap record's id over another's value
      if (pl.heap.size() < 2) return false;
      const size_t a = pick(rng, pl.heap), b = pick(rng, pl.heap);
      std::vector<uint8_t> body = recs[b].body;
      std::copy(recs[a].body.begin(), recs[a].body.begin() + 4, body.begin());
      recs[a].body = body;
      return true;
    }
    case 11: {  // the file cut short (in the writer: the chain is left as it is)
      *cut = true;
      return true;
    }
    case 12: {  // the heap flags of a record (pointer, object, kept bits)
      if (pl.heap.empty()) return false;
      const size_t r = pick(rng, pl.heap);
      static const uint32_t kFlags[] = {0x2, 0x4, 0x6, 0x0, 0x102, 0x204, 0x104};
      set(recs[r].body, 4, rng() % 2 ? kFlags[rng() % 7] : get(recs[r].body.data() + 4) ^ (1u << (rng() % 12)));
      return true;
    }
    default: {  // any word of a body
      if (recs.empty()) return false;
      SaveRecord &rec = recs[rng() % recs.size()];
      if (rec.body.size() < 4) return false;
      const size_t at = 4 * (rng() % (rec.body.size() / 4));
      set(rec.body, at, rng() % 3 ? odd_value(rng, get(rec.body.data() + at)) : some_id());
      return true;
    }
  }
}

}  // namespace

bool read_records(const uint8_t *p, size_t n, std::vector<SaveRecord> *out) {
  out->clear();
  if (n < 4 || get(p) != kSignature) return false;
  uint64_t at = 4;
  while (at + 16 <= n) {
    const uint32_t type = get(p + at);
    const uint64_t next = uint64_t{get(p + at + 8)} << 32 | get(p + at + 4);
    if (type == kEnd) return true;
    if (next < at + 16 || next > n) return !out->empty();
    out->push_back({type, std::vector<uint8_t>(p + at + 16, p + next)});
    at = next;
  }
  return !out->empty();
}

std::vector<uint8_t> write_records(const std::vector<SaveRecord> &recs) {
  std::vector<uint8_t> f;
  put(f, kSignature);
  for (const SaveRecord &r : recs) {
    const uint64_t next = f.size() + 16 + r.body.size();
    put(f, r.type);
    put(f, static_cast<uint32_t>(next));
    put(f, static_cast<uint32_t>(next >> 32));
    put(f, 0);
    f.insert(f.end(), r.body.begin(), r.body.end());
  }
  for (uint32_t w : {kEnd, 0u, 0u, 0u}) put(f, w);
  return f;
}

bool mutate_save(std::vector<uint8_t> &file, uint32_t seed) {
  std::vector<SaveRecord> recs;
  if (!read_records(file.data(), file.size(), &recs)) return false;
  std::mt19937 rng(seed);
  bool cut = false, changed = false;
  for (int n = 1 + static_cast<int>(rng() % 3), tries = 0; n > 0 && tries < 20; tries++)
    if (mutate_once(recs, rng, &cut)) {
      changed = true;
      --n;
    }
  if (!changed) return false;
  file = write_records(recs);
  if (cut) file.resize(4 + rng() % (file.size() - 4));
  return true;
}

}  // namespace kwo_fuzz
