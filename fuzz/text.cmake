# Charset detection over arbitrary bytes, and the recognising load (the chunked
# reader) over arbitrary file contents.
orvell_add_fuzzer(charset_detect_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/charset_detect_fuzz.cpp
  LIBS orvell_text)
orvell_add_fuzzer(text_file_reader_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/text_file_reader_fuzz.cpp
  LIBS orvell_text)
