# Helpers shared by the components' CMakeLists.

# kz_add_test(<name> <sources...> [LIBS <libs...>] [LABELS <labels...>])
# A GoogleTest binary under tests/ of the current component. Its cases are
# registered with CTest one by one (so `ctest -R` picks single cases);
# KZ_TEST_DATA_DIR points at the component's tests/data for data-driven
# suites. The cases are listed when CTest first runs the binary, not at
# link time, so a build does not start every test binary once.
function(kz_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kz::test_support GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KZ_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    KZ_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # In the sanitized builds the test sources themselves are not optimised:
  # they are most of the compile time and little of the run time (the code
  # under test keeps its -O1). The sanitizers check them the same.
  if(KZ_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS "${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endfunction()

# kz_add_tsan_test(<name> <sources...> [LIBS <libs...>])
# A concurrency test binary that also runs in the ThreadSanitizer build;
# there scripts/test builds the target "tsan-tests" and runs the label
# "tsan". In the other builds it is an ordinary test.
if(NOT TARGET tsan-tests)
  add_custom_target(tsan-tests)
endif()
function(kz_add_tsan_test name)
  kz_add_test(${name} ${ARGN} LABELS tsan)
  add_dependencies(tsan-tests ${name})
endfunction()

# kz_component(<folder> [DEPS <targets...>] [EXCLUDE <relative sources...>])
# The standard component: every .cpp below src/ (recursively) makes the
# library kz_<folder> (alias kz::<folder>), include/ is its public include
# directory. Its tests are two binaries in build/tests: <id>_tests holds every
# tests/*_test.cpp, <id>_tsan_tests every tests/*_tsan_test.cpp (these also
# run under ThreadSanitizer), where <id> is the folder with '-' made '_'.
# Sources in tests/support/ are linked into both. One binary per component
# keeps the links few: a test file's helpers live in an unnamed namespace
# (or are static) so that the files of one component can share a binary.
function(kz_component folder)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  string(REPLACE "-" "_" id ${folder})
  set(lib kz_${id})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(${lib} STATIC ${sources})
    target_include_directories(${lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${lib} PUBLIC ${ARG_DEPS})
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${lib} INTERFACE ${ARG_DEPS})
  endif()
  add_library(kz::${folder} ALIAS ${lib})

  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  set(plain ${tests})
  list(FILTER plain EXCLUDE REGEX "_tsan_test\\.cpp$")
  set(tsan ${tests})
  list(FILTER tsan INCLUDE REGEX "_tsan_test\\.cpp$")
  if(plain)
    kz_add_test(${id}_tests ${plain} ${support} LIBS ${lib})
    target_include_directories(${id}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                   ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  if(tsan)
    kz_add_tsan_test(${id}_tsan_tests ${tsan} ${support} LIBS ${lib})
    target_include_directories(${id}_tsan_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                        ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
endfunction()
