// The image shader filter: the renderer has no programmable shading, so an
// image's SHADER (a shader or a filter chain) is applied on the host by
// calling each shader's FILTER method on the pixels as FLOAT RGBA
// [4, w, h]; the result is loaded into the tile textures as 8-bit RGBA and
// kept until the shader's serial number changes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kwo.h"
#include "ograph/og_graphic_common.h"
#include "swrender/swr.h"
#include "swrender/swr_image.h"

namespace {

float value_at(const UCHAR *p, int32_t type) {
  switch (type) {
    case TYP_INT: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return (2.0f * v + 1.0f) / 65535.0f;
    }
    case TYP_UINT: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v / 65535.0f;
    }
    case TYP_FLOAT: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return *p / 255.0f;
  }
}

// The source as a temporary FLOAT [4, w, h] of RGBA.
KWO_VARIABLE *to_rgba(const UCHAR *src, int32_t w, int32_t h, int32_t ch, int32_t type, int32_t interleave,
                      int64_t stride, int action, KWO_MSG_ERRSTATE *es) {
  const KWO_MEMINT dims[3] = {4, w, h};
  KWO_VARIABLE *out = nullptr;
  auto *f = reinterpret_cast<float *>(KWO_MakeTempArrayErrstate(TYP_FLOAT, 3, dims, KWO_ARR_INI_NOP, &out, action, es));
  if (!f) return nullptr;
  const int esz = swr_type_size(type);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      float v[4] = {0, 0, 0, 1};
      for (int k = 0; k < ch; ++k) {
        int64_t off;
        if (interleave == 0)
          off = y * stride + (int64_t{x} * ch + k) * esz;
        else if (interleave == 1)
          off = (int64_t{y} * ch + k) * stride + int64_t{x} * esz;
        else
          off = (int64_t{k} * h + y) * stride + int64_t{x} * esz;
        v[k] = value_at(src + off, type);
      }
      float *o = f + (static_cast<size_t>(y) * w + x) * 4;
      if (ch <= 2) {
        o[0] = o[1] = o[2] = v[0];
        o[3] = ch == 2 ? v[1] : 1.0f;
      } else {
        std::memcpy(o, v, sizeof v);
        if (ch == 3) o[3] = 1.0f;
      }
    }
  return out;
}

// The shaders to apply: a chain's members (the first limit of them when
// limit is within their count), or the shader itself.
std::vector<KWO_HVID> filters_of(KWO_HVID shader, int32_t is_chain, int32_t limit) {
  if (!is_chain) return {shader};
  std::vector<KWO_HVID> ids = og_gr::container_members(shader);
  if (limit >= 1 && limit < static_cast<int32_t>(ids.size())) ids.resize(static_cast<size_t>(limit));
  return ids;
}

// Whether a filter's result is FLOAT RGBA [4, w, h].
bool rgba_form(const KWO_VARIABLE *v, KWO_MEMINT w, KWO_MEMINT h) {
  if (!v || v->type != TYP_FLOAT || !(v->flags & VAR_ARRAY) || (v->flags & VAR_STRUCT) || !v->value.arr) return false;
  const KWO_ARRAY *a = v->value.arr;
  return a->n_dim == 3 && a->dim[0] == 4 && a->dim[1] == w && a->dim[2] == h;
}

// Runs the filters in turn; a result of another form ends the pass with
// the message (the last good array stays). Each filter gets a copy: one
// written in the language may change or empty its argument.
KWO_VARIABLE *run_filters(KWO_VARIABLE *arr, const std::vector<KWO_HVID> &ids, int action, KWO_MSG_ERRSTATE *es) {
  const KWO_ARRAY *a = arr->value.arr;
  const KWO_MEMINT w = a->dim[1], h = a->dim[2];
  for (KWO_HVID id : ids) {
    if (!KWO_ogObject(id)) continue;  // destroyed on the way: none
    KWO_VARIABLE *arg = nullptr;
    void *copy = KWO_MakeTempArrayErrstate(TYP_FLOAT, 3, a->dim, KWO_ARR_INI_NOP, &arg, action, es);
    if (!copy) break;
    std::memcpy(copy, a->data, static_cast<size_t>(a->arr_len));
    KWO_VARIABLE *res = nullptr;
    KWO_VARIABLE *argv[1] = {arg};
    try {
      KWO_ObjCallMethodByString("FILTER", id, &res, 1, argv, nullptr);
    } catch (...) {
      KWO_Deltmp(arg);
      KWO_Deltmp(arr);
      throw;
    }
    if (res != arg) KWO_Deltmp(arg);
    if (!rgba_form(res, w, h)) {
      if (res && (res->flags & VAR_TEMPORARY)) KWO_Deltmp(res);
      KWO_Message(KWO_M_GR2_SHADERFILTERBADRETURN, MSG_RET);
      break;
    }
    KWO_Deltmp(arr);
    if (!(res->flags & VAR_TEMPORARY)) {
      KWO_VARIABLE *own = KWO_Gettmp();
      KWO_VarCopy(res, own);
      res = own;
    }
    arr = res;
    a = arr->value.arr;
  }
  return arr;
}

// The tile's (pyramid) or the cache's source through the filters as FLOAT
// RGBA [4, w, h]; NULL when there is nothing to filter.
KWO_VARIABLE *filtered(KWO_DS_IMAGE_CACHE *c, KWO_DS_TILE *tile, int32_t shader, int32_t is_chain, int32_t limit,
                       int action, KWO_MSG_ERRSTATE *es) {
  if (!KWO_ogObject(static_cast<KWO_HVID>(shader))) return nullptr;
  const UCHAR *src;
  int32_t w, h, interleave;
  int64_t stride;
  const int32_t ch = std::clamp(c->source.channels, 1, 4);
  if (c->tiling == 1) {
    if (!tile || !tile->copy) return nullptr;
    src = static_cast<const UCHAR *>(tile->copy);
    w = tile->border_left + tile->content_width + tile->border_right;
    h = tile->border_bottom + tile->content_height + tile->border_top;
    interleave = 0;
    stride = int64_t{w} * ch * swr_type_size(c->source.type);
  } else {
    if (!c->source.data) return nullptr;
    src = static_cast<const UCHAR *>(c->source.data);
    w = c->width;
    h = c->height;
    interleave = c->source.interleave;
    stride = c->source.stride;
  }
  KWO_VARIABLE *arr = to_rgba(src, w, h, ch, c->source.type, interleave, stride, action, es);
  return arr ? run_filters(arr, filters_of(static_cast<KWO_HVID>(shader), is_chain, limit), action, es) : nullptr;
}

}  // namespace

uint32_t swr_image_filter(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, KWO_DS_TILE *tile, int32_t shader,
                          int32_t is_chain, uint32_t serial, int32_t interpolate, int action, KWO_MSG_ERRSTATE *es) {
  const bool pyramid = c->tiling == 1;
  const uint32_t applied = pyramid ? (tile ? tile->filter_serial : 0) : c->filter_serial;
  if (serial == applied) return applied;
  if (!KWO_ogObject(static_cast<KWO_HVID>(shader))) return 0;
  KWO_VARIABLE *arr = filtered(c, tile, shader, is_chain, 0, action, es);
  if (!arr) return applied;
  const int32_t w = static_cast<int32_t>(arr->value.arr->dim[1]), h = static_cast<int32_t>(arr->value.arr->dim[2]);
  // Draw mode: bytes in place, loaded as 8-bit RGBA.
  auto *f = reinterpret_cast<float *>(arr->value.arr->data);
  auto *b = reinterpret_cast<UCHAR *>(f);
  const size_t n = static_cast<size_t>(w) * h * 4;
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<UCHAR>(std::clamp(f[i], 0.0f, 1.0f) * 255.0f);
  KWO_DS_IMAGE im{};
  im.data = b;
  im.width = w;
  im.height = h;
  im.channels = 4;
  im.stride = w * 4;
  im.type = TYP_BYTE;
  KWO_DS_IMAGE_CACHE rgba = *c;
  rgba.format = 0;
  bool ok = true;
  if (pyramid) {
    ok = swr_tile_upload(ctx, tile, &rgba, &im, 0, 0, interpolate, action, es, nullptr);
    if (ok) tile->filter_serial = serial;
  } else if (ctx->colorModel != 1 && !(ctx->flags & KWO_DS_FEEDBACK)) {
    KWO_DS_TILE *t = c->levels ? c->levels[0].head : nullptr;
    const int32_t count = c->levels ? c->levels[0].across * c->levels[0].down : 0;
    for (int32_t i = 0; i < count && ok; ++i, t = t->ring_next) {
      if (!t) {
        KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, es, "NULL tile pointer in SetImageData");
        ok = false;
        break;
      }
      ok = swr_tile_upload(ctx, t, &rgba, &im, t->x - t->border_left, t->y - t->border_bottom, interpolate, action,
                           es, nullptr);
    }
  }
  KWO_Deltmp(arr);
  if (!pyramid) c->filter_serial = serial;
  return ok ? serial : applied;
}

KWO_VARIABLE *swr_image_filter_read(KWO_DS_CONTEXT *, KWO_DS_IMAGE_CACHE *c, KWO_DS_TILE *tile,
                                    const KWO_DS_READ_FILTERED_ARGS *a, int action, KWO_MSG_ERRSTATE *es) {
  KWO_VARIABLE *arr = filtered(c, tile, a->shader, a->shader_is_chain, a->filter_limit, action, es);
  if (!arr) return nullptr;
  const int32_t w = static_cast<int32_t>(arr->value.arr->dim[1]);
  int32_t x0 = 0, y0 = 0, cw = w, chh = static_cast<int32_t>(arr->value.arr->dim[2]);
  if (c->tiling == 1) {
    x0 = tile->border_left;
    y0 = tile->border_bottom;
    cw = tile->content_width;
    chh = tile->content_height;
  }
  const int type = swr_output_type(a->output_type);
  if (type == TYP_FLOAT && x0 == 0 && y0 == 0 && cw == w) return arr;
  const KWO_MEMINT dims[3] = {4, cw, chh};
  KWO_VARIABLE *out = nullptr;
  char *o = KWO_MakeTempArrayErrstate(type, 3, dims, KWO_ARR_INI_NOP, &out, action, es);
  if (!o) {
    KWO_Deltmp(arr);
    return nullptr;
  }
  const auto *f = reinterpret_cast<const float *>(arr->value.arr->data);
  const int esz = swr_type_size(type);
  for (int32_t y = 0; y < chh; ++y)
    for (int32_t x = 0; x < cw; ++x)
      for (int k = 0; k < 4; ++k) {
        const float v = f[((static_cast<size_t>(y) + y0) * w + x + x0) * 4 + k];
        const float cl = std::clamp(v, 0.0f, 1.0f);
        char *dst = o + ((static_cast<size_t>(y) * cw + x) * 4 + k) * esz;
        if (type == TYP_BYTE) {
          *reinterpret_cast<UCHAR *>(dst) = static_cast<UCHAR>(cl * 255.0f);
        } else if (type == TYP_INT) {
          const int16_t q = static_cast<int16_t>((cl * 65535.0f - 1.0f) * 0.5f);
          std::memcpy(dst, &q, 2);
        } else if (type == TYP_UINT) {
          const uint16_t q = static_cast<uint16_t>(cl * 65535.0f);
          std::memcpy(dst, &q, 2);
        } else {
          std::memcpy(dst, &v, 4);
        }
      }
  KWO_Deltmp(arr);
  return out;
}
