/* The WINDOW device: what the core and the OpenGL plug-in gl_render.so share.
 * The plug-in's table is the window-device form of the DIST (words 0 to
 * 157); its window-system words 143 to 157 are the record below. A "DC" is
 * the plug-in's own drawable record (back end, display, surface), an "RC"
 * its rendering context; both are opaque to the core. */
#ifndef KWO_DS_WINDOW_GL_H
#define KWO_DS_WINDOW_GL_H

#include "kwo/devservices.h"

KWO_BEGIN_DECLS

typedef struct {
  int (*MakeWindowCurrent)(void *dc, void *rc);          /* 143: (NULL, NULL) releases */
  void *(*GetCurrentWindowContext)(void);                /* 144 */
  void *(*GetCurrentWindowDC)(void);                     /* 145 */
  int (*DestroyWindowContext)(void *rc);                 /* 146 */
  void (*SetDrawBuffer)(uint32_t buffer);                /* 147 */
  int (*CreateWindowContext)(KWO_DSC *, int, KWO_DSE *); /* 148: 1 made, 0 failed (message given) */
  int (*ResizeWindowContext)(KWO_DSC *, int32_t, int32_t); /* 149 */
  void (*CopyToBitmap)(KWO_DSC *, int32_t, int32_t);     /* 150: the core's resize handler */
  int (*BlitToWindow)(KWO_DSC *, void *, const int32_t *); /* 151 */
  int (*SetWindowPixelFormat)(KWO_DSC *, void *, int32_t); /* 152: 1, or 0 when no format */
  int (*AttachDC)(KWO_DSC *, int, KWO_DSE *);            /* 153: the core's */
  int (*RealizeContextPalette)(KWO_DSC *);               /* 154 */
  int (*WritePixelRows)(KWO_DSC *, int32_t, int32_t, int32_t, int32_t, const UCHAR *); /* 155 */
  void (*MakePalette)(KWO_DSC *);                        /* 156: the core's */
  int (*SetWindowSwapInterval)(KWO_DSC *, int32_t);      /* 157 */
} KWO_DS_WGL_OPS;

/* The window-system words of a window-device table. */
#define KWO_DS_WGL_OPS_OF(table) ((KWO_DS_WGL_OPS *)((KWO_DS_WINDOW_DIST *)(table))->windowOps)

/* Pixel-format flags the core asks for: a double-buffered window (retain 0
 * and 1), or a picture kept off the screen (retain 2). */
#define KWO_DS_PFD_WINDOW 0x25
#define KWO_DS_PFD_BITMAP 0x38

/* The plug-in's exports. */
typedef DIST *(*KWO_WGL_INIT_FN)(DIST *table, int32_t mode);
KWO_EXPORT DIST *KWO_WGL_Init(DIST *table, int32_t mode);
KWO_EXPORT int KWO_WGLCreateGLContext(KWO_DSC *ctx, int action, KWO_DSE *errstate);

KWO_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(KWO_DS_WGL_OPS) == 15 * sizeof(void *), "window-system words");
#endif

#endif
