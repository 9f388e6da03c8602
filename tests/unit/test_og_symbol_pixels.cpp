// Symbols drawn into a KWOgrBuffer inside a scene: a host graphic of the
// test draws one symbol at a position from its DRAW, under a model that
// moves it and a view that maps [-1, 1] to the buffer; the pixels read back
// through IMAGE_DATA are judged against an inside test of the shape's
// vertices carried through the same translation and scale.
#include <cmath>
#include <string>
#include <vector>

#include "kwo/og_dest.h"
#include "kwo/og_symbol.h"

#include "kwo_test_env.h"

namespace {

constexpr int W = 200, H = 160;
double g_pos[3] = {0, 0, 0};

KWO_HEAPVAR *object(const char *var) {
  KWO_VARIABLE *v = KWO_GetVarAddr(var);
  return v && v->type == TYP_OBJREF ? KWO_HeapVarHashFind(v->value.hvid) : nullptr;
}

// UT_SYMHOST::DRAW, dest, view: the symbol in ut_sym at g_pos.
void host_draw(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *dest = KWO_ogObject(argv[1]->value.hvid);
  KWO_HEAPVAR *view = KWO_ogObject(argv[2]->value.hvid);
  KWO_igSymbolDrawSelf(object("UT_SYM"), dest, view, nullptr, nullptr, g_pos, 3, 1);
}
KWO_SYSFUN_DEF2 g_host[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(host_draw), "UT_SYMHOST::DRAW", 3, 3, 0, nullptr},
};

struct Pt {
  double x, y;
};

// Distance from p to the segment a-b.
double seg_dist(Pt p, Pt a, Pt b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = std::fmax(0, std::fmin(1, t));
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}
bool inside(Pt p, const std::vector<Pt> &poly) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
    if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
        p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
      in = !in;
  return in;
}

class SymbolPixels : public kwo_test::TempSession {
 protected:
  static void SetUpTestSuite() {
    kwo_test::TempSession::SetUpTestSuite();
    ASSERT_EQ(KWO_ExecuteStr("ut_def = {ut_symhost, inherits KWOgrGraphic}"), 1);
    KWO_SysRtnAdd(g_host, 0, 1);
  }
  void TearDown() override {
    KWO_ExecuteStr("if size(ut_b, /type) eq 11 then obj_destroy, [ut_b, ut_v, ut_sym] & ut_b = 0");
    kwo_test::TempSession::TearDown();
  }
  // Draws the scene and answers the RGB pixels, row 0 at the bottom.
  std::vector<unsigned char> picture(const std::string &symbol) {
    const std::string scene =
        "ut_b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[" + std::to_string(W) + "," + std::to_string(H) +
        "]) & ut_v = OBJ_NEW('KWOgrView', COLOR=[0,0,0]) & ut_m = OBJ_NEW('KWOgrModel') & ut_v->Add, ut_m"
        " & ut_m->Add, OBJ_NEW('ut_symhost') & ut_m->Translate, 0.1, -0.05, 0 & ut_sym = " + symbol +
        " & ut_b->Draw, ut_v & ut_b->GetProperty, IMAGE_DATA=ut_img";
    EXPECT_EQ(KWO_ExecuteStr(scene.c_str()), 1) << scene;
    KWO_VARIABLE *img = KWO_GetVarAddr("UT_IMG");
    if (!img || !(img->flags & VAR_ARRAY) || img->value.arr->n_elts != 3 * W * H) return {};
    const auto *d = reinterpret_cast<const unsigned char *>(img->value.arr->data);
    return std::vector<unsigned char>(d, d + 3 * W * H);
  }
  // The polygons of a shape in pixels: symbol units scaled, moved to the
  // position and by the model, then mapped from [-1, 1].
  static std::vector<std::vector<Pt>> pixel_polys(const std::vector<std::vector<Pt>> &polys, double size) {
    std::vector<std::vector<Pt>> out;
    for (const auto &poly : polys) {
      std::vector<Pt> q;
      for (Pt p : poly) {
        const double x = p.x * size + g_pos[0] + 0.1, y = p.y * size + g_pos[1] - 0.05;
        q.push_back({(x + 1) / 2 * W, (y + 1) / 2 * H});
      }
      out.push_back(q);
    }
    return out;
  }
  // Pixels clear of the edges: inside ones have the colour, outside ones
  // the background; answers the number of inside pixels checked.
  static int judge(const std::vector<unsigned char> &px, const std::vector<std::vector<Pt>> &polys,
                   const unsigned char rgb[3]) {
    int in_count = 0, bad = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const Pt c{x + 0.5, y + 0.5};
        bool in = false, near = false;
        for (const auto &poly : polys) {
          in = in || inside(c, poly);
          for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) near = near || seg_dist(c, poly[j], poly[i]) < 1.5;
        }
        if (near) continue;
        const unsigned char *p = &px[3 * (static_cast<size_t>(y) * W + x)];
        const bool is_ink = p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2];
        const bool is_back = p[0] == 0 && p[1] == 0 && p[2] == 0;
        if (in ? !is_ink : !is_back) ++bad;
        in_count += in;
      }
    EXPECT_EQ(bad, 0);
    return in_count;
  }
};

TEST_F(SymbolPixels, FilledShapesCoverTheirOutlineAtThePosition) {
  // (shape, polygons of its fill in symbol units)
  const double s3 = 0.866;
  const struct {
    int shape;
    std::vector<std::vector<Pt>> polys;
  } cases[] = {
      {6, {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}}},
      {4, {{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}}},
      {5, {{{0, 1}, {-s3, -0.5}, {s3, -0.5}}}},
      {23, {{{0, 1}, {-0.225, 0.309}, {0.225, 0.309}},
            {{-0.225, 0.309}, {-0.951, 0.309}, {-0.356, -0.097}},
            {{-0.356, -0.097}, {-0.5878, -0.809}, {0, -0.34}},
            {{0, -0.34}, {0.5878, -0.809}, {0.356, -0.097}},
            {{0.356, -0.097}, {0.951, 0.309}, {0.225, 0.309}},
            {{-0.225, 0.309}, {0.225, 0.309}, {0.356, -0.097}, {0, -0.34}, {-0.356, -0.097}}}},
  };
  const unsigned char fill[3] = {0, 200, 255};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shape);
    g_pos[0] = -0.2, g_pos[1] = 0.15, g_pos[2] = 0;
    const auto px = picture("OBJ_NEW('KWOgrSymbol', " + std::to_string(c.shape) +
                            ", /FILLED, FILL_COLOR=[0, 200, 255], SIZE=0.4)");
    ASSERT_EQ(px.size(), static_cast<size_t>(3 * W * H));
    EXPECT_GT(judge(px, pixel_polys(c.polys, 0.4), fill), 100);
    KWO_ExecuteStr("obj_destroy, [ut_b, ut_v, ut_sym] & ut_b = 0");
  }
}

TEST_F(SymbolPixels, AGraphicAsSymbolIsScaledAndMovedToThePosition) {
  g_pos[0] = 0.3, g_pos[1] = -0.2, g_pos[2] = 0;
  const auto px = picture(
      "OBJ_NEW('KWOgrSymbol', OBJ_NEW('KWOgrPolygon', [-1, 1, 0], [-1, -1, 1], COLOR=[250, 20, 10]), SIZE=[0.5, 0.5, 1])");
  ASSERT_EQ(px.size(), static_cast<size_t>(3 * W * H));
  const unsigned char ink[3] = {250, 20, 10};
  EXPECT_GT(judge(px, pixel_polys({{{-1, -1}, {1, -1}, {0, 1}}}, 0.5), ink), 100);
}

TEST_F(SymbolPixels, ZeroSizeDrawsNothing) {
  const auto px = picture("OBJ_NEW('KWOgrSymbol', 6, /FILLED, FILL_COLOR=[0, 200, 255], SIZE=[0, 0, 1])");
  ASSERT_EQ(px.size(), static_cast<size_t>(3 * W * H));
  for (unsigned char v : px) ASSERT_EQ(v, 0);
}

}  // namespace
