#include "extract/upper_table.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace orvell::extract {
namespace {

struct UpperTables {
  std::unique_ptr<char16_t[]> table;
  // (upper, unit) for every unit whose upper case is another unit, sorted:
  // the preimage of an upper-case unit is itself (when it maps to itself)
  // and these.
  std::vector<std::pair<char16_t, char16_t>> folded;
};

UpperTables BuildUpperTables() {
  UpperTables tables;
  tables.table = std::make_unique<char16_t[]>(0x10000);
  for (UChar32 c = 0; c < 0x10000; ++c) {
    UChar32 upper = u_toupper(c);
    // The mapping is one code point to one code point; keep the unit where
    // the upper case would need two units (none in current Unicode, but the
    // table holds single units by construction).
    const char16_t unit = static_cast<char16_t>(upper <= 0xFFFF ? upper : c);
    tables.table[c] = unit;
    if (unit != c) tables.folded.emplace_back(unit, static_cast<char16_t>(c));
  }
  std::sort(tables.folded.begin(), tables.folded.end());
  return tables;
}

const UpperTables& Tables() {
  static const UpperTables tables = BuildUpperTables();
  return tables;
}

}  // namespace

const char16_t* UpperTable() { return Tables().table.get(); }

std::size_t UpperPreimage(char16_t upper, char16_t* units) {
  const UpperTables& tables = Tables();
  std::size_t count = 0;
  auto put = [&](char16_t unit) {
    if (count < kMaxUpperPreimage) units[count] = unit;
    ++count;
  };
  // An upper-case unit that maps to itself is its own preimage, in order.
  bool self_due = tables.table[upper] == upper;
  for (auto it = std::lower_bound(tables.folded.begin(), tables.folded.end(),
                                  std::make_pair(upper, char16_t{0}));
       it != tables.folded.end() && it->first == upper; ++it) {
    if (self_due && upper < it->second) {
      put(upper);
      self_due = false;
    }
    put(it->second);
  }
  if (self_due) put(upper);
  return count;
}

}  // namespace orvell::extract
