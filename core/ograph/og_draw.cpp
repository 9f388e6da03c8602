// DRAW and ERASE of a destination, the draw set-up and band loop they share
// with picking, the clear and present calls, and the children walk of a
// container draw. The device is always released before an error noted in
// the tree reaches the caller.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kwo/igcolor.h"
#include "kwo/og_dest.h"
#include "kwo/og_draw.h"
#include "ograph/og_graphic_common.h"
#include "kwo/og_view.h"
#include "og_view_util.h"

using og::Tmp;

namespace {

// Draws a picture into a destination and erases destinations, holding the device current in
// between. srcdest_draw picks the picture, prepares the device through igSrcDestBeginDraw, then
// calls the picture's DRAW once per pass until igSrcDestNextBand returns 1. Containers in the tree
// come back through igContainerDrawChildren, which hands the same arguments on to the children. A
// failure inside a method travels as flags in the device context and surfaces in
// igDrawRaisePending after the release. og_draw_init must have built the keyword tables before
// DRAW or ERASE runs.
KWO_OG_TABLE *g_draw_table = nullptr;
KWO_OG_TABLE *g_erase_table = nullptr;
igSrcDestPrinterHook g_printer_hook = nullptr;
// Holds the caller's pointer, not a copy of the text, so the name must outlive the call; DRAW and
// ERASE pass literals. The mark is shared by all destinations: a DRAW started from inside another
// destination's DRAW is refused as well.
const char *g_running = nullptr;  // the guarded routine that runs, if any

const KWO_OG_PROP g_draw_props[] = {{"CREATE_INSTANCE", KWO_OG_INIT, nullptr, nullptr},
                                    {"DRAW_INSTANCE", KWO_OG_INIT, nullptr, nullptr},
                                    {"NOERASE", KWO_OG_INIT, nullptr, nullptr},
                                    {"NOFLUSH", KWO_OG_INIT, nullptr, nullptr},
                                    {nullptr, 0, nullptr, nullptr}};
const KWO_OG_PROP g_erase_props[] = {{"COLOR", KWO_OG_INIT, nullptr, nullptr}, {nullptr, 0, nullptr, nullptr}};

float *flt(KWO_HEAPVAR *hv, const char *tag) { return static_cast<float *>(KWO_ogTag(hv, tag)); }

void printer_hook(KWO_HEAPVAR *dest, bool printer, int on) {
  if (printer && g_printer_hook) g_printer_hook(dest, on);
}

// Leaves the recursion guard on every path.
struct Running {
  // False when another guarded routine already runs. The destructor then leaves g_running alone,
  // because the mark belongs to the outer routine and clearing it would let a third call in.
  bool entered;
  explicit Running(const char *name) : entered(igSrcDestRecursionEnter(name) != 0) {}
  ~Running() {
    if (entered) igSrcDestRecursionLeave();
  }
};

// Releases a device made current when an error unwinds past the draw; the
// normal path releases it itself and disarms the guard.
struct Acquired {
  KWO_HEAPVAR *dest;
  // Taken while the object still lives. The destructor looks the id up again and compares the
  // pointer, so a destination destroyed during the draw is not touched.
  KWO_HVID id = dest->id;
  bool armed = true;
  ~Acquired() {
    if (!armed || KWO_ogObject(id) != dest) return;
    KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
    if (!dev) return;
    // igSrcDestBeginDraw clears the stopped and error bits by itself but not the instance bit,
    // which would otherwise leak from a broken-off draw into the next one.
    dev->flags &= ~static_cast<uint32_t>(KWO_DS_DRAWING | KWO_DS_STOPPED | KWO_DS_ERRPENDING | KWO_DS_INSTANCE);
    igDeviceAliasPath(dev, 0, 1, MSG_RET, nullptr);
    if (dev->useCount > 0) {
      KWO_MSG_ERRSTATE es{};
      try {
        // This runs during unwinding, where an exception that left the destructor would end the
        // program; errors are suppressed and whatever still comes is caught.
        igSrcDestSetCurrent(dest, 0, MSG_SUPPRESS, &es);
      } catch (...) {
        // the unwinding error is the one the caller sees
      }
    }
  }
};

// The release after a draw: -814 when nothing was made current.
void release(KWO_HEAPVAR *dest, int action) {
  KWO_MSG_ERRSTATE es{};
  igSrcDestSetCurrent(dest, 0, action, &es);
}

igColor rgb_white() {
  igColor c{};
  std::memset(c.color, 255, sizeof c.color);
  return c;
}

// The client size as whole pixels for Clear.
void client_rect(KWO_HEAPVAR *dest, int32_t r[4]) {
  const float *cd = flt(dest, "CLIENTDIMENSIONS");
  r[0] = r[1] = 0;
  r[2] = static_cast<int32_t>(cd[0]);
  r[3] = static_cast<int32_t>(cd[1]);
}

// The picture of a DRAW: the argument, or GRAPHICS_TREE.
KWO_HEAPVAR *picture_of(KWO_HEAPVAR *self, KWO_VARIABLE *arg) {
  // An argument wins over the GRAPHICS_TREE property and must be a scalar object reference; an
  // array is refused even with one element. Refusals leave by a jump, so the caller uses the
  // result without a test. name is kept for the class message.
  KWO_HVID id = 0;
  const char *name = "GRAPHICS_TREE";
  if (arg) {
    if (arg->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(arg, MSG_LONGJMP);
    if (arg->flags & VAR_ARRAY) KWO_Message(KWO_M_OBJREF_NOTSCALAR, MSG_LONGJMP, KWO_VarName(arg));
    id = arg->value.hvid;
    name = KWO_VarName(arg);
  } else {
    id = *og::ref(self, "GRAPHICS_TREE");
    if (!KWO_ogObject(id)) KWO_Message(KWO_M_GR2_NULLGRAPHTREE, MSG_LONGJMP);
  }
  if (!KWO_ogIsA(id, "KWOGRVIEW") && !KWO_ogIsA(id, "KWOGRSCENE") && !KWO_ogIsA(id, "KWOGRVIEWGROUP"))
    KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, name, "KWOgrScene or KWOgrView or KWOgrViewGroup");
  return KWO_ogObject(id);
}

KWO_LONG64 kw_long(KWO_OG_CALL *call, const char *kw) {
  KWO_VARIABLE *v = KWO_ogKw(call, kw);
  return v && v->type != TYP_UNDEFINED ? og::long64_of(v) : 0;
}

void srcdest_draw(int argc, KWO_VARIABLE *argv[], char *argk) {
  Running running("KWOGRSRCDEST::DRAW");
  if (!running.entered) return;
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_ogKwProcess(&call, g_draw_table, argc, argv, argk, KWO_OG_INIT, plain);
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (!igSrcDestRestore(self)) return;
  const bool printer = KWO_ogIsA(self->id, "KWOGRPRINTER") != 0;
  const KWO_LONG renderer = KWO_ogIsA(self->id, "KWOGRWINDOW") ? *og::lng(self, "RENDERER") : 0;
  KWO_HEAPVAR *picture = picture_of(self, n > 1 ? plain[1] : nullptr);
  // A hidden picture ends the draw before the device is made current, so nothing is cleared or
  // presented.
  if (*og::lng(picture, "HIDE") != 0) return;
  const KWO_LONG64 create = kw_long(&call, "CREATE_INSTANCE");
  const KWO_LONG64 instance = kw_long(&call, "DRAW_INSTANCE");

  KWO_VARIABLE dest_cell;
  KWO_VARIABLE *dargv[1] = {og_view::objref_cell(&dest_cell, self->id)};
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  DIST *dist = igSrcDestDist(self);
  if (!dev || !dist) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  dev->flags &= ~static_cast<uint32_t>(KWO_DS_SELECTING);
  // With MSG_LONGJMP a failure does not return, so the result needs no test. The release guard is
  // created after this line because a failing igSrcDestBeginDraw has either not acquired the
  // device or has released it itself.
  igSrcDestBeginDraw(self, picture, MSG_LONGJMP, nullptr);
  Acquired acquired{self};
  const KWO_HVID picture_id = picture->id;
  printer_hook(self, printer, 1);
  igSrcDestLoadPalette(self);
  if (create) {
    KWO_MSG_ERRSTATE es{};
    if (!dist->InstanceSupported(dev, MSG_SUPPRESS, &es)) {
      printer_hook(self, printer, 0);
      KWO_MessageThrowErrstate(MSG_LONGJMP, &es);  // raised once the guard has released the device
    }
  }
  if (instance) {
    dev->flags |= KWO_DS_INSTANCE;
    dist->DrawInstance(dev, instance != 2, 0, 0);
  }
  // CREATE_INSTANCE=2 on a window with RENDERER 1 skips the loop: the tree is not drawn again and
  // CreateInstance works on what the device already holds. With CREATE_INSTANCE=1, or on other
  // destinations, the tree is drawn first.
  if (!(create == 2 && renderer == 1)) {
    do {
      // A printer gets a white client area on each pass, so later bands start blank just like the
      // first.
      if (printer) {
        const igColor white = rgb_white();
        KWO_igSrcDestSetColor(self, &white);
        int32_t r[4];
        client_rect(self, r);
        igSrcDestClear(self, r, 0);
      }
      igCallDrawMethodByName(dev, MSG_LONGJMP, "DRAW", picture, nullptr, 1, dargv, nullptr);
      // A method of the tree may have destroyed the destination (its device
      // went with it) or the picture.
      if (KWO_ogObject(acquired.id) != self || igSrcDestDev(self) != dev) {
        // Disarmed even when the destination lives on with another device, since the guard would
        // then release a device this draw did not acquire.
        acquired.armed = false;
        KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
      }
      if (KWO_ogObject(picture_id) != picture) dev->flags |= KWO_DS_STOPPED;
      if (!create) KWO_igSrcDestCallDist(self);
    } while (!igSrcDestNextBand(self, picture, MSG_LONGJMP, nullptr));
  }
  if (create) {
    KWO_MSG_ERRSTATE es{};
    dev->flags |= KWO_DS_DRAWING;
    dist->CreateInstance(dev, 0, &es);
    dev->flags &= ~static_cast<uint32_t>(KWO_DS_DRAWING);
  }
  if (instance) dev->flags &= ~static_cast<uint32_t>(KWO_DS_INSTANCE);
  printer_hook(self, printer, 0);
  acquired.armed = false;
  // The release comes before igDrawRaisePending, which throws; with the guard already disarmed,
  // the other order would leave the device current.
  release(self, MSG_LONGJMP);
  igDrawRaisePending(dev);
}

void srcdest_erase(int argc, KWO_VARIABLE *argv[], char *argk) {
  Running running("KWOGRSRCDEST::ERASE");
  if (!running.entered) return;
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_erase_table, argc, argv, argk, KWO_OG_INIT, plain);
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (!igSrcDestRestore(self)) return;
  KWO_MSG_ERRSTATE es{};
  if (igSrcDestSetCurrent(self, 1, MSG_SUPPRESS, &es) != 1) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  Acquired acquired{self};
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  igSrcDestLoadPalette(self);
  const float *cd = flt(self, "CLIENTDIMENSIONS");
  const float vp[4] = {0, 0, cd[0], cd[1]};
  dist->SetViewport(dev, vp);
  KWO_VARIABLE *color = KWO_ogKw(&call, "COLOR");
  if (color && color->type != TYP_UNDEFINED) {
    // Makes a temporary heap variable that Drop deletes on every way out of this block. A refused
    // COLOR jumps out from here, and the device guard does the release.
    KWO_HVID cid = KWO_igMakeSingleColorPtr(color, 0, MSG_LONGJMP, nullptr);
    struct Drop {
      KWO_HVID id;
      ~Drop() {
        if (id && KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
      }
    } drop{cid};
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(cid);
    igColor rec{};
    KWO_igInitColorFromVPTR(&rec, &hv->value, 1);
    KWO_igSrcDestSetColor(self, &rec);
  } else {
    // RGB white, which an indexed destination maps to its nearest entry
    const igColor white = rgb_white();
    KWO_igSrcDestSetColor(self, &white);
  }
  const int32_t all[4] = {0, 0, 0, 0};
  igSrcDestClear(self, all, 0);
  KWO_igSrcDestCallDist(self);
  acquired.armed = false;
  release(self, MSG_LONGJMP);
}

// The rectangle a banding device draws for a picture; 0 after -853.
bool draw_area(KWO_HEAPVAR *dest, KWO_HEAPVAR *picture, float area[4], int action, KWO_MSG_ERRSTATE *errstate) {
  // area is x, y, width, height. A view gets the stretch from the origin to its far edge: a
  // viewport {100, 50, 300, 200} gives {0, 0, 400, 250}, so the margin is covered too. A group
  // gives the union of its viewports, a scene the device's drawable rectangle.
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  const bool view = KWO_ogIsA(picture->id, "KWOGRVIEW") != 0;
  if (view) {
    float vp[4];
    KWO_igViewGetViewport(picture, dest, vp, 1);
    area[0] = area[1] = 0;
    area[2] = vp[0] + vp[2];
    area[3] = vp[1] + vp[3];
  } else if (KWO_ogIsA(picture->id, "KWOGRVIEWGROUP")) {
    igViewGroupGetViewportUnion(picture, dest, area);
  } else {
    int32_t r[4] = {0, 0, 0, 0};
    dist->GetDrawableRect(dev, r);
    for (int k = 0; k < 4; k++) area[k] = static_cast<float>(r[k]);
  }
  if (!view) {
    // The part before the origin is cut off the size: {-20, 0, 300, 200} becomes {0, 0, 280, 200}.
    // A view already starts at 0 and needs no such step.
    for (int k = 0; k < 2; k++)
      if (area[k] < 0) {
        area[k + 2] += area[k];
        area[k] = 0;
      }
  }
  const float *cd = flt(dest, "CLIENTDIMENSIONS");
  area[2] = std::min(area[2], cd[0]);
  area[3] = std::min(area[3], cd[1]);
  if (area[2] == 0 || area[3] == 0) {
    KWO_MessageSyscode2(KWO_M_GR2_ZEROSCENE, 0, 0, action, errstate);
    return false;
  }
  return true;
}

struct ChildWalk {
  KWO_DS_CONTEXT *dev;
  KWO_HVID self;
  KWO_HVID dest;
  int argc;
  KWO_VARIABLE **argv;
  char *argk;
};

// Returns 1 to go on and 0 to end the walk. For an aliased child the container's id is on the
// alias path while the child draws and is popped afterwards, so nested aliases form a stack.
int draw_child(KWO_HEAPVAR *child, int flags, void *user) {
  auto *w = static_cast<ChildWalk *>(user);
  const bool alias = (flags & IG_NODE_ALIAS) != 0;
  if (alias) igDeviceAliasPath(w->dev, w->self, 0, MSG_LONGJMP, nullptr);
  igCallDrawMethodByName(w->dev, MSG_LONGJMP, "DRAW", child, nullptr, w->argc, w->argv, w->argk);
  // A child may have destroyed the destination, and its device with it.
  if (!og_gr::device_alive(w->dest, w->dev)) return 0;
  if (alias) igDeviceAliasPath(w->dev, 0, 0, MSG_LONGJMP, nullptr);
  return (w->dev->flags & IG_DRAW_ABORTED) ? 0 : 1;
}

void grcont_draw(int argc, KWO_VARIABLE *argv[], char *argk) {
  igContainerDrawChildren(KWO_ogSelf(argv[0]), argc - 1, argv + 1, argk);
}

KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(srcdest_draw), "KWOGRSRCDEST::DRAW", 1, 2, OG_KW, nullptr},
    {OG_FN(srcdest_erase), "KWOGRSRCDEST::ERASE", 1, 1, OG_KW, nullptr},
    {OG_FN(grcont_draw), "KWOGRCONTAINER::DRAW", 2, 3, OG_KW, nullptr},
};

}  // namespace

extern "C" {

int igSrcDestRecursionEnter(const char *routine) {
  if (g_running) {
    KWO_Message(KWO_M_GR2_NORECURSE, MSG_RET, g_running);
    return 0;
  }
  g_running = routine;
  return 1;
}

// Clears the mark without checking who set it; Running therefore calls it only when its own enter
// succeeded.
void igSrcDestRecursionLeave(void) { g_running = nullptr; }

igSrcDestPrinterHook igSrcDestSetPrinterHook(igSrcDestPrinterHook fn) {
  igSrcDestPrinterHook old = g_printer_hook;
  g_printer_hook = fn;
  return old;
}

// Works out the bands before acquiring the device, so an empty picture fails with nothing to
// release. A return of 1 leaves the device current and the caller owing one release; 0 leaves
// nothing held.
int igSrcDestBeginDraw(KWO_HEAPVAR *dest, KWO_HEAPVAR *picture, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dev || !igSrcDestDist(dest)) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  dev->flags &= ~static_cast<uint32_t>(KWO_DS_STOPPED | KWO_DS_ERRPENDING);
  if (dev->flags & KWO_DS_BANDED) {
    float area[4];
    if (!draw_area(dest, picture, area, action, errstate)) return 0;
    std::memcpy(dev->drawRect, area, sizeof area);
    for (int k = 0; k < 2; k++) {
      // A width of 2500 with a maximum band of 1000 gives bands of 1000 and ceil(2.5) = 3 of them.
      // A width of 300.5 gives one band of 301, as sizes round up. A band size of 0 yields a count
      // of 0 instead of a division by zero.
      const float band = std::min(static_cast<float>(dev->maxBandSize[k]), area[k + 2]);
      dev->bandSize[k] = static_cast<int32_t>(std::ceil(band));
      dev->bandCount[k] =
          dev->bandSize[k] > 0 ? static_cast<int32_t>(std::ceil(area[k + 2] / static_cast<float>(dev->bandSize[k])))
                               : 0;
    }
    dev->bandIndex = 0;
    dev->bandRect[0] = dev->bandRect[1] = 0;
    dev->bandRect[2] = static_cast<float>(dev->bandSize[0]);
    dev->bandRect[3] = static_cast<float>(dev->bandSize[1]);
  } else {
    dev->bandSize[0] = dev->bandSize[1] = 2;
  }
  KWO_MSG_ERRSTATE local{};
  if (igSrcDestSetCurrent(dest, 1, MSG_SUPPRESS, &local) != 1) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  if (dev->flags & KWO_DS_FEEDBACK) {
    KWO_MSG_ERRSTATE es{};
    if (igSrcDestDist(dest)->BeginFeedback(dev, MSG_SUPPRESS, &es) != 1) {
      // Released before the error is raised, because the raise may not return and the caller's
      // guard does not exist yet. errstate is filled first for the same reason.
      release(dest, MSG_INFO);
      if (errstate) *errstate = es;
      KWO_MessageThrowErrstate(action, &es);
      return 0;
    }
  }
  dev->flags |= KWO_DS_DRAWING;
  return 1;
}

// A result of 0 means the tree must be drawn again, 1 that the draw is over.
int igSrcDestNextBand(KWO_HEAPVAR *dest, KWO_HEAPVAR *, int, KWO_MSG_ERRSTATE *) {
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dev) return 1;
  if ((dev->flags & KWO_DS_BANDED) && !(dev->flags & KWO_DS_STOPPED)) {
    const int32_t across = dev->bandCount[0], total = dev->bandCount[0] * dev->bandCount[1];
    if (++dev->bandIndex < total) {
      const int32_t bw = dev->bandSize[0], bh = dev->bandSize[1];
      // Bands run row by row: with 3 across, sized 1000 by 800, index 4 is column 1 of row 1 and
      // starts at {1000, 800}.
      const float ox = static_cast<float>((dev->bandIndex % across) * bw);
      const float oy = static_cast<float>((dev->bandIndex / across) * bh);
      dev->bandRect[0] = ox;
      dev->bandRect[1] = oy;
      // The last column or row is cut to what remains: a drawn width of 2500 leaves 500 for the
      // band that starts at 2000.
      dev->bandRect[2] = ox + static_cast<float>(bw) > dev->drawRect[2] ? std::ceil(dev->drawRect[2] - ox)
                                                                        : static_cast<float>(bw);
      dev->bandRect[3] = oy + static_cast<float>(bh) > dev->drawRect[3] ? std::ceil(dev->drawRect[3] - oy)
                                                                        : static_cast<float>(bh);
      return 0;
    }
  } else {
    if (dev->flags & KWO_DS_FEEDBACK) {
      DIST *dist = igSrcDestDist(dest);
      int32_t r[4];
      client_rect(dest, r);
      KWO_MSG_ERRSTATE es{};
      // A result of 0 asks for another pass: BeginUse readies the device and the caller draws the
      // whole tree again. An error is reported with MSG_RET, so the draw can still run to its
      // release.
      const int done = dist->EndFeedback(dev, r, MSG_SUPPRESS, &es);
      if (es.code) KWO_MessageThrowErrstate(MSG_RET, &es);
      if (!done) {
        KWO_MSG_ERRSTATE again{};
        dist->BeginUse(dev, MSG_RET, &again);
        return 0;
      }
    }
    dev->flags &= ~static_cast<uint32_t>(KWO_DS_DRAWING | KWO_DS_STOPPED);
  }
  igDeviceAliasPath(dev, 0, 1, MSG_RET, nullptr);
  return 1;
}

void igSrcDestClear(KWO_HEAPVAR *dest, const int32_t rect[4], int32_t flag) {
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (dist && dev && dist->Clear) dist->Clear(dev, rect, flag);
}

void KWO_igSrcDestCallDist(KWO_HEAPVAR *dest) {
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (dist && dev && dist->Present) dist->Present(dev);
}

void igSrcDestDrawMethod(int argc, KWO_VARIABLE *argv[], char *argk) { srcdest_draw(argc, argv, argk); }

int igContainerDrawChildren(KWO_HEAPVAR *container, int argc, KWO_VARIABLE *argv[], char *argk) {
  // An empty container succeeds before its destination argument is looked at.
  if (argc < 1 || *og::lng(container, OG_TAG("NLIST")) == 0) return 1;
  KWO_HVID did = argv[0]->type == TYP_OBJREF && !(argv[0]->flags & VAR_ARRAY) ? argv[0]->value.hvid : 0;
  KWO_HEAPVAR *dest = KWO_ogIsA(did, "KWOGRSRCDEST") ? KWO_ogObject(did) : nullptr;
  if (!dest) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", "KWOgrSrcDest");
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  // A use count above zero shows that the device is current. A container's DRAW called by itself,
  // outside the draw of a destination, is refused here instead of sending output to a device
  // nobody has acquired.
  if (!dev || dev->useCount <= 0) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  ChildWalk w{dev, container->id, did, argc, argv, argk};
  return igContainerDrawWalk(container, (dev->flags & KWO_DS_LIGHTPASS) != 0, draw_child, &w);
}

}  // extern "C"

void og_draw_init() {
  const KWO_OG_PROP *draw[] = {g_draw_props};
  g_draw_table = KWO_ogTableMake("KWOGRSRCDEST", draw, 1);
  const KWO_OG_PROP *erase[] = {g_erase_props};
  g_erase_table = KWO_ogTableMake("KWOGRSRCDEST", erase, 1);
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
