# ParseJson on arbitrary text, and the written text of what parses read back.
orvell_add_fuzzer(json_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/json_fuzz.cpp
  LIBS orvell_json)
