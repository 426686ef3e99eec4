# Read by CTest for each GoogleTest program (tests/CMakeLists.txt writes a
# small include file per program that sets TOLVARK_TARGET, TOLVARK_PROGRAM,
# TOLVARK_WORKING_DIR, TOLVARK_ENTRIES and TOLVARK_SLOW_TESTS_FILE, then
# includes this one). It splits each test suite into CTest entries by a
# budget of time: each entry runs the program once with a --gtest_filter of
# its tests, and the tests of one entry together are expected to take at
# most kEntryBudgetMs (a tenth of the entry's time-out), so that no entry's
# time grows with the number of tests in it towards its time-out, however
# slow the machine. Starting and ending a process under the sanitizers (the
# leak checker's scan at every exit, the registering of every global) cost
# more than most tests, so the tests of a suite share one process as far as
# the budget lets them, as they do when a developer runs the program.
#
# A test's expected time is what tests/slow_tests.cmake lists for it (the
# seconds it took in the Sanitize build, written by scripts/slow_tests.sh
# from a run), else kUnlistedTestMs. The entries of a suite:
#   <suite>             the whole suite (but its lone tests), when that fits
#                       the budget: --gtest_filter=<suite>.*
#   <suite>#<k>         when it does not: the k-th run of its tests in the
#                       program's order that fits the budget, named one by one
#   <suite>.<test>      a test expected to take more than the budget alone:
#                       an entry of its own, whose time-out is as many times
#                       its expected time as 300 s is of the budget
# Every entry's COST is its expected time, so that CTest starts the longest
# first when it has no timings of its own (a fresh clone, as in CI). A
# failing test is named in the entry's output (gtest's own report, shown by
# --output-on-failure). The test Suites.EveryTestRunsInOneEntry
# (cmake/CheckSuiteEntries.cmake) holds every test of every program in
# exactly one entry.
#
# The program's list (--gtest_list_tests) is read again only when the program,
# the slow tests' list, this script or the include file is newer than the
# entries written from it last time (TOLVARK_ENTRIES).

# CTest reads this without a project's policies: if(... IN_LIST ...) needs
# its own, and an included script keeps its policies to itself.
cmake_policy(SET CMP0011 NEW)
cmake_policy(SET CMP0057 NEW)

# The budget of one entry's tests and the time-out of an entry within it, and
# what a test that tests/slow_tests.cmake does not list is expected to take.
set(kEntryTimeout 300)
set(kEntryBudgetMs 30000)
set(kUnlistedTestMs 100)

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

  # The listed tests' expected times (the list holds name and seconds in
  # turn, a decimal fraction allowed), in milliseconds.
  include("${TOLVARK_SLOW_TESTS_FILE}")
  list(LENGTH tolvark_slow_tests count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
      list(GET tolvark_slow_tests ${i} name)
      math(EXPR next "${i} + 1")
      list(GET tolvark_slow_tests ${next} seconds)
      if(NOT seconds MATCHES "^([0-9]+)(\\.([0-9]*))?$")
        message(FATAL_ERROR "${TOLVARK_SLOW_TESTS_FILE}: ${name} has no time in seconds (${seconds})")
      endif()
      set(whole "${CMAKE_MATCH_1}")
      string(SUBSTRING "${CMAKE_MATCH_3}000" 0 3 fraction)
      string(REGEX REPLACE "^0+([0-9])" "\\1" fraction "${fraction}")
      math(EXPR ms_of_${name} "${whole} * 1000 + ${fraction}")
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
  foreach(suite IN LISTS suites)
    # The lone tests first, then the rest in runs that fit the budget.
    set(lone "")
    set(runs 0)
    set(run_ms 0)
    foreach(test IN LISTS tests_of_${suite})
      set(ms ${kUnlistedTestMs})
      if(DEFINED ms_of_${suite}.${test})
        set(ms ${ms_of_${suite}.${test}})
      endif()
      if(ms GREATER kEntryBudgetMs)
        list(APPEND lone "${test}")
        set(lone_ms_${test} ${ms})
        continue()
      endif()
      math(EXPR sum "${run_ms} + ${ms}")
      if(runs EQUAL 0 OR sum GREATER kEntryBudgetMs)
        math(EXPR runs "${runs} + 1")
        set(run_${runs} "")
        set(sum ${ms})
      endif()
      list(APPEND run_${runs} "${suite}.${test}")
      set(run_ms ${sum})
      set(run_ms_${runs} ${sum})
    endforeach()
    # A lone test's time-out is as many times its expected time as the
    # entries' time-out is of the budget; a test that skips itself there is
    # shown as skipped.
    foreach(test IN LISTS lone)
      set(name "${suite}.${test}")
      math(EXPR timeout "${lone_ms_${test}} * ${kEntryTimeout} / ${kEntryBudgetMs}")
      math(EXPR cost "(${lone_ms_${test}} + 999) / 1000")
      string(APPEND script
        "add_test([==[${name}]==] [==[${TOLVARK_PROGRAM}]==] [==[--gtest_filter=${name}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TOLVARK_WORKING_DIR}]==] "
        "TIMEOUT ${timeout} COST ${cost} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
      list(APPEND names "${name}")
    endforeach()
    # The runs. No skip expression here: one test's skip would hide a
    # suite-mate's failure (gtest's report still lists what it skipped).
    if(runs GREATER 0)
      foreach(k RANGE 1 ${runs})
        if(runs EQUAL 1)
          set(name "${suite}")
          set(filter "${suite}.*")
          if(lone)
            list(TRANSFORM lone PREPEND "${suite}." OUTPUT_VARIABLE excluded)
            list(JOIN excluded ":" excluded)
            string(APPEND filter "-${excluded}")
          endif()
        else()
          set(name "${suite}#${k}")
          list(JOIN run_${k} ":" filter)
        endif()
        math(EXPR cost "(${run_ms_${k}} + 999) / 1000")
        string(APPEND script
          "add_test([==[${name}]==] [==[${TOLVARK_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
          "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TOLVARK_WORKING_DIR}]==] "
          "TIMEOUT ${kEntryTimeout} COST ${cost})\n")
        list(APPEND names "${name}")
      endforeach()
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
