# Shared build helpers.
include(GoogleTest)

# Warnings as errors for our own code only.
function(vantoria_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)
  # GCC 12 reports false -Wrestrict overlaps inside std::string at -O3.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
endfunction()

# vantoria_library(name [SHARED|STATIC] SOURCES ... [LIBS ...])
function(vantoria_library name kind)
  cmake_parse_arguments(V "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} ${kind} ${V_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${V_LIBS})
  vantoria_warnings(${name})
endfunction()

# A loadable module keeps the file name the system knows it by ("aclfm.dll").
function(vantoria_dll name)
  cmake_parse_arguments(V "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${V_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dll")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${V_LIBS})
  vantoria_warnings(${name})
endfunction()

function(vantoria_program name)
  cmake_parse_arguments(V "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${V_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${V_LIBS})
  vantoria_warnings(${name})
endfunction()

# vantoria_test(name SOURCES ... [LIBS ...] [RESOURCE_LOCK name]): a
# GoogleTest binary whose cases ctest lists one by one. Tests find programs
# through VANTORIA_BIN; fixtures beside a test come in through a compile
# definition. RESOURCE_LOCK keeps the binary's cases from running at the same
# time, for cases that share something outside their prefix (a device).
function(vantoria_test name)
  cmake_parse_arguments(V "" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${V_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${V_LIBS} testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  vantoria_warnings(${name})
  set(lock)
  if(V_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${V_RESOURCE_LOCK})
  endif()
  # Without TMUX a viewer started without a terminal (NOTEPAD, quirn.cpl)
  # ends instead of opening windows in the tmux the suite may be run from.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "VANTORIA_BIN=${CMAKE_BINARY_DIR}/bin" ENVIRONMENT_MODIFICATION "TMUX=unset:"
               TIMEOUT 300 ${lock})
endfunction()

# vantoria_benchmark(name SOURCES ... [LIBS ...])
function(vantoria_benchmark name)
  if(NOT VANTORIA_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(V "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${V_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${V_LIBS} testsupport benchmark::benchmark)
  vantoria_warnings(${name})
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, so
# that a new tool, host or benchmark joins without editing its parent.
function(vantoria_add_subdirs)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT dirs)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
