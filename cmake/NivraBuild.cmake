# Build-wide settings: language level, warnings, tree kind, test and
# deliverable helpers.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

option(NIVRA_WERROR "Treat warnings as errors" OFF)
option(NIVRA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(NIVRA_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(NIVRA_M32_TREE ON)
  set(NIVRA_HOST_TREE OFF)
else()
  set(NIVRA_M32_TREE OFF)
  set(NIVRA_HOST_TREE ON)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# GCC 12's -Wrestrict fires falsely on std::string concatenation at -O3
# (the optimised bench tree); it is off there for that compiler only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
if(NIVRA_WERROR)
  add_compile_options(-Werror)
endif()
if(NIVRA_FUZZ)
  # Coverage for libFuzzer in every library; only fuzz targets link the
  # fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
                      -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage_ignore.txt)
  add_link_options(-fsanitize=address,undefined)
endif()
if(NIVRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Everything lives below the repository root; sources include
# "platform/...", "miniport/..." and shared records as "nivra/...".
include_directories(${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)

# GoogleTest is built from the sources that libgtest-dev ships, so that the
# 32-bit and sanitizer trees get a matching build.
macro(nivra_setup_gtest)
  set(NIVRA_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${NIVRA_GTEST_SRC} ${CMAKE_BINARY_DIR}/_gtest EXCLUDE_FROM_ALL SYSTEM)
  include(GoogleTest)
endmacro()

# nivra_add_child_directories()
# Adds every folder below the current one that has a CMakeLists.txt, in
# name order (a macro: the folders see the caller's scope).
macro(nivra_add_child_directories)
  file(GLOB _nivra_children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _nivra_children)
  foreach(_nivra_child IN LISTS _nivra_children)
    if(IS_DIRECTORY ${_nivra_child} AND EXISTS ${_nivra_child}/CMakeLists.txt)
      add_subdirectory(${_nivra_child})
    endif()
  endforeach()
endmacro()

# nivra_add_test(NAME SOURCES ... LIBS ...)
# One GoogleTest executable; every case becomes a CTest test.
function(nivra_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "NIVRA_TEST=1")
endfunction()

# The four deliverables. Each is a shared library around a static core
# library; only the listed entry points are exported (version script).
set_property(GLOBAL PROPERTY NIVRA_DELIVERABLES "")

function(nivra_add_deliverable name)
  cmake_parse_arguments(D "" "" "SOURCES;CORE;LIBS;EXPORTS" ${ARGN})
  add_library(${name} SHARED ${D_SOURCES})
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  list(JOIN D_EXPORTS "; " syms)
  file(WRITE ${map} "{\n  global: ${syms};\n  local: *;\n};\n")
  target_link_libraries(${name} PRIVATE ${D_CORE} ${D_LIBS})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}" "LINKER:--no-undefined")
  set_target_properties(${name} PROPERTIES PREFIX "" LINK_DEPENDS ${map}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
  set_property(TARGET ${name} PROPERTY NIVRA_CORE "${D_CORE}")
  set_property(GLOBAL APPEND PROPERTY NIVRA_DELIVERABLES ${name})
  add_test(NAME ${name}.exports
    COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${name}> "-DEXPECTED=${D_EXPORTS}" -DNM=${CMAKE_NM}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endfunction()

# Collects every target a target links, transitively.
function(_nivra_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS libs ilibs)
      if(l AND NOT l MATCHES "NOTFOUND")
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# A deliverable never links another deliverable or another one's core.
function(nivra_check_deliverable_isolation)
  get_property(dels GLOBAL PROPERTY NIVRA_DELIVERABLES)
  foreach(d IN LISTS dels)
    _nivra_link_closure(${d} closure)
    get_target_property(mycore ${d} NIVRA_CORE)
    foreach(other IN LISTS dels)
      if(other STREQUAL d)
        continue()
      endif()
      get_target_property(ocore ${other} NIVRA_CORE)
      foreach(forbidden ${other} ${ocore})
        if(forbidden IN_LIST mycore)
          continue()  # the two Direct3D builds share one core library
        endif()
        if(forbidden IN_LIST closure)
          message(FATAL_ERROR "${d} must not link ${forbidden} (part of ${other})")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# nivra_add_fuzz(NAME SOURCES ... LIBS ...): a libFuzzer target fuzz_NAME; its
# seed corpus lives in fuzz/corpus/NAME.
function(nivra_add_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(nivra_fuzz_targets fuzz_${name})
endfunction()
