// Keyed data file costs on disk (temporary folder), each next to its physical
// floor: writing the same bytes with one plain write(); and a catalog built
// in memory and written once, as the import does.
//
//   build-datafile/bench/datafile_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "datafile/catalog_file.h"
#include "datafile/data_file.h"

using namespace orvell::datafile;
namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 10000;

fs::path BenchPath(const char* name) {
  return fs::temp_directory_path() / ("datafile_bench_" + std::to_string(::getpid()) + "_" + name);
}

std::u16string Key(int i) { return u"chapter_" + orvell::FromUtf8(std::to_string(i)); }

// A chapter record of typical length (about 110 characters).
std::u16string Record(int i) {
  return orvell::FromUtf8(
      "{\"url\":\"http://www.example.com/book/12345/" + std::to_string(i) +
      ".html\",\"title\":\"\xe7\xac\xac" + std::to_string(i) +
      "\xe7\xab\xa0 \xe9\xa3\x8e\xe8\xb5\xb7\",\"vip\":0,\"index\":" + std::to_string(i) + "}");
}

// A catalog of n chapter entries; returns its size in bytes.
int64_t BuildCatalog(const fs::path& path, int n) {
  fs::remove(path);
  BookCatalog f(orvell::TextFromPath(path));
  for (int i = 0; i < n; ++i) f.WriteString(Key(i), Record(i));
  return static_cast<int64_t>(fs::file_size(path));
}

void PlainWrite(const fs::path& path, const std::vector<char>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  ::close(fd);
}

void BM_AppendEntries(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fs::path path = BenchPath("append");
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes = BuildCatalog(path, n);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  fs::remove(path);
}
BENCHMARK(BM_AppendEntries)->Arg(200)->Arg(1000)->Arg(kEntries)->Unit(benchmark::kMillisecond);

// BM_AppendEntries as the import writes a book's catalog: the entries built
// in memory by the same data-file code, then the file in one write().
void BM_BuildInMemoryThenWrite(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fs::path path = BenchPath("memory");
  int64_t bytes = 0;
  for (auto _ : state) {
    BookCatalog f;
    auto stream = std::make_unique<MemoryStream>();
    const MemoryStream* memory = stream.get();
    f.LoadFromStream(std::move(stream), true);
    for (int i = 0; i < n; ++i) f.WriteString(Key(i), Record(i));
    const std::vector<uint8_t>& built = memory->Bytes();
    fs::remove(path);
    PlainWrite(path, std::vector<char>(built.begin(), built.end()));
    bytes = static_cast<int64_t>(built.size());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  fs::remove(path);
}
BENCHMARK(BM_BuildInMemoryThenWrite)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(kEntries)
    ->Unit(benchmark::kMillisecond);

// The floor for BM_AppendEntries: the same number of bytes in one write().
void BM_PlainWriteSameBytes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fs::path catalog = BenchPath("floor_src");
  const std::vector<char> bytes(static_cast<size_t>(BuildCatalog(catalog, n)), 'x');
  fs::remove(catalog);
  const fs::path path = BenchPath("floor");
  for (auto _ : state) {
    fs::remove(path);
    PlainWrite(path, bytes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  fs::remove(path);
}
BENCHMARK(BM_PlainWriteSameBytes)->Arg(1000)->Arg(kEntries)->Unit(benchmark::kMillisecond);

void BM_ReopenAndIndex(benchmark::State& state) {
  const fs::path path = BenchPath("reopen");
  const int64_t bytes = BuildCatalog(path, kEntries);
  const std::u16string name = orvell::TextFromPath(path);
  for (auto _ : state) {
    KeyedFile f(name);
    benchmark::DoNotOptimize(f.KeyCount());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  fs::remove(path);
}
BENCHMARK(BM_ReopenAndIndex)->Unit(benchmark::kMillisecond);

// 10,000 value reads by key (lookup, one seek and one read each).
void BM_Lookups(benchmark::State& state) {
  const fs::path path = BenchPath("lookup");
  BuildCatalog(path, kEntries);
  KeyedFile f(orvell::TextFromPath(path));
  f.KeyCount();
  std::vector<std::u16string> keys;
  for (int i = 0; i < kEntries; ++i) keys.push_back(Key((i * 7919) % kEntries));
  for (auto _ : state) {
    size_t total = 0;
    for (const auto& k : keys) total += f.ReadString(k).size();
    benchmark::DoNotOptimize(total);
  }
  state.counters["lookups/s"] = benchmark::Counter(static_cast<double>(kEntries),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  fs::remove(path);
}
BENCHMARK(BM_Lookups)->Unit(benchmark::kMillisecond);

// 10,000 index look-ups alone (FindKey), no file access.
void BM_FindKey(benchmark::State& state) {
  KeyedFile f(u"!MEMORY");
  for (int i = 0; i < kEntries; ++i) f.WriteString(Key(i), u"v");
  for (auto _ : state) {
    int64_t total = 0;
    for (int i = 0; i < kEntries; ++i) total += f.FindKey(Key((i * 7919) % kEntries));
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_FindKey)->Unit(benchmark::kMillisecond);

// Rewriting the second entry with a value of another size moves the whole
// rest of the file (about 2.4 MB) each time.
void BM_RewriteNearFront(benchmark::State& state) {
  const fs::path path = BenchPath("rewrite");
  const int64_t bytes = BuildCatalog(path, kEntries);
  KeyedFile f(orvell::TextFromPath(path));
  f.KeyCount();
  const std::u16string short_value = Record(1);
  const std::u16string long_value = Record(1) + u" ";
  bool flip = false;
  for (auto _ : state) {
    f.WriteString(Key(1), flip ? long_value : short_value);
    flip = !flip;
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  fs::remove(path);
}
BENCHMARK(BM_RewriteNearFront)->Unit(benchmark::kMillisecond);

// The floor for BM_ReopenAndIndex and BM_RewriteNearFront: one write() of a
// 10,000-entry catalog's size.
void BM_PlainWriteCatalogSize(benchmark::State& state) {
  const fs::path catalog = BenchPath("size_src");
  const std::vector<char> bytes(static_cast<size_t>(BuildCatalog(catalog, kEntries)), 'x');
  fs::remove(catalog);
  const fs::path path = BenchPath("size_floor");
  PlainWrite(path, bytes);
  const int fd = ::open(path.c_str(), O_WRONLY);
  for (auto _ : state) {
    if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  fs::remove(path);
}
BENCHMARK(BM_PlainWriteCatalogSize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
