# The video module over FFmpeg: demuxing and decoding, encoding and muxing,
# scaling and sample conversion.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil libswresample)
kwo_add_module(kwo_video SOURCES kwo_video/kwo_video.cpp LIBS PkgConfig::FFMPEG)
