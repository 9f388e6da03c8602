// Image filtering in framebuffer objects on the off-screen context: a chain
// of two filters (255 - x, then red and blue swapped) read back and drawn,
// judged by NumPy; a single framebuffer-filtered shader; the stamp that
// spares a second pass; read-back without framebuffer objects (-928);
// internal formats with and without float textures; the texture-memory
// reservation with a limit past 4 GiB and a ring of kept tiles.
#include <cmath>
#include <string>

#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/structs.h"
#include "test_gl_card.h"

namespace {

using gl_card_test::Card;

// ftransform() applies the fixed-function matrices, so the projection that drawn() sets up works
// the same with and without a shader.
const char *const kVS = "void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = ftransform(); }";
// Alpha passes through unchanged, so the expected result is 255 - x for the three colours only.
const char *const kInvert =
    "uniform sampler2D _KWO_ImageTexture;\n"
    "void main() { vec4 c = texture2D(_KWO_ImageTexture, gl_TexCoord[0].st); gl_FragColor = vec4(1.0 - c.rgb, c.a); }";
// This does not commute with every filter but does with the inversion, so the pixel values show
// that both ran, not which ran first.
const char *const kSwap =
    "uniform sampler2D _KWO_ImageTexture;\n"
    "void main() { vec4 c = texture2D(_KWO_ImageTexture, gl_TexCoord[0].st); gl_FragColor = c.bgra; }";

// Width and height differ so that swapping them somewhere shows up in the result.
constexpr int TW = 8, TH = 6;

// Fixture with one small texture wrapped as a single tile. Tests build shaders, activate them on
// the card, and then either read the filtered pixels back or bind the tile and draw it.
class Filter : public Card {
 protected:
  GLuint tex = 0;
  std::vector<unsigned char> input;
  KwoGLFilterImage img{};
  KwoGLFilterTile tile{};
  std::vector<KwoGLShader *> shaders;

  void SetUp() override {
    Card::SetUp();
    input.resize(TW * TH * 4);
    // 37 is odd, so the sequence repeats only after 256 bytes, more than the 192 used here. The
    // bytes start 11, 48, 85, and a shifted or mixed-up pixel cannot match by chance.
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<unsigned char>((i * 37 + 11) % 256);
    // Opaque alpha everywhere, which both filters keep.
    for (size_t i = 3; i < input.size(); i += 4) input[i] = 255;
    gl->GenTextures(1, &tex);
    gl->BindTexture(GL_TEXTURE_2D, tex);
    // GL's default minifying filter needs mipmaps, and this texture has only level 0, so it would
    // count as incomplete. Nearest sampling also returns the texels unblended, which exact
    // comparison needs.
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, TW, TH, 0, GL_RGBA, GL_UNSIGNED_BYTE, input.data());
    gl->BindTexture(GL_TEXTURE_2D, 0);
    img.format = GL_RGBA;
    img.type = GL_UNSIGNED_BYTE;
    tile.texture = tex;
    // The data fills the whole texture, so the corner coordinates below run from 0 to 1 with no
    // padding to cut off.
    tile.dataWidth = tile.textureWidth = TW;
    tile.dataHeight = tile.textureHeight = TH;
    const float tc[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::memcpy(tile.texCoords, tc, sizeof tc);
  }
  // The shaders are made inactive before they are destroyed, and all GL objects go before the base
  // class ends its part of the set-up.
  void TearDown() override {
    gl_card_deactivate_shader(ctx, nullptr);
    for (KwoGLShader *s : shaders) gl_card_destroy_shader(ctx, s, MSG_RET, nullptr);
    // The tile is a plain member of the fixture, so the texture that a filtering pass gave it has
    // to be deleted here. It stays 0 when no pass ran.
    if (tile.filtered) gl->DeleteTextures(1, &tile.filtered);
    gl_card_release_filter_image(&card, &img);
    gl->DeleteTextures(1, &tex);
    Card::TearDown();
  }
  KwoGLShader *build(const char *fs, int32_t output_type = 1, int fbo_filter = 0) {
    KWO_DS_SHADER_PROGRAM p{};
    p.vertex_program = kVS;
    p.fragment_program = fs;
    p.output_type = output_type;
    // When set, a single shader is run into a framebuffer texture ahead of the draw. Otherwise it
    // stays current for the draw itself.
    p.cache_result = fbo_filter;
    auto *sh = static_cast<KwoGLShader *>(gl_card_create_shader(ctx, &p, MSG_RET, nullptr));
    // The log is streamed only when the check fails, and then it is not null.
    EXPECT_EQ(p.log, nullptr) << p.log;
    if (p.log) KWO_MemFree(p.log);
    // Kept so that TearDown destroys it. Tests must not destroy the shader themselves.
    shaders.push_back(sh);
    return sh;
  }
  void chain_of_two() {
    KwoGLShader *a = build(kInvert), *b = build(kSwap);
    // The second number is the place in the chain, from 0, and the third the chain's length. A
    // length of 0, as other tests pass, activates a single shader.
    KWO_DS_SHADER_ACTIVATE first{0, 0, 2}, second{0, 1, 2};
    ASSERT_EQ(gl_card_activate_shader(ctx, a, &first, nullptr), 1);
    ASSERT_EQ(gl_card_activate_shader(ctx, b, &second, nullptr), 1);
    ASSERT_EQ(card.handleCount, 2);
  }
  std::vector<unsigned char> read_back(bool chain, int32_t position) {
    KWO_VARIABLE *out = nullptr;
    KWO_MSG_ERRSTATE st{};
    EXPECT_EQ(gl_card_apply_image_shaders(ctx, &card, &img, &tile, chain, 1, nullptr, position, 0, &out, MSG_RET, &st),
              1);
    // An empty result makes the caller's comparison fail instead of reading through a null
    // pointer.
    if (!out) return {};
    EXPECT_EQ(out->value.arr->n_elts, TW * TH * 4);
    const unsigned char *d = out->value.arr->data;
    return std::vector<unsigned char>(d, d + TW * TH * 4);
  }
  // Draws the bound texture over the whole frame and reads it back.
  std::vector<unsigned char> drawn() {
    gl->Enable(GL_TEXTURE_2D);
    // The texel replaces the current colour. The default mode would multiply the two, and the
    // result would depend on what was set before.
    gl->TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl->MatrixMode(GL_PROJECTION);
    gl->LoadIdentity();
    // One unit is one pixel and the viewport below has the texture's size, so each texel lands on
    // exactly one pixel.
    gl->Ortho(0, TW, 0, TH, -1, 1);
    gl->MatrixMode(GL_MODELVIEW);
    gl->LoadIdentity();
    gl->Viewport(0, 0, TW, TH);
    gl->Begin(GL_QUADS);
    gl->TexCoord2f(0, 0), gl->Vertex2f(0, 0);
    gl->TexCoord2f(1, 0), gl->Vertex2f(TW, 0);
    gl->TexCoord2f(1, 1), gl->Vertex2f(TW, TH);
    gl->TexCoord2f(0, 1), gl->Vertex2f(0, TH);
    gl->End();
    gl->Disable(GL_TEXTURE_2D);
    std::vector<unsigned char> out(TW * TH * 4);
    // Rows are packed without padding, to match the layout of the vector.
    gl->PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->ReadPixels(0, 0, TW, TH, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
};

using gl_card_test::expect_numpy_chain;

TEST_F(Filter, ChainOfTwoReadBackEqualsNumPy) {
  chain_of_two();
  // position 2 of 2: the first filter in a pass, the second while reading back
  expect_numpy_chain(input, read_back(true, 2));
  // any position outside the chain counts as its length
  expect_numpy_chain(input, read_back(true, 9));
  // position 0 reads the image unfiltered
  EXPECT_EQ(read_back(true, 0), input);
}

TEST_F(Filter, ChainDrawnFromTheFilteredTexture) {
  chain_of_two();
  // The 5 is the stamp of the image data. The tile keeps it, so a later bind can see that its
  // filtered texture is still current.
  gl_card_bind_image_texture(ctx, &card, &img, &tile, 5, false, true, nullptr, MSG_RET, nullptr);
  ASSERT_NE(tile.filtered, 0u);
  EXPECT_EQ(tile.stamp, 5u);
  expect_numpy_chain(input, drawn());
  // the same stamp renders no pass: both textures stay where they are
  const GLuint filtered = tile.filtered, scratch = img.scratch;
  gl_card_bind_image_texture(ctx, &card, &img, &tile, 5, false, true, nullptr, MSG_RET, nullptr);
  EXPECT_EQ(tile.filtered, filtered);
  EXPECT_EQ(img.scratch, scratch);
  // Drawn again to show that the skipped pass still leaves the filtered texture bound and not the
  // source.
  expect_numpy_chain(input, drawn());
  EXPECT_EQ(gl->GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Filter, SingleShaderThroughTheFramebuffer) {
  KwoGLShader *sh = build(kInvert, 1, 1);
  KWO_DS_SHADER_ACTIVATE one{0, 0, 0};
  ASSERT_EQ(gl_card_activate_shader(ctx, sh, &one, nullptr), 1);
  gl_card_bind_image_texture(ctx, &card, &img, &tile, 1, false, false, nullptr, MSG_RET, nullptr);
  ASSERT_NE(tile.filtered, 0u);
  const std::vector<unsigned char> out = drawn();
  // Colour bytes are inverted, so byte 0 goes from 11 to 244. Every fourth byte is alpha and stays
  // 255.
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(int(out[i]), i % 4 == 3 ? 255 : 255 - int(input[i])) << "byte " << i;
}

TEST_F(Filter, ReadBackWithoutFramebufferObjectsIsRefused) {
  chain_of_two();
  // Only the flag is cleared and the chain stays active, so the refusal is due to the missing
  // framebuffer objects and not to a lack of shaders.
  card.fbo = false;
  KWO_VARIABLE *out = nullptr;
  KWO_MSG_ERRSTATE st{};
  *KWO_SysvErrAddr() = 0;
  EXPECT_EQ(gl_card_apply_image_shaders(ctx, &card, &img, &tile, true, 1, nullptr, 2, 0, &out, MSG_RET, &st), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(*KWO_SysvErrAddr(), KWO_M_GR2_READBACKNOFBO);
  // with a long jump the statement stops there
  *KWO_SysvErrAddr() = 0;
  // Under MSG_LONGJMP the same failure leaves by a C++ exception and not by a return value. The
  // flag tells the two apart, since the call would otherwise just end.
  bool jumped = false;
  try {
    gl_card_apply_image_shaders(ctx, &card, &img, &tile, true, 1, nullptr, 2, 0, &out, MSG_LONGJMP, &st);
  } catch (const kwo::LongJump &) {
    jumped = true;
  }
  EXPECT_TRUE(jumped);
  EXPECT_EQ(*KWO_SysvErrAddr(), KWO_M_GR2_READBACKNOFBO);
  // drawing falls back to the unfiltered texture
  gl_card_bind_image_texture(ctx, &card, &img, &tile, 3, false, true, nullptr, MSG_RET, nullptr);
  // No filtered texture may be made here, because the draw would then sample something that was
  // never rendered.
  EXPECT_EQ(tile.filtered, 0u);
  EXPECT_EQ(drawn(), input);
}

TEST_F(Filter, FloatOutputReadBack) {
  if (!card.float_tex) GTEST_SKIP() << "no float textures on this context";
  KwoGLShader *sh = build(kInvert, 3);
  KWO_DS_SHADER_ACTIVATE one{0, 0, 0};
  ASSERT_EQ(gl_card_activate_shader(ctx, sh, &one, nullptr), 1);
  KWO_VARIABLE *out = nullptr;
  KWO_MSG_ERRSTATE st{};
  // Position 1 applies the one shader while reading, and output type 2 asks for floats.
  ASSERT_EQ(gl_card_apply_image_shaders(ctx, &card, &img, &tile, false, 1, nullptr, 1, 2, &out, MSG_RET, &st), 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->type, TYP_FLOAT);
  const auto *f = reinterpret_cast<const float *>(out->value.arr->data);
  // Three pixels are checked, without their alpha. Bytes are sampled as x / 255, so the first
  // value should be 1 - 11 / 255 = 0.9569.
  for (int i = 0; i < 12; ++i)
    if (i % 4 != 3) EXPECT_NEAR(f[i], 1.0 - input[i] / 255.0, 1e-5) << i;
}

TEST(GlCardFormats, FloatTexturesAndTheirSwitch) {
  // The format functions look only at the card's flags, so a zeroed card is enough and no GL
  // context is needed.
  KwoGLCard card{};
  card.float_tex = true;
  EXPECT_EQ(gl_card_texture_format(&card, 4, 3), GL_RGBA32F_ARB);
  EXPECT_EQ(gl_card_texture_format(&card, 1, 2), GL_LUMINANCE16F_ARB);
  // Byte data keeps an 8-bit format even when float textures are available.
  EXPECT_EQ(gl_card_texture_format(&card, 3, 1), GL_RGB8);
  uint32_t bytes = 0;
  EXPECT_EQ(gl_card_filter_format(&card, 2, &bytes), static_cast<uint32_t>(GL_RGBA16F_ARB));
  // Four components of two bytes each make 8 bytes per texel. The 32-bit format below makes 16 in
  // the same way.
  EXPECT_EQ(bytes, 8u);
  EXPECT_EQ(gl_card_filter_format(&card, 3, &bytes), static_cast<uint32_t>(GL_RGBA32F_ARB));
  EXPECT_EQ(bytes, 16u);
  card.float_tex = false;
  // The same requests as before now fall back to 8 bits with the same number of channels.
  EXPECT_EQ(gl_card_texture_format(&card, 4, 3), GL_RGBA8);
  EXPECT_EQ(gl_card_texture_format(&card, 2, 2), GL_LUMINANCE8_ALPHA8);
  EXPECT_EQ(gl_card_filter_format(&card, 2, &bytes), static_cast<uint32_t>(GL_RGBA8));
  EXPECT_EQ(bytes, 4u);
  // GL_CLAMP_TO_EDGE came into core OpenGL with version 1.2, so older contexts have to use
  // GL_CLAMP.
  card.gl12 = true;
  EXPECT_EQ(gl_card_clamp_mode(&card), GL_CLAMP_TO_EDGE);
  card.gl12 = false;
  EXPECT_EQ(gl_card_clamp_mode(&card), GL_CLAMP);
}

TEST(GlCardFormats, ColourIndexWorkAroundNeedsBothStrings) {
  EXPECT_TRUE(gl_card_ci_rgb_workaround("Compaq", "PBXGD-AE"));
  // A shortened string still matches, while a longer one with extra text does not. Empty and null
  // strings must be refused explicitly, as an empty string is a beginning of any other.
  EXPECT_TRUE(gl_card_ci_rgb_workaround("Comp", "PBX"));
  EXPECT_FALSE(gl_card_ci_rgb_workaround("", "PBXGD-AE"));
  EXPECT_FALSE(gl_card_ci_rgb_workaround("Compaq", ""));
  EXPECT_FALSE(gl_card_ci_rgb_workaround(nullptr, nullptr));
  EXPECT_FALSE(gl_card_ci_rgb_workaround("Compaq Inc.", "PBXGD-AE"));
  EXPECT_FALSE(gl_card_ci_rgb_workaround("Mesa", "llvmpipe"));
}

/* ---- the texture-memory reservation ---- */

struct Ring {
  // The ring links are pointers into this vector, so it must not be resized and a Ring must not be
  // copied.
  std::vector<KWO_DS_TILE> tiles;
  KwoGLTexAccount account{};
  int freed = 0;
  explicit Ring(int n) : tiles(static_cast<size_t>(n)) {
    for (int i = 0; i < n; ++i) {
      // The modulo closes the ring: with four tiles, tile 3 is followed by tile 0 and tile 0 is
      // preceded by tile 3. A single tile is its own neighbour on both sides.
      tiles[size_t(i)].lru_next = &tiles[size_t((i + 1) % n)];
      tiles[size_t(i)].lru_prev = &tiles[size_t((i + n - 1) % n)];
      tiles[size_t(i)].texture_bytes = 1 << 20;
    }
    // An empty ring has a null head, and its total is 0.
    account.head = n ? &tiles[0] : nullptr;
    account.total = uint64_t(n) << 20;
    account.free_tile = &Ring::free_one;
  }
  // The callback is a plain function with no room for an object pointer, so each test sets this
  // before it reserves anything.
  static Ring *self;
  static int free_one(KWO_DS_TILE *t, KwoGLTexAccount *a) {
    // unlink and take its bytes out
    a->total -= static_cast<uint64_t>(t->texture_bytes);
    if (t->lru_next == t) {
      a->head = nullptr;
    } else {
      t->lru_prev->lru_next = t->lru_next;
      t->lru_next->lru_prev = t->lru_prev;
      // The head must not stay on a tile that has left the ring, so it moves on to the next one.
      if (a->head == t) a->head = t->lru_next;
    }
    // Null links mark the tile as evicted, which a test below looks at to see which one went.
    t->lru_next = t->lru_prev = nullptr;
    ++self->freed;
    return 1;
  }
};
Ring *Ring::self = nullptr;

TEST(GlCardReserve, LimitsPastFourGigabytesDoNotWrap) {
  Ring r(4);
  Ring::self = &r;
  KwoGLFilterTile tile{};
  // 5000 MiB: as 32 bits the limit would wrap to 904 MiB and evict
  r.account.total = (uint64_t(4990) << 20);
  // 4990 + 8 = 4998 MiB is under the limit, so nothing has to go. Cut to 32 bits, 5000 MiB would
  // become 5000 - 4096 = 904.
  EXPECT_EQ(gl_card_reserve_texture_memory(&r.account, &tile, uint64_t(8) << 20, 5000), 1);
  EXPECT_EQ(r.freed, 0);
  // past the limit the least recently used tiles go
  EXPECT_EQ(gl_card_reserve_texture_memory(&r.account, &tile, uint64_t(12) << 20, 5000), 1);
  // 4990 + 12 is 5002 MiB, two over. Each tile frees 1 MiB, so two evictions reach the limit
  // exactly, and that counts as fitting.
  EXPECT_EQ(r.freed, 2);
  // a limit of 0 never evicts
  EXPECT_EQ(gl_card_reserve_texture_memory(&r.account, &tile, uint64_t(1) << 40, 0), 1);
}

TEST(GlCardReserve, EveryTileKeptEndsTheLoop) {
  Ring r(3);
  Ring::self = &r;
  // With every tile pinned, a search round the ring finds nothing to free. It has to stop after
  // one full turn and answer 0 instead of circling for ever.
  for (KWO_DS_TILE &t : r.tiles) t.pinned = 1;
  KwoGLFilterTile tile{};
  EXPECT_EQ(gl_card_reserve_texture_memory(&r.account, &tile, uint64_t(2) << 20, 3), 0);
  EXPECT_EQ(r.freed, 0);
  // one unkept tile among kept ones is the only one evicted
  r.tiles[1].pinned = 0;
  // The three tiles already fill the limit of 3 MiB. Evicting tile 1 makes room for the one asked
  // for.
  EXPECT_EQ(gl_card_reserve_texture_memory(&r.account, &tile, uint64_t(1) << 20, 3), 1);
  EXPECT_EQ(r.freed, 1);
  EXPECT_EQ(r.tiles[1].lru_next, nullptr);
  // an empty ring cannot make room
  KwoGLTexAccount empty{};
  // The total is over the limit but the head and the callback are null, so the reservation must
  // give up before it uses either.
  empty.total = uint64_t(9) << 20;
  EXPECT_EQ(gl_card_reserve_texture_memory(&empty, &tile, uint64_t(2) << 20, 3), 0);
}

}  // namespace

/* ---- ReadFilteredData over the tiles of an image ---- */

#include "swrender/swr_image.h"

namespace {

constexpr int IW = 24, IH = 10;

// Adds a whole image, cut into tiles by the renderer, to the shaders of the base fixture. The
// base's own texture and tile are still set up but are not what is read here.
class ReadBack : public Filter {
 protected:
  std::vector<unsigned char> pixels;
  void *cache = nullptr;
  // make() stores the previous limit here, and TearDown puts it back so that the small tile size
  // does not carry over into later tests.
  int32_t old_max = 0;
  void SetUp() override {
    Filter::SetUp();
    pixels.resize(IW * IH * 4);
    // The sequence repeats every 251 bytes, while a row has 96, so neighbouring rows and tiles
    // differ and a tile put in the wrong place is noticed.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 53 + 5) % 251);
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  }
  void TearDown() override {
    if (cache) t->DestroyImageCache(ctx, cache, MSG_RET, nullptr);
    swr_set_max_texture_size(old_max);
    Filter::TearDown();
  }
  // An RGBA byte image cut into tiles no larger than max_texture.
  void make(int32_t max_texture, int32_t interpolate = 0) {
    old_max = swr_set_max_texture_size(max_texture);
    KWO_DS_IMAGE im{};
    im.data = pixels.data();
    im.width = IW;
    im.height = IH;
    im.channels = 4;
    // Rows follow each other without padding, 24 * 4 = 96 bytes each.
    im.stride = IW * 4;
    im.type = TYP_BYTE;
    // Larger than the image on purpose, which leaves the maximum texture size as the only thing
    // that cuts it into tiles.
    im.tile_width = im.tile_height = 1024;
    KWO_DS_IMAGE_CACHE_ARGS a{};
    a.channel_mask = 0xFFFFFF;
    a.interpolate = interpolate;  // one overlapping tile when it fits, else power-of-two pieces
    cache = t->CreateImageCache(ctx, &im, nullptr, &a, MSG_RET, nullptr);
    ASSERT_NE(cache, nullptr);
  }
  int tiles() const {
    const auto *c = static_cast<const KWO_DS_IMAGE_CACHE *>(cache);
    return c->levels[0].across * c->levels[0].down;
  }
  std::vector<unsigned char> read(int32_t shader, int32_t chain, int32_t position, int action = MSG_RET) {
    KWO_DS_READ_FILTERED_ARGS a{};
    a.width = IW;
    a.height = IH;
    a.shader = shader;
    a.shader_is_chain = chain;
    a.filter_limit = position;
    a.output_type = 0;
    KWO_MSG_ERRSTATE st{};
    auto *v = static_cast<KWO_VARIABLE *>(gl_card_read_filtered_data(ctx, cache, &a, action, &st));
    // A refused read comes back as an empty vector, and the test for missing framebuffer objects
    // relies on that.
    if (!v) return {};
    EXPECT_EQ(v->value.arr->n_dim, 3);
    // The pixel's channels are the first dimension, then come width and height.
    EXPECT_EQ(v->value.arr->dim[1], IW);
    EXPECT_EQ(v->value.arr->dim[2], IH);
    const unsigned char *d = v->value.arr->data;
    return std::vector<unsigned char>(d, d + IW * IH * 4);
  }
};

TEST_F(ReadBack, TilesPutTogetherUnfiltered) {
  make(16);
  // The image is 24 pixels wide, so it cannot fit in tiles of 16. The check makes sure that the
  // test really joins several tiles.
  ASSERT_GT(tiles(), 1);
  EXPECT_EQ(read(0, 0, 0), pixels);
}

TEST_F(ReadBack, OneTileAnswersItsOwnArray) {
  make(0, 1);
  // With a single tile there is nothing to put together, so this covers the other way through the
  // read.
  ASSERT_EQ(tiles(), 1);
  EXPECT_EQ(read(0, 0, 0), pixels);
}

TEST_F(ReadBack, ChainOverEveryTileEqualsNumPy) {
  make(16);
  ASSERT_GT(tiles(), 1);
  chain_of_two();
  // Each tile is filtered by itself and then placed in the result. Both filters work on one pixel
  // at a time, so tile borders must not show.
  expect_numpy_chain(pixels, read(1, 1, 2));
  // position 0: the data unfiltered
  EXPECT_EQ(read(1, 1, 0), pixels);
}

TEST_F(ReadBack, WithoutFramebufferObjectsNothingIsRead) {
  make(16);
  card.fbo = false;
  *KWO_SysvErrAddr() = 0;
  // No shader is asked for, yet the read is still refused: even unfiltered pixels are read through
  // a framebuffer object.
  EXPECT_TRUE(read(0, 0, 0).empty());
  EXPECT_EQ(*KWO_SysvErrAddr(), KWO_M_GR2_READBACKNOFBO);
}

}  // namespace

namespace {

TEST_F(Filter, ShaderWithoutFramebufferStaysCurrentForTheDraw) {
  KwoGLShader *sh = build(
      "uniform vec2 _KWO_ImageStep;\n"
      "void main() { gl_FragColor = vec4(_KWO_ImageStep * vec2(8.0, 6.0) * 0.5, 0.0, 1.0); }");
  KWO_DS_SHADER_ACTIVATE one{0, 0, 0};
  ASSERT_EQ(gl_card_activate_shader(ctx, sh, &one, nullptr), 1);
  gl_card_bind_image_texture(ctx, &card, &img, &tile, 1, false, false, nullptr, MSG_RET, nullptr);
  EXPECT_EQ(tile.filtered, 0u);  // nothing rendered ahead
  GLint current = 0;
  gl->GetIntegerv(GL_CURRENT_PROGRAM, &current);
  // The bind has to leave the program current, because this shader runs only when the tile is
  // drawn.
  EXPECT_EQ(static_cast<GLuint>(current), sh->program);
  // the step is (1/8, 1/6): times the size and halved, 0.5 in red and green
  const std::vector<unsigned char> out = drawn();
  // 0.5 * 255 is 127.5, which may be rounded either way, so one step of difference is allowed.
  EXPECT_NEAR(out[0], 128, 1);
  EXPECT_NEAR(out[1], 128, 1);
  gl_card_deactivate_shader(ctx, sh);
}

TEST_F(Filter, ThreePassesPingPongAndNullEntriesAreSkipped) {
  KwoGLShader *a = build(kInvert), *b = build(kSwap), *c = build(kInvert);
  KWO_DS_SHADER_ACTIVATE p0{0, 0, 3}, p1{0, 1, 3}, p2{0, 2, 3};
  ASSERT_EQ(gl_card_activate_shader(ctx, a, &p0, nullptr), 1);
  ASSERT_EQ(gl_card_activate_shader(ctx, b, &p1, nullptr), 1);
  ASSERT_EQ(gl_card_activate_shader(ctx, c, &p2, nullptr), 1);
  gl_card_bind_image_texture(ctx, &card, &img, &tile, 2, false, true, nullptr, MSG_RET, nullptr);
  ASSERT_NE(tile.filtered, 0u);
  // A pass cannot read the texture it renders into, so several passes alternate between the tile's
  // filtered texture and the image's scratch one.
  ASSERT_NE(img.scratch, 0u);
  // invert, swap, invert: only the swap is left
  std::vector<unsigned char> want = input;
  // The swap does not affect an inversion, so the two inversions cancel and only red and blue are
  // exchanged.
  for (size_t i = 0; i < want.size(); i += 4) std::swap(want[i], want[i + 2]);
  EXPECT_EQ(drawn(), want);
  // a chain whose middle entry is empty: invert twice gives the image back
  card.handles[1] = nullptr;
  // The stamp goes up to 3 because the tile still carries 2, and an equal stamp would keep the old
  // result and ignore the changed chain.
  gl_card_bind_image_texture(ctx, &card, &img, &tile, 3, false, true, nullptr, MSG_RET, nullptr);
  EXPECT_EQ(drawn(), input);
  // reading back at an empty position answers success and no array
  KWO_VARIABLE *out = nullptr;
  KWO_MSG_ERRSTATE st{};
  // Positions count from 1, so position 2 is entry 1, the one just emptied.
  EXPECT_EQ(gl_card_apply_image_shaders(ctx, &card, &img, &tile, true, 4, nullptr, 2, 0, &out, MSG_RET, &st), 1);
  EXPECT_EQ(out, nullptr);
}

}  // namespace

namespace {

// A float image uploaded with the card's internal format keeps its values
// with float textures and is rounded to 8 bits with the switch off.
TEST_F(Filter, FloatTexturesSwitchChangesTheTexels) {
  if (!card.float_tex) GTEST_SKIP() << "no float textures on this context";
  std::vector<float> texels(TW * TH * 4, 0.25f);
  // The same texels go through both settings, so any difference in the value read back comes from
  // the internal format.
  for (bool with_float : {true, false}) {
    card.float_tex = with_float;
    const int32_t format = gl_card_texture_format(&card, 4, 3);
    GLuint ftex = 0;
    gl->GenTextures(1, &ftex);
    gl->BindTexture(GL_TEXTURE_2D, ftex);
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->TexImage2D(GL_TEXTURE_2D, 0, format, TW, TH, 0, GL_RGBA, GL_FLOAT, texels.data());
    GLint kept = 0;
    gl->GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &kept);
    EXPECT_EQ(kept, with_float ? GL_RGBA32F_ARB : GL_RGBA8);
    // read back as floats through the framebuffer (float storage for the read)
    card.float_tex = true;
    // A copy of the tile with only its source texture replaced, so the fixture's own tile is left
    // as it was.
    KwoGLFilterTile f = tile;
    f.texture = ftex;
    KWO_VARIABLE *out = gl_card_read_filtered(ctx, &card, &img, &f, ftex, nullptr, 2, MSG_RET, nullptr);
    ASSERT_NE(out, nullptr);
    const float v = reinterpret_cast<const float *>(out->value.arr->data)[0];
    if (with_float) {
      EXPECT_FLOAT_EQ(v, 0.25f);
    } else {  // 0.25 in eight bits: a step of 1/255 next to it
      EXPECT_NE(v, 0.25f);
      // 0.25 * 255 is 63.75, which is stored as 64 and reads back as 64 / 255 = 0.25098. Rounding
      // can be off by half a step at most.
      EXPECT_NEAR(v, 0.25f, 0.5 / 255 + 1e-6);
      // Times 255 the value must be a whole number, which shows that it really went through eight
      // bits and is not just slightly off.
      EXPECT_NEAR(v * 255, std::round(v * 255), 1e-3);
    }
    gl->DeleteTextures(1, &ftex);
  }
}

}  // namespace
