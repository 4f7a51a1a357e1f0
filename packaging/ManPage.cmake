# Writes a man page from a program's --help, so that the page never tells another story than
# the program. Run with cmake -P and:
#   COMMAND   the program and its arguments (a list), e.g. "/path/prog;--help"
#   NAME      the name the page is installed under (also replaces argv[0] in the text)
#   SUMMARY   one line for the NAME section
#   VERSION   the project's (and the packages') version, for the page's footer
#   PROGRAM_VERSION  the version the program's --version prints
#   DATE      YYYY-MM-DD, the source's date, for the page's title line
#   EXTRA     optional hand-written roff: sections (EXIT STATUS, FILES, SEE ALSO, ...) that
#             are put in their place among those the help text gives
#   REPLACE   optional "old=new" pairs applied to the help text (a script's own file name)
#   ENVIRONMENT  optional "NAME=value" pairs for the program (a home folder spelt "~")
#   OUTPUT    the page, gzip-compressed when it ends in .gz
#
# The help may end in a line that points to this page ("Exit statuses ...: see NAME(1).");
# the page leaves it out.
#
# The help text is read as people write it: a first "Usage:" line, paragraphs, headings that
# end in a colon, and tables of two-space-indented terms followed by two or more spaces and
# their meaning, whose further lines are indented deeper. The help's "Options:" and
# "Environment:" become the sections OPTIONS and ENVIRONMENT, up to the next paragraph that
# is not indented; everything else is the DESCRIPTION.
cmake_minimum_required(VERSION 3.25)
foreach(required COMMAND NAME SUMMARY VERSION PROGRAM_VERSION DATE OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "ManPage.cmake: ${required} is not set")
  endif()
endforeach()

foreach(pair IN LISTS ENVIRONMENT)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${pair}")
  set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
endforeach()
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE help
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${COMMAND}: status ${status}, no help text\n${errors}")
endif()
foreach(pair IN LISTS REPLACE)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${pair}")
  string(REPLACE "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" help "${help}")
endforeach()

# The help's line that points to this page is no news on the page itself.
string(REGEX REPLACE "[^\n]*: see ${NAME}\\(1\\)\\.\n" "" help "${help}")

include(${CMAKE_CURRENT_LIST_DIR}/RoffText.cmake)

string(TOUPPER "${NAME}" title)
roff_text(name_text "${NAME}")
roff_text(summary_text "${SUMMARY}")
set(page ".TH ${title} 1 ${DATE} \"qel reader bench ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${name_text} \\- ${summary_text}\n")

# The sections in the order readers expect them; the text of each is gathered below.
set(sections "SYNOPSIS;DESCRIPTION;OPTIONS;EXIT STATUS;ENVIRONMENT;FILES")
# A section's text is in text_<its name, "_" for spaces>.
foreach(section IN LISTS sections)
  string(REPLACE " " "_" key "${section}")
  set(text_${key} "")
endforeach()
set(current DESCRIPTION)

# Line by line; not through a CMake list, which would take "[" and "]" for brackets.
set(state start)   # start, text, example, table
set(usage_done FALSE)
string(APPEND help "\n")
while(NOT help STREQUAL "")
  string(FIND "${help}" "\n" end)
  string(SUBSTRING "${help}" 0 ${end} line)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${help}" ${end} -1 help)
  string(FIND "${help}" "\n" next_end)
  string(SUBSTRING "${help}" 0 ${next_end} next)
  string(REGEX REPLACE "[ \t]+$" "" line "${line}")
  if(NOT usage_done)
    if(line MATCHES "^Usage: +[^ ]+(.*)$")
      roff_text(rest "${CMAKE_MATCH_1}")
      set(text_SYNOPSIS "\\fB${name_text}\\fR${rest}\n")
      set(usage_done TRUE)
      continue()
    endif()
  endif()
  if(line STREQUAL "")
    if(NOT state STREQUAL "start")
      string(APPEND "text_${current}" ".PP\n")
    endif()
    set(state start)
    continue()
  endif()
  # A section of its own ends where a paragraph of plain text begins.
  if(state STREQUAL "start" AND NOT current STREQUAL "DESCRIPTION" AND line MATCHES "^[^ ]")
    set(current DESCRIPTION)
  endif()
  if(line MATCHES "^(Options|Environment):$")
    string(TOUPPER "${CMAKE_MATCH_1}" current)
    set(state start)
  elseif(line MATCHES "^[A-Z][A-Za-z ]*:$")
    string(REGEX REPLACE ":$" "" heading "${line}")
    roff_text(heading "${heading}")
    string(APPEND "text_${current}" ".SS ${heading}\n")
    set(state start)
  elseif(line MATCHES "^  [^ ]" AND next MATCHES "^    " AND NOT line MATCHES "[^ ]  +[^ ]")
    # A term too long for its column, its meaning on the lines below.
    string(STRIP "${line}" term)
    roff_text(term "${term}")
    string(APPEND "text_${current}" ".TP\n.B ${term}\n")
    set(state table)
  elseif(NOT line MATCHES "^    " AND line MATCHES "^  ([^ ].*[^ ])   *([^ ].*)$")
    roff_text(term "${CMAKE_MATCH_1}")
    roff_text(meaning "${CMAKE_MATCH_2}")
    string(APPEND "text_${current}" ".TP\n.B ${term}\n${meaning}\n")
    set(state table)
  elseif(state STREQUAL "table" AND line MATCHES "^    +(.*)$")
    roff_text(more "${CMAKE_MATCH_1}")
    string(APPEND "text_${current}" "${more}\n")
  else()
    string(STRIP "${line}" text)
    roff_text(text "${text}")
    # An example line keeps its own line, and so does the text after it.
    if(line MATCHES "^ ")
      string(APPEND "text_${current}" ".br\n")
      set(state example)
    else()
      if(state STREQUAL "table")
        string(APPEND "text_${current}" ".PP\n")
      elseif(state STREQUAL "example")
        string(APPEND "text_${current}" ".br\n")
      endif()
      set(state text)
    endif()
    string(APPEND "text_${current}" "${text}\n")
  endif()
endwhile()
if(NOT usage_done)
  message(FATAL_ERROR "${COMMAND}: the help text has no \"Usage:\" line")
endif()
string(APPEND text_DESCRIPTION ".PP\nThis page belongs to qel reader bench ${VERSION}, the version of its "
       "packages; the program's own version, which \\-\\-version prints, is "
       "${PROGRAM_VERSION}, the same release as major.0minor.\n")

# The hand-written sections, each after what the help text gave for it.
set(extra_sections "")
if(DEFINED EXTRA AND NOT EXTRA STREQUAL "")
  file(READ "${EXTRA}" extra_text)
  # Cut at each ".SH " by hand: a CMake list would also cut at every ";" of the text.
  set(rest "\n${extra_text}")
  while(TRUE)
    string(FIND "${rest}" "\n.SH " start)
    if(start EQUAL -1)
      break()
    endif()
    math(EXPR start "${start} + 5")
    string(SUBSTRING "${rest}" ${start} -1 rest)
    string(FIND "${rest}" "\n" end)
    string(SUBSTRING "${rest}" 0 ${end} section)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" ${end} -1 rest)
    string(FIND "${rest}" "\n.SH " next)
    if(next EQUAL -1)
      set(body "${rest}")
      set(rest "")
    else()
      math(EXPR body_end "${next} + 1")
      string(SUBSTRING "${rest}" 0 ${body_end} body)
      string(SUBSTRING "${rest}" ${next} -1 rest)
    endif()
    string(REPLACE " " "_" key "${section}")
    string(APPEND text_${key} "${body}")
    list(FIND sections "${section}" known)
    if(known EQUAL -1)
      list(APPEND extra_sections "${section}")
    endif()
  endwhile()
endif()
foreach(section IN LISTS sections extra_sections)
  string(REPLACE " " "_" key "${section}")
  if(NOT "${text_${key}}" STREQUAL "")
    string(APPEND page ".SH ${section}\n${text_${key}}")
  endif()
endforeach()
# Blank paragraphs before a section heading only make roff warn.
string(REGEX REPLACE "\\.PP\n(\\.S[HS] )" "\\1" page "${page}")
string(REGEX REPLACE "\\.PP\n$" "" page "${page}")

if(OUTPUT MATCHES "\\.gz$")
  string(REGEX REPLACE "\\.gz$" "" plain "${OUTPUT}")
  file(WRITE "${plain}" "${page}")
  # -n: no name or time stamp inside, so that two builds give the same package.
  execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${plain} failed")
  endif()
else()
  file(WRITE "${OUTPUT}" "${page}")
endif()
