/* Direct graphics: the device record every drawing routine draws through, the
 * records handed to device slots, the device table and the coordinate
 * conversions of the graphics state (!P, !X, !Y, !Z, !D). */
#ifndef KWO_DGRAPHICS_H
#define KWO_DGRAPHICS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* Device flag bits read by the core. */
enum {
  KWO_GR_SCALABLE_PIXELS = 0x1,
  KWO_GR_ROTATES_TEXT = 0x2,
  KWO_GR_ALIGN_TEXT = 0x40,
  KWO_GR_READ_PIXELS = 0x80,
  KWO_GR_WINDOWS = 0x100,
  KWO_GR_WHITE_BACKGROUND = 0x200,
  KWO_GR_LINE_FILL = 0x800,
  KWO_GR_TEXT_COMMANDS = 0x1000,
  KWO_GR_PEN_PLOTTER = 0x2000,
  KWO_GR_WORDS = 0x4000,
  KWO_GR_ZBUFFER = 0x20000,
  KWO_GR_TRUETYPE = 0x40000
};

/* Coordinate systems. */
enum { KWO_COORD_DATA = 0, KWO_COORD_DEVICE = 1, KWO_COORD_NORMAL = 2, KWO_COORD_IDEVICE = 4 };

typedef struct {
  KWO_LONG x, y;
  float z, h;
} KWO_GR_PT_DEV;
typedef struct {
  float x, y, z, h;
} KWO_GR_PT_FLT;
typedef struct {
  double x, y, z, h;
} KWO_GR_PT_DBL;
/* A point in one of three forms chosen by the caller. */
typedef union {
  KWO_GR_PT_DEV i;
  KWO_GR_PT_FLT f;
  KWO_GR_PT_DBL d;
} KWO_GR_PT;

/* The data of !AXIS (!X, !Y, !Z), in tag order. */
typedef struct {
  KWO_STRING title;
  KWO_LONG type, style, ticks;
  float ticklen, thick;
  double range[2], crange[2], s[2];
  float margin[2], omargin[2], window[2], region[2];
  float charsize;
  KWO_LONG minor;
  double tickv[60];
  KWO_STRING tickname[60];
  KWO_LONG gridstyle;
  KWO_STRING tickformat[10];
  double tickinterval;
  KWO_LONG ticklayout;
  KWO_STRING tickunits[10];
} KWO_AXIS;

/* The data of !P (structure !PLT), in tag order. */
typedef struct {
  KWO_LONG background;
  float charsize, charthick;
  KWO_LONG clip[6];
  KWO_LONG color, font, linestyle;
  KWO_LONG multi[5];
  KWO_LONG noclip, noerase, nsum;
  float position[4];
  KWO_LONG psym;
  float region[4];
  KWO_STRING subtitle;
  float symsize;
  double t[16];
  KWO_LONG t3d;
  float thick;
  KWO_STRING title;
  float ticklen;
  KWO_LONG channel;
} KWO_PLOT_COM;

typedef struct {
  KWO_LONG color;
  float thick;
  KWO_LONG linestyle;
  double *t;        /* !P.T when a 3-D transform is in force */
  KWO_LONG *clip;   /* x0, y0, x1, y1 in device units, or NULL */
  KWO_AXIS *ax, *ay, *az;
  KWO_LONG channel;
} KWO_GR_ATTR;

typedef struct {
  KWO_LONG font;
  KWO_LONG axes;
  float size, orientation, alignment;
} KWO_GR_TEXT;

typedef struct {
  KWO_LONG x, y, button, time;
} KWO_MOUSE;

/* The polygon fill record handed to a Polyfill slot and the software fill. */
typedef struct KWO_GR_FILL_s {
  KWO_ULONG style;       /* 0 solid, 1 line fill, 2 pattern, 3 colour per vertex, 4 textured */
  KWO_GR_ATTR *attr;
  void (*routine)(void); /* set by the software fill: the slot that draws its spans */
  union {
    KWO_LONG fill_pattern; /* styles 0 and 3 */
    struct {
      float orientation;   /* radians */
      KWO_LONG spacing;    /* device units */
    } lines;               /* style 1 */
    UCHAR *pattern;        /* styles 2 and 4 */
  } value;
  union {
    struct {
      float cos, sin;      /* style 1, 0 and 0 until computed */
    } trig;
    struct {
      KWO_LONG width, height;
    } size;                /* styles 2 and 4 */
  } extra;
  float *image_coord;      /* style 4: 2 per vertex */
  float *perspective;      /* 1/h per vertex */
  UCHAR interp, transparent, channels;
  void *z;                 /* depth per vertex on z-buffer devices, else NULL */
  KWO_LONG z_double;
  KWO_LONG *colors;        /* style 3 */
  void *group_state;
} KWO_GR_FILL;

typedef struct {
  short xsize_given, ysize_given;
  KWO_LONG xsize, ysize;
  KWO_LONG channel;
  KWO_LONG order;
  KWO_LONG64 chan_stride;  /* TRUE on input; distance between colour channels after set-up */
  KWO_LONG64 pixel_stride;
  KWO_LONG64 line_stride;
  KWO_LONG is_temporary;
  KWO_LONG elt_size;       /* 1 bytes, 2 words */
} KWO_TV_REC;

typedef int (*KWO_GR_DRAWLINES)(KWO_GR_PT *p0, KWO_GR_PT *p1, KWO_GR_ATTR *attr);
typedef int (*KWO_GR_DRAWTEXT)(KWO_GR_PT *p, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *s);
typedef void (*KWO_GR_ERASE)(KWO_GR_ATTR *attr);
typedef void (*KWO_GR_CURSOR)(int mode, KWO_MOUSE *m);
typedef void (*KWO_GR_POLYFILL)(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill);
typedef void (*KWO_GR_VOID)(void);
typedef void (*KWO_GR_FLUSH)(int argc, KWO_VARIABLE *argv[], char *argk);
typedef void (*KWO_GR_LOADCOLORS)(int first, int count);
typedef void (*KWO_GR_RWPIXELS)(UCHAR *data, KWO_LONG x0, KWO_LONG y0, KWO_LONG nx, KWO_LONG ny, int write,
                                KWO_TV_REC *tv);
typedef void (*KWO_GR_KEYWORDS)(int argc, KWO_VARIABLE *argv[], char *argk);
typedef void (*KWO_GR_HELP)(int argc, KWO_VARIABLE *argv[]);
typedef void (*KWO_GR_WINROUTINE)(int argc, KWO_VARIABLE *argv[], char *argk);
typedef KWO_VARIABLE *(*KWO_GR_WINMENU)(int argc, KWO_VARIABLE *argv[], char *argk);

/* The 19 routine slots of a device; a missing slot is NULL. */
typedef struct {
  KWO_GR_DRAWLINES draw_lines;
  KWO_GR_DRAWTEXT draw_text;
  KWO_GR_ERASE erase;
  KWO_GR_CURSOR cursor;
  KWO_GR_POLYFILL polyfill;
  KWO_GR_VOID end_output_hook;
  KWO_GR_FLUSH flush;
  KWO_GR_LOADCOLORS load_colors;
  KWO_GR_RWPIXELS rw_pixels;
  KWO_GR_KEYWORDS device_keywords;
  KWO_GR_HELP device_help;
  KWO_GR_VOID reg;
  KWO_GR_VOID reset_session;
  KWO_GR_WINROUTINE window_create;
  KWO_GR_WINROUTINE window_delete;
  KWO_GR_WINROUTINE window_show;
  KWO_GR_WINROUTINE window_set;
  KWO_GR_WINMENU window_menu;
  void *toolkit;
} KWO_GR_DEVICE_OPS;

/* One device; the fields up to zoom are the data of !D (structure !DEVICE). */
typedef struct {
  KWO_STRING name;
  KWO_LONG x_size, y_size, x_vsize, y_vsize, x_ch_size, y_ch_size;
  float x_px_cm, y_px_cm;
  KWO_LONG n_colors, table_size, fill_dist, window, unit, flags;
  KWO_LONG origin[2], zoom[2];
  float aspect;
  KWO_GR_DEVICE_OPS ops;
} KWO_GR_DEVICE;

/* The one direct-graphics colour map. */
typedef struct {
  UCHAR r[256], g[256], b[256];
} KWO_COLOR_MAP;

/* Device table and session. */
KWO_EXPORT int KWO_AddDevice(KWO_GR_DEVICE *dev, int action);
KWO_EXPORT void KWO_GraphDeviceTableBuild(void);
KWO_EXPORT void KWO_GraphLoadableDriverAdd(const char *path);
KWO_EXPORT void KWO_GraphicsInit(int zero_records);
KWO_EXPORT void KWO_GraphicsResetSession(void);
KWO_EXPORT void KWO_GraphicsFlushPending(int keep);
KWO_EXPORT int KWO_GraphSelectDevice(const char *name, int action);
KWO_EXPORT KWO_GR_DEVICE *KWO_GraphCurrentDevice(void);
/* HELP,/DEVICE: the device table, then the current device's own lines. */
KWO_EXPORT void KWO_GraphDeviceHelp(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT KWO_PLOT_COM *KWO_PlotComAddr(void);
KWO_EXPORT KWO_AXIS *KWO_GraphAxisAddr(int axis); /* 0 !X, 1 !Y, 2 !Z */
KWO_EXPORT KWO_COLOR_MAP *KWO_ColorMapAddr(void);
/* Strides of the transfer record for an image (TRUE in chan_stride on input). */
KWO_EXPORT void KWO_setup_color_stride(KWO_VARIABLE *image, KWO_TV_REC *rec, KWO_LONG *width, KWO_LONG *height);

/* HSV and HLS float triples to RGB bytes: count colours per row, rows rows;
 * inputs and outputs advance by step per colour and skip after each row. */
KWO_EXPORT void KWO_HsvToRgb(const float *h, const float *s, const float *v, UCHAR *r, UCHAR *g, UCHAR *b, int count,
                             int rows, int step, int skip);
KWO_EXPORT void KWO_HlsToRgb(const float *h, const float *l, const float *s, UCHAR *r, UCHAR *g, UCHAR *b, int count,
                             int rows, int step, int skip);

/* RGB bytes to HLS and HSV floats, n contiguous colours. */
KWO_EXPORT void KWO_RgbToHls(const UCHAR *r, const UCHAR *g, const UCHAR *b, float *h, float *l, float *s, int n);
KWO_EXPORT void KWO_RgbToHsv(const UCHAR *r, const UCHAR *g, const UCHAR *b, float *h, float *s, float *v, int n);

/* Graphics state and coordinates. */
KWO_EXPORT void KWO_GraphAttrInit(KWO_GR_ATTR *attr, KWO_PLOT_COM *p);
KWO_EXPORT int KWO_GraphConvertCoord(KWO_GR_PT *src, int from, KWO_GR_PT *dst, int to, int dbl, KWO_GR_ATTR *attr);
KWO_EXPORT int KWO_GraphClipLine(KWO_GR_PT **p0, KWO_GR_PT **p1, KWO_LONG x0, KWO_LONG y0, KWO_LONG x1, KWO_LONG y1);
KWO_EXPORT int KWO_GraphDrawLine(KWO_GR_PT *p0, KWO_GR_PT *p1, KWO_GR_ATTR *attr, int from, int dbl);
/* The software fill: spans drawn through DrawLines (solid, lines) or
 * ReadWritePixels (patterns). */
KWO_EXPORT void KWO_PolyfillSoftware(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill);
/* A line of the attribute's thickness as filled quadrilaterals (dashed by its
 * line style, scaled by |dash_unit|; hexagonal ends above thickness 6 when
 * dash_unit is negative) handed to fill, or to the software fill when NULL. */
KWO_EXPORT void KWO_RasterDrawThick(KWO_LONG x0, KWO_LONG y0, float z0, KWO_LONG x1, KWO_LONG y1, float z1,
                                    KWO_GR_ATTR *attr, KWO_GR_POLYFILL fill, int dash_unit);
/* A page bitmap of the raster devices: 1 bit per pixel (the bit mask[x & 7]
 * of byte y * bytes_per_row + x / 8) or, with flag 0x02, one byte per pixel
 * holding 0 or 255. Flag 0x01 inverts image values before dithering. */
typedef struct {
  UCHAR *data;
  KWO_LONG width, height, bytes_per_row;
  KWO_LONG dash_unit;     /* pixels per line-style unit; negative: rounded thick ends */
  KWO_LONG dither_method; /* 0 Reverse, 1 Threshold, 2 Floyd-Steinberg, 3 Ordered */
  KWO_LONG threshold;
  UCHAR bit_masks[8];
  KWO_LONG flags;
} KWO_RASTER_BITMAP;
KWO_EXPORT void KWO_RasterDraw(KWO_LONG x0, KWO_LONG y0, KWO_LONG x1, KWO_LONG y1, KWO_GR_ATTR *attr,
                               KWO_RASTER_BITMAP *bm);
KWO_EXPORT void KWO_RasterPolyfill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill, KWO_RASTER_BITMAP *bm);
/* Dithers 8-bit image rows (row_len x rows, strides and ORDER from img) into
 * the bitmap at x0, y0 with its method; method 0 reads the region back into
 * the image as 0 or 255. Regions outside the page and unknown methods are
 * refused with a long jump. */
KWO_EXPORT void KWO_Dither(UCHAR *image, KWO_LONG row_len, KWO_LONG rows, KWO_RASTER_BITMAP *bm, KWO_LONG x0,
                           KWO_LONG y0, KWO_TV_REC *img);
KWO_EXPORT const char *KWO_DitherMethodNamesFunc(int index);
/* Turns a 1-bit page a quarter turn: source column first_col + k becomes
 * destination row k, source row i destination column i. */
KWO_EXPORT void KWO_BitmapLandscape(KWO_RASTER_BITMAP *src, KWO_RASTER_BITMAP *dst, KWO_LONG first_col);
KWO_EXPORT void KWO_GraphUnitScale(int from, int to, const double res[2], float sx, float sy, double *ox, double *oy);

/* Text in normal coordinates through vector fonts, the device's own text or
 * TrueType. KWO_GraphText breaks the text at "!C" and returns the widest
 * line's width in normal x units; the text is restored before it returns. */
KWO_EXPORT double KWO_GraphText(KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, char *s);
KWO_EXPORT double KWO_GraphTextLine(KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, char *s);
/* The number of "!C" line breaks; the first one's position when first is given. */
KWO_EXPORT int KWO_GraphTextCountLines(const char *s, const char **first);

/* The vertex adjacency list of ntri triangles (three indices each) over np
 * points, as a LONG temporary of 5 np + ntri - 3 elements: np + 1 offsets,
 * then each point's neighbours in rotational order, a boundary point
 * listing its own index first. */
KWO_EXPORT KWO_VARIABLE *KWO_TriangulationToAdjList(const KWO_LONG *tri, KWO_MEMINT ntri, KWO_MEMINT np);

KWO_END_DECLS

#endif
