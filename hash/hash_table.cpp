/*
 * Maps UTF-16 keys to slot numbers, while the subclasses at the end keep the values in arrays
 * indexed by those numbers. Lookups, Delete and Rename start in FindRecord, which hashes the key,
 * picks a bucket and compares records. Records sit in small_, sorted by bucket, until a 17th key
 * moves them into buckets_ for good; exactly one of the two is in use at a time. Delete and Rename
 * end the running iteration and may trigger Compact, which renumbers slots, so no slot number may
 * be kept across them.
 */
#include "hash/hash_table.h"

#include <algorithm>

namespace orvell::hash {

namespace {

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

}  // namespace

HashTable::HashTable(bool ignore_case) : current_iterator_{-1, 0}, ignore_case_(ignore_case) {}

uint32_t HashTable::HashKey(std::u16string_view key) {
  if (key.empty()) return 0;
  // The bytes hashed are the UTF-16LE units of the folded key, so each
  // little-endian 16-bit half of a 4-byte group is exactly one code unit.
  const size_t n = key.size() * 2;
  // The hash starts from the byte length, so "info" starts from 8. All arithmetic is unsigned and
  // wraps at 32 bits, which the result depends on.
  uint32_t h = static_cast<uint32_t>(n);
  size_t i = 0;
  for (; i + 1 < key.size(); i += 2) {
    const uint32_t a = FoldAscii(key[i]);
    const uint32_t b = FoldAscii(key[i + 1]);
    h += a;
    const uint32_t tmp = (b << 11) ^ h;
    h = (h << 16) ^ tmp;
    h += h >> 11;
  }
  // An odd length leaves one unit over: with 5 units the loop takes 0 to 3 and this step takes
  // unit 4.
  if (i < key.size()) {
    h += FoldAscii(key[i]);
    h ^= h << 11;
    h += h >> 17;
  }
  // Final mixing spreads the last units over the whole word; BucketOf uses just the low 7 bits.
  h ^= h << 3;
  h += h >> 5;
  h ^= h << 4;
  h += h >> 17;
  h ^= h << 25;
  h += h >> 6;
  return h;
}

bool HashTable::SameKey(std::u16string_view a, std::u16string_view b, bool ignore_case) {
  if (a.size() != b.size()) return false;
  if (!ignore_case) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Counts the records of lower buckets. With records in buckets 3, 3 and 77, bucket 3 gives 0,
// bucket 4 gives 2 and bucket 100 gives 3, the array's size. Callers therefore pass bucket + 1 to
// get the end of a bucket, even for bucket 127.
size_t HashTable::SmallFirst(int32_t bucket) const {
  size_t i = 0;
  while (i < small_.size() && BucketOf(small_[i].hash) < bucket) ++i;
  return i;
}

size_t HashTable::BucketSize(int32_t bucket) const {
  if (!buckets_.empty()) return buckets_[bucket].size();
  size_t i = SmallFirst(bucket), n = 0;
  while (i + n < small_.size() && BucketOf(small_[i + n].hash) == bucket) ++n;
  return n;
}

const KeyRecord& HashTable::InBucket(int32_t bucket, int32_t pos) const {
  if (!buckets_.empty()) return buckets_[bucket][pos];
  return small_[SmallFirst(bucket) + static_cast<size_t>(pos)];
}

// Walking small_ from front to back keeps the order within each bucket. small_ has to end up empty
// because ItemCount adds up both containers; the swap also gives its memory back.
void HashTable::MoveToBuckets() {
  buckets_.resize(kBucketCount);
  for (auto& rec : small_) buckets_[BucketOf(rec.hash)].push_back(std::move(rec));
  std::vector<KeyRecord>().swap(small_);
}

HashTable::Found HashTable::FindRecord(std::u16string_view key) const {
  const uint32_t h = HashKey(key);
  // Hash 0 means no bucket, so the result keeps bucket -1 and must not be used as an index.
  if (h == 0) return {};
  const int32_t bucket = BucketOf(h);
  const auto& records = buckets_.empty() ? small_ : buckets_[bucket];
  // Keys that compare equal always hash equal (the hash folds A-Z whatever
  // the table's rule), so a differing stored hash rules a record out without
  // comparing text; the text comparison still decides every match.
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].hash == h && SameKey(records[i].key, key, ignore_case_)) {
      return {true, bucket, static_cast<int32_t>(i)};
    }
  }
  return {false, bucket, -1};
}

int32_t HashTable::SlotOf(std::u16string_view key) const {
  const Found f = FindRecord(key);
  if (!f.found) return -1;
  return buckets_.empty() ? small_[f.pos].slot : buckets_[f.bucket][f.pos].slot;
}

// A new slot number lies one past the current array, so the caller must grow the array before
// storing there.
int32_t HashTable::AllocSlot() {
  if (!spare_slots_.empty()) {
    const int32_t slot = spare_slots_.back();
    spare_slots_.pop_back();
    return slot;
  }
  return HighestSlot() + 1;
}

void HashTable::AppendRecord(std::u16string_view key, uint32_t hash, int32_t slot) {
  if (buckets_.empty()) {
    if (small_.size() < kSmallMax) {
      // Behind the last record of its bucket: the bucket's end.
      small_.insert(small_.begin() + static_cast<std::ptrdiff_t>(SmallFirst(BucketOf(hash) + 1)),
                    KeyRecord{hash, slot, std::u16string(key)});
      return;
    }
    MoveToBuckets();
  }
  buckets_[BucketOf(hash)].push_back(KeyRecord{hash, slot, std::u16string(key)});
}

// pos is an index into small_ or into the bucket, exactly as FindRecord returned it. If a bucket
// occupies places 2 to 4 of small_ and place 2 goes, the record at 4 moves to 2 and place 4 is
// erased, so small_ stays sorted by bucket.
void HashTable::RemoveRecordAt(int32_t bucket, int32_t pos) {
  if (buckets_.empty()) {
    // As in a bucket: the bucket's last record takes the freed place.
    const size_t last = SmallFirst(bucket + 1) - 1;
    if (last != static_cast<size_t>(pos)) small_[pos] = std::move(small_[last]);
    small_.erase(small_.begin() + static_cast<std::ptrdiff_t>(last));
    return;
  }
  auto& records = buckets_[bucket];
  // The bucket's last record takes the freed place: this is what makes the
  // iteration order differ from insertion order after a deletion.
  if (static_cast<size_t>(pos) + 1 != records.size()) records[pos] = std::move(records.back());
  records.pop_back();
}

void HashTable::ReleaseAndSpare(int32_t slot) {
  try {
    ReleaseSlot(slot);
  } catch (...) {
    // Releasing a slot only empties a value; a failure there must not stop
    // the key from going away.
  }
  spare_slots_.push_back(slot);
}

bool HashTable::Exists(std::u16string_view key) const { return FindRecord(key).found; }

bool HashTable::Delete(std::u16string_view key) {
  iteration_valid_ = false;
  const Found f = FindRecord(key);
  if (f.found) {
    // The slot number is read first, since RemoveRecordAt overwrites or drops the record that f
    // points to.
    ReleaseAndSpare(RecordAt(f).slot);
    RemoveRecordAt(f.bucket, f.pos);
  }
  // Must follow the removal: Compact may trim the released slot away, and no record may still name
  // it by then.
  AutoCompact();
  return f.found;
}

bool HashTable::Rename(std::u16string_view key, std::u16string_view new_name) {
  iteration_valid_ = false;
  const Found f = FindRecord(key);
  bool renamed = false;
  const uint32_t new_hash = HashKey(new_name);
  if (f.found && new_hash != 0) {
    const int32_t slot = RecordAt(f).slot;
    // The old record goes before the new name is looked up. Removal can shift positions, and a
    // rename from "Info" to "INFO" must not find itself as the target; it is appended again with
    // the new spelling and the same slot.
    RemoveRecordAt(f.bucket, f.pos);
    const Found target = FindRecord(new_name);
    if (target.found) {
      // The target keeps its own spelling and place and just takes over the slot. Its old slot
      // must be released before the number is overwritten.
      KeyRecord& rec = RecordAt(target);
      ReleaseAndSpare(rec.slot);
      rec.slot = slot;
    } else {
      AppendRecord(new_name, new_hash, slot);
    }
    renamed = true;
  }
  AutoCompact();
  return renamed;
}

void HashTable::Clear() {
  ClearSlots();
  spare_slots_.clear();
  small_.clear();
  // The buckets are emptied but not removed, so a table that has outgrown small_ does not go back
  // to it.
  for (auto& bucket : buckets_) bucket.clear();
}

void HashTable::AutoCompact() {
  // With 200 slots and 100 spares, 2 * 199 = 398 exceeds 100 and the table compacts. The 64-bit
  // product cannot overflow.
  if (allow_compact_ && spare_slots_.size() >= kCompactThreshold &&
      2 * static_cast<int64_t>(HighestSlot()) > static_cast<int64_t>(spare_slots_.size())) {
    Compact();
  }
}

// j climbs to the lowest hole while i descends to the highest used slot, and the value moves from
// i to j. With 10 slots and 1 and 3 spare, 9 goes to 1 and 8 goes to 3, leaving 8 slots. Records
// keep their places, so a running iteration stays valid.
void HashTable::Compact() {
  if (!allow_compact_) return;
  const int32_t count = HighestSlot() + 1;
  std::vector<bool> spare(static_cast<size_t>(count), false);
  for (int32_t s : spare_slots_) {
    if (s >= 0 && s < count) spare[s] = true;
  }
  std::vector<int32_t> map(static_cast<size_t>(count));
  // Starts as the identity, so slots that do not move map to themselves.
  for (int32_t k = 0; k < count; ++k) map[k] = k;

  int32_t j = 0;
  int32_t i = count - 1;
  while (i > j) {
    if (spare[j]) {
      while (i > j && spare[i]) --i;
      if (i > j) {
        MoveSlot(i, j);
        spare[j] = false;
        spare[i] = true;
        map[i] = j;
      }
    } else {
      ++j;
    }
  }
  // Stays 0 when no slot is in use, which trims the array to nothing.
  int32_t new_count = 0;
  for (int32_t k = count - 1; k >= 0; --k) {
    if (!spare[k]) {
      new_count = k + 1;
      break;
    }
  }
  TrimSlots(new_count);
  spare_slots_.clear();
  // Records refer to values by number, so each one whose value moved must be given the new number.
  auto remap = [&](KeyRecord& rec) {
    if (rec.slot >= 0 && rec.slot < count) rec.slot = map[rec.slot];
  };
  for (auto& rec : small_) remap(rec);
  for (auto& bucket : buckets_) {
    for (auto& rec : bucket) remap(rec);
  }
}

int32_t HashTable::ItemCount() const {
  size_t n = small_.size();
  for (const auto& bucket : buckets_) n += bucket.size();
  return static_cast<int32_t>(n);
}

void HashTable::Restart() {
  current_iterator_ = HashIterator{-1, 0};
  iteration_valid_ = true;
}

// pos names the record to deliver next, one past the key last returned. At the end current_key_ is
// left as it was.
bool HashTable::Next() {
  if (!iteration_valid_) return false;
  HashIterator& it = current_iterator_;
  if (it.bucket == -1) it = HashIterator{0, 0};
  // A position restored through SetCurrentIterator may be anything; never
  // index outside a bucket.
  if (it.bucket < 0) return false;
  if (it.pos < 0) it.pos = 0;
  if (buckets_.empty()) {
    // small_ is in iteration order: the record at (bucket, pos), else the first
    // record of a later bucket.
    if (it.bucket >= kBucketCount) return false;
    const size_t at = SmallFirst(it.bucket) + static_cast<size_t>(it.pos);
    // An oversized pos can land on a record of a later bucket, so the bucket is checked as well as
    // the array bound.
    if (at < small_.size() && BucketOf(small_[at].hash) == it.bucket) {
      current_key_ = small_[at].key;
      ++it.pos;
      return true;
    }
    const size_t next = SmallFirst(it.bucket + 1);
    if (next < small_.size()) {
      // pos is 1 because the record at place 0 is being delivered now.
      it = HashIterator{BucketOf(small_[next].hash), 1};
      current_key_ = small_[next].key;
      return true;
    }
    it = HashIterator{kBucketCount, 0};
    return false;
  }
  while (it.bucket < kBucketCount) {
    const auto& bucket = buckets_[it.bucket];
    if (static_cast<size_t>(it.pos) < bucket.size()) {
      current_key_ = bucket[it.pos].key;
      ++it.pos;
      return true;
    }
    ++it.bucket;
    it.pos = 0;
  }
  return false;
}

// Steps back before reading, so a Previous right after a successful Next returns the same key
// again. Running off the front leaves bucket -1, from where Next starts over at the first key.
bool HashTable::Previous() {
  if (!iteration_valid_) {
    throw HashIterationError(
        "Cannot get Next as the hash has been modified since Restart was called");
  }
  HashIterator& it = current_iterator_;
  if (it.bucket < 0) return false;
  // From behind the last bucket, the first step back drops to the end of bucket 127. A negative
  // pos becomes huge as size_t, so the clamp below moves it to the bucket's end as well.
  if (it.bucket >= kBucketCount) it = HashIterator{kBucketCount, 0};
  // Clear keeps the position while emptying the buckets.
  else if (static_cast<size_t>(it.pos) > BucketSize(it.bucket))
    it.pos = static_cast<int32_t>(BucketSize(it.bucket));
  while (it.bucket >= 0) {
    --it.pos;
    if (it.pos < 0) {
      --it.bucket;
      if (it.bucket >= 0) it.pos = static_cast<int32_t>(BucketSize(it.bucket));
    } else {
      current_key_ = InBucket(it.bucket, it.pos).key;
      return true;
    }
  }
  return false;
}

std::u16string HashTable::CurrentKey() const {
  if (iteration_valid_ && !current_key_.empty()) return current_key_;
  return {};
}

// StringHashTable

std::u16string StringHashTable::ValueOf(std::u16string_view key) const {
  // An absent key and a stored empty string read the same here; Exists tells them apart.
  const int32_t slot = SlotOf(key);
  return slot >= 0 ? items_[slot] : std::u16string();
}

void StringHashTable::Put(std::u16string_view key, std::u16string value) {
  PutValue(items_, key, std::move(value));
}

void StringHashTable::ReleaseSlot(int32_t index) { items_[index].clear(); }
void StringHashTable::MoveSlot(int32_t from, int32_t to) { items_[to] = items_[from]; }
void StringHashTable::TrimSlots(int32_t new_length) {
  items_.resize(static_cast<size_t>(new_length));
}
void StringHashTable::ClearSlots() { items_.clear(); }
// An empty array gives -1, so SlotCount is 0 and the first slot allocated is 0.
int32_t StringHashTable::HighestSlot() const { return static_cast<int32_t>(items_.size()) - 1; }

// IntegerHashTable

int32_t IntegerHashTable::ValueOf(std::u16string_view key) const {
  const int32_t slot = SlotOf(key);
  return slot >= 0 ? items_[slot] : -1;
}

void IntegerHashTable::Put(std::u16string_view key, int32_t value) { PutValue(items_, key, value); }

void IntegerHashTable::ReleaseSlot(int32_t index) { items_[index] = 0; }
void IntegerHashTable::MoveSlot(int32_t from, int32_t to) { items_[to] = items_[from]; }
void IntegerHashTable::TrimSlots(int32_t new_length) {
  items_.resize(static_cast<size_t>(new_length));
}
void IntegerHashTable::ClearSlots() { items_.clear(); }
int32_t IntegerHashTable::HighestSlot() const { return static_cast<int32_t>(items_.size()) - 1; }

}  // namespace orvell::hash
