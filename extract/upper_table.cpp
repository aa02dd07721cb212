#include "extract/upper_table.h"

#include <unicode/uchar.h>

#include <memory>

namespace orvell::extract {
namespace {

std::unique_ptr<char16_t[]> BuildUpperTable() {
  auto table = std::make_unique<char16_t[]>(0x10000);
  for (UChar32 c = 0; c < 0x10000; ++c) {
    UChar32 upper = u_toupper(c);
    // The mapping is one code point to one code point; keep the unit where
    // the upper case would need two units (none in current Unicode, but the
    // table holds single units by construction).
    table[c] = static_cast<char16_t>(upper <= 0xFFFF ? upper : c);
  }
  return table;
}

}  // namespace

const char16_t* UpperTable() {
  static const std::unique_ptr<char16_t[]> table = BuildUpperTable();
  return table.get();
}

}  // namespace orvell::extract
