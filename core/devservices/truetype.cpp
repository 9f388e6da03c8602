// TrueType text: fonts found by fontconfig and read by FreeType, glyph
// outlines flattened and triangulated with the tessellation exports, kept
// in one glyph cache with a least-recently-used limit, and direct-graphics
// text that fills every glyph triangle through the device's Polyfill.
// Nothing here runs at start-up: FreeType and fontconfig are opened on the
// first TrueType text.
#include "devservices/truetype.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "kwo.h"
#include "kwo/hershey.h"
#include "kwo/tess.h"

struct KWO_TT_FONT {
  std::string name;  // upper case: names differing in case are one font
  FT_Face face = nullptr;
  float hfactor = 1.0f;
  KWO_TT_FONT *next = nullptr;
};

namespace {

// ------------------------------------------------------------ font source

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Font names of the system and the faces they stand for.
const std::pair<const char *, const char *> kAliases[] = {
    {"helvetica", "DejaVu Sans"}, {"times", "DejaVu Serif"},     {"courier", "DejaVu Sans Mono"},
    {"symbol", "DejaVu Sans"},    {"dejavusans", "DejaVu Sans"}, {"dejavusymbol", "DejaVu Sans"},
};

bool g_fc_ready = false;

class FontconfigSource : public KwoFontSource {
 public:
  bool find(const char *name, std::string *path, int *face) override {
    // Family, then modifiers: "*bold", "*italic" or trailing words "Bold", "Italic".
    std::string n = name ? name : "";
    bool bold = false, italic = false;
    std::string family = n.substr(0, n.find('*'));
    for (size_t p = n.find('*'); p != std::string::npos;) {
      const size_t q = n.find('*', p + 1);
      const std::string m = lower(n.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1));
      if (m == "bold") bold = true;
      if (m == "italic") italic = true;
      p = q;
    }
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
    if (family.empty()) return false;
    for (const auto &a : kAliases)
      if (lower(family) == a.first) family = a.second;
    if (!g_fc_ready) {
      // fontconfig is never finalised: libraries loaded later (SVG text)
      // may still hold its caches when the process ends (its tables are
      // left to the leak checker's suppressions, below).
      if (!FcInit()) return false;
      g_fc_ready = true;
    }
    FcPattern *pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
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
      if (FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch &&
          lower(reinterpret_cast<char *>(fam)) == lower(family) &&
          FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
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

// ------------------------------------------------------------ fonts and contexts

FT_Library g_ft = nullptr;
KWO_TT_FONT *g_fonts = nullptr;
KWO_TT_CONTEXT *g_contexts = nullptr;
KWO_TT_CONTEXT *g_selected = nullptr;

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// ------------------------------------------------------------ glyph cache

struct Glyph {
  std::vector<float> xy;         // vertices in em units, y up
  std::vector<KWO_LONG> tris;    // vertex indices, three per triangle
  double advance = 0.0;          // em units
  unsigned long serial = 0;
};
std::map<std::pair<const KWO_TT_FONT *, FT_UInt>, Glyph> g_glyphs;
unsigned long g_serial = 0;
int g_cache_limit = 256;

void evict() {
  while (static_cast<int>(g_glyphs.size()) > g_cache_limit) {
    auto oldest = g_glyphs.begin();
    for (auto it = g_glyphs.begin(); it != g_glyphs.end(); ++it)
      if (it->second.serial < oldest->second.serial) oldest = it;
    g_glyphs.erase(oldest);
  }
}

// Outline decomposition into flattened closed contours.
struct Flatten {
  std::vector<std::vector<double>> contours;
  double sx, sy;  // font units to em
  FT_Vector last{};
  void add(double x, double y) {
    auto &c = contours.back();
    c.push_back(x * sx);
    c.push_back(y * sy);
    c.push_back(0.0);
  }
  static int move_to(const FT_Vector *to, void *u) {
    auto *f = static_cast<Flatten *>(u);
    f->contours.emplace_back();
    f->add(to->x, to->y);
    f->last = *to;
    return 0;
  }
  static int line_to(const FT_Vector *to, void *u) {
    auto *f = static_cast<Flatten *>(u);
    f->add(to->x, to->y);
    f->last = *to;
    return 0;
  }
  static int conic_to(const FT_Vector *c, const FT_Vector *to, void *u) {
    auto *f = static_cast<Flatten *>(u);
    const double x0 = f->last.x, y0 = f->last.y;
    for (int i = 1; i <= 8; ++i) {
      const double t = i / 8.0, a = (1 - t) * (1 - t), b = 2 * (1 - t) * t, d = t * t;
      f->add(a * x0 + b * c->x + d * to->x, a * y0 + b * c->y + d * to->y);
    }
    f->last = *to;
    return 0;
  }
  static int cubic_to(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *u) {
    auto *f = static_cast<Flatten *>(u);
    const double x0 = f->last.x, y0 = f->last.y;
    for (int i = 1; i <= 10; ++i) {
      const double t = i / 10.0, s = 1 - t;
      const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
      f->add(a * x0 + b * c1->x + c * c2->x + d * to->x, a * y0 + b * c1->y + c * c2->y + d * to->y);
    }
    f->last = *to;
    return 0;
  }
};

// The glyph of a character, built and cached on first use; NULL on failure.
const Glyph *get_glyph(KWO_TT_FONT *font, FT_UInt gi) {
  const auto key = std::make_pair(static_cast<const KWO_TT_FONT *>(font), gi);
  auto it = g_glyphs.find(key);
  if (it != g_glyphs.end()) {
    it->second.serial = ++g_serial;
    return &it->second;
  }
  FT_Face face = font->face;
  if (FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return nullptr;
  const double em = face->units_per_EM ? face->units_per_EM : 1000;
  Glyph g;
  g.advance = face->glyph->metrics.horiAdvance / em;
  if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points > 0) {
    Flatten f;
    f.sx = f.sy = 1.0 / em;
    FT_Outline_Funcs funcs = {&Flatten::move_to, &Flatten::line_to, &Flatten::conic_to, &Flatten::cubic_to, 0, 0};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &f) != 0) return nullptr;
    std::vector<double> verts;
    std::vector<KWO_LONG> conn;
    for (auto &c : f.contours) {
      // A closing point equal to the first is dropped.
      size_t n = c.size() / 3;
      if (n > 1 && c[0] == c[3 * (n - 1)] && c[1] == c[3 * (n - 1) + 1]) --n;
      if (n < 3) continue;
      conn.push_back(static_cast<KWO_LONG>(n));
      for (size_t i = 0; i < n; ++i) conn.push_back(static_cast<KWO_LONG>(verts.size() / 3 + i));
      verts.insert(verts.end(), c.begin(), c.begin() + static_cast<std::ptrdiff_t>(3 * n));
    }
    if (!conn.empty()) {
      void *tess = KWO_MesaTessInit(1);
      if (!tess) return nullptr;
      KWO_MesaTessBegin(tess);
      const KWO_LONG nv = static_cast<KWO_LONG>(verts.size() / 3);
      KWO_MesaTessContour_d(tess, verts.data(), conn.data(), static_cast<KWO_LONG>(conn.size()), 0);
      KWO_LONG len = 0, ncreated = 0;
      double *created = nullptr;
      KWO_LONG *list = KWO_MesaTessEnd(tess, nv, &len, &created, &ncreated, nullptr, 0, MSG_RET, nullptr);
      KWO_MesaTessCleanup(tess);
      if (!list) return nullptr;
      for (KWO_LONG i = 0; i < nv; ++i) g.xy.push_back(static_cast<float>(verts[3 * i])), g.xy.push_back(static_cast<float>(verts[3 * i + 1]));
      for (KWO_LONG j = 0; j < ncreated; ++j)
        g.xy.push_back(static_cast<float>(created[3 * j])), g.xy.push_back(static_cast<float>(created[3 * j + 1]));
      const KWO_LONG total = nv + ncreated;
      for (KWO_LONG i = 0; i + 3 < len + 0 && i < len;) {
        const KWO_LONG n = list[i];
        if (n < 0 || i + 1 + n > len) break;
        if (n == 3 && list[i + 1] < total && list[i + 2] < total && list[i + 3] < total && list[i + 1] >= 0 &&
            list[i + 2] >= 0 && list[i + 3] >= 0)
          g.tris.insert(g.tris.end(), list + i + 1, list + i + 4);
        i += 1 + n;
      }
      KWO_MemFree(list);
      if (created) KWO_MemFree(created);
    }
  }
  g.serial = ++g_serial;
  Glyph &stored = g_glyphs[key] = std::move(g);
  const Glyph *res = &stored;
  evict();
  it = g_glyphs.find(key);
  return it != g_glyphs.end() ? &it->second : res;
}

// ------------------------------------------------------------ font commands

// Fonts of the vector-font commands 3 to 20, resolved once for all contexts.
const char *const kCommandFonts[18] = {
    "Helvetica",  "Helvetica Bold",     "Helvetica Italic", "Helvetica Bold Italic", "Times",           "Times Italic",
    "Symbol",     "DejaVuSans",         "Courier",          "Courier Italic",        "Courier Bold",    "Courier Bold Italic",
    "Times Bold", "Times Bold Italic",  "DejaVuSans Bold",  "DejaVuSans Italic",     "DejaVuSans Bold Italic",
    "DejaVuSymbol"};
struct CommandEntry {
  bool loaded = false;
  KWO_TT_FONT *font = nullptr;
};
CommandEntry g_command_fonts[18];

struct Walker {
  KWO_TT_FONT *start, *current;
  KWO_TT_CONTEXT *ctx;
};

void font_command(void *user, int cmd) {
  auto *w = static_cast<Walker *>(user);
  if (cmd == 0) {
    w->ctx->font = w->start;
  } else if (cmd >= 3 && cmd <= 20) {
    CommandEntry &e = g_command_fonts[cmd - 3];
    if (!e.loaded) {
      e.loaded = true;
      KWO_TT_FONT *keep = w->ctx->font;
      e.font = KWO_tt_SetFont(w->ctx, kCommandFonts[cmd - 3]) ? w->ctx->font : w->start;
      w->ctx->font = keep;
    }
    if (e.font) w->ctx->font = e.font;
  }
  w->current = w->ctx->font;
}

FT_UInt glyph_index(KWO_TT_FONT *f, KWO_LONG code) {
  return code < 0 ? 0 : FT_Get_Char_Index(f->face, static_cast<FT_ULong>(code));
}


[[noreturn]] void no_metrics(KWO_TT_FONT *f) {
  KWO_Message(KWO_M_NO_FONTMETRICS, MSG_LONGJMP, f ? f->name.c_str() : "<unknown>");
  for (;;) {
  }
}

}  // namespace

KwoFontSource *kwo_tt_font_source() {
  static FontconfigSource source;
  return &source;
}

extern "C" {

KWO_TT_CONTEXT *KWO_tt_GetContext(void *owner) {
  if (!owner) return nullptr;
  for (KWO_TT_CONTEXT *c = g_contexts; c; c = c->next)
    if (c->owner == owner) return c;
  auto *c = new KWO_TT_CONTEXT{nullptr, owner, g_contexts};
  g_contexts = c;
  return c;
}

void KWO_ttSelectContext(void *owner, int create) {
  if (g_selected && g_selected->owner == owner) return;
  KWO_TT_CONTEXT *c = nullptr;
  for (KWO_TT_CONTEXT *k = g_contexts; k; k = k->next)
    if (k->owner == owner) c = k;
  if (!c) {
    if (!create || !owner) return;
    c = KWO_tt_GetContext(owner);
    if (!KWO_tt_SetFont(c, "Helvetica")) {
      g_contexts = c->next;
      delete c;
      return;
    }
  }
  g_selected = c;
}

int KWO_tt_SetFont(KWO_TT_CONTEXT *ctx, const char *name) {
  if (kwo_tt_select_font(ctx, name)) return 1;
  KWO_Message(KWO_M_CNTLDFONT, MSG_RET, name ? name : "");
  return 0;
}

int kwo_tt_select_font(KWO_TT_CONTEXT *ctx, const char *name) {
  if (!ctx || !name) return 0;
  const std::string key = upper(name);
  for (KWO_TT_FONT *f = g_fonts; f; f = f->next)
    if (f->name == key) {
      ctx->font = f;
      return 1;
    }
  std::string path;
  int face = 0;
  if (!g_ft && FT_Init_FreeType(&g_ft) != 0) g_ft = nullptr;
  FT_Face ft = nullptr;
  if (!g_ft || !kwo_tt_font_source()->find(name, &path, &face) ||
      FT_New_Face(g_ft, path.c_str(), face, &ft) != 0 || !FT_IS_SCALABLE(ft)) {
    if (ft) FT_Done_Face(ft);
    return 0;
  }
  auto *f = new KWO_TT_FONT;
  f->name = key;
  f->face = ft;
  f->next = g_fonts;
  g_fonts = f;
  ctx->font = f;
  return 1;
}

void KWO_tt_SetCacheSize(KWO_TT_CONTEXT *, int size) {
  g_cache_limit = size < 2 ? 1 : size;
  evict();
}

double tt_gr1Text(KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *s) {
  KWO_GR_DEVICE *dev = KWO_GraphCurrentDevice();
  if (!dev) return 0.0;
  if (!g_selected || g_selected->owner != dev) KWO_ttSelectContext(dev, 1);
  if (!g_selected || g_selected->owner != dev) {
    KWO_Message(KWO_M_BAD_FONTSTATUS, MSG_RET, "TrueType");
    return 0.0;
  }
  KWO_TT_CONTEXT *ctx = g_selected;
  if (!ctx->font && !KWO_tt_SetFont(ctx, "Helvetica")) return 0.0;
  if (!ctx->font) {
    KWO_Message(KWO_M_BAD_FONTSTATUS, MSG_RET, "TrueType");
    return 0.0;
  }
  const double d = static_cast<double>(dev->x_ch_size) * std::fabs(text->size) / dev->x_vsize;
  const std::string copy = s ? s : "";
  KWO_TT_FONT *const start = ctx->font;
  // Walks the steps from the context's font; fn answers the pen after each.
  auto walk = [&](auto fn) {
    std::string t = copy;
    Walker w{start, start, ctx};
    ctx->font = start;
    KWO_TEXT_FORMAT_STATE st;
    KWO_hersh_FormatInit(&st, t.data(), static_cast<KWO_LONG>(t.size()), &w, font_command, 1, 0, MSG_LONGJMP, nullptr);
    KWO_TEXT_STEP step;
    struct Restore {
      KWO_TT_CONTEXT *c;
      KWO_TT_FONT *f;
      ~Restore() { c->font = f; }
    } restore{ctx, start};
    while (KWO_hersh_FormatNext(&st, &step, 0)) {
      KwoHershCodesRun g((step.flags & 0x01) != 0);
      st.pen_x = fn(step, ctx->font);
    }
    return st.pen_x;
  };
  auto advance_of = [&](KWO_TT_FONT *f, KWO_LONG code) {
    const Glyph *g = get_glyph(f, glyph_index(f, code));
    if (!g) no_metrics(f);
    return g;
  };
  double width = 0.0;
  if (text->size < 0 || text->alignment != 0.0f) {
    width = walk([&](const KWO_TEXT_STEP &step, KWO_TT_FONT *f) {
      double pen = step.pen_x;
      KWO_LONG at = 0;
      for (KWO_LONG code; (code = KWO_hersh_WalkString(step.text, step.n, &at)), at >= 0;)
        pen += advance_of(f, code)->advance / f->hfactor * step.size;
      return pen;
    });
    if (text->size < 0) return d * width;
  }
  // Text frame to normal coordinates: shift, scale, rotate, permute the
  // axes for TEXT_AXES, stretch y by the aspect, translate.
  const double ang = text->orientation * 3.14159265358979323846 / 180.0;
  const double ca = std::cos(ang), sa = std::sin(ang);
  static const int kPerm[6][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                                      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
                                      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  const int code = static_cast<int>(text->axes);
  const int(*perm)[3] = kPerm[code >= 1 && code <= 5 ? code : 0];
  const double shift = text->alignment != 0.0f ? -text->alignment * width : 0.0;
  const double aspect = dev->aspect;
  auto to_device = [&](double x, double y, KWO_GR_PT *out) {
    x = (x + shift) * d;
    y *= d;
    const double r[3] = {ca * x - sa * y, sa * x + ca * y, 0.0};
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = perm[i][0] * r[0] + perm[i][1] * r[1] + perm[i][2] * r[2];
    KWO_GR_PT src;
    src.d = {pos->x + v[0], pos->y + v[1] * aspect, pos->z + v[2], 1.0};
    return KWO_GraphConvertCoord(&src, KWO_COORD_NORMAL, out, KWO_COORD_IDEVICE, 1, attr) != 0;
  };
  KWO_GR_FILL fill;
  std::memset(&fill, 0, sizeof fill);
  fill.attr = attr;
  float zero_depth[3] = {0.0f, 0.0f, 0.0f};
  if (dev->flags & KWO_GR_ZBUFFER) fill.z = zero_depth;
  const double end = walk([&](const KWO_TEXT_STEP &step, KWO_TT_FONT *f) {
    double pen = step.pen_x;
    KWO_LONG at = 0;
    for (KWO_LONG c; (c = KWO_hersh_WalkString(step.text, step.n, &at)), at >= 0;) {
      const FT_UInt gi = glyph_index(f, c);
      const Glyph *g = advance_of(f, c);
      const double sc = step.size / f->hfactor;
      if (gi != 0) {
        std::vector<KWO_GR_PT> pts(g->xy.size() / 2);
        std::vector<char> ok(pts.size());
        for (size_t i = 0; i < pts.size(); ++i)
          ok[i] = to_device(pen + g->xy[2 * i] * sc, step.offset + g->xy[2 * i + 1] * sc, &pts[i]);
        for (size_t t = 0; t + 2 < g->tris.size(); t += 3) {
          KWO_LONG xs[3], ys[3];
          bool all = true;
          for (int k = 0; k < 3; ++k) {
            const size_t v = static_cast<size_t>(g->tris[t + static_cast<size_t>(k)]);
            all = all && ok[v];
            xs[k] = pts[v].i.x;
            ys[k] = pts[v].i.y;
          }
          if (!all) continue;
          if (dev->ops.polyfill) dev->ops.polyfill(xs, ys, 3, &fill);
          else KWO_PolyfillSoftware(xs, ys, 3, &fill);
        }
      }
      pen += g->advance * sc;
    }
    return pen;
  });
  return d * end;
}

}  // extern "C"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig's tables live until the process ends, on purpose (it is never
// finalised): the leak checker is told so.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
