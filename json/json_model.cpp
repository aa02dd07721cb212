#include "json/json_model.h"

#include <algorithm>
#include <string>

#include "hash/hash_table.h"

namespace orvell::json {

namespace {

const char kNoValue[] = "TJSONlist does not have a value by itself - it is an indexed array";
const char kNoIndexes[] = "TJSONbase is not an array and does not support indexes";
const char kNoCount[] = "TJSONbase is not an array and does not have Count property";
const char kNoKeys[] = "TJSONlist use only Integer indexes - not String";
const char kEmptyKey[] = "Associative arrays does not support empty index";
const char kBadReference[] = "Only TJSONlist or TJSONobject object can be assigned to TJSONbase";

std::u16string DecimalText(int n) { return FromUtf8(std::to_string(n)); }

}  // namespace

// --- TJSONbase -------------------------------------------------------------

TJSONbase::TJSONbase(TJSONarray* parent) : FParent(parent) {}

TJSONbase::~TJSONbase() = default;

TJSONarray* TJSONbase::Parent() const { return FParent; }

TJSONtype TJSONbase::SelfType() const { return FType; }

TJSONvalue TJSONbase::Value() const { return FValue; }

void TJSONbase::SetValue(const TJSONvalue& value) {
  FValue = value;
  FType = static_cast<TJSONtype>(value.index());
}

void TJSONbase::SetReference(TJSONbase* target) {
  // A list or object has no value at all, whatever is offered.
  if (!HoldsValue()) throw TJSONError(kNoValue);
  if (auto* list = dynamic_cast<TJSONlist*>(target)) {
    SetValue(TJSONvalue{list});
  } else if (auto* object = dynamic_cast<TJSONobject*>(target)) {
    SetValue(TJSONvalue{object});
  } else {
    throw TJSONError(kBadReference);
  }
}

TJSONbase* TJSONbase::GetItem(int) const { throw TJSONError(kNoIndexes); }

void TJSONbase::SetItem(int, std::unique_ptr<TJSONbase>) { throw TJSONError(kNoIndexes); }

TJSONbase* TJSONbase::GetMember(std::u16string_view) const { throw TJSONError(kNoIndexes); }

void TJSONbase::SetMember(std::u16string_view, std::unique_ptr<TJSONbase>) {
  throw TJSONError(kNoIndexes);
}

std::u16string TJSONbase::GetMemberName(int) const { throw TJSONError(kNoIndexes); }

int TJSONbase::Count() const { throw TJSONError(kNoCount); }

// --- TJSONarray ------------------------------------------------------------

TJSONarray::TJSONarray(TJSONarray* parent) : TJSONbase(parent) { FItems.reserve(8); }

TJSONarray::~TJSONarray() { ReleaseItems(); }

void TJSONarray::ReleaseItems() {
  // Elements go from the last, and a large element array shrinks while most
  // elements still live. Freed whole and last, a large array would make the
  // allocator merge the entire freed document into one block and hand it
  // back to the system, and the next document would fault every page in
  // again (with glibc that costs more than the parse itself).
  constexpr std::size_t kLargeArray = 4096;  // elements
  while (!FItems.empty()) {
    FItems.pop_back();
    if (FItems.capacity() > kLargeArray && FItems.size() < FItems.capacity() / 2)
      FItems.shrink_to_fit();
  }
  FItems.shrink_to_fit();
}

TJSONvalue TJSONarray::Value() const { throw TJSONError(kNoValue); }

void TJSONarray::SetValue(const TJSONvalue&) { throw TJSONError(kNoValue); }

TJSONbase* TJSONarray::GetItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[static_cast<std::size_t>(index)].get();
}

void TJSONarray::SetItem(int index, std::unique_ptr<TJSONbase> element) {
  if (index < 0 || index >= Count()) IndexError(index, FItems.size());
  FItems[static_cast<std::size_t>(index)] = OrNull(std::move(element));
}

int TJSONarray::Count() const { return static_cast<int>(FItems.size()); }

std::unique_ptr<TJSONbase> TJSONarray::OrNull(std::unique_ptr<TJSONbase> element) {
  // A hole in FItems would crash every later walk; nil stands for null.
  if (!element) return std::make_unique<TJSONbase>(this);
  return element;
}

void TJSONarray::IndexError(int index, std::size_t count) const {
  throw TJSONError("Index (" + std::to_string(index) + ") is outside the array (" +
                   std::to_string(count) + ")");
}

// --- TJSONlist -------------------------------------------------------------

TJSONlist::TJSONlist(TJSONarray* parent) : TJSONarray(parent) { FType = jsList; }

TJSONbase* TJSONlist::GetMember(std::u16string_view) const {
  if (FItems.empty()) return nullptr;
  throw TJSONError(kNoKeys);
}

void TJSONlist::SetMember(std::u16string_view, std::unique_ptr<TJSONbase>) {
  throw TJSONError(kNoKeys);
}

std::u16string TJSONlist::GetMemberName(int) const { throw TJSONError(kNoKeys); }

TJSONbase* TJSONlist::Add(std::unique_ptr<TJSONbase> element) {
  FItems.push_back(OrNull(std::move(element)));
  return FItems.back().get();
}

void TJSONlist::Delete(int index) { Remove(index).reset(); }

std::unique_ptr<TJSONbase> TJSONlist::Remove(int index) {
  if (index < 0 || index >= Count()) IndexError(index, FItems.size());
  const auto at = FItems.begin() + index;
  std::unique_ptr<TJSONbase> element = std::move(*at);
  FItems.erase(at);
  return element;
}

void TJSONlist::Clear() { ReleaseItems(); }

void TJSONlist::ForEach(TJSONIterator callback, void* data) {
  bool stop = false;
  for (int i = 0; i < Count() && !stop; ++i) callback(DecimalText(i), FItems[i].get(), data, stop);
}

void TJSONlist::ForEach(const TJSONIteratorObj& callback, void* data) {
  bool stop = false;
  for (int i = 0; i < Count() && !stop; ++i) callback(DecimalText(i), FItems[i].get(), data, stop);
}

void TJSONlist::ForEach(TJSONEnum callback, void* data) {
  bool stop = false;
  for (int i = 0; i < Count() && !stop; ++i) callback(i, FItems[i].get(), data, stop);
}

void TJSONlist::ForEach(const TJSONEnumObj& callback, void* data) {
  bool stop = false;
  for (int i = 0; i < Count() && !stop; ++i) callback(i, FItems[i].get(), data, stop);
}

// --- TJSONobject -----------------------------------------------------------

TJSONobject::TJSONobject(TJSONarray* parent) : TJSONarray(parent) {
  FType = jsObject;
  FNames.reserve(8);
}

TJSONobject::~TJSONobject() = default;

void TJSONobject::CheckKey(std::u16string_view key) {
  if (key.empty()) throw TJSONError(kEmptyKey);
}

int TJSONobject::IndexOf(std::u16string_view key) const {
  if (FHash) return FHash->ValueOf(key);
  // What the index would answer: the last member of that name (Add points a
  // repeated key there), and nothing for a key without a bucket.
  for (std::size_t i = FNames.size(); i-- > 0;) {
    if (hash::HashTable::SameKey(FNames[i], key, true))
      return hash::HashTable::HashKey(key) == 0 ? -1 : static_cast<int>(i);
  }
  return -1;
}

namespace {

// Room for one more member, growing by doubling (reserving one more each
// time would copy the members on every Add).
std::size_t Grown(std::size_t size, std::size_t capacity) {
  return size < capacity ? capacity : std::max<std::size_t>(8, 2 * size);
}

}  // namespace

TJSONbase* TJSONobject::GetMember(std::u16string_view key) const {
  CheckKey(key);
  const int index = IndexOf(key);
  return index < 0 ? nullptr : FItems[static_cast<std::size_t>(index)].get();
}

void TJSONobject::SetMember(std::u16string_view key, std::unique_ptr<TJSONbase> element) {
  CheckKey(key);
  const int index = IndexOf(key);
  if (index < 0) {
    Add(key, std::move(element));
    return;
  }
  FItems[static_cast<std::size_t>(index)] = OrNull(std::move(element));
}

std::u16string TJSONobject::GetMemberName(int index) const {
  if (index < 0 || index >= static_cast<int>(FNames.size())) IndexError(index, FNames.size());
  return FNames[static_cast<std::size_t>(index)];
}

TJSONbase* TJSONobject::Add(std::u16string_view key, std::unique_ptr<TJSONbase> element) {
  CheckKey(key);
  element = OrNull(std::move(element));
  // Allocate everything before the first change, so that a failed
  // allocation leaves FItems, FNames and FHash in step.
  FItems.reserve(Grown(FItems.size(), FItems.capacity()));
  FNames.reserve(Grown(FNames.size(), FNames.capacity()));
  std::u16string name(key);
  if (!FHash && FNames.size() >= kIndexFrom) {
    auto index = std::make_unique<hash::IntegerHashTable>(true);
    for (std::size_t i = 0; i < FNames.size(); ++i) index->Put(FNames[i], static_cast<int>(i));
    FHash = std::move(index);
  }
  if (FHash) FHash->Put(key, Count());
  FNames.push_back(std::move(name));
  FItems.push_back(std::move(element));
  return FItems.back().get();
}

std::unique_ptr<TJSONbase> TJSONobject::Extract(int index, std::u16string_view key) {
  const auto at = static_cast<std::size_t>(index);
  std::unique_ptr<TJSONbase> element = std::move(FItems[at]);
  FItems.erase(FItems.begin() + index);
  FNames.erase(FNames.begin() + index);
  if (!FHash) return element;
  FHash->Delete(key);
  // Every later member moved down by one. Walking upwards leaves each key at
  // its last occurrence, which is where Add points a repeated key.
  for (std::size_t i = at; i < FNames.size(); ++i) FHash->Put(FNames[i], static_cast<int>(i));
  // A repeated key: the index held the member just taken out; an earlier
  // member of that name is still in the object and must stay reachable.
  for (std::size_t i = at; i-- > 0;) {
    if (hash::HashTable::SameKey(FNames[i], key, true)) {
      FHash->Put(FNames[i], static_cast<int>(i));
      break;
    }
  }
  return element;
}

void TJSONobject::Delete(std::u16string_view key) { Remove(key).reset(); }

std::unique_ptr<TJSONbase> TJSONobject::Remove(std::u16string_view key) {
  CheckKey(key);
  const int index = IndexOf(key);
  if (index < 0) return nullptr;
  return Extract(index, key);
}

void TJSONobject::Clear() {
  FItems.clear();
  FNames.clear();
  FHash.reset();
}

void TJSONobject::ForEach(TJSONIterator callback, void* data) {
  bool stop = false;
  for (std::size_t i = 0; i < FItems.size() && !stop; ++i)
    callback(FNames[i], FItems[i].get(), data, stop);
}

void TJSONobject::ForEach(const TJSONIteratorObj& callback, void* data) {
  bool stop = false;
  for (std::size_t i = 0; i < FItems.size() && !stop; ++i)
    callback(FNames[i], FItems[i].get(), data, stop);
}

}  // namespace orvell::json
