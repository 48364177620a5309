# Helpers shared by every area's CMakeLists.

# qv_add_test(<name> SOURCES ... [LIBS ...] [PROPERTIES ...]): one GoogleTest executable run by
# CTest; PROPERTIES are set on each of its tests.
# Test binaries live outside dist/ but find the program's libraries there.
function(qv_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/test_main.cpp)
  qv_sanitizer_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE QV_TEST_PROGRAM_DIR="${QV_DIST}")
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    INSTALL_RPATH "${QV_DIST}")
  add_dependencies(${name} qv_content)
  if(T_PROPERTIES)
    set(T_PROPERTIES PROPERTIES ${T_PROPERTIES})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 60
    ${T_PROPERTIES})
endfunction()

# Shared libraries must resolve every symbol at link time, except under clang's sanitizers,
# whose runtime lives in the executable.
function(qv_no_undefined target)
  if(NOT ((QV_SANITIZE OR QV_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Executables of a sanitizer build get the project's sanitizer settings.
function(qv_sanitizer_defaults target)
  if(QV_SANITIZE)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp)
  endif()
endfunction()

# A libFuzzer target in clang builds (nothing otherwise), built by `qv_fuzzers` into fuzz/.
# It compiles only the sources it names and links only the libraries it names, so the fuzz
# build stays small.
function(qv_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  if(NOT TARGET qv_fuzzers)
    add_custom_target(qv_fuzzers)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${F_INCLUDES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz INSTALL_RPATH "${QV_DIST}")
  add_dependencies(qv_fuzzers ${name})
endfunction()
