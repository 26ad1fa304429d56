# Fails when a file of a folder in an ordered list includes a header of a
# folder later in the list: within PARENT, each sub-folder of ORDER (bottom
# first) includes only itself and the sub-folders before it, and PARENT
# holds no other sub-folder and no file of its own.
#
#   cmake -DROOT=<tree> -DPARENT=layer/shader "-DORDER=objects;pixel" -P CheckFolderOrder.cmake
#
# With FORBID instead of PARENT and ORDER, fails when a file under one of
# the folders of DIRS includes a file under FORBID (one folder, or several
# as alternatives a|b):
#
#   cmake -DROOT=<tree> "-DDIRS=bench;tools" -DFORBID=tests -P CheckFolderOrder.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "CheckFolderOrder: ROOT is required")
endif()

set(_faults 0)

if(FORBID)
  if(NOT DIRS)
    message(FATAL_ERROR "CheckFolderOrder: FORBID needs DIRS")
  endif()
  set(_globs "")
  foreach(dir IN LISTS DIRS)
    list(APPEND _globs ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.cc ${ROOT}/${dir}/*.c)
  endforeach()
  file(GLOB_RECURSE _files RELATIVE ${ROOT} ${_globs})
  list(SORT _files)
  foreach(file IN LISTS _files)
    file(STRINGS ${ROOT}/${file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
      if(inc MATCHES "^(${FORBID})/")
        message(SEND_ERROR "${file} includes ${inc}")
        math(EXPR _faults "${_faults} + 1")
      endif()
    endforeach()
  endforeach()
  if(_faults GREATER 0)
    message(FATAL_ERROR "${_faults} include(s) of ${FORBID}/ from ${DIRS}")
  endif()
  message(STATUS "Nothing under ${DIRS} includes ${FORBID}/")
  return()
endif()

if(NOT PARENT OR NOT ORDER)
  message(FATAL_ERROR "CheckFolderOrder: PARENT and ORDER (or FORBID and DIRS) are required")
endif()

file(GLOB_RECURSE _files RELATIVE ${ROOT}/${PARENT} ${ROOT}/${PARENT}/*)
list(SORT _files)
foreach(file IN LISTS _files)
  if(NOT file MATCHES "^([^/]+)/[^/]+$")
    message(SEND_ERROR "${PARENT}/${file} is not in one of the folders ${ORDER}")
    math(EXPR _faults "${_faults} + 1")
    continue()
  endif()
  set(from ${CMAKE_MATCH_1})
  list(FIND ORDER ${from} from_rank)
  if(from_rank LESS 0)
    message(SEND_ERROR "${PARENT}/${from} is not in the folder order ${ORDER}")
    math(EXPR _faults "${_faults} + 1")
    continue()
  endif()
  file(STRINGS ${ROOT}/${PARENT}/${file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    if(NOT inc MATCHES "^${PARENT}/")
      continue()
    endif()
    string(LENGTH "${PARENT}/" _plen)
    string(SUBSTRING "${inc}" ${_plen} -1 _rest)
    if(NOT _rest MATCHES "^([^/]+)/")
      message(SEND_ERROR "${PARENT}/${file} includes ${inc}, outside the folders ${ORDER}")
      math(EXPR _faults "${_faults} + 1")
      continue()
    endif()
    list(FIND ORDER ${CMAKE_MATCH_1} to_rank)
    if(to_rank GREATER from_rank OR to_rank LESS 0)
      message(SEND_ERROR "${PARENT}/${file} includes ${inc}: ${from} may include only the folders before it in ${ORDER}")
      math(EXPR _faults "${_faults} + 1")
    endif()
  endforeach()
endforeach()

if(_faults GREATER 0)
  message(FATAL_ERROR "${_faults} include(s) against the folder order of ${PARENT}")
endif()
message(STATUS "The folders of ${PARENT} include only those before them: ${ORDER}")
