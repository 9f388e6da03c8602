// The FreeType text path: one library for all font objects, faces cached by
// font name while it lives, the layout engine of font kind 3 (runs measured
// with the face's metrics) and the rendering of a laid-out text into a
// luminance-alpha texture on one quad.
#include "devservices/ds_freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "devservices/ds_internal.h"
#include "values/fp_to_int.h"
#include "devservices/truetype.h"
#include "devservices/truetype.h"
#include "kwo/ds_image.h"
#include "kwo/ds_polygon.h"

namespace {

// FreeType's published error texts, by code.
struct FtError {
  int code;
  const char *text;
};
#undef FTERRORS_H_
// The three macros turn the list in the error header into table rows, each error becoming its code
// and text. The closing row has a null text, which is what ends the search in error_text.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const FtError kFtErrors[] =
#include FT_ERRORS_H

const char *error_text(int code) {
  // Only the low byte is compared, because FreeType can carry a module number in the bits above
  // it.
  for (const FtError *e = kFtErrors; e->text; ++e)
    if (e->code == (code & 0xFF)) return e->text;
  return "no error";
}

// One opened face in a singly linked list. The name is the one asked for, so two names that lead
// to the same file get two faces. encoding is the charmap active after opening (0 if none), which
// select_charmap goes back to, and vfactor divides the extents in KWO_ftStringExtent.
struct FaceNode {
  FaceNode *next;
  std::string name;
  FT_Face face;
  uint32_t encoding;
  float vfactor;
};

// The state shared by all users: g_lib is non-null just while a library is alive, and every face
// in g_faces belongs to it.
FT_Library g_lib = nullptr;
int g_users = 0;
uint32_t g_generation = 0;
FaceNode *g_faces = nullptr;

FaceNode *node_of(FT_Face face) {
  for (FaceNode *n = g_faces; n; n = n->next)
    if (n->face == face) return n;
  return nullptr;
}

// Faces go before the library, since FT_Done_FreeType would destroy those still open and leave the
// nodes pointing at them. g_lib is cleared before the message, so the state is already consistent
// if the message does not return.
void free_library() {
  while (g_faces) {
    FaceNode *n = g_faces;
    g_faces = n->next;
    FT_Done_Face(n->face);
    delete n;
  }
  if (g_lib) {
    const FT_Error err = FT_Done_FreeType(g_lib);
    g_lib = nullptr;
    if (err) KWO_Message(KWO_M_FT_LIB, MSG_LONGJMP, static_cast<int>(err), error_text(err));
  }
}

// Switches a face to Unicode, or with unicode 0 back to the encoding noted when it was opened. An
// encoding of 0 means there was no charmap to go back to and counts as success.
int select_charmap(FT_Face face, int unicode) {
  uint32_t enc = FT_ENCODING_UNICODE;
  if (!unicode) {
    FaceNode *n = node_of(face);
    if (!n) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Cannot find face");
    enc = n->encoding;
    if (!enc) return 1;
  }
  const FT_Error err = FT_Select_Charmap(face, static_cast<FT_Encoding>(enc));
  if (err) {
    KWO_Message(KWO_M_FT_SELECT_CHARMAP, MSG_RET, enc, static_cast<int>(err), error_text(err));
    return 0;
  }
  return 1;
}

// 26.6 fixed point as the x86 conversion gives it (toward zero; NaN and
// values out of range: the most negative integer, which FreeType refuses).
FT_Pos to_26_6(double v) { return static_cast<FT_Pos>(kwo_values::fp_to_i64(v * 64.0)); }
// Used for the glyph scale matrix, where 1.0 becomes 65536 and 0.5 becomes 32768.
FT_Fixed to_16_16(double v) { return static_cast<FT_Fixed>(kwo_values::fp_to_i64(v * 65536.0)); }

// At 72 dpi a point is a pixel, so size 12 is passed as 768 and gives a 12 pixel em. The size is
// stored in the cached face, which all users share, so it has to be set again before each
// measurement or rendering.
void set_size(FT_Face face, float size) {
  const FT_F26Dot6 s = to_26_6(size);
  const FT_Error err = FT_Set_Char_Size(face, s, s, 72, 72);
  if (err) KWO_Message(KWO_M_FT_SET_CHAR_SIZE, MSG_LONGJMP, static_cast<int>(err), error_text(err));
}

// Returns 0, the missing-glyph index, when neither code is mapped. For example 0x41 is tried first
// and then 0xF041.
FT_UInt glyph_index(FT_Face face, uint32_t c) {
  FT_UInt g = FT_Get_Char_Index(face, c);
  // Symbol fonts keep their characters at 0xF000 up.
  if (!g) g = FT_Get_Char_Index(face, c | 0xF000u);
  return g;
}

// ---- the layout engine of font kind 3

struct Walk {
  // The state of one pass over a text: start is the face selected when the pass began, and current
  // follows the font commands met on the way.
  FT_Face start, current;
  int32_t command;
};

// Command 0 returns to the starting face and 3 to 20 switch to a named one; other commands leave
// the face alone. If the named font can't be opened, current becomes null and engine_measure
// reports zero extents.
void font_command(void *state, int command) {
  auto *w = static_cast<Walk *>(state);
  if (command == 0) {
    w->current = w->start;
    w->command = 0;
  } else if (command >= 3 && command <= 20) {
    w->current = static_cast<FT_Face>(KWO_ftFaceForName(kwo_tt::command_font_name(command)));
    w->command = command;
  }
}

// A failed lookup leaves a null face in the context, so engine_ready then answers 0.
int engine_select(KWO_DS_CONTEXT *ctx, const char *name) {
  ctx->freeTypeFace = KWO_ftFaceForName(name);
  return ctx->freeTypeFace != nullptr;
}
// The negated comparison also refuses a NaN size.
int engine_set_size(KWO_DS_CONTEXT *ctx, float size) {
  if (!ctx->freeTypeFace || !(size > 0)) return 0;
  set_size(static_cast<FT_Face>(ctx->freeTypeFace), size);
  return 1;
}
int engine_ready(KWO_DS_CONTEXT *ctx) { return ctx->freeTypeFace != nullptr; }
// Both faces start as the context's face. The walk belongs to the caller until it is passed to
// engine_end.
void *engine_begin(KWO_DS_CONTEXT *ctx, KWO_HERSH_FONT_CB *cb) {
  auto *f = static_cast<FT_Face>(ctx->freeTypeFace);
  *cb = font_command;
  return new Walk{f, f, 0};
}
void engine_end(KWO_DS_CONTEXT *, void *walk) { delete static_cast<Walk *>(walk); }
// The face travels as an integer; ftRenderText casts the font field of a substring back to a face
// in the same way.
intptr_t engine_current(void *walk, int32_t *command) {
  auto *w = static_cast<Walk *>(walk);
  if (command) *command = w ? w->command : 0;
  return w ? reinterpret_cast<intptr_t>(w->current) : 0;
}
// Setting 1 selects Unicode in the face, 0 restores its own charmap, and other values change just
// the code page of the string walker. The Unicode charmap is selected first, so a refusal returns
// before the walker is switched and the two stay in step.
int engine_code_page(KWO_DS_CONTEXT *, void *walk, int setting) {
  auto *w = static_cast<Walk *>(walk);
  FT_Face f = w ? w->current : nullptr;
  if (setting == 1) {
    if (!f || !select_charmap(f, 1)) return 0;
  } else if (setting == 0 && f) {
    select_charmap(f, 0);
  }
  KWO_tt_SetCodePage(nullptr, setting);
  return 1;
}
// The size is set again here because a font command may have brought in a face that
// engine_set_size never saw. Results are divided by the font size: an advance of 6 points at size
// 12 becomes 0.5.
float engine_measure(KWO_DS_CONTEXT *ctx, void *walk, const char *text, int32_t length, int kerning,
                     KWO_TEXT_EXTENT *out) {
  std::memset(out, 0, sizeof *out);
  auto *w = static_cast<Walk *>(walk);
  if (!w || !w->current || !(ctx->fontSize > 0)) return 1.0f;
  set_size(w->current, ctx->fontSize);
  KWO_ftStringExtent(w->current, text, length, kerning, out);
  // The layout works in character heights.
  for (float &e : out->e) e /= ctx->fontSize;
  return 1.0f;
}
// Faces are located through the TrueType font search, so the TrueType engine's list is used for
// the names.
int engine_list(const char *pattern, char **names, int max) {
  return KWO_DSFontEngine(KWO_DS_FONT_TRUETYPE)->listNames(pattern, names, max);
}

// The initialisers are positional and must keep the order of the members. The table is static
// because its address is handed to KWO_DSSetFontEngine.
const KWO_DS_FONT_ENGINE kEngine{"FreeType",    engine_select, engine_set_size, engine_ready, engine_begin, engine_end,
                                 engine_current, engine_code_page, engine_measure, engine_list};

}  // namespace

extern "C" {

// Later callers just raise the user count. The first one creates the library, registers the engine
// and raises the generation, so layouts that hold faces of an earlier library can be recognised as
// stale.
int KWO_FreeTypeAcquire(void) {
  if (g_lib) {
    ++g_users;
    return 1;
  }
  const FT_Error err = FT_Init_FreeType(&g_lib);
  if (err) {
    g_lib = nullptr;
    KWO_Message(KWO_M_FT_LIB, MSG_LONGJMP, static_cast<int>(err), error_text(err));
  }
  g_users = 1;
  ++g_generation;
  KWO_DSSetFontEngine(KWO_DS_FONT_FREETYPE, &kEngine);
  return 1;
}

// The count stops at zero, so an extra release cannot drive it negative and upset the next
// acquire.
int KWO_ftRelease(void) {
  if (g_users > 0) --g_users;
  if (g_users == 0 && g_lib) free_library();
  return 1;
}

// Frees the library however many users remain; a later KWO_ftRelease finds no library and does
// nothing.
void KWO_ftShutdown(void) {
  g_users = 0;
  free_library();
}

uint32_t KWO_ftGeneration(void) { return g_generation; }
int KWO_ftUsers(void) { return g_users; }
int KWO_ftFaceCount(void) {
  int n = 0;
  for (FaceNode *f = g_faces; f; f = f->next) ++n;
  return n;
}

// The returned face belongs to the cache and lives until the library is freed, so callers must not
// close it. Failed lookups are not remembered, and the font is searched for again on the next
// call.
void *KWO_ftFaceForName(const char *name) {
  if (!g_lib) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "FreeType lib not initialized");
  if (!name) name = "";
  for (FaceNode *n = g_faces; n; n = n->next)
    if (n->face && strcasecmp(n->name.c_str(), name) == 0) return n->face;
  std::string path;
  float hf = 1, vf = 1;
  int index = 0;
  if (!KWO_tt_FindFontFile(name, &path, &hf, &vf, &index)) return nullptr;
  FT_Face face = nullptr;
  const FT_Error err = FT_New_Face(g_lib, path.c_str(), index, &face);
  if (err) {
    KWO_Message(KWO_M_FT_NEW_FACE, MSG_RET, path.c_str(), static_cast<int>(err), error_text(err));
    return nullptr;
  }
  FT_Set_Transform(face, nullptr, nullptr);
  FT_Load_Char(face, 'a', FT_LOAD_FORCE_AUTOHINT);
  // FreeType picks a Unicode charmap by itself when the font has one. Other fonts, such as symbol
  // fonts, may start without any, and then no character would map to a glyph.
  if (face->num_charmaps > 0 && !face->charmap) FT_Set_Charmap(face, face->charmaps[0]);
  // The encoding is recorded after the fallback above, so it names the charmap that select_charmap
  // must restore.
  auto *n = new FaceNode{g_faces, name, face, face->charmap ? static_cast<uint32_t>(face->charmap->encoding) : 0u, vf};
  g_faces = n;
  return face;
}

// Measures a run in points at the size last set on the face, so set_size must come first. Empty
// text yields just ascent and descent.
void KWO_ftStringExtent(void *handle, const char *text, int32_t length, int kerning, KWO_TEXT_EXTENT *out) {
  std::memset(out, 0, sizeof *out);
  auto *face = static_cast<FT_Face>(handle);
  if (!face) return;
  const bool kern = kerning && FT_HAS_KERNING(face);
  const bool empty = !text || length <= 0;
  const double asc = face->size->metrics.ascender / 64.0, desc = face->size->metrics.descender / 64.0;
  double pen = 0, lsb = 0, left = 0, right = 0, top = 0, bottom = 0;
  bool first = true;
  FT_UInt prev = 0;
  int32_t pos = 0;
  for (;;) {
    uint32_t c = ' ';
    if (!empty) {
      const int32_t code = KWO_tt_WalkString(nullptr, text, length, &pos);
      // The walker moves pos itself and makes it negative at the end of the text.
      if (pos < 0) break;
      c = static_cast<uint32_t>(code);
    }
    const FT_UInt gi = glyph_index(face, c);
    const FT_Error err = FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT);
    if (err) {
      KWO_Message(KWO_M_FT_GLYPH, MSG_RET, static_cast<int>(gi), static_cast<int>(err), error_text(err));
      if (empty) break;
      continue;
    }
    const FT_Glyph_Metrics &m = face->glyph->metrics;
    const double bx = m.horiBearingX / 64.0, by = m.horiBearingY / 64.0, gw = m.width / 64.0, gh = m.height / 64.0;
    // The linear advance is unhinted and in 16.16, unlike the 26.6 metrics above, hence the other
    // divisor. Summing it keeps pixel rounding from building up along the run.
    const double a = face->glyph->linearHoriAdvance / 65536.0;
    if (!first && kern) {
      FT_Vector k{};
      FT_Get_Kerning(face, prev, gi, FT_KERNING_DEFAULT, &k);
      pen += k.x / 64.0;
      right += k.x / 64.0;
    }
    // The first glyph sets the box outright. Merging it with the initial zeros would pull the left
    // edge to 0 for a glyph that starts further right.
    if (first) {
      lsb = bx;
      left = bx;
      right = bx + gw;
      top = by;
      bottom = by - gh;
      pen = a;
      first = false;
    } else {
      left = std::min(left, pen + bx);
      right = std::max(right, pen + bx + gw);
      top = std::max(top, by);
      bottom = std::min(bottom, by - gh);
      pen += a;
    }
    prev = gi;
    if (empty) break;
  }
  const FaceNode *n = node_of(face);
  // A missing node or a factor that is not positive leaves the values undivided.
  const double v = n && n->vfactor > 0 ? n->vfactor : 1.0;
  out->e[KWO_TEXT_ASCENT] = static_cast<float>(asc / v);
  out->e[KWO_TEXT_DESCENT] = static_cast<float>(desc / v);
  if (empty) return;
  out->e[KWO_TEXT_ADVANCE] = static_cast<float>(pen / v);
  out->e[KWO_TEXT_LSB] = static_cast<float>(lsb / v);
  out->e[KWO_TEXT_INK_LEFT] = static_cast<float>(left / v - 1);
  // The right edge is at least the pen, so trailing spaces count. With pen 30, ink ending at 28.5
  // and v 1, the result is 31, including the point of margin.
  out->e[KWO_TEXT_INK_RIGHT] = static_cast<float>(std::max(pen, right) / v + 1);
  out->e[KWO_TEXT_INK_TOP] = static_cast<float>(top / v + 2);
  out->e[KWO_TEXT_INK_BOTTOM] = static_cast<float>(bottom / v);
}

}  // extern "C"

namespace {

// One placed glyph or caret. The metrics are stored unscaled and have to be combined with scale;
// source is the text offset that the selection is compared with.
struct GlyphRec {
  FT_Glyph glyph;  // NULL for a caret marker
  FT_Pos pen_x, pen_y;  // 26.6 points, y up
  FT_Glyph_Metrics m;
  float scale;
  int32_t substring;
  int32_t source;
};

// A glyph layout entry: source offset, line, and x, y as image fractions.
struct LayoutEntry {
  int32_t source;
  uint32_t line;
  double x, y;
};

// Starts inside out, so a box that received nothing has l greater than r and is recognised as
// empty.
struct Box {
  FT_Pos l = 32000, b = 32000, r = -32000, t = -32000;
  void add(FT_Pos x0, FT_Pos y0, FT_Pos x1, FT_Pos y1) {
    l = std::min(l, x0);
    b = std::min(b, y0);
    r = std::max(r, x1);
    t = std::max(t, y1);
  }
};

// Gives 256 for 130, and 1 for anything up to 1. The caller limits n to 8192, far below where the
// shift would overflow.
int32_t pow2(int32_t n) {
  int32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// A negative length selects backwards from s. With s 5, a length of 3 covers offsets 5 to 7 and a
// length of -3 covers 2 to 4; length 0 matches just the caret position, if a cursor is wanted.
bool selected(int32_t i, int32_t s, int32_t k, bool cursor) {
  if (k > 0) return i >= s && i < s + k;
  if (k < 0) return i >= s + k && i < s;
  return cursor && i == s;
}

// Frees the glyphs of the records however the rendering ends.
struct Records {
  std::vector<GlyphRec> v;
  // ftRenderText clears each pointer once it has drawn the glyph, so this frees just what an early
  // return left behind.
  ~Records() {
    for (GlyphRec &r : v)
      if (r.glyph) FT_Done_Glyph(r.glyph);
  }
};

}  // namespace

// Keeps the pointers without copying, so the arrays must last as long as the polygon is used. The
// connectivity length is 5 because the leading vertex count is included.
extern "C" void KWO_DSQuadPolygon(KWO_DS_POLYGON *poly, const float *verts, int32_t vpv, const int32_t conn[5],
                                  const float *tex) {
  *poly = KWO_DS_POLYGON{};
  poly->vertices = verts;
  poly->values_per_vertex = vpv;
  poly->vertex_count = 4;
  poly->connectivity = conn;
  poly->connectivity_length = 5;
  poly->texture_coords = tex;
}

// Places the glyphs of all substrings, finds their common box, draws them into a two-channel
// image, inverts the selection or caret, and hands the image and a quad to the device. The
// previous results are destroyed first, so a return of 0 leaves the record with neither texture
// nor quad.
extern "C" int ftRenderText(KWO_DS_CONTEXT *ctx, KWO_DS_TEXT_CACHE *tc, const KWO_FT_RENDER_OPTIONS *o, float size,
                            int action, KWO_MSG_ERRSTATE *es) {
  DIST *d = ctx->dist;
  if (tc->polygonCache) d->DestroyPolygonCache(ctx, tc->polygonCache, action, es);
  if (tc->texture) d->DestroyTexture(ctx, static_cast<KWO_DS_TEXTURE *>(tc->texture), action, es);
  if (tc->glyphLayout) KWO_MemFreeErrstate(tc->glyphLayout, "Text layout");
  tc->polygonCache = tc->texture = tc->glyphLayout = nullptr;
  tc->glyphLayoutCount = 0;
  if (!(size > 0)) return 0;
  // Collected in a vector because the end of each run has to look at the substring after it.
  std::vector<const KWO_DS_TEXT_SUBSTRING *> subs;
  for (const KWO_DS_TEXT_SUBSTRING *s = tc->substrings; s; s = s->next) subs.push_back(s);
  Records rec;
  std::vector<LayoutEntry> layout;
  std::vector<Box> boxes(subs.size());
  Box all;
  const int32_t flags = o ? o->flags : 0;
  for (size_t si = 0; si < subs.size(); ++si) {
    const KWO_DS_TEXT_SUBSTRING *s = subs[si];
    auto *face = reinterpret_cast<FT_Face>(s->font);
    if (!face) return 0;
    set_size(face, size);
    const bool kern = FT_HAS_KERNING(face) && (flags & 0x800);
    const FT_Pos base = to_26_6(-static_cast<double>(s->line) * size);
    FT_Pos pen = to_26_6(s->xOffset * size);
    const int page = (s->flags & KWO_DS_TEXT_CODES) ? 1 : (s->flags & KWO_DS_TEXT_SYMBOL) ? -1 : 0;
    if (page == 1 && !select_charmap(face, 1)) return 0;
    if (page) KWO_tt_SetCodePage(nullptr, page);
    // Undoes the switch at the end of each substring and on early returns. The face and the walker
    // are shared, so the next run would otherwise be read with the wrong character mapping. The
    // charmap is restored only for page 1, the one case that changed it.
    struct PageBack {
      FT_Face f;
      int page;
      ~PageBack() {
        if (!page) return;
        if (page == 1) select_charmap(f, 0);
        KWO_tt_SetCodePage(nullptr, 0);
      }
    } back{face, page};
    const FT_Pos y_off = to_26_6(static_cast<double>(size) * s->yOffset);
    // Offsets of the characters in the stored text: a run of plain text lies
    // in it; a run of codes has its own copy and counts from its commands.
    const bool inside = tc->text && s->text >= tc->text && s->text < tc->text + tc->length;
    const int32_t run_start = inside ? static_cast<int32_t>(s->text - tc->text) : s->sourceStart;
    int32_t pos = 0;
    FT_UInt prev = 0;
    bool first = true;
    for (;;) {
      const int32_t at = pos;
      const int32_t code = KWO_tt_WalkString(nullptr, s->text, s->length, &pos);
      if (pos < 0) break;
      const FT_UInt gi = glyph_index(face, static_cast<uint32_t>(code));
      FT_Glyph g = nullptr;
      // Embedded bitmaps are refused because the glyph is scaled and shifted below, which needs an
      // outline.
      FT_Error err = FT_Load_Glyph(face, gi, FT_LOAD_NO_BITMAP);
      if (!err) err = FT_Get_Glyph(face->glyph, &g);
      if (err) {
        KWO_Message(KWO_M_FT_GLYPH, MSG_RET, static_cast<int>(gi), static_cast<int>(err), error_text(err));
        continue;
      }
      if (!first && kern) {
        FT_Vector k{};
        FT_Get_Kerning(face, prev, gi, FT_KERNING_DEFAULT, &k);
        pen += k.x;
      }
      FT_Matrix mat{to_16_16(s->scale), 0, 0, to_16_16(s->scale)};
      FT_Vector delta{pen, base + y_off};
      // Moves the outline to its pen position, fractions of a pixel included. The matrix also
      // scales the glyph's advance, so the pen step below needs no scale of its own.
      FT_Glyph_Transform(g, &mat, &delta);
      rec.v.push_back({g, pen, base + y_off, face->glyph->metrics, s->scale, static_cast<int32_t>(si),
                       run_start + at});
      // The point recorded lies half a character height above the baseline. It stays in points
      // until the image box is known and is turned into fractions further down.
      layout.push_back({run_start + at, static_cast<uint32_t>(s->line), pen / 64.0,
                        size * s->yOffset + base / 64.0 + size * s->scale * 0.5});
      pen += g->advance.x >> 10;  // 16.16 to 26.6
      prev = gi;
      first = false;
    }
    // Marks the position after the last character, so a cursor at the end of a run has somewhere
    // to stand. If the next substring simply continues, its first glyph marks that place.
    if (si + 1 == subs.size() || subs[si + 1]->moved) {
      GlyphRec caret{};
      caret.pen_x = pen;
      caret.pen_y = base + y_off;
      caret.scale = s->scale;
      caret.substring = static_cast<int32_t>(si);
      caret.source = s->sourceEnd;
      rec.v.push_back(caret);
      layout.push_back({s->sourceEnd, static_cast<uint32_t>(s->line), pen / 64.0,
                        size * s->yOffset + base / 64.0 + size * s->scale * 0.5});
    }
  }
  for (const GlyphRec &r : rec.v) {
    // A caret counts as a single point. For a glyph, a bearing of 96 (1.5 points) at scale 0.5
    // becomes 48.
    FT_Pos l = r.pen_x, b = r.pen_y, rt = r.pen_x, t = r.pen_y;
    if (r.glyph) {
      // (Metrics are 26.6 already: scaled, not converted again.)
      auto at = [&](FT_Pos origin, double v) { return origin + to_26_6(v * r.scale / 64.0); };
      l = at(r.pen_x, static_cast<double>(r.m.horiBearingX));
      rt = at(r.pen_x, static_cast<double>(r.m.horiBearingX) + r.m.width);
      t = at(r.pen_y, static_cast<double>(r.m.horiBearingY));
      b = at(r.pen_y, static_cast<double>(r.m.horiBearingY) - r.m.height);
    }
    boxes[static_cast<size_t>(r.substring)].add(l, b, rt, t);
    all.add(l, b, rt, t);
  }
  // The division cuts towards zero, so -96 becomes -1 although the edge is at -1.5; the extra
  // pixel on each side of the image takes up the part cut off. The bottom is never above the first
  // baseline.
  int32_t left = static_cast<int32_t>(all.l / 64), right = static_cast<int32_t>(all.r / 64);
  int32_t top = static_cast<int32_t>(all.t / 64), bottom = std::min(static_cast<int32_t>(all.b / 64), 0);
  // With no ink height, as for a plain line of spaces, a box 2 points wide and one size high is
  // used, so a cursor can still be shown.
  if (left >= right || bottom >= top) {
    left = 0;
    bottom = 0;
    right = 2;
    top = static_cast<int32_t>(size);
  }
  for (LayoutEntry &e : layout) {
    e.x = (e.x - left) / (right - left ? right - left : 1);
    e.y = (e.y - bottom) / (top - bottom ? top - bottom : 1);
  }
  const int32_t w = right - left + 2, h = top - bottom + 2;
  // A text bigger than any texture is not rendered.
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return 0;
  // The texture is padded to powers of two, and the texture coordinates below cut the padding off
  // again.
  const int32_t W = pow2(w), H = pow2(h);
  const size_t bytes = static_cast<size_t>(W) * H * 2;
  auto *img = static_cast<UCHAR *>(KWO_MemAllocErrstate(bytes, "ftRenderText image alloc", MSG_SUPPRESS, es));
  if (!img) return 0;
  const bool background = (flags & 0x400) != 0;
  tc->backgroundFilled = background ? 1 : 0;
  if (background) {
    tc->defaultBackgroundColor = o && o->fill ? 0 : 1;
    if (o && o->fill) {
      // Cleared first because just three bytes are copied and the rest must not keep an old value.
      tc->backgroundColor = 0;
      std::memcpy(&tc->backgroundColor, o->fill, 3);
    }
  }
  const int cov = background ? 0 : 1;  // the byte coverage goes into
  // Pixels are luminance and alpha. With a background the image starts black and opaque and
  // coverage becomes luminance; without one it starts white and transparent and coverage becomes
  // alpha.
  for (size_t p = 0; p < bytes; p += 2) {
    img[p] = background ? 0 : 255;
    img[p + 1] = background ? 255 : 0;
  }
  // Selected pixels are collected here and inverted once at the end. Neighbouring marks overlap,
  // and inverting directly would turn the shared pixels back.
  std::vector<uint8_t> mask(static_cast<size_t>(W) * H, 0);
  const bool cursor = o && o->draw_cursor;
  const int32_t s0 = o ? o->selection_start : 0, k = o ? o->selection_length : 0;
  if (cursor && rec.v.empty()) std::fill(mask.begin(), mask.end(), 1);
  auto mark = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    x0 = std::clamp(x0, 0, W);
    x1 = std::clamp(x1, 0, W);
    y0 = std::clamp(y0, 0, H);
    y1 = std::clamp(y1, 0, H);
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) mask[static_cast<size_t>(y) * W + x] = 1;
  };
  for (size_t i = 0; i < rec.v.size(); ++i) {
    GlyphRec &r = rec.v[i];
    // On success the outline is freed and replaced by the bitmap, on failure it stays, so the
    // release below is right in both cases. No origin is given because the outline is already in
    // place.
    if (r.glyph && FT_Glyph_To_Bitmap(&r.glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
      auto *bg = reinterpret_cast<FT_BitmapGlyph>(r.glyph);
      const FT_Bitmap &bm = bg->bitmap;
      for (unsigned row = 0; row < bm.rows; ++row) {
        // Row 0 of the image is the bottom one, while bitmap rows run downwards. With bottom -3
        // and a glyph top of 9, the first bitmap row lands in row 12 of 14, just under the border
        // row.
        const int32_t y = bg->top - 1 - static_cast<int32_t>(row) - bottom + 1;
        if (y < 0 || y >= h) continue;
        const unsigned char *src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col) {
          const int32_t x = bg->left + static_cast<int32_t>(col) - left + 1;
          // Blank pixels are skipped, so the empty part of one glyph's box does not erase a
          // neighbour it overlaps.
          if (x < 0 || x >= w || !src[col]) continue;
          img[(static_cast<size_t>(y) * W + x) * 2 + cov] = src[col];
        }
      }
    }
    if (r.glyph) {
      FT_Done_Glyph(r.glyph);
      r.glyph = nullptr;
    }
    if (!selected(r.source, s0, k, cursor)) continue;
    const int32_t p = static_cast<int32_t>(r.pen_x / 64) - left;
    const Box &sb = boxes[static_cast<size_t>(r.substring)];
    int32_t y0 = static_cast<int32_t>(sb.b / 64) - bottom - 2, y1 = static_cast<int32_t>(sb.t / 64) - bottom + 2;
    // A substring without ink has just the 4 pixels of margin here, so the mark is raised by the
    // scaled size to stay visible.
    if (y1 - 4 <= y0) y1 += kwo_values::fp_to_i32(static_cast<double>(size) * r.scale);
    if (k != 0) {
      int32_t a = static_cast<int32_t>(r.m.horiAdvance / 64);
      // The mark runs to the next pen position, which includes kerning, so no gap shows between
      // characters. At a line end the next pen usually lies further left, and the glyph's own
      // advance is kept.
      if (i + 1 < rec.v.size() && rec.v[i + 1].pen_x > r.pen_x)
        a = static_cast<int32_t>((rec.v[i + 1].pen_x - r.pen_x) / 64);
      if (r.m.width || r.m.horiAdvance) mark(p + 1, p + a + 2, y0, y1);
    } else {
      // The caret is 2 pixels wide and is pushed back inside the image when it stands at the right
      // edge.
      int32_t c0 = std::max(p, 0), c1 = c0 + 2;
      if (c1 > w) {
        c1 = w;
        c0 = std::max(0, w - 2);
      }
      mark(c0, c1, y0, y1);
    }
  }
  for (size_t p = 0; p < mask.size(); ++p)
    if (mask[p]) img[p * 2 + cov] = static_cast<UCHAR>(255 - img[p * 2 + cov]);
  // The quad covers the image as rendered, in character heights: its
  // columns from left - 1 to right + 1 and rows from bottom - 1 to top + 1
  // points (the measured ink box, whose right edge is the advance when that
  // is further, would stretch the image and lift it by a pixel).
  float *E = tc->extent.e;
  if (E[KWO_TEXT_INK_BOTTOM] > 0) E[KWO_TEXT_INK_BOTTOM] = 0;
  // Mirrors the fallback box of the image: 2 points wide is 2 / size in character heights, and one
  // size high is 1.
  if (E[KWO_TEXT_INK_LEFT] >= E[KWO_TEXT_INK_RIGHT] || E[KWO_TEXT_INK_BOTTOM] >= E[KWO_TEXT_INK_TOP]) {
    E[KWO_TEXT_INK_LEFT] = 0;
    E[KWO_TEXT_INK_BOTTOM] = 0;
    E[KWO_TEXT_INK_TOP] = 1;
    E[KWO_TEXT_INK_RIGHT] = 2 / size;
  }
  auto *verts = static_cast<float *>(KWO_MemAllocErrstate(8 * sizeof(float), "ftRenderText FT verts", action, es));
  auto *tex = static_cast<float *>(KWO_MemAllocErrstate(8 * sizeof(float), "ftRenderText FT verts", action, es));
  auto *conn = static_cast<int32_t *>(KWO_MemAllocErrstate(5 * sizeof(int32_t), "ftRenderText FT verts", action, es));
  if (!verts || !tex || !conn) {
    for (void *p : {static_cast<void *>(verts), static_cast<void *>(tex), static_cast<void *>(conn)})
      if (p) KWO_MemFree(p);
    KWO_MemFree(img);
    return 0;
  }
  // One texel covers one point: with left 0, right 10 and size 12, the quad runs from -1/12 to
  // 11/12, which is the 12 columns of the image.
  const float L = (left - 1) / size, R = (right + 1) / size, B = (bottom - 1) / size, T = (top + 1) / size;
  const float qv[8] = {L, B, R, B, R, T, L, T};
  // Limits the quad to the part in use, for example 12 of 16 columns gives 0.75.
  const float sw = static_cast<float>(w) / W, sh = static_cast<float>(h) / H;
  const float qt[8] = {0, 0, sw, 0, sw, sh, 0, sh};
  const int32_t qc[5] = {4, 0, 1, 2, 3};
  // Copied from the stack into allocated arrays because the flags below hand their ownership to
  // the polygon cache.
  std::memcpy(verts, qv, sizeof qv);
  std::memcpy(tex, qt, sizeof qt);
  std::memcpy(conn, qc, sizeof qc);
  KWO_DS_POLYGON poly;
  KWO_DSQuadPolygon(&poly, verts, 2, conn, tex);
  tc->polygonCache = d->CreatePolygonCache(
      ctx, &poly, KWO_DS_POLY_OWNS_VERTS | KWO_DS_POLY_OWNS_CONN | KWO_DS_POLY_OWNS_TEXCOORDS, action, es);
  if (!tc->polygonCache) {
    KWO_MemFree(img);
    return 0;
  }
  KWO_DS_TEXTURE desc{};
  desc.data = img;
  desc.width = W;
  desc.height = H;
  desc.channels = 2;
  desc.rowStride = W * 2;
  desc.type = TYP_BYTE;
  int32_t owns = 1;
  KWO_DS_TEXTURE *t = d->CreateTexture(ctx, &desc, &owns, nullptr, action, es);
  if (!t) {
    // The quad is dropped as well, so the record never holds a quad without its texture.
    d->DestroyPolygonCache(ctx, tc->polygonCache, action, es);
    tc->polygonCache = nullptr;
    KWO_MemFree(img);
    return 0;
  }
  // The image is freed here unless the texture has taken it over.
  if (!KWO_DS_TEXTURE_OWNS_DATA(t)) KWO_MemFree(img);
  tc->texture = t;
  // At least one entry is allocated, so a null pointer means failure and not an empty layout. Such
  // a failure still returns 1, since the texture and quad are complete.
  auto *lay = static_cast<LayoutEntry *>(
      KWO_MemAllocErrstate(std::max<size_t>(layout.size(), 1) * sizeof(LayoutEntry), "Text layout", action, es));
  if (lay) {
    std::copy(layout.begin(), layout.end(), lay);
    tc->glyphLayout = lay;
    tc->glyphLayoutCount = static_cast<int32_t>(layout.size());
  }
  return 1;
}
