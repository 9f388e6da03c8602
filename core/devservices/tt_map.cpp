// TrueType font resolution: a font name through the alias table and its
// modifiers to an entry of the installation's font map, else to the system
// fonts, which fontconfig stands for; listing the font names of both; the
// name patterns; the Symbol encoding.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "devservices/truetype.h"
#include "kwo.h"
#include "kwo/files.h"

namespace {

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ieq(const std::string &a, const std::string &b) { return lower(a) == lower(b); }

const std::pair<const char *, const char *> kAliases[] = {
    {"courier", "Courier"}, {"times", "Times"},           {"helvetica", "Helvetica"},
    {"symbol", "Symbol"},   {"dejavusans", "DejaVuSans"}, {"dejavusymbol", "DejaVuSymbol"},
};

bool g_fc_ready = false;

bool fc_ready() {
  if (!g_fc_ready) {
    // fontconfig is never finalised: libraries loaded later (SVG text) may
    // still hold its caches when the process ends.
    if (!FcInit()) return false;
    g_fc_ready = true;
  }
  return true;
}

bool is_truetype(FcPattern *p) {
  FcChar8 *fmt = nullptr;
  return FcPatternGetString(p, FC_FONTFORMAT, 0, &fmt) == FcResultMatch &&
         std::strcmp(reinterpret_cast<char *>(fmt), "TrueType") == 0;
}

// The system fonts: a family with trailing " Bold" and " Italic" words to
// the TrueType file fontconfig matches, when its family is the one asked.
class FontconfigSource : public KwoFontSource {
 public:
  bool find(const char *name, std::string *path, int *face) override {
    std::string family = name ? name : "";
    bool bold = false, italic = false;
    for (;;) {
      while (!family.empty() && family.back() == ' ') family.pop_back();
      const std::string l = lower(family);
      if (l.size() > 5 && l.compare(l.size() - 5, 5, " bold") == 0) {
        bold = true;
        family.resize(family.size() - 5);
      } else if (l.size() > 7 && l.compare(l.size() - 7, 7, " italic") == 0) {
        italic = true;
        family.resize(family.size() - 7);
      } else {
        break;
      }
    }
    if (family.empty() || !fc_ready()) return false;
    FcPattern *pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
    FcPatternAddString(pat, FC_FONTFORMAT, reinterpret_cast<const FcChar8 *>("TrueType"));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern *m = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    bool ok = false;
    if (m) {
      FcChar8 *fam = nullptr, *file = nullptr;
      int index = 0;
      // fontconfig always answers with some font: only the asked family counts.
      if (FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch && ieq(reinterpret_cast<char *>(fam), family) &&
          is_truetype(m) && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(m, FC_INDEX, 0, &index);
        *path = reinterpret_cast<char *>(file);
        *face = index;
        ok = true;
      }
      FcPatternDestroy(m);
    }
    return ok;
  }
};

std::string g_map_override;

bool readable(const std::string &p) {
  FILE *f = std::fopen(p.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

const char *skip_blanks(const char *p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// A factor of a map line: digits with an optional fraction; 0 or none is 1.
float factor(const char **pp) {
  const char *p = skip_blanks(*pp);
  double v = 0, scale = 1;
  bool frac = false;
  for (; std::isdigit(static_cast<unsigned char>(*p)) || (*p == '.' && !frac); ++p) {
    if (*p == '.') {
      frac = true;
      continue;
    }
    if (frac) v += (scale /= 10) * (*p - '0');
    else v = v * 10 + (*p - '0');
  }
  *pp = p;
  return v > 0 ? static_cast<float>(v) : 1.0f;
}

struct MapFile {
  FILE *f;
  explicit MapFile(const std::string &path) : f(std::fopen(path.c_str(), "r")) {}
  ~MapFile() {
    if (f) std::fclose(f);
  }
  // The next line of at most 132 characters (longer lines are cut there).
  bool line(char *buf) {
    if (!std::fgets(buf, 134, f)) return false;
    if (!std::strchr(buf, '\n') && !std::feof(f)) {
      for (int c; (c = std::fgetc(f)) != EOF && c != '\n';) {
      }
    }
    buf[std::min<size_t>(std::strlen(buf), 132)] = '\0';
    return true;
  }
};

// The name of a map line after its opening quote: false (with the map's
// message) when the line ends before the closing quote.
bool quoted_name(const char *p, std::string *name, const char **after, const std::string &map) {
  const char *q = p;
  while (*q && *q != '"' && *q != '\r' && *q != '\n') ++q;
  if (*q != '"') {
    KWO_Message(KWO_M_BAD_FONTFORMAT, MSG_RET, map.c_str(), "TrueType");
    return false;
  }
  name->assign(p, q);
  *after = q + 1;
  return true;
}

// Looks the face name up in the map. 1 found (path and factors set), 0 not
// in the map (the registry is asked, factors kept), -1 found but its file
// does not open.
int map_lookup(const std::string &face_name, std::string *path, float *hf, float *vf) {
  const std::string map = kwo_tt::map_path();
  MapFile mf(map);
  if (!mf.f) return 0;
  char buf[136];
  while (mf.line(buf)) {
    const char *p = skip_blanks(buf);
    if (*p != '"') continue;
    std::string name;
    const char *rest;
    if (!quoted_name(p + 1, &name, &rest, map)) return 0;
    if (!ieq(name, face_name)) continue;
    p = skip_blanks(rest);
    const char *e = p;
    while (*e && *e != ' ' && *e != '\t' && *e != '\r' && *e != '\n') ++e;
    const std::string file(p, e);
    *hf = factor(&e);
    *vf = factor(&e);
    if (file == "*" || file.empty()) return 0;
    const std::string in_dist = std::string(KWO_FilePathDistDir()) + "/" + file;
    if (readable(in_dist)) *path = in_dist;
    else if (readable(file)) *path = file;
    else return -1;
    return 1;
  }
  return 0;
}

// A wildcard match of the whole name: '*' any run, '?' any one character.
// Backtracks to the last star only, so no pattern takes more than
// pattern times name steps.
bool wild(const char *p, const char *s) {
  const char *star = nullptr, *resume = nullptr;
  while (*s) {
    if (*p == '*') {
      star = p++;
      resume = s;
    } else if (*p == '?' || *p == *s) {
      ++p;
      ++s;
    } else if (star) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return !*p;
}

char **copy_list(const std::vector<std::string> &names, int *count) {
  *count = static_cast<int>(names.size());
  if (names.empty()) return nullptr;
  auto **list = static_cast<char **>(
      KWO_MemAlloc(static_cast<KWO_UMEMINT>(names.size()) * sizeof(char *), "Fontname list", MSG_LONGJMP));
  for (size_t i = 0; i < names.size(); ++i) {
    list[i] = static_cast<char *>(KWO_MemAlloc(names[i].size() + 1, "Fontname", MSG_LONGJMP));
    std::memcpy(list[i], names[i].c_str(), names[i].size() + 1);
  }
  return list;
}

// The public Symbol-encoding table, codes 0x20 to 0xFE (0 where none).
const uint16_t kSymbol[0xFF - 0x20] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C,
    0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039,
    0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6,
    0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3,
    0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F, 0xF8E5,
    0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC,
    0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6,
    0x007B, 0x007C, 0x007D, 0x223C, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20AC, 0x03D2,
    0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192,
    0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248,
    0x2026, 0xF8E6, 0xF8E7, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A,
    0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0xF6DA, 0xF6D9, 0xF6DB, 0x220F,
    0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329, 0xF8E8,
    0xF8E9, 0xF8EA, 0x2211, 0xF8EB, 0xF8EC, 0xF8ED, 0xF8EE, 0xF8EF, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3, 0xF8F4,
    0, 0x232A, 0x222B, 0x2320, 0xF8F5, 0x2321, 0xF8F6, 0xF8F7, 0xF8F8, 0xF8F9, 0xF8FA, 0xF8FB, 0xF8FC,
    0xF8FD, 0xF8FE};

}  // namespace

KwoFontSource *kwo_tt_font_source() {
  static FontconfigSource source;
  return &source;
}

namespace kwo_tt {

void set_map_path(const std::string &path) { g_map_override = path; }

std::string map_path() {
  if (!g_map_override.empty()) return g_map_override;
  char path[KWO_PATH_BUFSIZE];
  const char *sub[] = {"resource", "fonts", "tt"};
  KWO_FilePathFromDist(0, path, "ttfont", "map", 3, sub);
  return path;
}

bool read_file(const std::string &path, std::vector<unsigned char> *out) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  unsigned char buf[65536];
  bool ok = true;
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
    if (out->size() > (size_t{1} << 30)) {  // no font file is this large
      ok = false;
      break;
    }
    out->insert(out->end(), buf, buf + n);
  }
  ok = ok && !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool name_matches(const char *pattern, const char *name) {
  const char *colon = std::strchr(pattern, ':');
  if (!colon) return wild(pattern, name);
  const std::string fam_pat(pattern, colon), style_pat(colon + 1);
  std::string n = name, family = n, style;
  size_t cut = std::string::npos;
  for (const char *w : {" Bold", " Italic"}) cut = std::min(cut, n.find(w));
  if (cut != std::string::npos) {
    family = n.substr(0, cut);
    style = n.substr(cut + 1);
  }
  if (!wild(fam_pat.c_str(), family.c_str())) return false;
  if (style.empty()) return style_pat.find_first_not_of('*') == std::string::npos;
  return wild(style_pat.c_str(), style.c_str());
}

uint32_t symbol_to_unicode(uint32_t code) { return code >= 0x20 && code < 0xFF ? kSymbol[code - 0x20] : 0; }

// Resolves a name; report says whether an unknown font gets the message.
int find_font_file(const char *name, std::string *path, float *hf, float *vf, int *face, bool *symbol, bool report) {
  *hf = *vf = 1.0f;
  *face = 0;
  *symbol = false;
  const std::string given = name ? name : "";
  uint32_t bits = 0;
  double size = 0;
  KWO_FontParseModifiers(given.c_str(), &bits, &size);
  const bool bold = bits & KWO_FONT_BOLD, italic = bits & KWO_FONT_ITALIC;
  std::string face_name = given;
  const size_t star = given.find('*');
  const std::string word = lower(given.substr(0, star));
  if (word.size() <= 24)
    for (const auto &a : kAliases)
      if (word == a.first) {
        face_name = a.second;
        *symbol = word == "symbol" || word == "dejavusymbol";
      }
  if (bold) face_name += " Bold";
  if (italic) face_name += " Italic";
  const int m = map_lookup(face_name, path, hf, vf);
  if (m > 0) return 1;
  if (m == 0 && !given.empty()) {
    std::string base = given.substr(0, star);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    std::string styled = base + (bold ? " Bold" : "") + (italic ? " Italic" : "");
    if (kwo_tt_font_source()->find(styled.c_str(), path, face)) return 1;
    if (styled != base && kwo_tt_font_source()->find(base.c_str(), path, face)) return 1;
  }
  if (report) KWO_Message(KWO_M_CNTLDFONT, MSG_RET, given.c_str());
  return 0;
}

}  // namespace kwo_tt

extern "C" {

int KWO_tt_FindFontFile(const char *name, std::string *path, float *hfactor, float *vfactor, int *face) {
  bool symbol;
  return kwo_tt::find_font_file(name, path, hfactor, vfactor, face, &symbol, true);
}

char **KWO_tt_ListMapFonts(const char *pattern, int max, int *count) {
  *count = 0;
  if (!pattern || !*pattern) return nullptr;
  const std::string map = kwo_tt::map_path();
  MapFile mf(map);
  if (!mf.f) return nullptr;
  std::vector<std::string> names;
  char buf[136];
  while (static_cast<int>(names.size()) < max && mf.line(buf)) {
    const char *p = skip_blanks(buf);
    if (*p == '#') continue;
    if (*p != '"') {
      KWO_Message(KWO_M_BAD_FONTFORMAT, MSG_RET, map.c_str(), "TrueType");
      continue;
    }
    std::string name;
    const char *rest;
    if (!quoted_name(p + 1, &name, &rest, map)) break;
    if (kwo_tt::name_matches(pattern, name.c_str())) names.push_back(name);
  }
  return copy_list(names, count);
}

char **KWO_tt_ListSystemFonts(const char *pattern, int max, int *count) {
  *count = 0;
  if (!pattern || !*pattern || !fc_ready()) return nullptr;
  FcPattern *pat = FcPatternCreate();
  FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
  FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_FONTFORMAT, nullptr);
  FcFontSet *fs = FcFontList(nullptr, pat, os);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  std::set<std::string> seen;
  if (fs) {
    for (int i = 0; i < fs->nfont; ++i) {
      FcPattern *p = fs->fonts[i];
      FcChar8 *fam = nullptr;
      int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      if (!is_truetype(p) || FcPatternGetString(p, FC_FAMILY, 0, &fam) != FcResultMatch) continue;
      FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(p, FC_SLANT, 0, &slant);
      std::string n = reinterpret_cast<char *>(fam);
      if (weight == FC_WEIGHT_BOLD) n += " Bold";
      else if (weight != FC_WEIGHT_REGULAR && weight != FC_WEIGHT_BOOK) continue;
      if (slant != FC_SLANT_ROMAN) n += " Italic";
      seen.insert(n);
    }
    FcFontSetDestroy(fs);
  }
  std::vector<std::string> names;
  for (const std::string &n : seen)
    if (static_cast<int>(names.size()) < max && kwo_tt::name_matches(pattern, n.c_str())) names.push_back(n);
  return copy_list(names, count);
}

void KWO_tt_FreeFontList(char **list, int count) {
  if (!list) return;
  for (int i = 0; i < count; ++i) KWO_MemFree(list[i]);
  KWO_MemFree(list);
}

}  // extern "C"
