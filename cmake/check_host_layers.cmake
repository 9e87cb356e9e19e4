# Checks the host's layer order: every folder of HOST_DIR includes headers only from folders below it in
# LAYERS (lowest first). Includes are matched by header name, so `#include "x.h"`, `"app/x.h"` and
# `"../app/x.h"` all count. Also refused: a folder that is not in the order, a header name found in two
# folders (its includes would be ambiguous) and a source file directly in HOST_DIR.
#
#   cmake -DHOST_DIR=<host folder> -DLAYERS="files;audio;..." -P check_host_layers.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT HOST_DIR OR NOT LAYERS)
  message(FATAL_ERROR "check_host_layers: HOST_DIR and LAYERS are required")
endif()
string(REPLACE "," ";" LAYERS "${LAYERS}")
list(JOIN LAYERS " < " order)

set(problems "")

file(GLOB entries RELATIVE ${HOST_DIR} ${HOST_DIR}/*)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${HOST_DIR}/${entry})
    if(NOT entry IN_LIST LAYERS)
      list(APPEND problems "host folder ${entry} is not in the layer order ${order}")
    endif()
  elseif(entry MATCHES "\\.(c|cc|cpp|h|hpp)$")
    list(APPEND problems "${entry} sits directly in the host folder; it belongs in one of its folders")
  endif()
endforeach()

# Which folder owns each header name.
set(rank 0)
foreach(layer IN LISTS LAYERS)
  file(GLOB_RECURSE headers RELATIVE ${HOST_DIR}/${layer} ${HOST_DIR}/${layer}/*.h ${HOST_DIR}/${layer}/*.hpp)
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    if(DEFINED owner_${name})
      list(APPEND problems "header ${name} is in both ${owner_${name}} and ${layer}")
    endif()
    set(owner_${name} ${layer})
    set(rank_${name} ${rank})
  endforeach()
  set(rank_of_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

foreach(layer IN LISTS LAYERS)
  file(GLOB_RECURSE sources RELATIVE ${HOST_DIR} ${HOST_DIR}/${layer}/*.h ${HOST_DIR}/${layer}/*.hpp
       ${HOST_DIR}/${layer}/*.c ${HOST_DIR}/${layer}/*.cc ${HOST_DIR}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${HOST_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
      get_filename_component(name ${included} NAME)
      if(DEFINED rank_${name} AND rank_${name} GREATER rank_of_${layer})
        list(APPEND problems "${source} includes ${name} from ${owner_${name}}, a folder above ${layer}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The host's layer order ${order} is broken:\n  ${text}")
endif()
