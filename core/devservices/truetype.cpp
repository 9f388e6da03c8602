// TrueType font contexts and selection, the font commands of formatted
// text, the engine as the device text layout reaches it, and
// direct-graphics text, which fills every glyph triangle through the
// device's Polyfill. Nothing here runs at start-up beyond KWO_tt_Init:
// FreeType and fontconfig are opened on the first TrueType text.
#include "devservices/truetype.h"

#include <cmath>
#include <cstring>

#include "kwo.h"
#include "kwo/hershey.h"

namespace {

// Head of a singly linked list with one context per owner, matched by pointer. KWO_tt_GetContext
// pushes new entries at the front, which the failure path of KWO_ttSelectContext relies on.
KWO_TT_CONTEXT *g_contexts = nullptr;
// The context direct graphics draws with. It points into the list and owns nothing, so it must be
// cleared before its entry is deleted.
KWO_TT_CONTEXT *g_selected = nullptr;

// Fonts of the font commands 3 to 20, resolved once for all contexts.
const char *const kCommandFonts[18] = {
    "Helvetica",  "Helvetica Bold",     "Helvetica Italic", "Helvetica Bold Italic", "Times",           "Times Italic",
    "Symbol",     "DejaVuSans",         "Courier",          "Courier Italic",        "Courier Bold",    "Courier Bold Italic",
    "Times Bold", "Times Bold Italic",  "DejaVuSans Bold",  "DejaVuSans Italic",     "DejaVuSans Bold Italic",
    "DejaVuSymbol"};
struct CommandEntry {
  // Tells a command not yet tried from one whose lookup has already run, whatever the result was.
  bool loaded = false;
  KWO_TT_FONT *font = nullptr;
};
CommandEntry g_command_fonts[18];

// Tries the cheapest source first: a font loaded under this name, then the same file loaded under
// another name, then a fresh load. Each failure returns 0 with ctx->font as it was. The font
// objects are shared, so several contexts may point at one.
int select_font(KWO_TT_CONTEXT *ctx, const char *name, bool report) {
  if (!ctx || !name) return 0;
  if (KWO_TT_FONT *f = kwo_tt::find_loaded(name)) {
    ctx->font = f;
    return 1;
  }
  std::string path;
  float hf, vf;
  int face;
  bool symbol;
  if (!kwo_tt::find_font_file(name, &path, &hf, &vf, &face, &symbol, report)) return 0;
  // Two names can resolve to one file. The match needs the same path, face, both factors and
  // symbol flag; the new name is then added to the loaded font and the file is not read again.
  if (KWO_TT_FONT *same = kwo_tt::find_file(path, face, hf, vf, symbol)) {
    kwo_tt::add_name(name, same);
    ctx->font = same;
    return 1;
  }
  std::vector<unsigned char> image;
  if (!kwo_tt::read_file(path, &image)) {
    if (report) KWO_Message(KWO_M_CNTLDFONT, MSG_RET, name);
    return 0;
  }
  KWO_TT_FONT *f = kwo_tt::load_font(name, std::move(image), face, hf, vf, symbol, MSG_RET, nullptr);
  if (!f) return 0;
  // load_font receives only the bytes, so the path is recorded here.
  f->path = path;
  ctx->font = f;
  return 1;
}

// The code page of a run: 32-bit codes, single bytes of a symbol font, or
// the process's; put back after the run.
struct RunCodePage {
  bool switched;
  // Bit 0 wins when both bits are set: flags 3 selects 32-bit codes. With neither bit set the code
  // page is touched neither here nor in the destructor.
  explicit RunCodePage(int32_t flags) : switched((flags & 0x3) != 0) {
    if (flags & 0x1) KWO_tt_SetCodePage(nullptr, 1);
    else if (flags & 0x2) KWO_tt_SetCodePage(nullptr, -1);
  }
  ~RunCodePage() {
    if (switched) KWO_tt_SetCodePage(nullptr, 0);
  }
};

// ------------------------------------------------------------ the layout's engine

KWO_TT_CONTEXT *layout_context(KWO_DS_CONTEXT *c) {
  // Creates the context on first use and refreshes the device's pointer to it on each call.
  KWO_TT_CONTEXT *t = KWO_tt_GetContext(c);
  c->trueTypeFont = t;
  return t;
}

int layout_select(KWO_DS_CONTEXT *c, const char *name) {
  KWO_TT_CONTEXT *t = layout_context(c);
  if (!t) return 0;
  // An unknown face fails here: the font object then says so once and
  // remembers its fallback, instead of every layout saying it again.
  return select_font(t, name, true);
}

int layout_set_size(KWO_DS_CONTEXT *c, float size) {
  KWO_TT_CONTEXT *t = layout_context(c);
  if (!t || !t->font) return 0;
  KWO_tt_SetFontSize(t, size);
  // Setting the size reports nothing itself; it worked if the font now has a current size.
  return t->font->current != nullptr;
}

int layout_ready(KWO_DS_CONTEXT *c) {
  KWO_TT_CONTEXT *t = layout_context(c);
  return t && t->font;
}

void *layout_begin(KWO_DS_CONTEXT *c, KWO_HERSH_FONT_CB *cb) {
  KWO_TT_CONTEXT *t = layout_context(c);
  *cb = KWO_tt_FontCommand;
  // The walk is allocated here and freed by layout_end, so each begin needs its end. Start and
  // current font are both the context's font at this moment.
  return new KwoTTWalk{t->font, t->font, t, 0};
}

void layout_end(KWO_DS_CONTEXT *, void *walk) {
  auto *w = static_cast<KwoTTWalk *>(walk);
  if (!w) return;
  // Font commands change the context's own font during the walk, so the next layout would start in
  // the wrong face without this.
  w->ctx->font = w->start;
  delete w;
}

intptr_t layout_current(void *walk, int32_t *command) {
  // The font's address serves as its identity; a null walk answers 0 for both font and command.
  auto *w = static_cast<KwoTTWalk *>(walk);
  if (command) *command = w ? w->last_command : 0;
  return w ? reinterpret_cast<intptr_t>(w->current) : 0;
}

int layout_code_page(KWO_DS_CONTEXT *, void *, int setting) {
  KWO_tt_SetCodePage(nullptr, setting);
  return 1;
}

float layout_measure(KWO_DS_CONTEXT *c, void *walk, const char *text, int32_t length, int, KWO_TEXT_EXTENT *out) {
  std::memset(out, 0, sizeof *out);
  auto *w = static_cast<KwoTTWalk *>(walk);
  if (!w || !w->ctx->font) return 1.0f;
  // A font command may have switched the context to another font since the last run, so the size
  // is applied before each measurement.
  KWO_tt_SetFontSize(w->ctx, c->fontSize);
  KWO_TT_FONT *f = w->ctx->font;
  if (!f->current) return 1.0f;
  KWO_tt_StringExtent(w->ctx, f, text, length, 1, out);
  return f->current->scale;
}

// Names of the font map, then the system's, without repeats.
int layout_list(const char *pattern, char **names, int max) {
  // If the map gives A and B and the system gives B and C, the result is A, B, C. Names kept in
  // the array pass to the caller; repeats and names beyond max are freed here, as is each list's
  // own array.
  int n = 0;
  for (auto list : {KWO_tt_ListMapFonts, KWO_tt_ListSystemFonts}) {
    int count = 0;
    char **got = list(pattern, max - n, &count);
    for (int i = 0; i < count; ++i) {
      bool dup = false;
      for (int j = 0; j < n && !dup; ++j) dup = std::strcmp(names[j], got[i]) == 0;
      if (dup || n >= max) {
        KWO_MemFree(got[i]);
      } else {
        names[n++] = got[i];
      }
    }
    if (got) KWO_MemFree(got);
  }
  return n;
}

[[noreturn]] void no_metrics(KWO_TT_FONT *f) {
  KWO_Message(KWO_M_NO_FONTMETRICS, MSG_LONGJMP, f && !f->name.empty() ? f->name.c_str() : "<unknown>");
  // Keeps the promise of [[noreturn]] to the compiler should the message call ever come back.
  for (;;) {
  }
}

}  // namespace

extern "C" {

// A const object has internal linkage in C++ by default; declaring it extern first makes it
// visible to other sources.
extern const KWO_DS_FONT_ENGINE kwo_tt_layout_engine;
const KWO_DS_FONT_ENGINE kwo_tt_layout_engine = {"TrueType",       layout_select,  layout_set_size, layout_ready,
                                                 layout_begin,     layout_end,     layout_current,  layout_code_page,
                                                 layout_measure,   layout_list};

KWO_TT_CONTEXT *KWO_tt_GetContext(void *owner) {
  if (!owner) return nullptr;
  for (KWO_TT_CONTEXT *c = g_contexts; c; c = c->next)
    if (c->owner == owner) return c;
  auto *c = new KWO_TT_CONTEXT{nullptr, owner, g_contexts};
  g_contexts = c;
  return c;
}

void KWO_tt_ReleaseContext(void *owner) {
  // Walking the links instead of the entries lets the head and a middle entry be unlinked the same
  // way.
  for (KWO_TT_CONTEXT **p = &g_contexts; *p; p = &(*p)->next)
    if ((*p)->owner == owner) {
      KWO_TT_CONTEXT *c = *p;
      *p = c->next;
      // tt_gr1Text reads the owner through g_selected, which would dangle after the delete.
      if (g_selected == c) g_selected = nullptr;
      delete c;
      return;
    }
}

void KWO_ttSelectContext(void *owner, int create) {
  if (g_selected && g_selected->owner == owner) return;
  KWO_TT_CONTEXT *c = nullptr;
  for (KWO_TT_CONTEXT *k = g_contexts; k; k = k->next)
    if (k->owner == owner) c = k;
  if (!c) {
    // An unknown owner without create leaves the earlier selection in place, so callers must check
    // whose context is selected.
    if (!create || !owner) return;
    c = KWO_tt_GetContext(owner);
    if (!KWO_tt_SetFont(c, "Helvetica")) {
      // The context was just pushed at the front, so moving the head is enough to unlink it.
      g_contexts = c->next;
      delete c;
      return;
    }
  }
  // Contexts of direct graphics belong to device records.
  KWO_tt_SetFontSize(c, static_cast<float>(static_cast<KWO_GR_DEVICE *>(owner)->x_ch_size));
  g_selected = c;
}

int KWO_tt_SetFont(KWO_TT_CONTEXT *ctx, const char *name) { return select_font(ctx, name, true); }

// The same selection as KWO_tt_SetFont, but without reporting a failure.
int kwo_tt_select_font(KWO_TT_CONTEXT *ctx, const char *name) { return select_font(ctx, name, false); }

// Command 0 returns to the walk's start font, and 3 to 20 index the table from 3, so 5 gives
// "Helvetica Italic". Other numbers change neither the font nor last_command.
void KWO_tt_FontCommand(void *state, int command) {
  auto *w = static_cast<KwoTTWalk *>(state);
  if (command == 0) {
    w->ctx->font = w->start;
    w->last_command = 0;
  } else if (command >= 3 && command <= 20) {
    CommandEntry &e = g_command_fonts[command - 3];
    if (!e.loaded) {
      // Set before the lookup, so a font that cannot be found is not searched for and reported
      // again.
      e.loaded = true;
      e.font = KWO_tt_SetFont(w->ctx, kCommandFonts[command - 3]) ? w->ctx->font : w->start;
    }
    if (e.font) w->ctx->font = e.font;
    w->last_command = command;
  }
  w->current = w->ctx->font;
}

// Draws the string and returns its advance in normal coordinates. A negative size only measures.
// Failures return 0.
double tt_gr1Text(KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *s) {
  KWO_GR_DEVICE *dev = KWO_GraphCurrentDevice();
  if (!dev) return 0.0;
  if (!g_selected || g_selected->owner != dev) KWO_ttSelectContext(dev, 1);
  // Checked again because a failed selection can leave another device's context selected.
  if (!g_selected || g_selected->owner != dev) {
    KWO_Message(KWO_M_BAD_FONTSTATUS, MSG_RET, "TrueType");
    return 0.0;
  }
  KWO_TT_CONTEXT *ctx = g_selected;
  const float ch = static_cast<float>(dev->x_ch_size);
  if (!ctx->font) {
    if (!KWO_tt_SetFont(ctx, "Helvetica")) return 0.0;
    KWO_tt_SetFontSize(ctx, ch);
  }
  if (!ctx->font) {
    KWO_Message(KWO_M_BAD_FONTSTATUS, MSG_RET, "TrueType");
    return 0.0;
  }
  // Factor from text units to normal coordinates: a character size of 10, text size 2 and a
  // visible width of 500 give 0.04, so an advance of 5 units covers 0.2.
  const double d = static_cast<double>(dev->x_ch_size) * std::fabs(text->size) / dev->x_vsize;
  const std::string copy = s ? s : "";
  KWO_TT_FONT *const start = ctx->font;
  bool sized = true;
  // Walks the runs from the context's font at the device's size; fn answers
  // the pen after each.
  auto walk = [&](auto fn) {
    // The formatter takes a writable buffer, so each walk gets a fresh copy and the second sees
    // the same text as the first.
    std::string t = copy;
    KwoTTWalk w{start, start, ctx, 0};
    ctx->font = start;
    KWO_TEXT_FORMAT_STATE st;
    KWO_hersh_FormatInit(&st, t.data(), static_cast<KWO_LONG>(t.size()), &w, KWO_tt_FontCommand, 1, 0, MSG_LONGJMP,
                         nullptr);
    KWO_TEXT_STEP step;
    struct Restore {
      KWO_TT_CONTEXT *c;
      KWO_TT_FONT *f;
      ~Restore() { c->font = f; }
    } restore{ctx, start};
    while (sized && KWO_hersh_FormatNext(&st, &step, 0)) {
      // Each run may be in a font chosen by a command, so the size is set per run.
      KWO_tt_SetFontSize(ctx, ch);
      if (!ctx->font->current) {
        sized = false;
        break;
      }
      RunCodePage page(step.flags);
      // Writing the pen back is what carries the advance from one run to the next.
      st.pen_x = fn(step, ctx->font);
    }
    return st.pen_x;
  };
  auto no_size = [&] {
    KWO_Message(KWO_M_BAD_FONTSTATUS, MSG_RET, "TrueType");
    return 0.0;
  };
  double width = 0.0;
  // The measuring walk is needed only for a negative size or for alignment; left-aligned text is
  // walked once.
  if (text->size < 0 || text->alignment != 0.0f) {
    width = walk([&](const KWO_TEXT_STEP &step, KWO_TT_FONT *f) {
      KWO_TEXT_EXTENT E;
      KWO_tt_StringExtent(ctx, f, step.text, step.n, 0, &E);
      return step.pen_x + step.size * static_cast<double>(E.e[KWO_TEXT_ADVANCE]);
    });
    if (!sized) return no_size();
    if (text->size < 0) return d * width;
  }
  // Text frame to normal coordinates: shift, scale, rotate, permute the
  // axes for TEXT_AXES, stretch y by the aspect, translate.
  const double ang = text->orientation * 3.14159265358979323846 / 180.0;
  const double ca = std::cos(ang), sa = std::sin(ang);
  // Each row gives one output axis. Code 1 turns the text point (2, 3, 0) into (2, 0, 3), which
  // puts the text in the x-z plane. Codes outside 1 to 5 use the identity.
  static const int kPerm[6][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                                      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
                                      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  const int code = static_cast<int>(text->axes);
  const int(*perm)[3] = kPerm[code >= 1 && code <= 5 ? code : 0];
  // Alignment 0.5 with a width of 4 shifts by -2, centring the text on the position; 1 makes it
  // end there.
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
  std::vector<KWO_GR_PT> pts;
  std::vector<char> ok;
  const double end = walk([&](const KWO_TEXT_STEP &step, KWO_TT_FONT *f) {
    double pen = step.pen_x;
    const double factor = f->current->scale / f->hfactor;
    // Outline coordinates are relative to the font's current size: with factor 1, size 32 and step
    // size 1, an x of 16 becomes 0.5.
    const double to_em = factor / f->current->size * step.size;
    int32_t at = 0;
    // Only a negative position ends the loop. The code itself is not tested, so a character 0 does
    // not cut the run short.
    for (int32_t c; (c = KWO_tt_WalkString(ctx, step.text, step.n, &at)), at >= 0;) {
      KWO_TT_GLYPH *g = KWO_tt_GetGlyph(f, static_cast<uint32_t>(c), 1, MSG_LONGJMP, nullptr);
      if (!g) no_metrics(f);
      // A glyph that fails this test draws nothing but still moves the pen below.
      if (g->code != 0 && g->outline && g->triangles && f->current->size > 0) {
        const std::vector<float> &xyz = g->outline->xyz;
        pts.resize(xyz.size() / 3);
        ok.resize(pts.size());
        for (size_t i = 0; i < pts.size(); ++i)
          ok[i] = to_device(pen + xyz[3 * i] * to_em, step.offset + xyz[3 * i + 1] * to_em, &pts[i]);
        const std::vector<int32_t> &t = g->triangles->conn;
        // Each triangle takes four entries: the first is skipped, the other three are vertex
        // indices. An incomplete group at the end is ignored.
        for (size_t k = 0; k + 4 <= t.size(); k += 4) {
          KWO_LONG xs[3], ys[3];
          bool all = true;
          for (int j = 0; j < 3; ++j) {
            const size_t v = static_cast<size_t>(t[k + 1 + static_cast<size_t>(j)]);
            // The range test comes before ok[v] is read, and a negative index becomes a huge
            // size_t that fails it. One unusable corner drops the whole triangle.
            all = all && v < pts.size() && ok[v];
            if (!all) break;
            xs[j] = pts[v].i.x;
            ys[j] = pts[v].i.y;
          }
          if (!all) continue;
          if (dev->ops.polyfill) dev->ops.polyfill(xs, ys, 3, &fill);
          else KWO_PolyfillSoftware(xs, ys, 3, &fill);
        }
      }
      // The advance is fixed point with 16 fraction bits: 32768 stands for 0.5.
      pen += g->metrics[2] / 65536.0 * factor * step.size;
    }
    return pen;
  });
  // The drawing walk needs its own check, since the measuring walk may not have run.
  if (!sized) return no_size();
  return d * end;
}

}  // extern "C"

namespace kwo_tt {

const char *command_font_name(int command) {
  // Any command outside 3 to 20 answers "Helvetica".
  return command >= 3 && command <= 20 ? kCommandFonts[command - 3] : kCommandFonts[0];
}

}  // namespace kwo_tt
