# Shared build helpers.
include(GoogleTest)

# Warnings for our own code only; errors with VANTORIA_WERROR.
function(vantoria_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wno-unused-parameter)
  if(VANTORIA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12 reports false -Wrestrict overlaps inside std::string at -O3.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-error=restrict)
    endif()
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

# vantoria_tool(name SUMMARY "one line" [FILE file] SOURCES ... [LIBS ...]): a
# program an administrator runs, built as FILE when its file name is not its
# target name (cmd.exe). It links the shared command-line conventions
# (tools/cli/cli.h) and gets a manual page, <build>/man/man1/<file>.1, made
# from its --help and --version by help2man when that is installed; the
# target "man" makes them all. STANDALONE compiles the conventions into
# the program instead of linking them with the shared platform library, for
# a program that carries its own platform layer (uninst.exe).
find_program(HELP2MAN help2man)
function(vantoria_tool name)
  cmake_parse_arguments(V "STANDALONE" "SUMMARY;FILE" "SOURCES;LIBS" ${ARGN})
  if(V_STANDALONE)
    vantoria_program(${name} SOURCES ${V_SOURCES} ${PROJECT_SOURCE_DIR}/tools/cli/cli.cpp
                     LIBS ${V_LIBS})
    target_compile_definitions(${name} PRIVATE VANTORIA_VERSION="${PROJECT_VERSION}")
  else()
    vantoria_program(${name} SOURCES ${V_SOURCES} LIBS ${V_LIBS} toolcli)
  endif()
  set(file ${name})
  if(V_FILE)
    set(file ${V_FILE})
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${file})
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  # The bash completion is made from every tool's --help (vantoria_completion).
  set_property(GLOBAL APPEND PROPERTY VANTORIA_TOOLS ${name})
  if(NOT HELP2MAN)
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/man1/${file}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man/man1
    COMMAND ${CMAKE_COMMAND} -E env VANTORIA_PREFIX=${CMAKE_BINARY_DIR}/man/no-prefix
            ${HELP2MAN} --no-info --no-discard-stderr --section=1
            --name=${V_SUMMARY} --source=Vantoria --output=${page} $<TARGET_FILE:${name}>
    DEPENDS ${name}
    COMMENT "Manual page ${file}.1"
    VERBATIM)
  add_custom_target(${name}_man ALL DEPENDS ${page})
  # The distribution ships every page.
  set_property(GLOBAL APPEND PROPERTY VANTORIA_MAN_PAGES ${page})
  if(NOT TARGET man)
    add_custom_target(man)
  endif()
  add_dependencies(man ${name}_man)
  install(FILES ${page} DESTINATION share/man/man1)
endfunction()

# vantoria_test(name SOURCES ... [LIBS ...] [RESOURCE_LOCK name] [POSTGRES]
# [EACH_REGISTRY]): a GoogleTest binary whose cases ctest lists one by one.
# Tests find programs through VANTORIA_BIN; fixtures beside a test come in
# through a compile definition. RESOURCE_LOCK keeps the binary's cases from
# running at the same time, for cases that share something outside their
# prefix (a device). POSTGRES: some cases use the test database, which the
# fixture "postgres" starts (tests/CMakeLists.txt). EACH_REGISTRY: the whole
# binary runs once more with every test prefix's registry in PostgreSQL, as
# the one test postgresql/NAME.
function(vantoria_test name)
  cmake_parse_arguments(V "POSTGRES;EACH_REGISTRY" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${V_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${V_LIBS} testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  vantoria_warnings(${name})
  set(extra)
  if(V_RESOURCE_LOCK)
    list(APPEND extra RESOURCE_LOCK ${V_RESOURCE_LOCK})
  endif()
  if(V_POSTGRES)
    list(APPEND extra FIXTURES_REQUIRED postgres)
  endif()
  # Without TMUX a viewer started without a terminal (NOTEPAD, quirn.cpl)
  # ends instead of opening windows in the tmux the suite may be run from.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "VANTORIA_BIN=${CMAKE_BINARY_DIR}/bin" ENVIRONMENT_MODIFICATION "TMUX=unset:"
               TIMEOUT 300 ${extra})
  if(V_EACH_REGISTRY)
    add_test(NAME postgresql/${name} COMMAND ${name})
    set_tests_properties(postgresql/${name} PROPERTIES
      ENVIRONMENT "VANTORIA_BIN=${CMAKE_BINARY_DIR}/bin;VANTORIA_TEST_REGISTRY=postgresql"
      ENVIRONMENT_MODIFICATION "TMUX=unset:" TIMEOUT 600 FIXTURES_REQUIRED postgres ${extra})
  endif()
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

# The bash completion of every tool, <build>/completion/vantoria, made from
# their --help by cmake/completion.sh; installed once for each tool's name,
# where bash-completion looks a command up.
function(vantoria_completion)
  get_property(tools GLOBAL PROPERTY VANTORIA_TOOLS)
  set(file ${CMAKE_BINARY_DIR}/completion/vantoria)
  set(programs)
  foreach(tool ${tools})
    list(APPEND programs $<TARGET_FILE:${tool}>)
  endforeach()
  add_custom_command(OUTPUT ${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/completion
    COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/completion.sh ${file} ${programs}
    DEPENDS ${tools} ${PROJECT_SOURCE_DIR}/cmake/completion.sh
    COMMENT "Bash completion of the tools"
    VERBATIM)
  add_custom_target(completion ALL DEPENDS ${file})
  foreach(tool ${tools})
    get_target_property(shown ${tool} OUTPUT_NAME)
    if(NOT shown)
      set(shown ${tool})
    endif()
    install(FILES ${file} DESTINATION share/bash-completion/completions RENAME ${shown})
  endforeach()
endfunction()
