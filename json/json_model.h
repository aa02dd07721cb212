// The JSON document model: one class for a scalar element and two containers,
// an ordered list and an object whose members keep their insertion order and
// are also found by key through a case-insensitive hash index.
//
// Ownership: a container owns every element it holds (Add/SetItem/SetMember
// take a std::unique_ptr and give ownership to the container); Remove hands an
// element back to the caller. An element's parent is a plain, non-owning
// reference fixed by its constructor and never changed, not even when the
// element is moved into another container. The root of a tree belongs to
// whoever created it (ParseJson's caller).
//
// Keys and string values are UTF-16. Keys that differ only in ASCII letter
// case are one key for lookup; the key is kept as Add received it.
//
// A tree is used by one thread at a time.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/unicode.h"

namespace orvell::hash {
class IntegerHashTable;
}

namespace orvell::json {

// The kind of an element; the numbers 0..6 are part of the model.
enum class JsonType : std::uint8_t { kNull, kBool, kInt, kFloat, kString, kList, kObject };

// Every error of the model, the reader and the writer.
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JsonElement;
class JsonContainer;
class JsonList;
class JsonObject;
class TextBuffer;

// The value of a scalar. The alternatives are in JsonType order, so
// value_.index() is the kind. The last two are by-reference values: a scalar
// may point at a list or an object it does not own (see SetValue).
using JsonValue = std::variant<std::monostate, bool, std::int64_t, double, std::u16string,
                               JsonList*, JsonObject*>;

// Callbacks of ForEach. `stop` starts false; setting it ends the walk after
// the call. The callback must not add, delete or replace members of the
// container being walked. The *Function forms take any callable; pass a
// lambda to them as JsonMemberFunction{...} / JsonItemFunction{...} when it
// has no captures.
using JsonMemberCallback = void (*)(const std::u16string& name, JsonElement* element, void* data,
                                    bool& stop);
using JsonMemberFunction =
    std::function<void(const std::u16string& name, JsonElement* element, void* data, bool& stop)>;
using JsonItemCallback = void (*)(int index, JsonElement* element, void* data, bool& stop);
using JsonItemFunction =
    std::function<void(int index, JsonElement* element, void* data, bool& stop)>;

// Types that SetValue and the typed Add overloads accept.
template <class T>
concept JsonValueSource =
    !std::same_as<T, std::nullptr_t> &&
    (std::same_as<T, JsonValue> || std::same_as<T, std::monostate> || std::same_as<T, bool> ||
     std::is_arithmetic_v<T> || std::is_convertible_v<const T&, std::u16string_view> ||
     std::is_convertible_v<const T&, std::string_view> ||
     (std::is_pointer_v<T> &&
      std::is_base_of_v<JsonElement, std::remove_cv_t<std::remove_pointer_t<T>>>));

// A scalar element: null, Boolean, 64-bit integer, double or string.
class JsonElement {
 public:
  // A new element is kNull. `parent` is the container it will live in, or
  // nullptr for a root; it is not owned.
  explicit JsonElement(JsonContainer* parent);
  virtual ~JsonElement();
  JsonElement(const JsonElement&) = delete;
  JsonElement& operator=(const JsonElement&) = delete;

  virtual JsonContainer* Parent() const;
  virtual JsonType SelfType() const;

  // A copy of the value. Lists and objects have none and raise.
  virtual JsonValue Value() const;
  // Sets the value; the kind follows the alternative held. Lists and objects
  // raise. A by-reference value is stored as a plain pointer: the scalar does
  // not own the list or object, which must outlive it; a later assignment
  // simply drops the pointer.
  virtual void SetValue(const JsonValue& value);

  // Sets the value from a C++ value, by its type:
  //   bool -> kBool; integers up to 32 bits and signed 64-bit -> kInt;
  //   unsigned 64-bit -> kString holding its decimal text;
  //   float/double/long double -> kFloat;
  //   UTF-16 text -> kString; 8-bit text (taken as UTF-8) -> kString;
  //   std::monostate -> kNull;
  //   pointer to a JsonList/JsonObject -> kList/kObject by reference;
  //   pointer to any other element (or nullptr) -> JsonError.
  template <JsonValueSource T>
  void SetValue(const T& value);

  // The element and everything below it as JSON text (7-bit ASCII).
  virtual std::string JsonText() const;
  // Appends the element's text to `buffer`.
  virtual void WriteJson(TextBuffer& buffer) const;

  // Indexed and keyed access; a scalar raises for all of them.
  virtual JsonElement* GetItem(int index) const;
  virtual void SetItem(int index, std::unique_ptr<JsonElement> element);
  virtual JsonElement* GetMember(std::u16string_view key) const;
  virtual void SetMember(std::u16string_view key, std::unique_ptr<JsonElement> element);
  virtual std::u16string GetMemberName(int index) const;
  virtual int Count() const;

 protected:
  // True for scalars, false for lists and objects (which have no value).
  virtual bool HoldsValue() const { return true; }

  JsonType type_ = JsonType::kNull;
  JsonValue value_;
  JsonContainer* parent_;

 private:
  void SetReference(JsonElement* target);
};

// The common base of the two containers: an owned, ordered element list.
class JsonContainer : public JsonElement {
 public:
  ~JsonContainer() override;

  using JsonElement::SetValue;
  JsonValue Value() const override;
  void SetValue(const JsonValue& value) override;

  // The element at `index`, or nullptr when out of range.
  JsonElement* GetItem(int index) const override;
  // Frees the element at `index` and puts `element` in its place (nullptr
  // puts a new kNull element). Raises when `index` is out of range.
  void SetItem(int index, std::unique_ptr<JsonElement> element) override;
  int Count() const override;

  virtual void Clear() = 0;
  virtual void ForEach(JsonMemberCallback callback, void* data) = 0;
  virtual void ForEach(const JsonMemberFunction& callback, void* data) = 0;

 protected:
  explicit JsonContainer(JsonContainer* parent);
  bool HoldsValue() const override { return false; }
  // A new kNull element for a nullptr given to Add/SetItem/SetMember.
  std::unique_ptr<JsonElement> OrNull(std::unique_ptr<JsonElement> element);
  [[noreturn]] void IndexError(int index, std::size_t count) const;
  // Frees the elements, last first, and the element array.
  void ReleaseItems();

  std::vector<std::unique_ptr<JsonElement>> items_;
};

// A JSON array.
class JsonList : public JsonContainer {
 public:
  explicit JsonList(JsonContainer* parent);

  JsonType SelfType() const override { return JsonType::kList; }
  void WriteJson(TextBuffer& buffer) const override;

  // nullptr for an empty list; a list with elements raises (lists take no keys).
  JsonElement* GetMember(std::u16string_view key) const override;
  void SetMember(std::u16string_view key, std::unique_ptr<JsonElement> element) override;
  std::u16string GetMemberName(int index) const override;

  // Appends a new scalar (parent: this list) holding `value`; returns it.
  template <JsonValueSource T>
  JsonElement* Add(const T& value);
  // Appends `element` (its parent is left as it is); nullptr appends a new
  // kNull element. Returns the element appended.
  JsonElement* Add(std::unique_ptr<JsonElement> element);
  // Frees the element at `index` and removes it; raises when out of range.
  void Delete(int index);
  // Removes the element at `index` and gives it to the caller.
  std::unique_ptr<JsonElement> Remove(int index);

  void Clear() override;
  // Walks the elements in order; the member-callback forms get the index as
  // decimal text in place of a name.
  void ForEach(JsonMemberCallback callback, void* data) override;
  void ForEach(const JsonMemberFunction& callback, void* data) override;
  void ForEach(JsonItemCallback callback, void* data);
  void ForEach(const JsonItemFunction& callback, void* data);
};

// A JSON object. Members keep their insertion order; names_[i] is the key of
// items_[i]. From kIndexFrom members on, key_index_ maps each key to the
// position of its member in items_; a smaller object (most are) is searched
// from the back and allocates no index.
class JsonObject : public JsonContainer {
 public:
  explicit JsonObject(JsonContainer* parent);
  ~JsonObject() override;

  JsonType SelfType() const override { return JsonType::kObject; }
  void WriteJson(TextBuffer& buffer) const override;

  // The member for `key`, or nullptr.
  JsonElement* GetMember(std::u16string_view key) const override;
  // Replaces the member for `key` (the stored key keeps its letter case), or
  // appends as Add when the key is new. nullptr sets a new kNull element.
  void SetMember(std::u16string_view key, std::unique_ptr<JsonElement> element) override;
  // The key at `index`; raises when out of range.
  std::u16string GetMemberName(int index) const override;

  // Appends a member without looking for the key: a key already present gets
  // a second member of that name, which lookups then find.
  template <JsonValueSource T>
  JsonElement* Add(std::u16string_view key, const T& value);
  JsonElement* Add(std::u16string_view key, std::unique_ptr<JsonElement> element);
  // Frees the member for `key` and removes it with its key; nothing when absent.
  void Delete(std::u16string_view key);
  // As Delete, but gives the member to the caller (nullptr when absent).
  std::unique_ptr<JsonElement> Remove(std::u16string_view key);

  void Clear() override;
  void ForEach(JsonMemberCallback callback, void* data) override;
  void ForEach(const JsonMemberFunction& callback, void* data) override;

 private:
  static constexpr std::size_t kIndexFrom = 16;
  static void CheckKey(std::u16string_view key);
  int IndexOf(std::u16string_view key) const;
  // Takes member `index` out of items_/names_ and repairs the index.
  std::unique_ptr<JsonElement> Extract(int index, std::u16string_view key);

  std::unique_ptr<hash::IntegerHashTable> key_index_;
  std::vector<std::u16string> names_;
};

// ---------------------------------------------------------------------------

template <JsonValueSource T>
void JsonElement::SetValue(const T& value) {
  if constexpr (std::same_as<T, JsonValue>) {
    SetValue(static_cast<const JsonValue&>(value));
  } else if constexpr (std::same_as<T, std::monostate>) {
    SetValue(JsonValue{});
  } else if constexpr (std::same_as<T, bool>) {
    SetValue(JsonValue{value});
  } else if constexpr (std::is_floating_point_v<T>) {
    SetValue(JsonValue{static_cast<double>(value)});
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T> || sizeof(T) <= 4) {
      SetValue(JsonValue{static_cast<std::int64_t>(value)});
    } else {
      SetValue(JsonValue{std::u16string(FromUtf8(std::to_string(value)))});
    }
  } else if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
    SetValue(JsonValue{std::u16string(std::u16string_view(value))});
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    SetValue(JsonValue{FromUtf8(std::string_view(value))});
  } else {
    SetReference(const_cast<JsonElement*>(static_cast<const JsonElement*>(value)));
  }
}

template <JsonValueSource T>
JsonElement* JsonList::Add(const T& value) {
  auto element = std::make_unique<JsonElement>(this);
  element->SetValue(value);
  return Add(std::move(element));
}

template <JsonValueSource T>
JsonElement* JsonObject::Add(std::u16string_view key, const T& value) {
  CheckKey(key);
  auto element = std::make_unique<JsonElement>(this);
  element->SetValue(value);
  return Add(key, std::move(element));
}

}  // namespace orvell::json
