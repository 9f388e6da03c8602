// The OpenGL entry points past 1.1 that the plug-in's card routines call
// (buffer objects, shader programs, framebuffer objects), looked up per
// window context through the back end's own lookup (glXGetProcAddressARB or
// eglGetProcAddress). A non-null pointer proves nothing (GLX answers for any
// name): what a context can do is decided from its version and extension
// strings, and a routine uses an entry only when that capability is set.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

// One line per entry point: X(type, name) stands for gl<name> of that type.
#define KWO_GLEXT_FUNCTIONS(X)                                                                  \
  X(PFNGLGENBUFFERSPROC, GenBuffers) X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                   \
  X(PFNGLBINDBUFFERPROC, BindBuffer) X(PFNGLBUFFERDATAPROC, BufferData)                         \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData)

struct KwoGLExt {
#define KWO_GLEXT_SLOT(type, name) type name;
  KWO_GLEXT_FUNCTIONS(KWO_GLEXT_SLOT)
#undef KWO_GLEXT_SLOT
};

// Fills every entry from the lookup (null where it answers null).
using KwoGLGetProc = void *(*)(const char *name);
void kwo_glext_load(KwoGLExt *ext, KwoGLGetProc get_proc);
