// Reading the benchmark library bench/large.mdb (300 books, 60,000 chapter
// rows stored round-robin): the listing, the chapter rows of every book
// through the per-connection chapter index, and one book's chapter rows on
// a connection whose index is made (what each book of an import costs).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/unicode.h"
#include "source/source_db.h"
#include "source/source_library.h"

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

std::u16string BookId(int b) {
  char id[8];
  std::snprintf(id, sizeof id, "B%04d", b);
  return orvell::FromUtf8(id);
}

// Every column the conversion reads, row by row; the number of rows.
int64_t ReadChapters(orvell::app::Recordset ch) {
  int64_t rows = 0;
  for (; !ch.AtEnd(); ch.Next()) {
    benchmark::DoNotOptimize(ch.FieldText(u"id"));
    benchmark::DoNotOptimize(ch.FieldText(u"Title"));
    benchmark::DoNotOptimize(ch.FieldText(u"ComeFrom"));
    try {
      benchmark::DoNotOptimize(ch.FieldReal(u"LastReadTime"));
    } catch (const orvell::app::DatabaseError&) {
    }
    ++rows;
  }
  return rows;
}

// Opening the file, then every book's chapter rows with every column read,
// as the conversion does: the first query reads and indexes the table.
void BM_AllChapters(benchmark::State& state) {
  int64_t rows = 0;
  for (auto _ : state) {
    orvell::app::SourceConnection db(kLarge);
    for (int b = 1; b <= 300; ++b) rows += ReadChapters(db.OpenChapters(BookId(b)));
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_AllChapters)->Unit(benchmark::kMillisecond);

// Opening the file and the chapter rows of one book: the table is read for
// its order once, the book's 200 rows are decoded.
void BM_OneBookChapters(benchmark::State& state) {
  int64_t rows = 0;
  for (auto _ : state) {
    orvell::app::SourceConnection db(kLarge);
    rows += ReadChapters(db.OpenChapters(BookId(1)));
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_OneBookChapters)->Unit(benchmark::kMillisecond);

// One book's chapter rows on a connection that has read the table already:
// what each further book of an import costs.
void BM_NextBookChapters(benchmark::State& state) {
  orvell::app::SourceConnection db(kLarge);
  (void)db.ChapterRowCount();
  int64_t rows = 0;
  int b = 0;
  for (auto _ : state) {
    rows += ReadChapters(db.OpenChapters(BookId(b % 300 + 1)));
    ++b;
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_NextBookChapters)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
