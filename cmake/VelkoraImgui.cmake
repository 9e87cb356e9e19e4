# The user-interface library: Debian's libimgui-dev ships the core as a static library and the SDL2 and
# OpenGL back ends only as sources, so the two back ends are compiled here, for OpenGL ES 2.0.
include_guard(GLOBAL)
if(NOT TARGET velkora_imgui)
  find_package(SDL2 REQUIRED)
  find_library(VELKORA_IMGUI_LIBRARY imgui REQUIRED)
  # Debian builds the library against the shared stb (its font rasteriser and rectangle packer).
  find_library(VELKORA_STB_LIBRARY stb REQUIRED)
  find_path(VELKORA_IMGUI_INCLUDE imgui.h PATH_SUFFIXES imgui REQUIRED)
  set(VELKORA_IMGUI_BACKENDS /usr/share/doc/libimgui-dev/examples/backends CACHE PATH
      "Folder of the user-interface library's back-end sources")
  add_library(velkora_imgui STATIC
    ${VELKORA_IMGUI_BACKENDS}/imgui_impl_sdl.cpp
    ${VELKORA_IMGUI_BACKENDS}/imgui_impl_opengl3.cpp)
  target_include_directories(velkora_imgui SYSTEM PUBLIC ${VELKORA_IMGUI_INCLUDE} ${VELKORA_IMGUI_INCLUDE}/backends)
  target_compile_definitions(velkora_imgui PUBLIC IMGUI_IMPL_OPENGL_ES2)
  find_library(VELKORA_GLESV2_FOR_UI GLESv2 REQUIRED)
  target_link_libraries(velkora_imgui PUBLIC ${VELKORA_IMGUI_LIBRARY} ${VELKORA_STB_LIBRARY} SDL2::SDL2 ${VELKORA_GLESV2_FOR_UI} ${CMAKE_DL_LIBS})
endif()
