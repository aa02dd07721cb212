/*
 * Checks that a capture collects text written to standard error, limits its size and puts the
 * descriptor back, and that the collected text is condensed correctly. Two tests place a
 * GoogleTest capture around the one under test, to see what still reaches the outer standard
 * error.
 */
#include "source/stderr_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace orvell::app {
namespace {

TEST(StderrCapture, CollectsWhatIsWrittenAndPutsStandardErrorBack) {
  ::testing::internal::CaptureStderr();  // what reaches the real standard error
  std::string captured;
  {
    StderrCapture capture;
    std::fprintf(stderr, "warning: Invalid page buffer detected in mdb_crack_row.\n");
    // A direct write bypasses the stdio stream, so it is collected only if descriptor 2 itself was
    // redirected.
    ASSERT_EQ(::write(STDERR_FILENO, "raw\n", 4), 4);
    captured = capture.Finish();
    EXPECT_EQ(capture.Finish(), "");
  }
  std::fprintf(stderr, "after\n");
  const std::string outside = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(captured, "warning: Invalid page buffer detected in mdb_crack_row.\nraw\n");
  EXPECT_EQ(outside, "after\n");
}

TEST(StderrCapture, DestructorAloneRestores) {
  ::testing::internal::CaptureStderr();
  {
    StderrCapture capture;
    std::fprintf(stderr, "dropped\n");
  }
  std::fprintf(stderr, "kept\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kept\n");
}

TEST(StderrCapture, KeepsAtMostTheFirstBytes) {
  StderrCapture capture;
  const std::string line(1000, 'x');
  // 100 lines of 1001 bytes make 100100 bytes, more than the 65536 that Finish returns.
  for (int i = 0; i < 100; ++i) std::fprintf(stderr, "%s\n", line.c_str());
  const std::string captured = capture.Finish();
  EXPECT_EQ(captured.size(), StderrCapture::kMaxBytes);
}

TEST(DiagnosticSummary, DistinctLinesInOrder) {
  struct Case {
    const char* name;
    std::string captured;
    std::string summary;
  };
  // In "repeats once" the carriage return is trimmed from "b" and the later "a" lines are dropped
  // as already seen.
  const Case cases[] = {
      {"nothing", "", ""},
      {"blank lines", "\n \n", ""},
      {"one line", "Unable to read table MSysObjects\n", "Unable to read table MSysObjects"},
      {"repeats once", "a\na\nb\r\na\n", "a; b"},
      {"no final newline", "a\nb", "a; b"},
      {"more than three", "a\nb\nc\nd\n", "a; b; c, ..."},
  };
  for (const Case& c : cases) EXPECT_EQ(DiagnosticSummary(c.captured), c.summary) << c.name;
}

}  // namespace
}  // namespace orvell::app
