// Start-up of the object-graphics primitives: their classes' methods and
// the routines they export to the language.
void op_normals_init();
void op_polygon_init();
void op_polyline_init();
void op_image_init();
void op_plot_init();
void op_surface_init();

void op_primitives_init() {
  op_normals_init();
  op_polygon_init();
  op_polyline_init();
  op_image_init();
  op_plot_init();
  op_surface_init();
}
