# Helpers shared by every area's CMakeLists.

# qv_add_test(<name> SOURCES ... [LIBS ...] [SHARDS n] [TIMEOUT s] [PROPERTIES ...]): one GoogleTest
# executable. CTest runs it as one process per shard (n shards, 1 unless given, split by gtest's
# GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX) rather than one per test: a process of a sanitizer build
# costs about as much to start as a typical test takes. Its CTest tests are <name>/<shard>;
# PROPERTIES are set on each. TIMEOUT is the longest one test may take (600 s unless given): past
# it the test main aborts, naming the test.
# Test binaries live outside dist/ but find the program's libraries there.
#
# scripts/test.sh runs each program's tests twice over in one process (GTEST_REPEAT=2), which
# finds a test that fails after its own first round. QV_RUN_ONCE names the tests that run once
# instead, as "<program>:<gtest filter>": each takes from one to several minutes a round under the
# sanitizers, mostly in the program, server or office suite it starts, which keeps no state in the
# test process for a second round to find. Their second rounds alone would add about a third to
# the time of one round of every test. They are the desktop program under Xvfb (every test of its
# program), the large download, the detail report of more groups than open files, the
# million-line report viewer and log view, LibreOffice, the import program's kill loop, and the
# suites whose every test runs the real program as a child process (command-line runs, stops,
# single-instance locks, log inputs, mail, memory, host names, ODBC and remote logs): their
# second rounds came to some 12 minutes of test time in a two-core run.
set(QV_RUN_ONCE
  "platform_desktop_tests:*"
  "engine_tests:UrlTransferTest.LargeDownloadFromLighttpdEndsWhileTheQueueIsFull"
  "engine_tests:DetailReportTest.ManyMoreGroupsThanOpenFilesKeepEveryLineInItsGroup"
  "host_tests:ReportViewer.MillionLineLogPagesToItsEndAndSavesItsLinesByteForByte"
  "host_tests:OfficeForms.LibreOfficeMakesADocumentAndASpreadsheetWithTheFigures"
  "host_tests:SingleInstanceLock.*"
  "host_tests:ProgramRun.*"
  "host_tests:ProgramStop.*"
  "host_tests:LogInputRun.*"
  "host_tests:OdbcLogRun.*"
  "host_tests:HostNamesRun.*"
  "host_tests:ProgramMail.*"
  "host_tests:ProgramMemory.*"
  "site_tests:LogViewTest.*Million*"
  "site_tests:RemoteLogRun.*"
  "intake_tests:*IntakeRestart.KilledAtEveryWriteThenRunAgainEqualsOneRun*")
function(qv_add_test name)
  cmake_parse_arguments(T "" "SHARDS;TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  qv_test_code(${name})
  qv_sanitizer_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qv_test_main GTest::gtest GTest::gmock)
  qv_unity_build(${name})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${name} REUSE_FROM qv_test_main)
  endif()
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    INSTALL_RPATH "${QV_DIST}")
  add_dependencies(${name} qv_content)
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  # A shard stops at its first hung test (the test main's watchdog), so CTest's limit for the
  # whole shard is only a backstop for a process that hangs outside any test.
  math(EXPR shard_timeout "${T_TIMEOUT} * 3")
  if(shard_timeout LESS 1800)
    set(shard_timeout 1800)
  endif()
  # The program's tests named in QV_RUN_ONCE are left out of its shards and run, one round, as
  # <name>/<shard>/once; "*" runs the whole program once.
  set(once "")
  foreach(entry ${QV_RUN_ONCE})
    if(entry MATCHES "^${name}:(.+)$")
      list(APPEND once ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(JOIN once ":" once)
  set(env "GTEST_TOTAL_SHARDS=${T_SHARDS};QV_TEST_TIMEOUT=${T_TIMEOUT}")
  math(EXPR last "${T_SHARDS} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}/${i} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(once STREQUAL "*")
      set_tests_properties(${name}/${i} PROPERTIES ENVIRONMENT "${env};GTEST_SHARD_INDEX=${i};GTEST_REPEAT=1")
    elseif(once)
      set_tests_properties(${name}/${i} PROPERTIES ENVIRONMENT "${env};GTEST_SHARD_INDEX=${i};GTEST_FILTER=-${once}")
      add_test(NAME ${name}/${i}/once COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      set_tests_properties(${name}/${i}/once PROPERTIES ENVIRONMENT "${env};GTEST_SHARD_INDEX=${i};GTEST_FILTER=${once};GTEST_REPEAT=1"
                           TIMEOUT ${shard_timeout} ${T_PROPERTIES})
    else()
      set_tests_properties(${name}/${i} PROPERTIES ENVIRONMENT "${env};GTEST_SHARD_INDEX=${i}")
    endif()
    set_tests_properties(${name}/${i} PROPERTIES TIMEOUT ${shard_timeout} ${T_PROPERTIES})
  endforeach()
endfunction()

# Compiled in batches of source files (a unity build): the files of one target share most of their
# headers, which then are read and instantiated once per batch, not per file.
# In a batch GCC takes every file for a header of the batch's own file, and so a class declared
# in a header that holds a type of its file's anonymous namespace for a linkage fault
# (-Wsubobject-linkage); each such file is still compiled once, in one batch.
function(qv_unity_build)
  set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(target ${ARGN})
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endforeach()
  endif()
endfunction()

# A target of test code (a test program, its helpers) keeps a Debug build's -O0 where the program's
# code is built with -Og (sanitizer builds, top CMakeLists.txt).
function(qv_test_code target)
  if(QV_SANITIZE)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  endif()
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
