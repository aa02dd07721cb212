#include "datafile/catalog_records.h"

#include <string>
#include <variant>

#include "base/day_count.h"
#include "base/unicode.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace orvell::datafile {

namespace {

// The text of one member's value. Floating-point numbers use the JSON
// writer's number format ('.' separator, 15 digits, exponent "E"), so a
// record's text does not depend on the locale the process runs in.
std::u16string ValueText(const json::JsonElement& element) {
  switch (element.SelfType()) {
    case json::JsonType::kNull:
      return {};
    case json::JsonType::kBool:
      return std::get<bool>(element.Value()) ? u"true" : u"false";
    case json::JsonType::kInt:
      return FromUtf8(json::Int64ToText(std::get<std::int64_t>(element.Value())));
    case json::JsonType::kFloat:
      return FromUtf8(json::FloatToText(std::get<double>(element.Value())));
    case json::JsonType::kString:
      return std::get<std::u16string>(element.Value());
    case json::JsonType::kList:
      return u"{LISTOBJ}";
    case json::JsonType::kObject:
      return u"{OBJECT}";
  }
  return {};
}

std::u16string UnixText(double day_count) {
  return FromUtf8(std::to_string(UnixSecondsFromDayCount(day_count)));
}

}  // namespace

std::unique_ptr<hash::RecordFields> FieldsFromJson(std::u16string_view str) {
  auto info = std::make_unique<hash::RecordFields>(true);
  const std::unique_ptr<json::JsonElement> root = json::ParseJson(str);
  // The root of a parsed document is always a list or an object.
  if (auto* container = dynamic_cast<json::JsonContainer*>(root.get())) {
    container->ForEach(
        json::JsonMemberFunction{[&](const std::u16string& name, json::JsonElement* element, void*,
                                     bool&) { info->Put(name, ValueText(*element)); }},
        nullptr);
  }
  return info;
}

std::unique_ptr<hash::RecordFields> ReadRecord(BookCatalog& file, std::u16string_view key,
                                               const std::u16string& fallback) {
  std::unique_ptr<hash::RecordFields> info = FieldsFromJson(file.ReadString(key, fallback));
  if (info->ItemCount() == 0 || key != u"info") return info;
  info->Put(u"time", UnixText(file.ReadUpdateTime(u"info")));
  info->Put(u"readtime",
            file.KeyExists(u"readtime") ? UnixText(file.ReadUpdateTime(u"readtime")) : u"0");
  info->Put(u"isover", file.ReadString(u"isover", u"0"));
  info->Put(u"rankstar", file.ReadString(u"rankstar", u"0"));
  return info;
}

}  // namespace orvell::datafile
