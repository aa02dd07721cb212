// Parse and write one catalog-like text: a book record followed by 10,000
// chapter records, as one array, with Chinese titles as the catalog stores
// them (raw, not escaped). Every benchmark reports bytes per second of the
// same UTF-8 text (SetBytesProcessed), so the MB/s figures compare directly.
//
// Our reader takes UTF-16: "ParseJson" starts from the UTF-16 text (as the
// catalog hands it over), "ParseJsonFromUtf8" includes the conversion.
// Our writer escapes every non-ASCII character (\uXXXX), so its output is
// longer than the others' UTF-8 output.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <nlohmann/json.hpp>

#include <string>

#include "base/unicode.h"
#include "json/json_reader.h"

namespace {

const std::string& CatalogText() {
  static const std::string text = [] {
    std::string s =
        R"([{"id":"0f3c2a9d41b7e655","title":"雾港灯塔","author":"林汐",)"
        R"("url":"http://www.example.com/book/1234/","count":"10000",)"
        R"("desc":"第一卷 雾起\r\n海港小城的灯塔守夜人，\"在一个起雾的夜晚\"……",)"
        R"("cover":"cover.jpg","lastchapterurl":"http://www.example.com/book/1234/10000.html",)"
        R"("lastchapter":"第10000章 终章"})";
    for (int i = 1; i <= 10000; ++i) {
      const std::string n = std::to_string(i);
      s += R"(,{"url":"http://www.example.com/book/1234/)" + n + R"(.html","title":"第)" + n +
           R"(章 灯塔下的旧信","vip":)" + std::to_string(i % 7 == 0) + R"(,"index":)" + n + "}";
    }
    s += "]";
    return s;
  }();
  return text;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(CatalogText().size()));
}

void BM_Orvell_ParseJson(benchmark::State& state) {
  const std::u16string text = orvell::FromUtf8(CatalogText());
  for (auto _ : state) {
    auto root = orvell::json::ParseJson(text);
    benchmark::DoNotOptimize(root.get());
  }
  SetBytes(state);
}

void BM_Orvell_ParseJsonFromUtf8(benchmark::State& state) {
  for (auto _ : state) {
    auto root = orvell::json::ParseJson(orvell::FromUtf8(CatalogText()));
    benchmark::DoNotOptimize(root.get());
  }
  SetBytes(state);
}

void BM_Orvell_JsonText(benchmark::State& state) {
  const auto root = orvell::json::ParseJson(orvell::FromUtf8(CatalogText()));
  for (auto _ : state) {
    std::string out = root->JsonText();
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state);
}

void BM_RapidJson_Parse(benchmark::State& state) {
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(CatalogText().c_str());
    benchmark::DoNotOptimize(&document);
  }
  SetBytes(state);
}

void BM_RapidJson_Write(benchmark::State& state) {
  rapidjson::Document document;
  document.Parse(CatalogText().c_str());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  SetBytes(state);
}

void BM_Nlohmann_Parse(benchmark::State& state) {
  for (auto _ : state) {
    auto document = nlohmann::json::parse(CatalogText());
    benchmark::DoNotOptimize(&document);
  }
  SetBytes(state);
}

void BM_Nlohmann_Dump(benchmark::State& state) {
  const auto document = nlohmann::json::parse(CatalogText());
  for (auto _ : state) {
    std::string out = document.dump();
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state);
}

BENCHMARK(BM_Orvell_ParseJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Orvell_ParseJsonFromUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Orvell_JsonText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJson_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJson_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nlohmann_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nlohmann_Dump)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
