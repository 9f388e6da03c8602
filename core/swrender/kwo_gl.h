// The OpenGL entry points the renderer calls, reached only through a table
// filled by the back end's own lookup: libkwo fills it from OSMesa (opened
// with RTLD_LOCAL), the GL plug-in compiles the same renderer source and
// fills its own from GLX or EGL. No renderer code names a gl* symbol
// directly, so the two back ends never bind each other's functions.
#pragma once
#include <GL/gl.h>
#include <GL/osmesa.h>

// One line per entry point: X(name) stands for gl<name>.
#define KWO_GL_FUNCTIONS(X) \
  X(Begin) X(End) X(Vertex2f) X(Vertex2fv) X(Vertex2d) X(Vertex2dv) X(Vertex2i) X(Vertex3f) X(Vertex3fv) X(Vertex3d)          \
  X(Vertex3dv) X(Vertex4f) X(Vertex4fv) X(Normal3f) X(Normal3fv) X(Normal3d) X(Normal3dv) X(Color3ub) X(Color3ubv) \
  X(Color4ub) X(Color4ubv) X(Color3f) X(Color3fv) X(Color4f) X(Color4fv) X(TexCoord1f) X(TexCoord2f)              \
  X(TexCoord2fv) X(TexCoord3fv) X(EdgeFlag) X(Rectf) X(Recti)                                                     \
  X(MatrixMode) X(LoadIdentity) X(LoadMatrixd) X(LoadMatrixf) X(MultMatrixd) X(MultMatrixf) X(PushMatrix)         \
  X(PopMatrix) X(Ortho) X(Frustum) X(Viewport) X(Scissor) X(Translated) X(Translatef) X(Rotated) X(Scaled)        \
  X(Enable) X(Disable) X(IsEnabled) X(GetIntegerv) X(GetFloatv) X(GetDoublev) X(GetBooleanv) X(GetError)         \
  X(GetString) X(Hint) X(Clear) X(ClearColor) X(ClearDepth) X(ClearStencil) X(Flush) X(Finish)                    \
  X(DepthFunc) X(DepthMask) X(DepthRange) X(PolygonOffset) X(PolygonMode) X(PolygonStipple) X(LineStipple)        \
  X(LineWidth) X(PointSize) X(ShadeModel) X(CullFace) X(FrontFace)                                                \
  X(Lightf) X(Lightfv) X(Lighti) X(LightModelf) X(LightModelfv) X(LightModeli) X(Materialf) X(Materialfv)         \
  X(GetLightfv)                                                                                                   \
  X(ColorMaterial) X(Fogf) X(Fogfv) X(Fogi) X(ClipPlane) X(GetClipPlane)                                          \
  X(BlendFunc) X(AlphaFunc) X(ColorMask) X(StencilFunc) X(StencilOp) X(StencilMask) X(LogicOp)                   \
  X(RenderMode) X(SelectBuffer) X(InitNames) X(PushName) X(PopName) X(LoadName) X(FeedbackBuffer) X(PassThrough)  \
  X(ReadPixels) X(DrawPixels) X(CopyPixels) X(RasterPos2f) X(RasterPos2i) X(RasterPos3f) X(RasterPos3d)           \
  X(RasterPos4f) X(PixelStorei) X(PixelZoom) X(PixelTransferf) X(PixelTransferi) X(PixelMapfv) X(Bitmap)          \
  X(DrawBuffer) X(ReadBuffer) X(PushAttrib) X(PopAttrib)                                                          \
  X(GenTextures) X(DeleteTextures) X(BindTexture) X(IsTexture) X(GetTexImage) X(ActiveTexture) X(TexImage1D) X(TexImage2D) X(TexSubImage2D)       \
  X(CopyTexSubImage2D) X(TexParameteri) X(TexParameterf) X(TexParameterfv) X(GetTexLevelParameteriv) X(TexEnvi)   \
  X(TexEnvf) X(TexEnvfv) X(TexGeni) X(TexGenfv)                                                                    \
  X(EnableClientState) X(DisableClientState) X(VertexPointer) X(NormalPointer) X(ColorPointer) X(TexCoordPointer)  \
  X(EdgeFlagPointer) X(DrawArrays) X(DrawElements) X(ArrayElement)                                                \
  X(GenLists) X(NewList) X(EndList) X(CallList) X(CallLists) X(DeleteLists) X(IsList) X(ListBase)

// The off-screen context calls of OSMesa (only the software back end has them).
#define KWO_OSMESA_FUNCTIONS(X)                                                                                  \
  X(OSMesaCreateContextExt) X(OSMesaDestroyContext) X(OSMesaMakeCurrent) X(OSMesaGetCurrentContext)               \
  X(OSMesaGetIntegerv) X(OSMesaPixelStore) X(OSMesaGetDepthBuffer) X(OSMesaGetColorBuffer)

struct KwoGL {
#define KWO_GL_SLOT(n) decltype(&::gl##n) n;
  KWO_GL_FUNCTIONS(KWO_GL_SLOT)
#undef KWO_GL_SLOT
#define KWO_OSMESA_SLOT(n) decltype(&::n) n;
  KWO_OSMESA_FUNCTIONS(KWO_OSMESA_SLOT)
#undef KWO_OSMESA_SLOT
  // "Mesa" for the software renderer, "GL" in the plug-in: memory labels and
  // messages name the back end.
  const char *label;
};

// The software back end's table, filled on first use from libOSMesa.so.8.
// Null when the library or one of its entry points is missing; *why (when
// given) then says what was missing. Interpreter thread only.
const KwoGL *kwo_gl_mesa(const char **why = nullptr);
