# The game's two cartridge images and the colour patch between them.
#
# By default both images are our stand-in game, assembled from velkora.s (monochrome release) and
# velkora_dx.s (colour edition), and "vkradx_v181.bps" is written by our BPS writer from the first to the
# second. VELKORA_IMAGE and VELKORA_DX_PATCH name the user's own image and patch instead; they are read
# where they are, never copied. Either way the colour edition's image that the translator sees is made
# by applying the patch to the monochrome image with the program's own BPS applier, and the monochrome
# image and the patch are placed beside the program in the build output, where a fresh build finds them.
#
# For the rest of the build: VELKORA_MONO_IMAGE, VELKORA_DX_IMAGE and VELKORA_DX_PATCH_FILE (cache
# variables), the target velkora_images, and the interface library velkora_game_images whose users get
# the three paths as compile definitions (and VELKORA_STANDIN_IMAGES, 1 for our stand-ins, 0 for the
# user's files).

set(standin_out ${CMAKE_CURRENT_BINARY_DIR})
set(program_dir ${CMAKE_BINARY_DIR})

if(VELKORA_IMAGE OR VELKORA_DX_PATCH)
  if(NOT VELKORA_IMAGE OR NOT VELKORA_DX_PATCH)
    message(FATAL_ERROR "VELKORA_IMAGE and VELKORA_DX_PATCH go together: the colour edition is made from the "
                        "user's image by the user's patch")
  endif()
  foreach(f VELKORA_IMAGE VELKORA_DX_PATCH)
    if(NOT EXISTS "${${f}}")
      message(FATAL_ERROR "${f} names a missing file: ${${f}}")
    endif()
  endforeach()
  get_filename_component(mono_image "${VELKORA_IMAGE}" ABSOLUTE)
  get_filename_component(dx_patch "${VELKORA_DX_PATCH}" ABSOLUTE)
  get_filename_component(mono_name "${mono_image}" NAME)
  set(place_mono COMMAND ${CMAKE_COMMAND} -E create_symlink ${mono_image} ${program_dir}/${mono_name})
  set(place_patch COMMAND ${CMAKE_COMMAND} -E create_symlink ${dx_patch} ${program_dir}/vkradx_v181.bps)
  set(placed_mono ${program_dir}/${mono_name})
  set(standin_images 0)
else()
  # Monochrome release: MBC1 with battery RAM, 32 banks (512 KiB), 8 KiB of cartridge RAM.
  set(mono_image ${standin_out}/velkora.gb)
  sm83_assemble(OUTPUT ${mono_image}
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/velkora.s
    LINK_FLAGS -b _CODE_1=0x14000 -b _CODE_2=0x24000 -b _CODE_3=0x34000 -b _CODE_12=0xC4000
               -b _CODE_26=0x1A4000 -b _CODE_31=0x1F4000
    MAKEBIN_FLAGS -Z -yN -yt 0x03 -yo 32 -ya 1 -yn VELKORA)
  add_custom_command(OUTPUT ${mono_image} APPEND DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/velkora_game.s)

  # Colour edition: MBC5 with battery RAM, CGB only, 64 banks (1 MiB).
  set(dx_target ${standin_out}/velkora_dx_target.gbc)
  sm83_assemble(OUTPUT ${dx_target}
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/velkora_dx.s
    LINK_FLAGS -b _CODE_1=0x14000 -b _CODE_2=0x24000 -b _CODE_3=0x34000 -b _CODE_5=0x54000
               -b _CODE_12=0xC4000 -b _CODE_26=0x1A4000 -b _CODE_35=0x234000 -b _CODE_40=0x284000
               -b _CODE_58=0x3A4000 -b _CODE_63=0x3F4000
    MAKEBIN_FLAGS -Z -yN -yt 0x1B -yo 64 -ya 1 -yC -yn VELKORADX)
  add_custom_command(OUTPUT ${dx_target} APPEND DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/velkora_game.s)

  set(dx_patch ${standin_out}/vkradx_v181.bps)
  add_custom_command(OUTPUT ${dx_patch}
    COMMAND bps_write ${mono_image} ${dx_target} ${dx_patch}
    DEPENDS bps_write ${mono_image} ${dx_target}
    COMMENT "Writing the stand-in colour patch vkradx_v181.bps"
    VERBATIM)
  set(place_mono COMMAND ${CMAKE_COMMAND} -E copy ${mono_image} ${program_dir}/velkora.gb)
  set(place_patch COMMAND ${CMAKE_COMMAND} -E copy ${dx_patch} ${program_dir}/vkradx_v181.bps)
  set(placed_mono ${program_dir}/velkora.gb)
  set(standin_images 1)
endif()

# The colour edition's image, made from the monochrome image by the patch, as at start-up.
set(dx_image ${standin_out}/velkora_dx.gbc)
add_custom_command(OUTPUT ${dx_image}
  COMMAND bps_patch ${mono_image} ${dx_patch} ${dx_image}
  DEPENDS bps_patch ${mono_image} ${dx_patch}
  COMMENT "Applying vkradx_v181.bps to make the colour edition's image"
  VERBATIM)

set(placed_patch ${program_dir}/vkradx_v181.bps)
add_custom_command(OUTPUT ${placed_mono} ${placed_patch}
  ${place_mono}
  ${place_patch}
  DEPENDS ${mono_image} ${dx_patch}
  COMMENT "Placing the cartridge image and the colour patch beside the program"
  VERBATIM)

add_custom_target(velkora_images ALL DEPENDS ${dx_image} ${placed_mono} ${placed_patch})

set(VELKORA_MONO_IMAGE ${mono_image} CACHE INTERNAL "The monochrome build's cartridge image")
set(VELKORA_DX_IMAGE ${dx_image} CACHE INTERNAL "The colour edition's cartridge image")
set(VELKORA_DX_PATCH_FILE ${dx_patch} CACHE INTERNAL "The colour patch")

add_library(velkora_game_images INTERFACE)
add_dependencies(velkora_game_images velkora_images)
target_compile_definitions(velkora_game_images INTERFACE
  VELKORA_MONO_IMAGE_PATH="${mono_image}" VELKORA_DX_IMAGE_PATH="${dx_image}"
  VELKORA_DX_PATCH_PATH="${dx_patch}" VELKORA_STANDIN_IMAGES=${standin_images})
