# Helpers shared by every area's CMakeLists.

# qv_add_test(<name> SOURCES ... [LIBS ...]): one GoogleTest executable run by CTest.
# Test binaries live outside dist/ but find the program's libraries there.
function(qv_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${QV_DIST}")
  add_dependencies(${name} qv_content)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ENVIRONMENT "QV_PROGRAM_DIR=${QV_DIST};TZ=UTC;LC_ALL=C"
    DISCOVERY_TIMEOUT 60)
endfunction()
