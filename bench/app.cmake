# The source database over libmdb on the benchmark library. The end-to-end
# import benchmark is the script import_bench.sh beside this file.
orvell_add_bench(app_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_bench.cpp
  LIBS orvell_import)
