# Fails when code under src/ reaches one of the operator's secrets outside
# the places that may, so that no new route hands one to a script:
#   - the text of a password (SecretText::textForOperator, base/secret_text.h):
#     only the operator's own console words that show it;
#   - the remote console's password setting (sRCONServerPassword): its
#     catalogue table and declaration, and the network start that gives it to
#     the remote console;
#   - a configuration value by name (getConfigString), or the engine
#     configuration document itself (gEngineConfig, whose texts hold the
#     remote console's password): only the settings layer, where a script's
#     read goes through configTextForScript, which answers a secret with the
#     empty text.
# Comment lines are not code and are passed over.
#
#   cmake -DROOT=<tree> [-DPLANT=<file>|<line>] -P CheckSecrets.cmake
#
# PLANT adds one line to a file of the tree (as if written at its end): the
# tests use it to see the scan refuse each pattern.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -P CheckSecrets.cmake")
endif()

# "pattern|allowed place,allowed place,...": a place is a file, or a folder
# ending in '/'.
set(secret_reads
    "textForOperator[ \t]*\\(|src/base/secret_text.h,src/core/command_settings.cpp"
    "sRCONServerPassword|src/settings/catalogue_network.cpp,src/settings/config.h,src/net/network_services.cpp"
    "getConfigString[ \t]*\\(|src/settings/"
    "gEngineConfig|src/settings/")

include(${CMAKE_CURRENT_LIST_DIR}/ListedLines.cmake)
split_planted_line(plant_file plant_line)

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/src/*.def ${ROOT}/src/*.inc)
if(plant_file AND NOT plant_file IN_LIST files)
  list(APPEND files ${plant_file})
endif()
set(faults "")
foreach(shown ${files})
  set(lines "")
  if(EXISTS ${ROOT}/${shown})
    file(STRINGS ${ROOT}/${shown} lines)
  endif()
  if(shown STREQUAL plant_file)
    list(APPEND lines "${plant_line}")
  endif()
  foreach(entry ${secret_reads})
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} pattern)
    math(EXPR rest "${bar} + 1")
    string(SUBSTRING "${entry}" ${rest} -1 places)
    string(REPLACE "," ";" places "${places}")
    set(allowed FALSE)
    foreach(place ${places})
      if(place MATCHES "/$")
        string(FIND "${shown}" "${place}" at)
        if(at EQUAL 0)
          set(allowed TRUE)
        endif()
      elseif(shown STREQUAL place)
        set(allowed TRUE)
      endif()
    endforeach()
    if(allowed)
      continue()
    endif()
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*//")
        continue()
      endif()
      if(line MATCHES "${pattern}")
        list(APPEND faults "${shown}: reaches an operator's secret outside its places: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
