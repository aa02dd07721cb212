# Checks that every folder's includes point one way: a library folder may
# include from the folders listed beside it and from itself, never from a
# folder above it. And that only platform/ calls the operating system: no
# other folder includes a system header (the tests aside), nor the
# platform's internal header. Run as a test:
#   cmake -DSOURCE_DIR=<project root> -P cmake/check_include_layers.cmake
# Fails with one line per offending include.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# The layers, bottom to top, and what each may include besides itself:
#   base                   nothing of the project (the standard library only)
#   platform               base (every call into the operating system)
#   hash, extract          base, platform
#   text, json             base, platform, hash, extract
#   datafile               base, platform, hash, extract, json (the catalog
#                          reads its records back with the JSON reader)
#   source                 the folders above (the source library's reader)
#   import                 the folders above and source
#   cli, gui               the folders above and import (side by side: the
#                          command line and the window never include each
#                          other)
#   app                    every folder below (the program's main.cpp)
set(layers base platform hash extract text json datafile source import cli gui app)
set(below_base "")
set(below_platform base)
set(below_hash base platform)
set(below_extract base platform)
set(below_text base platform hash extract)
set(below_json base platform hash extract)
set(below_datafile base platform hash extract json)
set(below_source base platform hash extract text json datafile)
set(below_import ${below_source} source)
set(below_cli ${below_import} import)
set(below_gui ${below_import} import)
set(below_app ${below_import} import cli gui)

# The system's own headers, which only platform/ includes: the POSIX and
# Linux interfaces (files, folders, descriptors, signals, terminals,
# sockets). The tests (foo_test.cpp and the test helpers, test_*.h,
# *_test_*.h) may include them to set up what they check; bench/ and fuzz/
# are no layers and are not checked.
set(system_header
  "^(unistd\\.h|fcntl\\.h|dirent\\.h|signal\\.h|csignal|poll\\.h|netdb\\.h|termios\\.h|(sys|linux|arpa|netinet)/.*)$")
set(test_file "(^|_)test(_|\\.)")

set(faults "")
foreach(folder IN LISTS layers)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  list(SORT sources)
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME)
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(STRIP "${line}" shown)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
        set(header "${CMAKE_MATCH_1}")
        if(NOT folder STREQUAL "platform" AND header MATCHES "${system_header}"
           AND NOT name MATCHES "${test_file}")
          string(APPEND faults
            "  ${source}: ${shown} (only platform/ includes system headers)\n")
        endif()
        continue()
      endif()
      if(NOT folder STREQUAL "platform" AND line MATCHES "\"platform/internal\\.h\"")
        string(APPEND faults "  ${source}: ${shown} (for platform/'s own files only)\n")
        continue()
      endif()
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]*)/.*$" "\\1" used "${line}")
      if(used STREQUAL line OR used STREQUAL folder)
        continue()  # a header of its own folder, or a file without a folder
      endif()
      list(FIND layers ${used} is_layer)
      list(FIND below_${folder} ${used} allowed)
      if(is_layer GREATER_EQUAL 0 AND allowed LESS 0)
        string(APPEND faults "  ${source}: ${shown} (${folder}/ must not include from ${used}/)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes against the layering:\n${faults}")
endif()
