// String-keyed hash tables: THash and its two value kinds, TStringHash and
// TIntegerHash, plus TInfo (a TStringHash that carries a book record).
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

namespace orvell::datafile {

class EHashError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by Previous when the table changed since Restart.
class EHashIterateError : public EHashError {
 public:
  using EHashError::EHashError;
};

struct THashRecord {
  uint32_t Hash = 0;       // HashKey(Key), stored when the record is created
  int32_t ItemIndex = -1;  // item slot holding this key's value
  std::u16string Key;      // as the caller first stored it
};

// An iteration position: bucket ck (-1 = before the first bucket) and the
// position cx within it.
struct THashIterator {
  int32_t ck = -1;
  int32_t cx = 0;
  friend bool operator==(const THashIterator&, const THashIterator&) = default;
};

class THash {
 public:
  static constexpr int32_t kBucketShift = 7;
  static constexpr int32_t kBucketCount = 1 << kBucketShift;  // 128
  // Automatic compaction waits for this many spare slots.
  static constexpr size_t kCompactThreshold = 100;
  // Keys held without a bucket array.
  static constexpr size_t kSmallMax = 16;

  explicit THash(bool ignoreCase);
  virtual ~THash() = default;
  THash(const THash&) = default;
  THash& operator=(const THash&) = default;

  // SuperFastHash over the UTF-16LE bytes of the key with A-Z folded to a-z
  // (always folded, whatever IgnoreCase says). The empty key hashes to 0.
  static uint32_t HashKey(std::u16string_view key);
  // The key comparison rule of a table.
  static bool SameKey(std::u16string_view a, std::u16string_view b, bool ignoreCase);

  bool Exists(std::u16string_view key) const;
  // True when the key was there and is now gone.
  bool Delete(std::u16string_view key);
  // True when key was there; its value now sits under newName (replacing any
  // value newName had).
  bool Rename(std::u16string_view key, std::u16string_view newName);
  // Removes all keys and values; the iteration state is left alone.
  void Clear();
  // Moves the highest used item slots into the lowest spare ones and trims
  // the slot array. Does nothing while AllowCompact is false.
  void Compact();

  int32_t ItemCount() const;
  bool AllowCompact() const { return f_AllowCompact; }
  void SetAllowCompact(bool allow) { f_AllowCompact = allow; }
  bool IgnoreCase() const { return FIgnoreCase; }
  bool UseExceptions() const { return FUseExceptions; }
  void SetUseExceptions(bool use) { FUseExceptions = use; }

  // Number of item slots (used and spare) and of spare slots.
  int32_t SlotCount() const { return HighestSlot() + 1; }
  int32_t SpareCount() const { return static_cast<int32_t>(f_SpareItems.size()); }

  // Iteration.
  void Restart();
  // False at the end, and false (no exception) when the table changed since
  // Restart.
  bool Next();
  // Walks backwards; raises EHashIterateError when the table changed since
  // Restart. After Next ran off the end it starts from the last key.
  bool Previous();
  // Key reached by the last Next/Previous, or empty when the iteration is no
  // longer valid.
  std::u16string CurrentKey() const;
  std::u16string Key() const { return CurrentKey(); }
  THashIterator NewIterator() const { return THashIterator{}; }
  THashIterator CurrentIterator() const { return f_CurrentIterator; }
  void SetCurrentIterator(const THashIterator& it) { f_CurrentIterator = it; }

 protected:
  // What a subclass supplies for its item slots.
  virtual void ReleaseSlot(int32_t index) = 0;
  virtual void MoveSlot(int32_t from, int32_t to) = 0;
  virtual void TrimSlots(int32_t newLength) = 0;
  virtual void ClearSlots() = 0;
  virtual int32_t HighestSlot() const = 0;

  struct Found {
    bool found = false;
    int32_t bucket = -1;
    int32_t pos = -1;
  };
  // pos is the place in the bucket, or in f_Small while there are no buckets.
  Found FindRecord(std::u16string_view key) const;
  THashRecord& RecordAt(const Found& f) {
    return f_Keys.empty() ? f_Small[f.pos] : f_Keys[f.bucket][f.pos];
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

  const std::u16string& StoredCurrentKey() const { return f_CurrentKey; }

 private:
  void RemoveRecordAt(int32_t bucket, int32_t pos);
  void AppendRecord(std::u16string_view key, uint32_t hash, int32_t slot);
  void ReleaseAndSpare(int32_t slot);
  void AutoCompact();
  int32_t BucketOf(uint32_t hash) const {
    return static_cast<int32_t>(hash & static_cast<uint32_t>(f_CurrentItemMask));
  }
  // Without buckets: the place in f_Small of bucket b's first record (or of
  // the first record of a later bucket).
  size_t SmallFirst(int32_t bucket) const;
  size_t BucketSize(int32_t bucket) const;
  const THashRecord& InBucket(int32_t bucket, int32_t pos) const;
  void MoveToBuckets();

  // Records of a table without buckets, ordered by bucket.
  std::vector<THashRecord> f_Small;
  // Empty, or always kBucketCount (2^kBucketShift) buckets: the table never
  // rehashes.
  std::vector<std::vector<THashRecord>> f_Keys;
  int32_t f_CurrentItemMask = kBucketCount - 1;
  int32_t f_CurrentItemMaxIdx = kBucketCount - 1;
  std::vector<int32_t> f_SpareItems;
  bool f_NextAllowed = false;
  std::u16string f_CurrentKey;
  bool f_AllowCompact = true;
  THashIterator f_CurrentIterator;
  bool FUseExceptions = false;  // kept for callers; no operation consults it
  bool FIgnoreCase = true;
};

template <typename Items, typename V>
void THash::PutValue(Items& items, std::u16string_view key, V&& value) {
  const Found f = FindRecord(key);
  if (f.found) {
    items[RecordAt(f).ItemIndex] = std::forward<V>(value);
    return;
  }
  const uint32_t hash = HashKey(key);
  if (hash == 0) return;  // no bucket for it: ignored, stays absent
  const int32_t slot = AllocSlot();
  if (slot > HighestSlot()) items.resize(static_cast<size_t>(slot) + 1);
  items[slot] = std::forward<V>(value);
  AppendRecord(key, hash, slot);
  f_NextAllowed = false;
}

// Key -> string. Absent keys read as the empty string.
class TStringHash : public THash {
 public:
  explicit TStringHash(bool ignoreCase = true) : THash(ignoreCase) {}

  std::u16string ValueOf(std::u16string_view key) const;
  void Put(std::u16string_view key, std::u16string value);
  // The value under the current iteration key (valid iteration or not).
  std::u16string Value() const { return ValueOf(StoredCurrentKey()); }
  void SetValue(std::u16string value) { Put(StoredCurrentKey(), std::move(value)); }

 protected:
  void ReleaseSlot(int32_t index) override;
  void MoveSlot(int32_t from, int32_t to) override;
  void TrimSlots(int32_t newLength) override;
  void ClearSlots() override;
  int32_t HighestSlot() const override;

 private:
  std::vector<std::u16string> f_Items;
};

// Key -> signed 32-bit integer. Absent keys read as -1.
class TIntegerHash : public THash {
 public:
  explicit TIntegerHash(bool ignoreCase = true) : THash(ignoreCase) {}

  int32_t ValueOf(std::u16string_view key) const;
  void Put(std::u16string_view key, int32_t value);
  int32_t Value() const { return ValueOf(StoredCurrentKey()); }
  void SetValue(int32_t value) { Put(StoredCurrentKey(), value); }

 protected:
  void ReleaseSlot(int32_t index) override;
  void MoveSlot(int32_t from, int32_t to) override;
  void TrimSlots(int32_t newLength) override;
  void ClearSlots() override;
  int32_t HighestSlot() const override;

 private:
  std::vector<int32_t> f_Items;
};

// A book's (or a chapter's) fields: field name -> text.
class TInfo : public TStringHash {
 public:
  explicit TInfo(bool ignoreCase = true) : TStringHash(ignoreCase) {}
};

}  // namespace orvell::datafile
