# HTML to plain text and the chapter step of the conversion (content markers,
# picture tags, HTML to text) on generated chapter pages of 5 KB and 50 KB.
orvell_add_bench(extract_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/extract_bench.cpp
  LIBS orvell_extract)
