// Stroke fonts: the font file loader (every offset, count and stroke index
// checked against the file and the buffers), glyph access, the character
// walker (one byte, UTF-8 or four-byte codes) and string extents.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/files.h"
#include "kwo/hershey.h"

namespace {

// Each entry is 8 bytes, a big-endian offset and a length word, so the directory fills the first
// 320 bytes of the file. The font number is the index.
constexpr int kDirEntries = 40;
constexpr int kDirBytes = 8 * kDirEntries;
constexpr int kMaxStrokeBytes = 8562;
constexpr int kMaxWords = kMaxStrokeBytes / 2;

// count and index are in 16-bit stroke words, not bytes; index is the glyph's first word in the
// stroke buffer.
struct CharEntry {
  UCHAR count, width;
  uint16_t index;
};

struct FontState {
  std::string path;              // set by KWO_hershSetFontFile, else the installation's file
  std::vector<UCHAR> file;       // the whole font file once read
  bool read = false;
  // Negative means no font: -1 as read from the file, -2 once its absence has been reported, so
  // the message is not repeated until the file is read again.
  int32_t dir_off[kDirEntries];
  uint32_t dir_len[kDirEntries];
  // 0 means no font is in the buffers; loadable fonts are numbered 3 to 39.
  int loaded = 0;
  bool eight_bit = false;
  CharEntry table[224];
  uint16_t strokes[kMaxWords];
  int nwords = 0;
  // Glyph cursor.
  int cursor = 0, remain = 0, offset = 0;
};
FontState g_font;

// How a character starting with each byte is read: 0 as one byte, 1 as UTF-8, 2 as a four-byte
// code.
signed char g_lead[256];
// -2 marks a lead table that has not been built; the first walk then builds the UTF-8 one.
int g_code_page = -2;
int g_drawing = 0;

void build_lead(int setting) {
  for (int b = 0; b < 256; ++b) {
    if (setting < 0) g_lead[b] = 0;
    else if (setting == 1) g_lead[b] = 2;
    else g_lead[b] = (b >= 0xC2 && b <= 0xF4) ? 1 : 0;
  }
  g_code_page = setting;
}

[[noreturn]] void damaged(const char *what) {
  std::string t = "font file " + g_font.path + " is damaged (" + what + ")";
  KWO_Message(KWO_M_HERSH_ERR, MSG_LONGJMP, t.c_str());
  // The message leaves by a long jump; the loop keeps the noreturn promise as far as the compiler
  // can tell.
  for (;;) {
  }
}

uint32_t be32(const UCHAR *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void read_file() {
  if (g_font.read) return;
  if (g_font.path.empty()) {
    const char *subdirs[] = {"resource", "fonts"};
    char buf[KWO_PATH_BUFSIZE];
    KWO_FilePathFromDist(0, buf, "hersh1", "chr", 2, subdirs);
    g_font.path = buf;
  }
  FILE *f = std::fopen(g_font.path.c_str(), "rb");
  if (!f) {
    std::string t = "unable to open the font file " + g_font.path;
    KWO_Message(KWO_M_HERSH_ERR, MSG_LONGJMP, t.c_str());
  }
  std::vector<UCHAR> data;
  UCHAR chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  const bool bad = std::ferror(f) != 0;
  // Closed before the error is raised, because the long jump would leave the stream open.
  std::fclose(f);
  if (bad) {
    std::string t = "unable to read the font file " + g_font.path;
    KWO_Message(KWO_M_HERSH_ERR, MSG_LONGJMP, t.c_str());
  }
  if (data.size() < static_cast<size_t>(kDirBytes)) damaged("short directory");
  for (int i = 0; i < kDirEntries; ++i) {
    g_font.dir_off[i] = static_cast<int32_t>(be32(&data[static_cast<size_t>(8 * i)]));
    g_font.dir_len[i] = be32(&data[static_cast<size_t>(8 * i + 4)]);
  }
  g_font.file.swap(data);
  // Set last: a file that fails a check leaves read false, and the next load tries it again.
  g_font.read = true;
}

// Loads font f (already in range and present) into the buffers; the
// buffers change only when the whole font checks out.
void load_checked(int f) {
  const size_t size = g_font.file.size();
  const int64_t off = g_font.dir_off[f];
  // The top bit of the length word selects the table size, 224 characters or 96; the low 28 bits
  // are the stroke length in bytes.
  const bool eight = (g_font.dir_len[f] & 0x80000000u) != 0;
  const int nch = eight ? 224 : 96;
  int64_t len = g_font.dir_len[f] & 0x0fffffff;
  // The sums are made in 64 bits so that large values from the file cannot wrap past the test. A
  // character table takes 4 bytes per character, 384 or 896 in all.
  if (off < kDirBytes || off + 4 * nch > static_cast<int64_t>(size)) damaged("character table outside the file");
  if (len > kMaxStrokeBytes) {
    KWO_Message(KWO_M_INTERR, MSG_INFO, "Font file vectors larger than buffer");
    // Shortened data is still usable as long as no glyph reaches past the cut; the check on each
    // entry below rejects the font otherwise.
    len = kMaxStrokeBytes;
  }
  if (off + 4 * nch + len > static_cast<int64_t>(size)) damaged("stroke data outside the file");
  const UCHAR *t = &g_font.file[static_cast<size_t>(off)];
  const UCHAR *s = t + 4 * nch;
  const int nwords = static_cast<int>(len / 2);
  auto word = [&](int i) { return static_cast<uint16_t>((s[2 * i] << 8) | s[2 * i + 1]); };
  CharEntry table[224];
  for (int c = 0; c < nch; ++c) {
    CharEntry e{t[4 * c], t[4 * c + 1], static_cast<uint16_t>((t[4 * c + 2] << 8) | t[4 * c + 3])};
    if (static_cast<int>(e.index) + e.count > nwords) damaged("glyph strokes outside the stroke data");
    // A first word without bit 0x4000 opens a two-word header. start_glyph reads both words, so a
    // count of 1 would take it into the next glyph.
    if (e.count > 0 && !(word(e.index) & 0x4000) && e.count < 2) damaged("glyph header cut short");
    table[c] = e;
  }
  // For a 96-character font the later entries keep old contents, which start_glyph cannot reach
  // because it masks the code to 127.
  std::memcpy(g_font.table, table, sizeof(CharEntry) * static_cast<size_t>(nch));
  for (int i = 0; i < nwords; ++i) g_font.strokes[i] = word(i);
  g_font.nwords = nwords;
  g_font.eight_bit = eight;
  // The cursor refers to the strokes just replaced, so a glyph in progress is ended.
  g_font.remain = 0;
  g_font.loaded = f;
}

// Seven-bit two's complement: 0x3F is 63, 0x40 is -64 and 0x7F is -1.
int sign7(int v) { return (v & 0x40) ? v - 128 : v; }

// Starts a glyph: the advance width and scale; answers the stroke words left.
int start_glyph(KWO_LONG code, int *width, float *scale) {
  if (!g_font.loaded) KWO_hersh_LoadFont(3);
  // The mask and the floor of 32 keep the table index in range for whatever code arrives. In a
  // 96-character font, code 233 becomes 105 and shows as the letter i.
  KWO_LONG c = code & (g_font.eight_bit ? 255 : 127);
  if (c < 32) c = 32;
  const CharEntry &e = g_font.table[c - 32];
  *width = e.width;
  *scale = 1.0f;
  g_font.cursor = e.index;
  g_font.remain = e.count;
  g_font.offset = 0;
  // The optional header holds a scale in units of 0.002, so 500 means 1.0, and an offset taken
  // from both coordinates. It is skipped here, so remain counts only strokes. next_stroke applies
  // the offset but not the scale, which callers multiply in.
  if (g_font.remain > 0 && !(g_font.strokes[g_font.cursor] & 0x4000)) {
    *scale = static_cast<float>(static_cast<int16_t>(g_font.strokes[g_font.cursor]) * 0.002);
    g_font.offset = static_cast<int16_t>(g_font.strokes[g_font.cursor + 1]);
    g_font.cursor += 2;
    g_font.remain -= 2;
  }
  return g_font.remain;
}

int next_stroke(int *x, int *y) {
  if (g_font.remain <= 0) return -1;
  const uint16_t w = g_font.strokes[g_font.cursor++];
  --g_font.remain;
  *x = sign7((w >> 7) & 0x7f) - g_font.offset;
  *y = sign7(w & 0x7f) - g_font.offset;
  // Bit 14 is the answer, bits 13 to 7 are x and bits 6 to 0 are y: 0x4505 gives 1 with x 10 and y
  // 5 before the offset. The end of the glyph is -1, so callers test for a negative value.
  return (w >> 14) & 1;
}

// Valid UTF-8 sequence at s (n bytes available): its code point and length,
// or length 0.
int utf8(const UCHAR *s, KWO_LONG n, KWO_LONG *code) {
  // The lead table lets only C2 to F4 through to here, so three ranges settle the length.
  const UCHAR b = s[0];
  const int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  if (n < len) return 0;
  KWO_LONG c = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (int i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (s[i] & 0x3F);
  }
  // Rejects overlong forms, surrogates and codes past 10FFFF. E2 82 AC passes as 0x20AC, while E0
  // 80 80 would give 0 in three bytes and fails.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  *code = c;
  return len;
}

}  // namespace

extern "C" {

void KWO_hershSetFontFile(const char *path) {
  // Only noted here; the file is opened at the next load. Clearing loaded makes that load happen
  // even for the same font number.
  g_font.path = path ? path : "";
  g_font.file.clear();
  g_font.read = false;
  g_font.loaded = 0;
  g_font.remain = 0;
}

void KWO_hersh_LoadFont(int font) {
  if (font < 3 || font > 39) font = 3;
  if (font == g_font.loaded) return;
  read_file();
  const int32_t off = g_font.dir_off[font];
  if (off == -1) {
    char t[64];
    std::snprintf(t, sizeof t, "No such font: %d", font);
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_RET, t);
    g_font.dir_off[font] = -2;
    font = 3;
  } else if (off < 0) {
    font = 3;
  }
  // Tested again because the fallback may have changed the number to 3, which may already be
  // loaded.
  if (font == g_font.loaded) return;
  // Font 3 is the substitute for the others, so its own absence cannot be made good.
  if (g_font.dir_off[font] < 0) damaged("font 3 missing");
  load_checked(font);
}

int KWO_hersh_GetGlyph(int code, int *a, int *b, float *scale) {
  // Two calls in one: a nonzero code starts a glyph, with the width in a and the stroke words left
  // as the answer; code 0 fetches the next point into a and b. The cursor is shared, so starting
  // another glyph abandons the current one.
  if (code != 0) {
    *b = 0;
    return start_glyph(code, a, scale);
  }
  return next_stroke(a, b);
}

int KWO_hersh_GetMSize(int set) { return set == 0 ? 19 : set == 1 ? 24 : 0; }

void KWO_hersh_SetCodePage(int setting) {
  if (setting == g_code_page) return;
  build_lead(setting);
}

void KWO_hershInitLeadBytes(void) {
  if (g_code_page != 0) build_lead(0);
}

int KWO_hershIsDrawingText(void) { return g_drawing; }

KWO_LONG KWO_hersh_WalkString(const char *text, KWO_LONG length, KWO_LONG *pos) {
  if (g_code_page == -2) build_lead(0);
  // The end of the text and a malformed sequence both set pos to -1. Callers must test pos, not
  // the code, since a four-byte code may itself be negative.
  if (!text || *pos < 0 || *pos >= length) {
    *pos = -1;
    return -1;
  }
  const UCHAR *s = reinterpret_cast<const UCHAR *>(text) + *pos;
  const KWO_LONG left = length - *pos;
  switch (g_lead[s[0]]) {
    case 1: {
      KWO_LONG code = 0;
      const int n = utf8(s, left, &code);
      if (!n) break;
      *pos += n;
      return code;
    }
    case 2: {
      if (left < 4) break;
      // Least significant byte first: 41 00 00 00 is code 65.
      const uint32_t v = static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) |
                         (static_cast<uint32_t>(s[2]) << 16) | (static_cast<uint32_t>(s[3]) << 24);
      *pos += 4;
      return static_cast<KWO_LONG>(v);
    }
    default: ++*pos; return s[0];
  }
  *pos = -1;
  return -1;
}

void KWO_hershStringExtent(int font, const char *text, KWO_LONG length, int set, double box[8]) {
  KWO_hersh_LoadFont(font);
  const int m = KWO_hersh_GetMSize(set);
  // Scales font units so that the font's M size becomes 1; sets without a size use 19.
  const double k = 1.0 / (m ? m : 19);
  const bool empty = length <= 0 || !text;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0, adv = 0;
  bool have = false;
  auto extend = [&](double x, double y) {
    // The first point seeds the limits, so the zeros they start with do not pull the origin into
    // the box.
    if (!have) {
      xmin = xmax = x, ymin = ymax = y, have = true;
      return;
    }
    xmin = std::min(xmin, x), xmax = std::max(xmax, x);
    ymin = std::min(ymin, y), ymax = std::max(ymax, y);
  };
  // The vertical extent of "W" stands in for glyphs without strokes.
  auto w_rows = [&](double *lo, double *hi) {
    int w, x, y;
    float sc;
    // This restarts the shared glyph cursor, so it may run only when the caller has no strokes
    // left to read.
    int n = start_glyph('W', &w, &sc);
    *lo = *hi = 0;
    for (bool first = true; n-- > 0 && next_stroke(&x, &y) >= 0; first = false) {
      *lo = first ? y * sc : std::min(*lo, y * static_cast<double>(sc));
      *hi = first ? y * sc : std::max(*hi, y * static_cast<double>(sc));
    }
  };
  if (empty) {
    double lo, hi;
    w_rows(&lo, &hi);
    extend(0, lo);
    extend(0, hi);
  } else {
    KWO_LONG pos = 0;
    for (;;) {
      const KWO_LONG code = KWO_hersh_WalkString(text, length, &pos);
      // A malformed sequence stops the measuring; the characters before it still count.
      if (pos < 0) break;
      int w, x, y;
      float sc;
      int n = start_glyph(code ? code : 32, &w, &sc);
      // A glyph without strokes, such as a space, spans its advance width, so leading and trailing
      // blanks widen the box.
      if (n == 0) {
        double lo, hi;
        w_rows(&lo, &hi);
        extend(adv, lo);
        extend(adv + w * static_cast<double>(sc), hi);
      }
      while (n-- > 0 && next_stroke(&x, &y) >= 0) extend(adv + x * static_cast<double>(sc), y * static_cast<double>(sc));
      adv += w * static_cast<double>(sc);
    }
  }
  // The height is at least 1: with size 19 a ymax of 38 gives 2.0, while 12 would give 0.63 and is
  // raised to 1.0. box[6] and box[7] keep the limits unadjusted.
  box[0] = std::max(1.0, ymax * k);
  box[1] = ymin < 0 ? ymin * k : 0.0;
  box[3] = 0.0;
  // An empty string has no width, but the height and depth above still come from the rows of W.
  if (empty) {
    box[2] = box[4] = box[5] = box[6] = box[7] = 0.0;
    return;
  }
  box[2] = adv * k;
  box[4] = xmin * k;
  box[5] = xmax * k;
  box[6] = ymax * k;
  box[7] = ymin * k;
}

}  // extern "C"

namespace kwo_dg {
void set_drawing_text(int on) { g_drawing = on; }
}  // namespace kwo_dg
