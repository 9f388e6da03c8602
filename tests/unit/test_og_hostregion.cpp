// A region of a window's picture produced into a host's device context:
// the host record receives an enhanced metafile of the window's tree for
// the rectangle; no tree, a dead or hidden one draws nothing; the window's
// tree survives the temporary buffer, which is gone afterwards.
#include <cstring>
#include <string>
#include <vector>

#include "kwo/og_hostregion.h"
#include "kwo_test_env.h"

namespace {

// One record cut out of the metafile. Since body starts after the eight bytes of type and size, a
// field sits there at its offset in the format less 8: the signature at byte 40 of the header
// record is read at body + 32.
struct Record {
  uint32_t type;
  std::vector<unsigned char> body;  // after type and size
};

// Copies the four bytes because a field may lie at an unaligned address. The bytes are taken in
// host order, which matches the little-endian metafile on a little-endian machine.
uint32_t u32(const unsigned char *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The records of a metafile, or none when the sizes do not add up.
std::vector<Record> records(const KWO_DS_HOST_DC &h) {
  std::vector<Record> out;
  int64_t at = 0;
  // Eight bytes must remain before type and size can be read. An emfBytes of 0 skips the loop, so
  // a cleared host is not dereferenced and yields no records.
  while (at + 8 <= h.emfBytes) {
    const uint32_t type = u32(h.emf + at), size = u32(h.emf + at + 4);
    // A size below 8 could not cover its own type and size, and 0 would keep the loop in place for
    // ever. The sum is 64-bit, so a huge size fails the end test instead of wrapping.
    if (size < 8 || size % 4 || at + size > h.emfBytes) return {};
    out.push_back({type, std::vector<unsigned char>(h.emf + at + 8, h.emf + at + size)});
    at += size;
  }
  // Catches a tail too short for another record: with records ending at 128 and emfBytes of 132
  // the loop stops at 128 and the result is empty, not a partial list.
  if (at != h.emfBytes) return {};
  return out;
}

// Record type numbers of the enhanced metafile format; kBrush is the record that creates a brush.
constexpr uint32_t kHeader = 1, kEof = 14, kPolygon16 = 86, kBrush = 39;

class HostRegion : public kwo_test::TempSession {
 protected:
  // Borrowed pointer to the heap variable that !kwo_htest refers to; it is dead once TearDown
  // destroys the window.
  KWO_HEAPVAR *window = nullptr;
  // Starts zeroed, so a null emf after a refused call shows that nothing was stored. TearDown
  // clears it.
  KWO_DS_HOST_DC host{};

  void SetUp() override {
    kwo_test::TempSession::SetUp();
    ASSERT_EQ(KWO_ExecuteStr("v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,1,1], COLOR=[0,0,80]) & m = OBJ_NEW('KWOgrModel') & "
                             "v->Add, m & m->Add, OBJ_NEW('KWOgrPolygon', [0.1,0.6,0.6,0.1], [0.1,0.1,0.5,0.5], "
                             "COLOR=[255,0,0])"),
              1);
    // The window goes into a system variable so that C++ can look up its heap id; v and m stay
    // session variables that later statements change.
    ASSERT_EQ(KWO_ExecuteStr("defsysv, '!kwo_htest', OBJ_NEW('KWOgrWindow', DIMENSIONS=[200,150], GRAPHICS_TREE=v)"), 1);
    KWO_SYSVAR *sv = KWO_SysvarLookupStr("!KWO_HTEST");
    ASSERT_NE(sv, nullptr);
    window = KWO_HeapVarHashFind(sv->variable.value.hvid);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    // The host is cleared and the objects are destroyed before the base class ends the session,
    // because obj_destroy still needs a running interpreter.
    KWO_DsHostDCClear(&host);
    KWO_ExecuteStr("obj_destroy, !kwo_htest");
    KWO_ExecuteStr("obj_destroy, [v, m]");
    kwo_test::TempSession::TearDown();
  }
  // Live KWOgrBuffer objects.
  long buffers() {
    // The count travels through a system variable, since KWO_ExecuteStr hands back a status and
    // not a value. It is defined on the first call and reset to 0 on later ones.
    KWO_ExecuteStr("defsysv, '!kwo_hcount', exists=e & if ~e then defsysv, '!kwo_hcount', 0L");
    KWO_ExecuteStr("!kwo_hcount = 0L & o = obj_valid() & for i = 0, n_elements(o) - 1 do if obj_isa(o[i], "
                   "'KWOGRBUFFER') then !kwo_hcount++");
    KWO_SYSVAR *sv = KWO_SysvarLookupStr("!KWO_HCOUNT");
    // -1 stands for a count that could not be read, which is why the first test checks before >=
    // 0.
    return sv ? static_cast<long>(KWO_Long64Scalar(&sv->variable)) : -1;
  }
};

TEST_F(HostRegion, HostRecordGetsTheRegionAsAMetafile) {
  const long before = buffers();
  ASSERT_GE(before, 0);
  // Proves that the counter notices a new buffer; one stuck at a constant would let the later
  // before-and-after comparison pass for nothing.
  ASSERT_EQ(KWO_ExecuteStr("bb = obj_new('KWOgrBuffer', DIMENSIONS=[4,4])"), 1);
  ASSERT_EQ(buffers(), before + 1) << "the count sees a buffer";
  ASSERT_EQ(KWO_ExecuteStr("obj_destroy, bb"), 1);
  const int32_t rect[4] = {10, 20, 200, 150};
  ASSERT_EQ(KWO_igSrcDestImageRegion(window, &host, rect), 1);
  ASSERT_NE(host.emf, nullptr);
  EXPECT_EQ(std::memcmp(host.rect, rect, sizeof rect), 0) << "the rectangle it is meant for";
  const std::vector<Record> recs = records(host);
  // records() answers an empty list for inconsistent sizes, so this also guards the front() and
  // back() calls below.
  ASSERT_GE(recs.size(), 3u) << "record sizes add up to the metafile";
  EXPECT_EQ(recs.front().type, kHeader);
  EXPECT_EQ(recs.back().type, kEof);
  EXPECT_EQ(u32(recs.front().body.data() + 32), 0x464D4520u) << "EMF signature";
  // The header's total byte count, at byte 48 of the record, must agree with the length the host
  // was given.
  EXPECT_EQ(static_cast<int64_t>(u32(recs.front().body.data() + 40)), host.emfBytes);
  // The polygon's two triangles inside the region, a red brush, the view's blue one.
  int tris = 0;
  bool inside = true;
  std::vector<uint32_t> brushes;
  for (const Record &r : recs) {
    // In the brush record the handle index and the style take the first eight body bytes; the
    // colour follows.
    if (r.type == kBrush) brushes.push_back(u32(r.body.data() + 8));
    if (r.type != kPolygon16) continue;
    ++tris;
    // A 16-bit polygon holds a 16-byte bounding box, then the point count, then the points at body
    // + 20, four bytes apiece as an x and y pair.
    const uint32_t n = u32(r.body.data() + 16);
    for (uint32_t i = 0; i < n; ++i) {
      int16_t xy[2];
      std::memcpy(xy, r.body.data() + 20 + 4 * i, 4);
      // Both edges count as inside, so x = 200 and y = 150 pass. The flag stays false after one
      // bad point.
      inside = inside && xy[0] >= 0 && xy[0] <= 200 && xy[1] >= 0 && xy[1] <= 150;
    }
  }
  // The four corners of the polygon arrive as two triangles, one record for either.
  EXPECT_EQ(tris, 2);
  EXPECT_TRUE(inside);
  ASSERT_GE(brushes.size(), 2u);
  // Metafile colours keep red in the low byte and blue in the third: 80 is 0x50, hence 0x500000.
  // Index 0 also fixes the order, the view's background before the polygon.
  EXPECT_EQ(brushes[0], 0x500000u) << "the view's colour (0, 0, 80)";
  EXPECT_EQ(brushes[1], 0x0000FFu) << "the polygon's red";
  // The tree survives; the temporary buffer is gone.
  EXPECT_EQ(KWO_ExecuteStr("if ~obj_valid(v) || ~obj_valid(m) then message, 'tree lost'"), 1);
  EXPECT_EQ(buffers(), before);
  // A second region replaces the first metafile.
  const int32_t small[4] = {0, 0, 50, 40};
  // The host is passed again without clearing it first, so the call has to cope with a record that
  // already holds a metafile.
  ASSERT_EQ(KWO_igSrcDestImageRegion(window, &host, small), 1);
  EXPECT_EQ(host.rect[2], 50);
  EXPECT_FALSE(records(host).empty());
}

TEST_F(HostRegion, NothingToDrawLeavesTheRecordEmpty) {
  const int32_t rect[4] = {0, 0, 100, 100};
  const long before = buffers();
  ASSERT_EQ(KWO_ExecuteStr("v->SetProperty, /HIDE"), 1);
  EXPECT_EQ(KWO_igSrcDestImageRegion(window, &host, rect), 0) << "hidden tree";
  EXPECT_EQ(host.emf, nullptr);
  // The view is shown again first, so that the refusal comes from the model as tree and not from
  // the hidden view.
  ASSERT_EQ(KWO_ExecuteStr("v->SetProperty, HIDE=0 & !kwo_htest->SetProperty, GRAPHICS_TREE=m"), 1);
  EXPECT_EQ(KWO_igSrcDestImageRegion(window, &host, rect), 0) << "a model is no picture";
  ASSERT_EQ(KWO_ExecuteStr("!kwo_htest->SetProperty, GRAPHICS_TREE=obj_new()"), 1);
  EXPECT_EQ(KWO_igSrcDestImageRegion(window, &host, rect), 0) << "no tree";
  const int32_t empty[4] = {0, 0, 0, 10};
  EXPECT_EQ(KWO_igSrcDestImageRegion(window, &host, empty), 0) << "empty rectangle";
  EXPECT_EQ(host.emf, nullptr);
  // The refused calls must not leave a temporary buffer behind either.
  EXPECT_EQ(buffers(), before);
}

}  // namespace
