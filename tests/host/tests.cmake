# The host's tests: unit tests of the start-up options, pacing, dumps, input automation and save files
# linked against host_app, and process tests that run the built program itself.
velkora_test_dir(host unit DISPLAY host_app velkora_game_images velkora_boot_images)
target_compile_definitions(host_tests PRIVATE VELKORA_PROGRAM="$<TARGET_FILE:velkora>")
add_dependencies(host_tests velkora)
