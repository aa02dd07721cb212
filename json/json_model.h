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
enum TJSONtype : std::uint8_t { jsNull, jsBool, jsInt, jsFloat, jsString, jsList, jsObject };

// Every error of the model, the reader and the writer.
class TJSONError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TJSONbase;
class TJSONarray;
class TJSONlist;
class TJSONobject;
class TextBuffer;

// The value of a scalar. The alternatives are in TJSONtype order, so
// FValue.index() is the kind. The last two are by-reference values: a scalar
// may point at a list or an object it does not own (see SetValue).
using TJSONvalue = std::variant<std::monostate, bool, std::int64_t, double, std::u16string,
                                TJSONlist*, TJSONobject*>;

// Callbacks of ForEach. `stop` starts false; setting it ends the walk after
// the call. The callback must not add, delete or replace members of the
// container being walked. The *Obj forms take any callable; pass a lambda to
// them as TJSONIteratorObj{...} / TJSONEnumObj{...} when it has no captures.
using TJSONIterator = void (*)(const std::u16string& name, TJSONbase* element, void* data,
                               bool& stop);
using TJSONIteratorObj =
    std::function<void(const std::u16string& name, TJSONbase* element, void* data, bool& stop)>;
using TJSONEnum = void (*)(int index, TJSONbase* element, void* data, bool& stop);
using TJSONEnumObj = std::function<void(int index, TJSONbase* element, void* data, bool& stop)>;

// Types that SetValue and the typed Add overloads accept.
template <class T>
concept JsonValueSource =
    !std::same_as<T, std::nullptr_t> &&
    (std::same_as<T, TJSONvalue> || std::same_as<T, std::monostate> || std::same_as<T, bool> ||
     std::is_arithmetic_v<T> || std::is_convertible_v<const T&, std::u16string_view> ||
     std::is_convertible_v<const T&, std::string_view> ||
     (std::is_pointer_v<T> &&
      std::is_base_of_v<TJSONbase, std::remove_cv_t<std::remove_pointer_t<T>>>));

// A scalar element: null, Boolean, 64-bit integer, double or string.
class TJSONbase {
 public:
  // A new element is jsNull. `parent` is the container it will live in, or
  // nullptr for a root; it is not owned.
  explicit TJSONbase(TJSONarray* parent);
  virtual ~TJSONbase();
  TJSONbase(const TJSONbase&) = delete;
  TJSONbase& operator=(const TJSONbase&) = delete;

  virtual TJSONarray* Parent() const;
  virtual TJSONtype SelfType() const;

  // A copy of the value. Lists and objects have none and raise.
  virtual TJSONvalue Value() const;
  // Sets the value; the kind follows the alternative held. Lists and objects
  // raise. A by-reference value is stored as a plain pointer: the scalar does
  // not own the list or object, which must outlive it; a later assignment
  // simply drops the pointer.
  virtual void SetValue(const TJSONvalue& value);

  // Sets the value from a C++ value, by its type:
  //   bool -> jsBool; integers up to 32 bits and signed 64-bit -> jsInt;
  //   unsigned 64-bit -> jsString holding its decimal text;
  //   float/double/long double -> jsFloat;
  //   UTF-16 text -> jsString; 8-bit text (taken as UTF-8) -> jsString;
  //   std::monostate -> jsNull;
  //   pointer to a TJSONlist/TJSONobject -> jsList/jsObject by reference;
  //   pointer to any other element (or nullptr) -> TJSONError.
  template <JsonValueSource T>
  void SetValue(const T& value);

  // The element and everything below it as JSON text (7-bit ASCII).
  virtual std::string JsonText() const;
  // Appends the element's text to `buffer`.
  virtual void WriteJson(TextBuffer& buffer) const;

  // Indexed and keyed access; a scalar raises for all of them.
  virtual TJSONbase* GetItem(int index) const;
  virtual void SetItem(int index, std::unique_ptr<TJSONbase> element);
  virtual TJSONbase* GetMember(std::u16string_view key) const;
  virtual void SetMember(std::u16string_view key, std::unique_ptr<TJSONbase> element);
  virtual std::u16string GetMemberName(int index) const;
  virtual int Count() const;

 protected:
  // True for scalars, false for lists and objects (which have no value).
  virtual bool HoldsValue() const { return true; }

  TJSONtype FType = jsNull;
  TJSONvalue FValue;
  TJSONarray* FParent;

 private:
  void SetReference(TJSONbase* target);
};

// The common base of the two containers: an owned, ordered element list.
class TJSONarray : public TJSONbase {
 public:
  ~TJSONarray() override;

  using TJSONbase::SetValue;
  TJSONvalue Value() const override;
  void SetValue(const TJSONvalue& value) override;

  // The element at `index`, or nullptr when out of range.
  TJSONbase* GetItem(int index) const override;
  // Frees the element at `index` and puts `element` in its place (nullptr
  // puts a new jsNull element). Raises when `index` is out of range.
  void SetItem(int index, std::unique_ptr<TJSONbase> element) override;
  int Count() const override;

  virtual void Clear() = 0;
  virtual void ForEach(TJSONIterator callback, void* data) = 0;
  virtual void ForEach(const TJSONIteratorObj& callback, void* data) = 0;

 protected:
  explicit TJSONarray(TJSONarray* parent);
  bool HoldsValue() const override { return false; }
  // A new jsNull element for a nullptr given to Add/SetItem/SetMember.
  std::unique_ptr<TJSONbase> OrNull(std::unique_ptr<TJSONbase> element);
  [[noreturn]] void IndexError(int index, std::size_t count) const;
  // Frees the elements, last first, and the element array.
  void ReleaseItems();

  std::vector<std::unique_ptr<TJSONbase>> FItems;
};

// A JSON array.
class TJSONlist : public TJSONarray {
 public:
  explicit TJSONlist(TJSONarray* parent);

  TJSONtype SelfType() const override { return jsList; }
  void WriteJson(TextBuffer& buffer) const override;

  // nullptr for an empty list; a list with elements raises (lists take no keys).
  TJSONbase* GetMember(std::u16string_view key) const override;
  void SetMember(std::u16string_view key, std::unique_ptr<TJSONbase> element) override;
  std::u16string GetMemberName(int index) const override;

  // Appends a new scalar (parent: this list) holding `value`; returns it.
  template <JsonValueSource T>
  TJSONbase* Add(const T& value);
  // Appends `element` (its parent is left as it is); nullptr appends a new
  // jsNull element. Returns the element appended.
  TJSONbase* Add(std::unique_ptr<TJSONbase> element);
  // Frees the element at `index` and removes it; raises when out of range.
  void Delete(int index);
  // Removes the element at `index` and gives it to the caller.
  std::unique_ptr<TJSONbase> Remove(int index);

  void Clear() override;
  // Walks the elements in order; the iterator forms get the index as decimal text.
  void ForEach(TJSONIterator callback, void* data) override;
  void ForEach(const TJSONIteratorObj& callback, void* data) override;
  void ForEach(TJSONEnum callback, void* data);
  void ForEach(const TJSONEnumObj& callback, void* data);
};

// A JSON object. Members keep their insertion order; FNames[i] is the key of
// FItems[i]. From kIndexFrom members on, FHash maps each key to the position
// of its member in FItems; a smaller object (most are) is searched from the
// back and allocates no index.
class TJSONobject : public TJSONarray {
 public:
  explicit TJSONobject(TJSONarray* parent);
  ~TJSONobject() override;

  TJSONtype SelfType() const override { return jsObject; }
  void WriteJson(TextBuffer& buffer) const override;

  // The member for `key`, or nullptr.
  TJSONbase* GetMember(std::u16string_view key) const override;
  // Replaces the member for `key` (the stored key keeps its letter case), or
  // appends as Add when the key is new. nullptr sets a new jsNull element.
  void SetMember(std::u16string_view key, std::unique_ptr<TJSONbase> element) override;
  // The key at `index`; raises when out of range.
  std::u16string GetMemberName(int index) const override;

  // Appends a member without looking for the key: a key already present gets
  // a second member of that name, which lookups then find.
  template <JsonValueSource T>
  TJSONbase* Add(std::u16string_view key, const T& value);
  TJSONbase* Add(std::u16string_view key, std::unique_ptr<TJSONbase> element);
  // Frees the member for `key` and removes it with its key; nothing when absent.
  void Delete(std::u16string_view key);
  // As Delete, but gives the member to the caller (nullptr when absent).
  std::unique_ptr<TJSONbase> Remove(std::u16string_view key);

  void Clear() override;
  void ForEach(TJSONIterator callback, void* data) override;
  void ForEach(const TJSONIteratorObj& callback, void* data) override;

 private:
  static constexpr std::size_t kIndexFrom = 16;
  static void CheckKey(std::u16string_view key);
  int IndexOf(std::u16string_view key) const;
  // Takes member `index` out of FItems/FNames and repairs the index.
  std::unique_ptr<TJSONbase> Extract(int index, std::u16string_view key);

  std::unique_ptr<hash::IntegerHashTable> FHash;
  std::vector<std::u16string> FNames;
};

// ---------------------------------------------------------------------------

template <JsonValueSource T>
void TJSONbase::SetValue(const T& value) {
  if constexpr (std::same_as<T, TJSONvalue>) {
    SetValue(static_cast<const TJSONvalue&>(value));
  } else if constexpr (std::same_as<T, std::monostate>) {
    SetValue(TJSONvalue{});
  } else if constexpr (std::same_as<T, bool>) {
    SetValue(TJSONvalue{value});
  } else if constexpr (std::is_floating_point_v<T>) {
    SetValue(TJSONvalue{static_cast<double>(value)});
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T> || sizeof(T) <= 4) {
      SetValue(TJSONvalue{static_cast<std::int64_t>(value)});
    } else {
      SetValue(TJSONvalue{std::u16string(FromUtf8(std::to_string(value)))});
    }
  } else if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
    SetValue(TJSONvalue{std::u16string(std::u16string_view(value))});
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    SetValue(TJSONvalue{FromUtf8(std::string_view(value))});
  } else {
    SetReference(const_cast<TJSONbase*>(static_cast<const TJSONbase*>(value)));
  }
}

template <JsonValueSource T>
TJSONbase* TJSONlist::Add(const T& value) {
  auto element = std::make_unique<TJSONbase>(this);
  element->SetValue(value);
  return Add(std::move(element));
}

template <JsonValueSource T>
TJSONbase* TJSONobject::Add(std::u16string_view key, const T& value) {
  CheckKey(key);
  auto element = std::make_unique<TJSONbase>(this);
  element->SetValue(value);
  return Add(key, std::move(element));
}

}  // namespace orvell::json
