// The PCL device: pages rendered into a 1-bit bitmap (or cyan, magenta and
// yellow planes in colour) and written as PCL raster graphics, plain,
// compressed (run-length or TIFF PackBits per row) or as positioned runs.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dgraphics/dgraphics_int.h"
#include "filedev.h"

namespace {

// Each colour axis has 17 grid points. The entry for point (r, g, b) is at r * 289 + g * 17 + b,
// 289 being 17 * 17, and the three ink planes follow each other at multiples of kTable.
constexpr int kGrid = 17, kTable = kGrid * kGrid * kGrid;  // 4913 entries per plane

struct PclState {
  bool page_has_output = false;
  // Offsets are in units of 1/300 inch whatever the resolution, so the defaults are half an inch
  // and one inch. optimize picks the writer in end_page (0 plain, 1 compressed, 2 runs) and is an
  // array index in device_help, so it must stay within 0 to 2.
  int optimize = 0, resolution = 300, landscape = 0, x_offset = 150, y_offset = 300, page = 0;
  bool color = false;
  // Geometry, dither settings and bit masks common to the planes. Its data pointer stays unset;
  // plane_bitmap fills it in on a copy.
  KWO_RASTER_BITMAP bm{};
  std::vector<UCHAR> planes[3];  // mono: planes[0] only
  bool have_pages = false;
  std::string line;  // the 72-byte output buffer
  UCHAR correction[3 * kTable];
  bool correction_made = false;  // the built-in table is made on its first use
};
PclState g;
kwo_fd::OutFile g_out;
KWO_GR_DEVICE &dev();

// The built-in colour correction. Each plane's ink grows linearly with the
// missing amount of its complementary component (cyan with 1 - r, magenta
// with 1 - g, yellow with 1 - b), at most 90 levels for cyan and 122 for
// magenta and yellow, so that the three inks of black balance to a neutral
// grey of levels 165, 133, 133. Reds are warmed: with full red the magenta
// ink falls to 87 levels and the yellow ink rises to 151 (pure red prints as
// levels 255, 168, 104). White needs no ink (255).
void builtin_correction(UCHAR *t) {
  for (int ri = 0; ri < kGrid; ++ri)
    for (int gi = 0; gi < kGrid; ++gi)
      for (int bi = 0; bi < kGrid; ++bi) {
        // Grid point k stands for 16 * k, except that the last is 255 instead of 256, so that full
        // brightness falls exactly on a grid point. correct_color relies on the same spacing.
        auto comp = [](int k) { return (k == kGrid - 1 ? 255 : 16 * k) / 255.0; };
        const double r = comp(ri), gg = comp(gi), b = comp(bi);
        const double ink[3] = {90.0 * (1 - r), (122.0 - 35.0 * r) * (1 - gg), (122.0 + 29.0 * r) * (1 - b)};
        const int at = ri * 289 + gi * 17 + bi;
        for (int p = 0; p < 3; ++p) t[p * kTable + at] = static_cast<UCHAR>(255 - std::lround(ink[p]));
      }
}

// The colour correction in use: the built-in one until SET_COLORMAP gives
// another. (Made when first needed: start-up would otherwise spend more on
// it than on anything else the device does.)
const UCHAR *correction_table() {
  // SET_COLORMAP sets the same flag, which keeps the built-in table from overwriting one given
  // before the first use.
  if (!g.correction_made) {
    builtin_correction(g.correction);
    g.correction_made = true;
  }
  return g.correction;
}

void reset_bitmap() {
  std::memset(&g.bm, 0, sizeof g.bm);
  g.bm.width = 2100;
  g.bm.height = 1500;
  g.bm.bytes_per_row = 263;
  g.bm.dash_unit = 1;
  g.bm.dither_method = 2;
  for (int i = 0; i < 8; ++i) g.bm.bit_masks[i] = static_cast<UCHAR>(0x80 >> i);
}

// ---- byte output ----

void write(const void *data, size_t n) {
  const char *p = static_cast<const char *>(data);
  while (n) {
    // The buffer is filled to exactly 72 bytes before it is passed on. With 70 bytes waiting, a
    // write of 5 sends 2 along with them and leaves 3 for later.
    const size_t take = std::min(n, 72 - g.line.size());
    g.line.append(p, take);
    p += take;
    n -= take;
    if (g.line.size() == 72) {
      kwo_fd::raw(g_out, g.line.data(), 72);
      g.line.clear();
    }
  }
}
void writef(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void writef(const char *fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length of the whole text even when it was cut, or a negative number on
  // failure; the clamp makes these the 255 bytes that buf can hold and nothing.
  write(buf, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}
void write_out_line() {
  if (!g.line.empty() && g_out.open) kwo_fd::raw(g_out, g.line.data(), g.line.size());
  g.line.clear();
}

// ---- rows ----

int n_planes() { return g.color ? 3 : 1; }

// The copy borrows the plane's memory, so it holds only until the plane is reallocated or freed.
// Make it after begin_page and use it at once.
KWO_RASTER_BITMAP plane_bitmap(int p) {
  KWO_RASTER_BITMAP b = g.bm;
  b.data = g.planes[p].data();
  return b;
}

KWO_LONG trimmed(const UCHAR *row, KWO_LONG n) {
  while (n > 0 && row[n - 1] == 0) --n;
  return n;
}

// Calls emit(row bytes, length, letter) for every output row of the page.
template <typename F> void for_each_row(F emit) {
  const int np = n_planes();
  // In PCL a V transfer stays on the same row for the next plane and W ends the row. Cyan and
  // magenta therefore go out with V, and yellow, or the single plane of a mono page, with W.
  auto letter = [&](int p) { return np == 3 && p < 2 ? 'V' : 'W'; };
  if (!g.landscape) {
    for (KWO_LONG y = g.bm.height - 1; y >= 0; --y)
      for (int p = 0; p < np; ++p) {
        const UCHAR *row = g.planes[p].data() + static_cast<size_t>(y) * g.bm.bytes_per_row;
        emit(row, trimmed(row, g.bm.bytes_per_row), letter(p));
      }
    return;
  }
  // A landscape page is turned in strips, 32 page columns becoming 32 output rows as long as the
  // page is high, which avoids a second bitmap of full size.
  std::vector<UCHAR> strip[3];
  KWO_RASTER_BITMAP s[3];
  for (int p = 0; p < np; ++p) {
    s[p] = g.bm;
    s[p].width = g.bm.height;
    s[p].height = 32;
    s[p].bytes_per_row = (g.bm.height + 7) / 8;
    s[p].flags = 0;
    strip[p].assign(static_cast<size_t>(32) * s[p].bytes_per_row, 0);
    s[p].data = strip[p].data();
  }
  for (KWO_LONG a = 0; a < g.bm.width; a += 32) {
    for (int p = 0; p < np; ++p) {
      KWO_RASTER_BITMAP src = plane_bitmap(p);
      KWO_BitmapLandscape(&src, &s[p], a);
    }
    // The last strip may reach past the page: with a width of 2100 it starts at column 2080, and
    // only 20 of its rows are sent.
    for (KWO_LONG k = 0; k < 32 && a + k < g.bm.width; ++k)
      for (int p = 0; p < np; ++p) {
        const UCHAR *row = strip[p].data() + static_cast<size_t>(k) * s[p].bytes_per_row;
        emit(row, trimmed(row, s[p].bytes_per_row), letter(p));
      }
  }
}

// position moves the cursor to the offsets and starts raster graphics there; simple_writer passes
// false because it places and starts each run itself. In colour the printer is told to expect
// three planes per row.
void header(bool position) {
  writef("\033*t%dR\0339\033&l0E", g.resolution);
  if (position) writef("\033*p%dx%dY", g.x_offset, g.y_offset);
  if (g.color) writef("\033&l0C\033*r-3U");
  if (position) writef("\033*r1A");
}

// Blank rows are sent too, with a count of 0, because it is the W transfer that moves the printer
// down; leaving them out would shift the rest of the page up.
void plain_writer() {
  header(true);
  for_each_row([](const UCHAR *row, KWO_LONG n, char l) {
    writef("\033*b%d%c", n, l);
    write(row, static_cast<size_t>(n));
  });
  writef("\033*rB\033E");
}

// Run-length: runs of one byte, at most 256 long, as (count - 1, byte).
std::vector<UCHAR> encode_rle(const UCHAR *r, KWO_LONG n) {
  std::vector<UCHAR> o;
  for (KWO_LONG i = 0; i < n;) {
    KWO_LONG j = i + 1;
    while (j < n && r[j] == r[i] && j - i < 256) ++j;
    // The count byte is the length less one, so lengths 1 to 256 fit: 00 00 00 FF becomes 02 00 00
    // FF.
    o.push_back(static_cast<UCHAR>(j - i - 1));
    o.push_back(r[i]);
    i = j;
  }
  return o;
}

// TIFF PackBits, counting the groups.
std::vector<UCHAR> encode_tiff(const UCHAR *r, KWO_LONG n, int &groups) {
  std::vector<UCHAR> o;
  groups = 0;
  for (KWO_LONG i = 0; i < n;) {
    ++groups;
    if (i + 1 < n && r[i + 1] == r[i]) {
      KWO_LONG j = i + 1;
      while (j < n && r[j] == r[i] && j - i < 128) ++j;
      // A run of 2 to 128 equal bytes is marked by 1 - length as a byte: three equal bytes give
      // -2, stored as 254.
      o.push_back(static_cast<UCHAR>(1 - (j - i)));
      o.push_back(r[i]);
      i = j;
    } else {
      // The literal ends when two neighbours are equal, with the first of the pair already taken
      // in: 1 2 2 2 goes out as the literal 1 2 (01 01 02) followed by a run of two (FF 02).
      KWO_LONG j = i + 1;
      while (j < n && r[j] != r[j - 1] && j - i < 128) ++j;
      o.push_back(static_cast<UCHAR>(j - i - 1));
      o.insert(o.end(), r + i, r + j);
      i = j;
    }
  }
  return o;
}

// Encodes each row both ways and sends the cheapest form, numbered as PCL numbers its methods: 0
// unencoded, 1 run-length, 2 TIFF. current is the method the printer is in; starting at -1 makes
// the first row of a page select one.
void compressed_writer() {
  header(true);
  int current = -1;
  for_each_row([&](const UCHAR *row, KWO_LONG n, char l) {
    constexpr long kLimit = 60000;
    std::vector<UCHAR> rle = encode_rle(row, n);
    int groups = 0;
    std::vector<UCHAR> tiff = encode_tiff(row, n, groups);
    // An encoding with 128 or more groups is priced at the limit and so drops out, however short
    // it is.
    long cost[3] = {n, rle.size() / 2 >= 128 ? kLimit : static_cast<long>(rle.size()),
                    groups >= 128 ? kLimit : static_cast<long>(tiff.size())};
    int best = -1;
    long best_cost = kLimit;
    for (int m = 0; m < 3; ++m) {
      // A change of method costs the five bytes that select it. With method 0 current, 10 plain
      // bytes beat 6 run-length bytes, which count as 11. On equal cost the lower number wins.
      const long c = cost[m] + (m == current ? 0 : 5);
      if (c < best_cost) {
        best = m;
        best_cost = c;
      }
    }
    // A row so long that every method reaches the limit goes out unencoded.
    if (best < 0) best = 0;
    if (best != current) {
      writef("\033*b%dM", best);
      current = best;
    }
    const std::vector<UCHAR> *data = best == 1 ? &rle : best == 2 ? &tiff : nullptr;
    writef("\033*b%ld%c", data ? static_cast<long>(data->size()) : static_cast<long>(n), l);
    if (data)
      write(data->data(), data->size());
    else
      write(row, static_cast<size_t>(n));
  });
  writef("\033*rB\033E");
}

void simple_writer() {
  header(false);
  // PCL units per dot: 1, 2, 3 or 4 at 300, 150, 100 or 75 dots per inch. The division is exact
  // because device_keywords allows only these resolutions.
  const int step = 300 / g.resolution;
  long y = g.y_offset;
  for_each_row([&](const UCHAR *row, KWO_LONG n, char) {
    const long yy = y;
    // Moved on before the return for blank rows, since a skipped row still takes up its height on
    // the page.
    y += step;
    KWO_LONG first = 0;
    while (first < n && row[first] == 0) ++first;
    if (first >= n) return;
    struct Run {
      KWO_LONG start, end;
    };
    std::vector<Run> runs;
    for (KWO_LONG i = first; i < n;) {
      if (row[i] == 0) {
        ++i;
        continue;
      }
      KWO_LONG j = i;
      while (j < n && row[j] != 0) ++j;
      if (!runs.empty() && i - runs.back().start < 29)
        runs.back().end = j;
      else
        runs.push_back({i, j});
      i = j;
    }
    // Each run is charged 29 bytes for its escape sequences. If splitting saves nothing, the row
    // goes as one run from its first inked byte. Ink in bytes 0-1 and 40-41 costs 62 split and 71
    // whole, so it stays two runs.
    long cost = 0;
    for (const Run &r : runs) cost += 29 + (r.end - r.start);
    if (runs.size() >= 128 || cost >= (n - first) + 29) runs = {{first, n}};
    for (const Run &r : runs) {
      // 32-bit arithmetic: positions past 32767 PCL units stay correct.
      const long x = static_cast<long>(r.start) * 8 * step + g.x_offset;
      // A byte is 8 dots: at 150 dots per inch byte 10 begins 160 units right of the offset.
      // Raster graphics end after each run so that the next can be placed elsewhere.
      writef("\033*p%ldx%ldY\033*r1A\033*b%ldW", x, yy, static_cast<long>(r.end - r.start));
      write(row + r.start, static_cast<size_t>(r.end - r.start));
      writef("\033*rB");
    }
  });
  writef("\033E");
}

// Swapping with an empty vector gives the memory back, which clear() would not do. The contents
// are lost, so a page that is to be kept must go through end_page first.
void free_pages() {
  for (auto &p : g.planes) std::vector<UCHAR>().swap(p);
  g.have_pages = false;
}

// Writes the page if something was drawn on it, then blanks the planes. Run it before changing
// colour, resolution, orientation or size: the writers read these from g and would send the old
// bits under the new settings.
void end_page() {
  if (g_out.open && g.have_pages && g.page_has_output) {
    // Only the first page of a file needs a reset in front; later ones follow the reset that ends
    // the page before them.
    if (g.page <= 1) writef("\033E");
    if (g.optimize == 0)
      plain_writer();
    else if (g.optimize == 2 && !g.color)
      simple_writer();
    else
      compressed_writer();
    g.page += 1;
    for (int p = 0; p < n_planes(); ++p) std::fill(g.planes[p].begin(), g.planes[p].end(), UCHAR{0});
  }
  g.page_has_output = false;
}

void close_pcl(bool release);
void exit_handler() { kwo_fd::close_at_exit(close_pcl); }

void open_pcl(const char *name) {
  kwo_fd::open_device_file(g_out, &dev(), name, close_pcl, exit_handler);
  g.page = 1;
  g.page_has_output = false;
}

// The order matters: the last page passes through the line buffer, the partly filled buffer goes
// out next, and only then is the file closed.
void close_pcl(bool release) {
  if (!g_out.open) return;
  try {
    end_page();
    write_out_line();
  } catch (...) {
    // A file that cannot take its last page (a full disk) is given up:
    // kept open, every later close or FILENAME would fail again on the
    // same pending page and the device could never write another file.
    g.line.clear();
    free_pages();
    g.page_has_output = false;
    g.page = 0;
    kwo_fd::abandon_file(g_out, &dev());
    throw;
  }
  kwo_fd::close_file(g_out, &dev(), release);
  g.page = 0;
}

// Drawing routines call this before they touch the planes. Existing planes are kept as they are,
// so code that changes the geometry must free them, or new row lengths would be applied to memory
// of the old size.
void begin_page() {
  if (!g_out.open) open_pcl(kwo_fd::default_name("pcl").c_str());
  if (g.have_pages) return;
  const size_t bytes = static_cast<size_t>(g.bm.height) * static_cast<size_t>(g.bm.bytes_per_row);
  try {
    for (int p = 0; p < n_planes(); ++p) g.planes[p].assign(bytes, 0);
  } catch (const std::bad_alloc &) {
    free_pages();
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "PCL frame buffer");
  }
  g.have_pages = true;
  g.page_has_output = false;
}

// Lines and fills draw once per plane with the colour replaced by the
// plane's ink: the colour index through the colour map, ink wherever the
// component is short of full (white is the paper). A mono page is one plane
// that takes ink for every colour that is not white, as its images do.
template <typename F> void per_plane(KWO_GR_ATTR *attr, F draw) {
  const KWO_LONG saved = attr->color;
  const KWO_COLOR_MAP *m = KWO_ColorMapAddr();
  // The index is clamped to the map's 256 entries. Pure red (255, 0, 0) then gives 0 in the cyan
  // plane and 1 in the other two; black gives 1 in all three.
  const int c = saved < 0 ? 0 : saved > 255 ? 255 : static_cast<int>(saved);
  const UCHAR comp[3] = {m->r[c], m->g[c], m->b[c]};
  if (!g.color) {
    attr->color = comp[0] < 255 || comp[1] < 255 || comp[2] < 255 ? 1 : 0;
    KWO_RASTER_BITMAP b = plane_bitmap(0);
    draw(&b);
  } else {
    for (int p = 0; p < 3; ++p) {
      attr->color = comp[p] < 255 ? 1 : 0;
      KWO_RASTER_BITMAP b = plane_bitmap(p);
      draw(&b);
    }
  }
  attr->color = saved;
}

int draw_lines(KWO_GR_PT *p0, KWO_GR_PT *p1, KWO_GR_ATTR *attr) {
  begin_page();
  per_plane(attr, [&](KWO_RASTER_BITMAP *b) { KWO_RasterDraw(p0->i.x, p0->i.y, p1->i.x, p1->i.y, attr, b); });
  g.page_has_output = true;
  return 0;
}

void polyfill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  begin_page();
  per_plane(fill->attr, [&](KWO_RASTER_BITMAP *b) { KWO_RasterPolyfill(x, y, n, fill, b); });
  g.page_has_output = true;
}

// Trilinear interpolation of the correction tables in sixteenths.
void correct_color(int r, int gg, int b, UCHAR out[3]) {
  auto split = [](int v, int &i, int &f) {
    i = v / 16;
    // 255 counts as 16 sixteenths of cell 15 and so lands exactly on grid point 16; 100 is cell 6
    // and 4 sixteenths.
    f = v == 255 ? 16 : v % 16;
    if (i >= kGrid - 1) i = kGrid - 2;
  };
  int ri, rf, gi, gf, bi, bf;
  split(r, ri, rf);
  split(gg, gi, gf);
  split(b, bi, bf);
  for (int p = 0; p < 3; ++p) {
    const UCHAR *t = correction_table() + p * kTable;
    auto at = [&](int a, int c, int d) { return static_cast<int>(t[a * 289 + c * 17 + d]); };
    // Red is interpolated first and keeps its factor of 16; green and blue are each divided by 16
    // again, so the result is in sixteenths of a level.
    int cg[2][2];
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) cg[j][k] = at(ri, gi + j, bi + k) * (16 - rf) + at(ri + 1, gi + j, bi + k) * rf;
    int cb[2];
    for (int k = 0; k < 2; ++k) cb[k] = (cg[0][k] * (16 - gf) + cg[1][k] * gf) / 16;
    const int v = (cb[0] * (16 - bf) + cb[1] * bf) / 16;
    // Adding bit 3 rounds to the nearest level: 2647 gives 165 and 2648 gives 166.
    out[p] = static_cast<UCHAR>(std::min(255, (v >> 4) + ((v >> 3) & 1)));
  }
}

void rw_pixels(UCHAR *data, KWO_LONG x, KWO_LONG y, KWO_LONG nx, KWO_LONG ny, int dir, KWO_TV_REC *tv) {
  if (!dir) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "The PCL device has no pixels to read.");
  begin_page();
  if (!g.color) {
    KWO_RASTER_BITMAP b = plane_bitmap(0);
    b.flags |= 0x01;  // image values are brightness: dark is ink
    KWO_Dither(data, nx, ny, &b, x, y, tv);
  } else if (nx > 0 && ny > 0) {
    // The correction is worked out once per colour index, not per pixel. Each plane then gets its
    // own image of levels and is dithered by itself; packed describes that buffer, as the caller's
    // strides fit only data.
    UCHAR levels[256][3];
    const KWO_COLOR_MAP *m = KWO_ColorMapAddr();
    for (int i = 0; i < 256; ++i) correct_color(m->r[i], m->g[i], m->b[i], levels[i]);
    std::vector<UCHAR> buf(static_cast<size_t>(nx) * static_cast<size_t>(ny));
    KWO_TV_REC packed = *tv;
    packed.pixel_stride = 1;
    packed.line_stride = nx;
    for (int p = 0; p < 3; ++p) {
      for (KWO_LONG r = 0; r < ny; ++r)
        for (KWO_LONG c = 0; c < nx; ++c)
          buf[static_cast<size_t>(r * nx + c)] = levels[data[r * tv->line_stride + c * tv->pixel_stride]][p];
      KWO_RASTER_BITMAP b = plane_bitmap(p);
      b.flags |= 0x01;
      KWO_Dither(buf.data(), nx, ny, &b, x, y, &packed);
    }
  }
  g.page_has_output = true;
}

void erase(KWO_GR_ATTR *) { end_page(); }
// Sends what is already encoded. The page being drawn stays in the planes, since its rows go out
// only when it ends.
void flush(int, KWO_VARIABLE *[], char *) {
  if (!g_out.open) return;
  write_out_line();
  kwo_fd::flush(g_out);
}
void load_colors(int, int) {}

// Filled through the offsets in g_kw. free_required comes first so that no keyword's field has
// offset 0, which as a pointer would equal nullptr.
struct Kw {
  int free_required;
  KWO_LONG close_file;
  int color_given;
  KWO_LONG color;
  int filename_given;
  KWO_STRING filename;
  KWO_LONG method;  // FLOYD 2, ORDERED 3
  KWO_LONG units;   // INCHES 1, PIXELS 2
  int landscape_given;
  KWO_LONG landscape;
  int optimize_given;
  KWO_LONG optimize;
  int portrait_given;
  KWO_LONG portrait;
  KWO_LONG resolution;
  KWO_VARIABLE *char_size;
  int colormap_given;
  KWO_VARIABLE *colormap;
  int threshold_given;
  KWO_LONG threshold;
  int xoff_given;
  float xoff;
  float xsize;
  int yoff_given;
  float yoff;
  float ysize;
};
#define O(f) reinterpret_cast<char *>(offsetof(Kw, f))
#define G(f) reinterpret_cast<int *>(offsetof(Kw, f))
KWO_KWDEF g_kw[] = {
    {"CLOSE_FILE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(close_file)},
    {"COLOR", TYP_LONG, 1, 0, G(color_given), O(color)},
    {"FILENAME", TYP_STRING, 1, 0, G(filename_given), O(filename)},
    {"FLOYD", TYP_LONG, 1, KWO_KWF_VALUE | KWO_KWF_ZERO | 2, nullptr, O(method)},
    {"INCHES", TYP_LONG, 1, KWO_KWF_VALUE | KWO_KWF_ZERO | 1, nullptr, O(units)},
    {"LANDSCAPE", TYP_LONG, 1, 0, G(landscape_given), O(landscape)},
    {"OPTIMIZE", TYP_LONG, 1, KWO_KWF_ZERO, G(optimize_given), O(optimize)},
    {"ORDERED", TYP_LONG, 1, KWO_KWF_VALUE | 3, nullptr, O(method)},
    {"PIXELS", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, O(units)},
    {"PORTRAIT", TYP_LONG, 1, 0, G(portrait_given), O(portrait)},
    {"RESOLUTION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(resolution)},
    {"SET_CHARACTER_SIZE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, O(char_size)},
    {"SET_COLORMAP", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, G(colormap_given), O(colormap)},
    {"THRESHOLD", TYP_LONG, 1, 0, G(threshold_given), O(threshold)},
    {"XOFFSET", TYP_FLOAT, 1, 0, G(xoff_given), O(xoff)},
    {"XSIZE", TYP_FLOAT, 1, KWO_KWF_ZERO, nullptr, O(xsize)},
    {"YOFFSET", TYP_FLOAT, 1, 0, G(yoff_given), O(yoff)},
    {"YSIZE", TYP_FLOAT, 1, KWO_KWF_ZERO, nullptr, O(ysize)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef O
#undef G

// CLOSE_FILE is handled before FILENAME, so together they end the old file and start the new one.
// Resolution, orientation and explicit sizes then adjust w and h in that order, so an explicit
// size wins.
void device_keywords(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_GR_DEVICE &d = dev();
  Kw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_KWProcessByOffset(argc, argv, argk, g_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (kw.char_size) kwo_fd::char_size_keyword(kw.char_size, &d);
  if (kw.colormap_given) {
    KWO_VARIABLE *t = KWO_VarTypeConvert(kw.colormap, TYP_BYTE);
    const KWO_MEMINT n = (t->flags & VAR_ARRAY) ? t->value.arr->n_elts : 1;
    if (n != 3 * kTable) {
      if (t != kw.colormap) KWO_Deltmp(t);
      KWO_Message(KWO_M_KEYWORD_NBADEQ, MSG_LONGJMP, "SET_COLORMAP", 3 * kTable);
    }
    std::memcpy(g.correction, t->value.arr->data, sizeof g.correction);
    g.correction_made = true;
    if (t != kw.colormap) KWO_Deltmp(t);
  }
  if (kw.close_file && g_out.open) close_pcl(true);
  if (kw.filename_given) open_pcl(kwo_fd::text(kw.filename).c_str());
  if (kw.color_given) {
    d.n_colors = d.table_size = kw.color ? 256 : 2;
    // The old page is written while g.color still has its old value, which tells end_page how many
    // planes there are.
    if ((kw.color != 0) != g.color) {
      end_page();
      free_pages();
    }
    g.color = kw.color != 0;
  }
  if (kw.threshold_given) {
    g.bm.dither_method = 1;
    g.bm.threshold = kw.threshold;
  } else if (kw.method) {
    g.bm.dither_method = kw.method;
  }
  if (kw.optimize_given && kw.optimize >= 0 && kw.optimize <= 2) g.optimize = static_cast<int>(kw.optimize);
  KWO_LONG w = g.bm.width, h = g.bm.height;
  bool changed = false, res_or_orient = false;
  if (kw.resolution) {
    // Requests are rounded up to the next supported resolution, and larger ones get 300: 120
    // becomes 150.
    const int r = kw.resolution <= 75 ? 75 : kw.resolution <= 100 ? 100 : kw.resolution <= 150 ? 150 : 300;
    g.bm.dash_unit = r == 75 ? 1 : r == 100 ? 2 : r == 150 ? 3 : 4;
    if (r != g.resolution) {
      end_page();
      // Keeps the page's size on paper: 2100 by 1500 dots at 300 become 525 by 375 at 75.
      const float f = static_cast<float>(r) / static_cast<float>(g.resolution);
      w = static_cast<KWO_LONG>(std::trunc(w * f));
      h = static_cast<KWO_LONG>(std::trunc(h * f));
      g.resolution = r;
      d.x_px_cm = d.y_px_cm = static_cast<float>(r / 2.54);
      changed = res_or_orient = true;
    }
  }
  if (kw.portrait_given && g.landscape) {
    end_page();
    g.landscape = 0;
    g.x_offset = 150;
    g.y_offset = 300;
    w = static_cast<KWO_LONG>(std::trunc(g.resolution * 7.0));
    h = static_cast<KWO_LONG>(std::trunc(g.resolution * 5.0));
    changed = res_or_orient = true;
  } else if (kw.landscape_given && !g.landscape) {
    end_page();
    g.landscape = 1;
    g.x_offset = g.y_offset = 150;
    w = static_cast<KWO_LONG>(std::trunc(g.resolution * 9.5));
    h = static_cast<KWO_LONG>(std::trunc(g.resolution * 7.0));
    changed = res_or_orient = true;
  }
  double px_per_unit, pcl_per_unit;
  // Sizes become dots, offsets units of 1/300 inch. Without INCHES or PIXELS the values are
  // centimetres: at 300 dots per inch XSIZE=10 gives 1180 dots and XOFFSET=2 gives 236 units.
  if (kw.units & 2) {
    px_per_unit = 1;
    pcl_per_unit = 300 / g.resolution;
  } else if (kw.units & 1) {
    px_per_unit = g.resolution;
    pcl_per_unit = 300;
  } else {
    px_per_unit = std::trunc(g.resolution / 2.54);
    pcl_per_unit = 118;
  }
  if (kw.xsize != 0.0f) {
    w = static_cast<KWO_LONG>(std::trunc(kw.xsize * px_per_unit));
    changed = true;
  }
  if (kw.ysize != 0.0f) {
    h = static_cast<KWO_LONG>(std::trunc(kw.ysize * px_per_unit));
    changed = true;
  }
  if (res_or_orient) {
    d.x_ch_size = static_cast<KWO_LONG>(std::trunc(g.resolution * 0.0875));
    d.y_ch_size = static_cast<KWO_LONG>(std::trunc(g.resolution * 0.14));
  }
  if (changed) {
    // A size that is not positive falls back to the current one. Planes of another size are
    // written and freed before the geometry describing them is replaced.
    if (w <= 0) w = g.bm.width;
    if (h <= 0) h = g.bm.height;
    if (g.have_pages && (w != g.bm.width || h != g.bm.height)) {
      end_page();
      free_pages();
    }
    g.bm.width = w;
    g.bm.height = h;
    g.bm.bytes_per_row = (w + 7) / 8;
    d.x_size = d.x_vsize = w;
    d.y_size = d.y_vsize = h;
    d.aspect = static_cast<float>(w) / static_cast<float>(h);
  }
  if (kw.xoff_given) g.x_offset = static_cast<int>(std::trunc(pcl_per_unit * kw.xoff));
  if (kw.yoff_given) g.y_offset = static_cast<int>(std::trunc(pcl_per_unit * kw.yoff));
}

void device_help(int, KWO_VARIABLE *[]) {
  char b[256];
  kwo_fd::help_file_line(g_out);
  std::snprintf(b, sizeof b, "    Current page: %d", g.page);
  kwo_fd::help_line(b);
  static const char *const opt[3] = {"None", "Using builtin PCL abilities", "Simple"};
  kwo_fd::help_line(std::string("    Output optimization: ") + opt[g.optimize]);
  std::string m = std::string("    Dither method: ") + KWO_DitherMethodNamesFunc(static_cast<int>(g.bm.dither_method));
  if (g.bm.dither_method == 1) m += " (" + std::to_string(g.bm.threshold) + ")";
  kwo_fd::help_line(m);
  std::snprintf(b, sizeof b, "    Resolution: %d dots per inch", g.resolution);
  kwo_fd::help_line(b);
  std::snprintf(b, sizeof b, "    Mode: %s, Color %s", g.landscape ? "Landscape" : "Portrait",
                g.color ? "Enabled" : "Disabled");
  kwo_fd::help_line(b);
  std::snprintf(b, sizeof b, "    Offset (X,Y): (%g, %g) cm., (%g, %g) in.", g.x_offset / 300.0 * 2.54,
                g.y_offset / 300.0 * 2.54, g.x_offset / 300.0, g.y_offset / 300.0);
  kwo_fd::help_line(b);
  std::snprintf(b, sizeof b, "\t(%d, %d) pixels.", g.x_offset * g.resolution / 300, g.y_offset * g.resolution / 300);
  kwo_fd::help_line(b);
  const double r = g.resolution;
  std::snprintf(b, sizeof b, "    Size (X,Y): (%g, %g) cm., (%g, %g) in", g.bm.width / r * 2.54, g.bm.height / r * 2.54,
                g.bm.width / r, g.bm.height / r);
  kwo_fd::help_line(b);
  std::snprintf(b, sizeof b, "\t(%d, %d) pixels", g.bm.width, g.bm.height);
  kwo_fd::help_line(b);
}

// Runs while g_dev is being initialised. reset_bitmap can write to g by then because g is defined
// earlier in the same source file.
KWO_GR_DEVICE make_pcl() {
  reset_bitmap();
  // The paper is white: selection makes black (0) the drawing colour.
  KWO_GR_DEVICE d =
      kwo_dg::device_record("PCL", 2100, 1500, 26, 42, 118.11024f, 256, 256, 1, 0x43c | KWO_GR_WHITE_BACKGROUND, 1.4f);
  d.ops.draw_lines = draw_lines;
  d.ops.erase = erase;
  d.ops.polyfill = polyfill;
  d.ops.flush = flush;
  d.ops.load_colors = load_colors;
  d.ops.rw_pixels = rw_pixels;
  d.ops.device_keywords = device_keywords;
  d.ops.device_help = device_help;
  return d;
}

KWO_GR_DEVICE g_dev = make_pcl();
KWO_GR_DEVICE &dev() { return g_dev; }

}  // namespace

namespace kwo_dg {
KWO_GR_DEVICE *pcl_device() { return &g_dev; }
}  // namespace kwo_dg
