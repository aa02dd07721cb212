# Loading and saving whole text files beside raw reads and writes of the same
# bytes, and charset detection beside libuchardet (used here only).
pkg_check_modules(TEXT_BENCH_UCHARDET REQUIRED IMPORTED_TARGET uchardet)
orvell_add_bench(text_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/text_bench.cpp
  LIBS orvell_text PkgConfig::TEXT_BENCH_UCHARDET)
