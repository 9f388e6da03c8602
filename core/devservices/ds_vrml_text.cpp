// Text on the VRML device: vector-font glyphs as line sets, TrueType glyphs
// as face sets (each glyph's geometry defined once per draw and used again),
// and FreeType text as its textured quad.
#include <cstring>
#include <vector>

#include "devservices/ds_internal.h"
#include "devservices/ds_vrml.h"
#include "devservices/truetype.h"
#include "kwo/ds_text.h"
#include "kwo/hershey.h"

using kwo_vrml::vc;

namespace {

// Writes cached text into the VRML output as Shape nodes, picking a route by the context's font
// kind. The vector and TrueType routes walk the substring list, keep a pen position per substring
// and emit one shape per visible glyph. In soft-transform mode points are written fully placed;
// otherwise they stay in glyph units inside nested Transform nodes. A file-wide list of glyph
// definitions and a running number let TrueType geometry be named once and referenced later, until
// clear_glyph_cache empties both.
struct GlyphDef {
  GlyphDef *next;
  float scale;   // size group scale factor
  int32_t code;  // glyph code
  const void *font;
  int32_t number;
};

GlyphDef *g_glyphs = nullptr;
// Incremented before use, so -1 makes the first definition KWOdef_000000.
int32_t g_last_def = -1;

// The exact float comparison works because the stored scale is an unmodified copy of the size
// group's value.
const GlyphDef *find_glyph(float scale, int32_t code, const void *font) {
  for (const GlyphDef *g = g_glyphs; g; g = g->next)
    if (g->scale == scale && g->code == code && g->font == font) return g;
  return nullptr;
}

// On false nothing is recorded; draw_truetype ignores this, and the next use of the glyph simply
// gets a new definition.
bool remember_glyph(float scale, int32_t code, const void *font, int32_t number) {
  auto *g = static_cast<GlyphDef *>(KWO_MemAllocErrstate(sizeof(GlyphDef), "VRML GlyphCache", MSG_SUPPRESS, nullptr));
  if (!g) return false;
  *g = {g_glyphs, scale, code, font, number};
  g_glyphs = g;
  return true;
}

int32_t highest_line(const KWO_DS_TEXT_CACHE *t) {
  int32_t L = 0;
  for (const KWO_DS_TEXT_SUBSTRING *s = t->substrings; s; s = s->next) L = s->line > L ? s->line : L;
  return L;
}

// The scale sits inside the translation, so the glyph is scaled about its own origin and the pen
// offset is not. Each call needs one close_glyph_transforms, which closes both nodes.
void open_glyph_transforms(FILE *f, double x, double y, double scale) {
  std::fputs("Transform {\n", f);
  std::fprintf(f, "\ttranslation %f %f %f\n", x, y, 0.0);
  std::fputs("\tchildren [\n", f);
  std::fputs("Transform {\n", f);
  std::fprintf(f, "\tscale %f %f %f\n", scale, scale, 1.0);
  std::fputs("\tchildren [\n", f);
}

void close_glyph_transforms(FILE *f) { std::fputs("\t]\n}\n\t]\n}\n", f); }

// Soft mode applies scale and pen here, then the model view: gx 10, scale 0.05 and pen_x 2 give
// 2.5 before the matrix. Otherwise raw glyph units are written, because the enclosing Transforms
// do that work.
void put_glyph_point(KWO_DS_CONTEXT *ctx, double gx, double gy, double scale, double pen_x, double base) {
  FILE *f = vc(ctx)->out;
  if (kwo_vrml::soft_transform(ctx)) {
    const float p[2] = {static_cast<float>(gx * scale + pen_x), static_cast<float>(gy * scale + base)};
    float o[3];
    KWO_DSTransformPoint2D(p, o, kwo_vrml::model_view(ctx));
    std::fprintf(f, "\t\t\t%f %f %f,\n", o[0], o[1], o[2]);
  } else {
    std::fprintf(f, "\t\t\t%f %f 0.0,\n", gx, gy);
  }
}

// Vector fonts: each glyph's strokes as one line set.
void draw_hershey(KWO_DS_CONTEXT *ctx, const KWO_DS_TEXT_CACHE *t) {
  KWO_VRML_CONTEXT *v = vc(ctx);
  FILE *f = v->out;
  const bool soft = kwo_vrml::soft_transform(ctx);
  const double s0 = KWO_hersh_GetMSize(1);
  const int32_t L = highest_line(t);
  for (const KWO_DS_TEXT_SUBSTRING *s = t->substrings; s; s = s->next) {
    const bool codes = (s->flags & 1) != 0;
    if (codes) KWO_hersh_SetCodePage(1);
    KWO_hersh_LoadFont(static_cast<int>(s->font));
    double pen = s->xOffset;
    const double base = (L - s->line) + s->yOffset;
    KWO_LONG at = 0;
    for (;;) {
      const KWO_LONG code = KWO_hersh_WalkString(s->text, s->length, &at);
      if (at < 0) break;
      int advance = 0, unused = 0;
      float factor = 1.0f;
      // A zero argument means "next stroke point" in the loop below, so character code 0 is
      // replaced by a space (32).
      const int p = KWO_hersh_GetGlyph(code ? static_cast<int>(code) : 32, &advance, &unused, &factor);
      // Computed before the point loop, whose calls are handed factor again.
      const double scale = (1.0 / s0) * s->scale * factor;
      if (p > 0) {
        std::vector<int> xs, ys, moves;
        for (int i = 0; i < p; ++i) {
          int x = 0, y = 0;
          const int move = KWO_hersh_GetGlyph(0, &x, &y, &factor);
          if (move < 0) break;
          xs.push_back(x);
          ys.push_back(y);
          moves.push_back(move);
        }
        if (!soft) open_glyph_transforms(f, pen, base, scale);
        std::fputs("Shape {\n", f);
        kwo_vrml::put_plain_appearance(v);
        std::fputs("\tgeometry IndexedLineSet {\n", f);
        std::fputs("\t\tcolorPerVertex FALSE\n", f);
        std::fputs("\t\tcoord Coordinate {\n", f);
        std::fputs("\t\t\tpoint [\n", f);
        for (size_t i = 0; i < xs.size(); ++i) put_glyph_point(ctx, xs[i], ys[i], scale, pen, base);
        std::fputs("\t\t\t]\n", f);
        std::fputs("\t\t}\n", f);
        std::fputs("\t\tcoordIndex [\n", f);
        for (size_t i = 0; i < xs.size(); ++i) {
          // A pen-up move ends the current polyline. Moves 1,0,0,1,0 give 0,1,2,-1,3,4 and the
          // closing -1; the i > 0 test avoids an empty first line.
          if (i > 0 && moves[i]) std::fputs("\t\t\t-1,\n", f);
          std::fprintf(f, "\t\t\t%ld,\n", static_cast<long>(i));
        }
        std::fputs("\t\t\t-1,\n", f);
        std::fputs("\t\t]\n", f);
        std::fputs("\t}\n", f);
        std::fputs("}\n", f);
        if (!soft) close_glyph_transforms(f);
      }
      // Runs for glyphs without strokes too, so blanks still take up space.
      pen += advance * scale;
    }
    if (codes) KWO_hersh_SetCodePage(0);
  }
}

// TrueType fonts: the glyph triangles as a face set, defined at the first
// use in a draw and used by name afterwards.
void draw_truetype(KWO_DS_CONTEXT *ctx, const KWO_DS_TEXT_CACHE *t) {
  KWO_VRML_CONTEXT *v = vc(ctx);
  FILE *f = v->out;
  const bool soft = kwo_vrml::soft_transform(ctx);
  auto *tt = static_cast<KWO_TT_CONTEXT *>(ctx->trueTypeFont);
  const int32_t L = highest_line(t);
  for (const KWO_DS_TEXT_SUBSTRING *s = t->substrings; s; s = s->next) {
    auto *font = reinterpret_cast<KWO_TT_FONT *>(s->font);
    if (tt && font) {
      tt->font = font;
      KWO_tt_SetFontSize(tt, ctx->fontSize);
    }
    // Checked after the size is set and before the code page changes, so this return has nothing
    // to restore. The remaining substrings are not drawn.
    if (!tt || !font || !font->current) {
      KWO_Message(KWO_M_BAD_FONTSTATUS, MSG_RET, "TrueType");
      return;
    }
    // Bit 1 wins when both bits are set: flags 3 gives 1, flags 2 gives -1.
    const int cp = (s->flags & 1) ? 1 : (s->flags & 2) ? -1 : 0;
    if (cp) KWO_tt_SetCodePage(tt, cp);
    const KWO_TT_SIZE_GROUP *group = font->current;
    const double tscale = s->scale * group->scale / (font->vfactor != 0 ? font->vfactor : 1.0f);
    // Outline points are scaled by u, advances by tscale. With tscale 12 and size 24, u is 0.5.
    const double u = group->size != 0 ? tscale / group->size : 0.0;
    double pen = s->xOffset;
    const double base = (L - s->line) + s->yOffset;
    int32_t at = 0;
    // Leaves the glyph loop without returning at once, so the code page is reset first.
    bool stop = false;
    for (;;) {
      const int32_t code = KWO_tt_WalkString(tt, s->text, s->length, &at);
      if (at < 0) break;
      const GlyphDef *found = find_glyph(group->scale, code, font);
      // Needed even for an already defined glyph, since its metrics move the pen.
      KWO_TT_GLYPH *glyph = KWO_tt_GetGlyph(font, static_cast<uint32_t>(code), 1, MSG_RET, nullptr);
      if (!glyph) {
        stop = true;
        break;
      }
      int32_t metrics[8];
      if (KWO_tt_GetGlyphMetrics(font, glyph->index, 0, metrics) != 0) {
        KWO_Message(KWO_M_NO_FONTMETRICS, MSG_RET, font->name.empty() ? "<unknown>" : font->name.c_str());
        stop = true;
        break;
      }
      const KWO_TT_POINTS *pts = glyph->outline;
      const KWO_TT_TRIANGLES *tri = glyph->triangles;
      if (pts && tri && !tri->conn.empty()) {
        if (!soft) open_glyph_transforms(f, pen, base, u);
        std::fputs("Shape {\n", f);
        kwo_vrml::put_plain_appearance(v);
        // Soft-mode points include pen and model view, so they fit one place only and each
        // occurrence needs its own definition under a fresh number.
        if (!found || soft) {
          ++g_last_def;
          char name[32];
          std::snprintf(name, sizeof name, "DEF KWOdef_%.6ld", static_cast<long>(g_last_def));
          std::fprintf(f, "\tgeometry  %s IndexedFaceSet {\n", name);
          if (!found) remember_glyph(group->scale, code, font, g_last_def);
          std::fputs("\t\tsolid FALSE\n", f);
          std::fputs("\t\tcoord Coordinate {\n", f);
          std::fputs("\t\t\tpoint [\n", f);
          const size_t n = pts->xyz.size() / 3;
          for (size_t i = 0; i < n; ++i) put_glyph_point(ctx, pts->xyz[3 * i], pts->xyz[3 * i + 1], u, pen, base);
          std::fputs("\t\t\t]\n", f);
          std::fputs("\t\t}\n", f);
          std::fputs("\t\tcoordIndex [\n", f);
          const std::vector<int32_t> &c = tri->conn;
          // Connectivity comes in groups of four, a count followed by three indices: 3,0,1,2 is
          // written as 0,1,2,-1. The bound skips an incomplete last group.
          for (size_t i = 0; i + 3 < c.size(); i += 4)
            std::fprintf(f, "\t\t\t%ld,%ld,%ld,-1,\n", static_cast<long>(c[i + 1]), static_cast<long>(c[i + 2]),
                         static_cast<long>(c[i + 3]));
          std::fputs("\t\t]\n", f);
          std::fputs("\t}\n", f);
        } else {
          char name[32];
          std::snprintf(name, sizeof name, "USE KWOdef_%.6ld", static_cast<long>(found->number));
          std::fprintf(f, "\tgeometry  %s\n", name);
        }
        std::fputs("}\n", f);
        if (!soft) close_glyph_transforms(f);
      }
      // The advance is 16.16 fixed point: 32768 is 0.5, which moves the pen by 6 when tscale is
      // 12.
      pen += metrics[2] / 65536.0 * tscale;
    }
    if (cp) KWO_tt_SetCodePage(tt, 0);
    if (stop) return;
  }
}

}  // namespace

namespace kwo_vrml {

// List and counter are reset together, so numbering restarts only when no remembered entry can
// still refer to an old name.
void clear_glyph_cache() {
  while (g_glyphs) {
    GlyphDef *next = g_glyphs->next;
    KWO_MemFreeErrstate(g_glyphs, "VRML GlyphCache");
    g_glyphs = next;
  }
  g_last_def = -1;
}

void VRMLD_DrawText(KWO_DS_CONTEXT *ctx, void *cachep, int32_t, KWO_MSG_ERRSTATE *) {
  auto *t = static_cast<KWO_DS_TEXT_CACHE *>(cachep);
  if (!t || !vc(ctx)->out) return;
  switch (ctx->fontKind) {
    case 1: draw_hershey(ctx, t); break;
    case 2: draw_truetype(ctx, t); break;
    case 3:
      if (t->texture && t->polygonCache) {
        ctx->dist->SetTexture(ctx, static_cast<KWO_DS_TEXTURE *>(t->texture), nullptr);
        ctx->dist->DrawPolygon(ctx, t->polygonCache, 0, nullptr);
        // Unbinds the texture so that later polygons are not drawn with the text image.
        ctx->dist->SetTexture(ctx, nullptr, nullptr);
      }
      break;
    default: break;
  }
}

}  // namespace kwo_vrml
