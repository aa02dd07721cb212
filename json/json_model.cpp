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

// --- JsonElement -----------------------------------------------------------

JsonElement::JsonElement(JsonContainer* parent) : parent_(parent) {}

JsonElement::~JsonElement() = default;

JsonContainer* JsonElement::Parent() const { return parent_; }

JsonType JsonElement::SelfType() const { return type_; }

JsonValue JsonElement::Value() const { return value_; }

void JsonElement::SetValue(const JsonValue& value) {
  value_ = value;
  type_ = static_cast<JsonType>(value.index());
}

void JsonElement::SetReference(JsonElement* target) {
  // A list or object has no value at all, whatever is offered.
  if (!HoldsValue()) throw JsonError(kNoValue);
  if (auto* list = dynamic_cast<JsonList*>(target)) {
    SetValue(JsonValue{list});
  } else if (auto* object = dynamic_cast<JsonObject*>(target)) {
    SetValue(JsonValue{object});
  } else {
    throw JsonError(kBadReference);
  }
}

JsonElement* JsonElement::GetItem(int) const { throw JsonError(kNoIndexes); }

void JsonElement::SetItem(int, std::unique_ptr<JsonElement>) { throw JsonError(kNoIndexes); }

JsonElement* JsonElement::GetMember(std::u16string_view) const { throw JsonError(kNoIndexes); }

void JsonElement::SetMember(std::u16string_view, std::unique_ptr<JsonElement>) {
  throw JsonError(kNoIndexes);
}

std::u16string JsonElement::GetMemberName(int) const { throw JsonError(kNoIndexes); }

int JsonElement::Count() const { throw JsonError(kNoCount); }

// --- JsonContainer ---------------------------------------------------------

JsonContainer::JsonContainer(JsonContainer* parent) : JsonElement(parent) { items_.reserve(8); }

JsonContainer::~JsonContainer() { ReleaseItems(); }

void JsonContainer::ReleaseItems() {
  // Elements go from the last, and a large element array shrinks while most
  // elements still live. Freed whole and last, a large array would make the
  // allocator merge the entire freed document into one block and hand it
  // back to the system, and the next document would fault every page in
  // again (with glibc that costs more than the parse itself).
  constexpr std::size_t kLargeArray = 4096;  // elements
  while (!items_.empty()) {
    items_.pop_back();
    if (items_.capacity() > kLargeArray && items_.size() < items_.capacity() / 2)
      items_.shrink_to_fit();
  }
  items_.shrink_to_fit();
}

JsonValue JsonContainer::Value() const { throw JsonError(kNoValue); }

void JsonContainer::SetValue(const JsonValue&) { throw JsonError(kNoValue); }

JsonElement* JsonContainer::GetItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

void JsonContainer::SetItem(int index, std::unique_ptr<JsonElement> element) {
  if (index < 0 || index >= Count()) IndexError(index, items_.size());
  items_[static_cast<std::size_t>(index)] = OrNull(std::move(element));
}

int JsonContainer::Count() const { return static_cast<int>(items_.size()); }

std::unique_ptr<JsonElement> JsonContainer::OrNull(std::unique_ptr<JsonElement> element) {
  // A hole in items_ would crash every later walk; nullptr stands for null.
  if (!element) return std::make_unique<JsonElement>(this);
  return element;
}

void JsonContainer::IndexError(int index, std::size_t count) const {
  throw JsonError("Index (" + std::to_string(index) + ") is outside the array (" +
                  std::to_string(count) + ")");
}

// --- JsonList --------------------------------------------------------------

JsonList::JsonList(JsonContainer* parent) : JsonContainer(parent) { type_ = JsonType::kList; }

JsonElement* JsonList::GetMember(std::u16string_view) const {
  if (items_.empty()) return nullptr;
  throw JsonError(kNoKeys);
}

void JsonList::SetMember(std::u16string_view, std::unique_ptr<JsonElement>) {
  throw JsonError(kNoKeys);
}

std::u16string JsonList::GetMemberName(int) const { throw JsonError(kNoKeys); }

JsonElement* JsonList::Add(std::unique_ptr<JsonElement> element) {
  items_.push_back(OrNull(std::move(element)));
  return items_.back().get();
}

void JsonList::Delete(int index) { Remove(index).reset(); }

std::unique_ptr<JsonElement> JsonList::Remove(int index) {
  if (index < 0 || index >= Count()) IndexError(index, items_.size());
  const auto at = items_.begin() + index;
  std::unique_ptr<JsonElement> element = std::move(*at);
  items_.erase(at);
  return element;
}

void JsonList::Clear() { ReleaseItems(); }

void JsonList::ForEach(JsonMemberCallback callback, void* data) {
  bool stop = false;
  for (int i = 0; i < Count() && !stop; ++i) callback(DecimalText(i), items_[i].get(), data, stop);
}

void JsonList::ForEach(const JsonMemberFunction& callback, void* data) {
  bool stop = false;
  for (int i = 0; i < Count() && !stop; ++i) callback(DecimalText(i), items_[i].get(), data, stop);
}

void JsonList::ForEach(JsonItemCallback callback, void* data) {
  bool stop = false;
  for (int i = 0; i < Count() && !stop; ++i) callback(i, items_[i].get(), data, stop);
}

void JsonList::ForEach(const JsonItemFunction& callback, void* data) {
  bool stop = false;
  for (int i = 0; i < Count() && !stop; ++i) callback(i, items_[i].get(), data, stop);
}

// --- JsonObject ------------------------------------------------------------

JsonObject::JsonObject(JsonContainer* parent) : JsonContainer(parent) {
  type_ = JsonType::kObject;
  names_.reserve(8);
}

JsonObject::~JsonObject() = default;

void JsonObject::CheckKey(std::u16string_view key) {
  if (key.empty()) throw JsonError(kEmptyKey);
}

int JsonObject::IndexOf(std::u16string_view key) const {
  if (key_index_) return key_index_->ValueOf(key);
  // What the index would answer: the last member of that name (Add points a
  // repeated key there), and nothing for a key without a bucket.
  for (std::size_t i = names_.size(); i-- > 0;) {
    if (hash::HashTable::SameKey(names_[i], key, true))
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

JsonElement* JsonObject::GetMember(std::u16string_view key) const {
  CheckKey(key);
  const int index = IndexOf(key);
  return index < 0 ? nullptr : items_[static_cast<std::size_t>(index)].get();
}

void JsonObject::SetMember(std::u16string_view key, std::unique_ptr<JsonElement> element) {
  CheckKey(key);
  const int index = IndexOf(key);
  if (index < 0) {
    Add(key, std::move(element));
    return;
  }
  items_[static_cast<std::size_t>(index)] = OrNull(std::move(element));
}

std::u16string JsonObject::GetMemberName(int index) const {
  if (index < 0 || index >= static_cast<int>(names_.size())) IndexError(index, names_.size());
  return names_[static_cast<std::size_t>(index)];
}

JsonElement* JsonObject::Add(std::u16string_view key, std::unique_ptr<JsonElement> element) {
  CheckKey(key);
  element = OrNull(std::move(element));
  // Allocate everything before the first change, so that a failed
  // allocation leaves items_, names_ and key_index_ in step.
  items_.reserve(Grown(items_.size(), items_.capacity()));
  names_.reserve(Grown(names_.size(), names_.capacity()));
  std::u16string name(key);
  if (!key_index_ && names_.size() >= kIndexFrom) {
    auto index = std::make_unique<hash::IntegerHashTable>(true);
    for (std::size_t i = 0; i < names_.size(); ++i) index->Put(names_[i], static_cast<int>(i));
    key_index_ = std::move(index);
  }
  if (key_index_) key_index_->Put(key, Count());
  names_.push_back(std::move(name));
  items_.push_back(std::move(element));
  return items_.back().get();
}

std::unique_ptr<JsonElement> JsonObject::Extract(int index, std::u16string_view key) {
  const auto at = static_cast<std::size_t>(index);
  std::unique_ptr<JsonElement> element = std::move(items_[at]);
  items_.erase(items_.begin() + index);
  names_.erase(names_.begin() + index);
  if (!key_index_) return element;
  key_index_->Delete(key);
  // Every later member moved down by one. Walking upwards leaves each key at
  // its last occurrence, which is where Add points a repeated key.
  for (std::size_t i = at; i < names_.size(); ++i) key_index_->Put(names_[i], static_cast<int>(i));
  // A repeated key: the index held the member just taken out; an earlier
  // member of that name is still in the object and must stay reachable.
  for (std::size_t i = at; i-- > 0;) {
    if (hash::HashTable::SameKey(names_[i], key, true)) {
      key_index_->Put(names_[i], static_cast<int>(i));
      break;
    }
  }
  return element;
}

void JsonObject::Delete(std::u16string_view key) { Remove(key).reset(); }

std::unique_ptr<JsonElement> JsonObject::Remove(std::u16string_view key) {
  CheckKey(key);
  const int index = IndexOf(key);
  if (index < 0) return nullptr;
  return Extract(index, key);
}

void JsonObject::Clear() {
  items_.clear();
  names_.clear();
  key_index_.reset();
}

void JsonObject::ForEach(JsonMemberCallback callback, void* data) {
  bool stop = false;
  for (std::size_t i = 0; i < items_.size() && !stop; ++i)
    callback(names_[i], items_[i].get(), data, stop);
}

void JsonObject::ForEach(const JsonMemberFunction& callback, void* data) {
  bool stop = false;
  for (std::size_t i = 0; i < items_.size() && !stop; ++i)
    callback(names_[i], items_[i].get(), data, stop);
}

}  // namespace orvell::json
