/*
 * Checks ProgramPath against the test binary itself, and SetEnvironmentIfUnset on a variable that
 * is unset before and after, so an inherited value cannot sway the result.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvell {
namespace {

// The test program is the running executable.
TEST(ProgramPath, IsThisTestProgram) {
  const std::filesystem::path program = ProgramPath();
  ASSERT_FALSE(program.empty());
  EXPECT_TRUE(program.is_absolute()) << program;
  // Ties the test to the executable's file name: building it under another name fails here.
  EXPECT_EQ(program.filename(), "platform_test");
  EXPECT_TRUE(std::filesystem::is_regular_file(program)) << program;
}

TEST(ProcessEnvironment, AValueAlreadySetStays) {
  const char* name = "ORVELL_PLATFORM_TEST_VARIABLE";
  ::unsetenv(name);
  SetEnvironmentIfUnset(name, "first");
  ASSERT_NE(std::getenv(name), nullptr);
  EXPECT_EQ(std::string(std::getenv(name)), "first");
  SetEnvironmentIfUnset(name, "second");
  EXPECT_EQ(std::string(std::getenv(name)), "first");
  ::unsetenv(name);
}

}  // namespace
}  // namespace orvell
