/*
 * Checks the edit distance and the choice of a suggestion against tables of words, without
 * building a CLI11 parser.
 */
#include "cli/usage.h"

#include <gtest/gtest.h>

namespace orvell::app {
namespace {

TEST(CliUsage, EditDistance) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t distance;
  };
  // "cnovert" and "lsit" reach 1 only because a swap of neighbours is one edit; "abc" to "cab"
  // takes 2, as the c moves past two letters.
  const Case cases[] = {
      {"convert", "convert", 0}, {"conver", "convert", 1},  {"cnovert", "convert", 1},
      {"--job", "--jobs", 1},    {"lsit", "list", 1},       {"", "list", 4},
      {"frobnicate", "list", 8}, {"inspcet", "inspect", 1}, {"abc", "cab", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
}

TEST(CliUsage, NearestNamesACloseOrLongerCandidateOnly) {
  const std::vector<std::string> commands = {"list", "convert", "inspect"};
  const std::vector<std::string> options = {"--book", "--jobs", "-j", "--codepage", "--help"};
  struct Case {
    const char* word;
    const std::vector<std::string>& candidates;
    std::optional<std::string> nearest;
  };
  // "in" is a prefix long enough to find "inspect", while "i" is not. "--books" is longer than
  // "--book", so it is found by its distance of 1 and not as a prefix.
  const Case cases[] = {
      {"conver", commands, "convert"}, {"convret", commands, "convert"},
      {"lst", commands, "list"},       {"in", commands, "inspect"},
      {"i", commands, std::nullopt},   {"frobnicate", commands, std::nullopt},
      {"x", commands, std::nullopt},   {"--job", options, "--jobs"},
      {"--books", options, "--book"},  {"--code", options, "--codepage"},
      {"--hlep", options, "--help"},   {"--verbose", options, std::nullopt},
      {"--", options, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Nearest(c.word, c.candidates), c.nearest) << c.word;
}

}  // namespace
}  // namespace orvell::app
