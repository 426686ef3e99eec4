# The listed-lines scan shared by CheckFileOpens.cmake and
# CheckAllocations.cmake (and the planted line every source scan takes): every line under src/ that matches a refused
# pattern must be held by an entry of the script's list, and each entry
# must hold exactly its count of lines.
#
#   include(${CMAKE_CURRENT_LIST_DIR}/ListedLines.cmake)
#   scan_listed_lines(<faults variable>
#                     PATTERN <regex of every refused call>
#                     COMMENT <regex of a line that is not code>
#                     [SKIP <regex of the files passed over>]
#                     FAULT <words of a refused line's fault>
#                     ENTRIES <"file|text|count|reason"...>)
#
# It reads the calling script's ROOT (the tree), PLANT ("<file>|<line>": one
# line added to a file of the tree, as if written at its end), EXTRA_ALLOW
# (one more entry) and LIST_CHECK (OFF leaves the entries' counts unchecked),
# and sets the faults variable to the list of faults found.
# The source scans' planted line: sets file_var and line_var from PLANT
# ("<file>|<line>"), both empty when PLANT is not set.
function(split_planted_line file_var line_var)
  set(plant_file "")
  set(plant_line "")
  if(PLANT)
    string(FIND "${PLANT}" "|" bar)
    string(SUBSTRING "${PLANT}" 0 ${bar} plant_file)
    math(EXPR rest "${bar} + 1")
    string(SUBSTRING "${PLANT}" ${rest} -1 plant_line)
  endif()
  set(${file_var} "${plant_file}" PARENT_SCOPE)
  set(${line_var} "${plant_line}" PARENT_SCOPE)
endfunction()

function(scan_listed_lines faults_var)
  cmake_parse_arguments(SCAN "" "PATTERN;COMMENT;SKIP;FAULT" "ENTRIES" ${ARGN})
  set(allowed ${SCAN_ENTRIES})
  if(EXTRA_ALLOW)
    list(APPEND allowed "${EXTRA_ALLOW}")
  endif()
  set(list_check ON)
  if(DEFINED LIST_CHECK)
    set(list_check ${LIST_CHECK})
  endif()

  # Each entry split once: its file, text and count by index.
  set(entry_count 0)
  foreach(entry ${allowed})
    string(REPLACE "|" ";" fields "${entry}")
    list(LENGTH fields field_count)
    if(NOT field_count EQUAL 4)
      message(FATAL_ERROR "a list entry is not file|text|count|reason: ${entry}")
    endif()
    list(GET fields 0 entry_file_${entry_count})
    list(GET fields 1 entry_text_${entry_count})
    list(GET fields 2 entry_want_${entry_count})
    set(entry_seen_${entry_count} 0)
    math(EXPR entry_count "${entry_count} + 1")
  endforeach()

  set(faults "")
  file(GLOB_RECURSE files ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/src/*.c ${ROOT}/src/*.inc)
  split_planted_line(plant_file plant_line)
  if(plant_file AND NOT EXISTS ${ROOT}/${plant_file})
    list(APPEND files ${ROOT}/${plant_file})
  endif()
  foreach(file ${files})
    file(RELATIVE_PATH shown ${ROOT} ${file})
    if(SCAN_SKIP AND shown MATCHES "${SCAN_SKIP}")
      continue()
    endif()
    # Only the lines that match (a line holding ';' may come in pieces,
    # each still holding its call).
    set(lines "")
    if(EXISTS ${file})
      file(STRINGS ${file} lines REGEX "${SCAN_PATTERN}")
    endif()
    if(shown STREQUAL plant_file)
      list(APPEND lines "${plant_line}")
    endif()
    foreach(line ${lines})
      if(line MATCHES "${SCAN_COMMENT}" OR NOT line MATCHES "${SCAN_PATTERN}")
        continue()
      endif()
      set(listed FALSE)
      set(i 0)
      while(i LESS entry_count)
        if(entry_file_${i} STREQUAL shown)
          string(FIND "${line}" "${entry_text_${i}}" at)
          if(at GREATER -1)
            set(listed TRUE)
            math(EXPR entry_seen_${i} "${entry_seen_${i}} + 1")
          endif()
        endif()
        math(EXPR i "${i} + 1")
      endwhile()
      if(NOT listed)
        string(STRIP "${line}" stripped)
        string(REPLACE ";" "," stripped "${stripped}")
        list(APPEND faults "${shown}: ${SCAN_FAULT}: ${stripped}")
      endif()
    endforeach()
  endforeach()

  if(list_check)
    set(i 0)
    while(i LESS entry_count)
      if(NOT entry_seen_${i} EQUAL entry_want_${i})
        list(APPEND faults "${entry_file_${i}}: the list names ${entry_want_${i}} line(s) holding \"${entry_text_${i}}\", the file has ${entry_seen_${i}}")
      endif()
      math(EXPR i "${i} + 1")
    endwhile()
  endif()
  set(${faults_var} "${faults}" PARENT_SCOPE)
endfunction()
