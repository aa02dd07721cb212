#include "json/json_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace orvell::json {
namespace {

std::vector<std::u16string> Names(TJSONarray& container) {
  std::vector<std::u16string> names;
  container.ForEach(TJSONIteratorObj{[&](const std::u16string& name, TJSONbase*, void*, bool&) {
                      names.push_back(name);
                    }},
                    nullptr);
  return names;
}

std::u16string Str(const TJSONbase* element) { return std::get<std::u16string>(element->Value()); }

TEST(JsonObject, LooksKeysUpWithoutLetterCaseButKeepsTheirSpelling) {
  TJSONobject object(nullptr);
  object.Add(u"title", u"雾港");
  object.Add(u"Url", u"http://x/");
  ASSERT_NE(object.GetMember(u"TITLE"), nullptr);
  EXPECT_EQ(Str(object.GetMember(u"TITLE")), u"雾港");
  EXPECT_EQ(Str(object.GetMember(u"url")), u"http://x/");
  EXPECT_EQ(object.GetMemberName(0), u"title");
  EXPECT_EQ(object.GetMemberName(1), u"Url");
  EXPECT_EQ(object.GetMember(u"author"), nullptr);
  EXPECT_EQ(object.GetMember(u"titlé"), nullptr);  // only ASCII letters fold
}

TEST(JsonObject, RepeatedKeyAddsASecondMemberThatLookupsFind) {
  TJSONobject object(nullptr);
  object.Add(u"a", std::int64_t{1});
  object.Add(u"b", std::int64_t{2});
  object.Add(u"A", std::int64_t{3});
  EXPECT_EQ(object.Count(), 3);
  EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"a")->Value()), 3);
  EXPECT_EQ(Names(object), (std::vector<std::u16string>{u"a", u"b", u"A"}));
  EXPECT_EQ(object.JsonText(), R"({"a":1,"b":2,"A":3})");

  // Taking the later member out leaves the earlier one reachable again.
  object.Delete(u"a");
  EXPECT_EQ(object.JsonText(), R"({"a":1,"b":2})");
  ASSERT_NE(object.GetMember(u"A"), nullptr);
  EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"A")->Value()), 1);
  EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"b")->Value()), 2);
}

TEST(JsonObject, DeleteAndRemoveKeepLaterMembersReachable) {
  TJSONobject object(nullptr);
  object.Add(u"one", std::int64_t{1});
  object.Add(u"two", std::int64_t{2});
  object.Add(u"three", std::int64_t{3});
  object.Add(u"four", std::int64_t{4});

  object.Delete(u"ONE");
  EXPECT_EQ(object.Count(), 3);
  EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"three")->Value()), 3);
  EXPECT_EQ(object.GetMember(u"one"), nullptr);

  std::unique_ptr<TJSONbase> two = object.Remove(u"two");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(std::get<std::int64_t>(two->Value()), 2);
  EXPECT_EQ(two->Parent(), &object);
  EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"four")->Value()), 4);
  EXPECT_EQ(object.GetMemberName(0), u"three");
  EXPECT_EQ(object.JsonText(), R"({"three":3,"four":4})");

  EXPECT_EQ(object.Remove(u"absent"), nullptr);
  object.Delete(u"absent");
  EXPECT_EQ(object.Count(), 2);
}

TEST(JsonObject, SetMemberReplacesInPlaceOrAppends) {
  TJSONobject object(nullptr);
  object.Add(u"Title", u"old");
  object.Add(u"vip", std::int64_t{0});
  auto replacement = std::make_unique<TJSONbase>(&object);
  replacement->SetValue(u"new");
  object.SetMember(u"title", std::move(replacement));
  object.SetMember(u"index", nullptr);
  EXPECT_EQ(object.JsonText(), R"({"Title":"new","vip":0,"index":null})");
  EXPECT_EQ(object.GetMember(u"INDEX")->SelfType(), jsNull);
}

TEST(JsonObject, ClearEmptiesMembersNamesAndIndex) {
  TJSONobject object(nullptr);
  object.Add(u"a", true);
  object.Add(u"b", std::make_unique<TJSONlist>(&object));
  object.Clear();
  EXPECT_EQ(object.Count(), 0);
  EXPECT_EQ(object.GetMember(u"a"), nullptr);
  EXPECT_EQ(object.GetMember(u"b"), nullptr);
  EXPECT_EQ(object.JsonText(), "{}");
  object.Add(u"b", false);
  EXPECT_EQ(object.GetMember(u"b")->SelfType(), jsBool);
  EXPECT_EQ(object.GetMemberName(0), u"b");
}

TEST(JsonList, AddDeleteRemoveAndItems) {
  TJSONlist list(nullptr);
  list.Add(std::int64_t{1});
  list.Add(u"two");
  list.Add(nullptr);
  list.Add(2.5);
  EXPECT_EQ(list.JsonText(), R"([1,"two",null,2.5])");
  EXPECT_EQ(list.GetItem(1)->Parent(), &list);
  EXPECT_EQ(list.GetItem(-1), nullptr);
  EXPECT_EQ(list.GetItem(list.Count()), nullptr);

  list.Delete(0);
  std::unique_ptr<TJSONbase> removed = list.Remove(0);
  EXPECT_EQ(Str(removed.get()), u"two");
  EXPECT_EQ(list.JsonText(), "[null,2.5]");

  list.SetItem(0, nullptr);
  auto other = std::make_unique<TJSONobject>(&list);
  other->Add(u"k", std::int64_t{7});
  list.SetItem(1, std::move(other));
  EXPECT_EQ(list.JsonText(), R"([null,{"k":7}])");

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.JsonText(), "[]");
}

TEST(JsonList, ForEachGivesIndexesAndStopsWhenAsked) {
  TJSONlist list(nullptr);
  for (int i = 0; i < 5; ++i) list.Add(i * 10);

  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"0", u"1", u"2", u"3", u"4"}));

  std::vector<int> seen;
  list.ForEach(TJSONEnumObj{[&](int index, TJSONbase* element, void* data, bool& stop) {
                 EXPECT_EQ(data, &seen);
                 seen.push_back(index);
                 EXPECT_EQ(std::get<std::int64_t>(element->Value()), index * 10);
                 stop = index == 2;
               }},
               &seen);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));

  // The plain-function forms, stopping at once.
  static int calls;
  calls = 0;
  TJSONIterator first = [](const std::u16string&, TJSONbase*, void*, bool& stop) {
    ++calls;
    stop = true;
  };
  list.ForEach(first, nullptr);
  EXPECT_EQ(calls, 1);
  TJSONEnum counter = [](int, TJSONbase*, void* data, bool&) { ++*static_cast<int*>(data); };
  int count = 0;
  list.ForEach(counter, &count);
  EXPECT_EQ(count, 5);
}

TEST(JsonObject, ForEachStopsAfterTheCallbackThatSetsTheFlag) {
  TJSONobject object(nullptr);
  object.Add(u"a", 1);
  object.Add(u"b", 2);
  int calls = 0;
  object.ForEach(TJSONIteratorObj{[&](const std::u16string& name, TJSONbase*, void*, bool& stop) {
                   ++calls;
                   EXPECT_EQ(name, u"a");
                   stop = true;
                 }},
                 nullptr);
  EXPECT_EQ(calls, 1);
}

TEST(JsonValue, KindFollowsTheValueGiven) {
  TJSONlist target(nullptr);
  TJSONobject object(nullptr);
  struct Case {
    const char* name;
    std::function<void(TJSONbase&)> set;
    TJSONtype kind;
    std::string text;
  } cases[] = {
      {"int32", [](TJSONbase& e) { e.SetValue(std::int32_t{-7}); }, jsInt, "-7"},
      {"uint32", [](TJSONbase& e) { e.SetValue(std::uint32_t{4000000000u}); }, jsInt, "4000000000"},
      {"int16", [](TJSONbase& e) { e.SetValue(std::int16_t{12}); }, jsInt, "12"},
      {"int64", [](TJSONbase& e) { e.SetValue(std::numeric_limits<std::int64_t>::min()); }, jsInt,
       "-9223372036854775808"},
      {"uint64 as text", [](TJSONbase& e) { e.SetValue(std::uint64_t{18446744073709551615u}); },
       jsString, "\"18446744073709551615\""},
      {"float", [](TJSONbase& e) { e.SetValue(0.5f); }, jsFloat, "0.5"},
      {"double", [](TJSONbase& e) { e.SetValue(-1.25); }, jsFloat, "-1.25"},
      {"bool", [](TJSONbase& e) { e.SetValue(true); }, jsBool, "true"},
      {"utf16", [](TJSONbase& e) { e.SetValue(u"灯"); }, jsString, "\"\\u706F\""},
      {"utf16 string", [](TJSONbase& e) { e.SetValue(std::u16string(u"x")); }, jsString, "\"x\""},
      {"utf8", [](TJSONbase& e) { e.SetValue("灯"); }, jsString, "\"\\u706F\""},
      {"null", [](TJSONbase& e) { e.SetValue(std::monostate{}); }, jsNull, "null"},
      {"variant", [](TJSONbase& e) { e.SetValue(TJSONvalue{std::int64_t{5}}); }, jsInt, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJSONbase element(nullptr);
    element.SetValue(u"something else first");
    c.set(element);
    EXPECT_EQ(element.SelfType(), c.kind);
    EXPECT_EQ(element.JsonText(), c.text);
  }

  TJSONbase element(nullptr);
  EXPECT_EQ(element.SelfType(), jsNull);
  element.SetValue(&target);
  EXPECT_EQ(element.SelfType(), jsList);
  EXPECT_EQ(std::get<TJSONlist*>(element.Value()), &target);
  element.SetValue(&object);
  EXPECT_EQ(element.SelfType(), jsObject);
  try {
    (void)element.JsonText();
    FAIL() << "a by-reference value has no text";
  } catch (const TJSONError& e) {
    EXPECT_STREQ(e.what(), "Unsupported data type in TJSONbase.Text");
  }
}

TEST(JsonErrors, MessagesAndNoChange) {
  TJSONbase scalar(nullptr);
  scalar.SetValue(std::int64_t{1});
  TJSONbase otherScalar(nullptr);
  TJSONlist empty(nullptr);
  TJSONlist list(nullptr);
  list.Add(1);
  TJSONobject object(nullptr);
  object.Add(u"k", 1);

  const std::string A = "TJSONlist does not have a value by itself - it is an indexed array";
  const std::string B = "TJSONbase is not an array and does not support indexes";
  const std::string C = "TJSONbase is not an array and does not have Count property";
  const std::string D = "TJSONlist use only Integer indexes - not String";
  const std::string F = "Associative arrays does not support empty index";
  const std::string G = "Only TJSONlist or TJSONobject object can be assigned to TJSONbase";
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"value of a list", [&] { (void)list.Value(); }, A},
      {"value of an object", [&] { (void)object.Value(); }, A},
      {"set value of a list", [&] { list.SetValue(3); }, A},
      {"set reference on an object", [&] { object.SetValue(&otherScalar); }, A},
      {"item of a scalar", [&] { (void)scalar.GetItem(0); }, B},
      {"set item of a scalar", [&] { scalar.SetItem(0, nullptr); }, B},
      {"member of a scalar", [&] { (void)scalar.GetMember(u"k"); }, B},
      {"set member of a scalar", [&] { scalar.SetMember(u"k", nullptr); }, B},
      {"member name of a scalar", [&] { (void)scalar.GetMemberName(0); }, B},
      {"count of a scalar", [&] { (void)scalar.Count(); }, C},
      {"member of a non-empty list", [&] { (void)list.GetMember(u"k"); }, D},
      {"set member of a list", [&] { empty.SetMember(u"k", nullptr); }, D},
      {"member name of a list", [&] { (void)list.GetMemberName(0); }, D},
      {"set item past the end", [&] { list.SetItem(1, nullptr); },
       "Index (1) is outside the array (1)"},
      {"delete past the end", [&] { list.Delete(-1); }, "Index (-1) is outside the array (1)"},
      {"remove from empty", [&] { (void)empty.Remove(0); }, "Index (0) is outside the array (0)"},
      {"member name past the end", [&] { (void)object.GetMemberName(1); },
       "Index (1) is outside the array (1)"},
      {"add empty key", [&] { object.Add(u"", 2); }, F},
      {"add empty key element", [&] { object.Add(u"", nullptr); }, F},
      {"get empty key", [&] { (void)object.GetMember(u""); }, F},
      {"set empty key", [&] { object.SetMember(u"", nullptr); }, F},
      {"delete empty key", [&] { object.Delete(u""); }, F},
      {"reference to a scalar", [&] { scalar.SetValue(&otherScalar); }, G},
      {"reference to nothing", [&] { scalar.SetValue(static_cast<TJSONbase*>(nullptr)); }, G},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const TJSONError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(scalar.JsonText(), "1");
  EXPECT_EQ(list.JsonText(), "[1]");
  EXPECT_EQ(empty.JsonText(), "[]");
  EXPECT_EQ(object.JsonText(), R"({"k":1})");
  EXPECT_EQ(empty.GetMember(u"k"), nullptr);  // an empty list answers nil
}

TEST(JsonObject, ManyMembersStayFoundAfterDeletions) {
  TJSONobject object(nullptr);
  for (int i = 0; i < 600; ++i) object.Add(u"chapter_" + FromUtf8(std::to_string(i)), i);
  for (int i = 0; i < 600; i += 3) object.Delete(u"CHAPTER_" + FromUtf8(std::to_string(i)));
  EXPECT_EQ(object.Count(), 400);
  for (int i = 0; i < 600; ++i) {
    TJSONbase* member = object.GetMember(u"chapter_" + FromUtf8(std::to_string(i)));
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
    TJSONobject object(nullptr);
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
    object.SetMember(u"KEY", std::make_unique<TJSONbase>(&object));
    EXPECT_EQ(object.GetMember(u"key")->SelfType(), jsNull) << at;
    EXPECT_EQ(object.GetMemberName(2), u"KEY") << at;
    object.Delete(u"key");
    EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"Key")->Value()), 1) << at;
    object.Delete(u"key");
    EXPECT_EQ(object.GetMember(u"key"), nullptr) << at;
    EXPECT_EQ(object.Count(), filler + 2) << at;
    if (filler > 0) {
      EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"F0")->Value()), 100) << at;
    }
    object.Clear();
    EXPECT_EQ(object.GetMember(u"other"), nullptr) << at;
    object.Add(u"other", 6);
    EXPECT_EQ(std::get<std::int64_t>(object.GetMember(u"OTHER")->Value()), 6) << at;
  }
}

TEST(JsonList, ClearOfALargeListLeavesItUsable) {
  TJSONlist list(nullptr);
  for (int i = 0; i < 20000; ++i) list.Add(i);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  list.Add(7);
  list.Add(u"x");
  EXPECT_EQ(list.JsonText(), R"([7,"x"])");
}

}  // namespace
}  // namespace orvell::json
