orvell_add_fuzzer(source_db_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/source_db_fuzz.cpp
  LIBS orvell_import)
