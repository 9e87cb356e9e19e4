# The host's tests, one executable per host folder (host_files_tests, ..., host_app_tests), each linked
# against the whole host so its fixtures can boot the stand-in game; the app folder's process tests run
# the built program itself.
add_library(host_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/host_test_env.cpp)
target_include_directories(host_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support)
target_compile_options(host_test_support PRIVATE ${VELKORA_WARNINGS})
target_link_libraries(host_test_support PUBLIC host_app velkora_game_images velkora_boot_images GTest::gtest)

foreach(folder files audio video input net debug ui app)
  velkora_test_dir(host/${folder} unit host_test_support)
endforeach()
# The patch reader's tests make their patches with the writer of the patch tool.
target_link_libraries(host_files_tests PRIVATE bps_writer)
target_compile_definitions(host_app_tests PRIVATE VELKORA_PROGRAM="$<TARGET_FILE:velkora>")
add_dependencies(host_app_tests velkora)
# The picture, menu and overlay window tests keep their screenshots in test-artifacts/ for a person to
# look at after a run: the folder is the build's own, made here and removed by its clean.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-artifacts)
set_property(DIRECTORY APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${CMAKE_BINARY_DIR}/test-artifacts)
# The menu's and the overlay's window tests keep their screenshots under the build folder.
target_compile_definitions(host_ui_tests PRIVATE VELKORA_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                 VELKORA_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")

# The layer order of the host's folders (host/CMakeLists.txt): the real tree passes, and a small tree in
# which a lower folder includes a higher one's header (and a folder outside the order) is refused.
string(REPLACE ";" "," host_layers "${VELKORA_HOST_LAYERS}")
add_test(NAME HostLayers.IncludesOnlyDownward
         COMMAND ${CMAKE_COMMAND} -DHOST_DIR=${PROJECT_SOURCE_DIR}/host -DLAYERS=${host_layers}
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_host_layers.cmake)
add_test(NAME HostLayers.UpwardIncludeAndUnknownFolderAreRefused
         COMMAND ${CMAKE_COMMAND} -DHOST_DIR=${CMAKE_CURRENT_LIST_DIR}/layers -DLAYERS=files,audio,app
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_host_layers.cmake)
set_tests_properties(HostLayers.IncludesOnlyDownward PROPERTIES LABELS unit)
set_tests_properties(HostLayers.UpwardIncludeAndUnknownFolderAreRefused PROPERTIES LABELS unit
  PASS_REGULAR_EXPRESSION "host folder extra is not in the layer order.*files/low.cpp includes high.h from app, a folder above files")
