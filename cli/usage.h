// Usage errors that say what was wrong and what was probably meant: an
// unknown command or option with the nearest known one, a value that is not
// a number, a missing argument. Every text goes through Tr (cli_i18n.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class ParseError;
class Validator;
}  // namespace CLI

namespace orvell::app {

// The number of single-character insertions, deletions, substitutions and
// swaps of two neighbours that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The candidate nearest to `word`: one that starts with it, or one at most
// two edits away (at most a third of the word's length for short words);
// for a word of one or two letters (dashes aside) only the same word in
// another letter case. nullopt when none is that near. Ties go to the first
// candidate.
std::optional<std::string> Nearest(std::string_view word,
                                   const std::vector<std::string>& candidates);

struct UsageError {
  std::string message;  // e.g. "unknown command 'conver'; did you mean 'convert'?"
  std::string command;  // the command whose help to point at ("" for the program's)
};

// Walks the arguments (without the program's name) before CLI11 parses
// them: each word that stands where a command is expected must name one of
// `app`'s subcommands, and each option must be one of the command's or the
// program's. Values of options and the arguments of a command are left to
// CLI11. nullopt when every word is known.
std::optional<UsageError> CheckWords(const CLI::App& app, const std::vector<std::string>& args);

// CLI11's error in the user's language ("missing argument TARGET", "option
// '--book' needs a value", "unexpected argument 'x'"); a validator's message
// (NumberIn) comes through as it is.
std::string UsageMessage(const CLI::ParseError& error);

// A validator for a whole number from `min` to `max`: "'abc' is not a
// number", "0 is not between 1 and 256".
CLI::Validator NumberIn(long min, long max);

// "Try 'orvell-convert COMMAND --help' for more information."
std::string TryHelp(const std::string& command);

}  // namespace orvell::app
