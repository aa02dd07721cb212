// Whole-file load and save as the import uses them, and charset detection.
//
// LoadTextFile (Ansi, a GBK page decoded with the ANSI code page 936)
// and SaveTextFile (Utf8, overwrite, UTF-8 with mark) on texts of 5 KB
// and 1 MB, each beside a raw read or write of the same bytes with read(2)
// and write(2). Every file benchmark reports the file's bytes per second.
//
// DecodeCodePage on a GBK page of 10 KB and 1 MB in memory, beside ICU's
// converter alone on the same bytes; both report page bytes per second.
//
// EncodeUtf8 (the chapter file's UTF-8) on the text of those pages.
//
// DetectBufferCharset on 4 KB samples (GBK, Big5, UTF-8, UTF-16LE and ASCII
// text, one after another) beside libuchardet on the same samples; both
// report sample bytes per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <uchardet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "text/charset_detect.h"
#include "text/code_page.h"
#include "text/text_file.h"

namespace {

namespace fs = std::filesystem;
using namespace orvell;

// Chapter-like text: CR LF lines of Chinese prose with some ASCII.
std::u16string ChapterText(std::size_t gbkBytes) {
  const std::u16string line =
      u"　　天色已晚，雨还在下。他推开门，看见桌上放着一封信，信封上写着“致林汐”。"
      u"Chapter 12, page 3.\r\n";
  const std::size_t lineBytes = text::EncodeCodePage(line, 936).size();
  std::u16string out;
  for (std::size_t n = 0; n + lineBytes <= gbkBytes; n += lineBytes) out += line;
  return out;
}

const fs::path& WorkDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("orvell-text-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

struct Fixture {
  std::u16string text;
  std::string gbk, utf8File;
  fs::path gbkPath, savePath, rawPath;
};

const Fixture& Prepare(std::size_t size) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> fixtures;
  auto& slot = fixtures[size];
  if (slot) return *slot;
  auto f = std::make_unique<Fixture>();
  f->text = ChapterText(size);
  f->gbk = text::EncodeCodePage(f->text, 936);
  f->utf8File = "\xEF\xBB\xBF" + ToUtf8(f->text);
  const std::string stem = std::to_string(size);
  f->gbkPath = WorkDir() / (stem + "-page.htm");
  f->savePath = WorkDir() / (stem + "-chapter.txt");
  f->rawPath = WorkDir() / (stem + "-raw.txt");
  int fd = ::open(f->gbkPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (::write(fd, f->gbk.data(), f->gbk.size()) != static_cast<ssize_t>(f->gbk.size()))
    std::abort();
  ::close(fd);
  slot = std::move(f);
  return *slot;
}

std::size_t SizeArg(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

void BM_LoadTextFileAnsi(benchmark::State& state) {
  const Fixture& f = Prepare(SizeArg(state));
  const std::u16string name = TextFromPath(f.gbkPath);
  for (auto _ : state) {
    std::u16string text = text::LoadTextFile(name, text::TextEncoding::Ansi);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.gbk.size()));
}

void BM_RawRead(benchmark::State& state) {
  const Fixture& f = Prepare(SizeArg(state));
  for (auto _ : state) {
    int fd = ::open(f.gbkPath.c_str(), O_RDONLY);
    std::string bytes(f.gbk.size(), '\0');
    if (::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.gbk.size()));
}

void BM_SaveTextFileUtf8(benchmark::State& state) {
  const Fixture& f = Prepare(SizeArg(state));
  const std::u16string name = TextFromPath(f.savePath);
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::SaveTextFile(name, f.text, false, text::TextEncoding::Utf8));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.utf8File.size()));
}

void BM_RawWrite(benchmark::State& state) {
  const Fixture& f = Prepare(SizeArg(state));
  for (auto _ : state) {
    int fd = ::open(f.rawPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(fd, f.utf8File.data(), f.utf8File.size()) !=
        static_cast<ssize_t>(f.utf8File.size())) {
      std::abort();
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.utf8File.size()));
}

// The decoder alone on a GBK page in memory: DecodeCodePage (through the
// code page's table) beside ICU's converter on the same bytes.
void BM_DecodeGbk(benchmark::State& state) {
  const Fixture& f = Prepare(SizeArg(state));
  for (auto _ : state) {
    std::u16string text = text::DecodeCodePage(f.gbk, 936);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.gbk.size()));
}

void BM_DecodeGbkIcu(benchmark::State& state) {
  const Fixture& f = Prepare(SizeArg(state));
  for (auto _ : state) {
    std::u16string text = text::DecodeCodePageWithIcu(f.gbk, 936);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.gbk.size()));
}

// The chapter file's encoder alone: UTF-16 text to UTF-8 in a buffer kept
// across calls, as SaveTextFile does; reports text bytes (UTF-16) per second.
void BM_EncodeUtf8(benchmark::State& state) {
  const Fixture& f = Prepare(SizeArg(state));
  std::string buffer(MaxUtf8Size(f.text.size()), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(EncodeUtf8(f.text, buffer.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size() * 2));
}

BENCHMARK(BM_EncodeUtf8)->Arg(10 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_DecodeGbk)->Arg(10 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_DecodeGbkIcu)->Arg(10 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_LoadTextFileAnsi)->Arg(5 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_RawRead)->Arg(5 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_SaveTextFileUtf8)->Arg(5 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_RawWrite)->Arg(5 * 1024)->Arg(1024 * 1024);

// Five 4 KB samples in the encodings the detector tells apart.
const std::vector<std::string>& Samples() {
  static const std::vector<std::string> samples = [] {
    const std::u16string simplified = ChapterText(16 * 1024);
    const std::u16string traditional =
        u"　　天色已晚，雨還在下。他推開門，看見桌上放著一封信，信封上寫著「致林汐」。\r\n";
    std::u16string longTraditional;
    while (longTraditional.size() < 4096) longTraditional += traditional;
    std::string utf16;
    for (char16_t u : simplified) {
      utf16 += static_cast<char>(u & 0xFF);
      utf16 += static_cast<char>(u >> 8);
    }
    std::string ascii;
    while (ascii.size() < 4096) ascii += "It was late, and the rain had not stopped.\r\n";
    std::vector<std::string> out = {text::EncodeCodePage(simplified, 936),
                                    text::EncodeCodePage(longTraditional, 950), ToUtf8(simplified),
                                    utf16, ascii};
    for (std::string& s : out) s.resize(4096);
    return out;
  }();
  return samples;
}

void BM_DetectBufferCharset(benchmark::State& state) {
  const auto& samples = Samples();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::DetectBufferCharset(samples[i], state.range(0) != 0));
    i = (i + 1) % samples.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 4096));
}

void BM_Uchardet(benchmark::State& state) {
  const auto& samples = Samples();
  uchardet_t detector = uchardet_new();
  std::size_t i = 0;
  for (auto _ : state) {
    uchardet_reset(detector);
    uchardet_handle_data(detector, samples[i].data(), samples[i].size());
    uchardet_data_end(detector);
    benchmark::DoNotOptimize(uchardet_get_charset(detector));
    i = (i + 1) % samples.size();
  }
  uchardet_delete(detector);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 4096));
}

BENCHMARK(BM_DetectBufferCharset)->Arg(0)->Arg(1);
BENCHMARK(BM_Uchardet);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // What each detector makes of the samples, for the record.
  const char* names[] = {"gbk", "big5", "utf-8", "utf-16le", "ascii"};
  uchardet_t detector = uchardet_new();
  for (std::size_t i = 0; i < Samples().size(); ++i) {
    uchardet_reset(detector);
    uchardet_handle_data(detector, Samples()[i].data(), Samples()[i].size());
    uchardet_data_end(detector);
    std::printf("sample %-8s DetectBufferCharset=%d (probe: %d) uchardet=%s\n", names[i],
                int(text::DetectBufferCharset(Samples()[i], false)),
                int(text::DetectBufferCharset(Samples()[i], true)), uchardet_get_charset(detector));
  }
  uchardet_delete(detector);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(WorkDir());
  return 0;
}
