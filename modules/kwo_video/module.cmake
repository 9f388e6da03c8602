kwo_add_module(kwo_video SOURCES kwo_video/kwo_video.cpp)
