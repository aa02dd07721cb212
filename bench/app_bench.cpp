// Reading the benchmark library bench/large.mdb (300 books, 60,000 chapter
// rows stored round-robin): the listing, and the chapter rows of every book
// through the per-connection chapter index.
#include <benchmark/benchmark.h>

#include <string>

#include "app/source_db.h"
#include "app/source_library.h"
#include "extract/unicode.h"

namespace {

const std::u16string kLarge = orvell::FromUtf8(std::string(ORVELL_BENCH_DIR) + "/large.mdb");

void BM_ListBooks(benchmark::State& state) {
  for (auto _ : state) {
    orvell::app::SourceLibrary library;
    int books = 0;
    orvell::app::ListBooks(library, kLarge,
                           [&](const std::u16string&, const std::u16string&) { ++books; });
    benchmark::DoNotOptimize(books);
  }
}
BENCHMARK(BM_ListBooks)->Unit(benchmark::kMillisecond);

// Opening the file, then every book's chapter rows with every column read,
// as the conversion does: the first query reads and indexes the table.
void BM_AllChapters(benchmark::State& state) {
  int64_t rows = 0;
  for (auto _ : state) {
    orvell::app::SourceConnection db(kLarge);
    for (int b = 1; b <= 300; ++b) {
      char id[8];
      std::snprintf(id, sizeof id, "B%04d", b);
      for (auto ch = db.OpenChapters(orvell::FromUtf8(id)); !ch.AtEnd(); ch.Next()) {
        benchmark::DoNotOptimize(ch.FieldText(u"id"));
        benchmark::DoNotOptimize(ch.FieldText(u"Title"));
        benchmark::DoNotOptimize(ch.FieldText(u"ComeFrom"));
        try {
          benchmark::DoNotOptimize(ch.FieldReal(u"LastReadTime"));
        } catch (const orvell::app::DatabaseError&) {
        }
        ++rows;
      }
    }
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_AllChapters)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
