// The OpenGL entry points past 1.1 that the plug-in's card routines call
// (buffer objects, shader programs, framebuffer objects), looked up per
// window context through the back end's own lookup (glXGetProcAddressARB or
// eglGetProcAddress). A non-null pointer proves nothing (GLX answers for any
// name): what a context can do is decided from its version and extension
// strings, and a routine uses an entry only when that capability is set.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

// GL 1.3 names whose pointer type Mesa's gl.h leaves out.
using KwoPFNClientActiveTexture = void(APIENTRYP)(GLenum);
using KwoPFNMultiTexCoord2fv = void(APIENTRYP)(GLenum, const GLfloat *);

// One line per entry point: X(type, name) stands for gl<name> of that type.
#define KWO_GLEXT_FUNCTIONS(X)                                                                  \
  X(PFNGLGENBUFFERSPROC, GenBuffers) X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                   \
  X(PFNGLBINDBUFFERPROC, BindBuffer) X(PFNGLBUFFERDATAPROC, BufferData)                         \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData) X(PFNGLMAPBUFFERPROC, MapBuffer) X(PFNGLISBUFFERPROC, IsBuffer)                     \
  X(PFNGLUNMAPBUFFERPROC, UnmapBuffer) X(KwoPFNClientActiveTexture, ClientActiveTexture)     \
  X(KwoPFNMultiTexCoord2fv, MultiTexCoord2fv)                                                    \
  X(PFNGLCREATESHADERPROC, CreateShader) X(PFNGLDELETESHADERPROC, DeleteShader)                 \
  X(PFNGLSHADERSOURCEPROC, ShaderSource) X(PFNGLCOMPILESHADERPROC, CompileShader)               \
  X(PFNGLGETSHADERIVPROC, GetShaderiv) X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)           \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram) X(PFNGLDELETEPROGRAMPROC, DeleteProgram)             \
  X(PFNGLATTACHSHADERPROC, AttachShader) X(PFNGLLINKPROGRAMPROC, LinkProgram)                   \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv) X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)       \
  X(PFNGLUSEPROGRAMPROC, UseProgram) X(PFNGLGETACTIVEUNIFORMPROC, GetActiveUniform)             \
  X(PFNGLGETACTIVEATTRIBPROC, GetActiveAttrib) X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation) \
  X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)                                              \
  X(PFNGLUNIFORM1IPROC, Uniform1i) X(PFNGLUNIFORM1FVPROC, Uniform1fv)                           \
  X(PFNGLUNIFORM2FVPROC, Uniform2fv) X(PFNGLUNIFORM3FVPROC, Uniform3fv)                         \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv) X(PFNGLUNIFORM1IVPROC, Uniform1iv)                         \
  X(PFNGLUNIFORM2IVPROC, Uniform2iv) X(PFNGLUNIFORM3IVPROC, Uniform3iv)                         \
  X(PFNGLUNIFORM4IVPROC, Uniform4iv) X(PFNGLUNIFORMMATRIX2FVPROC, UniformMatrix2fv)             \
  X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv) X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv) \
  X(PFNGLVERTEXATTRIB1FPROC, VertexAttrib1f) X(PFNGLVERTEXATTRIB2FPROC, VertexAttrib2f)         \
  X(PFNGLVERTEXATTRIB3FPROC, VertexAttrib3f) X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)         \
  X(PFNGLVERTEXATTRIB1DPROC, VertexAttrib1d) X(PFNGLVERTEXATTRIB2DPROC, VertexAttrib2d)         \
  X(PFNGLVERTEXATTRIB3DPROC, VertexAttrib3d) X(PFNGLVERTEXATTRIB4DPROC, VertexAttrib4d)         \
  X(PFNGLGENFRAMEBUFFERSEXTPROC, GenFramebuffersEXT)                                            \
  X(PFNGLDELETEFRAMEBUFFERSEXTPROC, DeleteFramebuffersEXT)                                      \
  X(PFNGLBINDFRAMEBUFFEREXTPROC, BindFramebufferEXT)                                            \
  X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, FramebufferTexture2DEXT)                                  \
  X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, CheckFramebufferStatusEXT)                              \
  X(PFNGLGENRENDERBUFFERSEXTPROC, GenRenderbuffersEXT)                                          \
  X(PFNGLDELETERENDERBUFFERSEXTPROC, DeleteRenderbuffersEXT)                                    \
  X(PFNGLBINDRENDERBUFFEREXTPROC, BindRenderbufferEXT)                                          \
  X(PFNGLRENDERBUFFERSTORAGEEXTPROC, RenderbufferStorageEXT)                                    \
  X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, FramebufferRenderbufferEXT)

struct KwoGLExt {
#define KWO_GLEXT_SLOT(type, name) type name;
  KWO_GLEXT_FUNCTIONS(KWO_GLEXT_SLOT)
#undef KWO_GLEXT_SLOT
};

// Fills every entry from the lookup (null where it answers null).
using KwoGLGetProc = void *(*)(const char *name);
void kwo_glext_load(KwoGLExt *ext, KwoGLGetProc get_proc);
