# Helpers shared by the components' CMakeLists.

set(KZ_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# The sanitized builds compile the sources of each library and test binary
# in batches of KZ_UNITY_BATCH: a generated source includes a batch's files
# one after the other, so the headers they share are read once, and the
# templates they use alike are instantiated, instrumented and optimised once
# instead of once a source (most of a component source's compile time is
# spent so). The optimised build compiles each source on its own (0).
if(KZ_SANITIZE)
  set(KZ_UNITY_BATCH 8 CACHE STRING "sources a batched compile takes (0: each on its own)")
else()
  set(KZ_UNITY_BATCH 0 CACHE STRING "sources a batched compile takes (0: each on its own)")
endif()
# A batch whose files clash is compiled file by file (see unity_compile).
if(KZ_UNITY_BATCH GREATER 1)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/unity_compile ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# With KZ_PCH (scripts/build sets it on CI) the AddressSanitizer build
# precompiles the standard library, fmt and Boost headers that nearly every
# source includes anyway (the rarer ones, <filesystem> or <random>, are read where
# they are included): parsing them is a good part of a compile. Every
# library that links fmt takes one precompiled header of them, every test
# binary a second one that holds GoogleTest's header too (each compiled
# with the flags of the targets that take it); a source of a target
# without it reads the headers as before. It is off for developers' builds:
# the precompiled header's bytes differ from one build tree to the next,
# and so would every compile's key in the shared compiler cache. The thread
# build, about a hundred compiles, goes without: its two headers would take
# more room in its tree than they save time.
if(KZ_SANITIZE STREQUAL "address" AND KZ_PCH AND NOT TARGET kz_pch)
  set(kz_pch_headers
    algorithm array bit cmath cstddef cstdint cstring functional iterator limits memory
    optional sstream string string_view tuple unordered_map utility variant vector
    fmt/format.h boost/unordered/unordered_flat_map.hpp boost/unordered/unordered_flat_set.hpp)
  list(TRANSFORM kz_pch_headers PREPEND "<")
  list(TRANSFORM kz_pch_headers APPEND ">")
  foreach(kind IN ITEMS kz_pch kz_pch_tests)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kz_pch/${kind}.cpp
         CONTENT "// The target that compiles a shared precompiled header.\n")
    add_library(${kind} STATIC ${CMAKE_BINARY_DIR}/kz_pch/${kind}.cpp)
    target_link_libraries(${kind} PRIVATE fmt::fmt Boost::headers)
  endforeach()
  target_link_libraries(kz_pch_tests PRIVATE GTest::gtest)
  target_precompile_headers(kz_pch PRIVATE ${kz_pch_headers})
  target_precompile_headers(kz_pch_tests PRIVATE ${kz_pch_headers} <gtest/gtest.h>)
endif()
# kz_precompiled(<target> <kz_pch|kz_pch_tests>): the target's C++ sources
# take that shared precompiled header (in the AddressSanitizer build with KZ_PCH).
function(kz_precompiled target kind)
  if(TARGET ${kind})
    target_precompile_headers(${target} REUSE_FROM ${kind})
  endif()
endfunction()

# kz_unity_sources(<out-var> <name> SOURCES <absolute sources...>
#                  [SOLO <absolute sources...>] [SCALE <n>])
# Sets <out-var> to what the target compiles: the SOURCES in batches, each
# batch one generated source, in their order. With SCALE the target's
# batches take n times KZ_UNITY_BATCH sources. A source in SOLO is compiled on
# its own: one whose file-level names (in its unnamed namespace, its statics,
# its using-directives) clash with those of another source of the same
# target, or one with properties of its own. The batch sources include their
# files by relative paths, so their text, and so the compiler cache's key, is
# the same in every clone.
#
# Where a batch ends depends on its files' own names, not on their places in
# the list: a batch closes before a file whose path (relative to the current
# source folder) hashes to 0 modulo the batch size, or when it holds twice
# that many files. Adding or removing a source so changes the batch it
# falls in (and, past a full batch, the ones up to the next named cut), never
# every later batch; a solo source leaves the batch it would be in. A batch is
# named after its first file (<name>_unity_<path>.cpp, the path's '/' and '.'
# made '_'), so the unchanged batches keep their names, objects and cached
# compiles. A source that leaves a macro defined (a #define without its
# #undef) ends its batch, so that the macro reaches no other file. Batch
# sources of <name> that the list no longer makes are deleted.
function(kz_unity_sources out name)
  cmake_parse_arguments(ARG "" "SCALE" "SOURCES;SOLO" ${ARGN})
  if(NOT KZ_UNITY_BATCH GREATER 1)
    set(${out} ${ARG_SOURCES} PARENT_SCOPE)
    return()
  endif()
  set(size ${KZ_UNITY_BATCH})
  if(ARG_SCALE)
    math(EXPR size "${KZ_UNITY_BATCH} * ${ARG_SCALE}")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
  math(EXPR most "${size} * 2")
  set(result)
  set(made)
  set(batch)
  set(leaked OFF)
  # The sentinel closes the last batch.
  foreach(s IN LISTS ARG_SOURCES ITEMS "")
    set(cut ${leaked})
    set(leaked OFF)
    if(s STREQUAL "")
      set(cut ON)
    else()
      file(RELATIVE_PATH key ${CMAKE_CURRENT_SOURCE_DIR} ${s})
      string(MD5 digest "${key}")
      string(SUBSTRING ${digest} 0 6 digest)
      math(EXPR value "0x${digest} % ${size}")
      list(LENGTH batch len)
      if(value EQUAL 0 OR len GREATER_EQUAL most)
        set(cut ON)
      endif()
    endif()
    if(cut)
      list(LENGTH batch len)
      if(len EQUAL 1)
        list(APPEND result ${batch})
      elseif(len GREATER 1)
        list(GET batch 0 first)
        file(RELATIVE_PATH stem ${CMAKE_CURRENT_SOURCE_DIR} ${first})
        string(REGEX REPLACE "\\.cpp$" "" stem "${stem}")
        string(REGEX REPLACE "[^A-Za-z0-9_]" "_" stem "${stem}")
        set(file ${dir}/${name}_unity_${stem}.cpp)
        set(text "// Generated: one compile for these sources of ${name}.\n")
        foreach(b IN LISTS batch)
          file(RELATIVE_PATH rel ${dir} ${b})
          string(APPEND text "#include \"${rel}\"\n")
        endforeach()
        file(CONFIGURE OUTPUT ${file} CONTENT "${text}")
        list(APPEND result ${file})
        list(APPEND made ${file})
      endif()
      set(batch)
    endif()
    if(s IN_LIST ARG_SOLO)
      list(APPEND result ${s})
    elseif(NOT s STREQUAL "")
      list(APPEND batch ${s})
      file(STRINGS ${s} directives REGEX "^[ \t]*#[ \t]*(define|undef)[ \t]")
      foreach(d IN LISTS directives)
        if(d MATCHES "#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
          set(macro ${CMAKE_MATCH_1})
          if(NOT directives MATCHES "#[ \t]*undef[ \t]+${macro}([^A-Za-z0-9_]|$)")
            set(leaked ON)
          endif()
        endif()
      endforeach()
    endif()
  endforeach()
  file(GLOB old ${dir}/${name}_unity_*.cpp)
  foreach(f IN LISTS old)
    if(NOT f IN_LIST made)
      file(REMOVE ${f})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# kz_add_test(<name> <sources...> [LIBS <libs...>] [LABELS <labels...>]
#             [UNITY_SOLO <sources...>] [UNITY_SCALE <n>])
# A GoogleTest binary under tests/ of the current component. Its cases are
# registered with CTest a few suites at a time, as "<name>:<Suite>+<Suite>"
# (so `ctest -R <Suite>` picks a suite and its few neighbours; see
# cmake/gtest_suites.cmake), or, with
# KZ_CTEST_CASES on, one by one (so `ctest -R` picks single cases); a single
# case also runs as tests/<name> --gtest_filter=<Suite>.<Case>.
# KZ_TEST_DATA_DIR points at the component's tests/data for data-driven
# suites, KZ_BINARY_DIR at the build tree. The cases are listed when CTest
# first runs the binary, not at link time, so a build does not start every
# test binary once.
option(KZ_CTEST_CASES "register each test case with CTest on its own (not a few suites at a time)" OFF)
function(kz_add_test name)
  cmake_parse_arguments(ARG "" "UNITY_SCALE" "LIBS;LABELS;UNITY_SOLO" ${ARGN})
  # The two folders are defined only for the sources that name them: as
  # absolute paths they are the one part of a test source's compile command
  # that differs between clones, so the objects of every other source are
  # found in a compiler cache another clone filled. A test source is read
  # again at each configure, and editing one configures again (in a fraction
  # of a second), so a source that starts naming a folder gets its define.
  # The sources that name them are batched apart from the others.
  set(plain)
  set(named)
  foreach(source IN LISTS ARG_UNPARSED_ARGUMENTS)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(STRINGS ${path} names REGEX "KZ_TEST_DATA_DIR|KZ_BINARY_DIR")
    if(names)
      list(APPEND named ${path})
    else()
      list(APPEND plain ${path})
    endif()
  endforeach()
  # With UNITY_SCALE the plain sources' batches take n times the usual number
  # of sources: most of a test source's compile is the code of its cases
  # (which a batch does not share) and the GoogleTest and component
  # templates they instantiate (which it does); a batch of twice the size
  # takes a fifth less CPU than its two halves. The data-driven sources keep
  # the usual size: many of them name their case runners alike (run_case,
  # dump, slurp).
  kz_unity_sources(plain ${name} SOURCES ${plain} SOLO ${ARG_UNITY_SOLO} SCALE ${ARG_UNITY_SCALE})
  kz_unity_sources(named ${name}_data SOURCES ${named} SOLO ${ARG_UNITY_SOLO})
  foreach(path IN LISTS named)
    set_property(SOURCE ${path} PROPERTY COMPILE_DEFINITIONS
      "KZ_TEST_DATA_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/data\""
      "KZ_BINARY_DIR=\"${CMAKE_BINARY_DIR}\"")
  endforeach()
  add_executable(${name} ${plain} ${named})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kz::test_support GTest::gmock GTest::gtest_main)
  kz_precompiled(${name} kz_pch_tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A test binary is started once for every case it holds: in the sanitized
  # builds, linked at a fixed address it has no run-time relocations to
  # apply (the sanitizers' data holds millions of pointers), which halves
  # its start-up.
  if(KZ_SANITIZE)
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  if(KZ_CTEST_CASES)
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES LABELS "${ARG_LABELS}"
      DISCOVERY_TIMEOUT 60
      DISCOVERY_MODE PRE_TEST)
  else()
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT
"include([==[${KZ_CMAKE_DIR}/gtest_suites.cmake]==])
kz_gtest_suites([==[$<TARGET_FILE:${name}>]==] ${name} [==[${CMAKE_CURRENT_SOURCE_DIR}]==] [==[${ARG_LABELS}]==]
                [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==] 60)
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  endif()
endfunction()

# kz_add_tsan_test(<name> <sources...> [LIBS <libs...>] [LABEL <label>])
# A concurrency test binary that also runs in the ThreadSanitizer build;
# there scripts/test builds the target "tsan-tests" and runs the labels
# matching "tsan" (its cases are labelled "tsan", or "tsan_<label>" when a
# label is given). In the other builds it is an ordinary test.
if(NOT TARGET tsan-tests)
  add_custom_target(tsan-tests)
endif()
function(kz_add_tsan_test name)
  cmake_parse_arguments(ARG "" "LABEL" "" ${ARGN})
  set(label tsan)
  if(ARG_LABEL)
    set(label tsan_${ARG_LABEL})
  endif()
  kz_add_test(${name} ${ARG_UNPARSED_ARGUMENTS} LABELS ${label})
  add_dependencies(tsan-tests ${name})
  # The link map records which library objects the binary takes; the
  # ThreadSanitizer build reads it (see KZ_TSAN_LINK_MAPS below). Only the
  # objects' names are kept of it.
  if(NOT KZ_SANITIZE STREQUAL "thread")
    target_link_options(${name} PRIVATE "LINKER:-Map=$<TARGET_FILE:${name}>.map")
    add_custom_command(TARGET ${name} POST_BUILD
                       COMMAND ${KZ_CMAKE_DIR}/link_members $<TARGET_FILE:${name}>.map VERBATIM)
  endif()
endfunction()

# The ThreadSanitizer build needs only the library objects its concurrency
# test binaries link. KZ_TSAN_LINK_MAPS names the folder where another build
# of the same sources (scripts/test: build/tests) left those binaries' link
# maps; each library of the thread build then keeps just the sources whose
# objects appear there, and the rest is not compiled at all. Empty: every
# source is built.
set(KZ_TSAN_LINK_MAPS "" CACHE PATH
    "folder of the concurrency test binaries' link maps from a finished build")
set_property(GLOBAL PROPERTY KZ_LINKED_MEMBERS "")
set_property(GLOBAL PROPERTY KZ_LINKED_ONLY OFF)
if(KZ_SANITIZE STREQUAL "thread" AND KZ_TSAN_LINK_MAPS)
  file(GLOB maps "${KZ_TSAN_LINK_MAPS}/*_tsan_tests.map")
  if(NOT maps)
    message(FATAL_ERROR "KZ_TSAN_LINK_MAPS: no *_tsan_tests.map in ${KZ_TSAN_LINK_MAPS}")
  endif()
  set(members)
  foreach(m IN LISTS maps)
    file(READ ${m} text)
    string(REGEX MATCHALL "libkz_[a-z0-9_]+\\.a\\([^()\n]+\\.o\\)" hits "${text}")
    list(APPEND members ${hits})
    # A thin archive's member is named by its object's path instead: GNU
    # ld's map gives it in its opening list of the members a link took,
    # lld's (which has no such list) on each input section's line; the
    # member name is the object's file name.
    string(FIND "${text}" "\nMemory Configuration" head_end)
    string(SUBSTRING "${text}" 0 ${head_end} head)
    string(REGEX MATCHALL "CMakeFiles/kz_[a-z0-9_]+\\.dir/[^ \t\n()]+\\.o" paths "${head}")
    list(REMOVE_DUPLICATES paths)
    foreach(path IN LISTS paths)
      string(REGEX REPLACE "^CMakeFiles/(kz_[a-z0-9_]+)\\.dir/(.*/)?([^/]+\\.o)$" "lib\\1.a(\\3)" member "${path}")
      list(APPEND members ${member})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES members)
  set_property(GLOBAL PROPERTY KZ_LINKED_MEMBERS "${members}")
  set_property(GLOBAL PROPERTY KZ_LINKED_ONLY ON)
endif()

# kz_component(<folder> [DEPS <targets...>] [EXCLUDE <relative sources...>]
#              [UNITY_SOLO <relative sources...>] [UNITY_SCALE <n>])
# The standard component: every .cpp below src/ (recursively) makes the
# library kz_<folder> (alias kz::<folder>), include/ is its public include
# directory. Its tests are two binaries in build/tests: <id>_tests holds every
# tests/*_test.cpp, <id>_tsan_tests every tests/*_tsan_test.cpp (these also
# run under ThreadSanitizer), where <id> is the folder with '-' made '_'.
# Their cases carry the labels <id> and tsan_<id>: `ctest -L 'asm_core$'`
# runs a component's tests.
# Sources in tests/support/ are linked into both. One binary per component
# keeps the links few: a test file's helpers live in an unnamed namespace
# (or are static) so that the files of one component can share a binary.
# In the batched builds the library's sources and each test binary's are
# compiled in batches (kz_unity_sources); UNITY_SOLO lists the sources, of
# the library or the tests, that are compiled on their own instead;
# UNITY_SCALE makes the library's batches, and those of its test binary's
# sources that name no data folder, n times KZ_UNITY_BATCH sources.
# THREAD_SOURCES (paths or globs, relative to the folder) names the library
# sources that the concurrency test binaries link: they are batched apart
# from the others (as the batches kz_<id>_apart_unity_*), so that those binaries
# take only their batches and the ThreadSanitizer build compiles nothing
# else of the library. A source missing from the list still links, through
# its batch with the others; the thread build then compiles that batch and
# all it reaches, and its configure names the batch in a warning.
function(kz_component folder)
  cmake_parse_arguments(ARG "" "UNITY_SCALE" "DEPS;EXCLUDE;UNITY_SOLO;THREAD_SOURCES" ${ARGN})
  string(REPLACE "-" "_" id ${folder})
  set(lib kz_${id})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  set(solo)
  foreach(s IN LISTS ARG_UNITY_SOLO)
    list(APPEND solo ${CMAKE_CURRENT_SOURCE_DIR}/${s})
  endforeach()
  set(apart)
  foreach(pattern IN LISTS ARG_THREAD_SOURCES)
    file(GLOB matched CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    if(NOT matched)
      message(FATAL_ERROR "${lib}: THREAD_SOURCES ${pattern} names no source")
    endif()
    list(APPEND apart ${matched})
  endforeach()
  if(apart AND KZ_UNITY_BATCH GREATER 1)
    list(REMOVE_DUPLICATES apart)
    list(SORT apart)
    list(REMOVE_ITEM sources ${apart})
  else()
    set(apart)
  endif()
  kz_unity_sources(sources ${lib} SOURCES ${sources} SOLO ${solo} SCALE ${ARG_UNITY_SCALE})
  kz_unity_sources(apart_batches ${lib}_apart SOURCES ${apart} SOLO ${solo} SCALE ${ARG_UNITY_SCALE})
  list(APPEND sources ${apart_batches})
  get_property(linked_only GLOBAL PROPERTY KZ_LINKED_ONLY)
  if(linked_only AND sources)
    # An archive member is named by its source's file name (a batch's by its
    # generated source's); two sources of one name are both kept. A batch is
    # kept too when the build that left the maps compiled one of its sources
    # on its own.
    get_property(members GLOBAL PROPERTY KZ_LINKED_MEMBERS)
    set(kept)
    foreach(s IN LISTS sources)
      set(names ${s})
      if(s MATCHES "/unity/${lib}(_apart)?_unity_[A-Za-z0-9_]+\\.cpp$")
        file(STRINGS ${s} included REGEX "^#include ")
        foreach(line IN LISTS included)
          string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" rel "${line}")
          list(APPEND names ${rel})
        endforeach()
      endif()
      foreach(path IN LISTS names)
        get_filename_component(n ${path} NAME)
        if("lib${lib}.a(${n}.o)" IN_LIST members)
          list(APPEND kept ${s})
          if(apart AND NOT s IN_LIST apart_batches AND NOT s IN_LIST apart)
            message(WARNING "${lib}: the concurrency tests link ${n}, which THREAD_SOURCES "
                            "leaves out; the thread build compiles it and what it reaches")
          endif()
          break()
        endif()
      endforeach()
    endforeach()
    if(NOT kept)
      set(kept ${CMAKE_CURRENT_BINARY_DIR}/kz_not_linked.cpp)
      file(CONFIGURE OUTPUT ${kept} CONTENT "// No concurrency test links an object of ${lib}.\n")
    endif()
    set(sources ${kept})
  endif()
  if(sources)
    add_library(${lib} STATIC ${sources})
    target_include_directories(${lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${lib} PUBLIC ${ARG_DEPS})
    if("fmt::fmt" IN_LIST ARG_DEPS)
      kz_precompiled(${lib} kz_pch)
    endif()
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
    kz_add_test(${id}_tests ${plain} ${support} LIBS ${lib} LABELS ${id} UNITY_SOLO ${solo}
                UNITY_SCALE ${ARG_UNITY_SCALE})
    target_include_directories(${id}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                   ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  if(tsan)
    kz_add_tsan_test(${id}_tsan_tests ${tsan} ${support} LIBS ${lib} LABEL ${id} UNITY_SOLO ${solo})
    target_include_directories(${id}_tsan_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                        ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
endfunction()
