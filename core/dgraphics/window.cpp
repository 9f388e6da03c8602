// Window and cursor routines: WINDOW, WSET, WSHOW, WDELETE, WMENU and their
// old aliases, ERASE, EMPTY, CURSOR and TVCRS. They check the current device
// and hand their arguments to its slots.
#include <cstring>

#include "dgraphics_int.h"
#include "kwo.h"

namespace {

// Laid directly over the data of !MAGIC by ensure_window, so the order and type of these members
// must match that variable.
struct Magic {
  KWO_LONG embed, window, type, xsize, ysize;
};

// The message long-jumps away; the endless loop only satisfies [[noreturn]] for the compiler.
[[noreturn]] void no_routine() {
  KWO_Message(KWO_M_NOROUTINE, MSG_LONGJMP);
  for (;;) {
  }
}

// Returns the current device once the given slot is known to be filled, so callers can invoke it
// without a test of their own. The slot is checked before mark_pending, so an unsupported routine
// leaves that state alone.
template <class Slot>
KWO_GR_DEVICE *need(Slot KWO_GR_DEVICE_OPS::*slot) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  if (!(dev->ops.*slot)) no_routine();
  kwo_dg::mark_pending();
  return dev;
}

void window(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_GR_DEVICE *dev = need(&KWO_GR_DEVICE_OPS::window_create);
  dev->ops.window_create(argc, argv, argk);
  // Runs after the device's own creation, so that !MAGIC records the new window's number and size.
  kwo_dg::ensure_window(1);
}

void wset(int argc, KWO_VARIABLE *argv[]) {
  KWO_GR_DEVICE *dev = need(&KWO_GR_DEVICE_OPS::window_set);
  // With no argument, window 0 is selected. The slot expects an argument vector, so a temporary
  // zero is built for it and freed after the call.
  if (argc == 0) {
    KWO_VARIABLE *zero = KWO_GettmpLong(0);
    KWO_VARIABLE *one[1] = {zero};
    dev->ops.window_set(1, one, nullptr);
    KWO_Deltmp(zero);
    return;
  }
  dev->ops.window_set(argc, argv, nullptr);
}

void wshow(int argc, KWO_VARIABLE *argv[], char *argk) {
  need(&KWO_GR_DEVICE_OPS::window_show)->ops.window_show(argc, argv, argk);
}

// Uses the same slot as wshow, but this name is registered without keywords, so null is passed for
// them.
void tvshow(int argc, KWO_VARIABLE *argv[]) { need(&KWO_GR_DEVICE_OPS::window_show)->ops.window_show(argc, argv, nullptr); }

void wdelete(int argc, KWO_VARIABLE *argv[]) {
  need(&KWO_GR_DEVICE_OPS::window_delete)->ops.window_delete(argc, argv, nullptr);
}

KWO_VARIABLE *wmenu(int argc, KWO_VARIABLE *argv[], char *argk) {
  return need(&KWO_GR_DEVICE_OPS::window_menu)->ops.window_menu(argc, argv, argk);
}

// Does not go through need: a device with no flush slot has nothing to do here, and the call
// quietly succeeds instead of raising an error.
void empty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  kwo_dg::mark_pending();
  if (dev->ops.flush) dev->ops.flush(argc, argv, argk);
}

// One keyword table for CURSOR (mask 1), TVCRS (2) and ERASE (4).
struct CurKw {
  // Processing sets aside storage that the KWO_KWFreeGuard in each routine releases through this
  // member.
  int free_required;
  KWO_LONG wait;  // ORed wait codes
  KWO_LONG data, device, normal;
  KWO_LONG centimeters, inches;
  KWO_LONG hide_cursor;
  int t3d_given;
  KWO_LONG t3d;
  int z_given;
  double z;
  int channel_given;
  KWO_LONG channel;
  int color_given;
  KWO_LONG color;
};

// Member offsets for the shared table, applied to the CurKw of whichever routine is running.
#define CO(f) reinterpret_cast<char *>(offsetof(CurKw, f))
#define CG(f) reinterpret_cast<int *>(offsetof(CurKw, f))
// The wait keywords have no member of their own: each puts its code into wait, for example 6 for
// CHANGE and 8 for DOWN. Since these codes are nonzero, wait == 0 means that none was set.
KWO_KWDEF g_cursor_kw[] = {
    {"CENTIMETERS", TYP_LONG, 2, KWO_KWF_ZERO, nullptr, CO(centimeters)},
    {"CHANGE", TYP_LONG, 1, KWO_KWF_VALUE | 6, nullptr, CO(wait)},
    {"CHANNEL", TYP_LONG, 4, 0, CG(channel_given), CO(channel)},
    {"COLOR", TYP_LONG, 4, 0, CG(color_given), CO(color)},
    {"DATA", TYP_LONG, 3, KWO_KWF_ZERO, nullptr, CO(data)},
    {"DEVICE", TYP_LONG, 3, KWO_KWF_ZERO, nullptr, CO(device)},
    {"DOWN", TYP_LONG, 1, KWO_KWF_VALUE | 8, nullptr, CO(wait)},
    {"HIDE_CURSOR", TYP_LONG, 2, KWO_KWF_ZERO, nullptr, CO(hide_cursor)},
    {"INCHES", TYP_LONG, 2, KWO_KWF_ZERO, nullptr, CO(inches)},
    {"NORMAL", TYP_LONG, 3, KWO_KWF_ZERO, nullptr, CO(normal)},
    {"NOWAIT", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, CO(wait)},
    {"T3D", TYP_LONG, 2, 0, CG(t3d_given), CO(t3d)},
    {"UP", TYP_LONG, 1, KWO_KWF_VALUE | 7, nullptr, CO(wait)},
    {"WAIT", TYP_LONG, 1, KWO_KWF_VALUE | 3, nullptr, CO(wait)},
    {"Z", TYP_DOUBLE, 2, 0, CG(z_given), CO(z)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef CO
#undef CG

// The colour comes from the positional argument if there is one, then from COLOR, then from the
// plot background.
void erase(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  KWO_PLOT_COM *p = KWO_PlotComAddr();
  KWO_GR_ATTR attr;
  KWO_GraphAttrInit(&attr, p);
  attr.color = p->background;
  attr.channel = p->channel;
  kwo_dg::mark_pending();
  kwo_dg::ensure_window(1);
  CurKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[1] = {nullptr};
  // Mask 4 admits only CHANNEL and COLOR from the shared table.
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_cursor_kw, args, 4, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (kw.channel_given) attr.channel = kw.channel;
  if (np >= 1)
    attr.color = KWO_LongScalar(args[0]);
  else if (kw.color_given)
    attr.color = kw.color;
  dev->ops.erase(&attr);
}

// Returns a pointer into the system variable itself, so what a cursor slot writes there is at once
// visible as !MOUSE.
KWO_MOUSE *mouse() { return static_cast<KWO_MOUSE *>(KWO_SysvarLookupStr("!MOUSE")->data); }

// Asks the device for a cursor reading, then stores the position in the first two arguments.
// Registration demands at least two arguments, so args[0] and args[1] are set when they are stored
// to.
void cursor(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  KWO_GR_ATTR attr;
  KWO_GraphAttrInit(&attr, KWO_PlotComAddr());
  CurKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[3] = {nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_cursor_kw, args, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  int mode = kw.wait;
  if (!mode) {
    mode = 3;
    if (np >= 3) {
      // Translates the third argument, 0 to 4, into the codes the wait keywords use: 2 becomes 6,
      // as CHANGE does. Other numbers keep the default of 3, and a wait keyword makes this
      // argument ignored.
      static const int modes[5] = {2, 3, 6, 8, 7};
      const KWO_LONG n = KWO_LongScalar(args[2]);
      if (n >= 0 && n <= 4) mode = modes[n];
    }
  }
  kwo_dg::mark_pending();
  // Opens a window if needed but passes 0, so reading the cursor doesn't update !MAGIC.
  kwo_dg::ensure_window(0);
  if (!dev->ops.cursor) no_routine();
  KWO_MOUSE *m = mouse();
  dev->ops.cursor(mode, m);
  KWO_SYSVAR *err = KWO_SysvarLookupStr("!ERR");
  // The button is also copied to !ERR, if that variable exists and has storage.
  if (err && err->data) *static_cast<KWO_LONG *>(err->data) = m->button;
  // Device coordinates go back as the integers the mouse reported, with no conversion; normal and
  // data coordinates go back as doubles.
  if (kw.device) {
    KWO_ALLTYPES v{};
    v.l = m->x;
    KWO_StoreScalar(args[0], TYP_LONG, &v);
    v.l = m->y;
    KWO_StoreScalar(args[1], TYP_LONG, &v);
    return;
  }
  KWO_GR_PT s, d;
  // The mouse supplies no depth, so the default z completes the point for the inverse transform.
  s.i = {m->x, m->y, kwo_dg::default_z(), 1.0f};
  KWO_GraphConvertCoord(&s, KWO_COORD_IDEVICE, &d, kw.normal ? KWO_COORD_NORMAL : KWO_COORD_DATA, 1, &attr);
  KWO_ALLTYPES v{};
  v.d = d.d.x;
  KWO_StoreScalar(args[0], TYP_DOUBLE, &v);
  v.d = d.d.y;
  KWO_StoreScalar(args[1], TYP_DOUBLE, &v);
}

// The number of positional arguments selects the action: two place the cursor, a single nonzero
// one requests mode 5, and zero or no argument leads to the last call.
void tvcrs(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  KWO_GR_ATTR attr;
  KWO_PLOT_COM *p = KWO_PlotComAddr();
  KWO_GraphAttrInit(&attr, p);
  CurKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[2] = {nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_cursor_kw, args, 2, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (kw.t3d_given) attr.t = kw.t3d ? p->t : nullptr;
  kwo_dg::mark_pending();
  kwo_dg::ensure_window(0);
  if (!dev->ops.cursor) no_routine();
  KWO_MOUSE *m = mouse();
  if (np == 2) {
    // DEVICE wins over NORMAL, and NORMAL over DATA. With none of them the code is -1, which tells
    // image_coord that no system was named.
    const int code = kw.device ? KWO_COORD_IDEVICE : kw.normal ? KWO_COORD_NORMAL : kw.data ? KWO_COORD_DATA : -1;
    // The unit code is 3 for inches, 1 for centimeters and 0 for neither; INCHES wins if both are
    // set.
    const int units = kw.inches ? 3 : (kw.centimeters ? 1 : 0);
    // The converted position is written straight into !MOUSE, from which the device then takes it
    // in mode 1, so the conversion must come first.
    kwo_dg::image_coord(KWO_DoubleScalar(args[0]), KWO_DoubleScalar(args[1]), 1, code, units,
                        kw.z_given ? kw.z : kwo_dg::default_z(), &attr, &m->x, &m->y);
    dev->ops.cursor(1, m);
    return;
  }
  if (np == 1 && KWO_LongScalar(args[0]) != 0) {
    dev->ops.cursor(5, m);
    return;
  }
  // Mode 9 is used only on a device with windows and without HIDE_CURSOR; otherwise it is mode 4.
  dev->ops.cursor((dev->flags & KWO_GR_WINDOWS) && !kw.hide_cursor ? 9 : 4, m);
}

}  // namespace

namespace kwo_dg {

// Makes sure the device has a window before drawing and, when record is nonzero, copies its
// description to !MAGIC.
void ensure_window(int record) {
  KWO_GR_DEVICE *dev = require_device();
  // A negative number means that no window is open. Devices without a window_create slot are left
  // as they are.
  if (dev->window < 0 && dev->ops.window_create) dev->ops.window_create(0, nullptr, nullptr);
  if (!record) return;
  KWO_SYSVAR *mv = KWO_SysvarLookupStr("!MAGIC");
  if (!mv || !mv->data) return;
  auto *m = static_cast<Magic *>(mv->data);
  // The description is kept only while the embed member is nonzero.
  if (!m->embed) return;
  // Read after the possible creation above, so the number and size belong to the window now in
  // use.
  m->window = dev->window;
  m->type = 0;
  m->xsize = dev->x_size;
  m->ysize = dev->y_size;
}

// Older names share the handlers of the current ones and differ only in limits and flags. TVSET
// requires its argument, so the default to window 0 in wset is reached through WSET alone.
void register_window_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(wmenu), "WMENU", 1, 1, K, 0},
  };
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(cursor), "CURSOR", 2, 3, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(empty), "EMPTY", 0, 0, 0, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(erase), "ERASE", 0, 1, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(tvcrs), "TVCRS", 0, 2, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(wdelete), "TVDELETE", 0, 1, KWO_SYSFUN_DEF_F_OBSOLETE, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(cursor), "TVRDC", 2, 3, K | KWO_SYSFUN_DEF_F_OBSOLETE, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(wset), "TVSET", 1, 1, KWO_SYSFUN_DEF_F_OBSOLETE, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(tvshow), "TVSHOW", 0, 2, KWO_SYSFUN_DEF_F_OBSOLETE, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(window), "TVWINDOW", 0, 1, K | KWO_SYSFUN_DEF_F_OBSOLETE, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(wdelete), "WDELETE", 0, KWO_MAXPARAMS, 0, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(window), "WINDOW", 0, 1, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(wset), "WSET", 0, 1, 0, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(wshow), "WSHOW", 0, 2, K, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}

}  // namespace kwo_dg
