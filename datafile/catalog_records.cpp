#include "datafile/catalog_records.h"

#include <string>
#include <variant>

#include "base/unicode.h"
#include "extract/identifiers.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace orvell::datafile {

namespace {

// The text of one member's value. Floating-point numbers use the JSON
// writer's number format ('.' separator, 15 digits, exponent "E"), so a
// record's text does not depend on the locale the process runs in.
std::u16string ValueText(const json::TJSONbase& element) {
  switch (element.SelfType()) {
    case json::jsNull:
      return {};
    case json::jsBool:
      return std::get<bool>(element.Value()) ? u"true" : u"false";
    case json::jsInt:
      return FromUtf8(json::Int64ToText(std::get<std::int64_t>(element.Value())));
    case json::jsFloat:
      return FromUtf8(json::FloatToText(std::get<double>(element.Value())));
    case json::jsString:
      return std::get<std::u16string>(element.Value());
    case json::jsList:
      return u"{LISTOBJ}";
    case json::jsObject:
      return u"{OBJECT}";
  }
  return {};
}

std::u16string UnixText(double dayCount) {
  return FromUtf8(std::to_string(extract::DateTimeToUnix(dayCount)));
}

}  // namespace

std::unique_ptr<hash::RecordFields> json2Info(std::u16string_view str) {
  auto info = std::make_unique<hash::RecordFields>(true);
  const std::unique_ptr<json::TJSONbase> root = json::ParseJson(str);
  // The root of a parsed document is always a list or an object.
  if (auto* container = dynamic_cast<json::TJSONarray*>(root.get())) {
    container->ForEach(
        json::TJSONIteratorObj{[&](const std::u16string& name, json::TJSONbase* element, void*,
                                   bool&) { info->Put(name, ValueText(*element)); }},
        nullptr);
  }
  return info;
}

std::unique_ptr<hash::RecordFields> ReadInfo(TDvCateLogFile& file, std::u16string_view key,
                                             const std::u16string& def) {
  std::unique_ptr<hash::RecordFields> info = json2Info(file.ReadString(key, def));
  if (info->ItemCount() == 0 || key != u"info") return info;
  info->Put(u"time", UnixText(file.ReadUpdateTime(u"info")));
  info->Put(u"readtime",
            file.KeyExists(u"readtime") ? UnixText(file.ReadUpdateTime(u"readtime")) : u"0");
  info->Put(u"isover", file.ReadString(u"isover", u"0"));
  info->Put(u"rankstar", file.ReadString(u"rankstar", u"0"));
  return info;
}

}  // namespace orvell::datafile
