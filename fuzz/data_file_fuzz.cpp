// Opens arbitrary bytes as a data file (and as a catalog), runs every read,
// then an in-place rewrite and an append, and checks that a fresh reader of
// the resulting bytes sees exactly what the writing object sees.
// A refused or broken file must raise the documented errors and keep its
// bytes unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "datafile/catalog_file.h"
#include "datafile/data_file.h"
#include "datafile/data_file_format.h"

using namespace orvell::datafile;

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "data file check failed: %s\n", what);
    std::abort();
  }
}

const Bytes& BytesOf(KeyedFile& f) { return static_cast<MemoryStream*>(f.stream())->Bytes(); }

// Opens bytes as an existing file; null when the header is refused.
template <typename File>
std::unique_ptr<File> Open(const Bytes& bytes) {
  auto f = std::make_unique<File>();
  try {
    f->LoadFromStream(std::make_unique<MemoryStream>(bytes));
  } catch (const DataFileError& e) {
    Check(std::string(e.what()) == kErrorDataFileFormat, "refusal message");
    Check(f->stream() == nullptr, "refused file keeps no stream");
    return nullptr;
  }
  return f;
}

struct Snapshot {
  std::vector<std::u16string> keys;
  std::vector<std::u16string> values;
  std::vector<int32_t> positions;
};

Snapshot Take(KeyedFile& f) {
  Snapshot s;
  f.GetValues([&](const std::u16string& k, const std::u16string& v, double, bool&) {
    s.keys.push_back(k);
    s.values.push_back(v);
  });
  for (const auto& k : s.keys) s.positions.push_back(f.FindKey(k));
  return s;
}

void RunReads(KeyedFile& f) {
  const int32_t count = f.KeyCount();
  Snapshot s = Take(f);
  Check(static_cast<int32_t>(s.keys.size()) == count, "KeyCount matches the walk");
  for (size_t i = 0; i < s.keys.size(); ++i) {
    const std::u16string& k = s.keys[i];
    const int32_t n = f.FindKey(k);
    Check(n == -1 || (n >= static_cast<int32_t>(i) && n < count), "FindKey in range");
    Check(f.KeyExists(k) == (n >= 0), "KeyExists agrees with FindKey");
    Check(f.ReadString(k, u"default") == s.values[i] || n != static_cast<int32_t>(i),
          "the walk reads the value a key finds");
    f.ReadInteger(k, 1);
    f.ReadUpdateTime(k);
  }
  Check(f.ReadString(u"no such key here", u"d") == u"d", "absent key default");
}

void CheckSameAsFreshReader(KeyedFile& f) {
  Check(f.CheckInvariant().empty(), "the writer's record of its entries is consistent");
  auto fresh = Open<KeyedFile>(BytesOf(f));
  Check(fresh != nullptr, "written file reopens");
  Check(!fresh->CheckBroken(), "written file scans");
  const Snapshot a = Take(f);
  const Snapshot b = Take(*fresh);
  Check(a.keys == b.keys, "same keys after reopening");
  Check(a.values == b.values, "same values after reopening");
  Check(a.positions == b.positions, "same positions after reopening");
}

void RunWrites(KeyedFile& f, const uint8_t* data, size_t size) {
  const Snapshot s = Take(f);
  // Rewrite the first storable key with a value whose length depends on the
  // input, so the tail moves up or down.
  for (const auto& k : s.keys) {
    if (k.size() > static_cast<size_t>(kMaxKeyLength)) continue;
    const std::u16string value(size % 61, u'x');
    f.WriteString(k, value);
    Check(f.ReadString(k, u"?") == value, "rewritten value reads back");
    break;
  }
  CheckSameAsFreshReader(f);
  std::u16string key = u"new_";
  for (size_t i = 0; i < size && i < 8; ++i)
    key.push_back(static_cast<char16_t>(u'a' + data[i] % 26));
  f.WriteString(key, u"appended");
  Check(f.ReadString(key) == u"appended", "appended value reads back");
  CheckSameAsFreshReader(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes input(data, data + size);

  if (auto f = Open<KeyedFile>(input)) {
    if (f->CheckBroken()) {
      bool raised = false;
      try {
        f->FindKey(u"a");
      } catch (const BrokenEntryError&) {
        raised = true;
      }
      Check(raised, "broken file raises");
      try {
        f->WriteString(u"a", u"b");
        Check(false, "write to a broken file");
      } catch (const BrokenEntryError&) {
      }
      Check(BytesOf(*f) == input, "broken file unchanged");
    } else {
      RunReads(*f);
      Check(BytesOf(*f) == input, "reads change nothing");
      RunWrites(*f, data, size);
    }
  }

  // The same bytes as a catalog: the upgrade runs inside the open.
  auto catalog = std::make_unique<BookCatalog>();
  try {
    catalog->LoadFromStream(std::make_unique<MemoryStream>(input));
  } catch (const DataFileError&) {
    return 0;
  } catch (const BrokenEntryError&) {
    if (catalog->stream() != nullptr) Check(BytesOf(*catalog) == input, "broken catalog unchanged");
    return 0;
  }
  Check(catalog->KeyExists(u"version"), "opened catalog has a version");
  CheckSameAsFreshReader(*catalog);
  return 0;
}
