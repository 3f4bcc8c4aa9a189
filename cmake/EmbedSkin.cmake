# Writes a C++ source holding the bytes of every skin bitmap listed in the
# skin table, as the table of resources/SkinResources.h.
#   cmake -DSKIN_TABLE=<skin.txt> -DOUTPUT=<file.cpp> -P EmbedSkin.cmake
# The bitmaps are read from the table's folder.
if(NOT SKIN_TABLE OR NOT OUTPUT)
  message(FATAL_ERROR "EmbedSkin.cmake needs SKIN_TABLE and OUTPUT")
endif()
get_filename_component(skin_dir "${SKIN_TABLE}" DIRECTORY)
file(STRINGS "${SKIN_TABLE}" lines REGEX "^[0-9]")

set(arrays "")
set(entries "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([0-9]+)[ \t]+([^ \t]+)")
    message(FATAL_ERROR "EmbedSkin: malformed line: ${line}")
  endif()
  set(id "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(NOT EXISTS "${skin_dir}/${name}")
    message(FATAL_ERROR "EmbedSkin: ${skin_dir}/${name} is missing")
  endif()
  file(READ "${skin_dir}/${name}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "// ${name}\nconst unsigned char kBitmap${id}[] = {${bytes}};\n")
  string(APPEND entries "    {${id}, kBitmap${id}, sizeof kBitmap${id}},\n")
endforeach()

set(content "// Generated from ${SKIN_TABLE} by cmake/EmbedSkin.cmake: do not edit.
#include \"resources/SkinResources.h\"

namespace {

${arrays}
// Sorted by id, as the table lists them.
const SkinResource kResources[] = {
${entries}};

}  // namespace

const SkinResource* skinResources() { return kResources; }
std::size_t skinResourceCount() { return sizeof kResources / sizeof kResources[0]; }
")
# Rewrite only on change, so that an unchanged skin compiles nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
