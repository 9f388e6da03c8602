// Enhanced-metafile records as both EMF writers build them (the METAFILE
// device and the vector page writer): the record builder, a bounds box, the
// record types they use and the header written when a metafile is complete.
#pragma once
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"

namespace kwo_emf {

// The reference display: the virtual screen of 1920 x 1080 pixels at 96
// pixels per inch (508 x 286 mm as the display reports whole millimetres).
constexpr int kRefW = 1920, kRefH = 1080, kRefMmW = 508, kRefMmH = 286;

enum : uint32_t {
  EMR_HEADER = 1, EMR_SETWINDOWEXTEX = 9, EMR_SETVIEWPORTEXTEX = 11, EMR_EOF = 14, EMR_SETPIXELV = 15,
  EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18, EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25,
  EMR_MOVETOEX = 27, EMR_INTERSECTCLIPRECT = 30, EMR_SAVEDC = 33, EMR_RESTOREDC = 34, EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40, EMR_ELLIPSE = 42, EMR_RECTANGLE = 43,
  EMR_LINETO = 54, EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTW = 84,
  EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87, EMR_CREATEDIBPATTERNBRUSHPT = 94, EMR_EXTCREATEPEN = 95
};
constexpr uint32_t kStockBlackPen = 0x80000007, kStockNullPen = 0x80000008;

struct Rec {
  std::vector<UCHAR> b;
  explicit Rec(uint32_t type) { u32(type), u32(0); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<UCHAR>(v >> (8 * i)));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void u16(uint16_t v) {
    b.push_back(static_cast<UCHAR>(v));
    b.push_back(static_cast<UCHAR>(v >> 8));
  }
  void f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u32(u);
  }
  void bytes(const UCHAR *p, size_t n) { b.insert(b.end(), p, p + n); }
  void pad4() {
    while (b.size() % 4) b.push_back(0);
  }
  void set32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<UCHAR>(v >> (8 * i));
  }
};

struct Box {
  int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, bm = INT32_MIN;
  void add(int32_t x, int32_t y) {
    l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), bm = std::max(bm, y);
  }
  void add(const Box &o) {
    if (o.l <= o.r) add(o.l, o.t), add(o.r, o.bm);
  }
  void put(Rec &rec) const {
    const bool empty = l > r;
    rec.i32(empty ? 0 : l), rec.i32(empty ? 0 : t), rec.i32(empty ? -1 : r), rec.i32(empty ? -1 : bm);
  }
};

// The records of a metafile being built, its bounds and object handles.
struct Records {
  std::vector<Rec> recs;
  Box bounds;
  uint32_t next_handle = 1, max_handle = 1;
  uint32_t handle() {
    const uint32_t h = next_handle++;
    max_handle = std::max(max_handle, next_handle);
    return h;
  }
  void add(Rec &&r) {
    r.pad4();
    r.set32(4, static_cast<uint32_t>(r.b.size()));
    recs.push_back(std::move(r));
  }
  void small(uint32_t type, std::initializer_list<uint32_t> args) {
    Rec r(type);
    for (uint32_t a : args) r.u32(a);
    add(std::move(r));
  }
};

// Appends the end-of-file record and answers the header (frame in 0.01 mm)
// with the total size and record count; false past 4 GiB.
inline bool finish(Records &m, int32_t frame_right, int32_t frame_bottom, Rec *header) {
  m.small(EMR_EOF, {0, 16, 20});
  Rec &h = *header;
  m.bounds.put(h);
  h.i32(0), h.i32(0);
  h.i32(frame_right), h.i32(frame_bottom);
  h.u32(0x464D4520), h.u32(0x10000);
  const size_t size_at = h.b.size();
  h.u32(0), h.u32(0);
  h.u16(static_cast<uint16_t>(m.max_handle)), h.u16(0);
  const std::u16string desc = u"Orvane, Inc., KWO" + std::u16string(1, u'\0') + u"Metafile Graphic" +
                              std::u16string(2, u'\0');
  h.u32(static_cast<uint32_t>(desc.size())), h.u32(108), h.u32(0);
  h.i32(kRefW), h.i32(kRefH), h.i32(kRefMmW), h.i32(kRefMmH);
  h.u32(0), h.u32(0), h.u32(0);
  h.u32(kRefMmW * 1000), h.u32(kRefMmH * 1000);
  for (char16_t c : desc) h.u16(static_cast<uint16_t>(c));
  h.pad4();
  h.set32(4, static_cast<uint32_t>(h.b.size()));
  uint64_t total = h.b.size();
  for (const Rec &r : m.recs) total += r.b.size();
  if (total > 0xFFFFFFFFull) return false;
  h.set32(size_at, static_cast<uint32_t>(total));
  h.set32(size_at + 4, static_cast<uint32_t>(m.recs.size() + 1));
  return true;
}

}  // namespace kwo_emf
