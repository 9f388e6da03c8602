// The "!" text command language: the format state that walks a string as
// steps (a run of characters with its font, size, vertical offset and pen
// position), the vector-text drawer over the stroke fonts, and the removal
// of commands for devices that draw text themselves.
#include <cmath>
#include <cstring>
#include <string>

#include "dgraphics_int.h"
#include "kwo.h"
#include "kwo/hershey.h"

namespace {

// Splits text with embedded "!" commands into steps and draws them as line strokes. parse_command
// classifies one token, and KWO_hersh_FormatNext applies command tokens to the format state until
// it has a run of characters or a position change to hand out. The caller draws each step and must
// write the new pen x back into the state before asking for the next, because saves and later
// steps read it from there. Fonts change through a callback, fired before the step that needs the
// font is returned. KWO_hershDrawText walks once to measure when it needs a width, then again to
// draw.
enum TokKind { T_TEXT, T_LEVEL, T_SUB, T_FONT, T_SAVE, T_RESTORE, T_INITFONT, T_NEWLINE, T_ONECHAR, T_HEX };

// text points into the parsed string and is bounded by len, not by a terminator. value holds a
// level, a sub-level or a font number, depending on kind.
struct Token {
  TokKind kind;
  const char *text;
  KWO_LONG len;
  int value;
};

// Columns are levels, numbered as parse_command does for T_LEVEL: 0 !A, 1 !B, 2 !D, 3 !L, 4 !N, 5
// !U. Rows of the offset tables are the set passed to KWO_hersh_FormatNext.
const float kSizeL[6] = {1.0f, 1.0f, 0.619f, 0.619f, 1.0f, 0.619f};
const float kOffL[4][6] = {{0.85f, -0.897f, -0.419f, -0.838f, 0.0f, 0.8f},
                           {0.85f, -0.897f, -0.419f, -0.838f, 0.0f, 0.8f},
                           {0.85f, -0.897f, -0.27f, -0.55f, 0.0f, 0.55f},
                           {0.85f, -0.897f, -0.35f, -0.7f, 0.0f, 0.7f}};
// Columns are sub-levels: 0 !E, 1 !I, 2 neither. Column 2 has factor 1 and offset 0, so it leaves
// the level's own size and offset unchanged.
const float kSizeS[3] = {0.444f, 0.444f, 1.0f};
const float kOffS[4][3] = {{0.788f, -0.232f, 0.0f}, {0.788f, -0.232f, 0.0f}, {0.55f, -0.13f, 0.0f}, {0.7f, -0.2f, 0.0f}};

void hersh_error(const char *what) { KWO_Message(KWO_M_HERSH_ERR, MSG_RET, what); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Reads one token at p (p < end) and answers the position past it.
const char *parse_command(const char *p, const char *end, Token *t, bool report) {
  if (*p != '!') {
    const char *q = p;
    while (q < end && *q != '!') ++q;
    *t = {T_TEXT, p, static_cast<KWO_LONG>(q - p), 0};
    return q;
  }
  // A lone "!" at the end of the string has no command letter, so it counts as a literal
  // character.
  if (p + 1 >= end) {
    *t = {T_TEXT, p, 1, 0};
    return end;
  }
  const char c = p[1];
  // For "!!" the token points at the second "!", which gives one literal character without a
  // separate buffer.
  if (c == '!') {
    *t = {T_TEXT, p + 1, 1, 0};
    return p + 2;
  }
  if (c >= '1' && c <= '9') {
    int font = c - '0';
    const char *q = p + 2;
    // Only a leading 1 or 2 can take a second digit: "!17" is font 17, while "!30" is font 3
    // followed by the text "0".
    if ((c == '1' || c == '2') && q < end && *q >= '0' && *q <= '9') font = font * 10 + (*q++ - '0');
    if (font < 3 || font > 39) {
      // The text is bounded by end, so the message gets a terminated copy of the remainder.
      KWO_Message(KWO_M_BADHERSHCH, MSG_RET, std::string(p, static_cast<size_t>(end - p)).c_str());
      font = 3;
    }
    *t = {T_FONT, nullptr, 0, font};
    return q;
  }
  switch (c) {
    case 'A': case 'a': *t = {T_LEVEL, nullptr, 0, 0}; break;
    case 'B': case 'b': *t = {T_LEVEL, nullptr, 0, 1}; break;
    case 'C': case 'c': *t = {T_NEWLINE, nullptr, 0, 0}; break;
    case 'D': case 'd': *t = {T_LEVEL, nullptr, 0, 2}; break;
    case 'E': case 'e': *t = {T_SUB, nullptr, 0, 0}; break;
    case 'G': case 'g': *t = {T_FONT, nullptr, 0, 11}; break;
    case 'I': case 'i': *t = {T_SUB, nullptr, 0, 1}; break;
    case 'L': case 'l': *t = {T_LEVEL, nullptr, 0, 3}; break;
    case 'M': case 'm': *t = {T_ONECHAR, nullptr, 0, 9}; break;
    case 'N': case 'n': *t = {T_LEVEL, nullptr, 0, 4}; break;
    case 'R': case 'r': *t = {T_RESTORE, nullptr, 0, 0}; break;
    case 'S': case 's': *t = {T_SAVE, nullptr, 0, 0}; break;
    case 'U': case 'u': *t = {T_LEVEL, nullptr, 0, 5}; break;
    case 'V': case 'v': *t = {T_ONECHAR, nullptr, 0, 20}; break;
    case 'W': case 'w': *t = {T_FONT, nullptr, 0, 12}; break;
    case 'X': case 'x': *t = {T_INITFONT, nullptr, 0, 0}; break;
    case 'Z': case 'z': *t = {T_HEX, nullptr, 0, 0}; break;
    default:
      // An unknown command stays in the output as two literal characters, "!" included. It raises
      // an error only when report is set.
      if (report) hersh_error("Illegal Hershey command character");
      *t = {T_TEXT, p, 2, 0};
  }
  return p + 2;
}

void fill_step(KWO_TEXT_FORMAT_STATE *st, KWO_TEXT_STEP *step, int set) {
  // Out-of-range values fall back to the normal level 4, sub-level 2 and set 1, so the table
  // lookups stay in bounds.
  const int L = st->level < 0 || st->level > 5 ? 4 : st->level;
  const int S = st->sub_level < 0 || st->sub_level > 2 ? 2 : st->sub_level;
  const int T = set < 0 || set > 3 ? 1 : set;
  step->pen_x = st->pen_x;
  step->size = kSizeS[S] * kSizeL[L];
  // The sub-level offset shrinks with its level before the level's own offset is added. For "!U!E"
  // in set 1 the size is 0.444 * 0.619 = 0.275 and the offset is 0.788 * 0.619 + 0.8 = 1.288.
  step->offset = kOffS[T][S] * kSizeL[L] + kOffL[T][L];
}

void callback(KWO_TEXT_FORMAT_STATE *st, int font) {
  if (st->font_cb) st->font_cb(st->user, font);
}

// Decodes the next codes of the pending !Z list into the state's buffer,
// little-endian 32-bit each; answers the number of codes.
int decode_codes(KWO_TEXT_FORMAT_STATE *st) {
  int n = 0;
  const char *p = st->z_cur, *end = st->z_end;
  // One call fills at most one buffer. A longer list continues from z_cur on the next call.
  while (n < KWO_HERSH_ZCHUNK) {
    while (p < end && !is_hex(*p)) ++p;
    if (p >= end) break;
    uint32_t v = 0;
    // Hex digits accumulate until any other character ends the code, so "3a,3b" gives 0x3a and
    // 0x3b. More than 8 digits would not fit in v, and KWO_hersh_FormatNext refuses such lists
    // beforehand.
    for (; p < end && is_hex(*p); ++p) {
      const char c = *p;
      v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    UCHAR *b = reinterpret_cast<UCHAR *>(&st->zcodes[n++]);
    // The bytes are written one by one so that the order is the same on any host: 0x3a becomes 3A
    // 00 00 00.
    b[0] = static_cast<UCHAR>(v), b[1] = static_cast<UCHAR>(v >> 8), b[2] = static_cast<UCHAR>(v >> 16),
    b[3] = static_cast<UCHAR>(v >> 24);
  }
  while (p < end && !is_hex(*p)) ++p;
  // Trailing separators were skipped first, so z_cur is null as soon as no code remains and no
  // extra empty step follows.
  st->z_cur = p < end ? p : nullptr;
  return n;
}

// The step's text points into the state's own buffer, so it holds only until the next codes are
// decoded. n counts bytes, four per code, and flag 0x01 marks the text as codes. The flags are
// assigned, not merged, so a caller must add its own afterwards.
void emit_codes(KWO_TEXT_FORMAT_STATE *st, KWO_TEXT_STEP *step, int set) {
  const int n = decode_codes(st);
  fill_step(st, step, set);
  step->text = reinterpret_cast<char *>(st->zcodes);
  step->n = 4 * n;
  step->flags = 0x01;
}

// Bit 0x04 of the mode: the font must go back to the current one before the
// next run (after a one-character font switch).
constexpr short kRestoreFont = 0x04;

}  // namespace

extern "C" {

// Prepares a state at the start of the text and answers whether there is anything to walk. Without
// copy, the caller's string must outlive the state, since steps point into it. A null text or a
// negative length counts as empty, and a failed copy leaves a null text, on which
// KWO_hersh_FormatNext ends at once.
int KWO_hersh_FormatInit(KWO_TEXT_FORMAT_STATE *st, const char *text, KWO_LONG length, void *user,
                         KWO_HERSH_FONT_CB cb, int mode, int copy, int action, KWO_MSG_ERRSTATE *err) {
  std::memset(st, 0, sizeof *st);
  if (!text || length < 0) length = 0;
  char *t = const_cast<char *>(text);
  if (copy) {
    t = static_cast<char *>(KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(length) + 1, "hershey init format state",
                                                 action, err));
    if (!t) {
      length = 0;
    } else {
      if (length) std::memcpy(t, text, static_cast<size_t>(length));
      t[length] = '\0';
    }
  }
  st->text = st->cur = t;
  st->len = length;
  st->user = user;
  st->font_cb = cb;
  // -1 means that the save stack is empty; the depth is the index of its top entry.
  st->save_depth = -1;
  st->level = 4;
  st->sub_level = 2;
  // Only bit 0x01, which turns command handling on, comes from the caller. Bits 0x02 (a !Z list is
  // expected) and 0x04 belong to the walk.
  st->mode = static_cast<short>(mode & 0x01);
  return length > 0;
}

// Fills the next step and answers 1, or answers 0 at the end or after an error. Anything held back
// from an earlier step goes first; then tokens are applied until text or a position change
// completes a step.
int KWO_hersh_FormatNext(KWO_TEXT_FORMAT_STATE *st, KWO_TEXT_STEP *step, int set) {
  std::memset(step, 0, sizeof *step);
  step->line = st->line;
  if (!st->text) return 0;
  const char *end = st->text + st->len;
  // Records the source range consumed by this step, commands included. Held-back text gives an
  // empty range, because the step that first met the run already moved cur past all of it.
  const auto mark = [&](const char *from) {
    step->start = static_cast<KWO_LONG>(from - st->text);
    step->end = static_cast<KWO_LONG>(st->cur - st->text);
  };
  // With commands off, the whole remainder is one step and "!" has no meaning.
  if (!(st->mode & 0x01)) {
    if (st->cur >= end) return 0;
    fill_step(st, step, set);
    step->text = st->cur;
    step->n = static_cast<KWO_LONG>(end - st->cur);
    const char *from = st->cur;
    st->cur = const_cast<char *>(end);
    mark(from);
    return 1;
  }
  const char *from = st->cur;
  // This must precede the held-back text below: in "!Mab" the "b" is pending and has to be drawn
  // in the restored font.
  if (st->mode & kRestoreFont) {
    st->mode &= ~kRestoreFont;
    callback(st, static_cast<int>(st->font));
  }
  // Text held back from the last step: the rest of a run after a
  // one-character font, more !Z codes, the text after a !Z list.
  auto held = [&](char **text, KWO_LONG len) {
    fill_step(st, step, set);
    step->text = *text;
    step->n = len;
    *text = nullptr;
    mark(from);
    return 1;
  };
  if (st->pending) return held(&st->pending, st->pending_len);
  if (st->z_cur) {
    emit_codes(st, step, set);
    mark(from);
    return 1;
  }
  // Tried only once z_cur is null, so that the text behind a !Z list follows its last code.
  if (st->after_z) return held(&st->after_z, st->after_z_len);
  bool changed = false, one_char = false;
  UCHAR flags = 0;
  for (;;) {
    if (st->cur >= end) {
      // Commands at the end of the string that moved the position still yield one step without
      // text. The next call finds no change and ends.
      if (!changed) return 0;
      fill_step(st, step, set);
      step->pos_changed = 1;
      mark(from);
      return 1;
    }
    Token t;
    const char *next = parse_command(st->cur, end, &t, false);
    const bool changer = t.kind == T_LEVEL || t.kind == T_SUB || t.kind == T_RESTORE || t.kind == T_NEWLINE;
    // A second position change closes the step before being applied. cur still stands at that
    // command, so the next call parses it again.
    if (changer && changed) {
      fill_step(st, step, set);
      step->pos_changed = 1;
      mark(from);
      return 1;
    }
    st->cur = const_cast<char *>(next);
    switch (t.kind) {
      case T_LEVEL:
        st->level = static_cast<short>(t.value);
        // A new level cancels the sub-level: "!E!U" ends at plain level 5, while "!U!E" keeps
        // both.
        st->sub_level = 2;
        changed = true;
        break;
      case T_SUB:
        st->sub_level = static_cast<short>(t.value);
        changed = true;
        break;
      case T_SAVE:
        // Depth 7 means that eight entries are in use. Moving cur to the end makes later calls
        // stop as well.
        if (st->save_depth >= 7) {
          hersh_error("Too many saves");
          st->cur = const_cast<char *>(end);
          return 0;
        }
        // pen_x is right only if the caller has written back the pen of the previous step.
        st->saves[++st->save_depth] = {st->pen_x, st->level, st->sub_level, st->line};
        break;
      case T_RESTORE: {
        if (st->save_depth < 0) {
          hersh_error("Restore without save");
          st->cur = const_cast<char *>(end);
          return 0;
        }
        // Brings back pen, level, sub-level and line. The font is not part of a save and stays as
        // it is.
        const KWO_TEXT_SAVED_PEN &s = st->saves[st->save_depth--];
        st->pen_x = s.pen_x;
        st->level = s.level;
        st->sub_level = s.sub_level;
        st->line = s.line;
        changed = true;
        break;
      }
      case T_INITFONT:
        st->font = 0;
        // Font 0 stands for the string's initial font, which KWO_hershFontCallback resolves.
        callback(st, 0);
        break;
      case T_NEWLINE:
        ++st->line;
        st->pen_x = 0;
        st->level = 4;
        st->sub_level = 2;
        changed = true;
        break;
      case T_FONT:
        st->font = t.value;
        callback(st, t.value);
        if (t.value == 9 || t.value == 20) flags |= 0x02;
        break;
      case T_ONECHAR:
        // st->font is left alone, so it still names the font to go back to after the one
        // character.
        callback(st, t.value);
        one_char = true;
        flags |= 0x02;
        break;
      case T_HEX: st->mode |= 0x02; break;
      case T_TEXT: {
        if (t.len == 0) break;
        step->line = st->line;
        if (st->mode & 0x02) {
          st->mode &= ~0x02;
          const char *close = static_cast<const char *>(std::memchr(t.text, ')', static_cast<size_t>(t.len)));
          if (t.text[0] != '(' || !close) {
            hersh_error("Parentheses required for !Z");
            st->cur = const_cast<char *>(end);
            return 0;
          }
          int run = 0;
          // The whole list is checked before any code is emitted: "(12345678)" passes, nine digits
          // in a row do not.
          for (const char *q = t.text + 1; q < close; ++q) {
            run = is_hex(*q) ? run + 1 : 0;
            if (run > 8) {
              hersh_error("!Z hexadecimal value too large");
              st->cur = const_cast<char *>(end);
              return 0;
            }
          }
          st->z_cur = t.text + 1;
          st->z_end = close;
          // For "!Z(41,42)abc" the codes come first, and "abc", with rest = 3, is kept for a later
          // call.
          const KWO_LONG rest = static_cast<KWO_LONG>(t.text + t.len - (close + 1));
          if (rest > 0) {
            st->after_z = const_cast<char *>(close + 1);
            st->after_z_len = rest;
          }
          if (one_char) st->mode |= kRestoreFont;
          emit_codes(st, step, set);
          step->flags |= flags;
          mark(from);
          return 1;
        }
        fill_step(st, step, set);
        step->text = const_cast<char *>(t.text);
        step->n = t.len;
        step->flags = flags;
        if (one_char) {
          KWO_LONG pos = 0;
          KWO_hersh_WalkString(t.text, t.len, &pos);
          // The walk moved pos past the first character. The rest of the run is held back only if
          // there is one.
          if (pos > 0 && pos < t.len) {
            step->n = pos;
            st->pending = const_cast<char *>(t.text + pos);
            st->pending_len = t.len - pos;
          }
          st->mode |= kRestoreFont;
        }
        mark(from);
        return 1;
      }
    }
  }
}

void KWO_hershFontCallback(void *pair, int font) {
  auto *p = static_cast<KWO_HERSH_FONT_PAIR *>(pair);
  p->current = font ? font : p->initial;
  KWO_hersh_LoadFont(p->current);
}

// Copies the text without its commands: "a!Ub!!" becomes "ab!". A "!" that ends the string is
// dropped.
void KWO_GraphTextStripCommands(const char *text, char *buf, int size) {
  int n = 0;
  auto put = [&](char c) {
    // One byte is kept for the terminator, so size 4 takes at most 3 characters. The message does
    // not return, so the write below stays in bounds.
    if (n >= size - 1) KWO_Message(KWO_M_STRING_TOO_LONG, MSG_LONGJMP, "Graphics text");
    buf[n++] = c;
  };
  for (const char *p = text; *p;) {
    if (*p != '!') {
      put(*p++);
      continue;
    }
    if (!p[1]) break;
    if (p[1] == '!') {
      put('!');
      p += 2;
      continue;
    }
    const bool two_digit = (p[1] == '1' || p[1] == '2') && p[2];
    p += two_digit ? 3 : 2;
  }
  if (size > 0) buf[n] = '\0';
}

}  // extern "C"

namespace {

// The font in force when the last string ended; it becomes the initial font of the next one.
int g_active_font = 3;


}  // namespace

namespace kwo_dg {
void set_drawing_text(int on);
}

// Draws the string, or only measures it when the size is negative, and answers the final pen x
// scaled by o.
extern "C" double KWO_hershDrawText(KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *ta, const char *s) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  const std::string copy = s ? s : "";
  KWO_HERSH_FONT_PAIR pair{g_active_font, g_active_font};
  KWO_hersh_LoadFont(pair.current);
  // Scale from character units to a fraction of the device's width.
  const double o = static_cast<double>(dev->x_ch_size) / dev->x_vsize * std::fabs(ta->size);
  const double m = KWO_hersh_GetMSize(0);
  // Walks the steps from the string's initial font; each step's pen x is
  // written back by fn.
  auto walk = [&](auto fn) {
    std::string text = copy;
    KWO_TEXT_FORMAT_STATE st;
    // Nothing is copied here, so the local string must live as long as the state. Each walk
    // restarts from the initial font, so measuring has no effect on drawing.
    KWO_hersh_FormatInit(&st, text.data(), static_cast<KWO_LONG>(text.size()), &pair, KWO_hershFontCallback, 1, 0,
                         MSG_LONGJMP, nullptr);
    pair.current = pair.initial;
    KWO_hersh_LoadFont(pair.current);
    KWO_TEXT_STEP step;
    while (KWO_hersh_FormatNext(&st, &step, 1)) st.pen_x = fn(step);
    return st.pen_x;
  };
  double width = 0.0;
  if (ta->size < 0 || ta->alignment != 0) {
    width = walk([&](const KWO_TEXT_STEP &step) {
      KwoHershCodesRun g((step.flags & 0x01) != 0);
      double box[8];
      KWO_hershStringExtent(pair.current, step.text, step.n, 0, box);
      return step.pen_x + step.size * box[2];
    });
    if (ta->size < 0) {
      g_active_font = pair.current;
      return o * width;
    }
  }
  const double ang = ta->orientation * 3.14159265358979323846 / 180.0;
  const double ca = std::cos(ang), sa = std::sin(ang);
  // Alignment 0.5 moves the text back by half its width and 1 by all of it, in character units,
  // before scaling and rotation.
  const double shift = -ta->alignment * width;
  const int plane = static_cast<int>(ta->axes & 7);
  const double aspect = dev->aspect;
  auto transform = [&](double cx, double cy, KWO_GR_PT *out) {
    const double x = (cx + shift) * o, y = cy * o;
    const double xr = ca * x - sa * y, yr = sa * x + ca * y;
    double v[3] = {0, 0, 0};
    switch (plane) {
      case 1: v[0] = xr, v[2] = yr; break;
      case 2: v[1] = xr, v[2] = yr; break;
      case 3: v[1] = xr, v[0] = yr; break;
      case 4: v[2] = xr, v[0] = yr; break;
      case 5: v[2] = xr, v[1] = yr; break;
      default: v[0] = xr, v[1] = yr;
    }
    // Lengths are fractions of the device's width, so whichever text axis lands on y needs the
    // aspect factor.
    v[1] *= aspect;
    out->f = {static_cast<float>(pos->x + v[0]), static_cast<float>(pos->y + v[1]), static_cast<float>(pos->z + v[2]),
              1.0f};
  };
  const double end = walk([&](const KWO_TEXT_STEP &step) {
    struct Drawing {
      Drawing() { kwo_dg::set_drawing_text(1); }
      ~Drawing() { kwo_dg::set_drawing_text(0); }
    } drawing;
    KwoHershCodesRun g((step.flags & 0x01) != 0);
    double pen = step.pen_x;
    KWO_LONG at = 0;
    for (;;) {
      const KWO_LONG code = KWO_hersh_WalkString(step.text, step.n, &at);
      if (at < 0) break;
      int w, gy;
      float gs;
      // A zero code is drawn as 32, because code 0 asks KWO_hersh_GetGlyph for the next point of
      // the current glyph.
      int n = KWO_hersh_GetGlyph(code ? static_cast<int>(code) : 32, &w, &gy, &gs);
      const double P = step.size * gs / m;
      KWO_GR_PT prev, cur;
      bool have = false;
      while (n-- > 0) {
        int x, y;
        const int move = KWO_hersh_GetGlyph(0, &x, &y, &gs);
        if (move < 0) break;
        transform(pen + x * P, step.offset + y * P, &cur);
        // A non-zero move only repositions. The first point of a glyph never draws, since it has
        // no predecessor.
        if (!move && have) {
          KWO_GR_PT a = prev, b = cur;
          KWO_GraphDrawLine(&a, &b, attr, KWO_COORD_NORMAL, 0);
        }
        prev = cur;
        have = true;
      }
      pen += w * P;
    }
    return pen;
  });
  g_active_font = pair.current;
  return o * end;
}
