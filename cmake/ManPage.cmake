# Makes a program's manual page from the program's own usage text, so that the
# page says what the program says and cannot drift from it. Run as a script at
# build time:
#
#   cmake -DPROGRAM=<file> -DNAME=<name> -DSUMMARY=<one line> -DVERSION=<v>
#         [-DMORE=<arguments of a second usage text, |-separated>]
#         [-DSEE_ALSO=<"name(1), ...">] -DOUTPUT=<page.1.gz> -P ManPage.cmake
#
# The first paragraph of "PROGRAM --help" (from "usage:" to the first empty
# line) is the synopsis, the rest the description; MORE (e.g. "records|--help")
# adds a further usage text the program prints. Needs gzip.

foreach(_var PROGRAM NAME SUMMARY VERSION OUTPUT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "ManPage.cmake: ${_var} is not set")
  endif()
endforeach()

function(_usage_of out)
  execute_process(COMMAND "${PROGRAM}" ${ARGN} OUTPUT_VARIABLE _text ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR _text STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} ${ARGN} gave no usage (exit ${_rc}): ${_err}")
  endif()
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# Text as it stands, for roff: backslashes and minus signs escaped, and a line
# that would start with a request character kept as text.
function(_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

_usage_of(usage --help)
string(REGEX REPLACE "\n+$" "" usage "${usage}")
# The synopsis: the usage lines, without "usage: " and the indentation that lines them up under it.
string(FIND "${usage}" "\n\n" _gap)
if(_gap EQUAL -1)
  set(synopsis "${usage}")
  set(description "")
else()
  string(SUBSTRING "${usage}" 0 ${_gap} synopsis)
  math(EXPR _rest "${_gap} + 2")
  string(SUBSTRING "${usage}" ${_rest} -1 description)
endif()
string(REGEX REPLACE "^[Uu]sage: " "" synopsis "${synopsis}")
string(REGEX REPLACE "\n       " "\n" synopsis "${synopsis}")

set(more "")
if(DEFINED MORE AND NOT MORE STREQUAL "")
  string(REPLACE "|" ";" _more_args "${MORE}")
  _usage_of(more ${_more_args})
  string(REGEX REPLACE "\n+$" "" more "${more}")
  string(REGEX REPLACE "^[Uu]sage: " "" more "${more}")
endif()

_roff(synopsis "${synopsis}")
_roff(description "${description}")
_roff(more "${more}")
_roff(summary "${SUMMARY}")
string(TOUPPER "${NAME}" title)
_roff(title "${title}")
_roff(name "${NAME}")

set(page ".TH \"${title}\" 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"
.SH NAME
${name} \\- ${summary}
.SH SYNOPSIS
.nf
${synopsis}
.fi
")
if(NOT description STREQUAL "")
  string(APPEND page ".SH DESCRIPTION
.nf
${description}
.fi
")
endif()
if(NOT more STREQUAL "")
  string(APPEND page ".PP
.nf
${more}
.fi
")
endif()
if(DEFINED SEE_ALSO AND NOT SEE_ALSO STREQUAL "")
  _roff(_see "${SEE_ALSO}")
  string(APPEND page ".SH SEE ALSO
${_see}
.PP
/usr/share/doc/qm7rt\\-station/README.md
")
endif()

get_filename_component(_dir "${OUTPUT}" DIRECTORY)
string(REGEX REPLACE "\\.gz$" "" _plain "${OUTPUT}")
file(WRITE "${_plain}" "${page}")
# Maximum compression, no name or time stamp in the header: the same page every build.
execute_process(COMMAND gzip -9nf "${_plain}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${_plain}")
endif()
