orvell_add_fuzzer(data_file_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/data_file_fuzz.cpp
  LIBS orvell_datafile)
