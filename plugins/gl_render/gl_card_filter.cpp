// Image filtering on the card: an image tile's texture is rendered through
// each program of a shader or filter chain into textures attached to a
// framebuffer object (two textures ping-pong for any chain length), and the
// result is drawn in place of the tile or read back into an array.
#include <cstring>
#include <utility>

#include "gl_card.h"
#include "kwo.h"
#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "kwo/structs.h"
#include "swrender/swr.h"

namespace {

// Both tests also require the ext table, since the functions below call extension entry points
// through card->ext without checking it again.
bool glsl_of(const KwoGLCard *card) { return card && card->glsl && card->ext; }
bool fbo_of(const KwoGLCard *card) { return card && card->fbo && card->ext; }

// Does nothing on a card without GLSL, so callers can select program 0 without testing for shader
// support first.
void use_program(const KwoGLCard *card, uint32_t program) {
  if (glsl_of(card)) card->ext->UseProgram(program);
}

// The framebuffer object is created on first use and then kept in the image, so all its tiles and
// passes share one. It is left bound, and every exit path of the callers has to bind 0 again or
// later drawing would miss the window.
void bind_fbo(KwoGLCard *card, KwoGLFilterImage *img) {
  if (img->fbo == 0) card->ext->GenFramebuffersEXT(1, &img->fbo);
  card->ext->BindFramebufferEXT(GL_FRAMEBUFFER_EXT, img->fbo);
}

// Tests whichever framebuffer is bound at the moment, so the attachment must already be in place.
// On failure it only reports; detaching and unbinding remain the caller's job.
bool complete(KwoGLCard *card, int action, KWO_MSG_ERRSTATE *errstate) {
  if (card->ext->CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT) return true;
  KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, errstate, "Failed to create framebuffer object.");
  return false;
}

// Draws the unit square at depth -1 over the whole viewport of w x h.
void render_quad(int32_t w, int32_t h, const float tc[4][2]) {
  const KwoGL &gl = swr_gl();
  gl.Viewport(0, 0, w, h);
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_BLEND);
  gl.MatrixMode(GL_PROJECTION);
  gl.PushMatrix();
  gl.LoadIdentity();
  // With near 0 and far 2 the visible eye depths run from 0 to -2, which puts the quad at -1 in
  // the middle of the range.
  gl.Ortho(0, 1, 0, 1, 0, 2);
  gl.MatrixMode(GL_MODELVIEW);
  gl.PushMatrix();
  gl.LoadIdentity();
  gl.ClearColor(0, 0, 0, 0);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.Enable(GL_TEXTURE_2D);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  gl.Color4f(1, 1, 1, 1);
  gl.Begin(GL_QUADS);
  gl.TexCoord2f(tc[0][0], tc[0][1]);
  gl.Vertex3f(0, 0, -1);
  gl.TexCoord2f(tc[1][0], tc[1][1]);
  gl.Vertex3f(1, 0, -1);
  gl.TexCoord2f(tc[2][0], tc[2][1]);
  gl.Vertex3f(1, 1, -1);
  gl.TexCoord2f(tc[3][0], tc[3][1]);
  gl.Vertex3f(0, 1, -1);
  gl.End();
  gl.Disable(GL_TEXTURE_2D);
  // Both matrix stacks are popped here because the callers' PushAttrib does not save matrices. The
  // matrix mode is left at GL_MODELVIEW.
  gl.MatrixMode(GL_PROJECTION);
  gl.PopMatrix();
  gl.MatrixMode(GL_MODELVIEW);
  gl.PopMatrix();
}

// Corners follow the vertex order in render_quad, counterclockwise from the lower left, so the
// whole texture maps onto the target without a flip.
const float kWhole[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Allocates texels without filling them: the null pointer means the format and type arguments
// describe no data, yet they must still be valid enums, hence the fallbacks for zero. The texture
// stays bound on return.
void storage(uint32_t tex, uint32_t format, const KwoGLFilterImage *img, const KwoGLFilterTile *tile) {
  const KwoGL &gl = swr_gl();
  gl.BindTexture(GL_TEXTURE_2D, tex);
  gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), tile->textureWidth, tile->textureHeight, 0,
                img->format ? img->format : GL_RGBA, img->type ? img->type : GL_UNSIGNED_BYTE, nullptr);
  // There is only one mipmap level, and the default minifying filter wants a full set, so without
  // this the texture would be incomplete and could not be sampled. Clamping makes filter kernels
  // that reach past the border repeat the edge texel.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

struct ReadType {
  int kwo;
  GLenum gl;
};
// Pairs an array type with the GL type that ReadPixels writes straight into it, so both halves
// must have the same element size. Index 2 and any unlisted index give float.
ReadType read_type_of(int32_t index) {
  switch (index) {
    case 0: return {TYP_BYTE, GL_UNSIGNED_BYTE};
    case 1: return {TYP_INT, GL_SHORT};
    case 3: return {TYP_UINT, GL_UNSIGNED_SHORT};
    default: return {TYP_FLOAT, GL_FLOAT};
  }
}

}  // namespace

// Without float textures the answer is RGBA8 at 4 bytes whatever output_type says. With them, 1
// keeps RGBA8, 2 gives half floats (4 channels of 2 bytes, so 8) and every other value gives full
// floats at 16. A null card is accepted.
uint32_t gl_card_filter_format(const KwoGLCard *card, uint32_t output_type, uint32_t *bytes_per_texel) {
  uint32_t format = GL_RGBA8, bytes = 4;
  if (card && card->float_tex) {
    if (output_type == 2) {
      format = GL_RGBA16F_ARB;
      bytes = 8;
    } else if (output_type != 1) {
      format = GL_RGBA32F_ARB;
      bytes = 16;
    }
  }
  if (bytes_per_texel) *bytes_per_texel = bytes;
  return format;
}

// Makes room for a tile's filtered texture by freeing least recently used tiles until the new size
// fits. Returns 1 at once when there is no account, no positive limit, or no growth over what the
// tile is already charged. It only makes room; the charge is booked by gl_card_pass_to_texture
// after rendering.
int gl_card_reserve_texture_memory(KwoGLTexAccount *account, KwoGLFilterTile *tile, uint64_t bytes,
                                   int64_t limitMegabytes) {
  if (!account || limitMegabytes <= 0 || bytes <= tile->filteredBytes) return 1;
  const uint64_t limit = static_cast<uint64_t>(limitMegabytes) << 20;
  // One pass over the ring at most: kept tiles and this one are skipped.
  KWO_DS_TILE *skip_until = nullptr;
  // The tile's old charge is taken out because the new storage replaces it. With a limit of 1 MB
  // (1048576), a total of 900000, 100000 already held and 300000 wanted, the sum is 1100000, so
  // tiles are freed. Progress depends on free_tile lowering account->total.
  while (account->total - tile->filteredBytes + bytes > limit) {
    KWO_DS_TILE *head = account->head;
    if (!head) return 0;
    // The ring is circular, with the least recently used tile just behind the head.
    KWO_DS_TILE *lru = head->lru_prev ? head->lru_prev : head;
    if (lru == skip_until) return 0;  // every remaining tile is kept
    if (lru->pinned || lru == tile->ring || !account->free_tile) {
      // Remembers the first tile that was passed over; meeting it again means a full turn freed
      // nothing more, which ends the loop with 0.
      if (!skip_until) skip_until = lru;
      account->head = lru;  // rotate: the next least recently used comes up
      continue;
    }
    if (!account->free_tile(lru, account)) return 0;
    if (lru == skip_until) skip_until = nullptr;
  }
  return 1;
}

// Runs one program over source and leaves the result in tile->filtered, whichever texture it was
// drawn into. Returns 0 with framebuffer 0 bound if memory or the framebuffer fails. On success
// the program is still in use, and gl_card_bind_image_texture resets it.
int gl_card_pass_to_texture(KWO_DS_CONTEXT *, KwoGLCard *card, KwoGLFilterImage *img, KwoGLFilterTile *tile,
                            uint32_t source, const KwoGLShader *shader, const KwoGLFilterArgs *fa, bool last,
                            int action, KWO_MSG_ERRSTATE *errstate) {
  if (!fbo_of(card) || source == 0 || !shader || shader->program == 0) return 0;
  const KwoGL &gl = swr_gl();
  uint32_t bpt = 4;
  const uint32_t format = gl_card_filter_format(card, shader->outputType, &bpt);
  // Widened before multiplying: 16384 x 16384 texels at 16 bytes make 4294967296, one more than 32
  // bits can hold.
  const uint64_t bytes = uint64_t{bpt} * static_cast<uint64_t>(tile->textureWidth) * static_cast<uint64_t>(tile->textureHeight);
  KwoGLTexAccount *account = fa ? fa->account : nullptr;
  const int64_t limit = fa ? fa->limitMegabytes : 0;
  bind_fbo(card, img);
  // A texture cannot be sampled while it is being rendered to, so a pass that reads tile->filtered
  // must draw into the image's scratch texture instead.
  const bool to_scratch = tile->filtered != 0 && source == tile->filtered;
  bool gave_storage = false;
  uint32_t target;
  if (to_scratch) {
    if (img->scratch == 0) gl.GenTextures(1, &img->scratch);
    if (img->tiled && last && !gl_card_reserve_texture_memory(account, tile, bytes, limit)) {
      card->ext->BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      return 0;
    }
    // The scratch texture is shared by the image's tiles and changes places with their filtered
    // textures, so its size and format are set anew for each pass.
    storage(img->scratch, format, img, tile);
    gave_storage = true;
    target = img->scratch;
  } else {
    if (tile->filtered == 0) {
      gl.GenTextures(1, &tile->filtered);
      tile->filteredFormat = 0;
    }
    // Storage is reused while the format stays the same, so repeated filtering of a tile neither
    // reallocates nor reserves memory here.
    if (tile->filteredFormat != format) {
      if (img->tiled && !gl_card_reserve_texture_memory(account, tile, bytes, limit)) {
        card->ext->BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        return 0;
      }
      storage(tile->filtered, format, img, tile);
      tile->filteredFormat = format;
      gave_storage = true;
    }
    target = tile->filtered;
  }
  card->ext->FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0);
  if (!complete(card, action, errstate)) {
    card->ext->BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return 0;
  }
  use_program(card, shader->program);
  gl_card_set_image_step(card, tile->textureWidth, tile->textureHeight, shader);
  // Must come after storage(), which leaves the target texture bound.
  gl.BindTexture(GL_TEXTURE_2D, source);
  gl.PushAttrib(GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT);
  render_quad(tile->textureWidth, tile->textureHeight, kWhole);
  gl.PopAttrib();
  // Detached so that the next pass or the tile drawing can sample this texture while the
  // framebuffer object is kept for reuse.
  card->ext->FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
  if (to_scratch) {
    // Trading the names keeps the newest result in tile->filtered. In a chain of three, pass 1
    // writes A; pass 2 reads A, writes B and swaps; pass 3 reads B, writes A and swaps again, so A
    // is final.
    std::swap(img->scratch, tile->filtered);
    tile->filteredFormat = format;
  }
  card->ext->BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  if (img->tiled && gave_storage && account) {
    // Replaces the tile's old charge with the new one: a 256 x 256 tile going from RGBA8 to
    // RGBA32F adds 1048576 - 262144 = 786432 bytes to the total.
    account->total = account->total - tile->filteredBytes + bytes;
    tile->filteredBytes = bytes;
  }
  return 1;
}

// Draws source into a temporary renderbuffer of the tile's data size and reads that back as a 4 x
// width x height array. With a shader the drawing itself applies the filter, which saves the
// chain's last pass a texture; without one it is a plain copy.
KWO_VARIABLE *gl_card_read_filtered(KWO_DS_CONTEXT *, KwoGLCard *card, KwoGLFilterImage *img,
                                    KwoGLFilterTile *tile, uint32_t source, const KwoGLShader *shader,
                                    int32_t read_type, int action, KWO_MSG_ERRSTATE *errstate) {
  if (source == 0) return nullptr;
  if (!fbo_of(card)) {
    KWO_MessageSyscode2(KWO_M_GR2_READBACKNOFBO, 0, 0, action, errstate);
    return nullptr;
  }
  const KwoGL &gl = swr_gl();
  const uint32_t format = shader ? gl_card_filter_format(card, shader->outputType, nullptr)
                                 : (card->float_tex ? GL_RGBA32F_ARB : GL_RGBA8);
  bind_fbo(card, img);
  GLuint rb = 0;
  card->ext->GenRenderbuffersEXT(1, &rb);
  card->ext->BindRenderbufferEXT(GL_RENDERBUFFER_EXT, rb);
  card->ext->RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, format, tile->dataWidth, tile->dataHeight);
  card->ext->FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, rb);
  // Shared cleanup for every exit once the renderbuffer exists. It must run while the image's
  // framebuffer is still bound, since it detaches from that binding.
  auto done = [&]() {
    card->ext->FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 0);
    card->ext->DeleteRenderbuffersEXT(1, &rb);
    card->ext->BindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    card->ext->BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  };
  if (!complete(card, action, errstate)) {
    done();
    return nullptr;
  }
  if (shader && shader->program) {
    use_program(card, shader->program);
    gl_card_set_image_step(card, tile->textureWidth, tile->textureHeight, shader);
  } else {
    use_program(card, 0);
  }
  gl.BindTexture(GL_TEXTURE_2D, source);
  gl.PushAttrib(GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT);
  // The tile's own texture coordinates select the part to read, as the texture may be larger than
  // the data, while the image step above still refers to the full texture size.
  render_quad(tile->dataWidth, tile->dataHeight, tile->texCoords);
  gl.PopAttrib();
  use_program(card, 0);
  const ReadType rt = read_type_of(read_type);
  const KWO_MEMINT dims[3] = {4, tile->dataWidth, tile->dataHeight};
  KWO_VARIABLE *out = nullptr;
  KWO_MSG_ERRSTATE st{};
  char *data = nullptr;
  // An exception from the allocation is caught so that done() can release the GL objects before
  // the error is raised below.
  try {
    data = KWO_MakeTempArrayErrstate(rt.kwo, 3, dims, KWO_ARR_INI_ZERO, &out, MSG_SUPPRESS, &st);
  } catch (...) {
    data = nullptr;
  }
  if (!data) {
    done();
    KWO_MessageThrowErrstate(action, &st);
    return nullptr;
  }
  gl.ReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
  // Rows must be packed without gaps to match the array. Under an alignment of 8, a byte row of 3
  // pixels would grow from 12 to 16 bytes.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(0, 0, tile->dataWidth, tile->dataHeight, GL_RGBA, rt.gl, data);
  done();
  return out;
}

// Has two modes: with result set it reads an array back, otherwise it renders into tile->filtered
// and marks the tile with stamp. Position matters only for readback: 0 means the unfiltered
// texture, 1 to n the output after that many chain slots.
int gl_card_apply_image_shaders(KWO_DS_CONTEXT *ctx, KwoGLCard *card, KwoGLFilterImage *img, KwoGLFilterTile *tile,
                                bool chain, uint32_t stamp, const KwoGLFilterArgs *fa, int32_t position,
                                int32_t read_type, KWO_VARIABLE **result, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!card || !img || !tile) return 0;
  if (result) {
    *result = nullptr;
    if (!fbo_of(card)) {
      KWO_MessageSyscode2(KWO_M_GR2_READBACKNOFBO, 0, 0, action, errstate);
      return 0;
    }
    if (position == 0) {
      *result = gl_card_read_filtered(ctx, card, img, tile, tile->texture, nullptr, read_type, action, errstate);
      return *result ? 1 : 0;
    }
  } else if (tile->stamp == stamp && tile->filtered) {
    return 1;
  }
  if (chain) {
    const int32_t n = card->handleCount;
    if (n <= 0 || !card->handles) return 0;
    // A position outside 1 to n means the whole chain. Readback holds back the last slot for
    // gl_card_read_filtered: with n = 3 and position 2, handles[0] is rendered to a texture and
    // handles[1] runs during the readback.
    const int32_t upto = position >= 1 && position <= n ? position : n;
    const int32_t rendered = result ? upto - 1 : n;
    uint32_t source = tile->texture;
    int32_t last_real = -1;
    // Empty slots are skipped, so the final pass is the last filled slot: for a filled, filled,
    // empty chain it is index 1, not 2.
    for (int32_t i = 0; i < rendered; ++i)
      if (card->handles[i]) last_real = i;
    for (int32_t i = 0; i < rendered; ++i) {
      const KwoGLShader *sh = card->handles[i];
      if (!sh) continue;
      if (!gl_card_pass_to_texture(ctx, card, img, tile, source, sh, fa, i == last_real, action, errstate)) return 0;
      // Read again after each pass because the swap may have changed the texture name.
      source = tile->filtered;
    }
    if (result) {
      const KwoGLShader *next = card->handles[rendered];
      if (!next) return 1;
      *result = gl_card_read_filtered(ctx, card, img, tile, source, next, read_type, action, errstate);
      return *result ? 1 : 0;
    }
    // Reached only when all passes succeeded; a failed one returns earlier and leaves the old
    // stamp.
    tile->stamp = stamp;
    return 1;
  }
  const KwoGLShader *sh = card->current;
  if (!sh || sh->program == 0) {
    if (result) {
      *result = gl_card_read_filtered(ctx, card, img, tile, tile->texture, nullptr, read_type, action, errstate);
      return *result ? 1 : 0;
    }
    tile->stamp = stamp;
    return 1;
  }
  if (result) {
    *result = gl_card_read_filtered(ctx, card, img, tile, tile->texture, sh, read_type, action, errstate);
    return *result ? 1 : 0;
  }
  if (!gl_card_pass_to_texture(ctx, card, img, tile, tile->texture, sh, fa, true, action, errstate)) return 0;
  tile->stamp = stamp;
  return 1;
}

// Leaves the texture to draw the tile with bound, choosing between software filtering, an
// off-screen pass and a shader applied during the drawing itself.
void gl_card_bind_image_texture(KWO_DS_CONTEXT *ctx, KwoGLCard *card, KwoGLFilterImage *img, KwoGLFilterTile *tile,
                                uint32_t stamp, bool software, bool chain, const KwoGLFilterArgs *fa, int action,
                                KWO_MSG_ERRSTATE *errstate) {
  const KwoGL &gl = swr_gl();
  auto soft = [&]() {
    if (fa && fa->softFilter) fa->softFilter(fa->softArg, tile);
  };
  if (!card || software) {
    soft();
    gl.BindTexture(GL_TEXTURE_2D, tile->texture);
    return;
  }
  if (!chain) {
    const KwoGLShader *sh = card->current;
    if (!sh || sh->program == 0) {
      use_program(card, 0);
      gl.BindTexture(GL_TEXTURE_2D, tile->texture);
    } else if (sh->framebufferFilter && fbo_of(card)) {
      const int ok = gl_card_apply_image_shaders(ctx, card, img, tile, false, stamp, fa, 0, 0, nullptr, action, errstate);
      // The result is already filtered, so the tile must be drawn without a program or the filter
      // would apply twice. If the pass failed, the unfiltered texture is shown.
      use_program(card, 0);
      gl.BindTexture(GL_TEXTURE_2D, ok && tile->filtered ? tile->filtered : tile->texture);
    } else {
      // Here the program stays active on return, because the filtering happens while the caller
      // draws the tile.
      use_program(card, sh->program);
      gl_card_set_image_step(card, tile->textureWidth, tile->textureHeight, sh);
      gl.BindTexture(GL_TEXTURE_2D, tile->texture);
    }
    return;
  }
  if (fbo_of(card)) {
    const int ok = gl_card_apply_image_shaders(ctx, card, img, tile, true, stamp, fa, 0, 0, nullptr, action, errstate);
    use_program(card, 0);
    gl.BindTexture(GL_TEXTURE_2D, ok && tile->filtered ? tile->filtered : tile->texture);
    return;
  }
  // A chain needs framebuffer objects for its intermediate results; without them the software
  // filter takes over.
  soft();
  use_program(card, 0);
  gl.BindTexture(GL_TEXTURE_2D, tile->texture);
}

void gl_card_release_filter_image(KwoGLCard *card, KwoGLFilterImage *img) {
  if (!img) return;
  if (card && card->ext) {
    if (img->fbo && card->fbo) card->ext->DeleteFramebuffersEXT(1, &img->fbo);
    if (img->scratch) swr_gl().DeleteTextures(1, &img->scratch);
  }
  // Cleared names make a second release harmless and let a later pass create new objects. The
  // tiles' filtered textures are not touched here.
  img->fbo = img->scratch = 0;
}

