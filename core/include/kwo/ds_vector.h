/* Vector output of the object-graphics devices: the captured feedback stream
 * turned into sort keys (depth-sorted per view), the handle table of images
 * and texts drawn during a capture, the page writers (Encapsulated
 * PostScript, PDF pages) and the bitmap writers of the clipboard
 * destination (device-independent bitmaps, bitmap EPS). */
#ifndef KWO_DS_VECTOR_H
#define KWO_DS_VECTOR_H

#include "kwo/devservices.h"

KWO_BEGIN_DECLS

/* Vector flags of KWO_DS_CONTEXT.vectorOptions. */
#define KWO_VEC_POSTSCRIPT 0x01
#define KWO_VEC_SORT 0x02
#define KWO_VEC_SORT2 0x04
#define KWO_VEC_SHADING 0x08
#define KWO_VEC_SMOOTH_SEEN 0x10
#define KWO_VEC_TEXT_GEOMETRY 0x20
#define KWO_VEC_TEXT_SEEN 0x40
#define KWO_VEC_CMYK 0x80
#define KWO_VEC_ISOLATIN1 0x100
#define KWO_VEC_PDF 0x200

/* Pass-through markers the renderer puts in the feedback stream. */
enum {
  KWO_FB_WIDTH = 700,
  KWO_FB_LINESTYLE = 701,
  KWO_FB_IMAGE = 702,
  KWO_FB_TEXT = 703,
  KWO_FB_VIEW_BEGIN = 704,
  KWO_FB_VIEW_END = 705,
  KWO_FB_VIEW_FILL = 706,
  KWO_FB_DEPTHFUNC = 707
};

/* OpenGL feedback tokens (GL_3D_COLOR streams). */
enum {
  KWO_FBT_PASS_THROUGH = 1792,
  KWO_FBT_POINT = 1793,
  KWO_FBT_LINE = 1794,
  KWO_FBT_POLYGON = 1795,
  KWO_FBT_BITMAP = 1796,
  KWO_FBT_DRAW_PIXEL = 1797,
  KWO_FBT_COPY_PIXEL = 1798,
  KWO_FBT_LINE_RESET = 1799
};

/* The feedback buffer starts at this many floats and grows on each overflow
 * by the step or by its own size, whichever is more, never past the cap
 * (1 GiB of floats). */
#define KWO_FB_FIRST_SIZE 65536
#define KWO_FB_GROW_STEP 131072
#define KWO_FB_MAX_FLOATS 268435456
/* The size after an overflow of a buffer of size floats, or 0 past the cap. */
KWO_EXPORT int32_t KWO_VectorGrowFeedback(int32_t size);

/* One drawable item of a capture. */
typedef struct {
  const float *token;     /* the item's first token in the feedback buffer */
  int32_t sequence;       /* drawing order, from 0 */
  float depth;            /* sort depth (window z; 2 for a background fill) */
  float width;            /* last width marker seen (0 before any) */
  const float *lineStyle; /* last line-style marker seen, or NULL */
  int32_t depthFunc;      /* last depth-function marker value (0 before any) */
  const float *end;       /* one past the capture's last float: walks stop there */
} KWO_VECTOR_KEY;

/* What a handle-table entry refers to. The table (KWO_DS_CONTEXT.vectorHandles)
 * is an array of these records; markers 702 and 703 carry an entry's index. */
#define KWO_VEC_HANDLE_IMAGE 1
#define KWO_VEC_HANDLE_TEXT 2
typedef struct {
  int32_t kind;
  int32_t depthTest; /* images: the context's depth test was on when drawn */
  const void *record; /* KWO_VECTOR_IMAGE or KWO_DS_TEXT_CACHE, borrowed */
} KWO_VECTOR_HANDLE;

/* An image as the pixel path hands it to the vector writers. */
typedef struct {
  const UCHAR *pixels; /* rows as stored, first row at the raster position */
  int32_t width, height;
  int32_t format;       /* 1 indexed, 2 luminance, 3 luminance-alpha, 4 RGB, 5 RGBA */
  int32_t stride;       /* bytes from one row to the next */
  int32_t channelMask;  /* 0xRRGGBB: a zero byte writes that component as 0 */
  const UCHAR *palette; /* indexed: 256 red, 256 green, 256 blue */
  float drawnWidth, drawnHeight; /* size on the page, in device pixels */
} KWO_VECTOR_IMAGE;

/* Registers a record drawn during a capture; its index, or -1 after the
 * failure went out through action and errstate. */
KWO_EXPORT int32_t KWO_VectorAddHandle(KWO_DS_CONTEXT *ctx, int32_t kind, const void *record, int32_t depthTest,
                                       int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT const KWO_VECTOR_HANDLE *KWO_VectorHandle(const KWO_DS_CONTEXT *ctx, int32_t index);
KWO_EXPORT void KWO_VectorFreeHandles(KWO_DS_CONTEXT *ctx);

/* The keys of a capture as a temporary BYTE vector of KWO_VECTOR_KEY records
 * (sorted inside each view with KWO_VEC_SORT), or NULL when the buffer holds
 * no drawable item or after a malformed stream was reported. */
KWO_EXPORT KWO_VARIABLE *makeFeedbackKeys(KWO_DS_CONTEXT *ctx, const float *buffer, int32_t count, int action,
                                          KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int32_t KWO_VectorKeyCount(const KWO_VARIABLE *keys);
KWO_EXPORT KWO_VECTOR_KEY *KWO_VectorKeys(const KWO_VARIABLE *keys);
KWO_EXPORT int KWO_VectorKeyCompare(const void *a, const void *b);

/* After the capture: keys made, the document of the vector flags written,
 * everything of the capture freed. 1, or 0 with the failure in errstate
 * (a written part is not taken back). size = {0, 0, width, height}. */
KWO_EXPORT int KWO_VectorFinishCapture(KWO_DS_CONTEXT *ctx, const float *buffer, int32_t count, const int32_t *size,
                                       int action, KWO_MSG_ERRSTATE *errstate);

/* 1 when every character of the UTF-8 text exists in ISO Latin-1. */
KWO_EXPORT int KWO_VectorLatin1Only(const char *utf8);
/* 1 when a text drawn during this capture must be drawn as geometry instead
 * of a text marker: VECT_TEXT_RENDER_METHOD, or PostScript output of a text
 * with characters outside ISO Latin-1 (PostScript fonts are re-encoded to
 * Latin-1 only). */
KWO_EXPORT int KWO_VectorTextAsGeometry(const KWO_DS_CONTEXT *ctx, const char *utf8);

/* The device-independent vector slots (every table of a renderer that
 * captures uses them). */
KWO_EXPORT int KWO_VectorOpenFile(KWO_DS_CONTEXT *ctx, const char *file, const int32_t *rect, int32_t target,
                                  int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_VectorCloseFile(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_VectorWriteText(KWO_DS_CONTEXT *ctx, const char *text, int action, KWO_MSG_ERRSTATE *errstate);

/* ---- Encapsulated PostScript */

KWO_EXPORT int KWO_PsWriteDocument(KWO_DS_CONTEXT *ctx, const KWO_VECTOR_KEY *keys, int32_t n, const int32_t *size,
                                   int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_VectorWritePage(KWO_DS_CONTEXT *ctx, const KWO_VECTOR_KEY *keys, int32_t n, int action,
                                   KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_PsFontName(const char *requested, char out[80]);
/* Copies resource/fonts/ps/NAME.pfa of the installation (or of root) into
 * the document: 1 when copied, 0 when there is none or a write failed. */
KWO_EXPORT int KWO_PsIncludeFontFile(const char *name, KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_PsIncludeFontFileFrom(const char *root, const char *name, KWO_DS_CONTEXT *ctx, int action,
                                         KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_PsFontListHas(const char *list, const char *name);
KWO_EXPORT int KWO_PsFontListAdd(KWO_DS_CONTEXT *ctx, const char *name, int action, KWO_MSG_ERRSTATE *errstate);
/* The dash runs of a 16-bit stipple (bit 0 first): run count into runs[16],
 * the offset into *offset. */
KWO_EXPORT int KWO_PsDashArray(uint32_t pattern, int32_t runs[17], int32_t *offset);
/* ASCII base-85 (PostScript Level 2 filter) of n bytes, lines of line_len
 * characters ending CR LF; appended to out (a std::string in C++ callers). */
KWO_EXPORT char *KWO_PsAscii85(const UCHAR *data, int64_t n, int line_len, int64_t *out_len);

/* ---- Clipboard bitmaps and bitmap EPS */

/* A device-independent bitmap (40-byte header, palette, rows) in memory from
 * KWO_MemAlloc, or NULL after the allocation message went out with action. */
KWO_EXPORT UCHAR *KWO_ClipboardMakeDib(const UCHAR *pixels, int32_t width, int32_t height, int indexed,
                                       const UCHAR *palette, int32_t palette_len, const double *pixel_size,
                                       int64_t *dib_len, int action);
KWO_EXPORT void KWO_ClipboardWriteImage(const UCHAR *pixels, int32_t width, int32_t height, int indexed,
                                        const UCHAR *palette, int32_t palette_len, const double *pixel_size,
                                        const char *file, int eps, int cmyk);
/* 768 bytes (256 red, 256 green, 256 blue) from a planar colour table. */
KWO_EXPORT const UCHAR *KWO_ClipboardMakePalette(const UCHAR *table, int32_t count);
KWO_EXPORT UCHAR KWO_ExpandColorField(uint32_t value, int bits, int shift);

/* Text (EPS) and a picture (RGBA rows, row 0 at the bottom, with its BMP
 * file image as the "image/bmp" entry) onto the process's clipboard and,
 * while the presenter holds the display, the desktop's. */
KWO_EXPORT void KWO_ClipboardPutText(const char *text);
KWO_EXPORT void KWO_ClipboardPutPicture(const UCHAR *rgba, int32_t width, int32_t height, const UCHAR *bmp,
                                        int64_t bmp_len);
/* The same picture with its BMP file image made here (pixel_size in
 * hundredths of a millimetre, null for 72 dpi): 0 after the allocation
 * message went out with action. */
KWO_EXPORT int KWO_ClipboardPutBitmap(const UCHAR *rgba, int32_t width, int32_t height, const double *pixel_size,
                                      int action);
/* An enhanced metafile as the "image/emf" entry, offered on the desktop's
 * clipboard too. */
KWO_EXPORT void KWO_ClipboardPutMetafile(const UCHAR *emf, int64_t n);

/* Typed entries of the process-local clipboard beside its text: "image/bmp"
 * (a BMP file image). The data is copied; Get answers NULL when absent. */
KWO_EXPORT void KWO_ClipboardSetData(const char *type, const UCHAR *data, int64_t n);
KWO_EXPORT const UCHAR *KWO_ClipboardGetData(const char *type, int64_t *n);

KWO_END_DECLS

#endif
