# orvell_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; every test case in it becomes one CTest test.
function(orvell_add_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ORVELL_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata"
    ORVELL_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

# orvell_add_bench(<name> SOURCES <files...> LIBS <targets...>)
function(orvell_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    ORVELL_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata"
    ORVELL_BENCH_DIR="${PROJECT_SOURCE_DIR}/bench")
endfunction()

# orvell_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
function(orvell_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
