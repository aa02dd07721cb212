#include "platform/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "base/test_scratch_dir.h"

namespace fs = std::filesystem;

namespace orvell {
namespace {

class RegularFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (socket_ >= 0) ::close(socket_);
  }
  void Write(const fs::path& p, const std::string& bytes) {
    std::ofstream(root_ / p, std::ios::binary) << bytes;
  }
  std::string Read(const fs::path& p) {
    std::ifstream in(root_ / p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A listening Unix socket bound at `name`.
  void Socket(const char* name) {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (root_ / name).string();
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  // A file opened as `name`: in `state`, open exactly then, and holding
  // `bytes`.
  static void CheckOpened(RegularFile& file, RegularFile::State state, const std::string& bytes,
                          const char* name) {
    EXPECT_EQ(file.state(), state) << name;
    EXPECT_EQ(file.CountsAsMissing(),
              state == RegularFile::State::Missing || state == RegularFile::State::NotRegular)
        << name;
    EXPECT_EQ(file.fd() >= 0, state == RegularFile::State::Open) << name;
    if (file.IsOpen()) {
      std::string read = "stale";
      EXPECT_TRUE(file.ReadAll(read)) << name;
      EXPECT_EQ(read, bytes) << name;
    }
  }
  ScratchDir scratch_{"orvell-regular"};
  const fs::path& root_ = scratch_.path();
  int socket_ = -1;
};

TEST_F(RegularFileTest, OpensOnlyRegularFiles) {
  Write("page.htm", "page bytes");
  Write("empty.htm", "");
  fs::create_directory(root_ / "folder.htm");
  ASSERT_EQ(::mkfifo((root_ / "fifo.htm").c_str(), 0666), 0);  // no writer: must not block
  Socket("socket.htm");
  fs::create_symlink("page.htm", root_ / "link.htm");
  fs::create_symlink("fifo.htm", root_ / "fifo-link.htm");
  using State = RegularFile::State;
  struct Case {
    const char* name;
    State state;
    std::string bytes;
  } cases[] = {
      {"page.htm", State::Open, "page bytes"},  {"empty.htm", State::Open, ""},
      {"link.htm", State::Open, "page bytes"},  {"missing.htm", State::Missing, ""},
      {"missing/page.htm", State::Missing, ""}, {"page.htm/inner.htm", State::Missing, ""},
      {"folder.htm", State::NotRegular, ""},    {"fifo.htm", State::NotRegular, ""},
      {"fifo-link.htm", State::NotRegular, ""}, {"socket.htm", State::NotRegular, ""},
      {"/dev/null", State::NotRegular, ""},
  };
  // Each name by its whole path, and in the folder held open.
  const int folder = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const Case& c : cases) {
    for (bool inFolder : {false, true}) {
      SCOPED_TRACE(inFolder ? "in the folder" : "by path");
      RegularFile file =
          inFolder ? RegularFile(folder, c.name, root_ / c.name, RegularFile::Links::Follow)
                   : RegularFile(root_ / c.name);
      CheckOpened(file, c.state, c.bytes, c.name);
      EXPECT_EQ(file.path(), root_ / c.name);
    }
  }
  ::close(folder);
  EXPECT_EQ(RegularFile(root_ / "missing.htm").error(), ENOENT);
  EXPECT_EQ(RegularFile(root_ / "fifo.htm").error(), 0);
}

// A file checked at its read ends as the check at the open has it: the
// same state, and the same bytes, whatever sits under the name. A FIFO that
// holds bytes and a device that reads as an endless file are not read.
TEST_F(RegularFileTest, CheckAtReadEndsAsTheCheckAtOpen) {
  Write("page.htm", "page bytes");
  Write("empty.htm", "");
  Write("big.htm", std::string(200000, 'b') + "end");  // more than the first read
  Write("just.htm", std::string(65536, 'j'));          // exactly the first read
  fs::create_directory(root_ / "folder.htm");
  ASSERT_EQ(::mkfifo((root_ / "fifo.htm").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((root_ / "full-fifo.htm").c_str(), 0666), 0);
  const int reader = ::open((root_ / "full-fifo.htm").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int writer = ::open((root_ / "full-fifo.htm").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "fifo bytes", 10), 10);
  Socket("socket.htm");
  fs::create_symlink("page.htm", root_ / "link.htm");
  const int folder = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const char* name :
       {"page.htm", "empty.htm", "big.htm", "just.htm", "link.htm", "missing.htm", "folder.htm",
        "fifo.htm", "full-fifo.htm", "socket.htm", "/dev/null", "/dev/zero"}) {
    auto outcome = [&](RegularFile::Check check) {
      RegularFile file(folder, name, root_ / name, RegularFile::Links::Follow, check);
      std::string bytes = "stale";
      bool read = true;
      if (file.IsOpen()) read = file.ReadAll(bytes);
      EXPECT_EQ(file.fd() >= 0, file.IsOpen()) << name;
      return std::make_tuple(file.state(), read, file.IsOpen() ? bytes : "");
    };
    EXPECT_EQ(outcome(RegularFile::Check::AtRead), outcome(RegularFile::Check::AtOpen)) << name;
  }
  // The FIFO's bytes are still there for its own reader.
  char left[16] = {};
  EXPECT_EQ(::read(reader, left, sizeof left), 10);
  ::close(writer);
  ::close(reader);
  ::close(folder);
  // Read again, what turns out no regular file at its read counts as missing.
  const int again = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  RegularFile fifo(again, "fifo.htm", root_ / "fifo.htm", RegularFile::Links::Follow,
                   RegularFile::Check::AtRead);
  ::close(again);
  std::string bytes;
  EXPECT_TRUE(fifo.ReadAll(bytes));
  EXPECT_TRUE(fifo.CountsAsMissing());
  EXPECT_EQ(bytes, "");
}

// A buffer kept from file to file gives each file's bytes, whatever an
// earlier, longer file left in it, and only grows.
TEST_F(RegularFileTest, KeptBufferGivesEachFileItsOwnBytes) {
  Write("long.htm", std::string(100000, 'l') + "end");
  Write("short.htm", "short");
  Write("empty.htm", "");
  const int folder = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  std::string kept;
  for (const char* name : {"long.htm", "short.htm", "empty.htm", "long.htm", "short.htm"}) {
    for (auto check : {RegularFile::Check::AtOpen, RegularFile::Check::AtRead}) {
      RegularFile file(folder, name, root_ / name, RegularFile::Links::Follow, check);
      const std::size_t before = kept.size();
      std::size_t length = 99;
      ASSERT_TRUE(file.ReadInto(kept, length)) << name;
      EXPECT_EQ(std::string_view(kept).substr(0, length), Read(name)) << name;
      EXPECT_GE(kept.size(), before) << name;
    }
  }
  ::close(folder);
}

TEST_F(RegularFileTest, RefusingLinksTellsALinkFromWhatItNames) {
  Write("page.htm", "page bytes");
  fs::create_directory(root_ / "folder.htm");
  ASSERT_EQ(::mkfifo((root_ / "fifo.htm").c_str(), 0666), 0);
  fs::create_symlink("page.htm", root_ / "link.htm");
  fs::create_symlink("fifo.htm", root_ / "fifo-link.htm");
  fs::create_symlink("missing.htm", root_ / "dangling.htm");
  fs::create_symlink("loop-b", root_ / "loop-a");
  fs::create_symlink("loop-a", root_ / "loop-b");
  using State = RegularFile::State;
  const struct {
    const char* name;
    State state;
  } cases[] = {
      {"page.htm", State::Open},         {"missing.htm", State::Missing},
      {"folder.htm", State::NotRegular}, {"fifo.htm", State::NotRegular},
      {"link.htm", State::Link},         {"fifo-link.htm", State::Link},
      {"dangling.htm", State::Link},     {"loop-a", State::Link},
  };
  const int folder = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const auto& c : cases) {
    for (bool inFolder : {false, true}) {
      SCOPED_TRACE(inFolder ? "in the folder" : "by path");
      const RegularFile file =
          inFolder ? RegularFile(folder, c.name, root_ / c.name, RegularFile::Links::Refuse)
                   : RegularFile(root_ / c.name, RegularFile::Links::Refuse);
      EXPECT_EQ(file.state(), c.state) << c.name;
      EXPECT_EQ(file.fd() >= 0, c.state == State::Open) << c.name;
      EXPECT_FALSE(file.CountsAsMissing() && c.state == State::Link) << c.name;
    }
  }
  ::close(folder);
  RegularFile page(root_ / "page.htm", RegularFile::Links::Refuse);
  std::string bytes;
  EXPECT_TRUE(page.ReadAll(bytes));
  EXPECT_EQ(bytes, "page bytes");
}

// ReadAll sizes its buffer from the open's fstat; a file that changes
// between the open and the read is still read to its real end.
TEST_F(RegularFileTest, ReadsToTheEndOfAFileThatChangedSinceTheOpen) {
  const std::string big(150000, 'g');  // grows by more than the first read asks for
  const struct {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"grown", "start", "start and more"},  {"grown a lot", "x", "x" + big},
      {"shrunk", "a longer start", "short"}, {"emptied", "gone", ""},
      {"was empty", "", "now filled"},
  };
  for (const auto& c : cases) {
    Write("changing.htm", c.before);
    RegularFile file(root_ / "changing.htm");
    ASSERT_TRUE(file.IsOpen()) << c.name;
    Write("changing.htm", c.after);  // truncates and rewrites the same file
    std::string bytes;
    EXPECT_TRUE(file.ReadAll(bytes)) << c.name;
    EXPECT_EQ(bytes, c.after) << c.name;
  }
}

TEST_F(RegularFileTest, FailedOpenKeepsTheSystemsError) {
  // A loop of links is there but cannot be opened: a failure, not a missing file.
  fs::create_symlink("loop-b", root_ / "loop-a");
  fs::create_symlink("loop-a", root_ / "loop-b");
  RegularFile file(root_ / "loop-a");
  EXPECT_EQ(file.state(), RegularFile::State::Failed);
  EXPECT_EQ(file.error(), ELOOP);
  EXPECT_FALSE(file.CountsAsMissing());
}

}  // namespace
}  // namespace orvell
