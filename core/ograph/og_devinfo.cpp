// Destination queries of the device itself: GETDEVICEINFO asks the device's
// table for its limits and names; GETCONTIGUOUSPIXELS ranks the runs of a
// colour-index map.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "kwo/og_dest.h"
#include "kwo/registry.h"
#include "kwo/structs.h"
#include "og_util.h"

namespace {

// The items in the order they are asked: keyword, item code (-1: the core's
// processor count), kind (0 string, 1 one integer, 2 two integers).
struct Item {
  const char *keyword;
  int code;
  // Kind picks the buffer handed to the device: 0 a 256-byte text, 1 four bytes, 2 eight bytes. It
  // also picks the type of the answer, so a wrong kind here misreads the reply.
  int kind;
};
// A row's position here is its identity elsewhere: the ITEM(n) offsets, kAllOrder and the answers
// array all index by it. It is not the item code; MAX_VIEWPORT_DIMENSIONS sits at position 5 but
// is asked with code 4. Inserting or moving a row means renumbering the other two tables.
const Item kItems[] = {{"NAME", 0, 0},
                       {"NUM_CPUS", -1, 1},
                       {"MAX_NUM_CLIP_PLANES", 5, 1},
                       {"VENDOR", 2, 0},
                       {"VERSION", 1, 0},
                       {"MAX_VIEWPORT_DIMENSIONS", 4, 2},
                       {"MAX_TEXTURE_DIMENSIONS", 3, 2},
                       {"MAX_TILE_DIMENSIONS", 7, 2},
                       {"MAX_FRAGMENT_UNIFORM_COMPONENTS", 8, 1},
                       {"MAX_TEXTURE_IMAGE_UNITS", 9, 1},
                       {"MAX_VERTEX_TEXTURE_IMAGE_UNITS", 13, 1},
                       {"MAX_VERTEX_UNIFORM_COMPONENTS", 10, 1},
                       {"SHADING_LANGUAGE_VERSION", 11, 0},
                       {"MAX_VERTEX_ATTRIBUTES", 12, 1},
                       {"FRAMEBUFFER_OBJECT_EXTENSION", 14, 1},
                       {"VSYNC_CONTROL", 15, 1}};
constexpr int kItemCount = static_cast<int>(sizeof kItems / sizeof kItems[0]);

// Keyword processing fills this block through the byte offsets stored in g_info_kw. The item array
// runs parallel to kItems, so item[i] is the caller's output variable for kItems[i].
struct InfoKw {
  int free_required;
  KWO_VARIABLE *all;
  KWO_VARIABLE *item[kItemCount];
};
// The keyword table holds offsets into an InfoKw, dressed as pointers, not real addresses. This
// lets one static table serve a fresh kw on the stack of each call.
#define IK(f) reinterpret_cast<char *>(offsetof(InfoKw, f))
// ITEM(2) lands two pointers past the start of the item array, which is &kw.item[2], the slot for
// MAX_NUM_CLIP_PLANES.
#define ITEM(i) reinterpret_cast<char *>(offsetof(InfoKw, item) + (i) * sizeof(KWO_VARIABLE *))
// Keyword records in alphabetical order, as keyword processing wants them.
KWO_KWDEF g_info_kw[] = {{"ALL", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, IK(all)},
                         {"FRAMEBUFFER_OBJECT_EXTENSION", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(14)},
                         {"MAX_FRAGMENT_UNIFORM_COMPONENTS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(8)},
                         {"MAX_NUM_CLIP_PLANES", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(2)},
                         {"MAX_TEXTURE_DIMENSIONS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(6)},
                         {"MAX_TEXTURE_IMAGE_UNITS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(9)},
                         {"MAX_TILE_DIMENSIONS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(7)},
                         {"MAX_VERTEX_ATTRIBUTES", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(13)},
                         {"MAX_VERTEX_TEXTURE_IMAGE_UNITS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(10)},
                         {"MAX_VERTEX_UNIFORM_COMPONENTS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(11)},
                         {"MAX_VIEWPORT_DIMENSIONS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(5)},
                         {"NAME", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(0)},
                         {"NUM_CPUS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(1)},
                         {"SHADING_LANGUAGE_VERSION", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(12)},
                         {"VENDOR", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(3)},
                         {"VERSION", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(4)},
                         {"VSYNC_CONTROL", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, ITEM(15)},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef IK
#undef ITEM

// The structure ALL answers: every item but VSYNC_CONTROL, in this order.
const int kAllOrder[] = {14, 8, 2, 6, 9, 7, 13, 10, 11, 5, 0, 1, 12, 3, 4};

// Falls back to 1 when the thread pool state reports no positive count, so NUM_CPUS is never below
// 1.
int cpu_count() {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  return st.hw_ncpu > 0 ? st.hw_ncpu : 1;
}

// One item's value as a temporary; null when the device does not answer.
KWO_VARIABLE *ask(DIST *dist, KWO_DS_CONTEXT *dev, const Item &it) {
  // A negative code is answered from the thread pool without calling the device, so this item does
  // not depend on what the device supports.
  if (it.code < 0) return KWO_GettmpLong(cpu_count());
  if (it.kind == 0) {
    char text[256] = {};
    if (!dist->GetDeviceInfo(dev, it.code, text, sizeof text)) return nullptr;
    // Forces a terminator even if the device filled the whole buffer, which limits a name to 255
    // characters.
    text[sizeof text - 1] = 0;
    return KWO_StrToSTRING(text);
  }
  int32_t v[2] = {0, 0};
  // The size is in bytes: two 32-bit integers for kind 2, one for kind 1.
  if (!dist->GetDeviceInfo(dev, it.code, v, it.kind == 2 ? 8 : 4)) return nullptr;
  if (it.kind == 1) return KWO_GettmpLong(v[0]);
  KWO_VARIABLE *out = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, 0, &out));
  d[0] = v[0];
  d[1] = v[1];
  return out;
}

// Releases the device on every way out.
struct Current {
  KWO_HEAPVAR *dest;
  // Set only after the device has been made current, so a failed acquire leaves nothing for the
  // destructor to release.
  bool held = false;
  ~Current() {
    if (held) igSrcDestSetCurrent(dest, 0, MSG_SUPPRESS, nullptr);
  }
};

void device_info(int argc, KWO_VARIABLE *argv[], char *argk) {
  InfoKw kw;
  // Clearing the block makes a null pointer mean that the keyword was not given, which is the test
  // used below for what to ask and what to store.
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_info_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (!igSrcDestRestore(self)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  if (!dist || !dev) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  // Declared outside the inner block because the answers are still needed after the device has
  // been released.
  og::Tmp answers[kItemCount];
  bool failed = false;
  {
    Current cur{self};
    KWO_MSG_ERRSTATE es{};
    if (!igSrcDestSetCurrent(self, 1, MSG_SUPPRESS, &es)) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
    cur.held = true;
    for (int i = 0; i < kItemCount; ++i) {
      // ALL skips the item with code 15, VSYNC_CONTROL, which is therefore asked only when named
      // by its own keyword. This test must agree with kAllOrder, or the structure would be built
      // from an answer that was never fetched.
      const bool wanted = kw.item[i] || (kw.all && kItems[i].code != 15);
      KWO_VARIABLE *v = wanted && !failed ? ask(dist, dev, kItems[i]) : nullptr;
      if (wanted && !v) failed = true;  // the first refusal ends the asking
      answers[i].v = v;
    }
  }
  // Raised only after the block above has closed, so the device is already released. No output
  // variable has been written yet, so one refused item leaves all of them untouched.
  if (failed) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  // Copying leaves the temporary in answers, so the same value can also go into the ALL structure.
  for (int i = 0; i < kItemCount; ++i)
    if (kw.item[i] && answers[i].v) KWO_VarCopy(answers[i].v, kw.item[i]);
  if (kw.all) {
    std::vector<KWO_VARIABLE *> values;
    std::vector<KWO_IDENT *> names;
    for (int i : kAllOrder) {
      values.push_back(answers[i].v);
      // Values and tag names are pushed in the same pass, which keeps each tag paired with its
      // value.
      names.push_back(KWO_IdentHash(kItems[i].keyword, 0, 0, MSG_LONGJMP, nullptr));
    }
    og::Tmp all(KWO_StructBuildFromValues(values.data(), static_cast<int>(values.size()), nullptr, names.data(),
                                          static_cast<int>(values.size()), 0, 1));
    KWO_VarCopy(all.v, kw.all);
  }
}

// Runs of a colour-index map: consecutive entries whose device indexes step
// by one either way; the runs ranked longest first (earlier first on ties),
// every entry of a run given its rank.
KWO_VARIABLE *contiguous_pixels(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (!igSrcDestRestore(self)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  const int32_t colors = dev && dev->nColors > 0 ? dev->nColors : 0;
  KWO_VARIABLE *out = nullptr;
  auto *r = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, colors > 0 ? colors : 1, KWO_ARR_INI_ZERO, &out));
  // Without a usable index map the zero-filled result goes back as it is, with no error.
  if (!dev || !dev->colorIndexMap || dev->indexMapCount <= 0) return out;
  const int32_t n = std::min({dev->indexMapCount, 256, colors > 0 ? colors : dev->indexMapCount});
  struct Run {
    int32_t start, length;
  };
  std::vector<Run> runs;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t step = i ? dev->colorIndexMap[i] - dev->colorIndexMap[i - 1] : 0;
    // Entry 0 always opens a run, so runs.back() exists whenever a later entry extends one. The
    // direction may turn within a run: indexes 5, 6, 5 make one run of three. A repeated index has
    // step 0 and starts a new run.
    if (i && (step == 1 || step == -1))
      ++runs.back().length;
    else
      runs.push_back({i, 1});
  }
  // Runs were collected by rising start, so a stable sort on length alone keeps the earlier of two
  // equal runs first.
  std::stable_sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.length > b.length; });
  // For the indexes 9, 3, 2, 5, 6, 7 the runs have lengths 1, 2 and 3, which rank 2, 1 and 0, so
  // the result begins 2, 1, 1, 0, 0, 0.
  for (size_t rank = 0; rank < runs.size(); ++rank)
    for (int32_t k = 0; k < runs[rank].length; ++k) r[runs[rank].start + k] = static_cast<KWO_LONG>(rank);
  return out;
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(contiguous_pixels), "KWOGRSRCDEST::GETCONTIGUOUSPIXELS", 1, 1, 0, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(device_info), "KWOGRSRCDEST::GETDEVICEINFO", 1, 1, OG_KW, nullptr},
};

}  // namespace

void og_devinfo_init() {
  // The second argument tells functions (1) from procedures (0), which is why the two tables are
  // registered separately. The counts come from the array sizes, so a new row needs no change
  // here.
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
