/*
 * Checks the in-memory JSON tree by calling it directly, without the parser: elements, lists and
 * objects are built, changed, and then compared through lookups, positions and serialized text. An
 * object is treated as an ordered sequence of members with a lookup by name on top, so the object
 * tests often check both the order in the text and what GetMember finds, since one can be right
 * while the other is wrong. Scalar kinds and failing calls are driven by two tables of lambdas.
 * Roots get a null parent, while elements handed over in a unique_ptr are built with the receiving
 * container as parent.
 */
#include "json/json_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace orvell::json {
namespace {

// Works on objects and lists alike because it walks through the container base. Wrapping the
// lambda in JsonMemberFunction selects the ForEach form that passes a name rather than an index.
// The stop flag is left alone, so the walk reaches the end.
std::vector<std::u16string> Names(JsonContainer& container) {
  std::vector<std::u16string> names;
  container.ForEach(JsonMemberFunction{[&](const std::u16string& name, JsonElement*, void*, bool&) {
                      names.push_back(name);
                    }},
                    nullptr);
  return names;
}

// The element must be non-null and hold a string: the pointer is dereferenced unchecked, and
// std::get throws on another kind. The result is a copy, so it stays valid after the element is
// gone.
std::u16string Str(const JsonElement* element) {
  return std::get<std::u16string>(element->Value());
}

TEST(JsonObject, LooksKeysUpWithoutLetterCaseButKeepsTheirSpelling) {
  JsonObject object(nullptr);
  object.Add(u"title", u"雾港");
  object.Add(u"Url", u"http://x/");
  // ASSERT ends the test on null, because the next line dereferences the same lookup.
  ASSERT_NE(object.GetMember(u"TITLE"), nullptr);
  EXPECT_EQ(Str(object.GetMember(u"TITLE")), u"雾港");
  EXPECT_EQ(Str(object.GetMember(u"url")), u"http://x/");
  EXPECT_EQ(object.GetMemberName(0), u"title");
  EXPECT_EQ(object.GetMemberName(1), u"Url");
  EXPECT_EQ(object.GetMember(u"author"), nullptr);
  EXPECT_EQ(object.GetMember(u"titlé"), nullptr);  // only ASCII letters fold
}

TEST(JsonObject, RepeatedKeyAddsASecondMemberThatLookupsFind) {
  JsonObject object(nullptr);
  object.Add(u"a", std::int64_t{1});
  object.Add(u"b", std::int64_t{2});
  object.Add(u"A", std::int64_t{3});
  EXPECT_EQ(object.Count(), 3);
  // The newest match wins over the exact spelling: "a" is also the name at position 0, yet the
  // lookup gives 3 from "A" at position 2.
  EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"a")->Value()), 3);
  EXPECT_EQ(Names(object), (std::vector<std::u16string>{u"a", u"b", u"A"}));
  EXPECT_EQ(object.JsonText(), R"({"a":1,"b":2,"A":3})");

  // Taking the later member out leaves the earlier one reachable again.
  object.Delete(u"a");
  // Delete takes the member that GetMember would have found, so "A" with 3 goes and the exactly
  // spelled "a" stays.
  EXPECT_EQ(object.JsonText(), R"({"a":1,"b":2})");
  ASSERT_NE(object.GetMember(u"A"), nullptr);
  EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"A")->Value()), 1);
  EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"b")->Value()), 2);
}

// Each removal here is from the front, so later members move down and any remembered positions
// must move with them. "three" starts at position 2, drops to 1 once "one" is gone, and to 0 once
// "two" is gone.
TEST(JsonObject, DeleteAndRemoveKeepLaterMembersReachable) {
  JsonObject object(nullptr);
  object.Add(u"one", std::int64_t{1});
  object.Add(u"two", std::int64_t{2});
  object.Add(u"three", std::int64_t{3});
  object.Add(u"four", std::int64_t{4});

  object.Delete(u"ONE");
  EXPECT_EQ(object.Count(), 3);
  EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"three")->Value()), 3);
  EXPECT_EQ(object.GetMember(u"one"), nullptr);

  // Unlike Delete, Remove hands ownership to the caller, so the element and its value outlive
  // their place in the object.
  std::unique_ptr<JsonElement> two = object.Remove(u"two");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(std::get<std::int64_t>(two->Value()), 2);
  // A removed element still points at its former container, so that pointer is usable only while
  // the container lives.
  EXPECT_EQ(two->Parent(), &object);
  EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"four")->Value()), 4);
  EXPECT_EQ(object.GetMemberName(0), u"three");
  EXPECT_EQ(object.JsonText(), R"({"three":3,"four":4})");

  // An unknown name is not an error: Remove gives null and Delete does nothing. An empty name does
  // throw, as the error table below shows for Delete.
  EXPECT_EQ(object.Remove(u"absent"), nullptr);
  object.Delete(u"absent");
  EXPECT_EQ(object.Count(), 2);
}

TEST(JsonObject, SetMemberReplacesInPlaceOrAppends) {
  JsonObject object(nullptr);
  object.Add(u"Title", u"old");
  object.Add(u"vip", std::int64_t{0});
  auto replacement = std::make_unique<JsonElement>(&object);
  replacement->SetValue(u"new");
  // Replacing matches the name by the lookup rules and keeps both the position and the stored
  // spelling, hence "Title" first in the text.
  object.SetMember(u"title", std::move(replacement));
  // A null pointer stands for a JSON null, and a name not yet present is appended at the end.
  object.SetMember(u"index", nullptr);
  EXPECT_EQ(object.JsonText(), R"({"Title":"new","vip":0,"index":null})");
  EXPECT_EQ(object.GetMember(u"INDEX")->SelfType(), JsonType::kNull);
}

TEST(JsonObject, ClearEmptiesMembersNamesAndIndex) {
  JsonObject object(nullptr);
  object.Add(u"a", true);
  object.Add(u"b", std::make_unique<JsonList>(&object));
  object.Clear();
  EXPECT_EQ(object.Count(), 0);
  EXPECT_EQ(object.GetMember(u"a"), nullptr);
  EXPECT_EQ(object.GetMember(u"b"), nullptr);
  EXPECT_EQ(object.JsonText(), "{}");
  // "b" was at position 1 holding a list and now returns at position 0 holding a bool, so a
  // leftover name or index entry would show in the checks that follow.
  object.Add(u"b", false);
  EXPECT_EQ(object.GetMember(u"b")->SelfType(), JsonType::kBool);
  EXPECT_EQ(object.GetMemberName(0), u"b");
}

TEST(JsonList, AddDeleteRemoveAndItems) {
  JsonList list(nullptr);
  list.Add(std::int64_t{1});
  list.Add(u"two");
  list.Add(nullptr);
  list.Add(2.5);
  EXPECT_EQ(list.JsonText(), R"([1,"two",null,2.5])");
  EXPECT_EQ(list.GetItem(1)->Parent(), &list);
  // Reading outside the range answers null at both ends, whereas SetItem, Delete and Remove throw
  // for such an index.
  EXPECT_EQ(list.GetItem(-1), nullptr);
  EXPECT_EQ(list.GetItem(list.Count()), nullptr);

  list.Delete(0);
  // Index 0 now means the former item 1, because the Delete before it shifted the rest down.
  std::unique_ptr<JsonElement> removed = list.Remove(0);
  EXPECT_EQ(Str(removed.get()), u"two");
  EXPECT_EQ(list.JsonText(), "[null,2.5]");

  // Setting null keeps the slot: the list still has two items, so index 1 stays valid for the next
  // SetItem.
  list.SetItem(0, nullptr);
  auto other = std::make_unique<JsonObject>(&list);
  other->Add(u"k", std::int64_t{7});
  list.SetItem(1, std::move(other));
  EXPECT_EQ(list.JsonText(), R"([null,{"k":7}])");

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.JsonText(), "[]");
}

TEST(JsonList, ForEachGivesIndexesAndStopsWhenAsked) {
  JsonList list(nullptr);
  for (int i = 0; i < 5; ++i) list.Add(i * 10);

  // A list has no names of its own, so the name form of ForEach passes the index in decimal.
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"0", u"1", u"2", u"3", u"4"}));

  std::vector<int> seen;
  list.ForEach(JsonItemFunction{[&](int index, JsonElement* element, void* data, bool& stop) {
                 EXPECT_EQ(data, &seen);
                 seen.push_back(index);
                 // The items were added as int but are held as int64_t, so std::get has to ask for
                 // that type.
                 EXPECT_EQ(std::get<std::int64_t>(element->Value()), index * 10);
                 // The flag takes effect after the current callback returns: index 2 is still
                 // recorded, and 3 is not visited.
                 stop = index == 2;
               }},
               &seen);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));

  // The plain-function forms, stopping at once.
  static int calls;
  // A lambda that converts to a plain function pointer cannot capture, so it counts in a static.
  // The reset matters when the test is run repeatedly in one process.
  calls = 0;
  JsonMemberCallback first = [](const std::u16string&, JsonElement*, void*, bool& stop) {
    ++calls;
    stop = true;
  };
  list.ForEach(first, nullptr);
  EXPECT_EQ(calls, 1);
  // This one reaches its counter through the data pointer instead, and leaving the flag untouched
  // must let the walk cover all five items.
  JsonItemCallback counter = [](int, JsonElement*, void* data, bool&) {
    ++*static_cast<int*>(data);
  };
  int count = 0;
  list.ForEach(counter, &count);
  EXPECT_EQ(count, 5);
}

TEST(JsonObject, ForEachStopsAfterTheCallbackThatSetsTheFlag) {
  JsonObject object(nullptr);
  object.Add(u"a", 1);
  object.Add(u"b", 2);
  int calls = 0;
  object.ForEach(
      JsonMemberFunction{[&](const std::u16string& name, JsonElement*, void*, bool& stop) {
        ++calls;
        EXPECT_EQ(name, u"a");
        stop = true;
      }},
      nullptr);
  // Also proves the callback ran at all; the name check inside it would pass unnoticed if it were
  // not called.
  EXPECT_EQ(calls, 1);
}

TEST(JsonValue, KindFollowsTheValueGiven) {
  JsonList target(nullptr);
  JsonObject object(nullptr);
  // One row per accepted input type. Integers that fit int64_t become kInt, so the uint32_t
  // 4000000000 stays a number, while uint64_t is kept as text because 18446744073709551615 exceeds
  // the int64_t range. Non-ASCII characters are written as escapes, so UTF-16 and UTF-8 input of
  // the same character must give the same text.
  struct Case {
    const char* name;
    std::function<void(JsonElement&)> set;
    JsonType kind;
    std::string text;
  } cases[] = {
      {"int32", [](JsonElement& e) { e.SetValue(std::int32_t{-7}); }, JsonType::kInt, "-7"},
      {"uint32", [](JsonElement& e) { e.SetValue(std::uint32_t{4000000000u}); }, JsonType::kInt,
       "4000000000"},
      {"int16", [](JsonElement& e) { e.SetValue(std::int16_t{12}); }, JsonType::kInt, "12"},
      {"int64", [](JsonElement& e) { e.SetValue(std::numeric_limits<std::int64_t>::min()); },
       JsonType::kInt, "-9223372036854775808"},
      {"uint64 as text", [](JsonElement& e) { e.SetValue(std::uint64_t{18446744073709551615u}); },
       JsonType::kString, "\"18446744073709551615\""},
      {"float", [](JsonElement& e) { e.SetValue(0.5f); }, JsonType::kFloat, "0.5"},
      {"double", [](JsonElement& e) { e.SetValue(-1.25); }, JsonType::kFloat, "-1.25"},
      {"bool", [](JsonElement& e) { e.SetValue(true); }, JsonType::kBool, "true"},
      {"utf16", [](JsonElement& e) { e.SetValue(u"灯"); }, JsonType::kString, "\"\\u706F\""},
      {"utf16 string", [](JsonElement& e) { e.SetValue(std::u16string(u"x")); }, JsonType::kString,
       "\"x\""},
      {"utf8", [](JsonElement& e) { e.SetValue("灯"); }, JsonType::kString, "\"\\u706F\""},
      {"null", [](JsonElement& e) { e.SetValue(std::monostate{}); }, JsonType::kNull, "null"},
      {"variant", [](JsonElement& e) { e.SetValue(JsonValue{std::int64_t{5}}); }, JsonType::kInt,
       "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonElement element(nullptr);
    // Starting from a string shows that SetValue replaces the old kind too. On a fresh element the
    // null row would pass even if the call did nothing.
    element.SetValue(u"something else first");
    c.set(element);
    EXPECT_EQ(element.SelfType(), c.kind);
    EXPECT_EQ(element.JsonText(), c.text);
  }

  JsonElement element(nullptr);
  EXPECT_EQ(element.SelfType(), JsonType::kNull);
  // The element holds the address given, not a copy, so the list and object are declared earlier
  // and outlive it.
  element.SetValue(&target);
  EXPECT_EQ(element.SelfType(), JsonType::kList);
  EXPECT_EQ(std::get<JsonList*>(element.Value()), &target);
  element.SetValue(&object);
  EXPECT_EQ(element.SelfType(), JsonType::kObject);
  try {
    (void)element.JsonText();
    FAIL() << "a by-reference value has no text";
  } catch (const JsonError& e) {
    // Both sides are C strings, so their characters are compared rather than their addresses.
    EXPECT_STREQ(e.what(), "Unsupported data type in TJSONbase.Text");
  }
}

TEST(JsonErrors, MessagesAndNoChange) {
  JsonElement scalar(nullptr);
  scalar.SetValue(std::int64_t{1});
  JsonElement other_scalar(nullptr);
  JsonList empty(nullptr);
  JsonList list(nullptr);
  list.Add(1);
  JsonObject object(nullptr);
  object.Add(u"k", 1);

  // Several calls share a message, and the text is compared exactly. Objects report the list
  // wording here, and a scalar reports the base wording.
  const std::string kNoValue = "TJSONlist does not have a value by itself - it is an indexed array";
  const std::string kNoIndexes = "TJSONbase is not an array and does not support indexes";
  const std::string kNoCount = "TJSONbase is not an array and does not have Count property";
  const std::string kNoKeys = "TJSONlist use only Integer indexes - not String";
  const std::string kEmptyKey = "Associative arrays does not support empty index";
  const std::string kBadReference =
      "Only TJSONlist or TJSONobject object can be assigned to TJSONbase";
  // The lambdas capture the fixtures by reference and run only in the loop below. Rows share those
  // fixtures, so a call that changed something before throwing would disturb later rows or the
  // final text checks.
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"value of a list", [&] { (void)list.Value(); }, kNoValue},
      {"value of an object", [&] { (void)object.Value(); }, kNoValue},
      {"set value of a list", [&] { list.SetValue(3); }, kNoValue},
      {"set reference on an object", [&] { object.SetValue(&other_scalar); }, kNoValue},
      {"item of a scalar", [&] { (void)scalar.GetItem(0); }, kNoIndexes},
      {"set item of a scalar", [&] { scalar.SetItem(0, nullptr); }, kNoIndexes},
      {"member of a scalar", [&] { (void)scalar.GetMember(u"k"); }, kNoIndexes},
      {"set member of a scalar", [&] { scalar.SetMember(u"k", nullptr); }, kNoIndexes},
      {"member name of a scalar", [&] { (void)scalar.GetMemberName(0); }, kNoIndexes},
      {"count of a scalar", [&] { (void)scalar.Count(); }, kNoCount},
      {"member of a non-empty list", [&] { (void)list.GetMember(u"k"); }, kNoKeys},
      {"set member of a list", [&] { empty.SetMember(u"k", nullptr); }, kNoKeys},
      {"member name of a list", [&] { (void)list.GetMemberName(0); }, kNoKeys},
      {"set item past the end", [&] { list.SetItem(1, nullptr); },
       "Index (1) is outside the array (1)"},
      {"delete past the end", [&] { list.Delete(-1); }, "Index (-1) is outside the array (1)"},
      {"remove from empty", [&] { (void)empty.Remove(0); }, "Index (0) is outside the array (0)"},
      {"member name past the end", [&] { (void)object.GetMemberName(1); },
       "Index (1) is outside the array (1)"},
      {"add empty key", [&] { object.Add(u"", 2); }, kEmptyKey},
      {"add empty key element", [&] { object.Add(u"", nullptr); }, kEmptyKey},
      {"get empty key", [&] { (void)object.GetMember(u""); }, kEmptyKey},
      {"set empty key", [&] { object.SetMember(u"", nullptr); }, kEmptyKey},
      {"delete empty key", [&] { object.Delete(u""); }, kEmptyKey},
      {"reference to a scalar", [&] { scalar.SetValue(&other_scalar); }, kBadReference},
      {"reference to nothing", [&] { scalar.SetValue(static_cast<JsonElement*>(nullptr)); },
       kBadReference},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      // Records the failure without leaving the function, so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // Every failed call must leave its target as it was; the scalar, for instance, still holds 1
  // after two rejected references.
  EXPECT_EQ(scalar.JsonText(), "1");
  EXPECT_EQ(list.JsonText(), "[1]");
  EXPECT_EQ(empty.JsonText(), "[]");
  EXPECT_EQ(object.JsonText(), R"({"k":1})");
  EXPECT_EQ(empty.GetMember(u"k"), nullptr);  // an empty list answers nullptr
}

TEST(JsonObject, ManyMembersStayFoundAfterDeletions) {
  JsonObject object(nullptr);
  for (int i = 0; i < 600; ++i) object.Add(u"chapter_" + FromUtf8(std::to_string(i)), i);
  // Deletes 0, 3, up to 597, which is 200 of 600 members, using another letter case. Each deletion
  // shifts what follows: "chapter_599" ends at position 399.
  for (int i = 0; i < 600; i += 3) object.Delete(u"CHAPTER_" + FromUtf8(std::to_string(i)));
  EXPECT_EQ(object.Count(), 400);
  for (int i = 0; i < 600; ++i) {
    JsonElement* member = object.GetMember(u"chapter_" + FromUtf8(std::to_string(i)));
    if (i % 3 == 0) {
      EXPECT_EQ(member, nullptr) << i;
    } else {
      ASSERT_NE(member, nullptr) << i;
      EXPECT_EQ(std::get<std::int64_t>(member->Value()), i);
    }
  }
}

TEST(JsonObject, RepeatedKeysBehaveAlikeInSmallAndLargeObjects) {
  // Small objects are searched without an index, larger ones build it when
  // they grow; the member a key finds must not depend on which.
  for (int filler : {0, 12, 13, 14, 15, 16, 30}) {
    // Five members surround the fillers, so the object grows to 5, 17, 18, 19, 20, 21 or 35
    // members before the first deletion.
    JsonObject object(nullptr);
    object.Add(u"Key", 1);
    object.Add(u"other", 2);
    object.Add(u"KEY", 3);  // a second member named key
    for (int i = 0; i < filler; ++i) object.Add(u"f" + FromUtf8(std::to_string(i)), 100 + i);
    object.Add(u"tail", 4);
    object.Add(u"key", 5);  // a third
    const std::string at = "filler " + std::to_string(filler);
    EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"kEy")->Value()), 5) << at;
    object.Delete(u"key");
    EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"key")->Value()), 3) << at;
    EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"tail")->Value()), 4) << at;
    // Three names fold to the same key, with values 1, 3 and 5. With 5 deleted, the replacement
    // lands on the second of them, at position 2, and the first keeps its 1.
    object.SetMember(u"KEY", std::make_unique<JsonElement>(&object));
    EXPECT_EQ(object.GetMember(u"key")->SelfType(), JsonType::kNull) << at;
    EXPECT_EQ(object.GetMemberName(2), u"KEY") << at;
    object.Delete(u"key");
    EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"Key")->Value()), 1) << at;
    object.Delete(u"key");
    EXPECT_EQ(object.GetMember(u"key"), nullptr) << at;
    // What remains is "other", "tail" and the fillers.
    EXPECT_EQ(object.Count(), filler + 2) << at;
    if (filler > 0) {
      // With "KEY" and "Key" deleted from in front of it, "f0" has moved from position 3 to 1 and
      // must still be found.
      EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"F0")->Value()), 100) << at;
    }
    object.Clear();
    EXPECT_EQ(object.GetMember(u"other"), nullptr) << at;
    // "other" comes back at position 0 instead of 1, so an entry surviving Clear would lead the
    // lookup astray.
    object.Add(u"other", 6);
    EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"OTHER")->Value()), 6) << at;
  }
}

// After a large Clear, new items must start again at index 0 and the text must show only them.
TEST(JsonList, ClearOfALargeListLeavesItUsable) {
  JsonList list(nullptr);
  for (int i = 0; i < 20000; ++i) list.Add(i);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  list.Add(7);
  list.Add(u"x");
  EXPECT_EQ(list.JsonText(), R"([7,"x"])");
}

}  // namespace
}  // namespace orvell::json
