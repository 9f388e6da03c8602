# RENDER_SVG over librsvg, rendering through cairo; zlib reads the document
# (plain or gzip-compressed) for the checks made before librsvg sees it.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)
kwo_add_module(kwo_svg SOURCES kwo_svg/kwo_svg.cpp LIBS PkgConfig::RSVG ZLIB::ZLIB)
