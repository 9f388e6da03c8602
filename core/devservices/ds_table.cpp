// The default device-services table: the device-independent routine of every
// slot (state kept in the device context and its matrix manager, or nothing),
// the copy every device starts from, and the extension-record defaults.
#include <cstring>

#include "devservices/ds_internal.h"
#include "kwo/ds_text.h"

namespace {

// Routines that only answer, for any slot signature: none() does nothing
// and returns 0 or NULL where the slot has a result; one() returns 1.
template <typename F>
struct Answer;
// This specialization takes a slot's function pointer type apart into result and arguments, so
// none and one have exactly the slot's signature and can be assigned to it without a cast.
template <typename R, typename... A>
struct Answer<R (*)(A...)> {
  // R{} is value-initialised, which gives 0 for a number and a null pointer for a pointer result.
  static R none(A...) { return R{}; }
  static R one(A...) { return R(1); }
};
// Slots without a result match this narrower form. It has no one(), so asking for an answer of 1
// from a void slot does not compile.
template <typename... A>
struct Answer<void (*)(A...)> {
  static void none(A...) {}
};

// Null for a missing context as well as for a context without a matrix manager, so the matrix
// routines below turn into no-ops in both cases. Routines that use ctx directly need a real
// context.
KWO_MATRIX_MANAGER *mm_of(KWO_DS_CONTEXT *ctx) { return ctx ? ctx->matrixManager : nullptr; }

void set_flag(KWO_DS_CONTEXT *ctx, uint32_t bit, bool on) {
  if (on) ctx->flags |= bit;
  else ctx->flags &= ~bit;
}

void fill4(int32_t *out, int32_t v) {
  if (out)
    for (int i = 0; i < 4; ++i) out[i] = v;
}

const char *identification() { return "[Device Services][1.0][Orvane, Inc.][]"; }

void get_max_drawable(KWO_DS_CONTEXT *, int32_t *out) { fill4(out, -1); }
void get_drawable_rect(KWO_DS_CONTEXT *, int32_t *out) { fill4(out, -1); }

// Either output may be null and is then skipped; ctx itself is not checked.
void get_resolution(KWO_DS_CONTEXT *ctx, double *x, double *y) {
  if (x) *x = ctx->resolution[0];
  if (y) *y = ctx->resolution[1];
}
// The x value is also the divisor in set_thickness, so a change here alters the width that later
// thickness calls compute, not the lineWidth already stored.
void set_resolution(KWO_DS_CONTEXT *ctx, double x, double y) {
  ctx->resolution[0] = x;
  ctx->resolution[1] = y;
}

// The mode has to be chosen first, because KWO_MMLoadIdentity is not told which matrix to reset.
// The mode is not put back afterwards.
void reset_model_view(KWO_DS_CONTEXT *ctx) {
  if (KWO_MATRIX_MANAGER *mm = mm_of(ctx)) {
    KWO_MMSetMode(mm, KWO_MM_MODELVIEW);
    KWO_MMLoadIdentity(mm);
  }
}
void reset_projection(KWO_DS_CONTEXT *ctx) {
  if (KWO_MATRIX_MANAGER *mm = mm_of(ctx)) {
    KWO_MMSetMode(mm, KWO_MM_PROJECTION);
    KWO_MMLoadIdentity(mm);
  }
}

// Reports a selection without hits: the outputs that were passed are cleared and the result is
// null.
int32_t *end_select(KWO_DS_CONTEXT *, int32_t *hits, float **depths, int32_t *ndepth, int32_t, int,
                    KWO_MSG_ERRSTATE *) {
  if (hits) *hits = 0;
  if (depths) {
    *depths = nullptr;
    // The count is written only together with depths; a caller that passes ndepth alone gets it
    // back unchanged.
    if (ndepth) *ndepth = 0;
  }
  return nullptr;
}

// The renderer-less table has no lights: each light routine says so.
void unimplemented(const char *what) { KWO_Message(KWO_M_GR2_UNIMPLEMENTED, MSG_INFO, what); }

// The four create routines ignore the action and error state they are given. The caller learns of
// the failure from the null result, and the message goes out at information level.
void *create_ambient(KWO_DS_CONTEXT *, float, uint32_t, int, KWO_MSG_ERRSTATE *) {
  unimplemented("CreateAmbientLight");
  return nullptr;
}
void *create_directed(KWO_DS_CONTEXT *, float, const float *, uint32_t, const double *, int32_t, int,
                      KWO_MSG_ERRSTATE *) {
  unimplemented("CreateDirectedLight");
  return nullptr;
}
void *create_point(KWO_DS_CONTEXT *, float, const float *, uint32_t, const double *, int32_t, int,
                   KWO_MSG_ERRSTATE *) {
  unimplemented("CreatePointLight");
  return nullptr;
}
void *create_spot(KWO_DS_CONTEXT *, float, const float *, uint32_t, const double *, const float *, float, float,
                  int32_t, int, KWO_MSG_ERRSTATE *) {
  unimplemented("CreateSpotLight");
  return nullptr;
}
void destroy_light(KWO_DS_CONTEXT *, void *, int, KWO_MSG_ERRSTATE *) { unimplemented("DestroyLight"); }
void draw_light(KWO_DS_CONTEXT *, void *, int, KWO_MSG_ERRSTATE *) { unimplemented("DrawLight"); }

void set_lighting(KWO_DS_CONTEXT *ctx, int32_t on, int32_t) { set_flag(ctx, KWO_DS_LIGHTING, on != 0); }

// The slot takes top before bottom while the matrix manager call has bottom first, so the two are
// swapped on the way. With l=-1, r=1, t=2, b=-2 the manager receives -1, 1, -2, 2.
void set_frustum(KWO_DS_CONTEXT *ctx, double l, double r, double t, double b, double n, double f) {
  if (KWO_MATRIX_MANAGER *mm = mm_of(ctx)) KWO_MMFrustum(mm, l, r, b, t, n, f);
}
// Swaps top and bottom in the same way as set_frustum.
void set_ortho(KWO_DS_CONTEXT *ctx, double l, double r, double t, double b, double n, double f) {
  if (KWO_MATRIX_MANAGER *mm = mm_of(ctx)) KWO_MMOrtho(mm, l, r, b, t, n, f);
}

// The context keeps the viewport as floats, even without a matrix manager; the manager gets whole
// numbers. A null vp leaves both as they were.
void set_viewport(KWO_DS_CONTEXT *ctx, const float *vp) {
  if (!vp) return;
  for (int i = 0; i < 4; ++i) ctx->viewport[i] = vp[i];
  if (KWO_MATRIX_MANAGER *mm = mm_of(ctx))
    KWO_MMSetViewport(mm, kwo_ds::trunc_i32(vp[0]), kwo_ds::trunc_i32(vp[1]), kwo_ds::trunc_i32(vp[2]),
                      kwo_ds::trunc_i32(vp[3]));
}

// Colour slots that store the colour and switch their flag.
template <uint32_t KWO_DS_CONTEXT::*Field, uint32_t Bit>
void set_flagged_color(KWO_DS_CONTEXT *ctx, uint32_t color, int32_t enable) {
  // The colour is stored even when enable is 0; the flag alone tells whether it applies.
  ctx->*Field = color;
  set_flag(ctx, Bit, enable != 0);
}

// Slots that store one value in the context.
template <typename T, T KWO_DS_CONTEXT::*Field>
void store(KWO_DS_CONTEXT *ctx, T v) {
  // Field is a template argument, so each instantiation is a separate function that fits a plain
  // slot pointer. The value goes in as given, with no range check.
  ctx->*Field = v;
}

// The length comes from the context field, so rec must point to at least that many bytes.
void set_tile_color(KWO_DS_CONTEXT *ctx, const uint32_t *rec) {
  if (rec) std::memcpy(ctx->tileColor, rec, sizeof ctx->tileColor);
}
void reserved56(KWO_DS_CONTEXT *ctx, void *p) { ctx->spare = p; }

void set_thickness(KWO_DS_CONTEXT *ctx, float points) {
  // Adding 0.5 before the fraction is dropped rounds to the nearest whole number: 1.2 points at a
  // resolution of 0.25 give 4.8, then 5.3, stored as 5.
  ctx->lineWidth = kwo_ds::trunc_i32(static_cast<double>(points) / ctx->resolution[0] + 0.5);
}

// While the lock flag is set the new value is dropped without notice and is not remembered for
// later.
void set_alpha(KWO_DS_CONTEXT *ctx, float a) {
  if (!(ctx->flags & KWO_DS_ALPHALOCK)) ctx->alpha = a;
}

// The planes passed in are ignored; the answer is the count the context already holds.
int32_t set_clip_planes(KWO_DS_CONTEXT *ctx, int16_t, const double *) { return ctx->clipPlaneCount; }

// Each plane is four doubles, so a count of 2 clears 64 bytes. The test for a positive count also
// keeps a negative one from becoming a huge size in the cast.
void get_clip_planes(KWO_DS_CONTEXT *, int16_t, int16_t count, double *out) {
  if (out && count > 0) std::memset(out, 0, static_cast<size_t>(count) * 4 * sizeof(double));
}

void mult_matrix(KWO_DS_CONTEXT *ctx, const double *m) {
  if (KWO_MATRIX_MANAGER *mm = mm_of(ctx); mm && m) KWO_MMMultCurrent(mm, m);
}
// Without a matrix manager the answer is 0 and nothing is reported through es.
int pop_matrix(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *es) {
  KWO_MATRIX_MANAGER *mm = mm_of(ctx);
  return mm ? KWO_MMPop(mm, action, es) : 0;
}
int push_matrix(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *es) {
  KWO_MATRIX_MANAGER *mm = mm_of(ctx);
  return mm ? KWO_MMPush(mm, action, es) : 0;
}

// The size is set to 0 along with the null result, so a caller that goes by the size alone finds
// nothing to read.
void *read_sized(KWO_DS_CONTEXT *, const void *, int32_t *out_size, int, KWO_MSG_ERRSTATE *) {
  if (out_size) *out_size = 0;
  return nullptr;
}
void *read_depth(KWO_DS_CONTEXT *, const float *, int32_t *out_size, int, KWO_MSG_ERRSTATE *) {
  if (out_size) *out_size = 0;
  return nullptr;
}
void write_depth(KWO_DS_CONTEXT *, const void *, const float *, int32_t *status) {
  if (status) *status = 0;
}

void set_depth_test(KWO_DS_CONTEXT *ctx, int32_t on) { set_flag(ctx, KWO_DS_DEPTHTEST, on != 0); }
void set_depth_write(KWO_DS_CONTEXT *ctx, int32_t on) { set_flag(ctx, KWO_DS_DEPTHWRITE, on != 0); }
// The masked bit is turned into 1 or 0, so callers do not depend on the flag's position.
int get_depth_test(KWO_DS_CONTEXT *ctx) { return (ctx->flags & KWO_DS_DEPTHTEST) ? 1 : 0; }
int get_depth_write(KWO_DS_CONTEXT *ctx) { return (ctx->flags & KWO_DS_DEPTHWRITE) ? 1 : 0; }
int32_t get_depth_func(KWO_DS_CONTEXT *ctx) { return ctx->depthFunc; }

void get_tile_grid(void *, int16_t *cols, int16_t *rows) {
  if (cols) *cols = 1;
  if (rows) *rows = 1;
}

// Only the pointer is kept: the texture has to outlive its time as the current one, and the one it
// replaces is not freed here.
void set_texture(KWO_DS_CONTEXT *ctx, KWO_DS_TEXTURE *tex, const void *) { ctx->currentTexture = tex; }

// Builds the table in two passes, first a do-nothing answer for the listed slots, then the real
// routines. The second pass must stay after the first, which would otherwise overwrite it.
DIST make_template() {
  DIST t;
  std::memset(&t, 0, sizeof t);
  // Every slot not set below does nothing and answers 0 or NULL where it
  // has a result (GetDeviceInfo, the image, tile, polyline, polygon, shader
  // and vector-output slots among them).
#define KWO_DS_NONE(word, name, ret, args) t.name = Answer<KWO_DS_##name##_fn>::none;
  // The slot list expands the macro once per slot, so a slot added to the list gets its default
  // here without another edit.
  KWO_DS_SLOTS(KWO_DS_NONE)
#undef KWO_DS_NONE
#define A(name) Answer<KWO_DS_##name##_fn>
  t.CreateAmbientLight = create_ambient;
  t.CreateDirectedLight = create_directed;
  t.CreatePointLight = create_point;
  t.CreateSpotLight = create_spot;
  t.DestroyLight = destroy_light;
  t.DrawLight = draw_light;
  t.ReadDepthBuffer = read_depth;
  t.WriteDepthBuffer = write_depth;
  t.ReadImage = read_sized;
  // Answers of 1.
  t.MakeCurrent = A(MakeCurrent)::one;
  t.CreateDrawable = A(CreateDrawable)::one;
  t.SetDrawableSize = A(SetDrawableSize)::one;
  t.BeginUse = A(BeginUse)::one;
  t.EndUse = A(EndUse)::one;
  t.IsReady = A(IsReady)::one;
  t.InstanceSupported = A(InstanceSupported)::one;
  t.CreateInstance = A(CreateInstance)::one;
  t.DrawInstance = A(DrawInstance)::one;
  t.BeginSelect = A(BeginSelect)::one;
  t.ReleaseSelect = A(ReleaseSelect)::one;
#undef A
  // Routines that keep state or fill their outputs.
  t.GetIdentification = identification;
  t.CreateContext = kwo_ds::create_context;
  t.DestroyContext = kwo_ds::destroy_context;
  t.GetMaxDrawableSize = get_max_drawable;
  t.GetDrawableRect = get_drawable_rect;
  t.GetResolution = get_resolution;
  t.SetResolution = set_resolution;
  t.ResetModelView = reset_model_view;
  t.ResetProjection = reset_projection;
  t.EndSelect = end_select;
  t.SetLighting = set_lighting;
  t.SetFrustum = set_frustum;
  t.SetOrtho = set_ortho;
  t.SetViewport = set_viewport;
  // The field and its flag bit are paired by hand. The colour fields share one type, so the
  // compiler would accept a mismatched pair.
  t.SetBottomColor = set_flagged_color<&KWO_DS_CONTEXT::bottomColor, KWO_DS_BOTTOMCOLOR>;
  t.SetAmbient = set_flagged_color<&KWO_DS_CONTEXT::ambient, KWO_DS_AMBIENT>;
  t.SetDiffuse = set_flagged_color<&KWO_DS_CONTEXT::diffuse, KWO_DS_DIFFUSE>;
  t.SetSpecular = set_flagged_color<&KWO_DS_CONTEXT::specular, KWO_DS_SPECULAR>;
  t.SetEmission = set_flagged_color<&KWO_DS_CONTEXT::emission, KWO_DS_EMISSION>;
  t.SetTileColor = set_tile_color;
  t.Reserved56 = reserved56;
  // The value type must match both the field and the slot's signature, or the assignment does not
  // compile.
  t.SetPrimitiveClass = store<int32_t, &KWO_DS_CONTEXT::primitiveClass>;
  t.SetLineStyle = store<uint32_t, &KWO_DS_CONTEXT::lineStyle>;
  t.SetThickness = set_thickness;
  t.SetLineQuality = store<int32_t, &KWO_DS_CONTEXT::lineQuality>;
  t.SetQuality = store<int32_t, &KWO_DS_CONTEXT::quality>;
  t.SetAntialias = store<int32_t, &KWO_DS_CONTEXT::antialias>;
  t.SetStencilFill = store<int32_t, &KWO_DS_CONTEXT::stencilFill>;
  t.SetShading = store<int32_t, &KWO_DS_CONTEXT::shading>;
  t.SetShininess = store<float, &KWO_DS_CONTEXT::shininess>;
  t.SetAlpha = set_alpha;
  t.SetClipPlanes = set_clip_planes;
  t.GetClipPlanes = get_clip_planes;
  t.MultMatrix = mult_matrix;
  t.PopMatrix = pop_matrix;
  t.PushMatrix = push_matrix;
  t.SetDepthTest = set_depth_test;
  t.SetDepthWrite = set_depth_write;
  t.SetDepthFunc = store<int32_t, &KWO_DS_CONTEXT::depthFunc>;
  t.GetDepthTest = get_depth_test;
  t.GetDepthWrite = get_depth_write;
  t.GetDepthFunc = get_depth_func;
  t.SetDepthOffset = store<int32_t, &KWO_DS_CONTEXT::depthOffset>;
  t.GetTileGrid = get_tile_grid;
  t.CreateTexture = kwo_ds::create_texture;
  t.SetTexture = set_texture;
  t.DestroyTexture = kwo_ds::destroy_texture;
  t.CreateText = KWO_DSCreateTextSlot;
  t.DestroyText = KWO_DSDestroyTextSlot;
  t.GetTextExtent = KWO_DSGetTextExtentSlot;
  t.SetFont = KWO_DSSetFont;
  t.SetFontSize = KWO_DSSetFontSize;
  t.GetFontNames = KWO_DSGetFontNames;
  return t;
}

// Built on the first call and shared from then on. It is const, so devices change their own copies
// and the defaults stay intact.
const DIST &default_template() {
  static const DIST t = make_template();
  return t;
}

}  // namespace

extern "C" {

// Copies the slots as one block, which relies on them being contiguous, pointer-sized and starting
// at GetIdentification. The rest of the table stays as the caller had it; KWO_DS_RegistryBuild
// therefore clears its table beforehand and sets the name itself.
DIST *KWO_DS_CopyDefaultTable(DIST *table) {
  if (!table) return nullptr;
  const DIST &t = default_template();
  std::memcpy(&table->GetIdentification, &t.GetIdentification, KWO_DS_SLOT_COUNT * sizeof(void *));
  return table;
}

int KWO_DS_BeginManagedModelView(DIST *table, KWO_DS_CONTEXT *ctx) {
  // A non-null savedResetModelView marks the swap as active. A second call without an end in
  // between returns 0; saving again would replace the device's routines with the defaults and lose
  // them.
  if (!table || table->savedResetModelView) return 0;
  const DIST &d = default_template();
  table->savedResetModelView = table->ResetModelView;
  table->savedEndView = table->EndView;
  table->savedMultMatrix = table->MultMatrix;
  table->savedPopMatrix = table->PopMatrix;
  table->savedPushMatrix = table->PushMatrix;
  // From here the reset, multiply, pop and push slots work on the context's matrix manager and
  // EndView does nothing. The swap is in the table, so it affects whatever context is used with
  // it.
  table->ResetModelView = d.ResetModelView;
  table->EndView = d.EndView;
  table->MultMatrix = d.MultMatrix;
  table->PopMatrix = d.PopMatrix;
  table->PushMatrix = d.PushMatrix;
  if (ctx) ctx->flags |= KWO_DS_MMMODELVIEW;
  return 1;
}

void KWO_DS_EndManagedModelView(DIST *table, KWO_DS_CONTEXT *ctx) {
  // The flag is cleared before the table is looked at, so it goes even when no swap is active.
  if (ctx) ctx->flags &= ~static_cast<uint32_t>(KWO_DS_MMMODELVIEW);
  if (!table || !table->savedResetModelView) return;
  table->ResetModelView = table->savedResetModelView;
  table->EndView = table->savedEndView;
  table->MultMatrix = table->savedMultMatrix;
  table->PopMatrix = table->savedPopMatrix;
  table->PushMatrix = table->savedPushMatrix;
  // Clearing this pointer lets the next begin succeed and makes a repeated end leave the slots
  // alone.
  table->savedResetModelView = nullptr;
  table->savedEndView = nullptr;
  table->savedMultMatrix = nullptr;
  table->savedPopMatrix = nullptr;
  table->savedPushMatrix = nullptr;
}

// Fills the window extension with answers that do nothing, their signatures taken from the fields
// themselves; spare8 is the one that returns 1.
void KWO_DS_WinInit(KWO_DS_WINEXT *ext) {
  if (!ext) return;
  ext->spare0 = Answer<decltype(ext->spare0)>::none;
  ext->SetTitle = Answer<decltype(ext->SetTitle)>::none;
  ext->UpdateColorCount = Answer<decltype(ext->UpdateColorCount)>::none;
  ext->Show = Answer<decltype(ext->Show)>::none;
  ext->SetCursor = Answer<decltype(ext->SetCursor)>::none;
  ext->SetEventMask = Answer<decltype(ext->SetEventMask)>::none;
  ext->spare8 = Answer<decltype(ext->spare8)>::one;
}

// Gives both printer slots a routine that does nothing, so they can be called before a device puts
// in its own.
void KWO_DS_PrintInit(KWO_DS_PRINTEXT *ext) {
  if (!ext) return;
  ext->NewPage = Answer<decltype(ext->NewPage)>::none;
  ext->EndDocument = Answer<decltype(ext->EndDocument)>::none;
}

}  // extern "C"
