# Checks a layer order: every folder of HOST_DIR named in LAYERS (lowest first) includes headers only from
# folders at its own place or below it. Includes are matched by header name, so `#include "x.h"`,
# `"app/x.h"` and `"../app/x.h"` all count. Also refused: a header name found in two folders of the order
# (its includes would be ambiguous) and, unless ONLY_LISTED is set, a folder of HOST_DIR that is not in
# the order and a source file directly in HOST_DIR. A layer may be a nested path ("host/app"); NAME (by
# default "host") names the tree in the messages.
#
#   cmake -DHOST_DIR=<folder> -DLAYERS="files;audio;..." [-DNAME=launcher] [-DONLY_LISTED=ON]
#         -P check_host_layers.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT HOST_DIR OR NOT LAYERS)
  message(FATAL_ERROR "check_host_layers: HOST_DIR and LAYERS are required")
endif()
if(NOT NAME)
  set(NAME host)
endif()
string(REPLACE "," ";" LAYERS "${LAYERS}")
list(JOIN LAYERS " < " order)

set(problems "")

if(NOT ONLY_LISTED)
  file(GLOB entries RELATIVE ${HOST_DIR} ${HOST_DIR}/*)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${HOST_DIR}/${entry})
      if(NOT entry IN_LIST LAYERS)
        list(APPEND problems "${NAME} folder ${entry} is not in the layer order ${order}")
      endif()
    elseif(entry MATCHES "\\.(c|cc|cpp|h|hpp)$")
      list(APPEND problems "${entry} sits directly in the ${NAME} folder; it belongs in one of its folders")
    endif()
  endforeach()
endif()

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
  string(MAKE_C_IDENTIFIER "${layer}" id)
  set(rank_of_${id} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

foreach(layer IN LISTS LAYERS)
  string(MAKE_C_IDENTIFIER "${layer}" id)
  file(GLOB_RECURSE sources RELATIVE ${HOST_DIR} ${HOST_DIR}/${layer}/*.h ${HOST_DIR}/${layer}/*.hpp
       ${HOST_DIR}/${layer}/*.c ${HOST_DIR}/${layer}/*.cc ${HOST_DIR}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${HOST_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
      get_filename_component(name ${included} NAME)
      if(DEFINED rank_${name} AND rank_${name} GREATER rank_of_${id})
        list(APPEND problems "${source} includes ${name} from ${owner_${name}}, a folder above ${layer}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The ${NAME}'s layer order ${order} is broken:\n  ${text}")
endif()
