// The tessellator's native export (triangles of one polygon, made vertices
// appended to a copy of the given ones, refusals) and the class's checks of
// node data a forged save file could carry.
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo/og_tess.h"
#include "kwo/ograph.h"
#include "kwo/registry.h"
#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

class OgTess : public kwo_test::TempSession {};
using kwo_test::jump_code;

struct Out {
  KWO_LONG *list = nullptr;
  KWO_LONG len = -1, count = 0;
  float *verts = nullptr;
  ~Out() {
    if (list) KWO_MemFree(list);
    if (verts) KWO_MemFree(verts);
  }
};

void triangulate(Out &o, const std::vector<float> &v, const std::vector<KWO_LONG> *conn,
                 KWO_MSG_ERRSTATE *es = nullptr) {
  o.count = static_cast<KWO_LONG>(v.size() / 3);
  o.list = KWO_igTessTriangulatePolygon(v.data(), &o.count, conn ? conn->data() : nullptr,
                                        conn ? static_cast<KWO_LONG>(conn->size()) : 0, &o.len, &o.verts,
                                        es ? MSG_SUPPRESS : MSG_RET, es);
}

// Summed area of the triangles of a list over FLOAT triples.
double area(const KWO_LONG *list, KWO_LONG len, const float *v) {
  double a = 0;
  for (KWO_LONG i = 0; i + 3 < len; i += 4) {
    const float *p = v + 3 * list[i + 1], *q = v + 3 * list[i + 2], *r = v + 3 * list[i + 3];
    a += std::fabs((q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1])) / 2;
  }
  return a;
}

TEST_F(OgTess, SquareGivesTwoTriangles) {
  Out o;
  triangulate(o, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, nullptr);
  ASSERT_NE(o.list, nullptr);
  EXPECT_EQ(o.len, 8);
  EXPECT_EQ(o.count, 4);
  EXPECT_EQ(o.verts, nullptr);
  EXPECT_EQ(o.list[0], 3);
  EXPECT_EQ(o.list[4], 3);
  const std::vector<float> v = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  EXPECT_NEAR(area(o.list, o.len, v.data()), 1.0, 1e-6);
}

TEST_F(OgTess, CrossingMakesAVertex) {
  Out o;
  const std::vector<float> v = {0, 0, 0, 2, 2, 0, 2, 0, 0, 0, 2, 0};
  triangulate(o, v, nullptr);
  ASSERT_NE(o.list, nullptr);
  EXPECT_EQ(o.len, 8);
  ASSERT_EQ(o.count, 5);
  ASSERT_NE(o.verts, nullptr);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(o.verts[i], v[i]) << i;
  EXPECT_NEAR(o.verts[12], 1.0f, 1e-6);
  EXPECT_NEAR(o.verts[13], 1.0f, 1e-6);
  EXPECT_NEAR(o.verts[14], 0.0f, 1e-6);
  bool uses_new = false;
  for (KWO_LONG i = 0; i < o.len; i += 4)
    for (int k = 1; k <= 3; ++k) uses_new = uses_new || o.list[i + k] == 4;
  EXPECT_TRUE(uses_new);
  EXPECT_NEAR(area(o.list, o.len, o.verts), 2.0, 1e-6);
}

TEST_F(OgTess, ConnectivityListWithHole) {
  Out o;
  const std::vector<float> v = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 1, 1, 0, 3, 1, 0, 3, 3, 0, 1, 3, 0};
  const std::vector<KWO_LONG> conn = {4, 0, 1, 2, 3, 4, 4, 5, 6, 7, -1};
  triangulate(o, v, &conn);
  ASSERT_NE(o.list, nullptr);
  EXPECT_EQ(o.len, 32);
  EXPECT_NEAR(area(o.list, o.len, v.data()), 12.0, 1e-5);
}

TEST_F(OgTess, RefusedInput) {
  const std::vector<float> v = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  KWO_LONG count = 3, len = 5;
  float *buf = reinterpret_cast<float *>(&count);
  EXPECT_EQ(KWO_igTessTriangulatePolygon(nullptr, &count, nullptr, 0, &len, &buf, MSG_RET, nullptr), nullptr);
  EXPECT_EQ(KWO_igTessTriangulatePolygon(v.data(), nullptr, nullptr, 0, &len, &buf, MSG_RET, nullptr), nullptr);
  EXPECT_EQ(KWO_igTessTriangulatePolygon(v.data(), &count, nullptr, 0, nullptr, &buf, MSG_RET, nullptr), nullptr);
  EXPECT_EQ(KWO_igTessTriangulatePolygon(v.data(), &count, nullptr, 0, &len, nullptr, MSG_RET, nullptr), nullptr);
  count = 0;
  EXPECT_EQ(KWO_igTessTriangulatePolygon(v.data(), &count, nullptr, 0, &len, &buf, MSG_RET, nullptr), nullptr);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(len, 0);

  // A list naming a vertex that is not there is refused, not read.
  Out o;
  const std::vector<KWO_LONG> conn = {3, 0, 1, 9};
  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  triangulate(o, v, &conn, &es);
  EXPECT_EQ(o.list, nullptr);
  EXPECT_EQ(o.len, 0);
  EXPECT_EQ(o.verts, nullptr);
  EXPECT_EQ(es.code, KWO_M_GR2_BADCONNECT);
  // With the long-jump action the caller gets the message as an exception.
  KWO_LONG n3 = 3, l3 = 0;
  float *b3 = nullptr;
  EXPECT_EQ(jump_code([&] {
              KWO_igTessTriangulatePolygon(v.data(), &n3, conn.data(), 4, &l3, &b3, MSG_LONGJMP, nullptr);
            }),
            KWO_M_GR2_BADCONNECT);
}

TEST_F(OgTess, NoTriangleHandsOutNothing) {
  Out o;
  triangulate(o, {0, 0, 0, 1, 1, 0, 2, 2, 0}, nullptr);
  EXPECT_EQ(o.list, nullptr);
  EXPECT_EQ(o.len, 0);
  EXPECT_EQ(o.verts, nullptr);
  EXPECT_EQ(o.count, 3);
}

// ---- the class over forged node data

KWO_HVID new_tess() {
  KWO_VARIABLE *name = KWO_StrToSTRING("KWOgrTessellator");
  KWO_VARIABLE *argv[1] = {name};
  KWO_VARIABLE *r = KWO_ObjNew(1, argv, nullptr);
  KWO_Deltmp(name);
  KWO_HVID id = r->value.hvid;
  KWO_HeapVarHashFind(id)->refcount++;  // the test holds the reference
  KWO_Deltmp(r);
  return id;
}

using kwo_test::destroy;

void add_triangle(KWO_HVID t, float dx) {
  KWO_VARIABLE *pts = nullptr;
  const KWO_MEMINT dims[2] = {2, 3};
  auto *p = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 2, dims, KWO_ARR_INI_ZERO, &pts));
  const float xy[6] = {dx, 0, dx + 1, 0, dx + 1, 1};
  std::memcpy(p, xy, sizeof xy);
  KWO_VARIABLE *argv[1] = {pts};
  KWO_ObjCallMethodByString("AddPolygon", t, nullptr, 1, argv, nullptr);
  KWO_Deltmp(pts);
}

// Runs a method and answers the code of the error it raised, 0 when none
// (the dispatcher reports the error and stops it at the call).
int method_code(const char *name, KWO_HVID t, KWO_VARIABLE **res, int argc, KWO_VARIABLE *argv[]) {
  KWO_MSG_ERRSTATE *g = KWO_MessageGlobalErrstate();
  g->code = g->global_code = 0;
  try {
    KWO_ObjCallMethodByString(name, t, res, argc, argv, nullptr);
  } catch (const kwo::LongJump &) {
  }
  return g->code;
}

// TESSELLATE's result (-99 after an error, its code in *code), outputs freed.
KWO_LONG tessellate(KWO_HVID t, int *code = nullptr) {
  KWO_VARIABLE v{}, c{};
  KWO_VARIABLE *argv[2] = {&v, &c};
  KWO_VARIABLE *res = nullptr;
  struct Free {
    KWO_VARIABLE *a, *b;
    ~Free() {
      KWO_Delvar(a);
      KWO_Delvar(b);
    }
  } f{&v, &c};
  const int c0 = method_code("Tessellate", t, &res, 2, argv);
  if (code) *code = c0;
  KWO_LONG r = res ? KWO_LongScalar(res) : -99;
  if (res && (res->flags & VAR_TEMPORARY)) KWO_Deltmp(res);
  return r;
}

int tess_code(KWO_HVID t) {
  int code = 0;
  tessellate(t, &code);
  return code;
}

KWO_HEAPVAR *node_of(KWO_HVID t) {
  KWO_HVID id = *static_cast<KWO_HVID *>(KWO_ogTag(KWO_HeapVarHashFind(t), "HVKWOIST"));
  return KWO_HeapVarHashFind(id);
}

TEST_F(OgTess, ForgedCountsAreRefused) {
  KWO_HVID t = new_tess();
  add_triangle(t, 0);
  add_triangle(t, 5);
  ASSERT_EQ(tessellate(t), 1);
  KWO_LONG *node_n = static_cast<KWO_LONG *>(KWO_ogTag(node_of(t), "IVERTS"));
  KWO_LONG *total = static_cast<KWO_LONG *>(KWO_ogTag(KWO_HeapVarHashFind(t), "IVERTS"));
  KWO_LONG *nconn = static_cast<KWO_LONG *>(KWO_ogTag(node_of(t), "ICONN"));
  // A vertex count past the node's array, and the object's total with it.
  *node_n = 100;
  *total = 103;
  EXPECT_EQ(tess_code(t), KWO_M_GR2_TESS_BADDATA);
  *node_n = 3;
  EXPECT_EQ(tess_code(t), KWO_M_GR2_TESS_BADDATA);
  *total = 6;
  // A connectivity count without a list.
  *nconn = 4;
  *static_cast<KWO_HVID *>(KWO_ogTag(node_of(t), "HVIDCONN")) = *static_cast<KWO_HVID *>(KWO_ogTag(node_of(t), "HVIDDATA"));
  EXPECT_EQ(tess_code(t), KWO_M_GR2_TESS_BADDATA);
  *static_cast<KWO_HVID *>(KWO_ogTag(node_of(t), "HVIDCONN")) = 0;
  *nconn = 0;
  EXPECT_EQ(tessellate(t), 1);
  destroy(t);
}

TEST_F(OgTess, BrokenListStillResets) {
  KWO_HVID t = new_tess();
  add_triangle(t, 0);
  add_triangle(t, 5);
  KWO_HEAPVAR *newest = node_of(t);
  KWO_HVID older = *static_cast<KWO_HVID *>(KWO_ogTag(newest, "HVIDNEXT"));
  // The older node points at a heap variable that is not a node.
  KWO_HEAPVAR *older_hv = KWO_HeapVarHashFind(older);
  KWO_HVID data = *static_cast<KWO_HVID *>(KWO_ogTag(older_hv, "HVIDDATA"));
  *static_cast<KWO_HVID *>(KWO_ogTag(older_hv, "HVIDNEXT")) = data;
  *static_cast<KWO_LONG *>(KWO_ogTag(KWO_HeapVarHashFind(t), "IVERTS")) = 9;
  EXPECT_EQ(tess_code(t), KWO_M_GR2_TESS_BADDATA);
  EXPECT_EQ(method_code("Reset", t, nullptr, 0, nullptr), KWO_M_GR2_TESS_BADDATA);
  EXPECT_EQ(*static_cast<KWO_HVID *>(KWO_ogTag(KWO_HeapVarHashFind(t), "HVKWOIST")), 0u);
  EXPECT_EQ(*static_cast<KWO_LONG *>(KWO_ogTag(KWO_HeapVarHashFind(t), "IVERTS")), 0);
  add_triangle(t, 0);
  EXPECT_EQ(tessellate(t), 1);
  destroy(t);
  // What the broken list still named was the data of a deleted node.
  if (KWO_HeapVarHashFind(data)) KWO_HeapVarDelete(data, nullptr, 0);
}

}  // namespace
