// Building and keeping the decoded forms of compiled code: the walk of the
// stored code with its picture of the operand stack (interp_decoded.h), the
// forms by routine and by statement, and the entries where the stored form
// goes on in the decoded form.
#include "compiler/interp_decoded.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

namespace kwo_decoded {

// -1 until the setting is read from the environment.
static int g_stored_forced = -1;

bool stored_form_forced() {
  if (__builtin_expect(g_stored_forced < 0, 0)) {
    const char *e = getenv("KWO_INTERP_STORED_FORM");
    g_stored_forced = e && *e && *e != '0';
  }
  return g_stored_forced != 0;
}

void set_stored_form_forced(bool on) {
  g_stored_forced = on;
  // Every decoded form and every site's guess retires.
  kwo_method_cache_invalidate();
}

int g_decoded_active = 0;
uint64_t g_forms_dropped = 0;
uint64_t g_entry_edits = 0;
TagSite g_tag_sites[256];
CallCache g_call_front[256];
Reentry g_reentry[512];

namespace {

// ---- The forms kept ----
// By routine, and the forms of statements by their code address; the
// address ranges of all of them, for finding an entry's form.
std::unordered_map<PROBLK *, std::unique_ptr<Decoded>> &routine_forms() {
  static auto *forms = new std::unordered_map<PROBLK *, std::unique_ptr<Decoded>>;
  return *forms;
}
// The routines whose code makes no form (the walk refused it), with the
// code refused: not walked again until the routine has other code.
std::unordered_map<PROBLK *, std::pair<const UCHAR *, int32_t>> &unbuilt_forms() {
  static auto *none = new std::unordered_map<PROBLK *, std::pair<const UCHAR *, int32_t>>;
  return *none;
}
struct StatementKey {
  UCHAR *code;
  uint32_t serial;
};
std::vector<std::pair<StatementKey, std::unique_ptr<Decoded>>> &statement_forms() {
  static auto *forms = new std::vector<std::pair<StatementKey, std::unique_ptr<Decoded>>>;
  return *forms;
}
std::map<uintptr_t, Decoded *> &form_ranges() {
  static auto *ranges = new std::map<uintptr_t, Decoded *>;
  return *ranges;
}
std::vector<std::unique_ptr<Decoded>> &graveyard() {
  static auto *dead = new std::vector<std::unique_ptr<Decoded>>;
  return *dead;
}

// A form no longer found: freed once no decoded activation runs (one may
// still hold its entries, and find their form by them).
void drop(std::unique_ptr<Decoded> d) {
  if (!d) return;
  g_forms_dropped++;
  if (g_decoded_active) {
    graveyard().push_back(std::move(d));
    return;
  }
  form_ranges().erase(reinterpret_cast<uintptr_t>(d->ins));
}

void bury() {
  for (auto &d : graveyard()) form_ranges().erase(reinterpret_cast<uintptr_t>(d->ins));
  graveyard().clear();
}

void clear_fronts() {
  std::memset(g_call_front, 0, sizeof g_call_front);
  std::memset(g_reentry, 0, sizeof g_reentry);
}

// Every form of an older generation goes: its routines may have changed or
// gone since.
void sweep() {
  static uint64_t swept = 0;
  if (swept != kwo_method_generation) {
    swept = kwo_method_generation;
    clear_fronts();
    for (auto &kv : routine_forms()) drop(std::move(kv.second));
    routine_forms().clear();
    unbuilt_forms().clear();
    for (auto &kv : statement_forms()) drop(std::move(kv.second));
    statement_forms().clear();
  }
  if (!g_decoded_active) bury();
}

}  // namespace

// The builder (interp_decoded_build.cpp).
std::unique_ptr<Decoded> build_form(PROBLK *r, UCHAR *code, int32_t code_len, int32_t start_depth);

namespace {

Decoded *keep_raw(Decoded *d) {
  if (d) form_ranges()[reinterpret_cast<uintptr_t>(d->ins)] = d;
  return d;
}

// The statement code the executive compiled last, a few buffers' worth:
// where each lies, its serial and the routine whose frames run it.
struct StatementCode {
  UCHAR *code;
  int32_t len;
  uint32_t serial;
  PROBLK *routine;
};
StatementCode g_statements[8];
uint32_t g_statement_serial = 0;

}  // namespace

void note_statement(PROBLK *r, UCHAR *code, int32_t len) {
  ++g_statement_serial;
  // Entries found for the code there before are of other code now.
  std::memset(g_reentry, 0, sizeof g_reentry);
  StatementCode *slot = &g_statements[0];
  for (StatementCode &s : g_statements) {
    if (s.code == code) {
      slot = &s;
      break;
    }
    if (s.serial < slot->serial) slot = &s;
  }
  *slot = {code, len, g_statement_serial, r};
}

Decoded *statement_form_at(PROBLK *r, UCHAR *ins) {
  for (const StatementCode &s : g_statements)
    if (s.code && s.routine == r && ins >= s.code && ins < s.code + s.len)
      return statement_form(r, s.code, s.len, s.serial);
  return nullptr;
}

Decoded *decoded_form(PROBLK *r) {
  if (stored_form_forced() || !r || !r->code || r->code_len <= 0) return nullptr;
  sweep();
  auto &forms = routine_forms();
  auto it = forms.find(r);
  if (it != forms.end()) {
    Decoded *d = it->second.get();
    if (d->code == r->code && d->code_len == r->code_len) return d;
    clear_fronts();
    drop(std::move(it->second));
    forms.erase(it);
  }
  // (A form that could not be made is remembered as none: every entry
  // from the stored form would walk the code again.)
  auto &none = unbuilt_forms();
  auto nt = none.find(r);
  if (nt != none.end()) {
    if (nt->second.first == r->code && nt->second.second == r->code_len) return nullptr;
    none.erase(nt);
  }
  std::unique_ptr<Decoded> d = build_form(r, r->code, r->code_len, 0);
  if (!d) {
    none[r] = {r->code, r->code_len};
    return nullptr;
  }
  auto &slot = forms[r];
  slot = std::move(d);
  return keep_raw(slot.get());
}

Decoded *statement_form(PROBLK *r, UCHAR *code, int32_t code_len, uint32_t serial) {
  if (stored_form_forced() || !code || code_len <= 0) return nullptr;
  sweep();
  auto &forms = statement_forms();
  for (auto &kv : forms)
    if (kv.first.code == code) {
      Decoded *d = kv.second.get();
      if (kv.first.serial == serial && (!d || (d->code_len == code_len && d->routine == r))) return d;
      clear_fronts();
      drop(std::move(kv.second));
      kv.first.serial = serial;
      kv.second = build_form(r, code, code_len, 0);
      return keep_raw(kv.second.get());
    }
  // A few statement buffers are in use at a time (the executive's, a
  // stopped routine's, the main program's).
  if (forms.size() >= 8) {
    clear_fronts();
    drop(std::move(forms.front().second));
    forms.erase(forms.begin());
  }
  forms.emplace_back(StatementKey{code, serial}, build_form(r, code, code_len, 0));
  return keep_raw(forms.back().second.get());
}

Decoded *form_of(const DIns *e) {
  auto &ranges = form_ranges();
  auto it = ranges.upper_bound(reinterpret_cast<uintptr_t>(e));
  if (it == ranges.begin()) return nullptr;
  --it;
  Decoded *d = it->second;
  if (!d || e < d->ins || e >= d->ins + d->n_ins) return nullptr;
  return d;
}

DIns *entry_for(Decoded *d, const UCHAR *p) {
  if (!d || p < d->code || p >= d->code + d->code_len) return nullptr;
  int32_t off = (int32_t)(p - d->code);
  auto it = std::lower_bound(d->entry_at.begin(), d->entry_at.end(), off);
  if (it == d->entry_at.end() || *it != off) return nullptr;
  return d->ins + d->entry_index[(size_t)(it - d->entry_at.begin())];
}

const MapWord *map_for(const Decoded *d, const DIns *e, int *n) {
  *n = 0;
  if (!d) return nullptr;
  int32_t k = (int32_t)(e - d->ins);
  auto it = std::lower_bound(d->map_of.begin(), d->map_of.end(), k);
  if (it == d->map_of.end() || *it != k) return nullptr;
  size_t i = (size_t)(it - d->map_of.begin());
  const uint32_t place = d->map_at[i];
  const MapWord *w = d->maps.data() + (place >> 8);
  if ((place & 0xff) < kMapLong) {
    *n = (int)(place & 0xff);
    return w;
  }
  *n = (int)w[0];
  return w + 1;
}

Decoded *call_form_slow(PROBLK *r, CallCache *c) {
  Decoded *d = r == &KWO_MainProgram ? nullptr : decoded_form(r);
  const uint64_t cells = (uint64_t)std::max(r->nlocals, r->nparams);
  DIns *entry = d && !(r->flags & PROBLK_F_PROFILED) && d->local_limit <= cells * sizeof(KWO_VARIABLE) ? d->ins
                                                                                                         : nullptr;
  *c = {r, r->code, kwo_method_generation, d, entry};
  return d;
}

DIns *site_entry_slow(PROBLK *r, CallCache *c) {
  call_form_slow(r, c);
  return c->entry;
}

DIns *reentry_slow(UCHAR *ins, KWO_FRAME *f) {
  Reentry &slot = g_reentry[(reinterpret_cast<uintptr_t>(ins) >> 2) & 511];
  DIns *e = nullptr;
  int32_t depth = -1;
  PROBLK *r = f->routine;
  if (!stored_form_forced() && r && !f->exec_buffers) {
    Decoded *d = nullptr;
    if (r->code && ins >= r->code && ins < r->code + r->code_len) d = decoded_form(r);
    else d = statement_form_at(r, ins);
    if (d && frame_fits(d, f)) {
      int32_t off = (int32_t)(ins - d->code);
      auto it = std::lower_bound(d->entry_at.begin(), d->entry_at.end(), off);
      if (ins >= d->code && it != d->entry_at.end() && *it == off) {
        size_t i = (size_t)(it - d->entry_at.begin());
        e = d->ins + d->entry_index[i];
        depth = d->entry_depth[i];
      }
    }
  }
  slot = {ins, kwo_method_generation, f, e, depth};
  return e;
}

}  // namespace kwo_decoded

void kwo_interp_stored_form(int on) { kwo_decoded::set_stored_form_forced(on != 0); }

void kwo_decoded_note_statement(PROBLK *r, UCHAR *code, int32_t len) { kwo_decoded::note_statement(r, code, len); }
