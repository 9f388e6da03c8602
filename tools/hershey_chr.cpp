// Build-time converter: writes the stroke-font file hersh1.chr from the
// Hershey glyph files (".jhf") of Debian's hershey-fonts-data.
//
//   hershey_chr OUTPUT INPUT_DIR
//
// Layout (all integers big-endian): a directory of 40 entries of 8 bytes
// (int32 offset of the font's character table or -1; uint32 stroke byte
// length, bit 31 for 8-bit fonts), then per font a table of 96 entries
// (count of 16-bit stroke words, advance width, uint16 index of the first
// word) followed by the stroke words. A stroke word holds a pen flag in
// bit 14 (1 = move) and 7-bit two's-complement x (bits 7..13) and y
// (bits 0..6). A glyph too large for 7 bits starts with a two-word header:
// its scale x 500 and an offset of 0.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Glyph {
  std::vector<uint16_t> words;
  int advance = 0;
};

// Font number and source file; font 9 gets a multiplication sign as "X".
struct Source {
  int font;
  const char *file;
};
const Source kSources[] = {
    {3, "futural"},   {4, "greek"},     {5, "rowmand"},   {6, "timesr"},     {7, "greekc"},
    {8, "timesi"},    {9, "mathlow"},   {10, "astrology"}, {11, "gothiceng"}, {12, "scripts"},
    {13, "scriptc"},  {14, "gothicita"}, {15, "gothicger"}, {16, "cyrillic"},  {17, "rowmant"},
    {18, "timesib"},  {20, "symbolic"},
};
constexpr int kBaseline = 9;  // Hershey rows grow downward; the baseline is row 9
constexpr size_t kMaxStrokeBytes = 8562;

[[noreturn]] void die(const std::string &m) {
  std::fprintf(stderr, "hershey_chr: %s\n", m.c_str());
  std::exit(1);
}

// The records of a .jhf file: 5 columns of id, 3 of vertex count, then the
// vertex pairs; a long record continues on the following lines.
std::vector<std::string> read_records(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  std::vector<std::string> recs;
  std::string line, cur;
  auto complete = [](const std::string &r) {
    if (r.size() < 8) return false;
    const int n = std::atoi(r.substr(5, 3).c_str());
    return r.size() >= 8 + 2 * static_cast<size_t>(n);
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (cur.empty()) {
      if (line.find_first_not_of(' ') == std::string::npos) continue;
      cur = line;
    } else {
      cur += line;
    }
    if (complete(cur)) {
      recs.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) die("cut record in " + path);
  return recs;
}

// Points of a glyph in glyph units, y upward, x from the left bearing;
// a move starts each stroke.
struct Pt {
  int x, y;
  bool move;
};

Glyph encode(const std::vector<Pt> &pts, int advance) {
  int ext = std::abs(advance);
  for (const Pt &p : pts) ext = std::max(ext, std::max(std::abs(p.x), std::abs(p.y)));
  const int k = ext <= 63 ? 1 : (ext + 62) / 63;
  Glyph g;
  g.advance = (advance + k - 1) / k;
  if (g.advance > 255) die("advance too wide");
  if (k > 1) {
    g.words.push_back(static_cast<uint16_t>(500 * k));
    g.words.push_back(0);
  }
  for (const Pt &p : pts) {
    const int x = (p.x >= 0 ? p.x + k / 2 : p.x - k / 2) / k, y = (p.y >= 0 ? p.y + k / 2 : p.y - k / 2) / k;
    g.words.push_back(static_cast<uint16_t>((p.move ? 0x4000 : 0) | ((x & 0x7f) << 7) | (y & 0x7f)));
  }
  if (g.words.size() > 255) die("glyph with too many strokes");
  return g;
}

Glyph parse_glyph(const std::string &r) {
  const int n = std::atoi(r.substr(5, 3).c_str());
  if (n < 1) die("record without bounds");
  const char *d = r.c_str() + 8;
  const int left = d[0] - 'R', right = d[1] - 'R';
  std::vector<Pt> pts;
  bool move = true;
  for (int i = 1; i < n; ++i) {
    const char a = d[2 * i], b = d[2 * i + 1];
    if (a == ' ' && b == 'R') {
      move = true;
      continue;
    }
    pts.push_back({(a - 'R') - left, kBaseline - (b - 'R'), move});
    move = false;
  }
  return encode(pts, right - left);
}

// The multiplication sign written as "X" in font 9 (tick labels "!MX10").
Glyph times_sign() {
  return encode({{4, 2, true}, {16, 14, false}, {16, 2, true}, {4, 14, false}}, 20);
}

void put32(std::string &o, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) o.push_back(static_cast<char>((v >> s) & 0xff));
}
void put16(std::string &o, uint32_t v) {
  o.push_back(static_cast<char>((v >> 8) & 0xff));
  o.push_back(static_cast<char>(v & 0xff));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) die("usage: hershey_chr OUTPUT INPUT_DIR");
  std::string body;
  int32_t offset[40];
  uint32_t length[40];
  for (int i = 0; i < 40; ++i) offset[i] = -1, length[i] = 0;
  for (const Source &s : kSources) {
    const std::vector<std::string> recs = read_records(std::string(argv[2]) + "/" + s.file + ".jhf");
    if (recs.size() < 96) die(std::string(s.file) + " has fewer than 96 glyphs");
    std::string table, strokes;
    uint32_t index = 0;
    for (int c = 0; c < 96; ++c) {
      Glyph g = (s.font == 9 && c + 32 == 'X') ? times_sign() : parse_glyph(recs[static_cast<size_t>(c)]);
      table.push_back(static_cast<char>(g.words.size()));
      table.push_back(static_cast<char>(g.advance));
      put16(table, index);
      for (uint16_t w : g.words) put16(strokes, w);
      index += static_cast<uint32_t>(g.words.size());
      if (index > 0xffff) die("stroke index overflow");
    }
    if (strokes.size() > kMaxStrokeBytes) die(std::string(s.file) + " exceeds the stroke buffer");
    offset[s.font] = static_cast<int32_t>(320 + body.size());
    length[s.font] = static_cast<uint32_t>(strokes.size());
    body += table;
    body += strokes;
  }
  std::string out;
  for (int i = 0; i < 40; ++i) {
    put32(out, static_cast<uint32_t>(offset[i]));
    put32(out, length[i]);
  }
  out += body;
  const std::string tmp = std::string(argv[1]) + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!f) die("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), argv[1]) != 0) die("cannot write " + std::string(argv[1]));
  return 0;
}
