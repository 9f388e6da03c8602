/* PDF page output over libharu: the document a PDF destination holds (as an
 * opaque handle here), the page writer of captured vector keys, fonts,
 * images and the library's error reporting. */
#ifndef KWO_DS_PDF_H
#define KWO_DS_PDF_H

#include "kwo/ds_vector.h"

KWO_BEGIN_DECLS

/* A new document (compression unless KWO_DISABLE_PDF_COMPRESSION is set,
 * WinAnsiEncoding with the code page 1252 map, the UTF-8 encoder), or NULL
 * after "Error initializing PDF document." went out with action. */
KWO_EXPORT void *KWO_PdfNewDocument(int action);
/* 1 when no library error was recorded since the last check; else the error
 * goes out as "Error in PDF creation: NAME" with action and is cleared. */
KWO_EXPORT int KWO_PdfCheck(void *doc, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT const char *KWO_PdfErrorName(int code);
KWO_EXPORT void KWO_PdfErrorHandler(unsigned long code, unsigned long detail, void *user);
KWO_EXPORT const char *KWO_PdfSelectEncoding(void *doc, const char *name);
KWO_EXPORT const char *KWO_PdfCommandFont(int command);
/* A libharu font, never NULL: Helvetica when the name cannot be used. utf8
 * asks for the UTF-8 encoder of an embedded TrueType font. */
KWO_EXPORT void *KWO_PdfGetFont(void *doc, const char *requested, int utf8);
KWO_EXPORT void *KWO_PdfConvertImage(void *doc, const KWO_VECTOR_IMAGE *image);
/* A 4-byte-per-pixel read-back picture (row 0 at the bottom) as an RGB image. */
KWO_EXPORT void *KWO_PdfFlipImage(void *doc, const UCHAR *pixels, int format, int32_t width, int32_t height);
/* The keys onto the current page of ctx->vectorDocument; 1, or 0 with the
 * failure in errstate. */
KWO_EXPORT int KWO_PdfWritePage(KWO_DS_CONTEXT *ctx, const KWO_VECTOR_KEY *keys, int32_t n, int action,
                                KWO_MSG_ERRSTATE *errstate);

KWO_END_DECLS

#endif
