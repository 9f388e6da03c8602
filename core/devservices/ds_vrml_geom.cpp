// The geometry slots of the VRML device: polyline, polygon and image caches,
// and the Shape nodes (point sets, line sets, face sets, pixel textures)
// written when they are drawn.
#include <cmath>
#include <cstring>
#include <vector>

#include "devservices/ds_internal.h"
#include "devservices/ds_vrml.h"
#include "kwo/ds_image.h"
#include "kwo/ds_polygon.h"
#include "kwo/ds_polyline.h"
#include "kwo/ds_services.h"

using kwo_vrml::vc;

namespace {

// ---- shared output

// One vertex of a float or double array, through the kept model-view in
// software-transform mode.
void put_vertex(KWO_DS_CONTEXT *ctx, const void *vertices, int32_t precision, int32_t per, int64_t i) {
  // The stream is taken from the context without a test here. The draw slots return early when it
  // is NULL, so the writers below them can rely on it.
  FILE *f = vc(ctx)->out;
  // A 'per' other than 2 is read as three coordinates, while 'per' itself stays the stride. With
  // per = 4, vertex 2 starts at value 8 and its fourth value is skipped.
  const int dims = per == 2 ? 2 : 3;
  if (kwo_vrml::soft_transform(ctx)) {
    float o[3];
    const double *m = kwo_vrml::model_view(ctx);
    if (precision == 1) {
      const double *p = static_cast<const double *>(vertices) + i * per;
      dims == 2 ? KWO_DSTransformPoint2D_d(p, o, m) : KWO_DSTransformPoint3D_d(p, o, m);
    } else {
      const float *p = static_cast<const float *>(vertices) + i * per;
      dims == 2 ? KWO_DSTransformPoint2D(p, o, m) : KWO_DSTransformPoint3D(p, o, m);
    }
    // A transformed 2D point is written with three values, because the matrix can move it out of
    // the z = 0 plane.
    std::fprintf(f, "\t\t\t%f %f %f,\n", o[0], o[1], o[2]);
    return;
  }
  double p[3];
  // Float input is widened to double so that one set of format strings serves both precisions.
  for (int k = 0; k < dims; ++k)
    p[k] = precision == 1 ? static_cast<const double *>(vertices)[i * per + k]
                          : static_cast<const float *>(vertices)[i * per + k];
  if (dims == 2)
    std::fprintf(f, "\t\t\t%f %f 0.0,\n", p[0], p[1]);
  else
    std::fprintf(f, "\t\t\t%f %f %f,\n", p[0], p[1], p[2]);
}

// Uses the same layout as put_color_bytes, so a colour list can be filled from either one. The
// components are already in 0..1 and are not divided by 255.
void put_current_color(KWO_VRML_CONTEXT *v) {
  std::fprintf(v->out, "\t\t\t%.4f %.4f %.4f,\n", v->color[0], v->color[1], v->color[2]);
}

// A colour list walked by index; false when it cannot be prepared.
struct Crayon {
  KWO_DS_CRAYON c{};
  bool ready = false;
  // The message is suppressed and no error state is passed, so the return value is the only sign
  // of failure. Callers prepare their crayons before the first write and return on false, which
  // keeps half a Shape node out of the stream.
  bool prepare(KWO_DS_CONTEXT *ctx, const igColor *color) {
    ready = KWO_DSPrepareCrayons(&c, ctx, color, MSG_SUPPRESS, nullptr) != 0;
    return ready;
  }
  void put(FILE *f, int64_t i) {
    // The entry is fetched as four bytes, but only the first three reach the file; alpha is
    // dropped.
    UCHAR rgba[4] = {0, 0, 0, 0};
    KWO_DSGetCrayonAt(&c, rgba, i, 0);
    kwo_vrml::put_color_bytes(f, rgba);
  }
};

// The list nodes: "\t\tcoord Coordinate {", "\t\tcolor Color {", ... with
// their inner list, closed together.
void open_list_node(FILE *f, const char *node, const char *list) {
  std::fputs(node, f);
  std::fputs(list, f);
}
void open_coords(FILE *f) { open_list_node(f, "\t\tcoord Coordinate {\n", "\t\t\tpoint [\n"); }
void open_colors(FILE *f) { open_list_node(f, "\t\tcolor Color {\n", "\t\t\tcolor [\n"); }
// Closes both the list and the node around it. The normal and texture coordinate nodes use it too,
// since they are nested in the same way.
void close_list_node(FILE *f) { std::fputs("\t\t\t]\n\t\t}\n", f); }

// A point set of n points: put_point(i) writes point i, put_color(i) its colour.
template <typename P, typename C> void put_point_set(FILE *f, size_t n, P &&put_point, C &&put_color) {
  // Points and colours are written in two separate passes over the same n, and a viewer pairs them
  // by position. put_point and put_color must therefore agree on what entry i is. With n = 0 the
  // node is still written, with two empty lists.
  std::fputs("Shape {\n", f);
  std::fputs("\tappearance Appearance {}\n", f);
  std::fputs("\tgeometry PointSet {\n", f);
  open_coords(f);
  for (size_t i = 0; i < n; ++i) put_point(i);
  close_list_node(f);
  open_colors(f);
  for (size_t i = 0; i < n; ++i) put_color(i);
  close_list_node(f);
  std::fputs("\t}\n", f);
  std::fputs("}\n", f);
}

// "\t\tcoordIndex [\n" and the entries, "\n\t\t\t" after each -1, then the
// shape kind's closing text.
void put_index_list(FILE *f, const std::vector<int32_t> &idx, const char *closing) {
  // For the entries 0, 1, 2, -1, 2, 3, -1 the list reads "0,1,2,-1," on one line and "2,3,-1," on
  // the next. The closing text follows the tabs that the last -1 leaves behind, so it begins
  // without a line break of its own.
  std::fputs("\t\tcoordIndex [\n", f);
  std::fputs("\t\t\t", f);
  for (int32_t e : idx) {
    std::fprintf(f, "%ld,", static_cast<long>(e));
    if (e == -1) std::fputs("\n\t\t\t", f);
  }
  std::fputs(closing, f);
}

// Gives -1 for an empty list, so loops of the form i <= largest write nothing. Callers write every
// vertex from 0 to this index, including unused ones, because the node's indices are positions in
// its own coordinate list and the cache's indices are passed on unchanged.
int32_t largest_of(const std::vector<int32_t> &idx) {
  int32_t m = -1;
  for (int32_t e : idx) m = e > m ? e : m;
  return m;
}

// Flat shading with vertex colours: one colour index per line or face, the
// first vertex of the run each -1 ends.
void put_first_index_colors(FILE *f, const std::vector<int32_t> &idx, const char *closing) {
  // For the entries 4, 5, -1, 7, 8, -1 the colour indices are 4 and 7. Each -1 must close a run
  // with at least one vertex, since otherwise the previous first index would be written again. The
  // list builders keep to this by skipping empty parts and runs.
  std::fputs("\t\tcolorPerVertex FALSE\n", f);
  std::fputs("\t\tcolorIndex [\n", f);
  bool start = true;
  int32_t first = 0;
  for (int32_t e : idx) {
    if (start && e != -1) {
      first = e;
      start = false;
    }
    if (e == -1) {
      std::fprintf(f, "\t\t\t%ld,\n", static_cast<long>(first));
      start = true;
    }
  }
  std::fputs(closing, f);
}

// Builds the lines of one run of vertices. With separate segments (flat
// shading) every vertex after the first repeats as the start of the next
// two-point line; the trailing repeat is taken back when the run ends.
struct RunBuilder {
  // The list is borrowed from the caller and only appended to, so one builder can add many runs in
  // turn as long as each is ended.
  std::vector<int32_t> &idx;
  bool split;
  int run = 0;
  // With split set, adding 0, 1, 2 leaves 0, 1, -1, 1, 2, -1, 2 in the list, and end() turns that
  // into 0, 1, -1, 1, 2, -1. Without split the same calls give 0, 1, 2, -1.
  void add(int32_t v) {
    if (split && run > 0) {
      idx.push_back(v);
      idx.push_back(-1);
    }
    idx.push_back(v);
    ++run;
  }
  void end() {
    if (run == 0) return;
    // Takes off the repeated vertex and the -1 before it; the push below puts the -1 back. A run
    // of one vertex has no repeat yet, so it must not be shortened and ends as v, -1.
    if (split && run > 1) idx.resize(idx.size() - 2);
    idx.push_back(-1);
    run = 0;
  }
};

// Entries of a connectivity list: [c, v1..vc] until -1 or the end; empty
// entries are skipped and do not count as parts.
template <typename F> void walk_parts(const int32_t *conn, int32_t length, F &&part) {
  // The callback gets the part number, its first vertex, its count and the position of that first
  // vertex in the list. For 3, 0, 1, 2, 0, 2, 4, 5 it is called with number 0, count 3, position
  // 1, then with number 1, count 2, position 6; the empty entry at position 4 takes no number.
  int32_t p = 0, number = 0;
  while (p < length) {
    const int32_t c = conn[p];
    // A negative count, or one that runs past the end, stops the walk; the parts before it have
    // already been passed on. The sum is made in 64 bits so that a huge count cannot wrap round
    // and pass the test.
    if (c < 0 || p + 1 + static_cast<int64_t>(c) > length) break;
    if (c > 0) part(number++, conn + p + 1, c, p + 1);
    p += 1 + c;
  }
}

// The last flag also stands for every position after it, so a single flag hides or shows all
// parts. With flags 0, 1 part 0 is visible and parts 1, 2, 3 and so on are hidden. Without flags
// nothing is hidden.
bool hidden_at(int32_t count, const UCHAR *flags, int64_t position) {
  if (!flags || count <= 0) return false;
  return flags[position < count - 1 ? position : count - 1] != 0;
}

// ---- polylines

void *VRMLD_CreatePolylineCache(KWO_DS_CONTEXT *, const void *descp, int32_t owns, int action, KWO_MSG_ERRSTATE *es) {
  const auto *d = static_cast<const igPolylineCacheDesc *>(descp);
  if (!d) return nullptr;
  // The record comes zeroed, so the colour flags and colour structs that are not set below read as
  // absent. The cache stores the caller's array pointers and not copies, so the arrays must stay
  // valid until the cache is destroyed.
  auto *c = kwo_vrml::new_record<KWO_VRML_LINECACHE>("vrml line cache", action, es);
  if (!c) return nullptr;
  c->vertexCount = d->vertex_count;
  // Other sizes than 2 are taken as 3, and the result is also the stride of put_vertex for both
  // the vertices and the extra vertices.
  c->valuesPerVertex = d->values_per_vertex == 2 ? 2 : 3;
  c->vertices = d->vertices;
  c->extraVertices = d->extra_vertices;
  c->precision = d->value_type == 1 ? 1 : 0;
  c->connectivity = d->connectivity;
  c->connectivityLength = d->connectivity_length;
  c->partIndex = d->part_index;
  c->hideCount = d->hide_count;
  c->hide = d->hide;
  if (d->part_colors) {
    c->hasPartColors = 1;
    c->partColors = *d->part_colors;
  }
  if (d->vertex_colors) {
    c->hasVertexColors = 1;
    c->vertexColors = *d->vertex_colors;
  }
  // There is no flag for this colour list. draw_line_set decides by the presence of extra vertices
  // whether to prepare it.
  if (d->extra_vertex_colors) c->extraVertexColors = *d->extra_vertex_colors;
  c->strip = d->strip;
  c->owns = owns;
  return c;
}

void VRMLD_DestroyPolylineCache(KWO_DS_CONTEXT *, void *cp, int, KWO_MSG_ERRSTATE *) {
  auto *c = static_cast<KWO_VRML_LINECACHE *>(cp);
  if (!c) return;
  // Here owns is a plain yes or no that covers three arrays together, unlike the bit set of the
  // polygon cache. The arrays go first because their pointers live in the record.
  if (c->owns) {
    if (c->vertices) KWO_MemFreeErrstate(const_cast<void *>(c->vertices), "vrml line verts");
    if (c->extraVertices) KWO_MemFreeErrstate(const_cast<void *>(c->extraVertices), "vrml line extra verts");
    if (c->connectivity) KWO_MemFreeErrstate(const_cast<int32_t *>(c->connectivity), "vrml line connect");
  }
  KWO_MemFreeErrstate(c, "vrml line cache");
}

// partIndex translates a running part number to the position of its hide flag. With partIndex 4, 7
// part 1 is looked up at flag 7; without it, at flag 1.
bool line_part_hidden(const KWO_VRML_LINECACHE *c, int32_t number) {
  const int64_t pos = c->partIndex ? c->partIndex[number] : number;
  return hidden_at(c->hideCount, c->hide, pos);
}

// Calls fn(part number, vertices, count) for each visible part; all
// vertices are one part without a list.
template <typename F> void visible_line_parts(const KWO_VRML_LINECACHE *c, std::vector<int32_t> &all, F &&fn) {
  // Hide flags are not consulted on this path. The caller supplies 'all' as storage for the
  // made-up indices 0..vertexCount-1, and extra vertices are not among them, since only a
  // connectivity list can name those.
  if (!c->connectivity) {
    all.resize(static_cast<size_t>(c->vertexCount > 0 ? c->vertexCount : 0));
    for (int32_t i = 0; i < c->vertexCount; ++i) all[i] = i;
    fn(0, all.data(), c->vertexCount);
    return;
  }
  walk_parts(c->connectivity, c->connectivityLength, [&](int32_t number, const int32_t *v, int32_t k, int32_t) {
    if (!line_part_hidden(c, number)) fn(number, v, k);
  });
}

// Indices run through the vertices and then on into the extra vertices. With 10 vertices, index 12
// is extra vertex 2. An index past the vertices writes nothing when there are no extra ones.
void put_line_vertex(KWO_DS_CONTEXT *ctx, const KWO_VRML_LINECACHE *c, int32_t i) {
  if (i < c->vertexCount)
    put_vertex(ctx, c->vertices, c->precision, c->valuesPerVertex, i);
  else if (c->extraVertices)
    put_vertex(ctx, c->extraVertices, c->precision, c->valuesPerVertex, i - c->vertexCount);
}

void draw_line_points(KWO_DS_CONTEXT *ctx, KWO_VRML_LINECACHE *c) {
  KWO_VRML_CONTEXT *v = vc(ctx);
  FILE *f = v->out;
  Crayon vertex, part;
  // Vertex colours take precedence over part colours, and at most one of the two crayons becomes
  // ready. The colour callback below picks its source by testing ready in the same order.
  if (c->hasVertexColors && !vertex.prepare(ctx, &c->vertexColors)) return;
  if (!c->hasVertexColors && c->hasPartColors && !part.prepare(ctx, &c->partColors)) return;
  struct Point {
    int32_t vertex, part;
  };
  // A point set has no index list, so the connectivity is flattened first: a vertex used by two
  // parts becomes two points, each remembering its part for the colour.
  std::vector<Point> points;
  std::vector<int32_t> all;
  visible_line_parts(c, all, [&](int32_t number, const int32_t *vs, int32_t k) {
    for (int32_t j = 0; j < k; ++j) points.push_back({vs[j], number});
  });
  put_point_set(
      f, points.size(), [&](size_t i) { put_line_vertex(ctx, c, points[i].vertex); },
      [&](size_t i) {
        if (vertex.ready)
          vertex.put(f, points[i].vertex);
        else if (part.ready)
          part.put(f, points[i].part);
        else
          put_current_color(v);
      });
}

// Turns the visible parts into coordIndex entries. Shading 0 is flat and needs every segment as
// its own line, so that each can carry one colour; otherwise a strip stays a single polyline.
std::vector<int32_t> line_index_list(KWO_DS_CONTEXT *ctx, const KWO_VRML_LINECACHE *c) {
  std::vector<int32_t> idx;
  const bool flat = ctx->shading == 0;
  const bool strip = c->strip == 1;
  // Closing applies only to a strip without a list, where connectivityLength carries the request
  // instead of a length.
  const bool closed = !c->connectivity && strip && c->connectivityLength == 1;
  std::vector<int32_t> all;
  visible_line_parts(c, all, [&](int32_t, const int32_t *vs, int32_t k) {
    // Without strip the vertices are taken in pairs. Five vertices give 0, 1, -1, 2, 3, -1, 4, -1:
    // the odd one ends as a line of its own, so that it does not run into the next part.
    if (!strip) {
      for (int32_t j = 0; j < k; ++j) {
        idx.push_back(vs[j]);
        if (j % 2 == 1) idx.push_back(-1);
      }
      if (k % 2 == 1) idx.push_back(-1);
      return;
    }
    // Must come before the closing step, which would otherwise join the lone vertex to itself.
    if (k == 1 && flat) return;  // no segment to draw
    RunBuilder run{idx, flat};
    for (int32_t j = 0; j < k; ++j) run.add(vs[j]);
    // Three vertices closed give 0, 1, 2, 0, -1 when smooth, and 0, 1, -1, 1, 2, -1, 2, 0, -1 when
    // flat.
    if (closed && k > 0) run.add(vs[0]);
    run.end();
  });
  return idx;
}

// Writes an IndexedLineSet. Crayons and the index list are made before any output, because a
// failed crayon must leave the stream untouched and the largest index decides how many coordinates
// and colours follow.
void draw_line_set(KWO_DS_CONTEXT *ctx, KWO_VRML_LINECACHE *c) {
  KWO_VRML_CONTEXT *v = vc(ctx);
  FILE *f = v->out;
  Crayon vertex, extra, part;
  if (c->hasVertexColors) {
    if (!vertex.prepare(ctx, &c->vertexColors)) return;
    // Extra vertices have their own colour list, which is needed only when such vertices exist.
    if (c->extraVertices && !extra.prepare(ctx, &c->extraVertexColors)) return;
  }
  const bool per_part = !c->hasVertexColors && c->hasPartColors && c->connectivity;
  if (per_part && !part.prepare(ctx, &c->partColors)) return;
  const std::vector<int32_t> idx = line_index_list(ctx, c);
  const int32_t largest = largest_of(idx);
  std::fputs("Shape {\n", f);
  if (!c->hasVertexColors && !c->hasPartColors)
    kwo_vrml::put_plain_appearance(v);
  else
    std::fputs("\tappearance Appearance {}\n", f);
  std::fputs("\tgeometry IndexedLineSet {\n", f);
  put_index_list(f, idx, "]\n");
  open_coords(f);
  // Written without gaps from 0, so that position i in the node is vertex i of the cache.
  for (int32_t i = 0; i <= largest; ++i) put_line_vertex(ctx, c, i);
  close_list_node(f);
  if (c->hasVertexColors) {
    if (ctx->shading == 0) put_first_index_colors(f, idx, "]\n");
    open_colors(f);
    // Colours follow the same numbering as the coordinates above, switching to the extra list at
    // vertexCount and starting again at 0 there.
    for (int32_t i = 0; i <= largest; ++i) {
      if (i < c->vertexCount)
        vertex.put(f, i);
      else if (extra.ready)
        extra.put(f, i - c->vertexCount);
    }
    close_list_node(f);
  } else if (per_part) {
    std::vector<int32_t> visible_counts;  // (part number, count) pairs of visible parts
    int32_t parts = 0;
    walk_parts(c->connectivity, c->connectivityLength, [&](int32_t number, const int32_t *, int32_t k, int32_t) {
      // Hidden parts are counted too, so the colour list below keeps a place for them and the
      // numbers of later parts do not shift. Only the index entries leave hidden parts out.
      parts = number + 1;
      if (!line_part_hidden(c, number)) {
        visible_counts.push_back(number);
        visible_counts.push_back(k);
      }
    });
    open_colors(f);
    for (int32_t i = 0; i < parts; ++i) part.put(f, i);
    close_list_node(f);
    std::fputs("\t\tcolorPerVertex FALSE\n", f);
    std::fputs("\t\tcolorIndex [\n", f);
    for (size_t p = 0; p < visible_counts.size(); p += 2) {
      const int32_t number = visible_counts[p], k = visible_counts[p + 1];
      const int32_t index = c->partIndex ? c->partIndex[number] : number;
      for (int32_t j = 0; j < k - 1; ++j) std::fprintf(f, "\t\t\t%ld,\n", static_cast<long>(index));
    }
    std::fputs("\t\t]\n", f);
  }
  std::fputs("\t}\n", f);
  std::fputs("}\n", f);
}

void VRMLD_DrawPolyline(KWO_DS_CONTEXT *ctx, void *cp, int, KWO_MSG_ERRSTATE *) {
  auto *c = static_cast<KWO_VRML_LINECACHE *>(cp);
  // A cache without vertices writes no node at all, not even an empty Shape.
  if (!c || !vc(ctx)->out || c->vertexCount <= 0) return;
  if (ctx->primitiveClass == 0)
    draw_line_points(ctx, c);
  else
    draw_line_set(ctx, c);
}

// ---- polygons

int32_t count_polygons(const int32_t *conn, int32_t length) {
  // Must follow the same rules as walk_parts, skipping empty entries and stopping at a bad count.
  // put_per_polygon writes polygonCount colours and indexes them with the numbers walk_parts gives
  // out. Without a list all vertices count as one polygon.
  if (!conn) return 1;
  int32_t n = 0;
  int32_t p = 0;
  while (p < length) {
    const int32_t c = conn[p];
    if (c < 0 || p + 1 + static_cast<int64_t>(c) > length) break;
    if (c > 0) ++n;
    p += 1 + c;
  }
  return n;
}

// Takes over the description's pointers without copying the arrays, then fills in what the draw
// routines need: a connectivity list if there is none, and normals for 3D vertices. Whatever is
// allocated here is marked in owns, so that the destroy routine releases it with the rest.
void *VRMLD_CreatePolygonCache(KWO_DS_CONTEXT *, const void *descp, int32_t owns, int action, KWO_MSG_ERRSTATE *es) {
  const auto *d = static_cast<const KWO_DS_POLYGON *>(descp);
  if (!d) return nullptr;
  kwo_ds::Errstate e(es);
  auto *c = kwo_vrml::new_record<KWO_VRML_POLYCACHE>("vrml cache", action, e.es);
  if (!c) return nullptr;
  // Copied before the allocations, because both the failure path and the added ownership bits work
  // on this field.
  c->owns = owns;
  c->vertexCount = d->vertex_count;
  c->valuesPerVertex = d->values_per_vertex;
  c->vertices = d->vertices;
  c->precision = d->value_type == 1 ? 1 : 0;
  c->connectivity = d->connectivity;
  c->connectivityLength = d->connectivity_length;
  c->outline = d->line_connectivity;
  c->outlineLength = d->line_connectivity_length;
  c->hideCount = d->hide_count;
  c->hide = d->hide;
  if (d->part_colors) {
    c->hasPartColors = 1;
    c->partColors = *d->part_colors;
  }
  if (d->vertex_colors) {
    c->hasVertexColors = 1;
    c->vertexColors = *d->vertex_colors;
  }
  c->normals = d->normals;
  c->texCoords = d->texture_coords;
  c->edgeFlags = d->hints;
  // The allocations below are made with MSG_SUPPRESS and leave their error in e.es. This path
  // releases the connectivity if it is owned, then the record, and only then sends the message out
  // under the caller's action. Normals need no release, as theirs is the last allocation that can
  // lead here.
  auto fail = [&] {
    if (c->owns & KWO_DS_POLY_OWNS_CONN) KWO_MemFreeErrstate(const_cast<int32_t *>(c->connectivity), "vrml connect");
    KWO_MemFreeErrstate(c, "vrml cache");
    KWO_MessageThrowErrstate(action, e.es);
    return nullptr;
  };
  const int32_t n = c->vertexCount > 0 ? c->vertexCount : 0;
  if (!c->connectivity) {
    // One entry for the count and one for each vertex: three vertices give 3, 0, 1, 2 with length
    // 4. With no vertices the list is the single entry 0, which walk_parts skips.
    auto *conn = static_cast<int32_t *>(KWO_MemAllocErrstate(sizeof(int32_t) * (static_cast<KWO_UMEMINT>(n) + 1),
                                                             "VRML Polygon connect", MSG_SUPPRESS, e.es));
    if (!conn) return fail();
    conn[0] = n;
    for (int32_t i = 0; i < n; ++i) conn[i + 1] = i;
    c->connectivity = conn;
    c->connectivityLength = n + 1;
    // Without this bit the list made here would not be released, since the caller's flags know
    // nothing of it.
    c->owns |= KWO_DS_POLY_OWNS_CONN;
  }
  // Only 3D vertices get computed normals. For 2D input without normals the field stays NULL and
  // draw_face_set writes no Normal node.
  if (!c->normals && c->valuesPerVertex == 3 && n > 0 && c->vertices) {
    auto *nrm = static_cast<float *>(KWO_MemAllocErrstate(sizeof(float) * 3 * static_cast<KWO_UMEMINT>(n),
                                                          "VRML Normals", MSG_SUPPRESS, e.es));
    if (!nrm) return fail();
    if (c->precision == 1) {
      // The double routine needs a double buffer, but the cache keeps normals as float whatever
      // the vertex precision. Both branches start from zeros, and a normal that stays zero is
      // written as 0 0 1 by put_normal.
      std::vector<double> dn(static_cast<size_t>(n) * 3, 0.0);
      KWO_DSComputePolyNormals_d(static_cast<const double *>(c->vertices), n, c->connectivity, c->connectivityLength,
                                 dn.data(), nullptr);
      for (size_t i = 0; i < dn.size(); ++i) nrm[i] = static_cast<float>(dn[i]);
    } else {
      std::memset(nrm, 0, sizeof(float) * 3 * static_cast<size_t>(n));
      KWO_DSComputePolyNormals(static_cast<const float *>(c->vertices), n, c->connectivity, c->connectivityLength,
                               nrm, nullptr);
    }
    c->normals = nrm;
    c->owns |= KWO_DS_POLY_OWNS_NORMALS;
  }
  // Counted last, so that a connectivity list made above is included.
  c->polygonCount = count_polygons(c->connectivity, c->connectivityLength);
  return c;
}

void VRMLD_DestroyPolygonCache(KWO_DS_CONTEXT *, void *cp, int, KWO_MSG_ERRSTATE *) {
  auto *c = static_cast<KWO_VRML_POLYCACHE *>(cp);
  if (!c) return;
  // Each array has its own ownership bit, and an array is released only if its bit is set and its
  // pointer is not NULL. The bits for connectivity and normals may have been added at creation.
  auto drop = [&](int bit, const void *p, const char *use) {
    if ((c->owns & bit) && p) KWO_MemFreeErrstate(const_cast<void *>(p), use);
  };
  drop(KWO_DS_POLY_OWNS_CONN, c->connectivity, "vrml connect");
  drop(KWO_DS_POLY_OWNS_VERTS, c->vertices, "vrml verts");
  drop(KWO_DS_POLY_OWNS_NORMALS, c->normals, "vrml normals");
  drop(KWO_DS_POLY_OWNS_TEXCOORDS, c->texCoords, "vrml texture coords");
  drop(KWO_DS_POLY_OWNS_HINTS, c->edgeFlags, "vrml hints");
  drop(KWO_DS_POLY_OWNS_LINECONN, c->outline, "vrml line connect");
  KWO_MemFreeErrstate(c, "vrml cache");
}

// The position counts every entry of the connectivity list, polygon counts included, which is why
// callers pass at + j. In 3, 0, 1, 2, 3, 2, 1, 3 the flags of the second triangle are at 5, 6 and
// 7.
bool edge_hidden(const KWO_VRML_POLYCACHE *c, int32_t position) {
  return c->edgeFlags && (c->edgeFlags[position] & 1);
}

void put_color_node(FILE *f, Crayon &cr, int32_t count) {
  open_colors(f);
  for (int32_t i = 0; i < count; ++i) cr.put(f, i);
  close_list_node(f);
}

// Per-polygon colours: one colour per polygon, the visible ones indexed
// `repeat(k)` times each.
template <typename R> void put_per_polygon(KWO_VRML_POLYCACHE *c, FILE *f, Crayon &cr, R &&repeat) {
  // Colours of hidden polygons are written as well, so that a polygon's number is also its place
  // in the list. Only the index entries below skip hidden polygons, in the same order as the faces
  // or lines were built.
  put_color_node(f, cr, c->polygonCount);
  std::fputs("\t\tcolorPerVertex FALSE\n", f);
  std::fputs("\t\tcolorIndex [\n", f);
  walk_parts(c->connectivity, c->connectivityLength, [&](int32_t number, const int32_t *, int32_t k, int32_t) {
    if (hidden_at(c->hideCount, c->hide, number)) return;
    for (int32_t j = 0; j < repeat(k); ++j) std::fprintf(f, "\t\t\t%ld,\n", static_cast<long>(number));
  });
  std::fputs("\t\t]\n", f);
}

// Red is in the lowest byte: 0x0080FF is written as 1.0000 0.5020 0.0000. Bits above the third
// byte are ignored.
void put_material_color(FILE *f, const char *field, uint32_t packed) {
  std::fprintf(f, "\t\t\t%s %.4f %.4f %.4f\n", field, (packed & 0xFF) / 255.0, ((packed >> 8) & 0xFF) / 255.0,
               ((packed >> 16) & 0xFF) / 255.0);
}

void put_lit_material(KWO_DS_CONTEXT *ctx, KWO_VRML_POLYCACHE *c) {
  KWO_VRML_CONTEXT *v = vc(ctx);
  FILE *f = v->out;
  const float *col = v->color;
  std::fputs("\t\tmaterial Material {\n", f);
  std::fprintf(f, "\t\t\tdiffuseColor %.4f %.4f %.4f\n", col[0], col[1], col[2]);
  // With vertex colours the material gives a white highlight and no glow, so that the colours from
  // the Color node are not covered by an emissive colour.
  if (c->hasVertexColors) {
    std::fprintf(f, "\t\t\tspecularColor %.4f %.4f %.4f\n", 1.0, 1.0, 1.0);
    std::fprintf(f, "\t\t\temissiveColor %.4f %.4f %.4f\n", 0.0, 0.0, 0.0);
  } else {
    if ((ctx->flags & KWO_DS_DIFFUSE) && (ctx->diffuse & 0xFFFFFF) != 0)
      put_material_color(f, "diffuseColor", ctx->diffuse);
    if (ctx->flags & KWO_DS_SPECULAR)
      put_material_color(f, "specularColor", ctx->specular);
    else
      std::fprintf(f, "\t\t\tspecularColor %.4f %.4f %.4f\n", 1.0, 1.0, 1.0);
    // Without an emission of its own the surface glows in the current colour.
    if (ctx->flags & KWO_DS_EMISSION)
      put_material_color(f, "emissiveColor", ctx->emission);
    else
      std::fprintf(f, "\t\t\temissiveColor %.4f %.4f %.4f\n", col[0], col[1], col[2]);
  }
  // VRML has one ambient factor for a material, so the three components are averaged: 0.2, 0.3 and
  // 0.4 give 0.3. They already include the light's intensity.
  std::fprintf(f, "\t\t\tambientIntensity %.4f\n", (v->ambient[0] + v->ambient[1] + v->ambient[2]) / 3.0);
  // The factor is 1/128, which maps an exponent of 64 to 0.5 and 128 to the VRML maximum of 1.
  std::fprintf(f, "\t\t\tshininess %.4f\n", ctx->shininess * 0.0078125);
  std::fprintf(f, "\t\t\ttransparency %.4f\n", 0.0);
  std::fputs("\t\t}\n", f);
}

// Normal of vertex i as written: through the inverse transpose of the kept
// model-view in software-transform mode, then normalised.
void put_normal(KWO_DS_CONTEXT *ctx, const float *normals, int32_t i, const double *inv) {
  double n[3] = {normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]};
  // The inverse transpose keeps normals perpendicular under uneven scaling. With x scaled by 2,
  // normal (1, 1, 0) becomes (0.5, 1, 0), and about (0.447, 0.894, 0) after normalising. Only the
  // upper 3x3 part is used, as a translation does not turn a normal.
  if (inv) {
    // (M^-1)^T n: row r of the transpose is column r of the inverse.
    double t[3];
    for (int r = 0; r < 3; ++r) t[r] = inv[4 * r] * n[0] + inv[4 * r + 1] * n[1] + inv[4 * r + 2] * n[2];
    std::memcpy(n, t, sizeof n);
  }
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A zero normal has no direction and dividing by its length would give NaN in the file, so it is
  // replaced by the z axis.
  if (len == 0) {
    n[0] = n[1] = 0;
    n[2] = 1;
  } else {
    for (double &e : n) e /= len;
  }
  std::fprintf(vc(ctx)->out, "\t\t\t%f %f %f,\n", n[0], n[1], n[2]);
}

// Writes an IndexedFaceSet with its material, texture, colours, normals and texture coordinates.
// All per-vertex lists cover the same range, 0 up to the largest used index but below vertexCount,
// because coordIndex serves for each of them when no index list of its own is given.
void draw_face_set(KWO_DS_CONTEXT *ctx, KWO_VRML_POLYCACHE *c) {
  KWO_VRML_CONTEXT *v = vc(ctx);
  FILE *f = v->out;
  Crayon vertex, part;
  if (c->hasVertexColors && !vertex.prepare(ctx, &c->vertexColors)) return;
  if (!c->hasVertexColors && c->hasPartColors && !part.prepare(ctx, &c->partColors)) return;
  std::vector<int32_t> idx;
  // Hidden polygons are left out here, and the lists with one entry per face further down repeat
  // the same walk and the same test. These must stay in step, or colours and normals would move to
  // other faces.
  walk_parts(c->connectivity, c->connectivityLength, [&](int32_t number, const int32_t *vs, int32_t k, int32_t) {
    if (hidden_at(c->hideCount, c->hide, number)) return;
    idx.insert(idx.end(), vs, vs + k);
    idx.push_back(-1);
  });
  const int32_t largest = largest_of(idx);
  const bool flat = ctx->shading == 0;

  std::fputs("Shape {\n", f);
  std::fputs("\tappearance Appearance {\n", f);
  kwo_vrml::VRMLD_WritePixelTexture(v);
  if (v->lighting) {
    put_lit_material(ctx, c);
  } else if (!c->hasVertexColors) {
    std::fputs("\t\tmaterial Material {\n", f);
    std::fprintf(f, "\t\t\tdiffuseColor %.4f %.4f %.4f\n", v->color[0], v->color[1], v->color[2]);
    std::fprintf(f, "\t\t\temissiveColor %.4f %.4f %.4f\n", v->color[0], v->color[1], v->color[2]);
    std::fputs("\t\t}\n", f);
  }
  std::fputs("\t}\n", f);
  std::fputs("\tgeometry IndexedFaceSet {\n", f);
  // TRUE lets a viewer drop back faces, so it is written only when culling is 1; any other value
  // shows both sides.
  std::fputs(v->culling == 1 ? "\t\tsolid TRUE\n" : "\t\tsolid FALSE\n", f);
  put_index_list(f, idx, "\t\t\t]\n");
  open_coords(f);
  for (int32_t i = 0; i <= largest && i < c->vertexCount; ++i)
    put_vertex(ctx, c->vertices, c->precision, c->valuesPerVertex, i);
  close_list_node(f);
  if (c->hasVertexColors) {
    // The smaller of the two bounds equals the number of coordinates written above.
    put_color_node(f, vertex, largest + 1 < c->vertexCount ? largest + 1 : c->vertexCount);
    if (flat) put_first_index_colors(f, idx, "\t\t]\n");
  } else if (c->hasPartColors) {
    put_per_polygon(c, f, part, [](int32_t) { return 1; });
  }
  if (c->normals) {
    double inv[16];
    // The inverse is computed once for all normals. If the matrix cannot be inverted, inv is not
    // used and the normals are written untransformed, though still normalised.
    const bool soft = kwo_vrml::soft_transform(ctx) && KWO_MMInvertMat_d(kwo_vrml::model_view(ctx), inv);
    std::fputs("\t\tnormal Normal {\n", f);
    std::fputs("\t\t\tvector [\n", f);
    for (int32_t i = 0; i <= largest && i < c->vertexCount; ++i) put_normal(ctx, c->normals, i, soft ? inv : nullptr);
    close_list_node(f);
    // For flat shading each visible face takes the normal of its first vertex, the same vertex
    // that put_first_index_colors picks for the colour.
    if (flat) {
      std::fputs("\t\tnormalPerVertex FALSE\n", f);
      std::fputs("\t\tnormalIndex [\n", f);
      walk_parts(c->connectivity, c->connectivityLength, [&](int32_t number, const int32_t *vs, int32_t, int32_t) {
        if (!hidden_at(c->hideCount, c->hide, number)) std::fprintf(f, "\t\t\t%ld,\n", static_cast<long>(vs[0]));
      });
      std::fputs("\t\t\t]\n", f);
    }
  }
  if (c->texCoords) {
    double ps = 1.0, pt = 1.0;
    if (v->texturePadded == 1 && v->textureWidth > 0 && v->textureHeight > 0) {
      // The factor is the next power of two divided by the real size. A width of 100 gives 128 /
      // 100 = 1.28, so a coordinate of 0.5 is written as 0.64; a width of 64 gives 1 and changes
      // nothing. The size test keeps log2 and the division away from zero.
      ps = std::exp2(std::ceil(std::log2(static_cast<double>(v->textureWidth)))) / v->textureWidth;
      pt = std::exp2(std::ceil(std::log2(static_cast<double>(v->textureHeight)))) / v->textureHeight;
    }
    std::fputs("\t\ttexCoord TextureCoordinate {\n", f);
    std::fputs("\t\t\tpoint [\n", f);
    for (int32_t i = 0; i <= largest && i < c->vertexCount; ++i)
      std::fprintf(f, "\t\t\t%f %f,\n", c->texCoords[2 * i] * ps, c->texCoords[2 * i + 1] * pt);
    close_list_node(f);
  }
  std::fputs("\t}\n", f);
  std::fputs("}\n", f);
}

// Draws polygon vertices as points. As in draw_line_points the connectivity is flattened, so a
// corner shared by several polygons appears once for each and can take each polygon's colour.
void draw_polygon_points(KWO_DS_CONTEXT *ctx, KWO_VRML_POLYCACHE *c) {
  KWO_VRML_CONTEXT *v = vc(ctx);
  FILE *f = v->out;
  Crayon vertex, part;
  if (c->hasVertexColors && !vertex.prepare(ctx, &c->vertexColors)) return;
  if (!c->hasVertexColors && c->hasPartColors && !part.prepare(ctx, &c->partColors)) return;
  struct Point {
    int32_t vertex, polygon;
  };
  std::vector<Point> points;
  walk_parts(c->connectivity, c->connectivityLength, [&](int32_t number, const int32_t *vs, int32_t k, int32_t at) {
    if (hidden_at(c->hideCount, c->hide, number)) return;
    for (int32_t j = 0; j < k; ++j)
      if (!edge_hidden(c, at + j) && vs[j] >= 0 && vs[j] < c->vertexCount) points.push_back({vs[j], number});
  });
  put_point_set(
      f, points.size(), [&](size_t i) { put_vertex(ctx, c->vertices, c->precision, c->valuesPerVertex, points[i].vertex); },
      [&](size_t i) {
        if (vertex.ready)
          vertex.put(f, points[i].vertex);
        else if (part.ready)
          part.put(f, points[i].polygon);
        else
          put_current_color(v);
      });
}

// Outline runs of one polygon. An edge flag with bit 0 set hides the edge
// from that vertex to the next, cyclically.
void outline_runs(const KWO_VRML_POLYCACHE *c, const int32_t *vs, int32_t k, int32_t at, RunBuilder &run) {
  // Without flags the outline is one closed loop: a triangle a, b, c adds a, b, c, a. vs[0] always
  // exists, because walk_parts does not pass on empty polygons.
  if (!c->edgeFlags) {
    for (int32_t j = 0; j < k; ++j) run.add(vs[j]);
    run.add(vs[0]);
    run.end();
    return;
  }
  auto leaving_hidden = [&](int32_t j) { return edge_hidden(c, at + j); };
  // Take a quad a, b, c, d with only the edge from b to c hidden. The run a, b ends at b, a new
  // one starts at c, and the closing step adds a, which gives a, b, -1, c, d, a, -1 when smooth.
  if (!leaving_hidden(0)) run.add(vs[0]);
  if (leaving_hidden(0)) run.end();
  for (int32_t j = 1; j < k; ++j) {
    // A vertex belongs to a run if the edge before it or after it is visible; one between two
    // hidden edges is left out.
    if (!leaving_hidden(j - 1) || !leaving_hidden(j)) run.add(vs[j]);
    if (leaving_hidden(j)) run.end();
  }
  if (!leaving_hidden(k - 1)) run.add(vs[0]);
  // Does nothing when the last edge was hidden and the run has already ended. It leaves the shared
  // builder empty for the next polygon.
  run.end();
}

void draw_outlines(KWO_DS_CONTEXT *ctx, KWO_VRML_POLYCACHE *c) {
  KWO_VRML_CONTEXT *v = vc(ctx);
  FILE *f = v->out;
  Crayon vertex, part;
  if (c->hasVertexColors && !vertex.prepare(ctx, &c->vertexColors)) return;
  if (!c->hasVertexColors && c->hasPartColors && !part.prepare(ctx, &c->partColors)) return;
  const bool flat = ctx->shading == 0;
  std::vector<int32_t> idx;
  // One builder serves all polygons, which works because outline_runs ends its run before it
  // returns.
  RunBuilder run{idx, flat};
  walk_parts(c->connectivity, c->connectivityLength, [&](int32_t number, const int32_t *vs, int32_t k, int32_t at) {
    if (!hidden_at(c->hideCount, c->hide, number)) outline_runs(c, vs, k, at, run);
  });
  const int32_t largest = largest_of(idx);
  std::fputs("Shape {\n", f);
  if (!c->hasVertexColors && !c->hasPartColors)
    kwo_vrml::put_plain_appearance(v);
  else
    std::fputs("\tappearance Appearance {}\n", f);
  std::fputs("\tgeometry IndexedLineSet {\n", f);
  put_index_list(f, idx, "]\n");
  open_coords(f);
  for (int32_t i = 0; i <= largest && i < c->vertexCount; ++i)
    put_vertex(ctx, c->vertices, c->precision, c->valuesPerVertex, i);
  close_list_node(f);
  if (c->hasVertexColors) {
    if (flat) put_first_index_colors(f, idx, "]\n");
    put_color_node(f, vertex, largest + 1 < c->vertexCount ? largest + 1 : c->vertexCount);
  } else if (c->hasPartColors) {
    put_per_polygon(c, f, part, [](int32_t k) { return k; });
  }
  std::fputs("\t}\n", f);
  std::fputs("}\n", f);
}

void VRMLD_DrawPolygon(KWO_DS_CONTEXT *ctx, void *cp, int32_t, KWO_MSG_ERRSTATE *) {
  auto *c = static_cast<KWO_VRML_POLYCACHE *>(cp);
  if (!c || !vc(ctx)->out || !c->vertices || c->vertexCount <= 0) return;
  const int32_t cls = ctx->primitiveClass;
  // Class 2 gives faces. Classes 0 and 0x10 give points, as the mask removes that one bit, and all
  // others give outlines.
  if (cls == 2)
    draw_face_set(ctx, c);
  else if ((cls & ~0x10) == 0)
    draw_polygon_points(ctx, c);
  else
    draw_outlines(ctx, c);
}

// ---- images

void *VRMLD_CreateImageCache(KWO_DS_CONTEXT *, const void *descp, const void *, const void *argp, int action,
                         KWO_MSG_ERRSTATE *es) {
  const auto *d = static_cast<const KWO_DS_IMAGE *>(descp);
  const auto *a = static_cast<const KWO_DS_IMAGE_CACHE_ARGS *>(argp);
  // A missing or empty image is turned down without a message, unlike the unsupported kinds below,
  // which report theirs through action.
  if (!d || !d->data || d->width <= 0 || d->height <= 0) return nullptr;
  kwo_ds::Errstate e(es);
  if (a && a->tiled) {
    KWO_MessageSyscode2(KWO_M_GR2_IMAGETILEVRML, 0, 0, action, e.es);
    return nullptr;
  }
  if (d->precision > 1 || d->type != TYP_BYTE) {
    KWO_MessageSyscode2(KWO_M_GR2_IMAGEDATATYPEVRML, 0, 0, action, e.es);
    return nullptr;
  }
  // A channel count outside 1..4 is read as one channel. The packed row size and the copy below
  // are based on this corrected value.
  const int32_t ch = d->channels >= 1 && d->channels <= 4 ? d->channels : 1;
  const KWO_UMEMINT row = static_cast<KWO_UMEMINT>(d->width) * ch;
  const KWO_UMEMINT bytes = row * static_cast<KWO_UMEMINT>(d->height);
  auto *c = kwo_vrml::new_record<KWO_VRML_IMAGECACHE>("VRML image cache", action, e.es);
  if (!c) return nullptr;
  c->pixels = static_cast<UCHAR *>(KWO_MemAllocErrstate(bytes, "VRML image data", MSG_SUPPRESS, e.es));
  if (!c->pixels) {
    KWO_MemFreeErrstate(c, "vrml image cache");
    KWO_MessageThrowErrstate(action, e.es);
    return nullptr;
  }
  // A plain copy is possible only if the source has interleave 0 and no padding after its rows. An
  // image 5 pixels wide with 3 channels has rows of 15 bytes; with a stride of 16 it is repacked
  // by KWO_DSPrepImage.
  if (d->interleave != 0 || static_cast<KWO_UMEMINT>(d->stride) > row) {
    KWO_DS_TEXTURE src{}, dst{};
    src.data = d->data;
    src.width = d->width;
    src.height = d->height;
    src.channels = ch;
    src.rowStride = d->stride;
    src.interleave = d->interleave;
    src.type = TYP_BYTE;
    // The target starts as a copy of the source description, so only the buffer, the stride and
    // the interleave differ.
    dst = src;
    dst.data = c->pixels;
    dst.rowStride = static_cast<int32_t>(row);
    dst.interleave = 0;
    if (!KWO_DSPrepImage(&src, &dst, d->interleave, 0, MSG_SUPPRESS, e.es)) {
      KWO_MemFreeErrstate(c->pixels, "vrml image data");
      KWO_MemFreeErrstate(c, "vrml image cache");
      KWO_MessageThrowErrstate(action, e.es);
      return nullptr;
    }
  } else {
    std::memcpy(c->pixels, d->data, bytes);
  }
  // Rows are swapped in place in the cache's copy, and the caller's pixels are not changed. With
  // height 5, rows 0 and 4 and rows 1 and 3 change places while row 2 stays.
  if (a && a->flip) {
    std::vector<UCHAR> tmp(row);
    for (int32_t y = 0; y < d->height / 2; ++y) {
      UCHAR *p = c->pixels + row * y, *q = c->pixels + row * (d->height - 1 - y);
      std::memcpy(tmp.data(), p, row);
      std::memcpy(p, q, row);
      std::memcpy(q, tmp.data(), row);
    }
  }
  c->width = d->width;
  c->height = d->height;
  c->channels = ch;
  // An indexed image keeps its indices here. They are turned into colours at each draw, with the
  // colour table that holds at that time.
  c->palette = d->indexed ? 1 : 0;
  // The pixels were copied: the cache owns its copy whatever the caller's
  // flag, and a description block handed over is ours to free.
  c->owns = 1;
  // Reached only on success. On every earlier return the source pixels have not been released.
  if (a && a->free_data) KWO_MemFree(d->data);
  return c;
}

void VRMLD_DestroyImageCache(KWO_DS_CONTEXT *, void *cp, int, KWO_MSG_ERRSTATE *) {
  auto *c = static_cast<KWO_VRML_IMAGECACHE *>(cp);
  if (!c) return;
  if (c->owns && c->pixels) KWO_MemFreeErrstate(c->pixels, "vrml image data");
  KWO_MemFreeErrstate(c, "vrml image cache");
}

// The cache keeps its pixels; a changed image makes a new cache.
int VRMLD_SetImageData(KWO_DS_CONTEXT *, void *, const void *, int32_t, int, KWO_MSG_ERRSTATE *) { return 0; }

void VRMLD_DrawImage(KWO_DS_CONTEXT *ctx, void *cp, const void *argp) {
  auto *c = static_cast<KWO_VRML_IMAGECACHE *>(cp);
  const auto *a = static_cast<const KWO_DS_DRAW_IMAGE_ARGS *>(argp);
  KWO_VRML_CONTEXT *v = vc(ctx);
  FILE *f = v->out;
  if (!c || !a || !f) return;
  // The rectangle is six values, two opposite corners as x, y, z. The base rectangle is preferred
  // when both are given.
  const double *q = a->base_rect ? a->base_rect : a->world_rect;
  if (!q) return;
  // The texture state of the context is lent to the image.
  KWO_VRML_CONTEXT saved = *v;
  UCHAR *rgb = nullptr;
  if (c->palette && c->channels == 1) {
    rgb = kwo_vrml::palette_to_rgb(ctx, c->pixels, static_cast<int64_t>(c->width) * c->height, "DC texture",
                                   MSG_SUPPRESS, a->errstate);
    // Nothing has been written and the context has not been changed yet, so this return needs no
    // restore.
    if (!rgb) {
      if (a->errstate && a->errstate->code) KWO_MessageThrowErrstate(a->action, a->errstate);
      return;
    }
  }
  // The fields are set directly, which leaves the context's own texture alone until its pointer is
  // put back below. The owned flag is cleared because these pixels belong to the cache or to this
  // call.
  v->texture = rgb ? rgb : c->pixels;
  v->textureWidth = c->width;
  v->textureHeight = c->height;
  v->textureChannels = rgb ? 3 : c->channels;
  v->textureOwned = 0;
  std::fputs("Shape {\n", f);
  std::fputs("\tappearance Appearance {\n", f);
  kwo_vrml::VRMLD_WritePixelTexture(v);
  std::fputs("\t}\n", f);
  std::fputs("\tgeometry IndexedFaceSet {\n", f);
  std::fputs("\t\tsolid FALSE\n", f);
  open_coords(f);
  // The corners go round the rectangle, the first two at the z of the first corner and the last
  // two at the z of the second. The texture coordinates below go round in the same order, so
  // coordIndex serves for both.
  std::fprintf(f, "\t\t\t%f %f %f\n", q[0], q[1], q[2]);
  std::fprintf(f, "\t\t\t%f %f %f\n", q[3], q[1], q[2]);
  std::fprintf(f, "\t\t\t%f %f %f\n", q[3], q[4], q[5]);
  std::fprintf(f, "\t\t\t%f %f %f\n", q[0], q[4], q[5]);
  close_list_node(f);
  std::fputs("\t\tcoordIndex [\n", f);
  std::fputs("\t\t\t0 1 2 3 -1\n", f);
  std::fputs("\t\t\t]\n", f);
  std::fputs("\t\ttexCoord TextureCoordinate {\n", f);
  std::fputs("\t\t\tpoint [\n", f);
  std::fprintf(f, "\t\t\t%f %f,\n", 0.0, 0.0);
  std::fprintf(f, "\t\t\t%f %f,\n", 1.0, 0.0);
  std::fprintf(f, "\t\t\t%f %f,\n", 1.0, 1.0);
  std::fprintf(f, "\t\t\t%f %f,\n", 0.0, 1.0);
  close_list_node(f);
  std::fputs("\t}\n", f);
  std::fputs("}\n", f);
  if (rgb) KWO_MemFreeErrstate(rgb, "DC texture");
  // The restore is needed even after a successful draw: the RGB copy has just been freed, and the
  // cache's pixels may go away before the next polygon uses the context's texture.
  v->texture = saved.texture;
  v->textureWidth = saved.textureWidth;
  v->textureHeight = saved.textureHeight;
  v->textureChannels = saved.textureChannels;
  v->textureOwned = saved.textureOwned;
  v->texturePadded = saved.texturePadded;
}

// ---- textures

const KWO_DS_VRML_DIST *vrml_table(KWO_DS_CONTEXT *ctx) { return reinterpret_cast<const KWO_DS_VRML_DIST *>(ctx->dist); }

// Lets the routine saved in the table build the texture, then replaces its pixels with a packed
// copy that the texture owns. The flip and the channel mask are applied to that copy, so the
// caller's pixels are not altered.
KWO_DS_TEXTURE *VRMLD_CreateTexture(KWO_DS_CONTEXT *ctx, const KWO_DS_TEXTURE *desc, int32_t *done, const void *argp,
                               int action, KWO_MSG_ERRSTATE *es) {
  if (!desc) return nullptr;
  kwo_ds::Errstate e(es);
  if (desc->dataType > 1 || desc->type != TYP_BYTE) {
    KWO_MessageSyscode2(KWO_M_GR2_IMAGEDATATYPEVRML, 0, 0, action, e.es);
    return nullptr;
  }
  const KWO_DS_VRML_DIST *t = vrml_table(ctx);
  // Nonzero afterwards means that the saved routine allocated the pixels, and only then are they
  // freed here.
  int32_t made = 0;
  KWO_DS_TEXTURE *tex = t->savedCreateTexture(ctx, desc, &made, argp, action, e.es);
  if (!tex) return nullptr;
  const auto *a = static_cast<const KWO_DS_TEXTURE_ARGS *>(argp);
  const int32_t ch = tex->channels >= 1 && tex->channels <= 4 ? tex->channels : 1;
  const KWO_UMEMINT row = static_cast<KWO_UMEMINT>(tex->width > 0 ? tex->width : 0) * ch;
  const KWO_UMEMINT bytes = row * static_cast<KWO_UMEMINT>(tex->height > 0 ? tex->height : 0);
  // At least one byte is requested, so a texture of zero size still gets a block and a NULL result
  // can only mean failure.
  auto *copy = static_cast<UCHAR *>(KWO_MemAllocErrstate(bytes ? bytes : 1, "VRML texture data", MSG_SUPPRESS, e.es));
  if (!copy) {
    if (made && tex->data) KWO_MemFree(tex->data);
    KWO_MemFree(tex);
    KWO_MessageThrowErrstate(action, e.es);
    return nullptr;
  }
  // Rows of the source at its own stride, packed in the copy.
  const auto *src = static_cast<const UCHAR *>(tex->data);
  // A stride that is not positive means packed rows. When flipping an image of height 4, row 0 of
  // the copy comes from source row 3.
  const KWO_UMEMINT stride = tex->rowStride > 0 ? static_cast<KWO_UMEMINT>(tex->rowStride) : row;
  for (int32_t y = 0; y < tex->height && src; ++y) {
    const int32_t from = (a && a->flip) ? tex->height - 1 - y : y;
    std::memcpy(copy + row * y, src + stride * from, row);
  }
  // Must follow the copy loop, since src points into this block.
  if (made && tex->data) KWO_MemFree(tex->data);
  tex->data = copy;
  tex->rowStride = static_cast<int32_t>(row);
  tex->interleave = 0;
  KWO_DS_TEXTURE_OWNS_DATA(tex) = 1;
  // The high byte of the mask applies to channel 0: 0xFF0000 keeps the first channel and clears
  // the second and third. A fourth channel is not masked, and images of one or two channels are
  // left as they are.
  const uint32_t mask = a ? static_cast<uint32_t>(a->channel_mask) : 0xFFFFFFu;
  if ((ch == 3 || ch == 4) && (mask & 0xFFFFFF) != 0xFFFFFF) {
    const UCHAR m[3] = {static_cast<UCHAR>(mask >> 16), static_cast<UCHAR>(mask >> 8), static_cast<UCHAR>(mask)};
    const int64_t n = static_cast<int64_t>(tex->width) * tex->height;
    for (int64_t p = 0; p < n; ++p)
      for (int k = 0; k < 3; ++k) copy[p * ch + k] &= m[k];
  }
  if (done) *done = 1;
  return tex;
}

// The saved routine runs first in every case, also when the texture is being cleared. After that
// the VRML context gets its own note of the pixels for the next face sets.
void VRMLD_SetTexture(KWO_DS_CONTEXT *ctx, KWO_DS_TEXTURE *tex, const void *argp) {
  const KWO_DS_VRML_DIST *t = vrml_table(ctx);
  t->savedSetTexture(ctx, tex, argp);
  KWO_VRML_CONTEXT *v = vc(ctx);
  if (!tex || !tex->data) {
    kwo_vrml::set_texture_state(v, nullptr, 0, 0, 0, 0, 0);
    return;
  }
  // One channel with pixel format 1 holds palette indices, which are resolved to RGB now and not
  // when the polygons are drawn.
  if (tex->channels == 1 && tex->pixelFormat == 1) {
    // This slot receives no error state, so a local one carries the code that is tested below.
    kwo_ds::Errstate e(nullptr);
    UCHAR *rgb = kwo_vrml::palette_to_rgb(ctx, static_cast<const UCHAR *>(tex->data),
                                          static_cast<int64_t>(tex->width) * tex->height, "VRMLD_SetTexture",
                                          MSG_SUPPRESS, e.es);
    if (!rgb) {
      if (e.es->code) KWO_MessageThrowErrstate(MSG_RET, e.es);
      // Clears the state on failure, so that the following polygons do not carry the previous
      // texture.
      kwo_vrml::set_texture_state(v, nullptr, 0, 0, 0, 0, 0);
      return;
    }
    // The RGB copy is handed over as owned by the context. In the direct case below the pixels
    // stay with the texture, which must outlive its use in the context.
    kwo_vrml::set_texture_state(v, rgb, tex->width, tex->height, 3, 1, 0);
    return;
  }
  kwo_vrml::set_texture_state(v, static_cast<UCHAR *>(tex->data), tex->width, tex->height, tex->channels, 0, 0);
}

}  // namespace

namespace kwo_vrml {

// Replaces only the slots named here. The texture slots call on to savedCreateTexture and
// savedSetTexture, so those must hold the earlier routines; if they were filled from the table
// after this call, the slots would call themselves without end.
void install_geometry(DIST *t) {
  t->CreatePolylineCache = VRMLD_CreatePolylineCache;
  t->DestroyPolylineCache = VRMLD_DestroyPolylineCache;
  t->DrawPolyline = VRMLD_DrawPolyline;
  t->CreatePolygonCache = VRMLD_CreatePolygonCache;
  t->DestroyPolygonCache = VRMLD_DestroyPolygonCache;
  t->DrawPolygon = VRMLD_DrawPolygon;
  t->CreateImageCache = VRMLD_CreateImageCache;
  t->DestroyImageCache = VRMLD_DestroyImageCache;
  t->DrawImage = VRMLD_DrawImage;
  t->SetImageData = VRMLD_SetImageData;
  t->CreateTexture = VRMLD_CreateTexture;
  t->SetTexture = VRMLD_SetTexture;
}

}  // namespace kwo_vrml
