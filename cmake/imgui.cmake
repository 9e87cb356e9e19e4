# The UI library: Debian's libimgui-dev (1.86) with its SDL platform back end as shipped compiled, and its
# OpenGL renderer back end compiled here from the source the package ships, for OpenGL ES 2.0 ("#version
# 100"): the packaged object is built for desktop GL with its own loader. The target velkora_imgui comes
# before the packaged archive on every link line, so its renderer object is the one that is linked.
if(NOT TARGET velkora_imgui)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
  find_path(VELKORA_IMGUI_BACKEND_SOURCES imgui_impl_opengl3.cpp
            PATHS /usr/share/doc/libimgui-dev/examples/backends NO_DEFAULT_PATH REQUIRED)
  find_path(VELKORA_IMGUI_BACKEND_HEADERS imgui_impl_sdl.h PATHS ${IMGUI_INCLUDE_DIRS} PATH_SUFFIXES backends
            REQUIRED)
  find_library(VELKORA_GLESV2_LIBRARY GLESv2 REQUIRED)
  add_library(velkora_imgui STATIC ${VELKORA_IMGUI_BACKEND_SOURCES}/imgui_impl_opengl3.cpp)
  target_compile_definitions(velkora_imgui PRIVATE IMGUI_IMPL_OPENGL_ES2)
  target_include_directories(velkora_imgui SYSTEM PUBLIC ${IMGUI_INCLUDE_DIRS} ${VELKORA_IMGUI_BACKEND_HEADERS})
  find_package(SDL2 REQUIRED)
  target_link_libraries(velkora_imgui PUBLIC PkgConfig::IMGUI SDL2::SDL2 ${VELKORA_GLESV2_LIBRARY})
endif()
