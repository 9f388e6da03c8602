# The OGC web-service client module over libcurl, OpenSSL and Xerces-C.
find_package(OpenSSL REQUIRED)
kwo_add_module(kwo_ogc
  SOURCES kwo_ogc/kwo_ogc.cpp kwo_ogc/ogc_curl.cpp
  LIBS CURL::libcurl OpenSSL::SSL PkgConfig::XERCESC)
