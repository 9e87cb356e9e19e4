# The two boot ROMs: our stand-ins assembled from dmg_boot.s and cgb_boot.s, or the user's own images
# named by DMG_BOOT_ROM and CGB_BOOT_ROM (read where they are, never copied). Either way the images go
# under "bios/" in the program's output folder, where the runtime looks by default, and the translator
# turns each into its boot-ROM build.
#
# Run as a script (cmake -DIMAGE=... -DSIZE=... -P boot.cmake) it checks one assembled stand-in: the
# exact size, and the unmapping write LDH (0x50),A as the last instruction at 0x00FE.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${IMAGE}" bytes HEX)
  string(LENGTH "${bytes}" digits)
  math(EXPR size "${digits} / 2")
  if(NOT size EQUAL SIZE)
    message(FATAL_ERROR "${IMAGE}: ${size} bytes, expected ${SIZE}")
  endif()
  string(SUBSTRING "${bytes}" 508 4 last)
  if(NOT last STREQUAL "e050")
    message(FATAL_ERROR "${IMAGE}: 0x00FE holds ${last}, not the unmapping write e050")
  endif()
  return()
endif()

set(VELKORA_BIOS_DIR ${CMAKE_BINARY_DIR}/bios)

# velkora_boot_image(<dmg|cgb> <size> <user option value>) sets VELKORA_<MODEL>_BOOT_IMAGE to the image
# the build uses and adds the rule that places it under bios/.
function(velkora_boot_image model size user_image)
  string(TOUPPER ${model} upper)
  set(placed ${VELKORA_BIOS_DIR}/${model}_boot.bin)
  if(user_image)
    if(NOT EXISTS "${user_image}")
      message(FATAL_ERROR "${upper}_BOOT_ROM names a missing file: ${user_image}")
    endif()
    get_filename_component(image "${user_image}" ABSOLUTE)
    # A link, so the user's image stays where it is.
    add_custom_command(
      OUTPUT ${placed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VELKORA_BIOS_DIR}
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${image} ${placed}
      DEPENDS ${image}
      COMMENT "Linking the user's ${upper} boot ROM into bios/"
      VERBATIM)
  else()
    set(image ${CMAKE_CURRENT_BINARY_DIR}/${model}_boot.bin)
    sm83_assemble(OUTPUT ${image} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${model}_boot.s MAKEBIN_FLAGS -p)
    add_custom_command(
      OUTPUT ${placed}
      COMMAND ${CMAKE_COMMAND} -DIMAGE=${image} -DSIZE=${size} -P ${CMAKE_CURRENT_SOURCE_DIR}/boot.cmake
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VELKORA_BIOS_DIR}
      COMMAND ${CMAKE_COMMAND} -E copy ${image} ${placed}
      DEPENDS ${image} ${CMAKE_CURRENT_SOURCE_DIR}/boot.cmake
      COMMENT "Checking the stand-in ${upper} boot ROM and placing it in bios/"
      VERBATIM)
  endif()
  set(VELKORA_${upper}_BOOT_IMAGE ${image} PARENT_SCOPE)
  set(VELKORA_${upper}_BOOT_PLACED ${placed} PARENT_SCOPE)
endfunction()

velkora_boot_image(dmg 256 "${DMG_BOOT_ROM}")
velkora_boot_image(cgb 2304 "${CGB_BOOT_ROM}")
add_custom_target(boot_roms ALL DEPENDS ${VELKORA_DMG_BOOT_PLACED} ${VELKORA_CGB_BOOT_PLACED})

# What the boot tests need: the two images, built first.
add_library(velkora_boot_images INTERFACE)
add_dependencies(velkora_boot_images boot_roms)
if(DMG_BOOT_ROM OR CGB_BOOT_ROM)
  set(standins 0)
else()
  set(standins 1)
endif()
target_compile_definitions(velkora_boot_images INTERFACE
  VELKORA_DMG_BOOT_IMAGE="${VELKORA_DMG_BOOT_IMAGE}" VELKORA_CGB_BOOT_IMAGE="${VELKORA_CGB_BOOT_IMAGE}"
  VELKORA_BOOT_STANDINS=${standins})
