// The window-system layer of the window and printer devices (win_toolkit.h).
#include "win_toolkit.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "kwo/dgraphics.h"
#include "win_present.h"
#include "wintoolkit/gview_dialogs.h"
#include "wintoolkit/monitors.h"

// Opens fonts, measures and renders text, samples image patterns, reports the display and runs
// outside programs for printing. A font string is parsed by KWO_WinFontCreate, resolved to a file
// through fontconfig and opened with FreeType; the resulting Font holds the face that text_width
// and text_render load glyphs into, until font_free closes it. Printing finds a destination with
// default_destination and passes the file to lp through lp_submit. The FreeType library, display
// record, stock font and clipboard image are function statics made on first use and shared by all
// callers.
extern char **environ;

namespace kwo_win {

namespace {

FT_Library ft_lib() {
  static FT_Library lib = nullptr;
  static bool tried = false;
  // A failed start is remembered as well: later calls return null without trying again.
  if (!tried) {
    tried = true;
    if (FT_Init_FreeType(&lib)) lib = nullptr;
  }
  return lib;
}

// The file and face index fontconfig chooses for a family, weight and slant.
bool match_file(const std::string &family, int weight, int italic, std::string *path, int *index) {
  if (!fc_ready()) return false;
  FcPattern *pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
  // A weight of 0 is left out of the pattern, so the configuration's default decides.
  if (weight > 0) FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
  if (italic) FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ITALIC);
  // Both substitutions have to run before the match: the first applies the user's configuration
  // rules, the second fills in what is still unset.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  // Fontconfig returns the nearest font it has, so success does not mean that the requested family
  // was found. Callers that need a certain family must check the face itself.
  FcPattern *m = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  if (!m) return false;
  FcChar8 *file = nullptr;
  int idx = 0;
  // The string belongs to m, so it is copied to path before m is destroyed.
  const bool ok = FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    *path = reinterpret_cast<const char *>(file);
    if (FcPatternGetInteger(m, FC_INDEX, 0, &idx) != FcResultMatch) idx = 0;
    *index = idx;
  }
  FcPatternDestroy(m);
  return ok;
}

// Opens the face of a font record at its height and measures it. Heights
// follow the font-string convention: positive the cell height, negative
// the character height, 0 the default of 16 pixels of cell.
// family_check, when given, is the family name the file's face must have.
// linear_advance measures the average width from the unhinted advance,
// rounded, without running the face's hinting programs: for a face whose
// hinting leaves advances alone (the stock face) it is the same width.
bool open_face_file(Font *f, const std::string &path, int index, const char *family_check = nullptr,
                    bool linear_advance = false) {
  FT_Library lib = ft_lib();
  FT_Face face = nullptr;
  if (!lib || FT_New_Face(lib, path.c_str(), index, &face)) return false;
  // Bold and italic faces are refused too, since one family name can cover several styles.
  if (family_check && (!face->family_name || std::strcmp(face->family_name, family_check) != 0 ||
                       (face->style_flags & (FT_STYLE_FLAG_BOLD | FT_STYLE_FLAG_ITALIC)))) {
    FT_Done_Face(face);
    return false;
  }
  FT_Size_RequestRec req{};
  const int h = f->height == 0 ? 16 : std::abs(f->height);
  // Sizes are in 26.6 fixed point, 64 units to the pixel: a height of -12 asks for a nominal size
  // of 12 pixels, or 768 units.
  req.type = f->height < 0 ? FT_SIZE_REQUEST_TYPE_NOMINAL : FT_SIZE_REQUEST_TYPE_CELL;
  req.height = static_cast<FT_Long>(h) << 6;
  if (FT_Request_Size(face, &req)) {
    FT_Done_Face(face);
    return false;
  }
  // The record is first changed here, after every step that can fail, so the caller can try
  // another file with the same record. From now on it owns the face.
  f->ft = face;
  const FT_Size_Metrics &sm = face->size->metrics;
  // Both are rounded up so that glyphs fit the cell: 700 units (10.9 pixels) give 11. FreeType's
  // descender is negative below the baseline, hence the sign change.
  f->ascent = static_cast<int>((sm.ascender + 63) >> 6);
  f->descent = static_cast<int>((-sm.descender + 63) >> 6);
  // The part of the cell beyond the character height, never negative.
  f->internal_leading = std::max(0, f->ascent + f->descent - static_cast<int>(sm.y_ppem));
  int adv = 0;
  if (!FT_Load_Char(face, 'x', linear_advance ? FT_LOAD_NO_HINTING : FT_LOAD_DEFAULT))
    adv = static_cast<int>((face->glyph->advance.x + 32) >> 6);
  // A face without a usable 'x' gets half its horizontal size as average width.
  f->avg_width = adv > 0 ? adv : static_cast<int>(sm.x_ppem) / 2;
  return true;
}

bool open_face(Font *f, const std::string &family) {
  std::string path;
  int index = 0;
  return match_file(family, f->weight, f->italic, &path, &index) && open_face_file(f, path, index);
}

struct Modifier {
  const char *name;
  int which;  // 0 weight, 1 family, 2 quality, 3 pitch, 4 italic, 5 strikeout, 6 underline
  int value;
};
// Sorted by name: the search stops at the first entry greater than the modifier.
const Modifier kModifiers[] = {{"BOLD", 0, 700},    {"DECORATIVE", 1, 80}, {"DRAFT", 2, 1},    {"FIXED", 3, 1},
                               {"HEAVY", 0, 900},   {"ITALIC", 4, 1},      {"LIGHT", 0, 300},  {"MODERN", 1, 48},
                               {"PROOF", 2, 2},     {"ROMAN", 1, 16},      {"SCRIPT", 1, 64},  {"STRIKEOUT", 5, 1},
                               {"SWISS", 1, 32},    {"THIN", 0, 100},      {"UNDERLINE", 6, 1}, {"VARIABLE", 3, 2}};

// The endless loop keeps the [[noreturn]] promise whatever KWO_Message does. KWO_WinFontCreate
// relies on this when it uses hit right after the check for null.
[[noreturn]] void font_error(const char *what) {
  KWO_Message(KWO_M_MSWIN_ERR, MSG_LONGJMP, what);
  for (;;) {
  }
}

}  // namespace

bool fc_ready() {
  // The static initialiser runs FcInit once; its result, failure included, holds for the rest of
  // the process.
  static const bool ready = [] {
    // Never finalised at exit (see the font lookup of the device services).
    return FcInit() == FcTrue;
  }();
  return ready;
}

const Display &display() {
  static Display d;
  static bool asked = false;
  if (!asked) {
    // Set before the queries, so a nested call returns the record as it stands instead of starting
    // again.
    asked = true;
    // The primary virtual screen unless a presenter reports the real one.
    const std::vector<kwo_wt::Monitor> &mons = kwo_wt::virtual_monitors();
    if (!mons.empty()) {
      const kwo_wt::Monitor &m = mons[0];
      d.width = m.r.w;
      d.height = m.r.h;
      // Dots per inch to pixels per centimetre: 96 dpi gives about 37.8.
      d.px_cm = static_cast<float>(m.dpi / 2.54);
      d.work_x = m.work.x;
      d.work_y = m.work.y;
      d.work_w = m.work.w;
      d.work_h = m.work.h;
    }
    // This comes last so that whatever a presenter reports replaces the values set above.
    present_query_display(&d);
  }
  return d;
}

// Where the Debian font package puts the stock font.
constexpr const char *kStockFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

Font *stock_font() {
  static Font *f = nullptr;
  static bool tried = false;
  if (!tried) {
    // As in ft_lib, a failure is final: later calls return null. On success the one record is
    // shared for the life of the process, which is why font_free leaves it alone.
    tried = true;
    Font *n = new Font;
    n->face = "DEJAVU SANS MONO";
    n->height = -12;
    // Every session measures the stock font at start-up; reading the font
    // configuration for it costs more than the rest of the start-up, so the
    // file the font package installs is opened first, and the configuration
    // is read only when that file is missing or holds another face. Its
    // width is measured without the hinter, a third of this measuring.
    if (open_face_file(n, kStockFontFile, 0, "DejaVu Sans Mono", true) || open_face(n, "DejaVu Sans Mono"))
      f = n;
    else
      delete n;
  }
  return f;
}

// Samples the pattern at u, v, given in pattern pixels, with positions outside held at the nearest
// edge. The pattern must be at least one pixel wide and high, or the clamp ranges would be empty.
bool texture_sample(const KWO_GR_FILL *fill, double u, double v, double tv[3]) {
  const KWO_LONG pw = fill->extra.size.width, ph = fill->extra.size.height;
  // Any channel count other than 3 is read as one channel, and texel then gives the same value for
  // all three colours.
  const int ch = fill->channels == 3 ? 3 : 1;
  auto texel = [&](KWO_LONG tx, KWO_LONG ty, int k) -> double {
    return fill->value.pattern[(static_cast<size_t>(ty) * static_cast<size_t>(pw) + static_cast<size_t>(tx)) * ch +
                               (ch == 3 ? k : 0)];
  };
  if (fill->interp) {
    // Bilinear: with pw = 4 and u = 2.25, columns 2 and 3 are mixed with weights 0.75 and 0.25. In
    // the last column x1 equals x0, so nothing beyond the pattern is read.
    const double fu = std::clamp(u, 0.0, static_cast<double>(pw - 1)), fv = std::clamp(v, 0.0, static_cast<double>(ph - 1));
    const KWO_LONG x0 = static_cast<KWO_LONG>(fu), y0 = static_cast<KWO_LONG>(fv);
    const KWO_LONG x1 = std::min<KWO_LONG>(x0 + 1, pw - 1), y1 = std::min<KWO_LONG>(y0 + 1, ph - 1);
    const double ax = fu - x0, ay = fv - y0;
    for (int m = 0; m < 3; ++m)
      tv[m] = (texel(x0, y0, m) * (1 - ax) + texel(x1, y0, m) * ax) * (1 - ay) +
              (texel(x0, y1, m) * (1 - ax) + texel(x1, y1, m) * ax) * ay;
  } else {
    const KWO_LONG tx = std::clamp<KWO_LONG>(static_cast<KWO_LONG>(std::floor(u + 0.5)), 0, pw - 1);
    const KWO_LONG ty = std::clamp<KWO_LONG>(static_cast<KWO_LONG>(std::floor(v + 0.5)), 0, ph - 1);
    for (int m = 0; m < 3; ++m) tv[m] = texel(tx, ty, m);
  }
  // False means the sample is transparent, which needs all three channels below the threshold; a
  // threshold of 0 turns the test off. tv is filled in either case.
  return !(fill->transparent && tv[0] < fill->transparent && tv[1] < fill->transparent && tv[2] < fill->transparent);
}

void font_free(Font *f) {
  // The comparison opens the stock font if nobody has asked for it yet.
  if (!f || f == stock_font()) return;
  if (f->ft) FT_Done_Face(static_cast<FT_Face>(f->ft));
  delete f;
}

std::vector<uint32_t> code_points(const char *s) {
  std::vector<uint32_t> out;
  const auto *p = reinterpret_cast<const unsigned char *>(s);
  while (*p) {
    uint32_t c = *p;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    bool ok = true;
    for (int k = 1; k <= extra; ++k)
      if ((p[k] & 0xC0) != 0x80) ok = false;
    // A byte that does not start a proper sequence stands for itself, so Latin-1 text still yields
    // characters: 0xE9 followed by a plain letter gives code 0xE9.
    if (!ok || c >= 0xF8) extra = 0;
    if (extra) {
      // Strips the length bits from the lead byte, then appends six bits for each further byte. E2
      // 82 AC becomes 2, then 0x82, then 0x20AC.
      c &= 0x3F >> extra;
      for (int k = 1; k <= extra; ++k) c = (c << 6) | (p[k] & 0x3F);
    }
    out.push_back(c);
    p += extra + 1;
  }
  return out;
}

// Adds up the advances, each rounded to whole pixels just as text_render moves its pen; the two
// must agree or the text would not fit its buffer. Characters that fail to load add nothing.
int text_width(Font *f, const char *s) {
  if (!f || !f->ft || !s) return 0;
  FT_Face face = static_cast<FT_Face>(f->ft);
  long w = 0;
  for (uint32_t c : code_points(s))
    if (!FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO)) w += (face->glyph->advance.x + 32) >> 6;
  // The cap of 1048576 pixels keeps the result within int and limits the buffer that text_render
  // allocates.
  return static_cast<int>(std::min(w, 1L << 20));
}

// Fills cov with one byte per pixel, 0 or 1, in rows of *w from the top, which blit_mask can take
// with *w as its pitch. Without a font or text the sizes are 0 and cov is empty.
void text_render(Font *f, const char *s, std::vector<unsigned char> &cov, int *w, int *h) {
  *w = text_width(f, s);
  *h = f && f->ft ? f->ascent + f->descent : 0;
  cov.assign(static_cast<size_t>(*w) * static_cast<size_t>(*h), 0);
  if (!*w || !*h) return;
  FT_Face face = static_cast<FT_Face>(f->ft);
  int pen = 0;
  for (uint32_t c : code_points(s)) {
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap &b = g->bitmap;
    for (unsigned r = 0; r < b.rows; ++r) {
      // bitmap_top counts upwards from the baseline, which lies ascent rows below the top: with
      // ascent 11 and bitmap_top 9 the glyph starts in row 2.
      const int y = f->ascent - g->bitmap_top + static_cast<int>(r);
      if (y < 0 || y >= *h) continue;
      const unsigned char *src = b.buffer + static_cast<long>(r) * b.pitch;
      for (unsigned col = 0; col < b.width; ++col) {
        // bitmap_left can be negative, so a glyph may reach under its neighbour; what overhangs
        // the whole text is cut off.
        const int x = pen + g->bitmap_left + static_cast<int>(col);
        if (x < 0 || x >= *w) continue;
        // Monochrome rows hold eight pixels to a byte, highest bit first: column 10 is bit 5 of
        // byte 1. Other bitmaps count as set from 128 up.
        const bool on = b.pixel_mode == FT_PIXEL_MODE_MONO ? (src[col >> 3] >> (7 - (col & 7))) & 1 : src[col] >= 128;
        if (on) cov[static_cast<size_t>(y) * *w + x] = 1;
      }
    }
    if (f->underline || f->strikeout) {
      const int adv = static_cast<int>((g->advance.x + 32) >> 6);
      // The lines are drawn over each glyph's advance, so they run on unbroken through spaces. An
      // underline that would fall below the cell is left out.
      for (int k = 0; k < adv && pen + k < *w; ++k) {
        if (f->underline && f->ascent + 1 < *h) cov[static_cast<size_t>(f->ascent + 1) * *w + pen + k] = 1;
        if (f->strikeout) cov[static_cast<size_t>(f->ascent * 2 / 3) * *w + pen + k] = 1;
      }
    }
    pen += static_cast<int>((g->advance.x + 32) >> 6);
  }
}

// Returns the process's single clipboard image by reference, so a change made through it is seen
// by every later caller.
ClipImage &clipboard() {
  static ClipImage c;
  return c;
}

// Starts a program found through PATH, with its output and error text joined in one pipe. On
// success the caller owns *out_fd and must also wait for the returned process; on failure the
// result is -1 and *out_fd is untouched. argv needs at least the program name.
pid_t spawn_program(const std::vector<std::string> &argv, int *out_fd) {
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made as 1 and 2 do
  // not inherit the flag and stay open.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  // Reading from /dev/null, the program meets the end of input at once instead of waiting at the
  // terminal.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to drop its write end, or reading would never reach the end of the output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  *out_fd = fds[0];
  return pid;
}

int program_status(int status) {
  // 127 is the customary exit status for a program that could not be executed, so it is reported
  // as -1, like a failed spawn. A program ended by a signal gives 128.
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
  return 128;
}

int run_program(const std::vector<std::string> &argv, std::string *output) {
  int fd = -1;
  const pid_t pid = spawn_program(argv, &fd);
  if (pid < 0) return -1;
  char buf[4096];
  ssize_t n;
  std::string out;
  // The output is read to its end before waiting: a child blocked on a full pipe would never exit.
  // An interrupted read is repeated.
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  int status = 0;
  // Collects the child so that no zombie remains, again repeating after an interruption.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = out;
  return program_status(status);
}

std::string default_destination() {
  // LPDEST goes before PRINTER, and a variable that is set but empty is passed over. Only when
  // neither helps is lpstat run.
  for (const char *var : {"LPDEST", "PRINTER"}) {
    const char *v = std::getenv(var);
    if (v && *v) return v;
  }
  std::string out;
  if (run_program({"lpstat", "-d"}, &out) != 0) return "";
  // "system default destination: NAME"
  const size_t colon = out.find(':');
  if (colon == std::string::npos || out.find("default destination") == std::string::npos) return "";
  std::string name = out.substr(colon + 1);
  // With the line "system default destination: office", the text after the colon is trimmed to
  // "office". If only blanks follow, both erases together leave an empty name.
  name.erase(0, name.find_first_not_of(" \t"));
  name.erase(name.find_last_not_of(" \t\r\n") + 1);
  return name;
}

bool lp_submit(const std::string &dest, const std::string &title, const std::string &file, std::string *err,
               int copies, const std::vector<std::string> &options) {
  std::string out;
  std::vector<std::string> argv{"lp", "-d", dest};
  // One copy is what lp makes unasked.
  if (copies > 1) argv.insert(argv.end(), {"-n", std::to_string(copies)});
  for (const std::string &o : options) argv.insert(argv.end(), {"-o", o});
  // The "--" ends the options, so a file name that starts with a dash is still taken as a file.
  // Two copies for office give: lp -d office -n 2, then any -o options, then -t with the title, --
  // and the file.
  argv.insert(argv.end(), {"-t", title, "--", file});
  const int rc = kwo_print::run_job(argv, title, dest, &out);
  // A job the user cancelled in its status window is no error.
  if (rc == 0 || rc == kwo_print::kCancelled) return true;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  *err = rc < 0 ? std::string("lp could not be run") : (out.empty() ? "lp failed" : out);
  return false;
}

}  // namespace kwo_win

using kwo_win::Font;

extern "C" {

// Parses a name followed by modifiers, each after a star: "mono*bold*-12" gives the name MONO,
// weight 700 and height -12. A null string or a font that cannot be opened returns null; bad
// syntax goes to font_error. The caller owns the result and releases it with font_free.
Font *KWO_WinFontCreate(const char *s) {
  if (!s) return nullptr;
  Font f;
  const char *p = s;
  std::string name;
  while (*p && *p != '*') {
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
    // The limit is checked as characters arrive: at most 49 for the name and, below, 11 for a
    // modifier.
    if (name.size() >= 50) kwo_win::font_error("font name too long");
  }
  while (*p == '*') {
    ++p;
    std::string mod;
    while (*p && *p != '*') {
      mod += static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
      if (mod.size() >= 12) kwo_win::font_error("font modifier too long");
    }
    // An empty modifier ends the parsing, and whatever follows it is ignored.
    if (mod.empty()) break;
    // A modifier that starts like a number sets the height; its sign chooses between character and
    // cell height in open_face_file.
    if (std::isdigit(static_cast<unsigned char>(mod[0])) ||
        (mod[0] == '-' && mod.size() > 1 && std::isdigit(static_cast<unsigned char>(mod[1])))) {
      f.height = std::atoi(mod.c_str());
      continue;
    }
    const kwo_win::Modifier *hit = nullptr;
    for (const kwo_win::Modifier &m : kwo_win::kModifiers) {
      const int c = std::strcmp(m.name, mod.c_str());
      if (c == 0) hit = &m;
      if (c >= 0) break;
    }
    if (!hit) kwo_win::font_error("invalid font modifier");
    switch (hit->which) {
      case 0: f.weight = hit->value; break;
      // Pitch uses the two low bits and family the bits above, so each replaces only its own part:
      // SWISS then FIXED gives 32, then 33, in either order.
      case 1: f.pitch_family = (f.pitch_family & 3) | hit->value; break;
      case 2: f.quality = hit->value; break;
      case 3: f.pitch_family = (f.pitch_family & ~3) | hit->value; break;
      case 4: f.italic = 1; break;
      case 5: f.strikeout = 1; break;
      default: f.underline = 1; break;
    }
  }
  f.face = name;
  // Family names of the font string are matched without regard to case.
  if (!kwo_win::open_face(&f, name)) {
    KWO_Message(KWO_M_MSWIN_ERR, MSG_RET, "Unable to create font.");
    return nullptr;
  }
  return new Font(f);
}

void KWO_WinListFonts(void *, const char *pattern, KWO_VARIABLE *names, KWO_VARIABLE *count, int true_type) {
  std::vector<std::string> found;
  const std::string pat = pattern ? pattern : "";
  if (!pat.empty() && kwo_win::fc_ready()) {
    FcPattern *all = FcPatternCreate();
    FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, nullptr);
    FcFontSet *fs = FcFontList(nullptr, all, os);
    // Fontconfig lists a family once for each of its faces; the set lets each name through once.
    std::set<std::string> seen;
    const size_t star = pat.find('*');
    for (int i = 0; fs && i < fs->nfont; ++i) {
      FcChar8 *fam = nullptr;
      if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch || !fam) continue;
      const std::string face = reinterpret_cast<const char *>(fam);
      if (true_type) {
        FcChar8 *fmt = nullptr;
        if (FcPatternGetString(fs->fonts[i], FC_FONTFORMAT, 0, &fmt) != FcResultMatch || !fmt) continue;
        const std::string f = reinterpret_cast<const char *>(fmt);
        if (f != "TrueType" && f != "CFF") continue;
      }
      bool match;
      if (star != std::string::npos)
        match = star == 0 || face.find(pat.substr(0, star)) != std::string::npos;
      else
        match = face.size() <= pat.size() && strncasecmp(face.c_str(), pat.c_str(), face.size()) == 0;
      if (match && seen.insert(face).second) found.push_back(face);
    }
    if (fs) FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(all);
    std::sort(found.begin(), found.end());
  }
  // count and names are each optional, and the count is stored even when no names are wanted.
  if (count) {
    KWO_ALLTYPES v{};
    v.l = static_cast<KWO_LONG>(found.size());
    KWO_StoreScalar(count, TYP_LONG, &v);
  }
  if (!names) return;
  // With nothing found, names becomes a scalar string, not a vector without elements.
  if (found.empty()) {
    KWO_VARIABLE *e = KWO_StrToSTRING("");
    KWO_VarCopy(e, names);
    return;
  }
  KWO_VARIABLE *res = nullptr;
  auto *out = reinterpret_cast<KWO_STRING *>(
      KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(found.size()), KWO_ARR_INI_ZERO, &res));
  for (size_t i = 0; i < found.size(); ++i) KWO_StrStore(&out[i], found[i].c_str());
  KWO_VarCopy(res, names);
}

// Builds a 16 by 16 cursor from one 16-bit word per row, the highest bit leftmost. The hot spot is
// held inside the image, and the caller owns the result.
kwo_win::Cursor *KWO_WinCursorFromImage(const uint16_t *image, const uint16_t *mask, int hot_x, int hot_y) {
  if (!image) return nullptr;
  auto *c = new kwo_win::Cursor;
  c->kind = 3;
  c->hot_x = std::clamp(hot_x, 0, 15);
  c->hot_y = std::clamp(hot_y, 0, 15);
  // Without a mask the image serves as its own, so set bits become 1 and clear bits 0; the codes 2
  // and 3 cannot occur.
  if (!mask) mask = image;
  // An image bit draws black where the mask is set; where the mask is clear
  // the cursor is transparent, or inverts the screen when the image bit is set.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int ib = (image[y] >> (15 - x)) & 1, mb = (mask[y] >> (15 - x)) & 1;
      c->pixels[y * 16 + x] = static_cast<unsigned char>(mb ? (ib ? 1 : 2) : (ib ? 3 : 0));
    }
  return c;
}

int KWO_WinDefaultPrinterDC(char *buf, int size) {
  const std::string d = kwo_win::default_destination();
  if (d.empty()) return 0;
  // The return value tells whether a default printer exists, with or without a buffer; a name too
  // long for the buffer is cut.
  if (buf && size > 0) KWO_StrBase_strlcpy(buf, d.c_str(), static_cast<size_t>(size));
  return 1;
}

int KWO_WinPrintFile(const char *file) {
  const std::string dest = kwo_win::default_destination();
  if (dest.empty()) return 0;
  std::string err;
  // The file name doubles as the job title. Having no destination is not raised as an error: the
  // function has already returned 0.
  if (!kwo_win::lp_submit(dest, file, file, &err)) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, err.c_str());
  return 1;
}

}  // extern "C"
