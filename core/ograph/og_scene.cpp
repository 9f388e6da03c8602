// KWOgrScene: the top of a graphics tree. Before its views draw it decides
// whether the destination must be cleared (colour, and depth where views
// leave parts of it to others) and clears it in its erase colour.
#include <cstring>

#include "kwo/og_dest.h"
#include "kwo/og_draw.h"
#include "kwo/og_view.h"
#include "og_view_util.h"

namespace {

// Holds the property list, lifecycle methods and draw step of the KWOGRSCENE class. INIT,
// SETPROPERTY and GETPROPERTY share one property list and the table kept here, which stays null
// until og_scene_init builds it. DRAW asks igSceneEraseNeeded what the visible children leave
// uncovered, clears the destination if needed, and only then draws those children.
KWO_OG_TABLE *g_table = nullptr;

int set_color(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  return og_view::set_color(og::ref(s, "COLOR"), v, call) ? 1 : 0;
}
int set_transparent(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *og::lng(s, "TRANSPARENT") = static_cast<KWO_LONG>(og::long64_of(v));
  return 1;
}
KWO_VARIABLE *get_color(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *c = og_view::color_copy(*og::ref(s, "COLOR"));
  // A scene without a colour to copy answers LONG -1, so the caller gets a value either way.
  return c ? c : KWO_GettmpLong(-1);
}
KWO_VARIABLE *get_transparent(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "TRANSPARENT"));
}

const KWO_OG_PROP g_props[] = {{"COLOR", 7, set_color, get_color},
                               {"TRANSPARENT", 7, set_transparent, get_transparent},
                               {nullptr, 0, nullptr, nullptr}};
const char *const g_all_tags[] = {"COLOR", "COMPONENT_VERSION", "HIDE", "NAME", "PARENT", "TRANSPARENT", nullptr};

// Shared by the CLEANUP method and the steps handed to init_class. The colour goes first, while
// the scene's own fields are still there to read.
void scene_cleanup(KWO_HEAPVAR *s) {
  og_view::drop_color(og::ref(s, "COLOR"));
  igContainerCleanup(s);
}

void scene_fields(KWO_HEAPVAR *s) {
  *og::ref(s, "COLOR") = 0;
  *og::i16(s, "KWOGRSCENEVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *og::lng(s, "TRANSPARENT") = 0;
}
void scene_keywords(KWO_HEAPVAR *s, KWO_OG_CALL *call) { KWO_ogApply(call, s, g_props); }

const og_view::Descriptor g_descriptors[] = {
    {"COLOR", "Background color", itPropColor, 0, 1, 0, "Erase color", ""},
    {"TRANSPARENT", "Transparent", itPropBoolean, 0, 1, 0, "Skip erase", ""},
};

KWO_VARIABLE *scene_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  // The 2 is the number of entries in g_descriptors and has to change with it.
  const og_view::InitSteps steps{scene_fields, g_descriptors, 2, scene_keywords, "COLOR", scene_cleanup};
  return og_view::init_class(argc, argv, argk, g_table, steps);
}

void scene_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  og_view::with_call(argc, argv, argk, g_table, KWO_OG_SET, [](KWO_HEAPVAR *s, KWO_OG_CALL *call) {
    KWO_ogApply(call, s, g_props);
    igContainerSetProperty(s, call, MSG_LONGJMP);
    // Comes last, so the scene's own properties and the container's have both been applied before
    // an error can jump out.
    KWO_ogRaise(call, MSG_LONGJMP);
  });
}

void scene_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  og_view::with_call(argc, argv, argk, g_table, KWO_OG_GET, [](KWO_HEAPVAR *s, KWO_OG_CALL *call) {
    igContainerGetProperty(s, call);
    KWO_ogAnswer(call, s, g_props);
    if (KWO_VARIABLE *all = KWO_ogKw(call, "ALL")) KWO_VarCopy(KWO_ogAll(call, s, g_all_tags), all);
  });
}

void scene_cleanup_method(int, KWO_VARIABLE *argv[], char *) { scene_cleanup(KWO_ogSelf(argv[0])); }

bool scene_accepts(KWO_HVID id) {
  // A container passes only if it is not also a graphics component; views and view groups pass on
  // their own class, before that test.
  return KWO_ogIsA(id, "KWOGRVIEW") || KWO_ogIsA(id, "KWOGRVIEWGROUP") ||
         (KWO_ogIsA(id, "KWO_CONTAINER") && !KWO_ogIsA(id, "KWOGRCOMPONENT"));
}
void scene_add(int argc, KWO_VARIABLE *argv[], char *argk) {
  og_view::add_checked(argc, argv, argk, scene_accepts, "KWOgrViewGroup or KWOgrView or KWO_Container");
}

void scene_draw(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  KWO_HEAPVAR *dest = og_view::dest_arg(argc, argv);
  int erase = 0, depth = 0;
  igSceneEraseNeeded(self, dest, &erase, &depth);
  // TRANSPARENT suppresses the clear alone; the children are drawn either way.
  if ((erase || depth) && !*og::lng(self, "TRANSPARENT")) {
    igColor rec{};
    const bool has = og_view::color_record(*og::ref(self, "COLOR"), &rec);
    KWO_igSrcDestSetColor(dest, has ? &rec : nullptr);
    const float *cd = static_cast<float *>(KWO_ogTag(dest, "CLIENTDIMENSIONS"));
    // Client dimensions are floats and lose their fraction here: 640.5 by 480 clears {0, 0, 640,
    // 480}.
    const int32_t r[4] = {0, 0, static_cast<int32_t>(cd[0]), static_cast<int32_t>(cd[1])};
    igSrcDestClear(dest, r, depth);
  }
  // Drops the scene from the arguments, so the destination comes first for the children.
  igContainerDrawChildren(self, argc - 1, argv + 1, argk);
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(scene_init), "KWOGRSCENE::INIT", 1, 1, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(scene_setproperty), "KWOGRSCENE::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(scene_getproperty), "KWOGRSCENE::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(scene_cleanup_method), "KWOGRSCENE::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(scene_add), "KWOGRSCENE::ADD", 2, 2, OG_KW, nullptr},
    {OG_FN(scene_draw), "KWOGRSCENE::DRAW", 2, 2, 0, nullptr},
};

}  // namespace

extern "C" void igSceneEraseNeeded(KWO_HEAPVAR *scene, KWO_HEAPVAR *dest, int *erase, int *clear_depth) {
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  const uint32_t f = dev ? dev->flags : 0;
  // Tested before the instance flag, so a banded device is cleared even when both are set.
  if (f & KWO_DS_BANDED) {
    *erase = *clear_depth = 1;
    return;
  }
  if (f & KWO_DS_INSTANCE) {
    *erase = *clear_depth = 0;
    return;
  }
  const float *cd = static_cast<float *>(KWO_ogTag(dest, "CLIENTDIMENSIONS"));
  int counted = 0;
  for (KWO_HEAPVAR *child : og_view::visible_children(scene)) {
    const bool view = KWO_ogIsA(child->id, "KWOGRVIEW") != 0;
    // Only an opaque view can make the clear needless. Transparent views and other children, view
    // groups included, are counted without looking at their extent.
    if (view && *og::lng(child, "TRANSPARENT") == 0) {
      float vp[4];
      KWO_igViewGetViewport(child, dest, vp, 0);
      // The viewport is x, y, width, height. On a 640 by 480 destination {0, 0, 640, 480} covers
      // everything and ends the search, overriding children already counted; {0, 0, 320, 480}
      // fails because 640 > 320.
      if (vp[0] <= 0 && vp[1] <= 0 && cd[0] <= vp[0] + vp[2] && cd[1] <= vp[1] + vp[3]) {
        *erase = *clear_depth = 0;
        return;
      }
      // A partial opaque view is not counted: alone it gives erase 1 and depth 0, and a
      // transparent view beside it turns depth to 1.
      continue;
    }
    counted++;
  }
  *erase = 1;
  *clear_depth = counted > 0 ? 1 : 0;
}

void og_scene_init() {
  const KWO_OG_PROP *lists[] = {g_props, igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRSCENE", lists, 3);
  og::register_table("KWOGRSCENE", g_table);
  // The second argument separates functions (1) from procedures (0).
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
