# The card routines of the GL plug-in (buffer objects, programs, framebuffer
# filtering, texture formats); the plug-in's CMakeLists includes this list
# and the unit tests compile the same files against the off-screen context.
set(GL_RENDER_CARD_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gl_ext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gl_test_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gl_card_buffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gl_card_shader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gl_card_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gl_card_readback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gl_card_texture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gl_card_tiles.cpp)
