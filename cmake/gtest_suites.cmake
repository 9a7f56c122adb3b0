# Registers a GoogleTest binary's cases with CTest a few suites at a time (see
# kz_add_test in kz.cmake). CTest includes the file kz_add_test generates,
# which calls kz_gtest_suites; the binary's list is read again only when the
# binary is newer than the tests file made from it.
#
# kz_gtest_suites(<binary> <name> <working-dir> <labels> <tests-file> <timeout>)
# A sanitized test binary takes a good part of a second to start and to
# check for leaks at its exit (most of it in the kernel, mapping the
# sanitizers' data), which each CTest test pays once: so the tests are as
# few as keep a parallel run even. Neighbouring suites of together at most
# kz_gtest_suite_cases cases are one CTest test, named after each of them,
# "<name>:<Suite>" for one, "<name>:<Suite>+<Suite>..." for several, running
# the binary with --gtest_filter=<Suite>.*:<Suite>.*..., so `ctest -R
# <Suite>` still picks a suite (with the ones it shares its test with).
# A suite of more than kz_gtest_suite_cases cases is cut into tests of that
# many, "<name>:<Suite>:<n>" (n from 1), so that one long suite neither
# outlasts the tests' time limit nor runs alone at the end of a parallel run.
# A suite whose name starts DISABLED_ is registered disabled on its own, as
# its cases are when registered one by one.
set(kz_gtest_suite_cases 16)

# Appends to <out> one test running <filter>.
function(_kz_gtest_test out binary dir labels test filter disabled)
  set(text "${${out}}")
  string(APPEND text
    "add_test([==[${test}]==] [==[${binary}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${dir}]==] LABELS [==[${labels}]==])\n")
  if(disabled)
    string(APPEND text "set_tests_properties([==[${test}]==] PROPERTIES DISABLED TRUE)\n")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Appends to <out> the tests of one long suite, kz_gtest_suite_cases cases each.
function(_kz_gtest_suite_parts out binary name dir labels suite cases)
  set(text "${${out}}")
  set(part 0)
  set(filter "")
  set(taken 0)
  list(LENGTH cases left)
  foreach(c IN LISTS cases)
    if(filter STREQUAL "")
      set(filter "${suite}.${c}")
    else()
      string(APPEND filter ":${suite}.${c}")
    endif()
    math(EXPR taken "${taken} + 1")
    math(EXPR left "${left} - 1")
    if(taken EQUAL kz_gtest_suite_cases OR left EQUAL 0)
      math(EXPR part "${part} + 1")
      _kz_gtest_test(text "${binary}" "${dir}" "${labels}" "${name}:${suite}:${part}" "${filter}" OFF)
      set(filter "")
      set(taken 0)
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(kz_gtest_suites binary name dir labels tests_file timeout)
  if(NOT EXISTS "${binary}")
    add_test("${name}_NOT_BUILT" "${name}_NOT_BUILT")
    return()
  endif()
  if(NOT EXISTS "${tests_file}" OR NOT "${tests_file}" IS_NEWER_THAN "${binary}"
     OR NOT "${tests_file}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
     OR NOT "${tests_file}" IS_NEWER_THAN "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    execute_process(COMMAND "${binary}" --gtest_list_tests
                    WORKING_DIRECTORY "${dir}"
                    TIMEOUT ${timeout}
                    OUTPUT_VARIABLE listed
                    ERROR_VARIABLE errors
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${binary} --gtest_list_tests failed (${status}):\n${listed}${errors}")
    endif()
    set(text "")
    string(REPLACE ";" "\\;" listed "${listed}")
    string(REPLACE "\n" ";" lines "${listed}")
    # A suite's line is its name and a dot, unindented (a typed or
    # parameterised suite's may carry a comment); its cases follow,
    # indented. The sentinel closes the last suite. pack_* are the suites
    # waiting to share a test: their names, their filter, their cases.
    set(suite "")
    set(cases "")
    set(pack_names "")
    set(pack_filter "")
    set(pack_cases 0)
    foreach(line IN LISTS lines ITEMS "-.")
      if(line MATCHES "^  ([^ ]+)")
        list(APPEND cases "${CMAKE_MATCH_1}")
        continue()
      endif()
      if(NOT line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        continue()
      endif()
      set(next "${CMAKE_MATCH_1}")
      if(NOT suite STREQUAL "")
        list(LENGTH cases count)
        set(alone OFF)
        if(count GREATER kz_gtest_suite_cases OR suite MATCHES "^DISABLED_")
          set(alone ON)
        endif()
        math(EXPR together "${pack_cases} + ${count}")
        if(pack_cases GREATER 0 AND (alone OR together GREATER kz_gtest_suite_cases))
          _kz_gtest_test(text "${binary}" "${dir}" "${labels}" "${name}:${pack_names}" "${pack_filter}" OFF)
          set(pack_names "")
          set(pack_filter "")
          set(pack_cases 0)
        endif()
        if(suite MATCHES "^DISABLED_")
          _kz_gtest_test(text "${binary}" "${dir}" "${labels}" "${name}:${suite}" "${suite}.*" ON)
        elseif(count GREATER kz_gtest_suite_cases)
          _kz_gtest_suite_parts(text "${binary}" "${name}" "${dir}" "${labels}" "${suite}" "${cases}")
        elseif(pack_cases EQUAL 0)
          set(pack_names "${suite}")
          set(pack_filter "${suite}.*")
          set(pack_cases ${count})
        else()
          string(APPEND pack_names "+${suite}")
          string(APPEND pack_filter ":${suite}.*")
          math(EXPR pack_cases "${pack_cases} + ${count}")
        endif()
      endif()
      set(suite "${next}")
      set(cases "")
    endforeach()
    if(pack_cases GREATER 0)
      _kz_gtest_test(text "${binary}" "${dir}" "${labels}" "${name}:${pack_names}" "${pack_filter}" OFF)
    endif()
    file(WRITE "${tests_file}" "${text}")
  endif()
  include("${tests_file}")
endfunction()
