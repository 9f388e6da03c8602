// Rendering a window's picture into a host's device context. The host's
// context is our own record (kwo/ds_emf.h): the scene is captured as vector
// output in a temporary buffer, whose metafile writer hands the page to the
// record instead of playing it onto a GDI context.
#include "kwo/og_hostregion.h"

#include <string>
#include <vector>

#include "kwo/og_draw.h"
#include "og_clipboard.h"
#include "og_util.h"

namespace {

bool drawable_tree(KWO_HVID id) {
  if (!id || !KWO_ogObject(id)) return false;
  if (!KWO_ogIsA(id, "KWOGRVIEW") && !KWO_ogIsA(id, "KWOGRSCENE") && !KWO_ogIsA(id, "KWOGRVIEWGROUP")) return false;
  const auto *hide = static_cast<const KWO_LONG *>(KWO_ogTag(KWO_ogObject(id), "HIDE"));
  return !hide || *hide == 0;
}

// A temporary KWOgrBuffer of the region's size, destroyed with the holder.
struct TempBuffer {
  KWO_HVID id = 0;
  explicit TempBuffer(int32_t w, int32_t h) {
    KWO_VARIABLE *dims = nullptr;
    auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, KWO_ARR_INI_ZERO, &dims));
    d[0] = w;
    d[1] = h;
    KWO_VARIABLE *args[2] = {KWO_StrToSTRING("KWOgrBuffer"), dims};
    struct Free {
      KWO_VARIABLE **a;
      ~Free() {
        KWO_Deltmp(a[0]);
        KWO_Deltmp(a[1]);
      }
    } free_args{args};
    const std::string argk = og::argk_of({"", "DIMENSIONS"});
    og::Tmp made(KWO_ObjNew(2, args, const_cast<char *>(argk.data())));
    id = made.v ? made.v->value.hvid : 0;
    if (id) KWO_HeapVarHashFind(id)->refcount++;  // held until the holder goes
  }
  ~TempBuffer() {
    if (id && KWO_HeapVarHashFind(id)) og::destroy(id);
  }
};

}  // namespace

int KWO_igSrcDestImageRegion(KWO_HEAPVAR *window, KWO_DS_HOST_DC *host, const int32_t rect[4]) {
  if (!window || !host || !rect || rect[2] <= 0 || rect[3] <= 0) return 0;
  KWO_DsHostDCClear(host);
  TempBuffer buffer(rect[2], rect[3]);
  KWO_HEAPVAR *self = buffer.id ? KWO_ogObject(buffer.id) : nullptr;
  if (!self) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  const KWO_HVID *tree = og::ref(window, "GRAPHICS_TREE");
  if (!tree || !drawable_tree(*tree)) return 0;
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  if (!dist || !dev) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  // The host's record and rectangle; a metafile page (not PostScript)
  // captured with target 1.
  dev->metafileDC = host;
  dev->vectorOptions &= ~static_cast<uint32_t>(KWO_VEC_POSTSCRIPT);
  dev->flags &= ~static_cast<uint32_t>(KWO_DS_SELECTING);
  dev->flags |= KWO_DS_FEEDBACK;
  struct Reset {
    KWO_DS_CONTEXT *dev;
    ~Reset() {
      dev->flags &= ~static_cast<uint32_t>(KWO_DS_FEEDBACK);
      dev->metafileDC = nullptr;
      dev->vectorTarget = 0;
    }
  } reset{dev};
  if (!dist->OpenVectorFile(dev, nullptr, rect, 1, MSG_LONGJMP, nullptr)) return 0;
  // A draw that unwinds still closes the capture, quietly.
  struct Capture {
    DIST *dist;
    KWO_DS_CONTEXT *dev;
    bool open = true;
    ~Capture() {
      if (!open) return;
      try {
        dist->CloseVectorFile(dev, MSG_RET, nullptr);
      } catch (...) {
      }
    }
  } capture{dist, dev};
  og::Tmp me(KWO_GettmpObjRef(buffer.id)), picture(KWO_GettmpObjRef(*tree));
  KWO_VARIABLE *args[2] = {me.v, picture.v};
  igSrcDestBaseDraw(2, args);
  capture.open = false;
  dist->CloseVectorFile(dev, MSG_LONGJMP, nullptr);
  return host->emf ? 1 : 0;
}
