// The guarded method call of the draw traversal and the alias path. A failure
// inside a DRAW or DRAWSELF is caught at the level that called it and noted in
// the device context, so the rest of the tree is skipped and the device can be
// released before the error reaches the caller. Nothing here touches reference
// counts: an unwind has already released what its frames held, and a method
// that kept a reference did so on purpose.
#include "kwo/og_draw.h"
#include "kwo/og_dest.h"

#include <cstring>

#include "kwo.h"
#include "kwo/compiler.h"
#include "kwo/objects.h"
#include "runtime/longjump.h"

extern "C" {

int igCallDrawMethod(KWO_DS_CONTEXT *dev, int action, KWO_IDENT *method, KWO_HEAPVAR *object, KWO_VARIABLE **result,
                     int argc, KWO_VARIABLE *argv[], char *argk, void *w1, int w2) {
  if (argc > 4) argc = 4;  // the object and at most three arguments
  // A recovery point of our own, so that a failure inside reaches us even
  // when the draw was entered with none (from a host program).
  struct Target {
    int marker = 0;
    void *prev = KWO_MessageSJE(&marker);
    ~Target() { KWO_MessageSJE(prev); }
  } target;
  // The method may destroy the destination that owns dev: note the failure
  // only in a device that still lives afterwards.
  KWO_HEAPVAR *owner = dev ? igSrcDestFindByDevice(dev) : nullptr;
  const KWO_HVID owner_id = owner ? owner->id : 0;
  try {
    KWO_ObjCallMethod(KWO_OBJ_CALL_METHOD, method, object, result, argc, argv, argk,
                      static_cast<KWO_HEAPVAR **>(w1), w2);
    (void)action;
    return 0;
  } catch (kwo::LongJump &j) {
    KWO_HEAPVAR *still = owner_id ? KWO_ogObject(owner_id) : nullptr;
    if (dev && (!owner_id || (still && igSrcDestDev(still) == dev))) {
      dev->flags |= IG_DRAW_ABORTED | IG_DRAW_ERROR_PENDING;
      dev->errorCode = j.code;
    }
    return 1;
  }
}

int igCallDrawMethodByName(KWO_DS_CONTEXT *dev, int action, const char *method, KWO_HEAPVAR *object,
                           KWO_VARIABLE **result, int argc, KWO_VARIABLE *argv[], char *argk) {
  // The traversal names a few methods, once per graphic of every draw.
  static struct {
    const char *text;
    KWO_IDENT *id;
  } known[4];
  KWO_IDENT *id = nullptr;
  for (auto &k : known)
    if (k.text == method && std::strcmp(KWO_IdentGetName(k.id), method) == 0) id = k.id;
  if (!id) {
    id = KWO_IdentHash(method, 0, 0, MSG_LONGJMP, nullptr);
    static int next = 0;
    known[next] = {method, id};
    next = (next + 1) % 4;
  }
  return igCallDrawMethod(dev, action, id, object, result, argc, argv, argk, nullptr, 0);
}

void igDrawRaisePending(KWO_DS_CONTEXT *dev) {
  if (!dev || !(dev->flags & IG_DRAW_ERROR_PENDING)) return;
  dev->flags &= ~static_cast<uint32_t>(IG_DRAW_ERROR_PENDING);
  throw kwo::LongJump{dev->errorCode ? dev->errorCode : kwo::JUMP_ERROR};
}

void igDeviceAliasPath(KWO_DS_CONTEXT *dev, KWO_HVID id, int reset, int action, KWO_MSG_ERRSTATE *errstate) {
  (void)errstate;
  if (!dev) return;
  if (id == 0) {
    if (reset) {
      if (dev->drawPath) KWO_MemFree(dev->drawPath);
      dev->drawPath = nullptr;
      dev->drawPathCount = dev->drawPathCapacity = 0;
    } else if (dev->drawPathCount > 0) {
      --dev->drawPathCount;
    }
    return;
  }
  if (dev->drawPathCount >= dev->drawPathCapacity) {
    const int64_t cap = dev->drawPathCapacity + 10;
    auto *grown = static_cast<int32_t *>(
        KWO_MemAlloc(static_cast<KWO_UMEMINT>(cap) * sizeof(int32_t), "Alias Cache", action));
    if (!grown) return;
    if (dev->drawPath) std::memcpy(grown, dev->drawPath, static_cast<size_t>(dev->drawPathCount) * sizeof(int32_t));
    if (dev->drawPath) KWO_MemFree(dev->drawPath);  // the first push has none
    dev->drawPath = grown;
    dev->drawPathCapacity = cap;
  }
  dev->drawPath[dev->drawPathCount++] = static_cast<int32_t>(id);
}

}  // extern "C"
