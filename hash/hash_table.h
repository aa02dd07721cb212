// String-keyed hash tables: HashTable and its two value kinds,
// StringHashTable and IntegerHashTable, plus RecordFields (a StringHashTable
// that carries a book record).
//
// Layout: a fixed array of 128 buckets, each a growable array of key records.
// A table of few keys (up to kSmallMax) keeps its records in one array, in
// bucket order, and allocates no bucket array: JSON objects and book records
// are mostly that small. Past kSmallMax keys the records move to the buckets,
// each bucket's records in the same order, so nothing observable changes.
// The values live apart from the keys, in an array of item slots that the
// subclass owns; a record names its slot by index. Deleted slots are recycled
// through a spare list (last released, first reused) and squeezed out by
// Compact once 100 or more have piled up.
//
// Keys are UTF-16. A case-insensitive table folds the ASCII letters A-Z only;
// every other code unit (including non-ASCII letters) must match exactly.
// The key keeps the spelling of its first Put.
//
// Iteration walks bucket 0 to bucket 127, each bucket in array order. It is
// invalidated by inserting a new key, by Delete and by Rename (even of an
// absent key); replacing a value, Clear and Compact leave it valid.
//
// Keys whose hash is 0 (the empty key; in theory any key hashing to 0) have no
// bucket: lookups report them absent, Put ignores them and Rename refuses them
// as the new name (returns false and keeps the old key).
//
// Thread-safety: none. A table has no lock; callers serialise access.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvell::hash {

class HashError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by Previous when the table changed since Restart.
class HashIterationError : public HashError {
 public:
  using HashError::HashError;
};

struct KeyRecord {
  uint32_t hash = 0;   // HashKey(key), stored when the record is created
  int32_t slot = -1;   // item slot holding this key's value
  std::u16string key;  // as the caller first stored it
};

// An iteration position: a bucket (-1 = before the first bucket) and the
// position within it.
struct HashIterator {
  int32_t bucket = -1;
  int32_t pos = 0;
  friend bool operator==(const HashIterator&, const HashIterator&) = default;
};

class HashTable {
 public:
  static constexpr int32_t kBucketShift = 7;
  static constexpr int32_t kBucketCount = 1 << kBucketShift;  // 128
  // Automatic compaction waits for this many spare slots.
  static constexpr size_t kCompactThreshold = 100;
  // Keys held without a bucket array.
  static constexpr size_t kSmallMax = 16;

  explicit HashTable(bool ignore_case);
  virtual ~HashTable() = default;
  HashTable(const HashTable&) = default;
  HashTable& operator=(const HashTable&) = default;

  // SuperFastHash over the UTF-16LE bytes of the key with A-Z folded to a-z
  // (always folded, whatever IgnoreCase says). The empty key hashes to 0.
  static uint32_t HashKey(std::u16string_view key);
  // The key comparison rule of a table.
  static bool SameKey(std::u16string_view a, std::u16string_view b, bool ignore_case);

  bool Exists(std::u16string_view key) const;
  // True when the key was there and is now gone.
  bool Delete(std::u16string_view key);
  // True when key was there; its value now sits under new_name (replacing any
  // value new_name had).
  bool Rename(std::u16string_view key, std::u16string_view new_name);
  // Removes all keys and values; the iteration state is left alone.
  void Clear();
  // Moves the highest used item slots into the lowest spare ones and trims
  // the slot array. Does nothing while AllowCompact is false.
  void Compact();

  int32_t ItemCount() const;
  bool AllowCompact() const { return allow_compact_; }
  void SetAllowCompact(bool allow) { allow_compact_ = allow; }
  bool IgnoreCase() const { return ignore_case_; }

  // Number of item slots (used and spare) and of spare slots.
  int32_t SlotCount() const { return HighestSlot() + 1; }
  int32_t SpareCount() const { return static_cast<int32_t>(spare_slots_.size()); }

  // Iteration.
  void Restart();
  // False at the end, and false (no exception) when the table changed since
  // Restart.
  bool Next();
  // Walks backwards; raises HashIterationError when the table changed since
  // Restart. After Next ran off the end it starts from the last key.
  bool Previous();
  // Key reached by the last Next/Previous, or empty when the iteration is no
  // longer valid.
  std::u16string CurrentKey() const;
  std::u16string Key() const { return CurrentKey(); }
  HashIterator NewIterator() const { return HashIterator{}; }
  HashIterator CurrentIterator() const { return current_iterator_; }
  void SetCurrentIterator(const HashIterator& it) { current_iterator_ = it; }

 protected:
  // What a subclass supplies for its item slots.
  virtual void ReleaseSlot(int32_t index) = 0;
  virtual void MoveSlot(int32_t from, int32_t to) = 0;
  virtual void TrimSlots(int32_t new_length) = 0;
  virtual void ClearSlots() = 0;
  virtual int32_t HighestSlot() const = 0;

  struct Found {
    bool found = false;
    int32_t bucket = -1;
    int32_t pos = -1;
  };
  // pos is the place in the bucket, or in small_ while there are no buckets.
  Found FindRecord(std::u16string_view key) const;
  KeyRecord& RecordAt(const Found& f) {
    return buckets_.empty() ? small_[f.pos] : buckets_[f.bucket][f.pos];
  }
  // Item slot of an existing key, or -1.
  int32_t SlotOf(std::u16string_view key) const;
  int32_t AllocSlot();
  // Put for both value kinds: replaces the value of an existing key (the
  // iteration stays valid); otherwise takes a slot (a spare one first, else
  // grows `items` by one), stores the value and appends the key's record to
  // its bucket. A key without a bucket (hash 0) is ignored.
  template <typename Items, typename V>
  void PutValue(Items& items, std::u16string_view key, V&& value);

  const std::u16string& StoredCurrentKey() const { return current_key_; }

 private:
  void RemoveRecordAt(int32_t bucket, int32_t pos);
  void AppendRecord(std::u16string_view key, uint32_t hash, int32_t slot);
  void ReleaseAndSpare(int32_t slot);
  void AutoCompact();
  int32_t BucketOf(uint32_t hash) const {
    return static_cast<int32_t>(hash & static_cast<uint32_t>(kBucketMask));
  }
  // Without buckets: the place in small_ of the bucket's first record (or of
  // the first record of a later bucket).
  size_t SmallFirst(int32_t bucket) const;
  size_t BucketSize(int32_t bucket) const;
  const KeyRecord& InBucket(int32_t bucket, int32_t pos) const;
  void MoveToBuckets();

  static constexpr int32_t kBucketMask = kBucketCount - 1;

  // Records of a table without buckets, ordered by bucket.
  std::vector<KeyRecord> small_;
  // Empty, or always kBucketCount (2^kBucketShift) buckets: the table never
  // rehashes.
  std::vector<std::vector<KeyRecord>> buckets_;
  std::vector<int32_t> spare_slots_;
  bool iteration_valid_ = false;
  std::u16string current_key_;
  bool allow_compact_ = true;
  HashIterator current_iterator_;
  bool ignore_case_ = true;
};

template <typename Items, typename V>
void HashTable::PutValue(Items& items, std::u16string_view key, V&& value) {
  const Found f = FindRecord(key);
  if (f.found) {
    items[RecordAt(f).slot] = std::forward<V>(value);
    return;
  }
  const uint32_t hash = HashKey(key);
  if (hash == 0) return;  // no bucket for it: ignored, stays absent
  const int32_t slot = AllocSlot();
  if (slot > HighestSlot()) items.resize(static_cast<size_t>(slot) + 1);
  items[slot] = std::forward<V>(value);
  AppendRecord(key, hash, slot);
  iteration_valid_ = false;
}

// Key -> string. Absent keys read as the empty string.
class StringHashTable : public HashTable {
 public:
  explicit StringHashTable(bool ignore_case = true) : HashTable(ignore_case) {}

  std::u16string ValueOf(std::u16string_view key) const;
  void Put(std::u16string_view key, std::u16string value);
  // The value under the current iteration key (valid iteration or not).
  std::u16string Value() const { return ValueOf(StoredCurrentKey()); }
  void SetValue(std::u16string value) { Put(StoredCurrentKey(), std::move(value)); }

 protected:
  void ReleaseSlot(int32_t index) override;
  void MoveSlot(int32_t from, int32_t to) override;
  void TrimSlots(int32_t new_length) override;
  void ClearSlots() override;
  int32_t HighestSlot() const override;

 private:
  std::vector<std::u16string> items_;
};

// Key -> signed 32-bit integer. Absent keys read as -1.
class IntegerHashTable : public HashTable {
 public:
  explicit IntegerHashTable(bool ignore_case = true) : HashTable(ignore_case) {}

  int32_t ValueOf(std::u16string_view key) const;
  void Put(std::u16string_view key, int32_t value);
  int32_t Value() const { return ValueOf(StoredCurrentKey()); }
  void SetValue(int32_t value) { Put(StoredCurrentKey(), value); }

 protected:
  void ReleaseSlot(int32_t index) override;
  void MoveSlot(int32_t from, int32_t to) override;
  void TrimSlots(int32_t new_length) override;
  void ClearSlots() override;
  int32_t HighestSlot() const override;

 private:
  std::vector<int32_t> items_;
};

// A book's (or a chapter's) fields: field name -> text.
class RecordFields : public StringHashTable {
 public:
  explicit RecordFields(bool ignore_case = true) : StringHashTable(ignore_case) {}
};

}  // namespace orvell::hash
