# Assembling SM83 sources with sdcc's tools.
#
# sm83_assemble(OUTPUT <file> SOURCES <.s files...> [LINK_FLAGS <sdldgb flags...>]
#               [MAKEBIN_FLAGS <makebin flags...>])
# Assembles each source with sdasgb, links them with sdldgb into an Intel HEX file and turns that into
# OUTPUT with makebin. The flags are passed as given (for a raw binary: MAKEBIN_FLAGS -p; for a
# cartridge: -Z -yN -yt ... ).
find_program(SDASGB sdasgb REQUIRED)
find_program(SDLDGB sdldgb REQUIRED)
find_program(MAKEBIN makebin REQUIRED)

function(sm83_assemble)
  cmake_parse_arguments(A "" "OUTPUT" "SOURCES;LINK_FLAGS;MAKEBIN_FLAGS" ${ARGN})
  get_filename_component(stem ${A_OUTPUT} NAME_WE)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${stem}.sm83)
  set(rels)
  set(cmds)
  foreach(src ${A_SOURCES})
    get_filename_component(src_abs ${src} ABSOLUTE)
    get_filename_component(name ${src} NAME_WE)
    list(APPEND rels ${work}/${name}.rel)
    list(APPEND cmds COMMAND ${SDASGB} -plosgff ${work}/${name}.rel ${src_abs})
    list(APPEND deps ${src_abs})
  endforeach()
  add_custom_command(
    OUTPUT ${A_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
    ${cmds}
    COMMAND ${SDLDGB} -n -i ${A_LINK_FLAGS} ${work}/${stem}.ihx ${rels}
    COMMAND ${MAKEBIN} ${A_MAKEBIN_FLAGS} ${work}/${stem}.ihx ${A_OUTPUT}
    DEPENDS ${deps}
    COMMENT "Assembling ${stem}"
    VERBATIM)
endfunction()
