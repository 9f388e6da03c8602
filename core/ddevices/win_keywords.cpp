// The window device's DEVICE keywords, its HELP lines and its cursor slot.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "devservices/truetype.h"
#include "kwo/prefs.h"
#include "kwo/widgets.h"
#include "widgets/widget.h"
#include "wintoolkit/pump.h"
#include "win_device.h"
#include "win_present.h"

namespace kwo_win {

namespace {

// Carries out DEVICE keywords, prints the device's HELP lines and runs the CURSOR read for the
// window device, all on the shared state from st(). A DEVICE call is parsed into one Kw through
// g_kw, then device_keywords applies the fields in a fixed order, whatever order the caller wrote
// them in. Drawing state changes in the model; cursor shape, pointer and window position go
// through presenter(), which may be null. A CURSOR wait meets its pointer events in g_wait:
// cursor() sets it pending and turns the event loop until cursor_pointer_event or cursor_cancel
// clears it.
struct Kw {
  int free_required;
  KWO_LONG bypass;
  KWO_VARIABLE *copy;
  KWO_LONG crosshair;
  KWO_VARIABLE *cursor_image, *cursor_mask;
  KWO_LONG cursor_original;
  int standard_given;
  KWO_LONG standard;
  KWO_VARIABLE *cursor_xy;
  int decomposed_given;
  KWO_LONG decomposed;
  int font_given;
  KWO_STRING font;
  KWO_VARIABLE *get_current_font, *get_decomposed, *get_fontnames, *get_fontnum, *get_function, *get_screen_size,
      *get_visual_depth, *get_visual_name, *get_widget_handle, *get_window_position, *get_write_mask;
  int glyph_given;
  KWO_LONG glyph_cache;
  int print_given;
  KWO_STRING print_file;
  int retain_given;
  KWO_LONG retain;
  KWO_VARIABLE *char_size;
  int function_given;
  KWO_LONG function;
  int mask_given;
  KWO_LONG mask;
  KWO_VARIABLE *translation;
  int tt_given;
  KWO_LONG tt_font;
  KWO_LONG widget_id;
  KWO_VARIABLE *window_state;
};

// O and G carry byte offsets into Kw dressed as pointers. They are not addresses and must not be
// dereferenced; the keyword parser gets &kw as the base they apply to.
#define O(f) reinterpret_cast<char *>(offsetof(Kw, f))
#define G(f) reinterpret_cast<int *>(offsetof(Kw, f))
constexpr int OUT = KWO_KWF_OUTPUT | KWO_KWF_ZERO;
constexpr int IN = KWO_KWF_INPUT_VAR | KWO_KWF_ZERO;
// Entries stand in alphabetical order and end with a null name. FONT and SET_FONT fill the same
// two fields, so the code below can't tell them apart. Keywords for which 0 is a real value, such
// as CURSOR_STANDARD or DECOMPOSED, have a *_given field to tell 0 from absent.
KWO_KWDEF g_kw[] = {{"BYPASS_TRANSLATION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(bypass)},
                    {"COPY", TYP_UNDEFINED, 1, IN, nullptr, O(copy)},
                    {"CURSOR_CROSSHAIR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(crosshair)},
                    {"CURSOR_IMAGE", TYP_UNDEFINED, 1, IN, nullptr, O(cursor_image)},
                    {"CURSOR_MASK", TYP_UNDEFINED, 1, IN, nullptr, O(cursor_mask)},
                    {"CURSOR_ORIGINAL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(cursor_original)},
                    {"CURSOR_STANDARD", TYP_LONG, 1, 0, G(standard_given), O(standard)},
                    {"CURSOR_XY", TYP_UNDEFINED, 1, IN, nullptr, O(cursor_xy)},
                    {"DECOMPOSED", TYP_LONG, 1, 0, G(decomposed_given), O(decomposed)},
                    {"FONT", TYP_STRING, 1, 0, G(font_given), O(font)},
                    {"GET_CURRENT_FONT", TYP_UNDEFINED, 1, OUT, nullptr, O(get_current_font)},
                    {"GET_DECOMPOSED", TYP_UNDEFINED, 1, OUT, nullptr, O(get_decomposed)},
                    {"GET_FONTNAMES", TYP_UNDEFINED, 1, OUT, nullptr, O(get_fontnames)},
                    {"GET_FONTNUM", TYP_UNDEFINED, 1, OUT, nullptr, O(get_fontnum)},
                    {"GET_GRAPHICS_FUNCTION", TYP_UNDEFINED, 1, OUT, nullptr, O(get_function)},
                    {"GET_SCREEN_SIZE", TYP_UNDEFINED, 1, OUT, nullptr, O(get_screen_size)},
                    {"GET_VISUAL_DEPTH", TYP_UNDEFINED, 1, OUT, nullptr, O(get_visual_depth)},
                    {"GET_VISUAL_NAME", TYP_UNDEFINED, 1, OUT, nullptr, O(get_visual_name)},
                    {"GET_WIDGET_HANDLE", TYP_UNDEFINED, 1, OUT, nullptr, O(get_widget_handle)},
                    {"GET_WINDOW_POSITION", TYP_UNDEFINED, 1, OUT, nullptr, O(get_window_position)},
                    {"GET_WRITE_MASK", TYP_UNDEFINED, 1, OUT, nullptr, O(get_write_mask)},
                    {"GLYPH_CACHE", TYP_LONG, 1, 0, G(glyph_given), O(glyph_cache)},
                    {"PRINT_FILE", TYP_STRING, 1, 0, G(print_given), O(print_file)},
                    {"RETAIN", TYP_LONG, 1, 0, G(retain_given), O(retain)},
                    {"SET_CHARACTER_SIZE", TYP_UNDEFINED, 1, IN, nullptr, O(char_size)},
                    {"SET_FONT", TYP_STRING, 1, 0, G(font_given), O(font)},
                    {"SET_GRAPHICS_FUNCTION", TYP_LONG, 1, 0, G(function_given), O(function)},
                    {"SET_WRITE_MASK", TYP_LONG, 1, 0, G(mask_given), O(mask)},
                    {"TRANSLATION", TYP_UNDEFINED, 1, OUT, nullptr, O(translation)},
                    {"TT_FONT", TYP_LONG, 1, 0, G(tt_given), O(tt_font)},
                    {"WIDGET_ID", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(widget_id)},
                    {"WINDOW_STATE", TYP_UNDEFINED, 1, OUT, nullptr, O(window_state)},
                    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef O
#undef G

void store_long(KWO_VARIABLE *v, KWO_LONG value) {
  KWO_ALLTYPES a{};
  a.l = value;
  KWO_StoreScalar(v, TYP_LONG, &a);
}
void store_int(KWO_VARIABLE *v, KWO_LONG value) {
  KWO_ALLTYPES a{};
  a.i = static_cast<KWO_INT>(value);
  KWO_StoreScalar(v, TYP_INT, &a);
}
void store_string(KWO_VARIABLE *v, const std::string &s) { KWO_VarCopy(KWO_StrToSTRING(s.c_str()), v); }

// The LONG values of an array keyword: exactly n, or lo..hi of them.
std::vector<KWO_LONG> longs(KWO_VARIABLE *v, KWO_MEMINT lo, KWO_MEMINT hi, const char *what) {
  // The conversion may hand back v itself, which is why t is deleted further down only when it
  // differs from v. The values are copied into out before that.
  KWO_VARIABLE *t = KWO_VarTypeConvert(v, TYP_LONG);
  const KWO_MEMINT n = (t->flags & VAR_ARRAY) ? t->value.arr->n_elts : 1;
  std::vector<KWO_LONG> out;
  // A wrong count leaves out empty, and that is the error signal below. It works because each
  // caller asks for at least two values; a lo of 0 would turn a legal empty array into an error.
  if (n >= lo && n <= hi) {
    const KWO_LONG *p = (t->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_LONG *>(t->value.arr->data) : &t->value.l;
    out.assign(p, p + n);
  }
  // The temporary goes first, since the message below jumps out of this function and does not come
  // back.
  if (t != v) KWO_Deltmp(t);
  if (out.empty()) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, what);
  return out;
}

// Bit 0 of flags marks a real window; a record without it is a pixmap and raises the error.
// ensure_current comes first so that there is a current record to test.
void need_window_not_pixmap() {
  ensure_current();
  if (!(st().current->flags & 1)) KWO_Message(KWO_M_WINDOW_NOPIXMAP, MSG_LONGJMP, st().current->index);
}

// The model takes the cursor before the presenter is asked for. If presenter() opens the display
// just now, it sends st().cursor itself, and without a display the choice stays recorded for
// later.
void apply_cursor(const Cursor &c) {
  FpKeep keep;
  State &s = st();
  s.cursor = c;
  if (const KWO_WIN_PRESENTER *p = presenter())
    if (!p->set_cursor(KWO_GUI_WIN_ALL, c.kind, c.id, c.pixels, c.hot_x, c.hot_y))
      KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "CURSOR_STANDARD");
}

// X cursor-font shapes are the even numbers 0 to 152.
bool standard_cursor_ok(int id) { return id >= 0 && id <= 152 && (id & 1) == 0; }

}  // namespace

// Most GET_ keywords are answered before the matching setting is changed, so one call can fetch
// the old value and set a new one. An error jumps out midway: steps above it have taken effect,
// those below have not.
void device_keywords(int argc, KWO_VARIABLE *argv[], char *argk) {
  State &s = st();
  KWO_GR_DEVICE &d = dev();
  Kw kw;
  // Entries in g_kw without KWO_KWF_ZERO rely on this clearing: an absent keyword must read as not
  // given.
  std::memset(&kw, 0, sizeof kw);
  KWO_KWProcessByOffset(argc, argv, argk, g_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (kw.get_write_mask) store_long(kw.get_write_mask, s.write_mask);
  if (kw.mask_given) {
    // Lines still queued are flushed under the old mask before it changes; the same holds for
    // DECOMPOSED and the graphics function below.
    flush_lines();
    // Keeps the 24 colour bits: -1 becomes 0xFFFFFF.
    s.write_mask = kw.mask & 0xFFFFFF;
  }
  // Unlike the other queries, GET_WRITE_MASK together with SET_WRITE_MASK reports the new mask,
  // overwriting the value stored above.
  if (kw.get_write_mask && kw.mask_given) store_long(kw.get_write_mask, s.write_mask);
  // With WIDGET_ID the low 32 bits of that widget's window handle (0 when
  // no such widget); without it the draw widget whose window is current
  // (0 for a plain window).
  if (kw.get_widget_handle) {
    KWO_LONG h = 0;
    if (kw.widget_id) {
      if (WIDGET_REC *w = KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(kw.widget_id)))
        h = static_cast<KWO_LONG>(static_cast<uint32_t>(w->main_window));
    } else if (s.current && (s.current->flags & 4)) {
      h = static_cast<KWO_LONG>(s.current->widget);
    }
    store_long(kw.get_widget_handle, h);
  }
  if (kw.get_decomposed) store_long(kw.get_decomposed, s.decomposed ? 1 : 0);
  if (kw.get_visual_depth) store_long(kw.get_visual_depth, display().depth);
  if (kw.get_visual_name) store_string(kw.get_visual_name, "TrueColor");
  // tt_last picks which of the two remembered names to report. It is updated further down, so
  // TT_FONT in this same call does not affect the answer.
  if (kw.get_current_font) store_string(kw.get_current_font, s.tt_last ? s.tt_font : s.font_face);
  // The keyword only produces this message; MSG_RET lets the rest of the call go on.
  if (kw.bypass) KWO_Message(KWO_M_WIN_CNTBYPASSTVECT, MSG_RET);
  if (kw.decomposed_given) {
    flush_lines();
    s.decomposed = kw.decomposed != 0;
  }
  if (kw.translation) {
    KWO_VARIABLE *res = nullptr;
    auto *t = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 768, 0, &res));
    // Three tables of 256 for red, green and blue, each placing its level in its own byte. Level 1
    // gives 1, 256 and 65536; red 255 with green 128 adds up to 255 + 32768 = 33023.
    for (int i = 0; i < 256; ++i) t[i] = i, t[256 + i] = i * 256, t[512 + i] = i * 65536;
    KWO_VarCopy(res, kw.translation);
  }
  if (kw.get_fontnames || kw.get_fontnum) {
    // With a font query FONT is the search pattern, not a font to select; the selection step below
    // is skipped in that case.
    const char *pat = kw.font_given && kw.font.s ? kw.font.s : "";
    const KWO_LONG tt = kw.tt_given ? kw.tt_font : 0;
    KWO_WinListFonts(nullptr, pat, kw.get_fontnames, kw.get_fontnum, tt != 0);
  }
  if (kw.window_state) {
    int highest = 0;
    for (WinRec *b : s.buckets)
      for (WinRec *w = b; w; w = w->next) highest = std::max(highest, w->index);
    // Covers at least indices 0 to 64 and grows for higher ones: a highest index of 10 gives 65
    // elements, 100 gives 101. The first pass over the buckets is needed so that p[w->index] stays
    // inside the vector.
    const int n = std::max(64, highest) + 1;
    KWO_VARIABLE *res = nullptr;
    auto *p = reinterpret_cast<UCHAR *>(KWO_MakeTempVector(TYP_BYTE, n, KWO_ARR_INI_ZERO, &res));
    for (WinRec *b : s.buckets)
      for (WinRec *w = b; w; w = w->next) p[w->index] = 1;
    KWO_VarCopy(res, kw.window_state);
  }
  // Out-of-range values are pulled in, not refused: 5 becomes 2 and -1 becomes 0.
  if (kw.retain_given) s.default_retain = static_cast<int>(std::clamp<KWO_LONG>(kw.retain, 0, 2));
  if (kw.get_screen_size) {
    KWO_VARIABLE *res = nullptr;
    auto *p = reinterpret_cast<KWO_INT *>(KWO_MakeTempVector(TYP_INT, 2, 0, &res));
    p[0] = static_cast<KWO_INT>(display().width);
    p[1] = static_cast<KWO_INT>(display().height);
    KWO_VarCopy(res, kw.get_screen_size);
  }
  if (kw.get_function) store_int(kw.get_function, s.function);
  // Done even when no function is set, because COPY below must also find the queued lines already
  // in the raster.
  flush_lines();
  if (kw.function_given) s.function = static_cast<int>(std::clamp<KWO_LONG>(kw.function, 0, 15));
  if (kw.copy) {
    // Six values leave out the last argument of rect_copy, which then gets -1; a seventh value is
    // passed on.
    const std::vector<KWO_LONG> c = longs(kw.copy, 6, 7, "COPY");
    rect_copy(c[0], c[1], c[2], c[3], c[4], c[5], c.size() == 7 ? static_cast<int>(c[6]) : -1);
  }
  // One cursor request wins per call: crosshair or original, then CURSOR_STANDARD, then
  // CURSOR_IMAGE. CURSOR_CROSSHAIR=0 counts as absent, and CURSOR_MASK or CURSOR_XY alone do
  // nothing.
  if (kw.crosshair || kw.cursor_original || kw.standard_given || kw.cursor_image) {
    need_window_not_pixmap();
    Cursor c;
    if (kw.crosshair || kw.cursor_original) {
      if (kw.crosshair && kw.cursor_original) {
        // Given together they cancel.
      } else {
        c.kind = kw.crosshair ? 1 : 0;
        apply_cursor(c);
      }
    } else if (kw.standard_given) {
      // Only the low 16 bits count, so 65538 is taken as shape 2. Of the results, 34 passes, while
      // 35 (odd) and 154 (too high) are errors.
      const int id = static_cast<int>(kw.standard & 0xFFFF);
      if (!standard_cursor_ok(id)) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "CURSOR_STANDARD");
      c.kind = 2;
      c.id = id;
      apply_cursor(c);
    } else {
      const std::vector<KWO_LONG> im = longs(kw.cursor_image, 16, 16, "CURSOR_IMAGE");
      std::vector<KWO_LONG> mk;
      if (kw.cursor_mask) mk = longs(kw.cursor_mask, 16, 16, "CURSOR_MASK");
      int hx = 0, hy = 0;
      if (kw.cursor_xy) {
        const std::vector<KWO_LONG> xy = longs(kw.cursor_xy, 2, 2, "CURSOR_XY");
        hx = static_cast<int>(xy[0]), hy = static_cast<int>(xy[1]);
      }
      uint16_t ib[16], mb[16];
      for (int i = 0; i < 16; ++i) {
        // The narrowing keeps the bit pattern of rows given as signed values: -1 becomes 0xFFFF, a
        // full row.
        ib[i] = static_cast<uint16_t>(im[i]);
        // Without CURSOR_MASK the image is its own mask.
        mb[i] = static_cast<uint16_t>(mk.empty() ? im[i] : mk[i]);
      }
      Cursor *made = KWO_WinCursorFromImage(ib, mb, hx, hy);
      apply_cursor(*made);
      delete made;
    }
  }
  if (kw.get_window_position) {
    need_window_not_pixmap();
    // These zeros stand as the position when there is no presenter to ask.
    int x = 0, y = 0;
    FpKeep keep;
    if (const KWO_WIN_PRESENTER *p = presenter()) p->position(st().current->index, &x, &y);
    const Display &disp = display();
    KWO_VARIABLE *res = nullptr;
    auto *p = reinterpret_cast<KWO_INT *>(KWO_MakeTempVector(TYP_INT, 2, 0, &res));
    p[0] = static_cast<KWO_INT>(x + disp.frame_w);
    p[1] = static_cast<KWO_INT>(y + st().current->r.h + disp.frame_h - disp.frame_h);
    KWO_VarCopy(res, kw.get_window_position);
  }
  if (kw.glyph_given) KWO_tt_SetCacheSize(KWO_tt_GetContext(&d), static_cast<int>(kw.glyph_cache));
  if (kw.char_size) {
    const std::vector<KWO_LONG> c = longs(kw.char_size, 2, 2, "SET_CHARACTER_SIZE");
    // Set before the font step, so a device font chosen in the same call replaces this size with
    // its own. A TrueType font leaves it alone.
    d.x_ch_size = c[0];
    d.y_ch_size = c[1];
  }
  if (kw.tt_given) s.tt_last = kw.tt_font;
  if (kw.font_given && !kw.get_fontnames && !kw.get_fontnum) {
    const char *name = kw.font.s ? kw.font.s : "";
    if (kw.tt_given) {
      // An empty name fails like an unknown one, and the jump leaves s.tt_font unchanged.
      if (!*name || !kwo_tt_select_font(KWO_tt_GetContext(&d), name)) KWO_Message(KWO_M_CNTLDFONT, MSG_LONGJMP, name);
      s.tt_font = std::string(name).substr(0, 49);
    } else {
      ensure_current();
      // The new font is made before the old one is freed. When none can be made, the old font, its
      // name and the character size all stay in force.
      if (Font *f = KWO_WinFontCreate(name)) {
        if (s.font) font_free(s.font);
        s.font = f;
        s.font_face = f->face.substr(0, 31);
        d.x_ch_size = f->avg_width;
        // Height without the internal leading: ascent 13 with leading 3 gives 10.
        d.y_ch_size = f->ascent - f->internal_leading;
      }
    }
  }
  if (kw.print_given) {
    if (!KWO_WinPrintFile(kw.print_file.s ? kw.print_file.s : "")) KWO_Message(KWO_M_WIN_NOPRINTER, MSG_LONGJMP);
  }
}

namespace {
void line(const char *s) { KWO_Tout(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, s, static_cast<uint32_t>(std::strlen(s))); }
}  // namespace

void device_help(int, KWO_VARIABLE *[]) {
  State &s = st();
  KWO_GR_DEVICE &d = dev();
  const Display &disp = display();
  char buf[512];
  std::snprintf(buf, sizeof buf, "    Screen Resolution: %dx%d", disp.width, disp.height);
  line(buf);
  std::snprintf(buf, sizeof buf, "    Simultaneously displayable colors: %d", 16777216);
  line(buf);
  std::snprintf(buf, sizeof buf, "    Number of allowed color values: %d", d.n_colors);
  line(buf);
  line("    System colors reserved by Windows: 0");
  std::snprintf(buf, sizeof buf, "    KWO Color Table Entries: %d", d.table_size);
  line(buf);
  line("    NOTE: this is a TrueColor device");
  // The format supplies "sing", so the two arguments complete it to "Using" and "NOT using".
  std::snprintf(buf, sizeof buf, "    %ssing Decomposed color", s.decomposed ? "U" : "NOT u");
  line(buf);
  std::snprintf(buf, sizeof buf, "    Graphics Function: %d (%s)", s.function, graphics_function_name(s.function));
  line(buf);
  std::snprintf(buf, sizeof buf, "    Current Font: %s,\tCurrent TrueType Font: %s",
                s.font_face.empty() ? "<default>" : s.font_face.c_str(), s.tt_font.empty() ? "<default>" : s.tt_font.c_str());
  line(buf);
  std::snprintf(buf, sizeof buf, "    Default Backing Store: %s.", KWO_PrefValueKWO_GR_WIN_RETAIN() == 2 ? "Pixmap" : "None");
  line(buf);
  bool any = false;
  for (WinRec *b : s.buckets)
    if (b) any = true;
  // With no window or pixmap in the buckets the heading is left out too.
  if (!any) return;
  line("    Window Status:  (ID: Type(x, y, backing store))");
  for (WinRec *b : s.buckets)
    for (WinRec *w = b; w; w = w->next) {
      // The pair printed is the raster's width and height, not a screen position. A pixmap shows
      // "None" whatever its retain value is.
      std::snprintf(buf, sizeof buf, "       %3d: %s (%4d,%4d, %15s)", w->index, (w->flags & 1) ? "Window" : "Pixmap",
                    w->r.w, w->r.h, (w->flags & 1) && w->retain ? "Pixmap" : "None");
      line(buf);
    }
}

// CURSOR waits: the mode waited for, and what ended the wait.
struct Wait {
  // True only while cursor() waits. A matching event, cursor_cancel or one of the error exits
  // clears it.
  bool pending = false;
  int mode = 0, window = -1;
  int x = -1, y = -1, buttons = 0;
};
Wait g_wait;

// Called from win_actions with kind 0 for a press, 1 for a release and 2 for a move, while
// cursor() turns the loop. Events are dropped unless a wait is pending and they belong to the
// window current at that moment.
void cursor_pointer_event(int index, int kind, int x, int y, int buttons, int button, int ctrl) {
  if (!g_wait.pending || !st().current || index != st().current->index) return;
  const int m = g_wait.mode;
  // Modes 3 and 8 end on a press, 7 on a release, and 6 on a press, release or move.
  const bool take = (kind == 0 && (m == 3 || m == 8 || m == 6)) || (kind == 2 && m == 6) ||
                    (kind == 1 && (m == 6 || m == 7));
  if (!take) return;
  // Cleared at the first match, so later events in the same loop turn can't overwrite the result.
  g_wait.pending = false;
  g_wait.x = x;
  g_wait.y = y;
  // A release reports the button let go, other events the button state. Ctrl with button 1 reads
  // as 2, the middle button, in both cases.
  if (kind == 1)
    g_wait.buttons = ((buttons & 1) && ctrl) ? 2 : button;
  else
    g_wait.buttons = ((buttons & 1) && ctrl) ? 2 : buttons;
}

void cursor_cancel() { g_wait.pending = false; }

// Mode 1 moves the pointer, 4 hides the cursor, 5 and 9 show it, and 2 reads the pointer at once;
// other modes can wait for an event. Waiting needs a presenter, while a mode 2 read without one
// answers -1, -1.
void cursor(int mode, KWO_MOUSE *m) {
  State &s = st();
  FpKeep keep;
  ensure_current();
  flush_lines();
  present_flush();
  // Looked up after present_flush, which can apply postponed resizes and closes.
  WinRec *w = s.current;
  if (!(w->flags & 1)) KWO_Message(KWO_M_WINDOW_NOPIXMAP, MSG_LONGJMP, w->index);
  if (mode == 4 || mode == 5 || mode == 9) {
    s.cursor_shown = mode != 4;
    return;
  }
  s.cursor_shown = true;
  const KWO_WIN_PRESENTER *p = w->presented || presenter() ? presenter() : nullptr;
  const int h = w->r.h;
  if (mode == 1) {
    // The presenter counts y from the top, the caller from the bottom. In a window 400 high, y 0
    // becomes 399; the same formula turns it back below.
    if (p) p->warp_pointer(w->index, m->x, h - m->y - 1);
    return;
  }
  int px = -1, py = -1, buttons = 0, ctrl = 0;
  if (p) p->query_pointer(w->index, &px, &py, &buttons, &ctrl);
  if ((buttons & 1) && ctrl) buttons = 2;
  // Taken before any wait, so for waiting modes it is the time the call began, not that of the
  // event.
  m->time = static_cast<KWO_LONG>(std::time(nullptr));
  // Mode 3 returns at once if a button is already down; otherwise it waits for a press.
  if (mode == 2 || (mode == 3 && buttons)) {
    // A negative px means no pointer position, and it decides both coordinates.
    m->x = px < 0 ? -1 : px;
    m->y = px < 0 ? -1 : h - py - 1;
    m->button = buttons;
    return;
  }
  if (!p) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "CURSOR cannot wait for the pointer: no display is in use.");
  g_wait = Wait();
  g_wait.pending = true;
  g_wait.mode = mode;
  g_wait.window = w->index;
  while (g_wait.pending) {
    kwo_loop::wait_once();
    if (KWO_BailOut(0)) {
      // Cleared before the message jumps out; left set, the next click would be taken for a wait
      // that no longer exists.
      g_wait.pending = false;
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "CURSOR wait interrupted.");
    }
    // Handlers run by wait_once can close the current window, so this is tested after every turn.
    if (!st().current) {
      g_wait.pending = false;
      KWO_Message(KWO_M_WINDOW_CLOSED, MSG_LONGJMP);
    }
  }
  m->x = g_wait.x;
  // The height is read again, as the window may have been resized during the wait, which makes h
  // stale. With height 400, an event at y 10 gives 389.
  m->y = st().current->r.h - g_wait.y - 1;
  m->button = g_wait.buttons;
}

}  // namespace kwo_win
