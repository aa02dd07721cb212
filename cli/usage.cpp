/*
 * Turns mistakes on the command line into translated messages that name the nearest known word.
 * CheckWords goes over the raw words before CLI11 parses them, looks up commands and options in
 * the CLI11 objects, and asks Nearest, which relies on EditDistance, for a suggestion. Errors that
 * CLI11 raises itself go through UsageMessage, which recognises them by their English text, while
 * NumberIn supplies a check that runs inside the parse. TryHelp takes the command name that a
 * UsageError carries.
 */
#include "cli/usage.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <regex>

#include "cli/i18n.h"

namespace orvell::app {
namespace {

// Every name an option answers to: "--jobs", "-j".
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// CLI11 keeps the names without dashes, so they are cut off before comparing: "--jobs" looks for
// "jobs" among the long names, "-j" for "j" among the short ones. `name` must start with a dash;
// the result is null when no option has it.
const CLI::Option* FindOption(const CLI::App& app, const std::string& name) {
  for (const CLI::Option* option : app.get_options()) {
    if (!option->nonpositional()) continue;
    if (name.starts_with("--")) {
      const auto& long_names = option->get_lnames();
      if (std::find(long_names.begin(), long_names.end(), name.substr(2)) != long_names.end())
        return option;
    } else {
      const auto& short_names = option->get_snames();
      if (std::find(short_names.begin(), short_names.end(), name.substr(1)) != short_names.end())
        return option;
    }
  }
  return nullptr;
}

// A lone "-" is too short to be an option and counts as a plain word.
bool IsOption(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  // A negative number is a value, not an option.
  return !(word[1] >= '0' && word[1] <= '9');
}

std::string Suggested(const std::string& unknown_text, const std::string& known_text,
                      const std::string& word, const std::optional<std::string>& nearest) {
  if (!nearest) return Fill(unknown_text, {word});
  return Fill(known_text, {word, *nearest});
}

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Optimal string alignment distance over three rows.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  // Turning nothing into the first j characters of b takes j insertions; for an empty a this row
  // is already the answer.
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      // A swap of neighbours costs one edit on top of the row two back: "lsit" becomes "list" at
      // 1, where substitutions alone would need 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
    }
    // After both swaps `before` holds row i - 1 and `last` holds row i; `row` gets the oldest
    // buffer, which the next pass overwrites in full.
    before.swap(last);
    last.swap(row);
  }
  return last[b.size()];
}

std::optional<std::string> Nearest(std::string_view word,
                                   const std::vector<std::string>& candidates) {
  // The dashes of an option say nothing about how near it is.
  const std::string_view bare = word.substr(std::min(word.find_first_not_of('-'), word.size()));
  if (bare.empty()) return std::nullopt;
  // A prefix match wins over any edit distance, so this loop has to come first: "--code" gives
  // "--codepage" although four letters are missing.
  for (const std::string& candidate : candidates) {
    if (candidate.size() > word.size() && std::string_view(candidate).starts_with(word) &&
        bare.size() >= 2)
      return candidate;
  }
  // One or two letters are too few to guess from: only the same word in
  // another letter case is near ("-J" for "-j"), never every other letter.
  if (bare.size() <= 2) {
    for (const std::string& candidate : candidates) {
      if (candidate.size() == word.size() &&
          std::equal(candidate.begin(), candidate.end(), word.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          }))
        return candidate;
    }
    return std::nullopt;
  }
  // With the dashes aside, words of 3 to 5 letters may be 1 edit away and longer ones 2: "lst"
  // gives 3 / 3 = 1, "convret" 7 / 3 = 2.
  const std::size_t limit = std::min<std::size_t>(2, std::max<std::size_t>(1, bare.size() / 3));
  std::optional<std::string> best;
  // One above the limit, so that the strict comparison below still accepts a distance equal to the
  // limit.
  std::size_t best_distance = limit + 1;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = EditDistance(word, candidate);
    if (distance < best_distance) {
      best_distance = distance;
      best = candidate;
    }
  }
  return best;
}

std::optional<UsageError> CheckWords(const CLI::App& app, const std::vector<std::string>& args) {
  const CLI::App* command = nullptr;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (IsOption(word)) {
      // "--name=value", "-jVALUE": the name alone.
      std::string name = word.substr(0, word.find('='));
      if (!name.starts_with("--")) name = name.substr(0, 2);
      const CLI::Option* option = command != nullptr ? FindOption(*command, name) : nullptr;
      if (option == nullptr) option = FindOption(app, name);
      if (option == nullptr) {
        std::vector<std::string> known = OptionNames(app);
        if (command != nullptr) {
          std::vector<std::string> own = OptionNames(*command);
          // The command's own options go in front, so that a tie in Nearest falls to them and not
          // to the program's.
          known.insert(known.begin(), own.begin(), own.end());
        }
        return UsageError{
            Suggested(Tr("unknown option '{0}'"), Tr("unknown option '{0}'; did you mean '{1}'?"),
                      name, Nearest(name, known)),
            command != nullptr ? command->get_name() : ""};
      }
      // Its value, when given as the next word.
      const bool joined =
          word.find('=') != std::string::npos || (!word.starts_with("--") && word.size() > 2);
      // Steps over the value, which would otherwise be taken for a command: the 4 in "--jobs 4
      // convert". When the option is the last word, i runs past the end and the loop stops, which
      // leaves the missing value to CLI11.
      if (option->get_expected_min() > 0 && !joined) ++i;
      continue;
    }
    if (command != nullptr) continue;  // the command's own arguments
    std::vector<std::string> names;
    // Given a filter, CLI11 returns the registered subcommands; without one it returns those
    // already parsed, and nothing is parsed yet.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
      if (sub->get_name() == word) {
        command = sub;
        break;
      }
      names.push_back(sub->get_name());
    }
    if (command == nullptr) {
      return UsageError{
          Suggested(Tr("unknown command '{0}'"), Tr("unknown command '{0}'; did you mean '{1}'?"),
                    word, Nearest(word, names)),
          ""};
    }
  }
  return std::nullopt;
}

std::string UsageMessage(const CLI::ParseError& error) {
  const std::string what = error.what();
  std::smatch m;
  static const std::regex required(R"(^(\S+) is required$)");
  static const std::regex needs_value(R"(^(\S+): \d+ required \S+ missing$)");
  static const std::regex extras(R"(^The following arguments? (?:was|were) not expected: (.*)$)");
  if (std::regex_match(what, m, required)) {
    if (m[1] == "A") return Tr("a command is required");
    return Fill(Tr("missing argument {0}"), {m[1].str()});
  }
  // This text has a space before "is", so the first pattern, which allows one word there, does not
  // match it.
  if (what == "A subcommand is required") return Tr("a command is required");
  if (std::regex_match(what, m, needs_value))
    return Fill(Tr("option '{0}' needs a value"), {m[1].str()});
  if (std::regex_match(what, m, extras)) {
    // CLI11 lists them last first.
    std::vector<std::string> words;
    std::istringstream in(m[1].str());
    // Inserting at the front turns the list round again, so words.front() is the unexpected word
    // that was typed first.
    for (std::string w; in >> w;) words.insert(words.begin(), w);
    return Fill(Tr("unexpected argument '{0}'"), {words.empty() ? m[1].str() : words.front()});
  }
  return what;
}

CLI::Validator NumberIn(long min, long max) {
  return CLI::Validator(
      [min, max](std::string& value) -> std::string {
        long number = 0;
        const char* end = value.data() + value.size();
        auto [ptr, ec] = std::from_chars(value.data(), end, number);
        // from_chars stops at the first character that is no digit, so "12x" ends before `end` and
        // is refused here. A number too large for a long is read to its end and goes on to the
        // range message below.
        if (value.empty() || ec == std::errc::invalid_argument || ptr != end)
          return Fill(Tr("'{0}' is not a number"), {value});
        if (ec == std::errc::result_out_of_range || number < min || number > max) {
          return Fill(Tr("{0} is not between {1} and {2}"),
                      {value, std::to_string(min), std::to_string(max)});
        }
        // An empty string tells CLI11 that the value is valid.
        return {};
      },
      "");
}

std::string TryHelp(const std::string& command) {
  const std::string program = command.empty() ? "orvell-convert" : "orvell-convert " + command;
  return Fill(Tr("Try '{0} --help' for more information."), {program});
}

}  // namespace orvell::app
