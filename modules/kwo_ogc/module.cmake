# The OGC web-service client module over libcurl, OpenSSL and Xerces-C.
find_package(OpenSSL REQUIRED)
kwo_add_module(kwo_ogc
  SOURCES kwo_ogc/kwo_ogc.cpp kwo_ogc/ogc_curl.cpp kwo_ogc/ogc_service.cpp kwo_ogc/ogc_wms.cpp
          kwo_ogc/ogc_wcs.cpp
  LIBS CURL::libcurl OpenSSL::SSL PkgConfig::XERCESC)
