// The off-screen OSMesa layer the BUFFER, MESA and PRINTER devices share:
// making, binding and dropping software contexts over memory they own.
//
// One OpenGL context is current per thread, and Mesa's GLX and EGL drivers
// share OSMesa's dispatch, so every bind here first lets the GL plug-in's
// window context go.
#pragma once
#include <cstdint>

namespace kwo_ds::offscreen {

// A new context of OSMESA_RGBA or OSMESA_BGRA pixels (16-bit depth, 8-bit
// stencil, no accumulation), or null.
void *create(unsigned format);
// Unbinds the context when it draws, then destroys it (null: nothing).
void destroy(void *context);
// Binds the context to w x h unsigned-byte pixels, rows row_length pixels
// apart and bottom-up; false when OSMesa refuses.
bool bind(void *context, void *pixels, int32_t w, int32_t h, int32_t row_length);
bool is_current(const void *context);
// Lets go of the binding when this context is the one drawing.
void unbind_if_current(void *context);
// The release step of a device: pops the destination context stack and,
// when nothing draws any more, unbinds whatever context is bound. True
// when the stack became empty.
bool pop_context();

}  // namespace kwo_ds::offscreen
