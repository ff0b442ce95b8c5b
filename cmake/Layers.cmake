# The layer machinery: the parts of the build, the include root of each
# library, and the list of parts the include check reads.

# One library per folder of src/, and each sees only its own headers and those
# of the layers it links: the link lines of vantorix_library in CMakeLists.txt
# are the layers, and nothing else states them. Includes are written
# "folder/name.h", and every library gets an include root of its own,
# build/include/<part>/<folder>/, that holds a link to each of its headers and
# nothing else: no link to a folder, so neither an include of a layer not
# linked nor one that walks out of the root ("core/../setup/usage.h")
# compiles.
#
# Every file of src/, tools/ and tests/ belongs to one part of the build, and
# the include check (scripts/include_check.py, run as a test) reads each
# file's includes against the parts its part sees, as CMakeLists.txt links
# them, from the list CMake writes to build/include_parts.txt (its --layers
# prints the layers from it). It also refuses what the compiler would take:
# a walk out of the including file's own folder ("../setup/usage.h"), a layer
# that sees itself through the ones it links, a test double in the program, a
# header that a layer's NEVER_INCLUDES names, and a header of the operating
# system in a folder whose layer says NO_SYSTEM_HEADERS. A new target registers its
# files with vantorix_part, or the check names them as held by no part.
set_property(GLOBAL PROPERTY vantorix_parts "")
function(vantorix_part name root)
  cmake_parse_arguments(PART "NO_SYSTEM_HEADERS" "" "FILES;SEES;NEVER_INCLUDES" ${ARGN})
  set(line "part ${name} root=${root}")
  foreach(file ${PART_FILES})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${file})
    string(APPEND line " ${relative}")
  endforeach()
  # A library vx_<part>, or a part by its name.
  list(TRANSFORM PART_SEES REPLACE "^vx_" "")
  list(TRANSFORM PART_NEVER_INCLUDES REPLACE "^vx_" "")
  list(JOIN PART_SEES " " seen)
  string(STRIP "sees ${name} ${seen}" sees_line)
  set_property(GLOBAL APPEND PROPERTY vantorix_parts "${line}" "${sees_line}")
  if(PART_NEVER_INCLUDES)
    list(JOIN PART_NEVER_INCLUDES " " never)
    set_property(GLOBAL APPEND PROPERTY vantorix_parts "never_includes ${name} ${never}")
  endif()
  if(PART_NO_SYSTEM_HEADERS)
    set_property(GLOBAL APPEND PROPERTY vantorix_parts "no_system_headers ${name}")
  endif()
endfunction()

# The include roots are made anew at each configuration, so that a root
# holds a link to exactly the headers its part has now.
file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/include)
function(vantorix_include_root name folder out)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header ${ARGN})
    get_filename_component(base ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${base} SYMBOLIC)
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The sources and headers of a folder of src/, less the unit tests and the
# files named after EXCLUDE.
function(vantorix_folder_files folder sources_out headers_out)
  cmake_parse_arguments(FOLDER "" "" "EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  foreach(excluded ${FOLDER_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${folder}/${excluded})
    list(REMOVE_ITEM headers ${CMAKE_SOURCE_DIR}/src/${folder}/${excluded})
  endforeach()
  set(${sources_out} ${sources} PARENT_SCOPE)
  set(${headers_out} ${headers} PARENT_SCOPE)
endfunction()

# A library of the given files, in part `part` of folder `folder`. Besides
# the libraries it links (LINKS), a layer may name parts that it links only
# through another and whose headers no file of its folder includes
# (NEVER_INCLUDES), and say that no file of its folder includes a header of
# the operating system (NO_SYSTEM_HEADERS).
function(vantorix_part_library name part folder)
  cmake_parse_arguments(LIB "NO_SYSTEM_HEADERS" "" "SOURCES;HEADERS;LINKS;NEVER_INCLUDES" ${ARGN})
  vantorix_include_root(${part} ${folder} root ${LIB_HEADERS})
  if(LIB_SOURCES)
    add_library(${name} STATIC ${LIB_SOURCES})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${LIB_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${LIB_LINKS})
  endif()
  set(rules NEVER_INCLUDES ${LIB_NEVER_INCLUDES})
  if(LIB_NO_SYSTEM_HEADERS)
    list(APPEND rules NO_SYSTEM_HEADERS)
  endif()
  vantorix_part(${part} src FILES ${LIB_SOURCES} ${LIB_HEADERS} SEES ${LIB_LINKS} ${rules})
endfunction()

# vantorix_library(NAME FOLDER [LINK...] [NEVER_INCLUDES PART...] [NO_SYSTEM_HEADERS])
function(vantorix_library name folder)
  vantorix_folder_files(${folder} sources headers)
  vantorix_part_library(${name} ${folder} ${folder} SOURCES ${sources} HEADERS ${headers}
                        LINKS ${ARGN})
endfunction()

# Called once every part is registered: the list goes to
# build/include_parts.txt. A build without tests registers none of their
# files, and says so, so that the check passes over them there.
function(vantorix_write_parts)
  if(NOT VANTORIX_TESTS)
    set_property(GLOBAL APPEND PROPERTY vantorix_parts "no_tests")
  endif()
  get_property(parts GLOBAL PROPERTY vantorix_parts)
  list(JOIN parts "\n" parts_text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/include_parts.txt CONTENT "${parts_text}\n")
endfunction()
