# The library's exports are the functions that include/pixkit.h declares
# with PIXKIT_API: read here, at configure time, into the version script
# ${PIXKIT_EXPORT_MAP} (and, for a DLL, its .def file, from PIXKIT_EXPORTS),
# so that the header is their one list. The tests check the built library
# against that script.
file(READ "${PROJECT_SOURCE_DIR}/include/pixkit.h" pixkit_header)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/include/pixkit.h")
# A declaration starts a line: PIXKIT_API, the return type, the name, "(".
string(REGEX MATCHALL "\nPIXKIT_API [^(\n]*[ *][A-Za-z_][A-Za-z0-9_]*\\(" pixkit_decls
       "${pixkit_header}")
list(TRANSFORM pixkit_decls REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)\\($" "\\1"
     OUTPUT_VARIABLE PIXKIT_EXPORTS)
# Every line that starts with PIXKIT_API must have given a name: a
# declaration of another shape fails here, not as a missing export.
string(REGEX MATCHALL "\nPIXKIT_API " pixkit_api_lines "${pixkit_header}")
list(LENGTH pixkit_api_lines pixkit_api_count)
list(LENGTH PIXKIT_EXPORTS pixkit_export_count)
set(pixkit_unique ${PIXKIT_EXPORTS})
list(REMOVE_DUPLICATES pixkit_unique)
list(LENGTH pixkit_unique pixkit_unique_count)
if(pixkit_export_count EQUAL 0 OR NOT pixkit_export_count EQUAL pixkit_api_count OR
   NOT pixkit_unique_count EQUAL pixkit_export_count)
  message(FATAL_ERROR "include/pixkit.h: ${pixkit_api_count} lines start with PIXKIT_API, "
          "${pixkit_export_count} of them read as declarations of a function "
          "(${pixkit_unique_count} names): ${PIXKIT_EXPORTS}")
endif()
list(JOIN PIXKIT_EXPORTS ";\n    " pixkit_map_names)
set(PIXKIT_EXPORT_MAP "${PROJECT_BINARY_DIR}/pixkit.map")
# Written only when it changes, so that an unchanged list relinks nothing.
file(CONFIGURE OUTPUT "${PIXKIT_EXPORT_MAP}" CONTENT
"/* Written by cmake/exports.cmake from include/pixkit.h. */
{
  global:
    ${pixkit_map_names};
  local:
    *;
};
" @ONLY)
