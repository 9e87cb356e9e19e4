# Running the SM83 translator (tools/translator) on an image at build time: include(translate), then
# call sm83_translate() as below.
#
# sm83_translate(<target>
#                IMAGE <file>          image to translate (may itself be a build output)
#                PREFIX <name>         build prefix: velkora, velkora_dx, dmg_boot, cgb_boot, a test name
#                MODE GAME|BOOT|TEST   GAME: hooks CP 0xC0 at bank 0 address 0x327E and translates the
#                                      OAM-DMA routine that the game keeps at 0xFFA0 in high RAM;
#                                      BOOT: a boot-ROM build; TEST: a cartridge image with no hooks
#                [HOOKS <B:AAAA:VV>...]          replaces the mode's hooked immediate operands
#                [HRAM_ROUTINE <AAAA:BYTES>]     replaces the GAME mode's high-RAM routine
#                [HRAM_BANKS <b>...]             banks the high-RAM routine is translated for (default 0)
#                [PROFILE <file>...]             extra entry points (interp_fallbacks.log lines, hot-site
#                                                report lines, or "bank addr" pairs)
#                [UNITS <n>]                     translation units (default 4)
#                [SOURCES_VAR <var>])            receives the generated .cpp files
#
# Writes the build into ${CMAKE_CURRENT_BINARY_DIR}/<target>_gen (never into the source tree) and
# makes <target> a static library of it, linked to gbrt, with that folder on its public include path
# so users include "<prefix>_build.h" (entry functions and the entry loop <prefix>_dispatch) and
# "<prefix>_image.h" (the image's size, CRC-32 and SHA-256). Generated code builds without -Werror.
set(SM83_GAME_HOOKS "0:327E:C0")
set(SM83_GAME_HRAM_ROUTINE "FFA0:3EA1E0463E283D20FDC9")

function(sm83_translate target)
  cmake_parse_arguments(T "" "IMAGE;PREFIX;MODE;HRAM_ROUTINE;UNITS;SOURCES_VAR" "HOOKS;HRAM_BANKS;PROFILE" ${ARGN})
  if(NOT T_IMAGE OR NOT T_PREFIX OR NOT T_MODE)
    message(FATAL_ERROR "sm83_translate(${target}): IMAGE, PREFIX and MODE are required")
  endif()
  if(NOT T_UNITS)
    set(T_UNITS 4)
  endif()
  set(args --image ${T_IMAGE} --prefix ${T_PREFIX} --units ${T_UNITS})
  if(T_MODE STREQUAL "BOOT")
    list(APPEND args --mode boot)
  elseif(T_MODE STREQUAL "GAME")
    list(APPEND args --mode game)
    if(NOT DEFINED T_HOOKS)
      set(T_HOOKS ${SM83_GAME_HOOKS})
    endif()
    if(NOT T_HRAM_ROUTINE)
      set(T_HRAM_ROUTINE ${SM83_GAME_HRAM_ROUTINE})
    endif()
  elseif(T_MODE STREQUAL "TEST")
    list(APPEND args --mode game)
  else()
    message(FATAL_ERROR "sm83_translate(${target}): MODE must be GAME, BOOT or TEST")
  endif()
  foreach(h ${T_HOOKS})
    list(APPEND args --hook ${h})
  endforeach()
  if(T_HRAM_ROUTINE)
    list(APPEND args --hram-routine ${T_HRAM_ROUTINE})
    if(T_HRAM_BANKS)
      string(REPLACE ";" "," banks "${T_HRAM_BANKS}")
      list(APPEND args --hram-banks ${banks})
    endif()
  endif()
  foreach(p ${T_PROFILE})
    list(APPEND args --profile ${p})
  endforeach()

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_gen)
  set(generated ${out}/${T_PREFIX}_dispatch.cpp)
  math(EXPR last "${T_UNITS} - 1")
  foreach(u RANGE ${last})
    list(APPEND generated ${out}/${T_PREFIX}_unit_${u}.cpp)
  endforeach()
  add_custom_command(
    OUTPUT ${generated} ${out}/${T_PREFIX}_build.h ${out}/${T_PREFIX}_image.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND $<TARGET_FILE:sm83_translate> ${args} --out ${out}
    COMMAND ${CMAKE_COMMAND} -E touch ${generated} ${out}/${T_PREFIX}_build.h ${out}/${T_PREFIX}_image.h
    DEPENDS sm83_translate ${T_IMAGE} ${T_PROFILE}
    COMMENT "Translating ${T_PREFIX} from ${T_IMAGE}"
    VERBATIM)
  add_library(${target} STATIC ${generated})
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC gbrt)
  # Generated code: no warnings, moderate optimisation (its switches are large).
  target_compile_options(${target} PRIVATE -w -O2)
  if(T_SOURCES_VAR)
    set(${T_SOURCES_VAR} ${generated} PARENT_SCOPE)
  endif()
endfunction()
