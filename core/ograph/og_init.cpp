// Start-up of the object-graphics classes and the first-use step of objects
// restored from a save file.
#include "kwo/og_font.h"
#include "og_util.h"

void og_component_init();
void og_descriptor_init();
void og_container_init();
void og_palette_init();
void og_pattern_init();
void og_tess_init();
void og_dataobj_init();
void og_dataobj_filter_init();
void og_shader_init();
void og_srcdest_init();
void og_graphic_init();
void og_light_init();
void op_primitives_init();
void vol_init();
void an_contour_init();
void an_contour_obj_init();
void og_model_init();
void og_draw_init();
void og_select_init();
void og_view_init();
void og_view_group_init();
void og_scene_init();
void og_buffer_init();
void og_vrml_init();
void og_window_init();
void og_toolwin_init();
void og_clipboard_init();
void og_pdf_init();
void og_printer_init();
void og_font_init();
void og_symbol_init();
void roi_init();
void an_text_init();
void an_axis_init();
void og_query_init();
void og_devinfo_init();
void an_axis_format_init();
void og_descriptor_restore(KWO_HEAPVAR *hv);
void og_savecheck_init();

namespace og {

void settle_restored(KWO_HEAPVAR *hv) {
  if (!hv || !(hv->flags & KWO_HV_RESTORED)) return;
  // The stamp written by INIT stays as saved: no field changed since the
  // first stamped version, so there is nothing to upgrade.
  if (KWO_ogIsA(hv->id, "KWOITCOMPONENT")) {
    // Descriptors live by the registry, not by reference counts.
    KWO_HVID cont = *ref(hv, "PROPERTYDESCRIPTORS");
    if (KWO_HEAPVAR *c = KWO_ogObject(cont)) {
      KWO_VARIABLE one{};
      one.type = TYP_LONG;
      one.value.l = 1;
      KWO_VARIABLE *argv[1] = {&one};
      std::string argk = argk_of({"", "ALL"});
      KWO_VARIABLE *res = nullptr;
      KWO_ObjCallMethodByString("Get", c->id, &res, 1, argv, argk.data());
      Tmp guard(res);
      if (res && res->type == TYP_OBJREF)
        for (KWO_HVID d : objrefs(res))
          if (KWO_HEAPVAR *dv = KWO_ogObject(d)) dv->flags |= KWO_HV_EXEMPT;
    }
  }
  og_descriptor_restore(hv);
  if (KWO_ogIsA(hv->id, "KWOGRCONTAINER")) igContainerRestoreFlags(hv);
  hv->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
}

}  // namespace og

extern "C" void KWO_igInitialize(void) {
  static bool done = false;
  if (done) return;
  done = true;
  og_component_init();
  og_descriptor_init();
  og_container_init();
  og_palette_init();
  og_pattern_init();
  og_tess_init();
  og_dataobj_init();
  og_dataobj_filter_init();
  og_shader_init();
  og_srcdest_init();
  og_graphic_init();
  og_light_init();
  op_primitives_init();
  vol_init();
  an_contour_init();
  an_contour_obj_init();
  og_model_init();
  og_draw_init();
  og_select_init();
  og_view_init();
  og_view_group_init();
  og_scene_init();
  og_buffer_init();
  og_vrml_init();
  og_window_init();
  og_toolwin_init();
  og_clipboard_init();
  og_pdf_init();
  og_printer_init();
  og_font_init();
  og_symbol_init();
  an_axis_format_init();
  roi_init();
  an_text_init();
  an_axis_init();
  og_query_init();
  og_devinfo_init();
  og_savecheck_init();
  // The session-reset functions of the destination and graphic classes are
  // registered here as those classes arrive.
  igFontRegisterReset();
}
