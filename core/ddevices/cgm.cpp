// The CGM device: Computer Graphics Metafiles in the binary encoding, the
// clear-text encoding, or the binary encoding packed into the fixed
// 1440-byte records that NCAR Graphics reads. One picture per page.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dgraphics/dgraphics_int.h"
#include "filedev.h"

namespace {

// Turns plotting calls into metafile elements and writes them to g_out through whichever encoder
// g.enc holds. The drawing functions go through begin_picture, which opens a default file and
// starts a picture when needed, and then write just the attributes that differ from those cached
// in g. Line segments gather in g.points, so code that writes another element into a picture has
// to call flush_polyline first. An erase ends the picture, and close_cgm ends the metafile.
kwo_fd::OutFile g_out;
// Declared ahead because the functions below use the record, while g_dev can be built only after
// them, as it stores their addresses.
KWO_GR_DEVICE &dev();

// ---- encoders ----

struct Encoder {
  virtual ~Encoder() = default;
  // n is the exact number of parameter bytes the put calls before end() will produce, padding not
  // counted. Binary writes it in the header ahead of the data and raises an error on a mismatch;
  // ClearText ignores it.
  virtual void begin(int cls, int id, long n) = 0;
  virtual void end() = 0;
  virtual void put_byte(int v) = 0;
  virtual void put_int(int v) = 0;
  // A colour index (the binary encodings declare 16-bit colour indices).
  virtual void put_index(int v) { put_int(v); }
  // Bytes a colour index takes.
  virtual long index_bytes() const { return 2; }
  virtual void put_real(double v) = 0;
  // Bytes a string of len characters takes, and the string itself.
  virtual long string_bytes(long len) = 0;
  virtual void put_string(const std::string &s) = 0;
  // Words of the clear-text encoding for enumerations the binary ones write as integers.
  virtual void put_word(const char *, int v) { put_int(v); }
  virtual void flush() = 0;
  // Drops the bytes not yet written and any element in progress.
  virtual void discard() {}
  virtual bool text() const { return false; }
};

// The binary encoding: element headers in short or long form, long
// elements in partitions of 32766 bytes, odd elements padded to words.
struct Binary : Encoder {
  std::string buf;
  long part_left = 0, after = 0;  // bytes left in this partition; bytes of later partitions
  bool pad = false;
  // Headers, data and padding all pass through here, so overriding this one function lets Ncar
  // repack the whole stream.
  virtual void emit(UCHAR b) {
    if (buf.size() >= 4096) flush();
    buf += static_cast<char>(b);
  }
  void word(unsigned w) {
    emit(static_cast<UCHAR>(w >> 8));
    emit(static_cast<UCHAR>(w));
  }
  void begin(int cls, int id, long n) override {
    // Class 4, id 1 with 8 bytes gives 0x4000 | 0x20 | 8 = 0x4028. A length field of 31 means that
    // a separate length word follows, which is why the short form stops at 30 bytes.
    const unsigned head = (static_cast<unsigned>(cls) << 12) | (static_cast<unsigned>(id) << 5);
    pad = n % 2 != 0;
    if (n < 31) {
      word(head | static_cast<unsigned>(n));
      part_left = n;
      after = 0;
    } else if (n < 32768) {
      word(head | 31);
      word(static_cast<unsigned>(n));
      part_left = n;
      after = 0;
    } else {
      word(head | 31);
      // The top bit announces a further partition. With n = 40000 this one holds 32766 bytes and
      // 7234 remain, which data() later opens with a length word whose top bit is clear. Since
      // 32766 is even, only the last partition can need the pad byte.
      word(0x8000 | 32766);
      part_left = 32766;
      after = n - 32766;
    }
  }
  void data(UCHAR b) {
    // The next length word waits until a byte for that partition arrives. It goes straight to
    // emit() and is not counted in part_left.
    if (part_left == 0 && after > 0) {
      const long size = std::min(after, 32766L);
      after -= size;
      word((after > 0 ? 0x8000u : 0u) | static_cast<unsigned>(size));
      part_left = size;
    }
    // More bytes than begin() announced: a reader would take the surplus for the next element
    // header.
    if (part_left <= 0) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "The CGM stream has been corrupted");
    emit(b);
    --part_left;
  }
  void end() override {
    if (part_left != 0 || after != 0) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "The CGM stream has been corrupted");
    if (pad) emit(0);
    pad = false;
  }
  void put_byte(int v) override { data(static_cast<UCHAR>(v)); }
  void put_int(int v) override {
    data(static_cast<UCHAR>((v >> 8) & 0xFF));
    data(static_cast<UCHAR>(v & 0xFF));
  }
  void put_real(double v) override {
    // A real is 32-bit fixed point: the floor as a signed 16-bit whole part, then the fraction in
    // 65536ths. 1.5 gives 1 and 32768; -0.5 gives -1 and 32768, because the fraction is always
    // added to the floor.
    const double whole = std::floor(v);
    put_int(static_cast<int>(whole));
    put_int(static_cast<int>(std::trunc((v - whole) * 65536.0)));
  }
  // Strings of 255 bytes or more take the long form: 255, then a 16-bit length.
  long string_bytes(long len) override { return len + (len < 255 ? 1 : 3); }
  void put_string(const std::string &s) override {
    const long n = static_cast<long>(std::min<size_t>(s.size(), 32767));
    // This limit has to match string_bytes(), whose result went into the header: 254 characters
    // take 255 bytes, 255 characters take 258.
    if (n < 255) {
      data(static_cast<UCHAR>(n));
    } else {
      data(255);
      put_int(static_cast<int>(n));
    }
    for (long i = 0; i < n; ++i) data(static_cast<UCHAR>(s[static_cast<size_t>(i)]));
  }
  void flush() override {
    kwo_fd::raw(g_out, buf.data(), buf.size());
    buf.clear();
  }
  void discard() override {
    buf.clear();
    part_left = after = 0;
    pad = false;
  }
};

// The NCAR form: the binary encoding in records of 1440 bytes with a
// 4-byte header (data byte count, flags).
struct Ncar : Binary {
  std::vector<UCHAR> rec = std::vector<UCHAR>(1440, 0);
  // Index of the next free byte in rec. It starts behind the 4-byte header, so 4 means an empty
  // record and 1440 a full one.
  size_t fill = 4;
  unsigned flags = 0x3000;
  void emit(UCHAR b) override {
    if (fill > 1439) write_record();
    rec[fill++] = b;
  }
  void write_record() {
    const size_t n = fill - 4;
    rec[0] = static_cast<UCHAR>(n >> 8);
    rec[1] = static_cast<UCHAR>(n);
    rec[2] = static_cast<UCHAR>(flags >> 8);
    rec[3] = static_cast<UCHAR>(flags);
    // The buffer is reused, so without this a short record would carry bytes of an earlier one
    // behind its data.
    std::fill(rec.begin() + static_cast<long>(fill), rec.end(), UCHAR{0});
    kwo_fd::raw(g_out, rec.data(), rec.size());
    fill = 4;
    flags = 0x3000;
  }
  void begin(int cls, int id, long n) override {
    const long even = n + (n % 2), h = even < 31 ? 2 : 4;
    const bool begin_picture = cls == 0 && id == 3;
    // An element that fits in one record is not split across two: with fill at 1400, 50 bytes plus
    // a 4-byte header would reach 1454, so the current record goes out first. Larger elements just
    // run on through emit(). A picture starts in a fresh record.
    if ((begin_picture && fill > 4) || (even + h < 1440 && static_cast<long>(fill) + even + h >= 1440)) write_record();
    // The flags are set after the possible write_record(), which resets them, so they mark the
    // record in which the element begins.
    if (cls == 0 && id == 1) flags |= 0x400;
    if (cls == 0 && id == 2) flags |= 0x200;
    if (begin_picture) flags |= 0x800;
    Binary::begin(cls, id, n);
  }
  void put_int(int v) override {
    // Keeps both bytes of a value in one record. With fill at 1439 a single byte is left, so the
    // record is written with a count of 1435 and the value opens the next.
    if (fill > 1438) write_record();
    Binary::put_int(v);
  }
  void flush() override {
    if (fill > 4) write_record();
  }
  void discard() override {
    Binary::discard();
    fill = 4;
    flags = 0x3000;
  }
};

const char *element_name(int cls, int id) {
  struct N {
    int c, i;
    const char *name;
  };
  static const N names[] = {{0, 1, "BEGMF"},      {0, 2, "ENDMF"},         {0, 3, "BEGPIC"},     {0, 4, "BEGPICBODY"},
                            {0, 5, "ENDPIC"},     {1, 1, "MFVERSION"},     {1, 2, "MFDESC"},     {1, 8, "COLRINDEXPREC"},
                            {1, 9, "MAXCOLRINDEX"},
                            {1, 11, "MFELEMLIST"}, {2, 3, "LINEWIDTHMODE"}, {2, 6, "VDCEXT"},     {2, 7, "BACKCOLR"},   {4, 1, "LINE"},
                            {4, 4, "TEXT"},       {4, 7, "POLYGON"},       {4, 9, "CELLARRAY"},  {5, 2, "LINETYPE"},
                            {5, 3, "LINEWIDTH"},  {5, 4, "LINECOLR"},      {5, 10, "TEXTFONTINDEX"},
                            {5, 14, "TEXTCOLR"},  {5, 15, "CHARHEIGHT"},   {5, 16, "CHARORI"},   {5, 18, "TEXTALIGN"},
                            {5, 22, "INTSTYLE"},  {5, 23, "FILLCOLR"},     {5, 34, "COLRTABLE"}};
  for (const N &n : names)
    if (n.c == cls && n.i == id) return n.name;
  // An element without a table entry would appear in the clear-text file with no name, so a new
  // element() call needs its row above.
  return "";
}

// The clear-text encoding through the text channel.
struct ClearText : Encoder {
  void begin(int cls, int id, long) override { KWO_Pout(&g_out.ctx, 1, "%s", element_name(cls, id)); }
  void end() override { KWO_Pout(&g_out.ctx, 2, ";"); }
  void put_byte(int v) override { KWO_Pout(&g_out.ctx, 0, "%d", v & 0xFF); }
  // Narrowing to 16 bits gives the text form the same signed range as the binary one: 65535 is
  // printed as -1.
  void put_int(int v) override { KWO_Pout(&g_out.ctx, 0, "%d", static_cast<int>(static_cast<int16_t>(v))); }
  void put_index(int v) override { put_byte(v); }
  long index_bytes() const override { return 1; }
  void put_real(double v) override {
    if (v == std::trunc(v))
      KWO_Pout(&g_out.ctx, 0, "%d", static_cast<int>(v));
    else
      KWO_Pout(&g_out.ctx, 0, "%f", v);
  }
  long string_bytes(long len) override { return len; }
  void put_string(const std::string &s) override {
    if (s.empty()) {
      KWO_Pout(&g_out.ctx, 0, "''");
      return;
    }
    std::string q;
    for (char c : s) {
      q += c;
      // A quote inside the string is doubled, as the whole string is written between double
      // quotes.
      if (c == '"') q += '"';
    }
    KWO_Pout(&g_out.ctx, 0, "\"");
    KWO_Pout(&g_out.ctx, 12, "%s", q.c_str());
    KWO_Pout(&g_out.ctx, 12, "\"");
  }
  void put_word(const char *w, int) override { KWO_Pout(&g_out.ctx, 0, "%s", w); }
  void flush() override {}
  bool text() const override { return true; }
};

// ---- device state ----

struct CgmState {
  // 1 is binary, 2 clear text, 3 NCAR. It has to agree with the type of enc, so device_keywords
  // changes both together.
  int encoding = 1;
  std::unique_ptr<Encoder> enc = std::make_unique<Binary>();
  bool picture_begun = false;
  // -1: no colour table loaded and the user not yet told; 0: told once; 1: a table has been
  // loaded.
  int colormap_state = -1;
  // Colour index for the background of the next picture, set by erase().
  int background = 0;
  int line_color = 1, line_type = 0, text_color = 1, fill_color = 1;
  float line_width = 0.0f, char_height = -1.0f, orientation = 0.0f, alignment = 0.0f;
  // Vertices of the polyline still being gathered, already clamped to the device range.
  std::vector<std::pair<int, int>> points;
  int colors = 256;
  bool exit_registered = false;
};
CgmState g;

void close_cgm(bool release);
void exit_handler() { kwo_fd::close_at_exit(close_cgm); }

void reset_caches() {
  // Attributes return to their defaults with each picture, so the cache must as well. Line type 0
  // and height -1 are not values written to the file: the first line of a picture writes its type,
  // and the first text its height. Colour 1 counts as already in force and is not written.
  g.line_type = 0;
  g.text_color = g.fill_color = g.line_color = 1;
  g.char_height = -1.0f;
  g.orientation = g.alignment = 0.0f;
  g.line_width = 0.0f;
}

void element(int cls, int id, long n) { g.enc->begin(cls, id, n); }

void open_cgm(const char *name) {
  if (g_out.open)
    close_cgm(false);
  else
    g_out.unit = KWO_LUN_NONE;
  kwo_fd::open_file(g_out, &dev(), name);
  g.picture_begun = false;
  Encoder &e = *g.enc;
  // Even the empty name needs its length from the encoder: it takes one byte in the binary forms
  // and none in clear text.
  element(0, 1, e.string_bytes(0));
  e.put_string("");
  e.end();
  element(1, 1, 2);
  e.put_int(1);
  e.end();
  const std::string desc = "KWO Graphics Metafile";
  element(1, 2, e.string_bytes(static_cast<long>(desc.size())));
  e.put_string(desc);
  e.end();
  element(1, 11, 6);
  if (e.text()) {
    e.put_word("drawingplus", 0);
  } else {
    e.put_int(1);
    e.put_int(-1);
    e.put_int(0);
  }
  e.end();
  // Colour indices of 8 bits reach 255, which readers that take the byte as
  // signed refuse: the binary encodings declare 16-bit colour indices.
  if (!e.text()) {
    element(1, 8, 2);
    e.put_int(16);
    e.end();
  }
  element(1, 9, e.index_bytes());
  e.put_index(255);
  e.end();
  reset_caches();
}

void flush_polyline() {
  if (g.points.empty()) return;
  Encoder &e = *g.enc;
  // Two 16-bit coordinates make 4 bytes a point. The pending points must go out before an
  // attribute changes, or lines already drawn would take on the new colour, type or width.
  element(4, 1, 4L * static_cast<long>(g.points.size()));
  for (auto &p : g.points) {
    e.put_int(p.first);
    e.put_int(p.second);
  }
  e.end();
  g.points.clear();
}

void color_table(int first, int count) {
  const KWO_COLOR_MAP *m = KWO_ColorMapAddr();
  Encoder &e = *g.enc;
  for (int i = first; i < first + count && i < 256; ++i) {
    // One element per entry: the index, then three bytes of red, green and blue.
    element(5, 34, e.index_bytes() + 3);
    e.put_index(i);
    e.put_byte(m->r[i]);
    e.put_byte(m->g[i]);
    e.put_byte(m->b[i]);
    e.end();
  }
}

void begin_picture() {
  if (!g.exit_registered) {
    KWO_ExitRegister(exit_handler);
    g.exit_registered = true;
  }
  // Drawing without a file name is allowed; the device then opens its default file.
  if (!g_out.open) open_cgm(kwo_fd::default_name("cgm").c_str());
  if (g.picture_begun) return;
  reset_caches();
  Encoder &e = *g.enc;
  element(0, 3, e.string_bytes(0));
  e.put_string("");
  e.end();
  // The coordinate range is the default one, stated all the same: readers
  // that assume another one show nothing.
  element(2, 6, 8);
  e.put_int(0);
  e.put_int(0);
  e.put_int(32767);
  e.put_int(32767);
  e.end();
  const KWO_COLOR_MAP *m = KWO_ColorMapAddr();
  element(2, 7, 3);
  e.put_byte(m->r[g.background]);
  e.put_byte(m->g[g.background]);
  e.put_byte(m->b[g.background]);
  e.end();
  // The colour asked for with an erase holds for one picture; the next goes back to index 0 unless
  // another erase sets it.
  g.background = 0;
  element(0, 4, 0);
  e.end();
  element(5, 22, 2);
  e.put_word("SOLID", 1);
  e.end();
  g.picture_begun = true;
  // A picture does not inherit the table of the one before it, so the loaded colours are written
  // again in each.
  if (g.colormap_state == 1) color_table(0, g.colors);
}

int color_of(KWO_LONG c) {
  int v = c < 0 ? 0 : c > 255 ? 255 : static_cast<int>(c);
  // Without a loaded table just indices 0 and 1 are used: 200 becomes 1. The message appears the
  // first time only, since the state moves from -1 to 0.
  if (g.colormap_state < 1 && v > 1) {
    v = 1;
    if (g.colormap_state == -1) {
      g.colormap_state = 0;
      KWO_Message(KWO_M_CGM_NOCOLORMAP, MSG_RET);
    }
  }
  return v;
}

// A colour attribute: the cache holds the colour asked for, the element
// the colour written (see color_of).
void color_attr(int cls, int id, int &cache, KWO_LONG c) {
  const int asked = c < 0 ? 0 : c > 255 ? 255 : static_cast<int>(c);
  if (asked == cache) return;
  const int value = color_of(asked);
  flush_polyline();
  cache = asked;
  element(cls, id, g.enc->index_bytes());
  g.enc->put_index(value);
  g.enc->end();
}

int clamp_x(KWO_LONG v) { return static_cast<int>(std::clamp<KWO_LONG>(v, 0, dev().x_vsize - 1)); }
int clamp_y(KWO_LONG v) { return static_cast<int>(std::clamp<KWO_LONG>(v, 0, dev().y_vsize - 1)); }

int draw_lines(KWO_GR_PT *p0, KWO_GR_PT *p1, KWO_GR_ATTR *attr) {
  begin_picture();
  Encoder &e = *g.enc;
  color_attr(5, 4, g.line_color, attr->color);
  // Indexed by linestyle: 1 becomes type 3, while styles 2 and 5 share type 2. A style outside 0
  // to 5 is drawn as style 0.
  static const int kTypes[6] = {1, 3, 2, 4, 5, 2};
  const int type = kTypes[attr->linestyle >= 0 && attr->linestyle <= 5 ? attr->linestyle : 0];
  if (type != g.line_type) {
    flush_polyline();
    g.line_type = type;
    element(5, 2, 2);
    e.put_int(type);
    e.end();
  }
  if (attr->thick != g.line_width) {
    flush_polyline();
    g.line_width = attr->thick;
    element(5, 3, 4);
    // The cache keeps the width asked for, not the one written: 0.5 goes out as 1, and asking for
    // 0.5 again writes nothing.
    e.put_real(attr->thick > 1.0f ? attr->thick : 1.0);
    e.end();
  }
  const std::pair<int, int> a{clamp_x(p0->i.x), clamp_y(p0->i.y)}, b{clamp_x(p1->i.x), clamp_y(p1->i.y)};
  // Bounds an element at 256 points, or 1024 bytes. The segment in hand then starts a new polyline
  // with both of its ends.
  if (g.points.size() >= 256) flush_polyline();
  // A segment touching the last point extends the polyline by one vertex, whichever end touches:
  // (0,0)-(10,0) followed by (10,5)-(10,0) becomes three points.
  if (!g.points.empty() && a == g.points.back()) {
    g.points.push_back(b);
  } else if (!g.points.empty() && b == g.points.back()) {
    g.points.push_back(a);
  } else {
    flush_polyline();
    g.points.push_back(a);
    g.points.push_back(b);
  }
  return 0;
}

int draw_text(KWO_GR_PT *p, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *s) {
  begin_picture();
  flush_polyline();
  Encoder &e = *g.enc;
  KWO_GR_DEVICE &d = dev();
  color_attr(5, 14, g.text_color, attr->color);
  if (text->size != g.char_height) {
    g.char_height = text->size;
    element(5, 15, 2);
    e.put_int(static_cast<int>(std::trunc(d.y_ch_size * text->size)));
    e.end();
  }
  if (text->orientation != g.orientation) {
    g.orientation = text->orientation;
    const float a = static_cast<float>(-text->orientation * 3.14159265 / 180.0);
    const float sn = static_cast<float>(std::sin(a) * 1000.0);
    const int c = static_cast<int>(std::trunc(std::cos(a) * 1000.0));
    // Two vectors scaled by 1000, the up direction and then the baseline. Upright text gives (0,
    // 1000) and (1000, 0); at 90 degrees they are (-1000, 0) and (0, 1000).
    element(5, 16, 8);
    e.put_int(static_cast<int>(std::trunc(sn)));
    e.put_int(c);
    e.put_int(c);
    e.put_int(static_cast<int>(std::trunc(-sn)));
    e.end();
  }
  if (text->alignment != g.alignment) {
    g.alignment = text->alignment;
    // Alignment runs from 0 (left) to 1 (right) and is rounded to three positions: 0.5 gives 2,
    // centred.
    const int h = text->alignment < 0.33f ? 1 : text->alignment < 0.66f ? 2 : 3;
    element(5, 18, 12);
    if (e.text()) {
      static const char *const words[3] = {"LEFT BOTTOM", "CTR BOTTOM", "RIGHT BOTTOM"};
      e.put_word(words[h - 1], h);
    } else {
      e.put_int(h);
      e.put_int(0);
    }
    e.put_real(0);
    e.put_real(0);
    e.end();
  }
  const std::string str(s);
  // The 6 extra bytes are the two coordinates and the final flag, 2 bytes each.
  element(4, 4, e.string_bytes(static_cast<long>(str.size())) + 6);
  e.put_int(clamp_x(kwo_fd::text_x(p)));
  e.put_int(clamp_y(kwo_fd::text_y(p)));
  e.put_word("FINAL", 1);
  e.put_string(str);
  e.end();
  // The text width in device units, at 546 per character of size 1: 10 characters at size 1.5 give
  // 8190.
  return static_cast<int>(std::trunc(static_cast<double>(str.size()) * 546 * text->size));
}

void polyfill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  begin_picture();
  flush_polyline();
  color_attr(5, 23, g.fill_color, fill->attr->color);
  Encoder &e = *g.enc;
  // From 8192 vertices on, this length reaches 32768 and the binary encoder splits the polygon
  // into partitions.
  element(4, 7, 4L * n);
  // Vertices are clamped into the coordinate range like line points, so
  // that none wraps around in its 16-bit field.
  for (int i = 0; i < n; ++i) {
    e.put_int(static_cast<int>(std::clamp<KWO_LONG>(x[i], 0, 32767)));
    e.put_int(static_cast<int>(std::clamp<KWO_LONG>(y[i], 0, 32767)));
  }
  e.end();
}

void cell_array(UCHAR *data, KWO_LONG x, KWO_LONG y, KWO_LONG nx, KWO_LONG ny, int dir, KWO_TV_REC *tv) {
  if (!dir) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "The CGM device has no pixels to read.");
  if (g.colormap_state == -1) {
    g.colormap_state = 0;
    KWO_Message(KWO_M_CGM_NOCOLORMAP, MSG_RET);
  }
  KWO_GR_DEVICE &d = dev();
  // The far corner is inclusive: x = 100 with an xsize of 50 ends at 149. Without a size the image
  // reaches the edge of the page. The range checks stand before begin_picture, so a refused call
  // adds nothing to the file.
  const KWO_LONG x2 = tv->xsize_given ? x + tv->xsize - 1 : d.x_vsize - 1;
  const KWO_LONG y2 = tv->ysize_given ? y + tv->ysize - 1 : d.y_vsize - 1;
  if (x < 0 || x >= d.x_vsize) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "X");
  if (y < 0 || y >= d.y_vsize) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Y");
  if (x2 >= d.x_vsize) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "XSIZE");
  if (y2 >= d.y_vsize) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "YSIZE");
  begin_picture();
  flush_polyline();
  Encoder &e = *g.enc;
  // Rows of 8-bit cells have to fill whole 16-bit words in the binary forms, so an odd row gets
  // one more cell of value 0 and the declared width counts it.
  const KWO_LONG pad = !e.text() && nx % 2 ? 1 : 0;
  // The 20 bytes are six coordinates and four integers. An image of 5 by 4 cells gives 4 * 6 + 20
  // = 44 in binary.
  element(4, 9, static_cast<long>(ny * (nx + pad) + 20));
  // Three corners: the start of the first row, the corner diagonally opposite, and the end of the
  // first row. With order set, y and y2 change places and the first row lies at the top.
  const KWO_LONG pts[6] = {x, tv->order ? y2 : y, x2, tv->order ? y : y2, x2, tv->order ? y2 : y};
  for (KWO_LONG v : pts) e.put_int(static_cast<int>(v));
  e.put_int(static_cast<int>(nx + pad));
  e.put_int(static_cast<int>(ny));
  // Cells are bytes: a local colour precision of 8 bits (the default is the
  // declared colour-index precision).
  e.put_int(e.text() ? 0 : 8);
  e.put_int(1);
  for (KWO_LONG r = 0; r < ny; ++r) {
    for (KWO_LONG c = 0; c < nx; ++c) e.put_byte(data[r * tv->line_stride + c * tv->pixel_stride]);
    if (pad) e.put_byte(0);
  }
  e.end();
}

void end_picture() {
  flush_polyline();
  if (g.picture_begun) {
    element(0, 5, 0);
    g.enc->end();
    g.picture_begun = false;
  }
}

void erase(KWO_GR_ATTR *attr) {
  // A colour outside 0 to 255 becomes 255. Without attributes the background stays as it was.
  if (attr) g.background = attr->color < 0 || attr->color > 255 ? 255 : static_cast<int>(attr->color);
  // No new picture is begun here; the next drawing call does that, so repeated erases leave no
  // empty pictures.
  if (g.picture_begun) end_picture();
}

void load_colors(int first, int count) {
  // Between pictures nothing is written: state 1 makes begin_picture write the table. Inside one,
  // pending lines go out ahead of the new colours.
  if (g.picture_begun) {
    flush_polyline();
    color_table(first, count);
  }
  g.colormap_state = 1;
}

void close_cgm(bool release) {
  if (!g_out.open) return;
  try {
    end_picture();
    element(0, 2, 0);
    g.enc->end();
    g.enc->flush();
  } catch (...) {
    // A file that cannot take its last bytes (a full disk) is given up:
    // kept open, every later close or FILENAME would fail again on the
    // same pending bytes and the device could never write another file.
    g.enc->discard();
    // Points left over from the failed file would otherwise be drawn into the next one.
    g.points.clear();
    g.picture_begun = false;
    kwo_fd::abandon_file(g_out, &dev());
    // The caller still gets the error, but by now the device is ready for another file.
    throw;
  }
  kwo_fd::close_file(g_out, &dev(), release);
}

void flush_slot(int, KWO_VARIABLE *[], char *) {
  if (!g_out.open) return;
  // This empties the encoder only; points gathered in g.points stay there, and the polyline can go
  // on growing. In the NCAR form a partly filled record is padded and written.
  g.enc->flush();
  kwo_fd::flush(g_out);
}

struct Kw {
  int free_required;
  KWO_LONG encoding;
  KWO_LONG close_file;
  KWO_LONG colors;
  int filename_given;
  KWO_STRING filename;
  KWO_VARIABLE *char_size;
};
// Field offsets dressed as pointers, which KWO_KWProcessByOffset applies to the Kw it is given.
// They must not be dereferenced themselves.
#define O(f) reinterpret_cast<char *>(offsetof(Kw, f))
#define G(f) reinterpret_cast<int *>(offsetof(Kw, f))
KWO_KWDEF g_kw[] = {{"BINARY", TYP_LONG, 1, KWO_KWF_VALUE | KWO_KWF_ZERO | 1, nullptr, O(encoding)},
                    {"CLOSE_FILE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(close_file)},
                    {"COLORS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(colors)},
                    {"ENCODING", TYP_LONG, 1, 0, nullptr, O(encoding)},
                    {"FILENAME", TYP_STRING, 1, 0, G(filename_given), O(filename)},
                    {"NCAR", TYP_LONG, 1, KWO_KWF_VALUE | 3, nullptr, O(encoding)},
                    {"SET_CHARACTER_SIZE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, O(char_size)},
                    {"TEXT", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, O(encoding)},
                    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef O
#undef G

void device_keywords(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_GR_DEVICE &d = dev();
  Kw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_KWProcessByOffset(argc, argv, argk, g_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (kw.char_size) kwo_fd::char_size_keyword(kw.char_size, &d);
  // Handled before the encoding, so that one call can close the file and choose another encoding
  // for the next.
  if (kw.close_file && g_out.open) close_cgm(true);
  if (kw.encoding) {
    // The bytes already written are in the current encoding, so any encoding keyword is refused
    // while a file is open, even one naming the same encoding.
    if (g_out.open) KWO_Message(KWO_M_CGM_CNTCNGOFILENCOD, MSG_LONGJMP);
    if (kw.encoding < 1 || kw.encoding > 3)
      KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "encoding type (1 = binary, 2 = text, 3 = NCAR binary)");
    if (kw.encoding != g.encoding) {
      g.encoding = static_cast<int>(kw.encoding);
      if (g.encoding == 1)
        g.enc = std::make_unique<Binary>();
      else if (g.encoding == 2)
        g.enc = std::make_unique<ClearText>();
      else
        g.enc = std::make_unique<Ncar>();
    }
  }
  if (kw.colors && (kw.colors < 2 || kw.colors > 256))
    KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "maximum colors (range = 2 to 256)");
  // Opening writes the metafile header at once through g.enc, so it has to follow the encoding
  // change. It also follows the COLORS check, so a bad count opens no file.
  if (kw.filename_given) open_cgm(kwo_fd::text(kw.filename).c_str());
  if (kw.colors) {
    g.colors = static_cast<int>(kw.colors);
    d.n_colors = d.table_size = g.colors;
    // The default plot colour becomes the highest index of the new count: COLORS=16 gives 15.
    KWO_PlotComAddr()->color = g.colors - 1;
  }
}

void device_help(int, KWO_VARIABLE *[]) {
  kwo_fd::help_file_line(g_out);
  static const char *const names[3] = {"Binary", "Text", "NCAR"};
  char b[128];
  std::snprintf(b, sizeof b, "    Encoding: %s    Number of colors: %d", names[g.encoding - 1], g.colors);
  kwo_fd::help_line(b);
}

KWO_GR_DEVICE make_cgm() {
  g_out.init(75, 120);
  KWO_GR_DEVICE d = kwo_dg::device_record("CGM", 32768, 32768, 546, 728, 678.0f, 256, 256, 1, 0x3f, 1.0f);
  d.ops.draw_lines = draw_lines;
  d.ops.draw_text = draw_text;
  d.ops.erase = erase;
  d.ops.polyfill = polyfill;
  d.ops.flush = flush_slot;
  d.ops.load_colors = load_colors;
  d.ops.rw_pixels = cell_array;
  d.ops.device_keywords = device_keywords;
  d.ops.device_help = device_help;
  return d;
}

// Has to stay below g_out: objects in one source file are constructed in order, and make_cgm()
// calls g_out.init().
KWO_GR_DEVICE g_dev = make_cgm();
KWO_GR_DEVICE &dev() { return g_dev; }

}  // namespace

namespace kwo_dg {
// The address of the one static record, which the caller must not free.
KWO_GR_DEVICE *cgm_device() { return &g_dev; }
}  // namespace kwo_dg
