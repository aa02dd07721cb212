# Parsing and writing catalog-like JSON text with our reader/writer, beside
# RapidJSON's and nlohmann::json's DOM (header-only, used here only).
find_package(nlohmann_json 3 REQUIRED)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
orvell_add_bench(json_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/json_bench.cpp
  LIBS orvell_json nlohmann_json::nlohmann_json)
target_include_directories(json_bench PRIVATE ${RAPIDJSON_INCLUDE_DIR})
