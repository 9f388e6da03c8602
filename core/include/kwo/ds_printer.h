/* The object-graphics PRINTER device: its registry init and the calls the
 * printer dialogs make on the device context of a printer destination. */
#ifndef KWO_DS_PRINTER_H
#define KWO_DS_PRINTER_H

#include "kwo/devservices.h"
#include "ddevices/printer.h"

KWO_BEGIN_DECLS

/* Settings codes of SetDeviceParameter and GetDeviceInfo. */
#define KWO_PRT_LANDSCAPE 4097
#define KWO_PRT_COPIES 4098
#define KWO_PRT_NAME 4100
#define KWO_PRT_QUALITY 4104

/* The registry init of "PRINTER": bands rendered off-screen and written as
 * images onto the pages of a PDF document that `lp` prints (or that goes to
 * a file), vector pages through the PDF page writer. */
KWO_EXPORT DIST *KWO_DS_PrinterInit(DIST *table);
/* Adopts another printer (a destination, or an output file when the record
 * names one): an open document is ended first. 0 when neither is given. */
KWO_EXPORT int KWO_DsPrinterSetDC(KWO_DS_CONTEXT *ctx, const KWO_PRINTER_SETTINGS *settings);
/* Applies a changed set-up (paper, orientation, scale, copies, colour) to
 * the held printer and recomputes the page. */
KWO_EXPORT void KWO_DsPrinterResetDevMode(KWO_DS_CONTEXT *ctx, const KWO_PRINTER_SETTINGS *settings);
/* The held printer record of a PRINTER context, or NULL before its drawable. */
KWO_EXPORT const KWO_PRINTER_SETTINGS *KWO_DsPrinterGetDevMode(KWO_DS_CONTEXT *ctx);

/* The document whose current page a vector draw is written onto (one is
 * started when none is open), with the scale that takes the page writer's
 * points of a captured pixel onto the printed page; NULL
 * when no document can be opened. */
KWO_EXPORT void *KWO_DsPrinterVectorPage(KWO_DS_CONTEXT *ctx, double *points);
/* 1 when the held printer writes PostScript (an output file ending in ".ps"). */
KWO_EXPORT int KWO_DsPrinterPostScript(KWO_DS_CONTEXT *ctx);
/* A vector draw onto the current PostScript page: Begin opens the document
 * when none is, and sends the EPS page writer's text into memory (points as
 * KWO_DsPrinterVectorPage gives them; 0 when no document can be opened); End
 * places what was written on the page (keep 0: drops it, after a failure). */
KWO_EXPORT int KWO_DsPrinterPsPageBegin(KWO_DS_CONTEXT *ctx, double *points);
KWO_EXPORT void KWO_DsPrinterPsPageEnd(KWO_DS_CONTEXT *ctx, double points, int keep);

KWO_END_DECLS

#endif
