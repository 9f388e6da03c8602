// Registration of the image routines in the core routine tables.
#include "image/image_int.h"

// Runs the registration functions declared in image_int.h one after another; those of LABEL_REGION
// and MEDIAN each pass a static table to KWO_SysRtnAdd, so dropping a call here leaves that table
// unregistered.
extern "C" void kwo_register_image_routines(void) {
  kwo_image_register_convol();
  kwo_image_register_smooth();
  kwo_image_register_median();
  kwo_image_register_gradient();
  kwo_image_register_rebin();
  kwo_image_register_label_region();
  kwo_image_register_morph();
  kwo_image_register_poly_2d();
  kwo_image_register_hough();
  kwo_image_register_statistics();
  kwo_image_register_morph_distance();
  kwo_image_register_watershed();
  kwo_image_register_thin();
  kwo_image_register_riemann();
}
