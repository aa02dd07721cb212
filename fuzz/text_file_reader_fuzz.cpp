// The recognising load over arbitrary file contents: the first byte picks the
// chunk size and the stop byte, the rest is the file. Each stream is read the
// way LoadTextFile reads it, then byte by byte, then through ReadAllText.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "text/code_page.h"
#include "text/text_file_reader.h"

using namespace orvell::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::int32_t chunk_size = (control & 0x80) ? 256 : 1 + (control & 0x1F);
  const char stop = (control & 0x40) ? '\n' : '\0';

  {
    std::istringstream stream(file);
    TextFileReader reader(stream, chunk_size);
    reader.RecogniseEncoding();
    std::size_t total = 0;
    while (!reader.EndOfStream()) {
      total += reader.ReadStringUntilChar(stop).size();
      if (total > 4 * file.size() + 16) std::abort();  // recoding never grows text that much
    }
    DecodeCodePage(reader.ReadAllText(), kCodePageAnsi);
  }
  {
    std::istringstream stream(file);
    TextFileReader reader(stream, chunk_size);
    reader.RecogniseEncoding();
    std::size_t count = 0;
    while (reader.NextChar() != '\0' || !reader.EndOfStream()) {
      if (++count > 3 * file.size()) std::abort();  // UTF-16 decodes to at most 1.5x
    }
  }
  return 0;
}
