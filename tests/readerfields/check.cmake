# The library's reader keeps its state to itself: outside lib/ (and the
# benchmarks and fuzz targets, which measure and probe it), code goes through
# its public calls. Fails, naming each file:line, where a C or C++ source
# below ROOT's FOLDERS names a protected field of MidiStream or MidiReader,
# as a whole word, other than failed_, which derived readers set to stop a
# read.
#
# The fields are read from HEADER's protected sections of the two classes,
# so that a field added there is covered from then on; a declaration there
# that the check cannot read fails it rather than be passed over.
#
#   cmake -DHEADER=lib/tavro.h -DROOT=. -DFOLDERS=tool,web,python,examples
#         [-DEXPECTED=file] -P check.cmake
#
# With EXPECTED, it passes only when what it finds is exactly the file's
# lines: the check's own test, on a tree made to break the rule.
cmake_minimum_required(VERSION 3.16)

foreach(required HEADER ROOT FOLDERS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check.cmake needs -D${required}=...")
  endif()
endforeach()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
string(REPLACE "," ";" FOLDERS "${FOLDERS}")

# A file's lines as a list, one element a line: the characters that CMake's
# lists take as their own are written as markers (put back by unmarked).
function(marked_lines file out)
  file(READ "${file}" text)
  string(REPLACE "\\" "@BS@" text "${text}")
  string(REPLACE ";" "@SC@" text "${text}")
  string(REPLACE "[" "@LB@" text "${text}")
  string(REPLACE "]" "@RB@" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(unmarked text out)
  string(REPLACE "@SC@" ";" text "${text}")
  string(REPLACE "@LB@" "[" text "${text}")
  string(REPLACE "@RB@" "]" text "${text}")
  string(REPLACE "@BS@" "\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The data members declared in the protected sections of class name.
function(protected_fields lines name out)
  set(inclass FALSE)
  set(access "")
  set(depth 0)
  set(fields "")
  foreach(line IN LISTS lines)
    if(NOT inclass)
      if(line MATCHES "^class ${name}( |$)")
        set(inclass TRUE)
        set(access private)
        set(depth 0)
      endif()
      continue()
    endif()
    if(line MATCHES "^}@SC@")
      break()
    endif()
    string(REGEX REPLACE "//.*" "" code "${line}")
    string(STRIP "${code}" code)
    set(before ${depth})
    string(REGEX MATCHALL "{" opens "${code}")
    string(REGEX MATCHALL "}" closes "${code}")
    list(LENGTH opens o)
    list(LENGTH closes c)
    math(EXPR depth "${depth} + ${o} - ${c}")
    if(NOT before EQUAL 0 OR code STREQUAL "")
      continue()
    endif()
    if(code MATCHES "^(public|protected|private):$")
      set(access ${CMAKE_MATCH_1})
      continue()
    endif()
    if(NOT access STREQUAL "protected" OR NOT code MATCHES "@SC@$" OR code MATCHES "\\(" OR
       code MATCHES "^(using|friend|typedef|template) ")
      continue()
    endif()
    # type name, an array's bounds, an initializer.
    if(code MATCHES "^[A-Za-z_][A-Za-z0-9_:<>*& ]*[ *&]([A-Za-z_][A-Za-z0-9_]*)(@LB@[^@]*@RB@)* *(=[^{}]*|{[^{}]*})?@SC@$")
      list(APPEND fields ${CMAKE_MATCH_1})
    else()
      unmarked("${line}" shown)
      message(FATAL_ERROR "${HEADER}: a declaration in ${name}'s protected section "
                          "that the check cannot read:\n${shown}")
    endif()
  endforeach()
  if(NOT inclass)
    message(FATAL_ERROR "${HEADER}: no class ${name}")
  endif()
  set(${out} ${fields} PARENT_SCOPE)
endfunction()

marked_lines("${HEADER}" header_lines)
set(fields "")
foreach(class MidiStream MidiReader)
  protected_fields("${header_lines}" ${class} found)
  if(NOT found)
    message(FATAL_ERROR "${HEADER}: no protected fields found in ${class}")
  endif()
  list(APPEND fields ${found})
endforeach()
list(FIND fields failed_ at)
if(at LESS 0)
  message(FATAL_ERROR "${HEADER}: failed_ is not among the reader's protected fields")
endif()
list(REMOVE_ITEM fields failed_)
list(REMOVE_DUPLICATES fields)
list(JOIN fields "|" alternatives)
set(word "(^|[^A-Za-z0-9_])(${alternatives})([^A-Za-z0-9_]|$)")

# The folders' C and C++ sources, leaving out what builds and package
# managers put there.
set(sources "")
foreach(folder IN LISTS FOLDERS)
  if(NOT IS_DIRECTORY "${ROOT}/${folder}")
    message(FATAL_ERROR "no folder ${ROOT}/${folder}")
  endif()
  file(GLOB_RECURSE found LIST_DIRECTORIES false "${ROOT}/${folder}/*")
  foreach(file IN LISTS found)
    file(RELATIVE_PATH relative "${ROOT}" "${file}")
    if(relative MATCHES "\\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inl|ipp)$" AND
       NOT relative MATCHES "(^|/)(node_modules|build[^/]*|dist|[^/]*\\.egg-info)/")
      list(APPEND sources "${relative}")
    endif()
  endforeach()
endforeach()
list(SORT sources)

set(uses "")
foreach(relative IN LISTS sources)
  file(READ "${ROOT}/${relative}" text)
  if(NOT text MATCHES "${word}")
    continue()
  endif()
  marked_lines("${ROOT}/${relative}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "${word}")
      string(STRIP "${line}" code)
      list(APPEND uses "${relative}:${number}: ${CMAKE_MATCH_2}: ${code}")
    endif()
  endforeach()
endforeach()

# The uses are kept marked (see marked_lines) until they are shown.
list(JOIN uses "\n" listed)
unmarked("${listed}" listed)
if(DEFINED EXPECTED)
  marked_lines("${EXPECTED}" expected)
  list(REMOVE_ITEM expected "")
  if(NOT uses STREQUAL expected)
    list(JOIN expected "\n" wanted)
    unmarked("${wanted}" wanted)
    message("found:\n${listed}\nexpected:\n${wanted}")
    message(FATAL_ERROR "the check did not find what it was expected to find")
  endif()
  return()
endif()

if(uses)
  list(LENGTH uses count)
  message("${listed}")
  message(FATAL_ERROR "${count} use(s) of the reader's protected fields outside the library; "
                      "go through its public calls (tavro.h) instead")
endif()
