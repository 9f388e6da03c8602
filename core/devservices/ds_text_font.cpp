// Font selection of the device text layout: the SetFont, SetFontSize and
// GetFontNames slots, the font-name key, the vector font number and
// modifier tail of a font name, and the hook through which the layout
// reaches the outline font engines.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devservices/ds_internal.h"
#include "kwo/ds_text.h"

namespace {

// An outline engine that is not in this build: it says so where a font is
// asked of it and measures nothing.
template <int Kind>
struct Absent {
  static const char *what() { return Kind == KWO_DS_FONT_TRUETYPE ? "TrueType font engine" : "FreeType font engine"; }
  static void report() { KWO_Message(KWO_M_GR2_UNIMPLEMENTED, MSG_INFO, what()); }
  static int select(KWO_DS_CONTEXT *, const char *) {
    report();
    return 0;
  }
  static int set_size(KWO_DS_CONTEXT *, float) { return 0; }
  static int ready(KWO_DS_CONTEXT *) { return 0; }
  // Hands back neither a walk nor a callback; the callback is cleared explicitly so that the
  // caller does not read an unset pointer.
  static void *begin_walk(KWO_DS_CONTEXT *, KWO_HERSH_FONT_CB *cb) {
    *cb = nullptr;
    return nullptr;
  }
  static void end_walk(KWO_DS_CONTEXT *, void *) {}
  static intptr_t current_font(void *, int32_t *command) {
    if (command) *command = 0;
    return 0;
  }
  static int set_code_page(KWO_DS_CONTEXT *, void *, int) { return 0; }
  // Zeroes the whole extent and returns a scale of one, so a caller reads defined numbers even
  // though nothing was measured.
  static float measure(KWO_DS_CONTEXT *, void *, const char *, int32_t, int, KWO_TEXT_EXTENT *out) {
    std::memset(out, 0, sizeof *out);
    return 1.0f;
  }
  static int list_names(const char *, char **, int) {
    report();
    return 0;
  }
  static constexpr KWO_DS_FONT_ENGINE engine{nullptr, select, set_size, ready, begin_walk, end_walk,
                                            current_font, set_code_page, measure, list_names};
};

const KWO_DS_FONT_ENGINE *g_engines[2] = {&Absent<KWO_DS_FONT_TRUETYPE>::engine, &Absent<KWO_DS_FONT_FREETYPE>::engine};

// The font-name key table: distinct, well-spread values (a 32-bit mixer of
// the index).
constexpr uint32_t mix(uint32_t x) {
  // The addition keeps index 0 from mapping to 0. Each later step (xor with a right shift,
  // multiplication by an odd constant) can be undone modulo 2^32, so the 256 indexes give 256
  // different values.
  x += 0x9E3779B9u;
  x = (x ^ (x >> 16)) * 0x85EBCA6Bu;
  x = (x ^ (x >> 13)) * 0xC2B2AE35u;
  return x ^ (x >> 16);
}
struct KeyTable {
  uint32_t v[256];
  constexpr KeyTable() : v() {
    for (uint32_t i = 0; i < 256; ++i) v[i] = mix(i);
  }
};
constexpr KeyTable kKey;

std::string lower(const char *p, size_t n) {
  std::string s(p, n);
  for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The text before the next '*' (or the end), at most max characters.
size_t word_length(const char *p, size_t max) {
  // The limit is tested before p[n] is read, so a result equal to max means that the word may go
  // on beyond it. Callers use that to refuse long words.
  size_t n = 0;
  while (n < max && p[n] && p[n] != '*') ++n;
  return n;
}

struct Modifier {
  const char *word;
  uint32_t bit;
};
const Modifier kModifiers[] = {
    {"bold", KWO_FONT_BOLD},         {"medium", KWO_FONT_MEDIUM},       {"demibold", KWO_FONT_DEMIBOLD},
    {"thin", KWO_FONT_THIN},         {"light", KWO_FONT_LIGHT},         {"heavy", KWO_FONT_HEAVY},
    {"italic", KWO_FONT_ITALIC},     {"oblique", KWO_FONT_OBLIQUE},     {"roman", KWO_FONT_ROMAN},
    {"condensed", KWO_FONT_CONDENSED}, {"extended", KWO_FONT_EXTENDED}, {"narrow", KWO_FONT_NARROW},
    {"draft", KWO_FONT_DRAFT},       {"proof", KWO_FONT_PROOF},         {"fixed", KWO_FONT_FIXED},
    {"variable", KWO_FONT_VARIABLE}, {"strikeout", KWO_FONT_STRIKEOUT}, {"underline", KWO_FONT_UNDERLINE},
    {"shadow", KWO_FONT_SHADOW},
};

}  // namespace

extern "C" {

// A kind other than FreeType, the vector kind included, yields the TrueType slot.
const KWO_DS_FONT_ENGINE *KWO_DSFontEngine(int kind) {
  return g_engines[kind == KWO_DS_FONT_FREETYPE ? 1 : 0];
}

void KWO_DSSetFontEngine(int kind, const KWO_DS_FONT_ENGINE *engine) {
  if (kind == KWO_DS_FONT_TRUETYPE)
    g_engines[0] = engine ? engine : &Absent<KWO_DS_FONT_TRUETYPE>::engine;
  else if (kind == KWO_DS_FONT_FREETYPE)
    g_engines[1] = engine ? engine : &Absent<KWO_DS_FONT_FREETYPE>::engine;
}

// Letter case does not matter, since each character is upper-cased before the lookup. The key
// doubles for each further character, so order counts: "ab" gives v['B'] + 2 * v['A']. The
// arithmetic is unsigned and wraps modulo 2^32. A null name gives 0, like an empty one.
int32_t KWO_DSFontHash(const char *name) {
  uint32_t key = 0;
  for (const char *p = name ? name : ""; *p; ++p)
    key = kKey.v[static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(*p)))] + 2u * key;
  return static_cast<int32_t>(key);
}

int KWO_DSSetFont(KWO_DS_CONTEXT *ctx, const char *name, int32_t hershey, int32_t use_freetype) {
  if (!ctx) return 0;
  // A positive vector font number wins over use_freetype and needs no engine, so this branch
  // cannot fail.
  if (hershey > 0) {
    ctx->fontNumber = hershey;
    ctx->fontKind = KWO_DS_FONT_VECTOR;
  } else if (use_freetype) {
    ctx->fontNumber = 0;
    ctx->fontKind = KWO_DS_FONT_FREETYPE;
    // The old face is dropped before the engine selects, so a refused name does not leave the
    // previous face in use.
    ctx->freeTypeFace = nullptr;
    if (!KWO_DSFontEngine(KWO_DS_FONT_FREETYPE)->select(ctx, name)) return 0;
  } else {
    // Selection comes before the assignments, so a refusal returns with the number, kind, hash and
    // name not yet touched by this function.
    if (!KWO_DSFontEngine(KWO_DS_FONT_TRUETYPE)->select(ctx, name)) return 0;
    ctx->fontNumber = 0;
    ctx->fontKind = KWO_DS_FONT_TRUETYPE;
  }
  ctx->fontHash = KWO_DSFontHash(name);
  ctx->fontName = name;
  return 1;
}

// Only the outline kinds pass the size to their engine; a vector font just has it recorded. The
// result is 1 in every case, even without a context or when the engine refuses the size.
int KWO_DSSetFontSize(KWO_DS_CONTEXT *ctx, float size) {
  if (!ctx) return 1;
  if (ctx->fontKind == KWO_DS_FONT_TRUETYPE || ctx->fontKind == KWO_DS_FONT_FREETYPE)
    KWO_DSFontEngine(ctx->fontKind)->setSize(ctx, size);
  ctx->fontSize = size;
  return 1;
}

char **KWO_DSGetFontNames(KWO_DS_CONTEXT *, const char *pattern) {
  char *found[KWO_DS_FONT_NAMES_MAX];
  int n = KWO_DSFontEngine(KWO_DS_FONT_TRUETYPE)->listNames(pattern ? pattern : "*", found, KWO_DS_FONT_NAMES_MAX);
  if (n <= 0) return nullptr;
  // The engine's count is cut to the size of found before it drives the copy, so a larger total
  // cannot read past the array.
  if (n > KWO_DS_FONT_NAMES_MAX) n = KWO_DS_FONT_NAMES_MAX;
  auto **list = static_cast<char **>(
      KWO_MemAlloc(static_cast<KWO_UMEMINT>(n + 1) * sizeof(char *), "font names", MSG_LONGJMP));
  for (int i = 0; i < n; ++i) list[i] = found[i];
  // The null entry ends the list, and KWO_DSFreeFontNames relies on it to find the end. That
  // function frees each string and then the list, so the caller owns both.
  list[n] = nullptr;
  return list;
}

void KWO_DSFreeFontNames(char **names) {
  if (!names) return;
  for (char **p = names; *p; ++p) KWO_MemFree(*p);
  KWO_MemFree(names);
}

// Returns 0 for a name that is not a vector font, else a font number from 3 to 29.
// "Hershey*12*bold" gives 12, while "hershey", "hershey*bold" and "hershey*30" all give 3.
int KWO_FontHersheyIndex(const char *name) {
  const char *p = name ? name : "";
  const size_t n = word_length(p, 10);
  const std::string head = lower(p, n);
  // Comparing only n characters accepts abbreviations such as "hersh". With n = 0 the comparison
  // succeeds too, so a null or empty name gives 3 and "*17" gives 17.
  if (n > 7 || std::strncmp(head.c_str(), "hershey", n) != 0) return 0;
  p += n;
  if (*p == '*') ++p;
  if (!*p) return 3;
  const size_t m = word_length(p, 10);
  if (!m || !std::isdigit(static_cast<unsigned char>(*p))) return 3;
  int v = 0;
  for (size_t i = 0; i < m && std::isdigit(static_cast<unsigned char>(p[i])); ++i) v = v * 10 + (p[i] - '0');
  return v >= 3 && v <= 29 ? v : 3;
}

// Reading starts at the first '*', so the family name is not looked at. "Helvetica*Bold*14" yields
// the bold bit and size 14. Either output may be null, and a size of 0 means that none was given.
void KWO_FontParseModifiers(const char *name, uint32_t *bits, double *size) {
  if (size) *size = 0.0;
  uint32_t got = 0;
  const char *p = name ? std::strchr(name, '*') : nullptr;
  while (p && *p == '*') {
    ++p;
    const size_t n = word_length(p, 25);
    // An empty word, as in "**", or one of 25 characters or more ends the parse; the bits and size
    // gathered before it are kept.
    if (n == 0 || n >= 25) break;
    const std::string w = lower(p, n);
    // This leaves p on the next '*' or on the terminator, which is what the loop condition tests.
    p += n;
    if (std::isdigit(static_cast<unsigned char>(w[0]))) {
      // A later number replaces an earlier one, and trailing letters are ignored: "14pt" gives 14.
      if (size) *size = std::strtod(w.c_str(), nullptr);
      continue;
    }
    bool known = false;
    for (const Modifier &m : kModifiers)
      if (w == m.word) {
        got |= m.bit;
        known = true;
        break;
      }
    // An unknown word is only reported; the words after it still count.
    if (!known) KWO_Message(KWO_M_BAD_FONTMODIFIER, MSG_INFO, w.c_str());
  }
  if (bits) *bits = got;
}

}  // extern "C"
