// What the plug-in's immediate polygon draw adds to the common one: the
// graphic's vertex attributes and extra texture-unit coordinates sent with
// every vertex, materials and normals whenever a program is in force, and
// large generic polygons as triangle fans. The cache keeps the graphic's
// attribute list, multitexture list and data key beside the common record.
#include <cstdio>
#include <unordered_map>

#include "gl_draw.h"
#include "kwo.h"
#include "kwo/runtime.h"
#include "swrender/swr.h"
#include "swrender/swr_polygon.h"

namespace {

struct PolygonRefs {
  KWO_HVID attribs;
  KWO_HVID multitexture;
  KWO_HVID data;
};

// Interpreter thread only.
std::unordered_map<const void *, PolygonRefs> &refs() {
  static auto *m = new std::unordered_map<const void *, PolygonRefs>;
  return *m;
}

KWO_DS_CreatePolygonCache_fn g_create = nullptr;
KWO_DS_DestroyPolygonCache_fn g_destroy = nullptr;

// The extra texture units of the draw in progress (draws do not nest).
struct Units {
  int32_t count;
  GLenum unit[kGlMaxExtraUnits];
  const float *st[kGlMaxExtraUnits];
};
Units g_units;
KwoGLCard *g_card = nullptr;  // the card of the draw in progress

const PolygonRefs *refs_of(const void *cache) {
  auto &m = refs();
  auto it = m.find(cache);
  return it == m.end() ? nullptr : &it->second;
}

void *create_polygon(KWO_DS_CONTEXT *ctx, const void *desc, int32_t owns, int action, KWO_MSG_ERRSTATE *errstate) {
  void *cache = g_create(ctx, desc, owns, action, errstate);
  // A new cache at the address of one gone keeps nothing of the old one's.
  if (cache) refs().erase(cache);
  if (cache && desc) {
    const auto *d = static_cast<const KWO_DS_POLYGON *>(desc);
    if (d->vert_attr_list || d->multi_texture_list || d->data_id)
      refs()[cache] = PolygonRefs{d->vert_attr_list, d->multi_texture_list, d->data_id};
  }
  return cache;
}

void destroy_polygon(KWO_DS_CONTEXT *ctx, void *cache, int action, KWO_MSG_ERRSTATE *errstate) {
  refs().erase(cache);
  g_destroy(ctx, cache, action, errstate);
}

// A node's unit number, or -1 when its name is not a decimal number.
int32_t unit_of(const std::string &name) {
  int32_t u = -1;
  char tail = 0;
  if (name.empty() || std::sscanf(name.c_str(), "%d%c", &u, &tail) != 1) return -1;
  return u;
}

bool program_on(const KwoGLCard *card) { return card && card->glsl && card->current && card->current->program; }

void send_units(const swr_poly::Draw &, int32_t v) {
  const KwoGLExt &ext = *g_card->ext;
  for (int32_t i = 0; i < g_units.count; ++i) ext.MultiTexCoord2fv(g_units.unit[i], g_units.st[i] + 2 * int64_t{v});
}
void send_attribs(const swr_poly::Draw &, int32_t v) { gl_card_send_vertex_attribs(g_card, v); }
void send_units_attribs(const swr_poly::Draw &d, int32_t v) {
  send_units(d, v);
  send_attribs(d, v);
}

void begin_draw(swr_poly::Draw &d) {
  KwoGLCard *card = gl_card_of(d.ctx);
  g_card = card;
  d.program = program_on(card);
  d.no_offset = card && !card->polygon_offset;
  const int32_t cls = d.ctx->primitiveClass;
  if (d.no_offset && (cls == 16 || cls == 17) && d.ctx->quality == 2) gl_test_report("stencil hidden lines");
  const int32_t units = gl_polygon_extra_units(d.ctx, card, d.c);
  const bool attribs = gl_card_has_attribs(card);
  if (attribs) {
    const PolygonRefs *r = refs_of(d.c);
    gl_card_bind_attrib_data(card, r ? r->attribs : 0);
  }
  d.extra = units && attribs ? send_units_attribs : units ? send_units : attribs ? send_attribs : swr_poly::send_nothing;
}

const swr_poly::DrawExtras kExtras = {begin_draw, true};

}  // namespace

int32_t gl_polygon_extra_units(KWO_DS_CONTEXT *, KwoGLCard *card, const void *cache) {
  g_units.count = 0;
  const PolygonRefs *r = refs_of(cache);
  if (!r || !r->multitexture || !card || !card->glsl || !card->ext || !card->ext->MultiTexCoord2fv) return 0;
  const auto *c = static_cast<const KWO_DS_POLYGON_CACHE *>(cache);
  GLint max_units = 0;
  swr_gl().GetIntegerv(GL_MAX_TEXTURE_UNITS, &max_units);
  const int64_t need = 2 * int64_t{c->vertex_count};
  KWO_STRUCTDEF *def = KWO_StructDefShaderVariable();
  // The core keeps one node per unit; the guard only stops a list that loops.
  KWO_HVID node = r->multitexture;
  for (int guard = 0; node && guard < 4096; ++guard) {
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(node);
    if (!hv || !(hv->value.flags & VAR_STRUCT) || hv->value.value.s.sdef != def) break;
    char *base = reinterpret_cast<char *>(hv->value.value.s.arr->data);
    const auto *name = reinterpret_cast<KWO_STRING *>(base + KWO_StructTagInfoByName(def, "NAME", MSG_LONGJMP, nullptr));
    const KWO_HVID value =
        *reinterpret_cast<KWO_HVID *>(base + KWO_StructTagInfoByName(def, "VALUE", MSG_LONGJMP, nullptr));
    node = *reinterpret_cast<KWO_HVID *>(base + KWO_StructTagInfoByName(def, "HVIDNEXT", MSG_LONGJMP, nullptr));
    const int32_t unit =
        unit_of(name->slen > 0 && name->s ? std::string(name->s, static_cast<size_t>(name->slen)) : std::string());
    if (unit < 0 || unit >= kGlMaxExtraUnits || unit >= max_units || g_units.count >= kGlMaxExtraUnits) continue;
    KWO_HEAPVAR *data = value ? KWO_HeapVarHashFind(value) : nullptr;
    if (!data || !(data->value.flags & VAR_ARRAY) || data->value.type != TYP_FLOAT ||
        data->value.value.arr->n_elts < need)
      continue;
    g_units.unit[g_units.count] = GL_TEXTURE0 + static_cast<GLenum>(unit);
    g_units.st[g_units.count] = reinterpret_cast<const float *>(data->value.value.arr->data);
    ++g_units.count;
  }
  return g_units.count;
}

uint32_t gl_polygon_data_key(const void *cache) {
  const PolygonRefs *r = refs_of(cache);
  return r ? static_cast<uint32_t>(r->data) : 0;
}

void gl_install_polygon_draws(DIST *t) {
  g_create = t->CreatePolygonCache;
  g_destroy = t->DestroyPolygonCache;
  t->CreatePolygonCache = create_polygon;
  t->DestroyPolygonCache = destroy_polygon;
  swr_poly::set_draw_extras(&kExtras);
}
