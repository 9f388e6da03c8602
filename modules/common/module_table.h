// The loadable modules: the message block each defines, the number
// of messages, functions and procedures it registers and its classes. The
// module tests compare every built module and its description file with this
// table. `routines` is false for a module whose routines and message block
// are still to come: it then declares and registers nothing yet.
#ifndef KWO_MODULE_TABLE_H
#define KWO_MODULE_TABLE_H

namespace kwo_module {

struct TableRow {
  const char *name;
  const char *block;
  int n_messages;
  int n_functions;
  int n_procedures;
  const char *classes;  // blank-separated class structure names
  bool routines;
};

inline constexpr TableRow kTable[] = {
    {"kwo_grib", "KWO_MBLK_GRIB", 11, 25, 21, "", true},
    {"kwo_svg", "KWO_SVG", 3, 1, 0, "", true},
    {"kwo_xml", "KWO_MBLK_XML", 17, 91, 65, "KWOFFXMLDOMDOCUMENT KWOFFXMLSAX", true},
    {"kwo_shape", "KWO_MBLK_SHAPE", 24, 4, 7, "KWOFFSHAPE", true},
    {"kwo_tabulon", "KWO_MBLK_TABULON", 26, 11, 10, "KWODBDATABASE KWODBRECORDSET", true},
    {"polygeom2d", "KWO_MBLK_POLYGEOM2D", 1, 5, 9, "KWOPOLYGEOM2D", true},
    {"kwo_json", "KWO_JSON", 3, 1, 0, "", true},
    {"kwo_video", "KWO_MBLK_VIDEO", 33, 13, 4, "KWOFFVIDEOREAD KWOFFVIDEOWRITE", true},
    {"kwo_mrsid", "KWO_MBLK_MRSID", 9, 3, 2, "KWOFFMRSID", true},
    {"kwo_wavelet", "KWO_MBLK_WAVELET", 2, 2, 0, "", true},
    {"kwo_httprequest", "KWO_HTTPREQUEST", 2, 14, 4, "", true},
    {"kwo_sem", "KWO_MBLK_SEMAPHORE", 4, 4, 5, "KWO_SEMAPHORE", true},
    {"kwo_gif", "KWO_MBLK_GIF", 4, 0, 2, "", true},
    {"kwo_ogc", "KWO_MBLK_OGC", 6, 13, 8, "KWONETOGCWCS KWONETOGCWMS", true},
    {"kwo_gmem", "KWO_MBLK_GMEM", 5, 1, 4, "", true},
    {"kwo_kwobridge", "KWO_MBLK_KWOBRIDGE", 3, 3, 8, "KWO_KWOBRIDGE", true},
};

}  // namespace kwo_module

#endif
