#include "hash/hash_table.h"

#include <algorithm>

namespace orvell::datafile {

namespace {

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

}  // namespace

THash::THash(bool ignoreCase) : f_CurrentIterator{-1, 0}, FIgnoreCase(ignoreCase) {}

uint32_t THash::HashKey(std::u16string_view key) {
  if (key.empty()) return 0;
  // The bytes hashed are the UTF-16LE units of the folded key, so each
  // little-endian 16-bit half of a 4-byte group is exactly one code unit.
  const size_t n = key.size() * 2;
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
  if (i < key.size()) {
    h += FoldAscii(key[i]);
    h ^= h << 11;
    h += h >> 17;
  }
  h ^= h << 3;
  h += h >> 5;
  h ^= h << 4;
  h += h >> 17;
  h ^= h << 25;
  h += h >> 6;
  return h;
}

bool THash::SameKey(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  if (a.size() != b.size()) return false;
  if (!ignoreCase) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

size_t THash::SmallFirst(int32_t bucket) const {
  size_t i = 0;
  while (i < f_Small.size() && BucketOf(f_Small[i].Hash) < bucket) ++i;
  return i;
}

size_t THash::BucketSize(int32_t bucket) const {
  if (!f_Keys.empty()) return f_Keys[bucket].size();
  size_t i = SmallFirst(bucket), n = 0;
  while (i + n < f_Small.size() && BucketOf(f_Small[i + n].Hash) == bucket) ++n;
  return n;
}

const THashRecord& THash::InBucket(int32_t bucket, int32_t pos) const {
  if (!f_Keys.empty()) return f_Keys[bucket][pos];
  return f_Small[SmallFirst(bucket) + static_cast<size_t>(pos)];
}

void THash::MoveToBuckets() {
  f_Keys.resize(kBucketCount);
  for (auto& rec : f_Small) f_Keys[BucketOf(rec.Hash)].push_back(std::move(rec));
  std::vector<THashRecord>().swap(f_Small);
}

THash::Found THash::FindRecord(std::u16string_view key) const {
  const uint32_t h = HashKey(key);
  if (h == 0) return {};
  const int32_t bucket = BucketOf(h);
  const auto& records = f_Keys.empty() ? f_Small : f_Keys[bucket];
  // Keys that compare equal always hash equal (the hash folds A-Z whatever
  // the table's rule), so a differing stored hash rules a record out without
  // comparing text; the text comparison still decides every match.
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].Hash == h && SameKey(records[i].Key, key, FIgnoreCase)) {
      return {true, bucket, static_cast<int32_t>(i)};
    }
  }
  return {false, bucket, -1};
}

int32_t THash::SlotOf(std::u16string_view key) const {
  const Found f = FindRecord(key);
  if (!f.found) return -1;
  return f_Keys.empty() ? f_Small[f.pos].ItemIndex : f_Keys[f.bucket][f.pos].ItemIndex;
}

int32_t THash::AllocSlot() {
  if (!f_SpareItems.empty()) {
    const int32_t slot = f_SpareItems.back();
    f_SpareItems.pop_back();
    return slot;
  }
  return HighestSlot() + 1;
}

void THash::AppendRecord(std::u16string_view key, uint32_t hash, int32_t slot) {
  if (f_Keys.empty()) {
    if (f_Small.size() < kSmallMax) {
      // Behind the last record of its bucket: the bucket's end.
      f_Small.insert(f_Small.begin() + static_cast<std::ptrdiff_t>(SmallFirst(BucketOf(hash) + 1)),
                     THashRecord{hash, slot, std::u16string(key)});
      return;
    }
    MoveToBuckets();
  }
  f_Keys[BucketOf(hash)].push_back(THashRecord{hash, slot, std::u16string(key)});
}

void THash::RemoveRecordAt(int32_t bucket, int32_t pos) {
  if (f_Keys.empty()) {
    // As in a bucket: the bucket's last record takes the freed place.
    const size_t last = SmallFirst(bucket + 1) - 1;
    if (last != static_cast<size_t>(pos)) f_Small[pos] = std::move(f_Small[last]);
    f_Small.erase(f_Small.begin() + static_cast<std::ptrdiff_t>(last));
    return;
  }
  auto& records = f_Keys[bucket];
  // The bucket's last record takes the freed place: this is what makes the
  // iteration order differ from insertion order after a deletion.
  if (static_cast<size_t>(pos) + 1 != records.size()) records[pos] = std::move(records.back());
  records.pop_back();
}

void THash::ReleaseAndSpare(int32_t slot) {
  try {
    ReleaseSlot(slot);
  } catch (...) {
    // Releasing a slot only empties a value; a failure there must not stop
    // the key from going away.
  }
  f_SpareItems.push_back(slot);
}

bool THash::Exists(std::u16string_view key) const { return FindRecord(key).found; }

bool THash::Delete(std::u16string_view key) {
  f_NextAllowed = false;
  const Found f = FindRecord(key);
  if (f.found) {
    ReleaseAndSpare(RecordAt(f).ItemIndex);
    RemoveRecordAt(f.bucket, f.pos);
  }
  AutoCompact();
  return f.found;
}

bool THash::Rename(std::u16string_view key, std::u16string_view newName) {
  f_NextAllowed = false;
  const Found f = FindRecord(key);
  bool renamed = false;
  const uint32_t newHash = HashKey(newName);
  if (f.found && newHash != 0) {
    const int32_t slot = RecordAt(f).ItemIndex;
    RemoveRecordAt(f.bucket, f.pos);
    const Found target = FindRecord(newName);
    if (target.found) {
      THashRecord& rec = RecordAt(target);
      ReleaseAndSpare(rec.ItemIndex);
      rec.ItemIndex = slot;
    } else {
      AppendRecord(newName, newHash, slot);
    }
    renamed = true;
  }
  AutoCompact();
  return renamed;
}

void THash::Clear() {
  ClearSlots();
  f_SpareItems.clear();
  f_Small.clear();
  for (auto& bucket : f_Keys) bucket.clear();
}

void THash::AutoCompact() {
  if (f_AllowCompact && f_SpareItems.size() >= kCompactThreshold &&
      2 * static_cast<int64_t>(HighestSlot()) > static_cast<int64_t>(f_SpareItems.size())) {
    Compact();
  }
}

void THash::Compact() {
  if (!f_AllowCompact) return;
  const int32_t count = HighestSlot() + 1;
  std::vector<bool> spare(static_cast<size_t>(count), false);
  for (int32_t s : f_SpareItems) {
    if (s >= 0 && s < count) spare[s] = true;
  }
  std::vector<int32_t> map(static_cast<size_t>(count));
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
  int32_t newCount = 0;
  for (int32_t k = count - 1; k >= 0; --k) {
    if (!spare[k]) {
      newCount = k + 1;
      break;
    }
  }
  TrimSlots(newCount);
  f_SpareItems.clear();
  auto remap = [&](THashRecord& rec) {
    if (rec.ItemIndex >= 0 && rec.ItemIndex < count) rec.ItemIndex = map[rec.ItemIndex];
  };
  for (auto& rec : f_Small) remap(rec);
  for (auto& bucket : f_Keys) {
    for (auto& rec : bucket) remap(rec);
  }
}

int32_t THash::ItemCount() const {
  size_t n = f_Small.size();
  for (const auto& bucket : f_Keys) n += bucket.size();
  return static_cast<int32_t>(n);
}

void THash::Restart() {
  f_CurrentIterator = THashIterator{-1, 0};
  f_NextAllowed = true;
}

bool THash::Next() {
  if (!f_NextAllowed) return false;
  THashIterator& it = f_CurrentIterator;
  if (it.ck == -1) it = THashIterator{0, 0};
  // A position restored through SetCurrentIterator may be anything; never
  // index outside a bucket.
  if (it.ck < 0) return false;
  if (it.cx < 0) it.cx = 0;
  if (f_Keys.empty()) {
    // f_Small is in iteration order: the record at (ck, cx), else the first
    // record of a later bucket.
    if (it.ck > f_CurrentItemMaxIdx) return false;
    const size_t at = SmallFirst(it.ck) + static_cast<size_t>(it.cx);
    if (at < f_Small.size() && BucketOf(f_Small[at].Hash) == it.ck) {
      f_CurrentKey = f_Small[at].Key;
      ++it.cx;
      return true;
    }
    const size_t next = SmallFirst(it.ck + 1);
    if (next < f_Small.size()) {
      it = THashIterator{BucketOf(f_Small[next].Hash), 1};
      f_CurrentKey = f_Small[next].Key;
      return true;
    }
    it = THashIterator{f_CurrentItemMaxIdx + 1, 0};
    return false;
  }
  while (it.ck <= f_CurrentItemMaxIdx) {
    const auto& bucket = f_Keys[it.ck];
    if (static_cast<size_t>(it.cx) < bucket.size()) {
      f_CurrentKey = bucket[it.cx].Key;
      ++it.cx;
      return true;
    }
    ++it.ck;
    it.cx = 0;
  }
  return false;
}

bool THash::Previous() {
  if (!f_NextAllowed) {
    throw EHashIterateError(
        "Cannot get Next as the hash has been modified since Restart was called");
  }
  THashIterator& it = f_CurrentIterator;
  if (it.ck < 0) return false;
  if (it.ck > f_CurrentItemMaxIdx) it = THashIterator{f_CurrentItemMaxIdx + 1, 0};
  // Clear keeps the position while emptying the buckets.
  else if (static_cast<size_t>(it.cx) > BucketSize(it.ck))
    it.cx = static_cast<int32_t>(BucketSize(it.ck));
  while (it.ck >= 0) {
    --it.cx;
    if (it.cx < 0) {
      --it.ck;
      if (it.ck >= 0) it.cx = static_cast<int32_t>(BucketSize(it.ck));
    } else {
      f_CurrentKey = InBucket(it.ck, it.cx).Key;
      return true;
    }
  }
  return false;
}

std::u16string THash::CurrentKey() const {
  if (f_NextAllowed && !f_CurrentKey.empty()) return f_CurrentKey;
  return {};
}

// TStringHash

std::u16string TStringHash::ValueOf(std::u16string_view key) const {
  const int32_t slot = SlotOf(key);
  return slot >= 0 ? f_Items[slot] : std::u16string();
}

void TStringHash::Put(std::u16string_view key, std::u16string value) {
  PutValue(f_Items, key, std::move(value));
}

void TStringHash::ReleaseSlot(int32_t index) { f_Items[index].clear(); }
void TStringHash::MoveSlot(int32_t from, int32_t to) { f_Items[to] = f_Items[from]; }
void TStringHash::TrimSlots(int32_t newLength) { f_Items.resize(static_cast<size_t>(newLength)); }
void TStringHash::ClearSlots() { f_Items.clear(); }
int32_t TStringHash::HighestSlot() const { return static_cast<int32_t>(f_Items.size()) - 1; }

// TIntegerHash

int32_t TIntegerHash::ValueOf(std::u16string_view key) const {
  const int32_t slot = SlotOf(key);
  return slot >= 0 ? f_Items[slot] : -1;
}

void TIntegerHash::Put(std::u16string_view key, int32_t value) { PutValue(f_Items, key, value); }

void TIntegerHash::ReleaseSlot(int32_t index) { f_Items[index] = 0; }
void TIntegerHash::MoveSlot(int32_t from, int32_t to) { f_Items[to] = f_Items[from]; }
void TIntegerHash::TrimSlots(int32_t newLength) { f_Items.resize(static_cast<size_t>(newLength)); }
void TIntegerHash::ClearSlots() { f_Items.clear(); }
int32_t TIntegerHash::HighestSlot() const { return static_cast<int32_t>(f_Items.size()) - 1; }

}  // namespace orvell::datafile
