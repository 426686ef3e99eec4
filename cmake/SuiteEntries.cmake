# Read by CTest for each GoogleTest program (tests/CMakeLists.txt writes a
# small include file per program that sets TOLVARK_TARGET, TOLVARK_PROGRAM,
# TOLVARK_WORKING_DIR, TOLVARK_ENTRIES and TOLVARK_SLOW_TESTS_FILE, then
# includes this one). It adds one CTest entry per test suite, named after the
# suite, which runs the program once with --gtest_filter=<suite>.*: starting
# and ending a process under the sanitizers (the leak checker's scan at every
# exit, the registering of every global) cost more than most tests, and a
# suite's tests share one process as they do when a developer runs the
# program. Each test that tests/slow_tests.cmake lists (<suite>.<test>) is an
# entry of its own, named after the test and left out of its suite's entry
# with a negative filter, so that no entry grows long and the longest start
# first. A failing test is named in the entry's output (gtest's own report,
# shown by --output-on-failure).
#
# The program's list (--gtest_list_tests) is read again only when the program,
# the slow tests' list, this script or the include file is newer than the
# entries written from it last time (TOLVARK_ENTRIES).

# CTest reads this without a project's policies: if(... IN_LIST ...) needs
# its own, and an included script keeps its policies to itself.
cmake_policy(SET CMP0011 NEW)
cmake_policy(SET CMP0057 NEW)

# tolvark_write_suite_entries(): runs the program for its list of tests and
# writes the CTest commands of its entries to TOLVARK_ENTRIES.
function(tolvark_write_suite_entries)
  execute_process(
    COMMAND "${TOLVARK_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${TOLVARK_WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TOLVARK_PROGRAM} --gtest_list_tests failed (${result}):\n${output}${errors}")
  endif()

  # The slow tests' names (the list holds name and seconds in turn).
  set(TOLVARK_SLOW_TESTS_LIST_ONLY TRUE)
  include("${TOLVARK_SLOW_TESTS_FILE}")
  set(slow "")
  list(LENGTH tolvark_slow_tests count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
      list(GET tolvark_slow_tests ${i} name)
      list(APPEND slow "${name}")
    endforeach()
  endif()

  # The list: a line "<suite>." (with "  # TypeParam = ..." after a typed
  # suite) starts a suite, each line "  <test>" (with "  # GetParam() = ..."
  # after a parameterized test) under it is one of its tests. gtest_main's
  # "Running main() from ..." line is neither.
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(tests_of_${suite} "")
    elseif(line MATCHES "^  ([^ ]+)( +#.*)?$" AND NOT suite STREQUAL "")
      list(APPEND tests_of_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(script "")
  set(names "")
  set(properties WORKING_DIRECTORY "[==[${TOLVARK_WORKING_DIR}]==]" TIMEOUT 300)
  list(JOIN properties " " properties)
  foreach(suite IN LISTS suites)
    set(own "")
    foreach(test IN LISTS tests_of_${suite})
      if("${suite}.${test}" IN_LIST slow)
        list(APPEND own "${suite}.${test}")
      endif()
    endforeach()
    # A slow test runs alone; a test that skips itself there is shown as
    # skipped, as CTest shows a test of its own.
    foreach(name IN LISTS own)
      string(APPEND script
        "add_test([==[${name}]==] [==[${TOLVARK_PROGRAM}]==] [==[--gtest_filter=${name}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ${properties} "
        "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
      list(APPEND names "${name}")
    endforeach()
    # The rest of the suite in one process. No skip expression here: one
    # test's skip would hide a suite-mate's failure (gtest's report still
    # lists what it skipped).
    list(LENGTH tests_of_${suite} all)
    list(LENGTH own alone)
    if(all GREATER alone)
      set(filter "${suite}.*")
      if(own)
        list(JOIN own ":" excluded)
        string(APPEND filter "-${excluded}")
      endif()
      string(APPEND script
        "add_test([==[${suite}]==] [==[${TOLVARK_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES ${properties})\n")
      list(APPEND names "${suite}")
    endif()
  endforeach()
  file(WRITE "${TOLVARK_ENTRIES}" "set(tolvark_program_entries [==[${names}]==])\n${script}")
endfunction()

if(EXISTS "${TOLVARK_PROGRAM}")
  if(NOT EXISTS "${TOLVARK_ENTRIES}"
     OR NOT "${TOLVARK_ENTRIES}" IS_NEWER_THAN "${TOLVARK_PROGRAM}"
     OR NOT "${TOLVARK_ENTRIES}" IS_NEWER_THAN "${TOLVARK_SLOW_TESTS_FILE}"
     OR NOT "${TOLVARK_ENTRIES}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
     OR NOT "${TOLVARK_ENTRIES}" IS_NEWER_THAN "${TOLVARK_INCLUDE_FILE}")
    tolvark_write_suite_entries()
  endif()
  include("${TOLVARK_ENTRIES}")
  # Two programs with a suite of one name would give CTest two entries of
  # one name, and one of them would not run.
  foreach(tolvark_entry IN LISTS tolvark_program_entries)
    if(tolvark_entry IN_LIST tolvark_all_suite_entries)
      message(FATAL_ERROR "two test programs hold the test suite ${tolvark_entry}: rename one")
    endif()
  endforeach()
  list(APPEND tolvark_all_suite_entries ${tolvark_program_entries})
else()
  add_test(${TOLVARK_TARGET}_NOT_BUILT ${TOLVARK_TARGET}_NOT_BUILT)
endif()
