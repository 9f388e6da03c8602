# RENDER_SVG over librsvg, rendering through cairo.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)
kwo_add_module(kwo_svg SOURCES kwo_svg/kwo_svg.cpp LIBS PkgConfig::RSVG)
