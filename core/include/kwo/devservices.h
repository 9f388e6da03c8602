/* Object-graphics device services: the device-services table (DIST) every
 * renderer fills, its extension records, the device context that is the first
 * argument of every slot, the matrix manager and the 4x4 matrix routines, and
 * the object-graphics device registry. The table is a memory-layout interface
 * shared with loadable renderers: words are never reordered. */
#ifndef KWO_DEVSERVICES_H
#define KWO_DEVSERVICES_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* ======================================================================
 * Matrix manager
 * ====================================================================== */

typedef struct KWO_MM_ENTRY_s {
  struct KWO_MM_ENTRY_s *next; /* the entry below; NULL under the base */
  double m[16];
} KWO_MM_ENTRY;

typedef struct {
  KWO_MM_ENTRY *top;
  KWO_MM_ENTRY base;
  int32_t depth; /* entries including the base */
} KWO_MM_STACK;

#define KWO_MM_PROJECTION 0
#define KWO_MM_MODELVIEW 1
#define KWO_MM_STACK_LIMIT 1000

typedef struct {
  int32_t mode;
  KWO_MM_STACK *current;
  KWO_MM_STACK projection;
  KWO_MM_STACK modelView;
  int32_t viewport[4];
} KWO_MATRIX_MANAGER;

KWO_EXPORT KWO_MATRIX_MANAGER *KWO_MMCreate(int action, KWO_MSG_ERRSTATE *errstate);
/* Frees the manager and returns every entry still pushed to the pool. */
KWO_EXPORT int KWO_MMDestroy(KWO_MATRIX_MANAGER *mm);
KWO_EXPORT void KWO_MMSetMode(KWO_MATRIX_MANAGER *mm, int32_t mode);
KWO_EXPORT KWO_MM_STACK *KWO_MMLoadIdentity(KWO_MATRIX_MANAGER *mm);
KWO_EXPORT void KWO_MMMultCurrent(KWO_MATRIX_MANAGER *mm, const double *m);
KWO_EXPORT void KWO_MMFrustum(KWO_MATRIX_MANAGER *mm, double l, double r, double b, double t, double n, double f);
KWO_EXPORT void KWO_MMOrtho(KWO_MATRIX_MANAGER *mm, double l, double r, double b, double t, double n, double f);
/* 1 on success, 0 after the message went out through action and errstate. */
KWO_EXPORT int KWO_MMPush(KWO_MATRIX_MANAGER *mm, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_MMPop(KWO_MATRIX_MANAGER *mm, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_MMSetViewport(KWO_MATRIX_MANAGER *mm, int32_t x, int32_t y, int32_t w, int32_t h);
/* The pool the pushed entries come from (statistics and tests). */
KWO_EXPORT KWO_LINK_POOL *KWO_MMEntryPool(void);

KWO_EXPORT void KWO_MMCopyMatrix(const float *src, float *dst);
KWO_EXPORT void KWO_MMCopyMatrix_d(const double *src, double *dst);
KWO_EXPORT void KWO_MMMatMult(const float *a, const float *b, float *out);
KWO_EXPORT void KWO_MMMatMult_d(const double *a, const double *b, double *out);
/* Point and vector transforms: 1 when every point was transformed; 0 when a
 * point met w = 0 with division asked (that point is left undivided). */
KWO_EXPORT int KWO_MMPointMatMult(const float *pts, float *out, int64_t n, const float *m, int nodivide);
KWO_EXPORT int KWO_MMPointMatMult_d(const double *pts, double *out, int64_t n, const double *m, int nodivide);
KWO_EXPORT int KWO_MMVectorMatMult_d(const double *v, double *out, int64_t n, const double *m, int nodivide);
KWO_EXPORT int KWO_MMInvertMat_d(const double *m, double *out);
KWO_EXPORT void KWO_MMIdentity_d(double *m);
KWO_EXPORT int KWO_MMIsIdentity_d(const double *m);
KWO_EXPORT void KWO_MMTranspose_d(double *m);
KWO_EXPORT void KWO_MMAdjugate_d(double *m);
/* out = (M p) / w of a 2-D (z 0) or 3-D point, M in column order; the
 * arithmetic in double, the result stored as floats. */
KWO_EXPORT void KWO_DSTransformPoint2D(const float *p, float *out, const double *m);
KWO_EXPORT void KWO_DSTransformPoint3D(const float *p, float *out, const double *m);
KWO_EXPORT void KWO_DSTransformPoint2D_d(const double *p, float *out, const double *m);
KWO_EXPORT void KWO_DSTransformPoint3D_d(const double *p, float *out, const double *m);

/* ======================================================================
 * Device context
 * ====================================================================== */

#define KWO_DS_VIEWSET 0x2
#define KWO_DS_DEPTHTEST 0x4
#define KWO_DS_DEPTHWRITE 0x8
#define KWO_DS_LIGHTING 0x10
#define KWO_DS_LIGHTPASS 0x20
#define KWO_DS_DRAWING 0x40
#define KWO_DS_SELECTING 0x80
#define KWO_DS_BANDED 0x100
#define KWO_DS_COLORLOCK 0x200
#define KWO_DS_STOPPED 0x400
#define KWO_DS_ERRPENDING 0x800
#define KWO_DS_FEEDBACK 0x1000
#define KWO_DS_INSTANCE 0x2000
#define KWO_DS_MMMODELVIEW 0x4000
#define KWO_DS_BOTTOMCOLOR 0x8000
#define KWO_DS_AMBIENT 0x10000
#define KWO_DS_DIFFUSE 0x20000
#define KWO_DS_SPECULAR 0x40000
#define KWO_DS_EMISSION 0x80000
#define KWO_DS_ALPHALOCK 0x100000

struct KWO_DIST_s;

typedef struct KWO_DS_CONTEXT_s {
  uint32_t flags;
  int32_t errorCode;
  double resolution[2];
  int32_t viewDepth;
  int32_t primitiveClass;
  int32_t quality;
  int32_t antialias;
  int32_t stencilFill;
  int32_t shading;
  UCHAR color[4];
  float alpha;
  uint32_t clearColor;
  uint32_t bottomColor;
  uint32_t tileColor[4];
  void *spare;
  void *currentTexture;
  int32_t drawableRect[4];
  float viewport[4];
  float viewAngle;
  int32_t maxBandSize[2];
  int32_t bandSize[2];
  int32_t bandIndex;
  int32_t bandCount[2];
  int32_t bandState[2];
  float bandRect[4];
  float drawRect[4];
  double eye[3];
  double viewRect[4];
  int32_t colorModel;
  int32_t nColors;
  int32_t lineWidth;
  uint32_t lineStyle;
  int32_t lineQuality;
  struct KWO_DIST_s *dist;
  KWO_MATRIX_MANAGER *matrixManager;
  void *instanceBuffer;
  void *instanceImage;
  int32_t paletteId;
  double paletteSerial;
  int32_t ownerId;
  int32_t *colorIndexMap;
  int32_t drawBuffer;
  int32_t useCount;
  int32_t fontKind;
  void *trueTypeFont;
  int32_t fontNumber;
  void *freeTypeFace;
  int32_t fontHash;
  float fontSize;
  int64_t drawPathCount;
  int64_t drawPathCapacity;
  int32_t *drawPath;
  UCHAR *gammaLut;
  /* vector output */
  KWO_VARIABLE *feedbackBuffer;
  int32_t feedbackSize;
  int32_t vectorTarget;
  uint32_t vectorOptions;
  float vectorScale;
  void *metafileDC;
  void *metafile;
  void *clipMemory;
  char *clipText;
  const char *vectorFileName;
  void *vectorStream;
  int32_t vectorRect[4];
  double vectorResolution[2];
  int32_t clipCapacity;
  int32_t clipLength;
  void **vectorHandles;
  int32_t vectorHandleCount;
  int32_t vectorHandleCapacity;
  const char *fontName;
  char *psFontList;
  int32_t psFontListCapacity;
  void *vectorDocument;
  /* selection, clipping, depth and material */
  float pickBox[4];
  void *selectBuffer;
  int16_t clipPlaneCount;
  int32_t depthFunc;
  int32_t depthOffset;
  float shininess;
  uint32_t ambient;
  uint32_t diffuse;
  uint32_t specular;
  uint32_t emission;
  /* software renderer and the BUFFER device */
  void *osmesaContext;    /* the off-screen OpenGL context, or NULL */
  UCHAR *frameBuffer;     /* RGBA pixels the context draws into (indexed too) */
  int32_t indexMapCount;  /* entries of colorIndexMap */
  /* object-graphics windows */
  void *windowContext;    /* the window part (KWO_DS_WINCONTEXT, kwo/ds_window.h), or NULL */
  /* vector capture */
  int32_t feedbackIndexed; /* the feedback stream carries colour indices (a colour-index context) */
  /* images in vector output */
  void *vectorImages; /* copies of the images drawn during a capture, freed with it */
  /* the PRINTER device */
  void *printerContext;    /* the printer part (ds_printer.cpp), or NULL */
  /* the WINDOW device (kwo/ds_window_gl.h) */
  void *glDC;              /* the GL plug-in's drawable record, or NULL */
  void *glRC;              /* its rendering context, or NULL */
  void *glCaps;            /* the plug-in's capability record of the window, made with its first context */
  int32_t glRetain;        /* requested retain mode: 0 swap, 1 keep the picture, 2 draw off the screen */
  int32_t swapRequested;   /* swap interval asked for, -1 leave alone */
  int32_t swapApplied;     /* the one last passed to the plug-in */
  /* a WINDOW device window drawn straight on the screen */
  uint64_t glVisual;       /* X visual of the plug-in's window configuration, 0 none (draws off the screen) */
  uint64_t glChild;        /* the presenter's native child of that visual the plug-in draws into, 0 none */
} KWO_DS_CONTEXT;

/* Texture description and the default texture record. The two reserved words
 * of the description carry nothing; in a record made by the default
 * CreateTexture the first one is the ownership mark of the data block. */
typedef struct {
  void *data;
  int32_t width;
  int32_t height;
  int32_t channels;
  int32_t rowStride;
  int32_t interleave; /* 0 pixel, 1 line, 2 planar */
  int32_t pixelFormat;
  int32_t reserved[2];
  int32_t type; /* KWO_TYPE of the elements */
  int32_t dataType;
} KWO_DS_TEXTURE;
#define KWO_DS_TEXTURE_OWNS_DATA(t) ((t)->reserved[0])

/* ======================================================================
 * The device-services table
 * ====================================================================== */

typedef KWO_DS_CONTEXT KWO_DSC;
typedef KWO_MSG_ERRSTATE KWO_DSE;

/* Word, name, result and arguments of every routine slot, in word order. */
#define KWO_DS_SLOTS(X)                                                                                         \
  X(3, GetIdentification, const char *, (void))                                                                 \
  X(4, MakeCurrent, int, (KWO_DSC *, int, KWO_DSE *))                                                           \
  X(5, CreateContext, KWO_DSC *, (int32_t, int, KWO_DSE *))                                                     \
  X(6, DestroyContext, void, (KWO_DSC *, int, KWO_DSE *))                                                       \
  X(7, ReleaseCurrent, void, (KWO_DSC *, int, KWO_DSE *))                                                       \
  X(8, CreateDrawable, int, (KWO_DSC *, const int32_t *, int32_t, int32_t, void *, int, KWO_DSE *))             \
  X(9, DestroyDrawable, void, (KWO_DSC *, int, KWO_DSE *))                                                      \
  X(10, Clear, void, (KWO_DSC *, const int32_t *, int32_t))                                                     \
  X(11, Present, void, (KWO_DSC *))                                                                             \
  X(12, Flush, void, (KWO_DSC *))                                                                               \
  X(13, GetMaxDrawableSize, void, (KWO_DSC *, int32_t *))                                                       \
  X(14, GetDrawableRect, void, (KWO_DSC *, int32_t *))                                                          \
  X(15, SetDrawableSize, int, (KWO_DSC *, const int32_t *, int, KWO_DSE *))                                     \
  X(16, GetResolution, void, (KWO_DSC *, double *, double *))                                                   \
  X(17, SetResolution, void, (KWO_DSC *, double, double))                                                       \
  X(18, GetDeviceInfo, int, (KWO_DSC *, int32_t, void *, int32_t))                                              \
  X(19, SetDeviceParameter, void, (KWO_DSC *, int32_t, const void *))                                           \
  X(20, BeginUse, int, (KWO_DSC *, int, KWO_DSE *))                                                             \
  X(21, EndUse, int, (KWO_DSC *, int, KWO_DSE *))                                                               \
  X(22, Reserved22, void, (KWO_DSC *))                                                                          \
  X(23, IsReady, int, (KWO_DSC *))                                                                              \
  X(24, ResetModelView, void, (KWO_DSC *))                                                                      \
  X(25, EndView, void, (KWO_DSC *))                                                                             \
  X(26, BeginProjection, void, (KWO_DSC *))                                                                     \
  X(27, ResetProjection, void, (KWO_DSC *))                                                                     \
  X(28, InstanceSupported, int, (KWO_DSC *, int, KWO_DSE *))                                                    \
  X(29, CreateInstance, int, (KWO_DSC *, int, KWO_DSE *))                                                       \
  X(30, DrawInstance, int, (KWO_DSC *, int32_t, int32_t, int32_t))                                              \
  X(31, BeginSelect, int, (KWO_DSC *, int, KWO_DSE *))                                                          \
  X(32, SetPickMatrix, void, (KWO_DSC *, const float *))                                                        \
  X(33, PushName, void, (KWO_DSC *, int32_t))                                                                   \
  X(34, PopName, void, (KWO_DSC *))                                                                             \
  X(35, EndSelect, int32_t *, (KWO_DSC *, int32_t *, float **, int32_t *, int32_t, int, KWO_DSE *))             \
  X(36, ReleaseSelect, int, (KWO_DSC *, int32_t, KWO_DSE *))                                                    \
  X(37, CreateAmbientLight, void *, (KWO_DSC *, float, uint32_t, int, KWO_DSE *))                               \
  X(38, CreateDirectedLight, void *,                                                                            \
    (KWO_DSC *, float, const float *, uint32_t, const double *, int32_t, int, KWO_DSE *))                       \
  X(39, CreatePointLight, void *,                                                                               \
    (KWO_DSC *, float, const float *, uint32_t, const double *, int32_t, int, KWO_DSE *))                       \
  X(40, CreateSpotLight, void *,                                                                                \
    (KWO_DSC *, float, const float *, uint32_t, const double *, const float *, float, float, int32_t, int,      \
     KWO_DSE *))                                                                                                \
  X(41, DestroyLight, void, (KWO_DSC *, void *, int, KWO_DSE *))                                                \
  X(42, DrawLight, void, (KWO_DSC *, void *, int, KWO_DSE *))                                                   \
  X(43, SetLighting, void, (KWO_DSC *, int32_t, int32_t))                                                       \
  X(44, SetMaterial, void, (KWO_DSC *, const int32_t *))                                                        \
  X(45, GetLightingState, void, (KWO_DSC *, int32_t *))                                                         \
  X(46, ResetLights, void, (KWO_DSC *))                                                                         \
  X(47, SetFrustum, void, (KWO_DSC *, double, double, double, double, double, double))                          \
  X(48, SetOrtho, void, (KWO_DSC *, double, double, double, double, double, double))                            \
  X(49, SetViewport, void, (KWO_DSC *, const float *))                                                          \
  X(50, SetScissor, void, (KWO_DSC *, const float *))                                                           \
  X(51, SetColorMask, void, (KWO_DSC *, uint32_t))                                                              \
  X(52, SetPalette, void, (KWO_DSC *, const UCHAR *, int32_t))                                                  \
  X(53, SetColor, void, (KWO_DSC *, uint32_t, int32_t))                                                         \
  X(54, SetBottomColor, void, (KWO_DSC *, uint32_t, int32_t))                                                   \
  X(55, SetTileColor, void, (KWO_DSC *, const uint32_t *))                                                      \
  X(56, Reserved56, void, (KWO_DSC *, void *))                                                                  \
  X(57, SetPrimitiveClass, void, (KWO_DSC *, int32_t))                                                          \
  X(58, SetFillPattern, void, (KWO_DSC *, const void *))                                                        \
  X(59, SetLineStyle, void, (KWO_DSC *, uint32_t))                                                              \
  X(60, SetThickness, void, (KWO_DSC *, float))                                                                 \
  X(61, SetLineQuality, void, (KWO_DSC *, int32_t))                                                             \
  X(62, SetQuality, void, (KWO_DSC *, int32_t))                                                                 \
  X(63, SetAntialias, void, (KWO_DSC *, int32_t))                                                               \
  X(64, SetStencilFill, void, (KWO_DSC *, int32_t))                                                             \
  X(65, SetShading, void, (KWO_DSC *, int32_t))                                                                 \
  X(66, SetCulling, void, (KWO_DSC *, int32_t))                                                                 \
  X(67, SetDepthCue, void, (KWO_DSC *, float, float, uint32_t))                                                 \
  X(68, SetAmbient, void, (KWO_DSC *, uint32_t, int32_t))                                                       \
  X(69, SetDiffuse, void, (KWO_DSC *, uint32_t, int32_t))                                                       \
  X(70, SetSpecular, void, (KWO_DSC *, uint32_t, int32_t))                                                      \
  X(71, SetEmission, void, (KWO_DSC *, uint32_t, int32_t))                                                      \
  X(72, SetShininess, void, (KWO_DSC *, float))                                                                 \
  X(73, SetAlpha, void, (KWO_DSC *, float))                                                                     \
  X(74, SetClipPlanes, int32_t, (KWO_DSC *, int16_t, const double *))                                           \
  X(75, EnableClipPlanes, void, (KWO_DSC *, int16_t, int16_t))                                                  \
  X(76, DisableClipPlanes, void, (KWO_DSC *, int16_t, int16_t))                                                 \
  X(77, GetClipPlanes, void, (KWO_DSC *, int16_t, int16_t, double *))                                           \
  X(78, ResetClipPlanes, void, (KWO_DSC *, int16_t, int16_t))                                                   \
  X(79, MultMatrix, void, (KWO_DSC *, const double *))                                                          \
  X(80, PopMatrix, int, (KWO_DSC *, int, KWO_DSE *))                                                            \
  X(81, PushMatrix, int, (KWO_DSC *, int, KWO_DSE *))                                                           \
  X(82, LoadMatrix, void, (KWO_DSC *, const float *, int32_t))                                                  \
  X(83, ReadDepthBuffer, void *, (KWO_DSC *, const float *, int32_t *, int, KWO_DSE *))                         \
  X(84, WriteDepthBuffer, void, (KWO_DSC *, const void *, const float *, int32_t *))                            \
  X(85, SetDepthTest, void, (KWO_DSC *, int32_t))                                                               \
  X(86, SetDepthWrite, void, (KWO_DSC *, int32_t))                                                              \
  X(87, SetDepthFunc, void, (KWO_DSC *, int32_t))                                                               \
  X(88, GetDepthTest, int, (KWO_DSC *))                                                                         \
  X(89, GetDepthWrite, int, (KWO_DSC *))                                                                        \
  X(90, GetDepthFunc, int32_t, (KWO_DSC *))                                                                     \
  X(91, SetDepthOffset, void, (KWO_DSC *, int32_t))                                                             \
  X(92, CreateImageCache, void *, (KWO_DSC *, const void *, const void *, const void *, int, KWO_DSE *))        \
  X(93, DestroyImageCache, void, (KWO_DSC *, void *, int, KWO_DSE *))                                           \
  X(94, DrawImage, void, (KWO_DSC *, void *, const void *))                                                     \
  X(95, ReadFilteredData, void *, (KWO_DSC *, void *, const void *, int, KWO_DSE *))                            \
  X(96, ReadImage, void *, (KWO_DSC *, const void *, int32_t *, int, KWO_DSE *))                                \
  X(97, SetImageData, int, (KWO_DSC *, void *, const void *, int32_t, int, KWO_DSE *))                          \
  X(98, QueryRequiredTiles, void *, (KWO_DSC *, void *, int32_t *, const void *, const void *, int, KWO_DSE *)) \
  X(99, TileDataLoaded, int, (KWO_DSC *, void *, const void *, int, KWO_DSE *))                                 \
  X(100, DrawTiles, int, (KWO_DSC *, void *, const void *, int, KWO_DSE *))                                     \
  X(101, TileDataLoadedNoContext, int, (KWO_DSC *, void *, const void *, int, KWO_DSE *))                       \
  X(102, FreeTiles, int, (KWO_DSC *, void *, const void *, int32_t, int32_t, int, KWO_DSE *))                   \
  X(103, GetVisibleTiles, void, (KWO_DSC *, void *, const void *, const void *, int, KWO_DSE *))                \
  X(104, GetTileGrid, void, (void *, int16_t *, int16_t *))                                                     \
  X(105, CreateTexture, KWO_DS_TEXTURE *, (KWO_DSC *, const KWO_DS_TEXTURE *, int32_t *, const void *, int,     \
                                           KWO_DSE *))                                                          \
  X(106, SetTexture, void, (KWO_DSC *, KWO_DS_TEXTURE *, const void *))                                         \
  X(107, DestroyTexture, void, (KWO_DSC *, KWO_DS_TEXTURE *, int, KWO_DSE *))                                   \
  X(108, CreatePolylineCache, void *, (KWO_DSC *, const void *, int32_t, int, KWO_DSE *))                       \
  X(109, DestroyPolylineCache, void, (KWO_DSC *, void *, int, KWO_DSE *))                                       \
  X(110, UpdatePolylineCache, void, (KWO_DSC *, void *, const void *))                                          \
  X(111, DrawPolyline, void, (KWO_DSC *, void *, int, KWO_DSE *))                                               \
  X(112, CreatePolygonCache, void *, (KWO_DSC *, const void *, int32_t, int, KWO_DSE *))                        \
  X(113, DestroyPolygonCache, void, (KWO_DSC *, void *, int, KWO_DSE *))                                        \
  X(114, DrawPolygon, void, (KWO_DSC *, void *, int32_t, KWO_DSE *))                                            \
  X(115, CreateText, void *, (KWO_DSC *, const void *))                                                         \
  X(116, DestroyText, void, (KWO_DSC *, void *, int, KWO_DSE *))                                                \
  X(117, DrawText, void, (KWO_DSC *, void *, int32_t, KWO_DSE *))                                               \
  X(118, GetTextExtent, void, (KWO_DSC *, void *, float *))                                                     \
  X(119, SetFont, int, (KWO_DSC *, const char *, int32_t, int32_t))                                             \
  X(120, SetFontSize, int, (KWO_DSC *, float))                                                                  \
  X(121, GetFontNames, char **, (KWO_DSC *, const char *))                                                      \
  X(122, CreateShader, void *, (KWO_DSC *, const void *, int, KWO_DSE *))                                       \
  X(123, DestroyShader, void, (KWO_DSC *, void *, int, KWO_DSE *))                                              \
  X(124, ActivateShader, int, (KWO_DSC *, void *, const void *, KWO_DSE *))                                     \
  X(125, DeactivateShader, void, (KWO_DSC *, void *))                                                           \
  X(126, SetShaderUniform, void, (KWO_DSC *, void *, const KWO_STRING *, const void *))                         \
  X(127, SetShaderTexture, void, (KWO_DSC *, void *, const KWO_STRING *, KWO_DS_TEXTURE *, int32_t))            \
  X(128, BeginFeedback, int, (KWO_DSC *, int, KWO_DSE *))                                                       \
  X(129, EndFeedback, int, (KWO_DSC *, const int32_t *, int, KWO_DSE *))                                        \
  X(130, OpenVectorFile, int, (KWO_DSC *, const char *, const int32_t *, int32_t, int, KWO_DSE *))              \
  X(131, CloseVectorFile, int, (KWO_DSC *, int, KWO_DSE *))                                                     \
  X(132, WriteVectorText, int, (KWO_DSC *, const char *, int, KWO_DSE *))

#define KWO_DS_SLOT_TYPE(word, name, ret, args) typedef ret(*KWO_DS_##name##_fn) args;
KWO_DS_SLOTS(KWO_DS_SLOT_TYPE)
#undef KWO_DS_SLOT_TYPE

#define KWO_DS_WORDS 139          /* default form */
#define KWO_DS_RENDERER_WORDS 142 /* renderer form */
#define KWO_DS_VRML_WORDS 141     /* VRML form */
#define KWO_DS_WINDOW_WORDS 158   /* window-device form */
#define KWO_DS_FIRST_SLOT 3
#define KWO_DS_SLOT_COUNT 130

#define KWO_DS_FLAG_WINEXT 1   /* word 138 points to a window-form extension */
#define KWO_DS_FLAG_PRINTEXT 2 /* word 138 points to a printer-form extension */

typedef struct KWO_DIST_s {
  void *reserved;   /* word 0, always 0 */
  const char *name; /* word 1 */
  uintptr_t flags;  /* word 2: KWO_DS_FLAG_* in the low 32 bits */
#define KWO_DS_SLOT_FIELD(word, name, ret, args) KWO_DS_##name##_fn name;
  KWO_DS_SLOTS(KWO_DS_SLOT_FIELD)
#undef KWO_DS_SLOT_FIELD
  /* The device's own routines while a PRECISION 1 view runs on the defaults. */
  KWO_DS_ResetModelView_fn savedResetModelView;
  KWO_DS_EndView_fn savedEndView;
  KWO_DS_MultMatrix_fn savedMultMatrix;
  KWO_DS_PopMatrix_fn savedPopMatrix;
  KWO_DS_PushMatrix_fn savedPushMatrix;
  void *extension; /* word 138 */
} DIST;

/* Renderer form: the software renderer and the GL plug-in. */
typedef struct {
  DIST dist;
  int32_t maxViewport[2]; /* word 139, two int32 in one word */
  KWO_DS_CreateTexture_fn savedCreateTexture;
  KWO_DS_SetViewport_fn savedSetViewport;
} KWO_DS_RENDERER_DIST;

/* VRML form. */
typedef struct {
  DIST dist;
  KWO_DS_CreateTexture_fn savedCreateTexture;
  KWO_DS_SetTexture_fn savedSetTexture;
} KWO_DS_VRML_DIST;

/* Window-device form: the renderer form and the window-system tail. */
typedef struct {
  KWO_DS_RENDERER_DIST renderer;
  KWO_DS_DestroyContext_fn rendererDestroyContext; /* word 142 */
  void *windowOps[15];                             /* words 143 to 157 */
} KWO_DS_WINDOW_DIST;

/* Window-form extension record. */
typedef struct {
  void (*spare0)(KWO_DSC *, void *parent);
  void (*SetTitle)(KWO_DSC *, const char *);
  void (*UpdateColorCount)(KWO_DSC *);
  void (*Show)(KWO_DSC *, int32_t, int32_t);
  void (*SetCursor)(KWO_DSC *, int32_t, const void *);
  void (*RegisterCursor)(KWO_DSC *, const void *);
  void (*SetEventMask)(KWO_DSC *, uint32_t set, uint32_t clear, uint32_t changed);
  void (*SetTimer)(KWO_DSC *, float);
  int (*spare8)(KWO_DSC *);
} KWO_DS_WINEXT;

/* Printer-form extension record. */
typedef struct {
  void (*NewPage)(KWO_DSC *);
  void (*EndDocument)(KWO_DSC *);
  KWO_DS_GetDeviceInfo_fn rendererGetDeviceInfo;
} KWO_DS_PRINTEXT;

/* Entry of the object-graphics device registry; also the type of
 * KWO_ObjGrDev_Init, the init a loadable <name>_driver.so exports. */
typedef DIST *(*KWO_OBJGR_DEVICE_INIT)(DIST *fresh_default_copy);
typedef struct {
  const char *name;
  KWO_OBJGR_DEVICE_INIT init;
} KWO_OBJGR_DEVICE_ENTRY;

#ifdef __cplusplus
#define KWO_DS_WORD_AT(type, field, word) static_assert(offsetof(type, field) == (word) * sizeof(void *), #field);
KWO_DS_WORD_AT(DIST, reserved, 0)
KWO_DS_WORD_AT(DIST, name, 1)
KWO_DS_WORD_AT(DIST, flags, 2)
#define KWO_DS_SLOT_ASSERT(word, name, ret, args) KWO_DS_WORD_AT(DIST, name, word)
KWO_DS_SLOTS(KWO_DS_SLOT_ASSERT)
#undef KWO_DS_SLOT_ASSERT
KWO_DS_WORD_AT(DIST, savedResetModelView, 133)
KWO_DS_WORD_AT(DIST, savedEndView, 134)
KWO_DS_WORD_AT(DIST, savedMultMatrix, 135)
KWO_DS_WORD_AT(DIST, savedPopMatrix, 136)
KWO_DS_WORD_AT(DIST, savedPushMatrix, 137)
KWO_DS_WORD_AT(DIST, extension, 138)
KWO_DS_WORD_AT(KWO_DS_RENDERER_DIST, maxViewport, 139)
KWO_DS_WORD_AT(KWO_DS_RENDERER_DIST, savedCreateTexture, 140)
KWO_DS_WORD_AT(KWO_DS_RENDERER_DIST, savedSetViewport, 141)
KWO_DS_WORD_AT(KWO_DS_VRML_DIST, savedCreateTexture, 139)
KWO_DS_WORD_AT(KWO_DS_VRML_DIST, savedSetTexture, 140)
KWO_DS_WORD_AT(KWO_DS_WINDOW_DIST, rendererDestroyContext, 142)
KWO_DS_WORD_AT(KWO_DS_WINDOW_DIST, windowOps, 143)
KWO_DS_WORD_AT(KWO_DS_WINEXT, spare8, 8)
KWO_DS_WORD_AT(KWO_DS_PRINTEXT, rendererGetDeviceInfo, 2)
#undef KWO_DS_WORD_AT
static_assert(sizeof(DIST) == KWO_DS_WORDS * sizeof(void *), "DIST words");
static_assert(sizeof(KWO_DS_RENDERER_DIST) == KWO_DS_RENDERER_WORDS * sizeof(void *), "renderer form");
static_assert(sizeof(KWO_DS_VRML_DIST) == KWO_DS_VRML_WORDS * sizeof(void *), "VRML form");
static_assert(sizeof(KWO_DS_WINDOW_DIST) == KWO_DS_WINDOW_WORDS * sizeof(void *), "window form");
static_assert(sizeof(KWO_DS_WINEXT) == 9 * sizeof(void *), "window extension");
static_assert(sizeof(KWO_DS_PRINTEXT) == 3 * sizeof(void *), "printer extension");
#endif

/* Fills words 3 to 132 with the default routines; returns the table. */
KWO_EXPORT DIST *KWO_DS_CopyDefaultTable(DIST *table);
KWO_EXPORT void KWO_DS_WinInit(KWO_DS_WINEXT *ext);
KWO_EXPORT void KWO_DS_PrintInit(KWO_DS_PRINTEXT *ext);
KWO_EXPORT int KWO_DS_ConvertTexels(const KWO_DS_TEXTURE *src, KWO_DS_TEXTURE *dst, int32_t interleave, int action,
                                    KWO_MSG_ERRSTATE *errstate);

/* While a PRECISION 1 view is drawn the context's matrix manager keeps the
 * model-view: Begin moves the table's ResetModelView, EndView, MultMatrix,
 * PopMatrix and PushMatrix into words 133 to 137, puts the defaults in their
 * place and sets context flag 0x4000 (0 and no change when the table is
 * already swapped); End puts them back, clears the words and the flag. */
KWO_EXPORT int KWO_DS_BeginManagedModelView(DIST *table, KWO_DS_CONTEXT *ctx);
KWO_EXPORT void KWO_DS_EndManagedModelView(DIST *table, KWO_DS_CONTEXT *ctx);

/* Builds the default table "DEVICE_SERVICES" once per process (graphics
 * start-up); the devices are initialised at the first lookup. */
KWO_EXPORT void KWO_DS_RegistryBuild(void);

/* The table of a registered device ("DEVICE_SERVICES", "PRINTER", "WINDOW",
 * "MESA", "BUFFER", "VRML"), or NULL. The first call initialises the devices. */
KWO_EXPORT DIST *KWO_GraphDeviceLookup(const char *name);

/* ======================================================================
 * Software renderer and the BUFFER device
 * ====================================================================== */

/* What the ReadImage slot is asked for: the pixels of the viewport's
 * lower-left width x height corner, channels 1 to 4 bytes a pixel (RGB order;
 * 1 with indexed set gives colour indices), rows of stride bytes. */
typedef struct {
  int32_t width;
  int32_t height;
  int32_t channels;
  int32_t indexed;
  int32_t stride;
} KWO_DS_READ_REQUEST;

/* Takes the fresh default table of one device and returns the renderer
 * form built from it (142 words, or with the window or printer extension
 * behind word 141), owned by the device. NULL, with the given table freed,
 * when the off-screen renderer cannot be loaded. */
KWO_EXPORT DIST *KWO_DS_MesaInit(DIST *table);
/* Forgets the off-screen context the renderer took for current, so that the
 * next MakeCurrent binds again. */
KWO_EXPORT void KWO_MesaForgetCurrent(void);
/* The registry init of "BUFFER": the renderer table with the off-screen
 * context and drawable routines. */
KWO_EXPORT DIST *KWO_DS_BufferInit(DIST *table);
/* The registry init of "VRML": a table whose slots write VRML 2.0 nodes to
 * the stream handed over with SetDeviceParameter 256. */
KWO_EXPORT DIST *KWO_DS_VRMLInit(DIST *table);

KWO_END_DECLS

#endif
