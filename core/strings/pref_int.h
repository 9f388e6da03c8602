// Shared declarations of the preference database (core/strings/pref*.cpp).
#pragma once
#include <string>

#include "kwo.h"

namespace kwo_pref {

// The records in name order and their number.
KWO_PREF *records();
int record_count();
// The record of a name (any case, trimmed), or null.
KWO_PREF *find(const char *name);
// Number of pending changes.
int pending_count();
// Drops the pending change of one preference.
void drop_pending(KWO_PREF *p);
// Text of the effective value (STRING: its own text; LONG "%d"; DOUBLE "%lf"),
// or null when the name is no preference or the database is not loaded yet.
const char *effective_text(const char *name);
// The value of one slot as text: aliases shown by name when alias is true.
std::string slot_text(const KWO_PREF *p, int slot, bool alias);
// Paths of the preference files ("" when none).
const std::string &user_file();
const std::string &dist_file();
const std::string &cmdline_file();
// The keyword, mixed, title and lower names of a slot; the takes-effect keyword and text.
const char *slot_keyword(int slot);
const char *slot_mixed(int slot);
const char *slot_title(int slot);
const char *takes_effect_keyword(int t);
const char *takes_effect_text(int t);
// The record with its pending change (value text) from the default.
std::string default_text(const KWO_PREF *p);

}  // namespace kwo_pref
