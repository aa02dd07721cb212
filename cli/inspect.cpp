/*
 * Prints the contents of a book.json for the `inspect` subcommand. The file is copied into memory
 * and loaded from there, either as a BookCatalog whose "info" record is listed field by field or
 * as a plain KeyedFile whose entries are all walked. Keys and values pass through Escaped, so an
 * entry stays on one line, and AddInspectCommand defers the work to `run`.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "base/day_count.h"
#include "base/unicode.h"
#include "cli/commands.h"
#include "cli/i18n.h"
#include "cli/library_folders.h"
#include "datafile/catalog_file.h"
#include "datafile/catalog_records.h"
#include "datafile/data_file.h"
#include "datafile/stream.h"

namespace orvell::app {
namespace {

// A day count that cannot be decoded prints as "?", so one bad time does not end the listing.
std::string IsoTime(double day_count) {
  DayCountParts t;
  if (!DecodeDayCount(day_count, t)) return "?";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string Escaped(const std::u16string& value) {
  std::u16string out;
  for (char16_t c : value) {
    switch (c) {
      case u'\t':
        out += u"\\t";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'\n':
        out += u"\\n";
        break;
      default:
        // The remaining control characters become two hex digits: 0x1B prints as \x1B. Surrogate
        // halves fall through unchanged and are joined when the whole string is converted to
        // UTF-8.
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
          out += FromUtf8(buf);
        } else {
          out.push_back(c);
        }
    }
  }
  return ToUtf8(out);
}

}  // namespace

int InspectCommand(const std::u16string& catalog, bool info_only, CliStreams& io) {
  std::filesystem::path path = PathFromText(catalog);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    PrintError(io.err, Tr("catalog not found: ") + ToUtf8(catalog));
    return kExitFailed;
  }
  // Read into memory: inspecting must never change the file (opening a
  // catalog may upgrade it; here that happens to the copy only).
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // A file that could not be opened has failbit set without eofbit. An empty file passes, and the
  // loader decides about it.
  if (!in.good() && !in.eof()) {
    PrintError(io.err, Tr("cannot read ") + ToUtf8(catalog));
    return kExitFailed;
  }
  try {
    auto stream = std::make_unique<datafile::MemoryStream>(std::move(bytes));
    if (info_only) {
      datafile::BookCatalog file;
      file.LoadFromStream(std::move(stream), false, catalog);
      std::unique_ptr<hash::RecordFields> info = datafile::ReadRecord(file, u"info", u"");
      // Next moves to a field before CurrentKey reads it, so the loop starts from a rewound
      // record.
      info->Restart();
      while (info->Next()) {
        const std::u16string key = info->CurrentKey();
        io.out << Escaped(key) << '=' << Escaped(info->ValueOf(key)) << '\n';
      }
    } else {
      datafile::KeyedFile file;
      file.LoadFromStream(std::move(stream), false, catalog);
      file.GetValues(
          [&](const std::u16string& key, const std::u16string& value, double update, bool&) {
            io.out << Escaped(key) << '\t' << IsoTime(update) << '\t' << Escaped(value) << '\n';
          });
    }
  } catch (const std::exception& e) {
    // Entries printed before the error stay valid output; flushing puts them ahead of the message
    // when both streams share a terminal.
    io.out.flush();
    PrintError(io.err, ToUtf8(catalog) + ": " + e.what());
    return kExitFailed;
  }
  return kExitOk;
}

void AddInspectCommand(CLI::App& app, CliStreams& io, CliRun& run) {
  struct Values {
    std::string catalog;
    bool info_only = false;
  };
  // Shared with the callback and with `run`, because CLI11 fills the fields after this function
  // has returned.
  auto values = std::make_shared<Values>();
  CLI::App* inspect = app.add_subcommand("inspect", "Print every entry of a book.json");
  inspect->add_option("CATALOG", values->catalog, "path of a book.json")->required();
  inspect->add_flag("--info", values->info_only,
                    "print the book record \"info\" as key=value lines");
  inspect->callback([values, &io, &run] {
    run = [values, &io] {
      return InspectCommand(FromUtf8(values->catalog), values->info_only, io);
    };
  });
}

}  // namespace orvell::app
