// GLSL programs of the GL plug-in: one linked program per shader object and
// destination, its active uniforms and attributes, activation alone or as a
// position of a filter chain, uniform values and sampler textures.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gl_card.h"
#include "kwo.h"
#include "kwo/heap.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/structs.h"
#include "kwo/values.h"
#include "swrender/swr.h"

namespace {

// Keeps one KwoGLShader record per shader object: creation compiles and links the sources and
// tabulates the active variables, which later calls search by name. Activation puts the program in
// use and resets its texture unit counter, so it has to come before uniform values, samplers and
// the image step, because those GL calls act on the program in use. The card holds either one
// current shader or an array of chain handles, and vertex attributes work from the current one
// alone. For them, gl_card_bind_attrib_data first stores pointers to the values and
// gl_card_send_vertex_attribs then reads them vertex by vertex.
KwoGLCardLookup g_lookup = nullptr;

constexpr size_t kLogLimit = 1948;
// Stands in for the real log when no memory can be had for a copy of it.
const char *const kNoLog = "Shader compiler diagnostics unavailable.";

// Guards the uses of card->ext in this file: a true result means that card and ext are both
// non-null, so callers may dereference them without a further test.
bool glsl_of(const KwoGLCard *card) { return card && card->glsl && card->ext; }

// Frees the first n names and then the table itself. A partly filled table can be passed with the
// number of names set so far.
void free_vars(KwoGLShaderVar *vars, int32_t n) {
  if (!vars) return;
  for (int32_t i = 0; i < n; ++i) gl_card_free(vars[i].name);
  gl_card_free(vars);
}

// Active variables of the program (no "gl_" built-ins); an array uniform
// reported as name[0] is entered under its bare name.
bool read_vars(const KwoGLExt &ext, GLuint prog, bool uniforms, KwoGLShaderVar **out, int32_t *count, int action,
               KWO_MSG_ERRSTATE *errstate) {
  GLint n = 0, maxlen = 0;
  ext.GetProgramiv(prog, uniforms ? GL_ACTIVE_UNIFORMS : GL_ACTIVE_ATTRIBUTES, &n);
  ext.GetProgramiv(prog, uniforms ? GL_ACTIVE_UNIFORM_MAX_LENGTH : GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxlen);
  *out = nullptr;
  *count = 0;
  // No active variables counts as success, with a null table and a count of 0.
  if (n <= 0) return true;
  // The buffer holds at least two characters, so the calls below get valid storage even when the
  // driver reports a maximum length of 0.
  std::string buf(static_cast<size_t>(std::max(maxlen, 1)) + 1, '\0');
  struct Found {
    std::string name;
    GLenum type;
    GLint size;
  };
  // Names are collected first because the built-ins are dropped, so the size of the table is not
  // known until the loop ends.
  std::vector<Found> found;
  for (GLint i = 0; i < n; ++i) {
    GLsizei len = 0;
    GLint size = 0;
    GLenum type = 0;
    if (uniforms)
      ext.GetActiveUniform(prog, static_cast<GLuint>(i), static_cast<GLsizei>(buf.size()), &len, &size, &type, buf.data());
    else
      ext.GetActiveAttrib(prog, static_cast<GLuint>(i), static_cast<GLsizei>(buf.size()), &len, &size, &type, buf.data());
    std::string name(buf.data(), static_cast<size_t>(std::max(len, 0)));
    if (name.compare(0, 3, "gl_") == 0) continue;
    // An array uniform "weights[0]" with 8 elements becomes "weights" with size 8. The length test
    // comes first because size() - 3 would wrap around for a shorter name.
    if (uniforms && name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0) name.resize(name.size() - 3);
    found.push_back({name, type, size});
  }
  if (found.empty()) return true;
  auto *vars = static_cast<KwoGLShaderVar *>(KWO_MemAllocErrstate(sizeof(KwoGLShaderVar) * found.size(),
                                                                  uniforms ? "Uniform Variables" : "Attrib Variables",
                                                                  MSG_SUPPRESS, errstate));
  if (!vars) {
    KWO_MessageThrowErrstate(action, errstate);
    return false;
  }
  // Zeroing leaves the data and value pointers null, which gl_card_send_vertex_attribs takes as
  // "no array bound".
  std::memset(vars, 0, sizeof(KwoGLShaderVar) * found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    auto *name = static_cast<char *>(KWO_MemAllocErrstate(found[i].name.size() + 1,
                                                          uniforms ? "Uniform Name" : "Attrib Name", MSG_SUPPRESS,
                                                          errstate));
    if (!name) {
      // Entries 0 to i - 1 have names at this point. The outputs have not been set yet, so the
      // caller still sees a null table and a count of 0.
      free_vars(vars, static_cast<int32_t>(i));
      KWO_MessageThrowErrstate(action, errstate);
      return false;
    }
    std::memcpy(name, found[i].name.c_str(), found[i].name.size() + 1);
    vars[i].name = name;
    vars[i].type = found[i].type;
    vars[i].size = found[i].size;
    // The location has to be asked for by name: the index i of an active variable is not its
    // location. For an array uniform the bare name gives the location of element 0.
    vars[i].location = uniforms ? ext.GetUniformLocation(prog, name) : ext.GetAttribLocation(prog, name);
  }
  *out = vars;
  *count = static_cast<int32_t>(found.size());
  return true;
}

// Fills both tables or leaves both empty. If the attributes fail after the uniforms were read, by
// return value or by exception, the uniform table is released and its fields are cleared, so that
// destroying the shader later does not free it twice.
void build_tables(const KwoGLExt &ext, KwoGLShader *sh, int action, KWO_MSG_ERRSTATE *errstate) {
  try {
    if (!read_vars(ext, sh->program, true, &sh->uniforms, &sh->uniformCount, action, errstate)) return;
    if (!read_vars(ext, sh->program, false, &sh->attribs, &sh->attribCount, action, errstate)) {
      free_vars(sh->uniforms, sh->uniformCount);
      sh->uniforms = nullptr;
      sh->uniformCount = 0;
    }
  } catch (...) {
    free_vars(sh->uniforms, sh->uniformCount);
    sh->uniforms = nullptr;
    sh->uniformCount = 0;
    throw;
  }
}

// Reads the log of a program or of a single shader; the flag must match the kind of object, since
// GL has separate queries for the two.
std::string info_log(const KwoGLExt &ext, GLuint object, bool program) {
  GLint len = 0;
  if (program)
    ext.GetProgramiv(object, GL_INFO_LOG_LENGTH, &len);
  else
    ext.GetShaderiv(object, GL_INFO_LOG_LENGTH, &len);
  // The reported length includes the terminating null, so a length of 1 is an empty log.
  if (len <= 1) return {};
  std::string s(static_cast<size_t>(len), '\0');
  GLsizei got = 0;
  if (program)
    ext.GetProgramInfoLog(object, len, &got, s.data());
  else
    ext.GetShaderInfoLog(object, len, &got, s.data());
  // The count written leaves out the terminator, so this also trims it from the string.
  s.resize(static_cast<size_t>(std::clamp<GLsizei>(got, 0, len)));
  return s;
}

// Releases the array of chain positions, not the shaders it points to; those stay alive until
// gl_card_destroy_shader.
void free_handles(KwoGLCard *card) {
  gl_card_free(card->handles);
  card->handles = nullptr;
  card->handleCount = 0;
}

// The element data of a heap value converted to type; *tmp is the copy to
// free (null when the value already had the type).
bool value_data(KWO_HVID id, int type, KWO_MEMINT *n, char **data, KWO_VARIABLE **tmp) {
  *tmp = nullptr;
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  if (!hv) return false;
  KWO_VARIABLE *v = &hv->value;
  if (v->type != type) {
    // A local error state together with MSG_RET makes a failed conversion a plain false result for
    // the caller.
    KWO_MSG_ERRSTATE st{};
    KWO_VARIABLE *c = KWO_VarTypeConvertErrstate(v, type, MSG_RET, &st);
    if (!c) return false;
    // The conversion may hand back its input. Only a different variable goes into *tmp, so the
    // caller never frees the heap value itself.
    if (c != v) *tmp = c;
    v = c;
  }
  KWO_VarGetData(v, n, data, 0);
  return true;
}

}  // namespace

void gl_card_set_lookup(KwoGLCardLookup lookup) { g_lookup = lookup; }
// Gives null for a null context or while no lookup is set, so callers have to test the card.
KwoGLCard *gl_card_of(KWO_DS_CONTEXT *ctx) { return g_lookup && ctx ? g_lookup(ctx) : nullptr; }

// Returns a record even when there is no usable program; program is then 0, and
// gl_card_activate_shader returns 0 for it. Null means that the record itself could not be
// allocated. The program argument loses its const because a compile or link failure stores its log
// there.
void *gl_card_create_shader(KWO_DS_CONTEXT *ctx, const void *program, int action, KWO_MSG_ERRSTATE *errstate) {
  auto *p = static_cast<KWO_DS_SHADER_PROGRAM *>(const_cast<void *>(program));
  auto *sh = static_cast<KwoGLShader *>(KWO_MemAllocErrstate(sizeof(KwoGLShader), "shader cache", action, errstate));
  if (!sh) return nullptr;
  // The zeroed object names and tables let the early return below hand out a record that
  // gl_card_destroy_shader can release.
  std::memset(sh, 0, sizeof *sh);
  sh->outputType = static_cast<uint32_t>(p->output_type);
  sh->framebufferFilter = p->cache_result ? 1u : 0u;
  KwoGLCard *card = gl_card_of(ctx);
  // Without GLSL, or with force_filter set, nothing is compiled and the record carries just the
  // output type and the filter flag.
  if (!glsl_of(card) || p->force_filter) return sh;
  const KwoGLExt &ext = *card->ext;
  const char *vs = p->vertex_program ? p->vertex_program : "";
  const char *fs = p->fragment_program ? p->fragment_program : "";
  sh->vertexShader = ext.CreateShader(GL_VERTEX_SHADER);
  sh->fragmentShader = ext.CreateShader(GL_FRAGMENT_SHADER);
  // The null length array tells GL that the source is a null-terminated string.
  ext.ShaderSource(sh->vertexShader, 1, &vs, nullptr);
  ext.ShaderSource(sh->fragmentShader, 1, &fs, nullptr);
  ext.CompileShader(sh->vertexShader);
  ext.CompileShader(sh->fragmentShader);
  sh->program = ext.CreateProgram();
  ext.AttachShader(sh->program, sh->vertexShader);
  ext.AttachShader(sh->program, sh->fragmentShader);
  ext.LinkProgram(sh->program);
  GLint vok = 0, fok = 0, lok = 0;
  ext.GetShaderiv(sh->vertexShader, GL_COMPILE_STATUS, &vok);
  ext.GetShaderiv(sh->fragmentShader, GL_COMPILE_STATUS, &fok);
  ext.GetProgramiv(sh->program, GL_LINK_STATUS, &lok);
  if (vok && fok && lok) {
    if (sh->program) build_tables(ext, sh, action, errstate);
    return sh;
  }
  // A failed program is never kept, whether or not the driver wrote a log.
  std::string log;
  if (!vok) log += info_log(ext, sh->vertexShader, false);
  if (!fok) log += info_log(ext, sh->fragmentShader, false);
  // The link log is added only when both shaders compiled; otherwise the link failure merely
  // follows from the compile errors already in the log.
  if (vok && fok) log += info_log(ext, sh->program, true);
  if (log.empty()) log = vok && fok ? "The program did not link." : "The program did not compile.";
  if (log.size() > kLogLimit) log.resize(kLogLimit);
  ext.DeleteProgram(sh->program);
  ext.DeleteShader(sh->fragmentShader);
  ext.DeleteShader(sh->vertexShader);
  // Clearing the names marks the record as having no program and keeps gl_card_destroy_shader from
  // deleting names that GL may have given out again.
  sh->program = sh->vertexShader = sh->fragmentShader = 0;
  KWO_MSG_ERRSTATE st{};
  auto *text = static_cast<char *>(KWO_MemAllocErrstate(log.size() + 1, "error log", MSG_SUPPRESS, &st));
  if (!text) {
    log = kNoLog;
    text = static_cast<char *>(KWO_MemAllocQuiet(log.size() + 1));
  }
  if (text) {
    std::memcpy(text, log.c_str(), log.size() + 1);
    // The program structure now holds the allocated text; it is not freed here.
    p->log = text;
  }
  return sh;
}

// Without a GLSL card the GL objects are left alone, but the tables and the record are still
// freed. A program name of 0 needs no test, since GL ignores deletion of 0.
void gl_card_destroy_shader(KWO_DS_CONTEXT *ctx, void *shader, int, KWO_MSG_ERRSTATE *) {
  auto *sh = static_cast<KwoGLShader *>(shader);
  if (!sh) return;
  KwoGLCard *card = gl_card_of(ctx);
  if (glsl_of(card)) {
    card->ext->DeleteProgram(sh->program);
    card->ext->DeleteShader(sh->fragmentShader);
    card->ext->DeleteShader(sh->vertexShader);
  }
  if (card) {
    // The card must not keep a pointer to the freed record. A chain slot is set to null while the
    // handle count stays, so the other positions keep their places.
    if (card->current == sh) card->current = nullptr;
    for (int32_t i = 0; i < card->handleCount; ++i)
      if (card->handles[i] == sh) card->handles[i] = nullptr;
  }
  free_vars(sh->uniforms, sh->uniformCount);
  free_vars(sh->attribs, sh->attribCount);
  gl_card_free(sh);
}

// Returns 1 when the program was put in use and 0 otherwise. A count of 0, or a null activate
// argument, selects the shader alone; any other count treats it as one position of a filter chain.
// The result does not depend on whether the handle was stored: a failed array allocation still
// returns 1 if the program is in use.
int gl_card_activate_shader(KWO_DS_CONTEXT *ctx, void *shader, const void *activate, KWO_MSG_ERRSTATE *errstate) {
  auto *sh = static_cast<KwoGLShader *>(shader);
  const auto *act = static_cast<const KWO_DS_SHADER_ACTIVATE *>(activate);
  KwoGLCard *card = gl_card_of(ctx);
  if (!card || !sh) return 0;
  const int32_t pos = act ? act->position : 0, count = act ? act->count : 0;
  int result = 0;
  if (glsl_of(card) && sh->program) {
    card->ext->UseProgram(sh->program);
    // Unit 0 is reserved for the image's own texture, so further samplers are numbered from 1.
    // Uniform1i acts on the program in use and therefore has to follow UseProgram.
    if (KwoGLShaderVar *u = gl_card_find_uniform(sh, "_KWO_ImageTexture")) card->ext->Uniform1i(u->location, 0);
    sh->nextTextureUnit = 1;
    result = 1;
  }
  if (count != 0) {
    // A chain has no single current shader, which also turns off the vertex attribute functions
    // below.
    card->current = nullptr;
    // A position outside the chain would write past the handle array.
    if (count < 0 || pos < 0 || pos >= count) return result;
    // Positions of a chain arrive one call at a time. With count 3, the first call allocates three
    // null slots and the next two calls fill the same array; a different count discards the old
    // array with its handles.
    if (count != card->handleCount) {
      free_handles(card);
      auto *h = static_cast<KwoGLShader **>(
          KWO_MemAllocErrstate(sizeof(KwoGLShader *) * static_cast<size_t>(count), "Shader handles", MSG_RET, errstate));
      if (!h) return result;
      std::memset(h, 0, sizeof(KwoGLShader *) * static_cast<size_t>(count));
      card->handles = h;
      card->handleCount = count;
    }
    card->handles[pos] = sh;
  } else {
    card->current = sh;
    // Single shader and chain exclude each other, so any chain left from before is dropped.
    free_handles(card);
  }
  return result;
}

// Returns to fixed-function drawing and forgets both the current shader and the chain. The shader
// records and their programs survive and can be activated again.
void gl_card_deactivate_shader(KWO_DS_CONTEXT *ctx, void *) {
  KwoGLCard *card = gl_card_of(ctx);
  if (!card) return;
  if (glsl_of(card)) card->ext->UseProgram(0);
  free_handles(card);
  card->current = nullptr;
}

// The result points into the shader's own table and is valid until the shader is destroyed. The
// match is case-sensitive, and array uniforms are found under their bare name.
KwoGLShaderVar *gl_card_find_uniform(const KwoGLShader *shader, const char *name) {
  if (!shader || !name) return nullptr;
  for (int32_t i = 0; i < shader->uniformCount; ++i)
    if (std::strcmp(shader->uniforms[i].name, name) == 0) return &shader->uniforms[i];
  return nullptr;
}

// The value argument points to a heap identifier, not to the numbers themselves. An unknown name,
// a missing heap value or a failed conversion is passed over silently; a wrong number of elements
// gives a message.
void gl_card_set_uniform(KWO_DS_CONTEXT *ctx, void *shader, const KWO_STRING *name, const void *value) {
  auto *sh = static_cast<KwoGLShader *>(shader);
  KwoGLCard *card = gl_card_of(ctx);
  if (!glsl_of(card) || !sh || !value) return;
  const char *text = name && name->slen > 0 && name->s ? name->s : "";
  KwoGLShaderVar *u = gl_card_find_uniform(sh, text);
  if (!u) return;
  const KwoGLExt &ext = *card->ext;
  // The number of components in one element of the uniform, and whether they are sent as integers.
  // Booleans go the integer way, which GL allows.
  int per = 0;
  bool ints = false;
  switch (u->type) {
    case GL_FLOAT: per = 1; break;
    case GL_FLOAT_VEC2: per = 2; break;
    case GL_FLOAT_VEC3: per = 3; break;
    case GL_FLOAT_VEC4: case GL_FLOAT_MAT2: per = 4; break;
    case GL_FLOAT_MAT3: per = 9; break;
    case GL_FLOAT_MAT4: per = 16; break;
    case GL_INT: case GL_BOOL: per = 1; ints = true; break;
    case GL_INT_VEC2: case GL_BOOL_VEC2: per = 2; ints = true; break;
    case GL_INT_VEC3: case GL_BOOL_VEC3: per = 3; ints = true; break;
    case GL_INT_VEC4: case GL_BOOL_VEC4: per = 4; ints = true; break;
    default: return;  // samplers and the rest take no value here
  }
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VARIABLE *tmp = nullptr;
  if (!value_data(*static_cast<const KWO_HVID *>(value), ints ? TYP_LONG : TYP_FLOAT, &n, &data, &tmp)) return;
  // The element count must match exactly: a vec3 array of size 4 needs 3 * 4 = 12 values. This
  // also keeps GL from reading past the end of the data, since it is told u->size and not n.
  const bool fits = n == static_cast<KWO_MEMINT>(per) * u->size;
  if (fits) {
    const auto *f = reinterpret_cast<const GLfloat *>(data);
    const auto *i = reinterpret_cast<const GLint *>(data);
    const GLsizei c = u->size;
    switch (u->type) {
      case GL_FLOAT: ext.Uniform1fv(u->location, c, f); break;
      case GL_FLOAT_VEC2: ext.Uniform2fv(u->location, c, f); break;
      case GL_FLOAT_VEC3: ext.Uniform3fv(u->location, c, f); break;
      case GL_FLOAT_VEC4: ext.Uniform4fv(u->location, c, f); break;
      // GL_FALSE means no transposition: the data is taken column by column.
      case GL_FLOAT_MAT2: ext.UniformMatrix2fv(u->location, c, GL_FALSE, f); break;
      case GL_FLOAT_MAT3: ext.UniformMatrix3fv(u->location, c, GL_FALSE, f); break;
      case GL_FLOAT_MAT4: ext.UniformMatrix4fv(u->location, c, GL_FALSE, f); break;
      case GL_INT: case GL_BOOL: ext.Uniform1iv(u->location, c, i); break;
      case GL_INT_VEC2: case GL_BOOL_VEC2: ext.Uniform2iv(u->location, c, i); break;
      case GL_INT_VEC3: case GL_BOOL_VEC3: ext.Uniform3iv(u->location, c, i); break;
      default: ext.Uniform4iv(u->location, c, i); break;
    }
  }
  // GL has copied the values by now, so the converted copy can go.
  if (tmp) KWO_Deltmp(tmp);
  if (!fits) KWO_Message(KWO_M_GR2_SHADERUNIFORMDIMS, MSG_RET, u->name);
}

// Each successful call takes the next texture unit of the shader, even when the same name is set
// again; activation starts the numbering over at 1.
void gl_card_set_sampler(KWO_DS_CONTEXT *ctx, void *shader, const KWO_STRING *name, KWO_DS_TEXTURE *texture,
                         int32_t interpolate) {
  auto *sh = static_cast<KwoGLShader *>(shader);
  KwoGLCard *card = gl_card_of(ctx);
  if (!glsl_of(card) || !sh || !texture) return;
  KwoGLShaderVar *u = gl_card_find_uniform(sh, name && name->slen > 0 && name->s ? name->s : "");
  if (!u) return;
  GLint units = 0;
  swr_gl().GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  // With 16 units the valid numbers are 0 to 15, so a counter of 16 stops here and the sampler
  // uniform is left unchanged.
  if (sh->nextTextureUnit >= static_cast<uint32_t>(std::max(units, 0))) return;  // all units taken
  KWO_DS_BIND_ARGS bind{};
  bind.interpolate = interpolate;
  bind.overlap = 1;  // clamp at the edges
  // The bind call takes the GL enumerant while the uniform below takes the bare number. With a
  // counter of 2 these are GL_TEXTURE0 + 2 and 2, and both must name the same unit.
  bind.texture_unit = static_cast<int32_t>(GL_TEXTURE0 + sh->nextTextureUnit);
  if (ctx->dist && ctx->dist->SetTexture) ctx->dist->SetTexture(ctx, texture, &bind);
  card->ext->Uniform1i(u->location, static_cast<GLint>(sh->nextTextureUnit));
  ++sh->nextTextureUnit;
}

// Gives the shader the distance between neighbouring texels in texture coordinates: a 256 by 128
// texture yields (1/256, 1/128). The size test avoids a division by zero, and a shader that does
// not use the uniform is skipped.
void gl_card_set_image_step(KwoGLCard *card, int32_t tex_width, int32_t tex_height, const KwoGLShader *shader) {
  if (!glsl_of(card) || tex_width <= 0 || tex_height <= 0) return;
  const KwoGLShaderVar *u = gl_card_find_uniform(shader, "_KWO_ImageStep");
  if (!u) return;
  const GLfloat step[2] = {1.0f / static_cast<float>(tex_width), 1.0f / static_cast<float>(tex_height)};
  card->ext->Uniform2fv(u->location, u->size, step);
}

/* ---- vertex attributes ---- */

namespace {

// Name and value of a KWOGRSHADER_VARIABLE node; false when id names none.
bool node_of(KWO_HVID id, std::string *name, KWO_HVID *value, KWO_HVID *next) {
  // The structure definition is compared by address before any tag is read, because the offsets
  // below are valid for that definition alone.
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  if (!hv || !(hv->value.flags & VAR_STRUCT) || hv->value.value.s.sdef != KWO_StructDefShaderVariable()) return false;
  KWO_STRUCTDEF *def = hv->value.value.s.sdef;
  char *base = reinterpret_cast<char *>(hv->value.value.s.arr->data);
  const auto *s = reinterpret_cast<KWO_STRING *>(base + KWO_StructTagInfoByName(def, "NAME", MSG_LONGJMP, nullptr));
  *name = s->slen > 0 && s->s ? std::string(s->s, static_cast<size_t>(s->slen)) : std::string();
  *value = *reinterpret_cast<KWO_HVID *>(base + KWO_StructTagInfoByName(def, "VALUE", MSG_LONGJMP, nullptr));
  *next = *reinterpret_cast<KWO_HVID *>(base + KWO_StructTagInfoByName(def, "HVIDNEXT", MSG_LONGJMP, nullptr));
  return true;
}

// A matrix attribute occupies one location per column, so a mat3 at location 4 uses 4, 5 and 6.
// Other types take one.
int columns_of(uint32_t type) {
  switch (type) {
    case GL_FLOAT_MAT2: return 2;
    case GL_FLOAT_MAT3: return 3;
    case GL_FLOAT_MAT4: return 4;
    default: return 1;
  }
}

// Sends zeros for a scalar or vector, with the fourth component 0 as well, and the identity for a
// matrix: column c has its 1 in row c.
void default_attrib(const KwoGLExt &ext, uint32_t type, GLint loc) {
  const int cols = columns_of(type);
  if (cols == 1) {
    ext.VertexAttrib4f(static_cast<GLuint>(loc), 0, 0, 0, 0);
    return;
  }
  for (int c = 0; c < cols; ++c) {
    GLfloat col[4] = {0, 0, 0, 0};
    col[c] = 1;
    ext.VertexAttrib4f(static_cast<GLuint>(loc + c), col[0], col[1], col[2], col[3]);
  }
}

// The offset at counts elements of T, not bytes.
template <typename T>
void fetch(const void *data, int64_t at, int n, double *out) {
  const T *p = static_cast<const T *>(data) + at;
  for (int i = 0; i < n; ++i) out[i] = static_cast<double>(p[i]);
}

// Components of one column as doubles; false for a type that sends nothing.
bool column(int type, const void *data, int64_t at, int n, double *out, bool *as_double) {
  *as_double = false;
  // Bytes, 16-bit integers and floats fit a float exactly and leave as_double false. The wider
  // types go out through the double calls: 16777217, for one, is a valid 32-bit integer that a
  // float cannot hold.
  switch (type) {
    case TYP_BYTE: fetch<uint8_t>(data, at, n, out); return true;
    case TYP_INT: fetch<int16_t>(data, at, n, out); return true;
    case TYP_UINT: fetch<uint16_t>(data, at, n, out); return true;
    case TYP_FLOAT: fetch<float>(data, at, n, out); return true;
    case TYP_LONG: fetch<int32_t>(data, at, n, out); break;
    case TYP_ULONG: fetch<uint32_t>(data, at, n, out); break;
    case TYP_LONG64: fetch<int64_t>(data, at, n, out); break;
    case TYP_ULONG64: fetch<uint64_t>(data, at, n, out); break;
    case TYP_DOUBLE: fetch<double>(data, at, n, out); break;
    default: return false;
  }
  *as_double = true;
  return true;
}

}  // namespace

// Tests card->current, so a filter chain, which leaves it null, has no attributes to send.
bool gl_card_has_attribs(const KwoGLCard *card) {
  return glsl_of(card) && card->current && card->current->program && card->current->attribCount > 0;
}

// Matches each active attribute with the linked list of variables that starts at first_node. The
// pointers stored refer directly to the heap arrays and are not copies, so those arrays must stay
// in place until the vertices have been sent.
void gl_card_bind_attrib_data(KwoGLCard *card, KWO_HVID first_node) {
  if (!gl_card_has_attribs(card)) return;
  KwoGLShader *sh = card->current;
  for (int32_t a = 0; a < sh->attribCount; ++a) {
    KwoGLShaderVar &v = sh->attribs[a];
    // Cleared first, so that an attribute without a matching node does not keep a pointer from an
    // earlier list.
    v.data = nullptr;
    v.value = nullptr;
    std::string name;
    KWO_HVID value = 0, next = 0;
    for (KWO_HVID id = first_node; id && node_of(id, &name, &value, &next); id = next) {
      if (name != v.name) continue;
      KWO_HEAPVAR *hv = value ? KWO_HeapVarHashFind(value) : nullptr;
      // Only arrays carry per-vertex values; a scalar gets the default.
      if (hv && (hv->value.flags & VAR_ARRAY)) {
        v.value = &hv->value;
        v.data = hv->value.value.arr->data;
      }
      // The first node with the name decides, even if its value is not an array; a later node of
      // the same name is not looked at.
      break;
    }
  }
}

void gl_card_send_vertex_attribs(KwoGLCard *card, int64_t vertex) {
  if (!gl_card_has_attribs(card)) return;
  const KwoGLExt &ext = *card->ext;
  KwoGLShader *sh = card->current;
  for (int32_t a = 0; a < sh->attribCount; ++a) {
    const KwoGLShaderVar &v = sh->attribs[a];
    // A location of -1 means that GL gave the name no location to send to.
    if (v.location < 0) continue;
    if (!v.data || !v.value) {
      default_attrib(ext, v.type, v.location);
      continue;
    }
    const KWO_ARRAY *arr = v.value->value.arr;
    const int64_t n = arr->n_elts;
    // comps is the number of components sent per column and stride the number of elements per
    // vertex. A [3, N] array has 3 for both; a [4, 4, N] array has 4 components and a stride of
    // 16.
    int64_t comps = 1, stride = 1;
    if (arr->n_dim == 1) {
      comps = stride = 1;
    } else if (arr->n_dim == 2) {
      comps = stride = arr->dim[0];
    } else if (arr->n_dim == 3) {
      comps = arr->dim[0];
      stride = arr->dim[0] * arr->dim[1];
    } else {
      default_attrib(ext, v.type, v.location);
      continue;
    }
    const int64_t count = stride > 0 ? n / stride : 0;
    const int cols = columns_of(v.type);
    // A matrix needs a [cols, cols, N] array; any other shape falls back to the identity. The test
    // for count 0 also protects the modulo below.
    if (count == 0 || (cols > 1 && !(arr->n_dim == 3 && arr->dim[0] == cols && arr->dim[1] == cols))) {
      default_attrib(ext, v.type, v.location);
      continue;
    }
    // GL takes one to four components per location; with more, nothing is sent and the attribute
    // keeps its last value.
    if (comps < 1 || comps > 4) continue;
    // Vertices past the end of the array start over. For a mat2 with a [2, 2, 3] array, vertex 5
    // becomes 5 % 3 = 2, so first is 2 * 4 = 8 and the columns start at elements 8 and 10.
    const int64_t first = (vertex % count) * stride;
    for (int c = 0; c < cols; ++c) {
      double e[4] = {0, 0, 0, 1};
      bool dbl = false;
      // The type is the same for the whole array, so an unsupported one already stops at the first
      // column and nothing is sent.
      if (!column(v.value->type, v.data, first + c * comps, static_cast<int>(comps), e, &dbl)) break;
      const GLuint L = static_cast<GLuint>(v.location + c);
      if (dbl) {
        // The call matches the component count, and GL fills the rest with 0, 0, 1: two components
        // arrive in the shader as (x, y, 0, 1).
        switch (comps) {
          case 1: ext.VertexAttrib1d(L, e[0]); break;
          case 2: ext.VertexAttrib2d(L, e[0], e[1]); break;
          case 3: ext.VertexAttrib3d(L, e[0], e[1], e[2]); break;
          default: ext.VertexAttrib4d(L, e[0], e[1], e[2], e[3]); break;
        }
      } else {
        const auto f = [&](int i) { return static_cast<GLfloat>(e[i]); };
        switch (comps) {
          case 1: ext.VertexAttrib1f(L, f(0)); break;
          case 2: ext.VertexAttrib2f(L, f(0), f(1)); break;
          case 3: ext.VertexAttrib3f(L, f(0), f(1), f(2)); break;
          default: ext.VertexAttrib4f(L, f(0), f(1), f(2), f(3)); break;
        }
      }
    }
  }
}
