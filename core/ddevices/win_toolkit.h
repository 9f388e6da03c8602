// The window-system layer the window and printer devices stand on: the
// display facts (a virtual screen when no display is in use), device fonts
// named by font strings and drawn by FreeType in one bit per pixel, font
// listing through fontconfig, cursors made from 16 x 16 images, the
// clipboard of the process and the CUPS print clients.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kwo.h"

struct KWO_GR_FILL_s;

namespace kwo_win {

struct Display {
  int width = 1920, height = 1080;  // pixels
  float px_cm = 96.0f / 2.54f;
  int frame_w = 0, frame_h = 0;     // outer minus client size of a window
  int depth = 24;
  int work_x = 0, work_y = 0, work_w = 1920, work_h = 1080;
};
// The display facts: the presenter's when a display is in use, else the
// virtual screen.
const Display &display();

// A device font made from a font string.
struct Font {
  std::string face;  // upper-cased name of the string
  int height = 0, weight = 0, italic = 0, underline = 0, strikeout = 0, quality = 0, pitch_family = 0;
  void *ft = nullptr;  // FT_Face
  int ascent = 0, descent = 0, avg_width = 0, internal_leading = 0;
};
// Starts fontconfig once (its tables are given back at exit); false when
// it cannot start.
bool fc_ready();
// The stock device font (DejaVu Sans Mono at a fixed pixel size).
Font *stock_font();
void font_free(Font *f);
// Code points of UTF-8 text; invalid bytes stand for themselves.
std::vector<uint32_t> code_points(const char *s);
// The extent of a string and its one-bit rendering (height ascent + descent,
// rows top-down, one byte per pixel).
int text_width(Font *f, const char *s);
void text_render(Font *f, const char *s, std::vector<unsigned char> &cov, int *w, int *h);

// The texel of a textured fill at image position (u, v): the nearest one,
// or bilinear between four with the fill's interpolation; its channels into
// tv (a one-channel texture's value three times). False when the fill's
// TRANSPARENT threshold leaves it out.
bool texture_sample(const KWO_GR_FILL_s *fill, double u, double v, double tv[3]);

// The cursor of a 16 x 16 image and mask: 256 entries, 0 transparent,
// 1 black, 2 white, 3 inverted; the hot spot clamped to 0..15.
struct Cursor {
  // 0 arrow, 1 crosshair, 2 standard id, 3 image; the device's windows
  // start with the crosshair.
  int kind = 1;
  int id = 0;
  unsigned char pixels[256] = {};
  int hot_x = 0, hot_y = 0;
};

// The in-process clipboard: the last copied picture (0x00RRGGBB rows) or
// text; one replaces the other.
struct ClipImage {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  std::string text;
  bool has_text = false;
};
ClipImage &clipboard();

// The CUPS default destination ($LPDEST, $PRINTER, else `lpstat -d`); empty
// when there is none.
std::string default_destination();
// Runs a program (searched on PATH) with arguments, output collected;
// answers the exit status, or -1 when it could not run.
int run_program(const std::vector<std::string> &argv, std::string *output);
// Starts a program (searched on PATH), standard input from /dev/null, its
// output and errors into a pipe whose reading end comes back in out_fd;
// the child's id, or -1 when it could not start.
pid_t spawn_program(const std::vector<std::string> &argv, int *out_fd);
// What run_program answers for a child's wait status.
int program_status(int status);
// Sends copies of a file to a destination with `lp` (each option after
// "-o"); false with the message in err.
bool lp_submit(const std::string &dest, const std::string &title, const std::string &file, std::string *err,
               int copies = 1, const std::vector<std::string> &options = {});

}  // namespace kwo_win

extern "C" {
// Parses a font string (name*modifier*...) and makes the font; NULL for a
// NULL string or a font that cannot be made (printed). Parse errors jump.
KWO_EXPORT kwo_win::Font *KWO_WinFontCreate(const char *font_string);
// The names of the fonts matching a pattern into names (string array, or an
// empty string when none) and their number into count.
KWO_EXPORT void KWO_WinListFonts(void *dc, const char *pattern, KWO_VARIABLE *names, KWO_VARIABLE *count,
                                 int true_type);
KWO_EXPORT kwo_win::Cursor *KWO_WinCursorFromImage(const uint16_t *image, const uint16_t *mask, int hot_x, int hot_y);
// Sends a file unchanged to the default printer: 0 when there is none,
// 1 when submitted; a failing `lp` is an error with its text.
KWO_EXPORT int KWO_WinPrintFile(const char *file);
// The default destination's name into buf; 0 when there is none.
KWO_EXPORT int KWO_WinDefaultPrinterDC(char *buf, int size);
// Copies (print 0) or prints a window's picture.
KWO_EXPORT void KWO_GrWinCopyToClipboard(int window_index, int print);
}
