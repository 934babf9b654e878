# Writes the manual page of a built program from its --help text, so that the
# page says what --help says and nothing the two could disagree on:
#   cmake -DPROGRAM=<program file> -DPAGE=<page.1> -DVERSION=<version> -P help_to_man.cmake
# The help is laid out as command_line.cpp writes it: the usage line, the
# about text (lines of prose), then one entry per option, "  <option>  <help>",
# a longer help going on in lines indented further. The page gets NAME (the
# program and the about text's first sentence), SYNOPSIS (the usage line),
# DESCRIPTION (the about text) and OPTIONS.

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT help MATCHES "^Usage:  ")
  message(FATAL_ERROR "${PROGRAM} --help: status ${status}, no usage line")
endif()
get_filename_component(name ${PROGRAM} NAME_WE)
string(TOUPPER ${name} title)

# The text as roff: a backslash, minus and quotes as themselves, and no line
# taken for a request. ';' is set aside first, as it parts CMake's lists.
string(ASCII 1 semicolon)
string(REPLACE ";" "${semicolon}" help "${help}")
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REPLACE "'" "\\(aq" help "${help}")
string(REPLACE "`" "\\(ga" help "${help}")
string(REGEX REPLACE "\n\\." "\n\\\\&." help "${help}")
string(REGEX REPLACE "\n$" "" help "${help}")
string(REPLACE "\n" ";" lines "${help}")

# "\fB--name\fR \fIvalue\fR": the option's names in bold, its value in italics.
function(option_term left out)
  if(NOT left MATCHES "^(\\\\-[^ ,]*(, \\\\-[^ ,]*)*)( (.*))?$")
    message(FATAL_ERROR "${PROGRAM} --help: not an option: ${left}")
  endif()
  string(REPLACE ", " "\\fR, \\fB" term "\\fB${CMAKE_MATCH_1}\\fR")
  if(NOT CMAKE_MATCH_4 STREQUAL "")
    string(APPEND term " \\fI${CMAKE_MATCH_4}\\fR")
  endif()
  set(${out} "${term}" PARENT_SCOPE)
endfunction()

list(POP_FRONT lines usage)
string(REGEX REPLACE "^Usage:  [^ ]+ ?" "" usage "${usage}")
set(about "")
set(options "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    string(APPEND about ".PP\n")
  elseif(line MATCHES "^  [^ ]")
    # "  <option>  <help>": the option ends at the first two spaces.
    string(REGEX MATCH "^  ([^ ]+( [^ ]+)*)  +(.*)$" _ "${line}")
    option_term("${CMAKE_MATCH_1}" term)
    string(APPEND options ".TP\n${term}\n${CMAKE_MATCH_3}\n")
  elseif(line MATCHES "^   ")
    string(STRIP "${line}" line)
    string(APPEND options "${line}\n")
  elseif(options STREQUAL "")
    string(APPEND about "${line}\n")
  else()
    message(FATAL_ERROR "${PROGRAM} --help: prose after the options: ${line}")
  endif()
endforeach()

# The first sentence of the about text, for the one-line summary that whatis
# and apropos show.
string(REPLACE "\n" " " summary "${about}")
string(REGEX REPLACE "\\. .*$" "" summary "${summary}")
string(STRIP "${summary}" summary)
string(REGEX REPLACE "\\.$" "" summary "${summary}")

set(page ".TH ${title} 1 \"\" \"textkit ${VERSION}\" \"User Commands\"
.nh
.ad l
.SH NAME
${name} \\- ${summary}
.SH SYNOPSIS
\\fB${name}\\fR ${usage}
.SH DESCRIPTION
${about}.SH OPTIONS
${options}.SH SEE ALSO
USAGE.txt and README.md, installed in share/doc/textkit: how to run each
program of the kit and what to edit.
")
string(REPLACE "${semicolon}" ";" page "${page}")
file(WRITE ${PAGE}.tmp "${page}")
file(RENAME ${PAGE}.tmp ${PAGE})
