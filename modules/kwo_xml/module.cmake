# The XML module over Xerces-C: the module entry and object model, the DOM
# classes and the SAX class.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XERCESC REQUIRED IMPORTED_TARGET xerces-c)
kwo_add_module(kwo_xml
  SOURCES kwo_xml/kwo_xml.cpp kwo_xml/xml_dom.cpp kwo_xml/xml_sax.cpp
  LIBS PkgConfig::XERCESC)
