# Writes a program's manual page from its --help text, gzipped as Debian keeps them:
#   cmake -DPROGRAM=path -DNAME=name -DSUMMARY=text -DSOURCE=text -DDATE=text
#         -DSEE_ALSO=name,name -DGZIP=path -DOUTPUT=name.1.gz -P man_page.cmake
# The text goes in unfilled and escaped, not parsed: the page keeps the program's own layout
# whatever the help says, so a change to a help text never needs a change here.

execute_process(COMMAND "${PROGRAM}" --help
                OUTPUT_VARIABLE help ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${NAME} --help gave no text (exit ${status}): ${errors}")
endif()

# Text to roff: a backslash first, then the characters groff would print typographically
# (hyphens as minus signs so options can be copied, straight quotes, tilde, caret), then a
# leading dot or quote, which would read as a request.
function(roff_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "'" "\\(aq" text "${text}")
  string(REPLACE "`" "\\(ga" text "${text}")
  string(REPLACE "~" "\\(ti" text "${text}")
  string(REPLACE "^" "\\(ha" text "${text}")
  string(REPLACE "\n." "\n\\&." text "\n${text}")
  string(SUBSTRING "${text}" 1 -1 text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A first line "usage: NAME ARGS" is the synopsis; the rest is the description.
set(synopsis "")
set(body "${help}")
if(help MATCHES "^[Uu]sage: +[^ \n]+ *([^\n]*)")
  if(NOT CMAKE_MATCH_1 STREQUAL "")
    roff_escape("\n${CMAKE_MATCH_1}" synopsis)
  endif()
  # Plain string functions: a regular expression anchored with ^ would match line after line.
  string(FIND "${help}" "\n" end_of_usage)
  math(EXPR end_of_usage "${end_of_usage} + 1")
  string(SUBSTRING "${help}" ${end_of_usage} -1 body)
endif()
string(REGEX REPLACE "^\n+" "" body "${body}")
string(REGEX REPLACE "\n+$" "" body "${body}")
roff_escape("${body}" body)
roff_escape("${NAME}" name)
roff_escape("${SUMMARY}" summary)
roff_escape("${SOURCE}" source)

string(TOUPPER "${name}" title)
set(page ".\\\" Made at build time from `${NAME} --help`: change the help text, not this page.
.TH ${title} 1 \"${DATE}\" \"${source}\" \"User Commands\"
.SH NAME
${name} \\- ${summary}
.SH SYNOPSIS
.B ${name}${synopsis}
.SH DESCRIPTION
.nf
${body}
.fi
")
if(SEE_ALSO)
  string(APPEND page ".SH \"SEE ALSO\"\n")
  string(REPLACE "," ";" others "${SEE_ALSO}")
  set(references "")
  foreach(other IN LISTS others)
    roff_escape("${other}" other)
    list(APPEND references "\\fB${other}\\fR(1)")
  endforeach()
  list(JOIN references ", " references)
  string(APPEND page "${references}\n")
endif()

file(WRITE "${OUTPUT}.roff" "${page}")
# -n leaves out the name and time stamp, so the same text always gives the same file.
execute_process(COMMAND "${GZIP}" -9nc "${OUTPUT}.roff" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${OUTPUT}")
endif()
