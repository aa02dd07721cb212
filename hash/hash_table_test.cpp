/*
 * Checks the hash tables through their public interface: fixed hash values, key comparison, slot
 * reuse, iteration and compaction. Num makes numbered keys and KeysForward collects a full walk,
 * while masking a hash with 127 repeats the table's own choice of bucket so that tests can pick
 * colliding keys. A randomised test runs the table beside BucketModel, a plain restatement of the
 * ordering rules, and compares both after every step. Many expected counts follow from slots being
 * handed out in insertion order, starting at 0.
 */
#include "hash/hash_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvell::hash {
namespace {

std::u16string Num(int i) {
  std::string s = "key" + std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

// Restart makes the walk valid even straight after an insertion or deletion. It leaves the
// iterator behind the last key, so a caller can go on with Previous to walk back.
std::vector<std::u16string> KeysForward(HashTable& h) {
  std::vector<std::u16string> keys;
  h.Restart();
  while (h.Next()) keys.push_back(h.CurrentKey());
  return keys;
}

TEST(HashKeyTest, WorkedValues) {
  struct Case {
    std::u16string key;
    uint32_t hash;
  };
  const Case cases[] = {
      {u"info", 1817248342u},
      {u"Info", 1817248342u},
      {u"INFO", 1817248342u},
      {u"version", 2307499910u},
      {u"", 0u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HashTable::HashKey(c.key), c.hash) << std::string(c.key.begin(), c.key.end());
  }
  // 1817248342 is 14197252 * 128 + 86, so "info" belongs to bucket 86.
  EXPECT_EQ(HashTable::HashKey(u"info") & 127, 86u);
  EXPECT_EQ(HashTable::HashKey(u"version") & 127, 6u);
  // Only A-Z fold: É (U+00C9) and é (U+00E9) hash apart.
  EXPECT_NE(HashTable::HashKey(u"\u00c9"), HashTable::HashKey(u"\u00e9"));
}

TEST(HashKeyTest, OddAndEvenLengthsDiffer) {
  // One leftover code unit takes the 2-byte tail path; make sure every
  // length from 1 to 9 gives a distinct, non-zero hash.
  std::vector<uint32_t> seen;
  std::u16string key;
  // Length 1 skips the pair loop entirely, even lengths skip the tail, and the other odd lengths
  // go through both.
  for (int n = 1; n <= 9; ++n) {
    key.push_back(u'a');
    const uint32_t h = HashTable::HashKey(key);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), h), 0);
    seen.push_back(h);
  }
}

// The second Put finds the existing record and replaces just the value in its slot, so the walk
// still shows the first spelling.
TEST(StringHashTest, CaseInsensitiveKeysKeepFirstSpelling) {
  StringHashTable h(true);
  h.Put(u"Info", u"1");
  h.Put(u"info", u"2");
  EXPECT_EQ(h.ItemCount(), 1);
  EXPECT_EQ(h.ValueOf(u"INFO"), u"2");
  EXPECT_EQ(KeysForward(h), std::vector<std::u16string>{u"Info"});
}

// A full Unicode case folding would merge these two letters into one key.
TEST(StringHashTest, NonAsciiLettersAreNotFolded) {
  StringHashTable h(true);
  h.Put(u"\u00c9", u"upper");
  h.Put(u"\u00e9", u"lower");
  EXPECT_EQ(h.ItemCount(), 2);
  EXPECT_EQ(h.ValueOf(u"\u00c9"), u"upper");
  EXPECT_EQ(h.ValueOf(u"\u00e9"), u"lower");
}

// Both spellings have the same hash and share a bucket, so the exact text comparison alone keeps
// them apart.
TEST(StringHashTest, CaseSensitiveTableKeepsCasesApart) {
  StringHashTable h(false);
  h.Put(u"Info", u"1");
  h.Put(u"info", u"2");
  EXPECT_EQ(h.ItemCount(), 2);
  EXPECT_EQ(h.ValueOf(u"Info"), u"1");
  EXPECT_EQ(h.ValueOf(u"INFO"), u"");
}

TEST(HashTest, EmptyKeyIsAlwaysAbsent) {
  StringHashTable s;
  IntegerHashTable i;
  s.Put(u"", u"x");
  i.Put(u"", 5);
  EXPECT_EQ(s.ItemCount(), 0);
  EXPECT_EQ(i.ItemCount(), 0);
  EXPECT_EQ(s.ValueOf(u""), u"");
  EXPECT_EQ(i.ValueOf(u""), -1);
  EXPECT_FALSE(s.Exists(u""));
  EXPECT_FALSE(s.Delete(u""));
  s.Put(u"a", u"1");
  // The new name is checked before the old record is removed, so a refused rename loses nothing.
  EXPECT_FALSE(s.Rename(u"a", u""));  // refused: the empty name has no bucket
  EXPECT_EQ(s.ValueOf(u"a"), u"1");
}

// The keys a, b and c take slots 0, 1 and 2. Deleting b spares slot 1, and d takes it, so the
// array stays at 3.
TEST(IntegerHashTest, AbsentIsMinusOneAndDeletedSlotsAreReused) {
  IntegerHashTable h;
  EXPECT_EQ(h.ValueOf(u"nope"), -1);
  h.Put(u"a", 10);
  h.Put(u"b", 20);
  h.Put(u"c", 30);
  EXPECT_TRUE(h.Delete(u"b"));
  // A failed deletion must not spare the slot a second time, or two later keys would share it.
  EXPECT_FALSE(h.Delete(u"b"));
  EXPECT_EQ(h.SpareCount(), 1);
  h.Put(u"d", 40);  // takes b's slot
  EXPECT_EQ(h.SpareCount(), 0);
  EXPECT_EQ(h.SlotCount(), 3);
  EXPECT_EQ(h.ValueOf(u"a"), 10);
  EXPECT_EQ(h.ValueOf(u"c"), 30);
  EXPECT_EQ(h.ValueOf(u"d"), 40);
  EXPECT_EQ(h.ValueOf(u"b"), -1);
}

TEST(HashTest, RenameMovesValueAndReplacesTarget) {
  StringHashTable h;
  h.Put(u"a", u"A");
  h.Put(u"b", u"B");
  EXPECT_TRUE(h.Rename(u"a", u"c"));
  EXPECT_FALSE(h.Exists(u"a"));
  EXPECT_EQ(h.ValueOf(u"c"), u"A");
  // "B" matches the stored "b" by folding. That record takes over slot 0, which holds "A", and its
  // former slot 1 becomes the one spare.
  EXPECT_TRUE(h.Rename(u"c", u"B"));  // onto an existing key: its old value goes
  EXPECT_EQ(h.ItemCount(), 1);
  EXPECT_EQ(h.ValueOf(u"b"), u"A");
  EXPECT_EQ(h.SpareCount(), 1);
  EXPECT_FALSE(h.Rename(u"zz", u"yy"));
  EXPECT_FALSE(h.Exists(u"yy"));
}

TEST(HashIterationTest, NextNeedsRestart) {
  StringHashTable h;
  h.Put(u"a", u"1");
  // A new table has no valid iteration, and Put does not start one.
  EXPECT_FALSE(h.Next());
  EXPECT_EQ(h.CurrentKey(), u"");
  h.Restart();
  EXPECT_TRUE(h.Next());
  EXPECT_EQ(h.CurrentKey(), u"a");
  EXPECT_EQ(h.Value(), u"1");
  EXPECT_FALSE(h.Next());
}

// Each case gets a new table of two keys with the walk standing on the first, so one more Next
// succeeds exactly when the change left the iteration valid.
TEST(HashIterationTest, WhatInvalidatesAnIteration) {
  struct Case {
    const char* name;
    void (*change)(StringHashTable&);
    bool invalidates;
  };
  const Case cases[] = {
      {"insert", [](StringHashTable& h) { h.Put(u"new", u"n"); }, true},
      {"replace value", [](StringHashTable& h) { h.Put(u"A", u"other"); }, false},
      {"delete present", [](StringHashTable& h) { h.Delete(u"b"); }, true},
      {"delete absent", [](StringHashTable& h) { h.Delete(u"zz"); }, true},
      {"rename absent", [](StringHashTable& h) { h.Rename(u"zz", u"yy"); }, true},
      {"compact", [](StringHashTable& h) { h.Compact(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringHashTable h;
    h.Put(u"a", u"1");
    h.Put(u"b", u"2");
    h.Restart();
    ASSERT_TRUE(h.Next());
    c.change(h);
    if (c.invalidates) {
      // After a change Next just reports false, while Previous throws.
      EXPECT_FALSE(h.Next());
      EXPECT_EQ(h.CurrentKey(), u"");
      EXPECT_THROW(h.Previous(), HashIterationError);
    } else {
      // Next reaches the second key, so Previous has a key to return.
      EXPECT_TRUE(h.Next());
      EXPECT_NO_THROW(h.Previous());
    }
  }
}

TEST(HashIterationTest, PreviousMessage) {
  StringHashTable h;
  h.Put(u"a", u"1");
  try {
    h.Previous();
    FAIL() << "no exception";
  } catch (const HashIterationError& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot get Next as the hash has been modified since Restart was called");
  }
}

// 300 keys are far beyond kSmallMax, so this walk runs over the bucket array.
TEST(HashIterationTest, BucketOrderAndReverseWalk) {
  StringHashTable h;
  for (int i = 0; i < 300; ++i) h.Put(Num(i), u"v");
  const auto forward = KeysForward(h);
  ASSERT_EQ(forward.size(), 300u);
  // Bucket order: the bucket numbers never decrease along the walk.
  for (size_t i = 1; i < forward.size(); ++i) {
    // Equal numbers are allowed because keys can share a bucket.
    EXPECT_LE(HashTable::HashKey(forward[i - 1]) & 127, HashTable::HashKey(forward[i]) & 127);
  }
  std::vector<std::u16string> backward;
  while (h.Previous()) backward.push_back(h.CurrentKey());
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward);
  // The position now stands before bucket 0, so further calls keep returning false.
  EXPECT_FALSE(h.Previous());
}

// Three keys fit in the small array, so this covers the swap there. The order 0, 1, 2 becomes 2, 1
// once the first is gone.
TEST(HashIterationTest, DeleteMovesBucketsLastRecordIntoPlace) {
  // Find three keys that share a bucket.
  std::vector<std::u16string> same;
  const uint32_t bucket = HashTable::HashKey(Num(0)) & 127;
  for (int i = 0; same.size() < 3; ++i) {
    if ((HashTable::HashKey(Num(i)) & 127) == bucket) same.push_back(Num(i));
  }
  StringHashTable h;
  for (const auto& k : same) h.Put(k, u"v");
  h.Delete(same[0]);
  EXPECT_EQ(KeysForward(h), (std::vector<std::u16string>{same[2], same[1]}));
}

TEST(HashIterationTest, SavedIteratorAndClearAreSafe) {
  StringHashTable h;
  h.Put(u"a", u"1");
  h.Put(u"b", u"2");
  h.Restart();
  ASSERT_TRUE(h.Next());
  // A saved iterator is just a bucket and a place, with the place already one past the key
  // delivered. Previous therefore steps back onto that same key.
  const HashIterator saved = h.CurrentIterator();
  const std::u16string first = h.CurrentKey();
  ASSERT_TRUE(h.Next());
  h.SetCurrentIterator(saved);
  h.Previous();
  EXPECT_EQ(h.CurrentKey(), first);
  EXPECT_EQ(h.NewIterator(), (HashIterator{-1, 0}));

  // A position beyond a bucket (kept across Clear or set by hand) is clamped.
  h.Restart();
  while (h.Next()) {
  }
  // Clear leaves the iteration valid and standing behind the last bucket, so Previous has to cross
  // all the empty buckets and report false.
  h.Clear();
  EXPECT_FALSE(h.Previous());
  h.SetCurrentIterator(HashIterator{500, 77});
  EXPECT_FALSE(h.Next());
  EXPECT_FALSE(h.Previous());
  // Next raises the negative place to 0 before using it as an index.
  h.SetCurrentIterator(HashIterator{3, -9});
  EXPECT_FALSE(h.Next());
}

// The bucket rules written out plainly: 128 buckets of keys, a new key at
// its bucket's end, a deleted key's place taken by its bucket's last key.
class BucketModel {
 public:
  void Put(const std::u16string& key) {
    // A key already present keeps its place and spelling, just as when the table replaces a value.
    if (!Find(key)) buckets_[Bucket(key)].push_back(key);
  }
  void Delete(const std::u16string& key) {
    auto* bucket = &buckets_[Bucket(key)];
    for (size_t i = 0; i < bucket->size(); ++i) {
      if (HashTable::SameKey((*bucket)[i], key, true)) {
        (*bucket)[i] = bucket->back();
        // When the match is the last key itself, the line above copies it onto itself and this
        // removes it.
        bucket->pop_back();
        return;
      }
    }
  }
  // Deleting before inserting gives the table's order: a new name goes to its bucket's end, while
  // one already present stays where it is.
  void Rename(const std::u16string& key, const std::u16string& new_name) {
    if (!Find(key)) return;
    Delete(key);
    Put(new_name);
  }
  std::vector<std::u16string> Keys() const {
    std::vector<std::u16string> keys;
    for (const auto& bucket : buckets_) keys.insert(keys.end(), bucket.begin(), bucket.end());
    return keys;
  }

 private:
  static size_t Bucket(const std::u16string& key) { return HashTable::HashKey(key) & 127; }
  bool Find(const std::u16string& key) const {
    for (const auto& k : buckets_[Bucket(key)])
      if (HashTable::SameKey(k, key, true)) return true;
    return false;
  }
  std::vector<std::u16string> buckets_[128];
};

TEST(HashIterationTest, FewAndManyKeysIterateInBucketOrder) {
  // Keys drawn from three buckets, so that buckets hold several keys, put,
  // deleted and renamed at random while the table grows past the size kept
  // without buckets and shrinks again; forward and backward walks and each
  // key's value follow the bucket rules all the way.
  std::vector<std::u16string> pool;
  // Three buckets for 40 keys force long buckets, where mistakes in ordering show up.
  for (int i = 0; pool.size() < 40; ++i) {
    const uint32_t bucket = HashTable::HashKey(Num(i)) & 127;
    if (bucket == 3 || bucket == 77 || bucket == 100) pool.push_back(Num(i));
  }
  IntegerHashTable table;
  BucketModel model;
  uint32_t seed = 12345;
  // The seed is fixed, so a failing step can be reproduced. The high half is used because the low
  // bits of such a generator repeat after short periods.
  auto random = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  size_t largest = 0;
  for (int step = 0; step < 3000; ++step) {
    // From step 1500 on, keys come from the first half of the pool, though rename targets are
    // still drawn from all 40.
    const std::u16string& key = pool[random(step < 1500 ? 40 : 20)];
    const uint32_t op = random(10);
    // The mix alternates every 300 steps: first 6 in 10 operations are puts and 3 are deletions,
    // then 2 are puts and 7 are deletions. One in 10 is a rename throughout, so the table grows
    // and shrinks in waves.
    if (op < (step % 600 < 300 ? 6u : 2u)) {
      // The value depends on the step, so a stale one is noticed, and it is never negative, so -1
      // can only mean absent.
      table.Put(key, static_cast<int32_t>(key.size() + step));
      model.Put(key);
      ASSERT_EQ(table.ValueOf(key), static_cast<int32_t>(key.size() + step));
    } else if (op < 9) {
      table.Delete(key);
      model.Delete(key);
      ASSERT_FALSE(table.Exists(key));
    } else {
      const std::u16string& new_name = pool[random(40)];
      const int32_t value = table.ValueOf(key);
      table.Rename(key, new_name);
      model.Rename(key, new_name);
      // An absent key has no value to follow, and renaming a key to itself would not show a move.
      if (value >= 0 && !HashTable::SameKey(key, new_name, true)) {
        ASSERT_EQ(table.ValueOf(new_name), value);
      }
    }
    const std::vector<std::u16string> expected = model.Keys();
    largest = std::max(largest, expected.size());
    ASSERT_EQ(KeysForward(table), expected) << "step " << step;
    std::vector<std::u16string> backward;
    table.Restart();
    // Restart makes the iteration valid, and then the position is set by hand behind the last
    // bucket, so the backward walk does not depend on a forward one.
    table.SetCurrentIterator(HashIterator{HashTable::kBucketCount, 0});
    while (table.Previous()) backward.push_back(table.CurrentKey());
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward, expected) << "step " << step;
    ASSERT_EQ(table.ItemCount(), static_cast<int32_t>(expected.size()));
  }
  // Proves that the run really went past the small array and used the buckets.
  EXPECT_GT(largest, HashTable::kSmallMax);
}

TEST(HashIterationTest, IteratorPositionsAreBucketAndPlace) {
  // The iterator names the bucket and the place in it, with few keys as
  // with many; after the last key it stands behind the last bucket.
  std::vector<std::u16string> in_bucket5;
  for (int i = 0; in_bucket5.size() < 2; ++i)
    if ((HashTable::HashKey(Num(i)) & 127) == 5) in_bucket5.push_back(Num(i));
  // With no extra keys the table stays in its small array; with 20 it has moved to buckets. Both
  // must report the same positions.
  for (size_t extra : {size_t{0}, HashTable::kSmallMax + 4}) {
    StringHashTable table;
    // Fillers are accepted just from buckets above 5, so the two keys under test always come first
    // in the walk.
    for (size_t i = 0; table.ItemCount() < static_cast<int32_t>(extra); ++i)
      if ((HashTable::HashKey(Num(1000 + static_cast<int>(i))) & 127) > 5)
        table.Put(Num(1000 + static_cast<int>(i)), u"x");
    for (const auto& key : in_bucket5) table.Put(key, u"y");
    table.Restart();
    ASSERT_TRUE(table.Next());
    EXPECT_EQ(table.CurrentIterator(), (HashIterator{5, 1})) << extra;
    ASSERT_TRUE(table.Next());
    EXPECT_EQ(table.CurrentIterator(), (HashIterator{5, 2})) << extra;
    EXPECT_EQ(table.CurrentKey(), in_bucket5[1]);
    table.SetCurrentIterator(HashIterator{5, 7});  // past the bucket's end
    // Place 7 does not exist in bucket 5. With nothing behind it Next ends the walk; with fillers
    // it goes on to the first key of a later bucket.
    if (extra == 0) {
      EXPECT_FALSE(table.Next());
      EXPECT_EQ(table.CurrentIterator(), (HashIterator{HashTable::kBucketCount, 0}));
    } else {
      ASSERT_TRUE(table.Next());
      EXPECT_GT(table.CurrentIterator().bucket, 5);
      EXPECT_EQ(table.CurrentIterator().pos, 1);
    }
    // Previous cuts place 7 down to the bucket's size of 2, then steps back to place 1, the second
    // key.
    table.SetCurrentIterator(HashIterator{5, 7});
    ASSERT_TRUE(table.Previous());
    EXPECT_EQ(table.CurrentIterator(), (HashIterator{5, 1})) << extra;
    EXPECT_EQ(table.CurrentKey(), in_bucket5[1]);
  }
}

TEST(HashCompactTest, HundredthDeletionOfTwoHundredCompacts) {
  StringHashTable h;
  for (int i = 0; i < 200; ++i) h.Put(Num(i), u"v" + Num(i));
  // Deletes the even keys 0 to 196, which makes 99 spares, one short of the threshold.
  for (int i = 0; i < 99; ++i) h.Delete(Num(i * 2));
  EXPECT_EQ(h.SpareCount(), 99);
  EXPECT_EQ(h.SlotCount(), 200);
  h.Delete(Num(198));
  EXPECT_EQ(h.SpareCount(), 0);
  EXPECT_EQ(h.SlotCount(), 100);
  // The surviving values moved to other slots, so this checks that their records were renumbered
  // along with them.
  for (int i = 1; i < 200; i += 2) EXPECT_EQ(h.ValueOf(Num(i)), u"v" + Num(i)) << i;
  EXPECT_EQ(h.ItemCount(), 100);
  // Freed slots are handed out again; no growth until they are used up.
  h.Put(u"fresh", u"f");
  EXPECT_EQ(h.SlotCount(), 101);
}

TEST(HashCompactTest, DeletingAllOfHundredLeavesNoSlots) {
  IntegerHashTable h;
  for (int i = 0; i < 100; ++i) h.Put(Num(i), i);
  for (int i = 0; i < 99; ++i) h.Delete(Num(i));
  EXPECT_EQ(h.SpareCount(), 99);
  // At 100 spares out of 100 slots nothing is left to move, and the whole array is trimmed.
  h.Delete(Num(99));
  EXPECT_EQ(h.SlotCount(), 0);
  EXPECT_EQ(h.SpareCount(), 0);
  EXPECT_EQ(h.ItemCount(), 0);
}

TEST(HashCompactTest, OnlyDeleteAndRenameCompact) {
  IntegerHashTable h;
  for (int i = 0; i < 300; ++i) h.Put(Num(i), i);
  // Holds back the compaction that the 100th deletion would otherwise start.
  h.SetAllowCompact(false);
  for (int i = 0; i < 150; ++i) h.Delete(Num(i));
  EXPECT_EQ(h.SpareCount(), 150);
  h.Compact();  // refused while not allowed
  EXPECT_EQ(h.SpareCount(), 150);
  h.SetAllowCompact(true);
  // Lookups, overwrites and inserts do not compact (the insert reuses one).
  h.ValueOf(Num(200));
  h.Put(Num(200), 7);
  h.Put(u"new", 1);
  EXPECT_EQ(h.SpareCount(), 149);
  // This rename frees no slot itself, but it ends with the compaction check. With 149 spares that
  // fires and leaves 300 - 149 = 151 slots.
  EXPECT_TRUE(h.Rename(Num(200), u"renamed"));
  EXPECT_EQ(h.SpareCount(), 0);
  EXPECT_EQ(h.SlotCount(), 151);
  EXPECT_EQ(h.ValueOf(u"renamed"), 7);
  EXPECT_EQ(h.ValueOf(u"new"), 1);
  for (int i = 150; i < 300; ++i) {
    if (i != 200) {
      EXPECT_EQ(h.ValueOf(Num(i)), i) << i;
    }
  }
}

TEST(HashCompactTest, HighestUsedSlotsFillLowestHoles) {
  StringHashTable h;
  for (int i = 0; i < 10; ++i) h.Put(Num(i), Num(i));
  h.Delete(Num(1));
  h.Delete(Num(3));
  // Called directly, since two spares are far below the automatic threshold. The values of keys 9
  // and 8 move into slots 1 and 3.
  h.Compact();
  EXPECT_EQ(h.SlotCount(), 8);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(h.ValueOf(Num(i)), (i == 1 || i == 3) ? u"" : Num(i)) << i;
  }
}

TEST(HashTest, ClearKeepsTableUsable) {
  StringHashTable h;
  for (int i = 0; i < 5; ++i) h.Put(Num(i), u"x");
  // Leaves a spare slot behind, so that the zero spare count below shows Clear emptied that list
  // too.
  h.Delete(Num(0));
  h.Clear();
  EXPECT_EQ(h.ItemCount(), 0);
  EXPECT_EQ(h.SlotCount(), 0);
  EXPECT_EQ(h.SpareCount(), 0);
  h.Put(u"a", u"b");
  EXPECT_EQ(h.ValueOf(u"A"), u"b");
}

TEST(RecordFieldsTest, IsAStringHashTableWithCaseInsensitiveKeys) {
  RecordFields fields;
  EXPECT_TRUE(fields.IgnoreCase());
  fields.Put(u"Title", u"\u4e66");
  EXPECT_EQ(fields.ValueOf(u"title"), u"\u4e66");
  fields.Restart();
  ASSERT_TRUE(fields.Next());
  // Writes under "Title", the key Next has just reached, and so replaces its value without adding
  // a key.
  fields.SetValue(u"new");
  EXPECT_EQ(fields.ValueOf(u"TITLE"), u"new");
}

}  // namespace
}  // namespace orvell::hash
