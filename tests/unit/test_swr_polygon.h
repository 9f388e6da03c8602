// What the polygon-cache and polygon-drawing tests share: descriptions made
// from plain vectors, and a device context with the renderer's polygon slots.
#pragma once
#include <cstring>
#include <vector>

#include "kwo/ds_polygon.h"
#include "kwo_test_env.h"
#include "swrender/swr_polygon.h"

namespace swr_poly_test {

struct Mesh {
  std::vector<float> v;    // xyz (or xy) per vertex
  int per = 3;             // values per vertex
  std::vector<int32_t> conn;  // empty: no list
  KWO_DS_POLYGON desc() const {
    KWO_DS_POLYGON d;
    std::memset(&d, 0, sizeof d);
    d.vertices = v.data();
    d.value_type = 0;
    d.values_per_vertex = per;
    d.vertex_count = static_cast<int32_t>(v.size() / per);
    if (!conn.empty()) {
      d.connectivity = conn.data();
      d.connectivity_length = static_cast<int32_t>(conn.size());
    }
    return d;
  }
};

// A default device table with the renderer's polygon slots and one context.
class PolygonSlots : public kwo_test::TempSession {
 protected:
  void SetUp() override {
    TempSession::SetUp();
    std::memset(&table, 0, sizeof table);
    KWO_DS_CopyDefaultTable(&table);
    swr_install_polygons(&table);
    ctx = table.CreateContext(0, MSG_LONGJMP, nullptr);
    ASSERT_NE(ctx, nullptr);
    ctx->alpha = 1.0f;
  }
  void TearDown() override {
    table.DestroyContext(ctx, MSG_LONGJMP, nullptr);
    TempSession::TearDown();
  }
  KWO_DS_POLYGON_CACHE *make(const KWO_DS_POLYGON &d, int32_t owns = 0) {
    return static_cast<KWO_DS_POLYGON_CACHE *>(table.CreatePolygonCache(ctx, &d, owns, MSG_LONGJMP, nullptr));
  }
  void destroy(KWO_DS_POLYGON_CACHE *c) { table.DestroyPolygonCache(ctx, c, MSG_LONGJMP, nullptr); }
  DIST table;
  KWO_DS_CONTEXT *ctx = nullptr;
};

}  // namespace swr_poly_test
