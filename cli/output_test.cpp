/*
 * Tests the descriptor buffer alone and then beneath whole commands. Pipes and /dev/full provide
 * real write errors, so the errno kept by the buffer comes from the system. The second test checks
 * what a user would see: the exit status and the text on the error stream.
 */
#include "cli/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "cli/commands.h"
#include "cli/test_locale.h"
#include "import/import_test_util.h"

namespace orvell::app {
namespace {

using namespace orvell::app::testing;

// SIGPIPE ignored for one scope, as the program ignores it.
class NoPipeSignal {
 public:
  // By default SIGPIPE would end the test process at the write; ignored, it lets the write fail
  // with EPIPE instead.
  NoPipeSignal() { previous_ = ::signal(SIGPIPE, SIG_IGN); }
  ~NoPipeSignal() { ::signal(SIGPIPE, previous_); }

 private:
  sighandler_t previous_;
};

TEST(CliOutput, WritesReachTheDescriptorAndAFailureKeepsItsReason) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    FdOutputBuffer buffer(fds[1]);
    std::ostream out(&buffer);
    out << "北巷来信||1002\n" << std::flush;
    EXPECT_TRUE(out);
    EXPECT_EQ(buffer.error(), 0);
  }
  // Zero-filled and larger than the text, so what is read ends in a null for the string
  // comparison.
  char read_back[64] = {};
  // Four characters of 3 bytes in UTF-8, two bars, four digits and a newline: 12 + 2 + 4 + 1 = 19
  // bytes.
  EXPECT_EQ(::read(fds[0], read_back, sizeof read_back), 19);
  EXPECT_STREQ(read_back, "北巷来信||1002\n");
  ::close(fds[1]);

  // A reader that went away: EPIPE.
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  {
    NoPipeSignal no_signal;
    FdOutputBuffer buffer(fds[1]);
    std::ostream out(&buffer);
    out << "line\n" << std::flush;
    // The flush reports the failed write through sync, which puts the stream in its failed state.
    EXPECT_FALSE(out);
    EXPECT_EQ(OutputErrorNumber(out), EPIPE);
  }
  ::close(fds[1]);
  std::ostringstream text;
  EXPECT_EQ(OutputErrorNumber(text), 0);  // not known for other buffers
}

TEST(CliOutput, AFullDiskEndsTheCommandWithAMessageAClosedPipeQuietly) {
  // Every write to this Linux device fails with ENOSPC, which stands for a full disk.
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  struct Case {
    const char* name;
    int fd;
    std::vector<const char*> args;
    std::string err;
  };
  const std::string sample = SampleLibrary().string();
  const Case cases[] = {
      {"list on a full disk",
       full,
       {"list", sample.c_str()},
       "orvell-convert: cannot write to standard output: No space left on device\n"},
      {"help on a full disk",
       full,
       {"--help"},
       "orvell-convert: cannot write to standard output: No space left on device\n"},
      {"list into a closed pipe", fds[1], {"list", sample.c_str()}, ""},
  };
  NoPipeSignal no_signal;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocaleScope scope("C.UTF-8");
    FdOutputBuffer buffer(c.fd);
    std::ostream out(&buffer);
    std::ostringstream err;
    CliStreams io{out, err, false};
    std::vector<const char*> argv = {"orvell-convert"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // All three cases end with the same status; only the message tells a full disk from a closed
    // pipe.
    EXPECT_EQ(RunCommandLine(static_cast<int>(argv.size()), argv.data(), io), kExitFailed);
    EXPECT_EQ(err.str(), c.err);
  }
  ::close(fds[1]);
  ::close(full);
}

}  // namespace
}  // namespace orvell::app
