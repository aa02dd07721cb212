# Fuzz targets of the text extraction toolkit.
foreach(target html_to_text pattern regex_replace)
  orvell_add_fuzzer(${target}_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${target}_fuzz.cpp
    LIBS orvell_extract)
endforeach()
