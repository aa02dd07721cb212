#include "platform/stderr_redirect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace orvell {
namespace {

std::string Contents(std::FILE* file) {
  std::string text(256, '\0');
  std::rewind(file);
  text.resize(std::fread(text.data(), 1, text.size(), file));
  return text;
}

// What is written while the redirect is on goes into the file, and nothing
// after it: standard error is back.
TEST(StderrRedirect, IntoTheFileUntilRestored) {
  ::testing::internal::CaptureStderr();
  std::FILE* first = std::tmpfile();
  std::FILE* second = std::tmpfile();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  {
    StderrRedirect redirect;
    ASSERT_TRUE(redirect.Start(first));
    std::fprintf(stderr, "one\n");
    // Another Start puts the first back before it redirects again.
    ASSERT_TRUE(redirect.Start(second));
    std::fprintf(stderr, "two\n");
    redirect.Restore();
    std::fprintf(stderr, "three\n");
    ASSERT_TRUE(redirect.Start(second));
    std::fprintf(stderr, "four\n");
  }  // the destructor restores
  std::fprintf(stderr, "five\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "three\nfive\n");
  EXPECT_EQ(Contents(first), "one\n");
  EXPECT_EQ(Contents(second), "two\nfour\n");
  std::fclose(first);
  std::fclose(second);
}

}  // namespace
}  // namespace orvell
