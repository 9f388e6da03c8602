// The device table, the graphics session (start-up, reset, device selection,
// the pending end-of-output hook), the colour map and the procedures SET_PLOT
// and DEVICE.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>

#include "dgraphics_int.h"
#include "kwo.h"
#include "kwo/devservices.h"
#include "kwo/files.h"
#include "kwo/modules.h"
#include "kwo/prefs.h"

namespace {

// Devices by upper-case name; loadable driver libraries by upper-case base name.
std::map<std::string, KWO_GR_DEVICE *> g_devices;
// The value is the library's path. Nothing is opened until KWO_GraphSelectDevice fails to find the
// name in g_devices, so an entry here does not show that the driver can be loaded.
std::map<std::string, std::string> g_loadable;
bool g_built = false;

// Null while no device is selected. !D then views g_null, so it stays readable while
// require_device and DEVICE raise an error.
KWO_GR_DEVICE *g_current = nullptr;
// The hook of the device that was current when output was made. It is stored as a function rather
// than looked up at flush time, so it does not depend on which device is current by then.
KWO_GR_VOID g_pending = nullptr;
KWO_COLOR_MAP g_cmap;

std::string upper(const char *s) {
  std::string r(s ? s : "");
  // toupper is undefined for negative values, which a plain char above 127 may have, hence the
  // unsigned cast.
  for (char &c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The NULL device discards everything.
int null_draw(KWO_GR_PT *, KWO_GR_PT *, KWO_GR_ATTR *) { return 0; }
void null_erase(KWO_GR_ATTR *) {}

KWO_GR_DEVICE g_null = kwo_dg::device_record("NULL", 1000, 1000, 8, 13, 13.0f, 256, 256, 1, 0x10, 1.0f);

// For variables the graphics code cannot run without: callers dereference the result unchecked, so
// a missing one must end here with MSG_EXIT. Optional variables are looked up directly with
// KWO_SysvarLookupStr instead.
KWO_SYSVAR *sysvar(const char *name) {
  KWO_SYSVAR *r = KWO_SysvarLookupStr(name);
  if (!r || !r->data) KWO_Message(KWO_M_INTERR, MSG_EXIT, (std::string("missing system variable ") + name).c_str());
  return r;
}

// !D views the current device: its data is the device record itself.
void point_d_at(KWO_GR_DEVICE *dev) {
  KWO_SYSVAR *d = sysvar("!D");
  // The variable reaches its data through this pointer and through the array descriptor below.
  // Both must move together, or the two would view different devices. Nothing is copied, so later
  // writes to the record show in !D at once.
  d->data = dev;
  d->variable.value.s.arr->data = reinterpret_cast<UCHAR *>(dev);
}

// The records of !D, !P and !AXIS must have the layout of their structures.
void check_layouts() {
  struct Tag { const char *var, *tag; size_t off; };
  // A sample of tags is enough to catch most drift: a field inserted, removed or resized before a
  // listed tag shifts its offset. A layout change that moves none of these tags goes unnoticed, so
  // extend the list when fields are added after the last one.
  static const Tag tags[] = {
      {"!D", "FLAGS", offsetof(KWO_GR_DEVICE, flags)},     {"!D", "ZOOM", offsetof(KWO_GR_DEVICE, zoom)},
      {"!D", "X_PX_CM", offsetof(KWO_GR_DEVICE, x_px_cm)}, {"!P", "T", offsetof(KWO_PLOT_COM, t)},
      {"!P", "CHANNEL", offsetof(KWO_PLOT_COM, channel)},  {"!P", "SUBTITLE", offsetof(KWO_PLOT_COM, subtitle)},
      {"!X", "TICKV", offsetof(KWO_AXIS, tickv)},          {"!X", "TICKUNITS", offsetof(KWO_AXIS, tickunits)},
      {"!X", "S", offsetof(KWO_AXIS, s)},                  {"!X", "CHARSIZE", offsetof(KWO_AXIS, charsize)}};
  for (const Tag &t : tags) {
    KWO_SYSVAR *r = sysvar(t.var);
    KWO_MEMINT off = KWO_StructTagInfoByName(r->variable.value.s.sdef, t.tag, MSG_RET, nullptr);
    if (off != static_cast<KWO_MEMINT>(t.off))
      KWO_Message(KWO_M_INTERR, MSG_EXIT, (std::string("graphics record layout differs at ") + t.var + "." + t.tag).c_str());
  }
}

void scan_drivers() {
  const char *dist = KWO_FilePathDistDir();
  if (!dist || !*dist) return;
  std::string dir = std::string(dist) + "/bin/bin.x86_64/drivers";
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    // <name>_driver.so is an object-graphics driver, not a device of SET_PLOT.
    const bool objgr = n.size() > 10 && n.compare(n.size() - 10, 10, "_driver.so") == 0;
    // The length tests come first because size() - 3 would wrap for shorter names. With tek.so the
    // library is recorded under TEK; tek_driver.so is passed over.
    if (!objgr && n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0)
      KWO_GraphLoadableDriverAdd((dir + "/" + n).c_str());
  }
  closedir(d);
}

void reset_color_map() {
  // A grey ramp: index i gives red, green and blue i, so index 0 is black and 255 white.
  for (int i = 0; i < 256; ++i) g_cmap.r[i] = g_cmap.g[i] = g_cmap.b[i] = static_cast<UCHAR>(i);
}

void zero_records() {
  std::memset(KWO_PlotComAddr(), 0, sizeof(KWO_PLOT_COM));
  g_current = nullptr;
  // !D must point at a live record even while nothing is selected, so it falls back to g_null in
  // step with clearing g_current.
  point_d_at(&g_null);
  for (int a = 0; a < 3; ++a) std::memset(KWO_GraphAxisAddr(a), 0, sizeof(KWO_AXIS));
  // !ORDER, !MOUSE and !MAP may be absent and are then skipped, unlike !P and the axes, which go
  // through sysvar.
  KWO_SYSVAR *ord = KWO_SysvarLookupStr("!ORDER");
  if (ord && ord->data) *static_cast<KWO_LONG *>(ord->data) = 0;
  KWO_SYSVAR *m = KWO_SysvarLookupStr("!MOUSE");
  if (m && m->data) std::memset(m->data, 0, sizeof(KWO_MOUSE));
  KWO_SYSVAR *map = KWO_SysvarLookupStr("!MAP");
  // The size comes from the variable's own array descriptor because no C record describes !MAP
  // here.
  if (map && map->data) std::memset(map->data, 0, static_cast<size_t>(map->variable.value.s.arr->arr_len));
}

// Steps shared by start-up and reset: colour map, tables, preferred device,
// standing defaults.
void session_defaults() {
  reset_color_map();
  // Must precede the selection below, which searches the tables filled here. On a reset it returns
  // at once and the existing tables are used again.
  KWO_GraphDeviceTableBuild();
  const KWO_STRING *pref = KWO_PrefValueKWO_DEVICE();
  // An empty preference selects nothing and leaves g_current as it was. A name that cannot be
  // selected gives a notice and falls back to NULL, which the build has put in the table.
  if (pref && pref->slen > 0 && pref->s) {
    if (!KWO_GraphSelectDevice(pref->s, MSG_RET)) {
      KWO_Message(KWO_M_SETPLOT_NO_DEV, MSG_RET, pref->s);
      KWO_GraphSelectDevice("NULL", MSG_RET);
    }
  }
  KWO_PLOT_COM *p = KWO_PlotComAddr();
  for (int a = 0; a < 3; ++a) {
    KWO_AXIS *ax = KWO_GraphAxisAddr(a);
    ax->s[0] = 0.0;
    ax->s[1] = 1.0;
  }
  // Elements 0, 5, 10 and 15 are the diagonal of the 4 by 4 matrix !P.T. The other elements are
  // not written here, so the result is the identity only when they are already zero.
  for (int i = 0; i < 4; ++i) p->t[i * 5] = 1.0;
  KWO_GraphAxisAddr(0)->margin[0] = 10.0f;
  KWO_GraphAxisAddr(0)->margin[1] = 3.0f;
  KWO_GraphAxisAddr(1)->margin[0] = 4.0f;
  KWO_GraphAxisAddr(1)->margin[1] = 2.0f;
  p->ticklen = 0.02f;
  p->font = -1;
}

struct SetPlotKw {
  int free_required;
  KWO_LONG copy, interpolate;
};

// The pointer column of the table carries offsets into SetPlotKw, not addresses.
// KWO_KWProcessByOffset applies them to the kw of each call, which lets one static table serve
// them all.
#define SP(f) reinterpret_cast<char *>(offsetof(SetPlotKw, f))
KWO_KWDEF g_setplot_kw[] = {{"COPY", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, SP(copy)},
                            {"INTERPOLATE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, SP(interpolate)},
                            {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef SP

void set_plot(int argc, KWO_VARIABLE *argv[], char *argk) {
  SetPlotKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_setplot_kw, args, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  // The pending hook belongs to the device being left, so it runs while that device is still
  // current, and is then forgotten.
  KWO_GraphicsFlushPending(0);
  // Has to be read before the selection replaces g_current; INTERPOLATE needs both sizes.
  const int old_size = g_current ? g_current->table_size : 0;
  KWO_VARIABLE *tmp = nullptr;
  KWO_STRING *sd = KWO_VarGet1EltStringDesc(args[0], &tmp, 0);
  // Copied before the temporary is released, since the descriptor's characters may belong to it.
  const std::string name = (sd && sd->slen > 0 && sd->s) ? sd->s : "";
  if (tmp && tmp != args[0]) KWO_Deltmp(tmp);
  if (!KWO_GraphSelectDevice(name.c_str(), MSG_LONGJMP)) KWO_Message(KWO_M_SETPLOT_NO_DEV, MSG_LONGJMP, name.c_str());
  KWO_GR_DEVICE *dev = g_current;
  const int new_size = dev->table_size;
  if (kw.interpolate && old_size != new_size && old_size > 0 && new_size > 1) {
    // Maps the last new entry to the last old one. From 256 to 16 entries the ratio is 255 / 15 =
    // 17, so entry 1 takes old entry 17 and entry 15 takes 255. The test for new_size above 1
    // avoids a division by zero.
    const float ratio = static_cast<float>(old_size - 1) / static_cast<float>(new_size - 1);
    auto move = [&](int i) {
      const int src = static_cast<int>(std::trunc(static_cast<double>(i) * static_cast<double>(ratio)));
      // The map holds 256 entries, whatever table size a device reports.
      if (src < 0 || src > 255 || i > 255) return;
      g_cmap.r[i] = g_cmap.r[src];
      g_cmap.g[i] = g_cmap.g[src];
      g_cmap.b[i] = g_cmap.b[src];
    };
    // The map is resampled in place, so direction matters. When shrinking, the source is at or
    // above i and going up reads entries not yet overwritten; when growing, it is at or below i
    // and going down does the same.
    if (old_size >= new_size)
      for (int i = 0; i < new_size; ++i) move(i);
    else
      for (int i = new_size - 1; i >= 0; --i) move(i);
  }
  // COPY sends the map to the new device unchanged, INTERPOLATE sends the resampled one. With
  // neither keyword the device's colours are not loaded.
  if ((kw.copy || kw.interpolate) && dev->ops.load_colors) dev->ops.load_colors(0, dev->table_size);
}

void device(int argc, KWO_VARIABLE *argv[], char *argk) {
  if (!g_current) KWO_Message(KWO_M_NOGRAPHICS, MSG_LONGJMP);
  if (!g_current->ops.device_keywords) return;
  // Stored before the keywords run, so the hook is still pending if one of them ends in a long
  // jump.
  g_pending = g_current->ops.end_output_hook;
  g_current->ops.device_keywords(argc, argv, argk);
}

}  // namespace

namespace kwo_dg {

KWO_GR_DEVICE device_record(const char *name, int xs, int ys, int xch, int ych, float pxcm, int ncol, int tsize,
                            int fill, int flags, float aspect) {
  KWO_GR_DEVICE d;
  // Every slot not set below stays null, and callers test those optional slots before calling
  // them.
  std::memset(&d, 0, sizeof d);
  d.name.slen = static_cast<int32_t>(std::strlen(name));
  // Only the pointer is kept, so the name must live as long as the record; a string literal does.
  d.name.s = const_cast<char *>(name);
  d.x_size = d.x_vsize = xs;
  d.y_size = d.y_vsize = ys;
  d.x_ch_size = xch;
  d.y_ch_size = ych;
  d.x_px_cm = d.y_px_cm = pxcm;
  d.n_colors = ncol;
  d.table_size = tsize;
  d.fill_dist = fill;
  d.window = -1;
  d.flags = flags;
  d.zoom[0] = d.zoom[1] = 1;
  d.aspect = aspect;
  d.ops.draw_lines = null_draw;
  d.ops.erase = null_erase;
  return d;
}

void mark_pending() {
  // Replaces the stored hook rather than adding to it: at most one is outstanding, and a device
  // without a hook stores null.
  if (g_current) g_pending = g_current->ops.end_output_hook;
}

KWO_GR_DEVICE *require_device() {
  if (!g_current) KWO_Message(KWO_M_NOGRAPHICS, MSG_LONGJMP);
  return g_current;
}

}  // namespace kwo_dg

extern "C" {

int KWO_AddDevice(KWO_GR_DEVICE *dev, int action) {
  // Building first keeps the built-in records from later replacing a device added under the same
  // name.
  KWO_GraphDeviceTableBuild();
  // DrawLines and Erase are the two slots a device must fill; the others may be null.
  if (!dev || dev->name.slen <= 0 || !dev->name.s || !dev->ops.draw_lines || !dev->ops.erase) {
    KWO_Message(KWO_M_SETPLOT_NO_DEV, action, (dev && dev->name.s) ? dev->name.s : "");
    return 0;
  }
  // The table keeps the pointer, so the record must outlive it. A device of the same name, in
  // whatever case, is replaced.
  g_devices[upper(dev->name.s)] = dev;
  if (dev->ops.reg) dev->ops.reg();
  return 1;
}

void KWO_GraphDeviceTableBuild(void) {
  if (g_built) return;
  // Raised before the work starts, so that a nested call, such as one made through KWO_AddDevice
  // by a registration hook, returns instead of starting a second build.
  g_built = true;
  check_layouts();
  KWO_GR_DEVICE **builtin = kwo_dg::builtin_devices();
  for (int i = 0; builtin[i]; ++i) {
    g_devices[upper(builtin[i]->name.s)] = builtin[i];
    if (builtin[i]->ops.reg) builtin[i]->ops.reg();
  }
  g_devices["NULL"] = &g_null;
  scan_drivers();
  // The object-graphics default table; its devices start at the first lookup.
  KWO_DS_RegistryBuild();
}

void KWO_GraphLoadableDriverAdd(const char *path) {
  if (!path) return;
  const char *dot = std::strrchr(path, '.');
  if (!dot) return;
  const char *slash = nullptr;
  for (const char *p = path; p < dot; ++p)
    if (*p == '/') slash = p;
  // A path without a slash, or with nothing between the slash and the dot, gives no name and is
  // ignored. For /d/tek.so the text between them is tek and the key becomes TEK.
  if (!slash || dot - slash <= 1) return;
  g_loadable[upper(std::string(slash + 1, dot).c_str())] = path;
}

void KWO_GraphicsInit(int zero) {
  if (zero) zero_records();
  // Without zeroing, !D has not been pointed at a record yet, and it must be valid even if no
  // preferred device gets selected.
  if (!g_current) point_d_at(&g_null);
  session_defaults();
}

void KWO_GraphicsResetSession(void) {
  // The devices' own resets run first, while !D, !P and the axes still hold the session's values;
  // zero_records then clears them.
  for (auto &e : g_devices)
    if (e.second->ops.reset_session) e.second->ops.reset_session();
  zero_records();
  session_defaults();
}

void KWO_GraphicsFlushPending(int keep) {
  KWO_GR_VOID h = g_pending;
  if (h) h();
  // Cleared after the call, so output marked by the hook itself does not leave it pending. With
  // keep set, the hook stays and runs again at the next flush.
  if (!keep) g_pending = nullptr;
}

int KWO_GraphSelectDevice(const char *name_in, int action) {
  char buf[1001];
  KWO_StrBase_strlcpy(buf, name_in ? name_in : "", sizeof buf);
  const std::string key = upper(buf);
  auto it = g_devices.find(key);
  if (it == g_devices.end() && key == "PRINTER" && KWO_AddDevice(kwo_dg::printer_device(), MSG_EXIT))
    it = g_devices.find(key);
  if (it == g_devices.end()) {
    auto lt = g_loadable.find(key);
    if (lt == g_loadable.end()) return 0;
    // The key is cut to 59 characters so that the symbol has at most 63 with its suffix. TEK gives
    // tek_dev.
    const std::string sym = lower(key.substr(0, 63 - 4) + "_DEV");
    void *rec = KWO_SharableLibLookup(KWO_SHLIB_USER_DG_DRIVER, 0, lt->second.c_str(), sym.c_str(), action, nullptr);
    if (!rec || !KWO_AddDevice(static_cast<KWO_GR_DEVICE *>(rec), action)) return 0;
    it = g_devices.find(key);
    // The driver is entered under the name in its record, which may differ from the library's base
    // name that was asked for.
    if (it == g_devices.end()) it = g_devices.find(upper(static_cast<KWO_GR_DEVICE *>(rec)->name.s));
    if (it == g_devices.end()) return 0;
  }
  KWO_GR_DEVICE *dev = it->second;
  // Without a printer the PRINTER device is still selected; its drawing and
  // DEVICE calls then fail one by one, so only a notice is printed here.
  if (dev == kwo_dg::printer_device() && !kwo_dg::printer_ready()) KWO_Message(KWO_M_GR1_PRT_OPENERR, MSG_RET);
  // Failures have returned by now, so an unsuccessful selection leaves the previous device
  // current.
  g_current = dev;
  point_d_at(dev);
  KWO_PLOT_COM *p = KWO_PlotComAddr();
  // Drawing colour and background take opposite ends of the colour range: with 256 colours a dark
  // device draws in 255 on 0, a white page in 0 on 255.
  if (dev->flags & KWO_GR_WHITE_BACKGROUND) {
    p->background = dev->n_colors - 1;
    p->color = 0;
  } else {
    p->color = dev->n_colors - 1;
    p->background = 0;
  }
  if (dev->y_vsize != 0) dev->aspect = static_cast<float>(dev->x_vsize) / static_cast<float>(dev->y_vsize);
  p->clip[0] = p->clip[1] = 0;
  // The clip corners are inclusive: a visible width of 1000 gives 0 to 999.
  p->clip[2] = dev->x_vsize - 1;
  p->clip[3] = dev->y_vsize - 1;
  return 1;
}

KWO_GR_DEVICE *KWO_GraphCurrentDevice(void) { return g_current; }

void KWO_GraphDeviceHelp(int argc, KWO_VARIABLE *argv[]) {
  KWO_GraphDeviceTableBuild();
  std::string line = "Available Graphics Devices:";
  // Used as a sorted set. Libraries not loaded yet appear under their base name, and those whose
  // key is already in the device table are not listed twice.
  std::map<std::string, int> names;
  for (auto &e : g_devices) names[e.second->name.s] = 1;
  for (auto &e : g_loadable)
    if (!g_devices.count(e.first)) names[e.first] = 1;
  for (auto &n : names) line += " " + n.first;
  KWO_Tout(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, line.c_str(), static_cast<uint32_t>(line.size()));
  if (!g_current) return;
  line = std::string("Current graphics device: ") + g_current->name.s;
  KWO_Tout(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, line.c_str(), static_cast<uint32_t>(line.size()));
  if (g_current->ops.device_help) g_current->ops.device_help(argc, argv);
}

KWO_PLOT_COM *KWO_PlotComAddr(void) { return static_cast<KWO_PLOT_COM *>(sysvar("!P")->data); }

KWO_AXIS *KWO_GraphAxisAddr(int axis) {
  static const char *names[3] = {"!X", "!Y", "!Z"};
  // An axis number outside 0 to 2 is taken as X.
  return static_cast<KWO_AXIS *>(sysvar(names[axis < 0 || axis > 2 ? 0 : axis])->data);
}

KWO_COLOR_MAP *KWO_ColorMapAddr(void) { return &g_cmap; }

void kwo_register_dgraphics_routines(void) {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(device), "DEVICE", 0, 0, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(set_plot), "SET_PLOT", 1, 1, K, 0},
  };
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
  kwo_dg::register_coord_routines();
  kwo_dg::register_image_routines();
  kwo_dg::register_colormap_routines();
  kwo_dg::register_colorconv_routines();
  kwo_dg::register_colorquan_routines();
  kwo_dg::register_shade_routines();
  kwo_dg::register_voxel_routines();
  kwo_dg::register_surface_routines();
  kwo_dg::register_contour_routines();
  kwo_dg::register_window_routines();
  kwo_dg::register_plot_routines();
  kwo_dg::register_text_routines();
  kwo_dg::register_label_routines();
}

}  // extern "C"
