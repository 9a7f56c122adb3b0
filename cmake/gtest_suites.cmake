# Registers a GoogleTest binary's cases with CTest a suite at a time (see
# kz_add_test in kz.cmake). CTest includes the file kz_add_test generates,
# which calls kz_gtest_suites; the binary's list is read again only when the
# binary is newer than the tests file made from it.
#
# kz_gtest_suites(<binary> <name> <working-dir> <labels> <tests-file> <timeout>)
# One CTest test "<name>:<Suite>" a suite, running the binary with
# --gtest_filter=<Suite>.* (a long suite in parts, see below): a sanitized test binary takes a good part of a
# second to start and to check for leaks at its exit, which a suite's cases
# so pay once. A suite whose name starts DISABLED_ is registered disabled,
# as its cases are when registered one by one.
# A suite of more than kz_gtest_suite_cases cases is cut into tests of that
# many, "<name>:<Suite>:<n>" (n from 1), so that one long suite neither
# outlasts the tests' time limit nor runs alone at the end of a parallel run.
set(kz_gtest_suite_cases 16)

# Appends to <out> the tests of one suite and its cases.
function(_kz_gtest_suite_tests out binary name dir labels suite cases)
  set(text "${${out}}")
  list(LENGTH cases count)
  set(runs)
  if(count GREATER kz_gtest_suite_cases)
    set(part 0)
    set(filter "")
    set(taken 0)
    foreach(c IN LISTS cases)
      if(filter STREQUAL "")
        set(filter "${suite}.${c}")
      else()
        string(APPEND filter ":${suite}.${c}")
      endif()
      math(EXPR taken "${taken} + 1")
      if(taken EQUAL kz_gtest_suite_cases)
        math(EXPR part "${part} + 1")
        list(APPEND runs "${name}:${suite}:${part}=${filter}")
        set(filter "")
        set(taken 0)
      endif()
    endforeach()
    if(NOT filter STREQUAL "")
      math(EXPR part "${part} + 1")
      list(APPEND runs "${name}:${suite}:${part}=${filter}")
    endif()
  else()
    list(APPEND runs "${name}:${suite}=${suite}.*")
  endif()
  foreach(run IN LISTS runs)
    string(FIND "${run}" "=" at)
    string(SUBSTRING "${run}" 0 ${at} test)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${run}" ${at} -1 filter)
    string(APPEND text
      "add_test([==[${test}]==] [==[${binary}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${dir}]==] LABELS [==[${labels}]==])\n")
    if(suite MATCHES "^DISABLED_")
      string(APPEND text "set_tests_properties([==[${test}]==] PROPERTIES DISABLED TRUE)\n")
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
    # indented. The sentinel closes the last suite.
    set(suite "")
    set(cases "")
    foreach(line IN LISTS lines ITEMS "-.")
      if(line MATCHES "^  ([^ ]+)")
        list(APPEND cases "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        if(NOT suite STREQUAL "")
          _kz_gtest_suite_tests(text "${binary}" "${name}" "${dir}" "${labels}" "${suite}" "${cases}")
        endif()
        set(suite "${CMAKE_MATCH_1}")
        set(cases "")
      endif()
    endforeach()
    file(WRITE "${tests_file}" "${text}")
  endif()
  include("${tests_file}")
endfunction()
