// The printer record of the PRINTER device and the operations the printer
// dialogs call to read and change it.
#pragma once
#include "kwo.h"

extern "C" {
typedef struct {
  char destination[256];  /* CUPS destination; empty when printing to a file */
  char output_file[1024]; /* the PDF's file when printing to a file, else empty */
  double paper_w_mm, paper_h_mm; /* portrait paper size */
  int orientation;        /* 1 portrait, 2 landscape */
  int scale;              /* per cent */
  int copies;             /* copies of each document, at least 1 */
  int monochrome;         /* 1 when the printer prints grey only */
} KWO_PRINTER_SETTINGS;

/* The current printer record (NULL before a printer is open). */
KWO_EXPORT const KWO_PRINTER_SETTINGS *KWO_PrinterGetDevMode(void);
/* Applies a record to the open printer: paper, orientation, scale (an
 * open page is ended) and the copy count, then the page geometry is computed again. */
KWO_EXPORT void KWO_PrinterResetDevMode(const KWO_PRINTER_SETTINGS *settings);
/* Opens the printer of a destination, or of a file that receives the PDF
 * (no `lp` runs); an open document is finished first. 0 when neither is given. */
KWO_EXPORT int KWO_PrinterSetDC(const char *destination, const char *file);
/* The paper of a destination (its default media, else the system's paper),
 * portrait millimetres. */
KWO_EXPORT void KWO_PrinterPaperOf(const char *destination, double *w_mm, double *h_mm);
}
