# Helpers shared by the components' CMakeLists.

# kz_add_test(<name> <sources...> [LIBS <libs...>] [LABELS <labels...>])
# A GoogleTest binary under tests/ of the current component. Its cases are
# registered with CTest one by one; KZ_TEST_DATA_DIR points at the
# component's tests/data for data-driven suites.
function(kz_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kz::test_support GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KZ_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    KZ_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS "${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# kz_add_tsan_test(<name> <sources...> [LIBS <libs...>])
# A concurrency test that also runs in the ThreadSanitizer build; there
# scripts/test builds the target "tsan-tests" and runs the label "tsan".
# In the other builds it is an ordinary test.
if(NOT TARGET tsan-tests)
  add_custom_target(tsan-tests)
endif()
function(kz_add_tsan_test name)
  kz_add_test(${name} ${ARGN} LABELS tsan)
  add_dependencies(tsan-tests ${name})
endfunction()
