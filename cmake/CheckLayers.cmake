# Fails when a source file reaches a layer above its own, or when a POSIX
# header is included outside src/platform/.
#
#   cmake -DROOT=<tree> -DLAYERS="platform;base;..." -P CheckLayers.cmake
#
# A file under <ROOT>/src/<folder>/ or <ROOT>/tests/<folder>/ may include
# "<other>/..." only when <other> is <folder> or a layer below it (tests may
# also include "support/..."). Headers such as <unistd.h> or <sys/...> may be
# included only under <ROOT>/src/platform/; tests and tools may use them.
# The C library's generator (std::rand, std::srand) is never called under
# src/: every draw goes through the program's own generator (base/random.h),
# so that one seed fixes a run.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT OR NOT LAYERS)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -DLAYERS=<list> -P CheckLayers.cmake")
endif()

set(posix_headers unistd fcntl signal pthread dirent termios dlfcn execinfo ucontext
    poll netdb cpuid link elf spawn sched time strings pty malloc pwd grp glob fnmatch
    libgen semaphore syslog wordexp mqueue)
set(faults "")

foreach(top src tests)
  foreach(folder ${LAYERS})
    list(FIND LAYERS ${folder} rank)
    file(GLOB_RECURSE files ${ROOT}/${top}/${folder}/*.h ${ROOT}/${top}/${folder}/*.cpp
         ${ROOT}/${top}/${folder}/*.c ${ROOT}/${top}/${folder}/*.def ${ROOT}/${top}/${folder}/*.inc)
    foreach(file ${files})
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      file(RELATIVE_PATH shown ${ROOT} ${file})
      if(top STREQUAL "src")
        file(STRINGS ${file} draws REGEX "std::s?rand[ \t]*\\(")
        foreach(line ${draws})
          list(APPEND faults "${shown}: the C library's generator instead of base/random.h: ${line}")
        endforeach()
      endif()
      foreach(line ${lines})
        if(line MATCHES "#[ \t]*include[ \t]*\"([a-z_]+)/")
          set(target ${CMAKE_MATCH_1})
          list(FIND LAYERS ${target} target_rank)
          if(target_rank GREATER rank)
            list(APPEND faults "${shown}: ${folder} reaches up to ${target}: ${line}")
          endif()
        endif()
        if(top STREQUAL "src" AND NOT folder STREQUAL "platform")
          set(posix FALSE)
          if(line MATCHES "#[ \t]*include[ \t]*<(sys|netinet|arpa)/")
            set(posix TRUE)
          elseif(line MATCHES "#[ \t]*include[ \t]*<([a-z]+)\\.h>")
            if("${CMAKE_MATCH_1}" IN_LIST posix_headers)
              set(posix TRUE)
            endif()
          endif()
          if(posix)
            list(APPEND faults "${shown}: POSIX header outside src/platform/: ${line}")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "${count} layering fault(s):\n  ${text}")
endif()
message(STATUS "layers hold: ${LAYERS}")
