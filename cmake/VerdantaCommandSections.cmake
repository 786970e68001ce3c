# Writes a help2man include file with a COMMANDS section: one subsection per
# command that "<tool> --help" lists under "Commands:", made from that
# command's own "<tool> COMMAND --help", so the manual says what the tool says.
#   cmake -DTOOL=<program> -DOUTPUT=<file> -P VerdantaCommandSections.cmake
# A command's help is its usage line, then text; lines "  --option  text"
# (continued by deeper-indented lines) become tagged paragraphs.

cmake_policy(VERSION 3.25)

# roff: backslashes shown as such, a line never read as a request.
function(roff_line text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} --help failed")
endif()
string(REGEX MATCH "\nCommands:\n(  [^\n]*\n)+" listed "${help}")
string(REGEX MATCHALL "\n  [a-z]+ " names "${listed}")
if(NOT names)
  message(FATAL_ERROR "${TOOL} --help lists no commands")
endif()

set(page "[COMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  execute_process(COMMAND ${TOOL} ${name} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${name} --help failed")
  endif()
  # Each line on its own; semicolons, CMake's list separator, stand aside.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(POP_FRONT lines usage)
  string(REGEX REPLACE "^[Uu]sage: [^ ]+ " "" usage "${usage}")
  roff_line("${usage}" usage)
  string(APPEND page ".SS \"${usage}\"\n")
  set(in_option OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^  (-[^ ]+( [A-Z0-9,]+)?)  +(.*)$")
      roff_line("${CMAKE_MATCH_1}" tag)
      roff_line("${CMAKE_MATCH_3}" said)
      string(REPLACE "-" "\\-" tag "${tag}")
      string(APPEND page ".TP\n.B ${tag}\n${said}\n")
      set(in_option ON)
    elseif(in_option AND line MATCHES "^    +(.*)$")
      roff_line("${CMAKE_MATCH_1}" said)
      string(APPEND page "${said}\n")
    elseif(NOT line STREQUAL "")
      if(in_option)
        string(APPEND page ".PP\n")
        set(in_option OFF)
      endif()
      string(STRIP "${line}" line)
      roff_line("${line}" said)
      string(APPEND page "${said}\n")
    endif()
  endforeach()
endforeach()
string(REPLACE "<semicolon>" ";" page "${page}")
file(WRITE ${OUTPUT} "${page}")
