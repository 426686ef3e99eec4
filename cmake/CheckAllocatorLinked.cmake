# Fails unless every program of the build defines the process's operator new
# and operator delete itself (src/platform/script_memory.cpp, linked whole
# into everything that links the platform layer): a program that ran on the
# C++ library's allocator would charge nothing to the script memory account.
#
#   cmake -DBUILD=<build folder> -DNM=<nm> -P CheckAllocatorLinked.cmake
#
# Programs are the ELF executables under src/, tools/, tests/, bench/ and
# fuzz/ of the build (not the shared libraries there); the server and the
# test programs must be among them.
cmake_minimum_required(VERSION 3.25)
if(NOT BUILD OR NOT NM)
  message(FATAL_ERROR "usage: cmake -DBUILD=<build folder> -DNM=<nm> -P CheckAllocatorLinked.cmake")
endif()

# operator new(size_t), operator delete(void*), their array, aligned and
# sized forms.
set(symbols _Znwm _Znam _ZdlPv _ZdaPv _ZdlPvm _ZnwmSt11align_val_t _ZdlPvSt11align_val_t _ZnwmRKSt9nothrow_t)

set(programs "")
foreach(folder src tools tests bench fuzz)
  file(GLOB candidates LIST_DIRECTORIES false ${BUILD}/${folder}/*)
  foreach(candidate ${candidates})
    # A shared library (a test's preloaded one) runs on the operator new of
    # the program it is loaded into.
    if(IS_DIRECTORY ${candidate} OR candidate MATCHES "\\.so(\\.[0-9]+)*$")
      continue()
    endif()
    file(READ ${candidate} magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    file(READ ${candidate} kind OFFSET 16 LIMIT 1 HEX)
    # ET_EXEC (2) or ET_DYN (3, a position-independent executable); objects
    # and archives are not programs.
    if(kind STREQUAL "02" OR kind STREQUAL "03")
      list(APPEND programs ${candidate})
    endif()
  endforeach()
endforeach()

set(faults "")
set(checked 0)
set(server_seen FALSE)
set(tests_seen FALSE)
# The symbols' lines only: a program defines tens of thousands of symbols,
# and matching the whole list eight times a program took most of the run.
list(JOIN symbols "|" alternatives)
foreach(program ${programs})
  execute_process(COMMAND ${NM} --defined-only ${program}
                  COMMAND grep -E " (${alternatives})$"
                  OUTPUT_VARIABLE defined RESULTS_VARIABLE results ERROR_QUIET)
  list(GET results 0 failed)
  if(failed)
    list(APPEND faults "${program}: nm failed")
    continue()
  endif()
  foreach(symbol ${symbols})
    if(NOT defined MATCHES "[0-9a-f]+ [TW] ${symbol}\n")
      list(APPEND faults "${program}: does not define ${symbol} itself")
    endif()
  endforeach()
  math(EXPR checked "${checked} + 1")
  if(program MATCHES "/src/tolvark-server$")
    set(server_seen TRUE)
  endif()
  if(program MATCHES "/tests/[a-z]+_tests$")
    set(tests_seen TRUE)
  endif()
endforeach()
if(NOT server_seen OR NOT tests_seen)
  list(APPEND faults "the server or the test programs were not found under ${BUILD}")
endif()
if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "${count} fault(s) of the programs' allocator:\n  ${text}")
endif()
message(STATUS "${checked} programs define the process's operator new and operator delete")
