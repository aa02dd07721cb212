orvell_add_bench(datafile_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/datafile_bench.cpp
  LIBS orvell_datafile)
