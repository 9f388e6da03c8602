kwo_add_module(kwo_mrsid SOURCES kwo_mrsid/kwo_mrsid.cpp)
