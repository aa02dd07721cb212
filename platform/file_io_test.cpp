#include "platform/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/test_files.h"
#include "base/test_scratch_dir.h"
#include "base/unicode.h"

namespace orvell {
namespace {
namespace fs = std::filesystem;

using namespace test_files;

// Records the flushes and renames of one test.
struct WatchSteps {
  std::vector<std::pair<FileSyncStep, fs::path>> steps;
  WatchSteps() {
    SetFileSyncWatcher(
        [this](FileSyncStep step, const fs::path& p) { steps.emplace_back(step, p); });
  }
  ~WatchSteps() { SetFileSyncWatcher({}); }
};

TEST(FileError, NamesWhatThePathAndTheReason) {
  const FileError e("Cannot write file", "/t/book.json", ENOSPC);
  EXPECT_STREQ(e.what(), "Cannot write file \"/t/book.json\". No space left on device");
  EXPECT_EQ(e.error(), ENOSPC);
  EXPECT_TRUE(IsNoSpaceError(ENOSPC));
  EXPECT_TRUE(IsNoSpaceError(EDQUOT));
  EXPECT_FALSE(IsNoSpaceError(EACCES));
}

// The working copy is flushed as asked, with its permission bits; a rename
// of it to its file (plain, exchanged or refusing to replace) is told once
// done, and an exchange leaves the replaced file under the copy's name.
TEST(WorkingCopy, FlushedThenRenamedOrExchanged) {
  ScratchDir dir;
  const fs::path file = dir / "book.json";
  const fs::path copy = WorkingCopyName(file);
  WriteBytes(file, "old");
  for (const bool whole : {false, true}) {
    WatchSteps watch;
    WriteWorkingCopy(copy, whole ? "new2" : "new", 0640, whole);
    ASSERT_EQ(whole ? ExchangeFiles(copy, file) : RenameOver(copy, file), 0);
    EXPECT_EQ(ReadBytes(file), whole ? "new2" : "new");
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0640));
    ASSERT_EQ(watch.steps.size(), 2u);
    EXPECT_EQ(watch.steps[0].first, whole ? FileSyncStep::FileSystem : FileSyncStep::File);
    EXPECT_EQ(watch.steps[0].second, copy);
    EXPECT_EQ(watch.steps[1], std::make_pair(FileSyncStep::Rename, file));
  }
  EXPECT_EQ(ReadBytes(copy), "new");  // what the exchange replaced
  WriteWorkingCopy(copy, "other", 0, false);
  EXPECT_EQ(RenameNoReplace(copy, file), EEXIST);
  EXPECT_EQ(ReadBytes(file), "new2");
}

TEST(WorkingCopy, AFailedWriteLeavesNoCopy) {
  ScratchDir dir;
  const fs::path file = dir / "book.json";
  WriteBytes(file, "old");
  SetFileFaultInjector(
      [](FileFaultStep step, const fs::path&) { return step == FileFaultStep::Write ? EIO : 0; });
  try {
    WriteWorkingCopy(WorkingCopyName(file), "new", 0, false);
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.error(), EIO);
    EXPECT_TRUE(
        std::string(e.what()).starts_with("Cannot write file \"" + WorkingCopyName(file).string()))
        << e.what();
  }
  SetFileFaultInjector({});
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"book.json"});
  try {
    WriteWorkingCopy(dir / "missing" / "book.json.part-1", "new", 0, false);
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.error(), ENOENT);
  }
}

// Reads and writes at an offset leave the descriptor's own offset alone; a
// read past the end gives what there is, a failed one says why.
TEST(FileAtOffsets, ReadWriteResizeAndKind) {
  ScratchDir dir;
  const fs::path file = dir / "data";
  EXPECT_EQ(OpenForReadingAndWriting(file, /*create_new=*/false), -1);
  EXPECT_EQ(errno, ENOENT);
  const int fd = OpenForReadingAndWriting(file, /*create_new=*/true);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(OpenForReadingAndWriting(file, /*create_new=*/true), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(KindOfFile(fd), FileKind::Regular);

  std::size_t written = 0;
  EXPECT_EQ(WriteFullyAt(fd, "world", 5, 6, &written), 0);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(WriteFullyAt(fd, "hello ", 6, 0), 0);
  EXPECT_EQ(FileSize(fd), 11);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  char buffer[16] = {};
  int error = -1;
  EXPECT_EQ(ReadFullyAt(fd, buffer, sizeof buffer, 6, &error), 5u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(ResizeFile(fd, 5), 0);
  EXPECT_EQ(ReadBytes(file), "hello");
  EXPECT_EQ(ResizeFile(fd, 7), 0);
  EXPECT_EQ(ReadBytes(file), std::string("hello\0\0", 7));
  EXPECT_EQ(CloseFile(fd), 0);

  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(KindOfFile(folder), FileKind::Other);
  EXPECT_EQ(ReadFullyAt(folder, buffer, sizeof buffer, 0, &error), 0u);
  EXPECT_EQ(error, EISDIR);
  CloseFile(folder);
  EXPECT_EQ(FileSize(folder), -1);
  EXPECT_EQ(KindOfFile(folder), FileKind::Unknown);
}

// A write that fails part of the way (the file may not grow past 10 bytes)
// says why; an appended file is cut back to what it held, an overwritten
// one is left to the caller (who removes it).
TEST(WriteAndCloseFile, AFailedAppendIsCutBack) {
  struct Case {
    bool append;
    std::string left;
  };
  for (const Case& c : {Case{true, "head"}, Case{false, "0123456789"}}) {
    ScratchDir dir;
    const fs::path file = dir / "log.txt";
    WriteBytes(file, "head");
    // In a child of its own, whose file size limit goes with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{10, 10};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
      const int fd = OpenForWriting(file.string(), c.append);
      if (fd < 0) ::_exit(3);
      ::_exit(WriteAndCloseFile(fd, "0123456789abcdefghij", c.append) == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.append << " " << status;
    EXPECT_EQ(ReadBytes(file), c.left) << c.append;
  }
}

// A copy of a process that has ended goes, one of a running process stays.
// An append reaches an existing file only, flushed; the tail of an open file
// is read as the file is now, also after its name went to another file.
// What the catalog's commit appends to the copy it holds: at the file's end,
// flushed, also once the file has lost its name.
TEST(HeldFile, AppendsToTheFileItHoldsAndItsTailCanBeRead) {
  ScratchDir dir;
  const fs::path file = dir.path() / "book.json";
  WriteBytes(file, "head");
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  HeldFile held(::open(file.c_str(), O_RDWR | O_CLOEXEC), file);
  ASSERT_TRUE(held.is_open());
  WatchSteps watch;
  EXPECT_EQ(held.Append("+tail"), 0);
  EXPECT_EQ(ReadBytes(file), "head+tail");
  ASSERT_EQ(watch.steps.size(), 1u);
  EXPECT_EQ(watch.steps[0].first, FileSyncStep::File);
  EXPECT_EQ(BytesFrom(fd, 4), "+tail");
  EXPECT_EQ(BytesFrom(fd, 9), "");
  EXPECT_EQ(BytesFrom(fd, 20), "");
  fs::rename(file, dir.path() / "old");
  WriteBytes(file, "new");
  EXPECT_EQ(held.Append("!"), 0);
  EXPECT_EQ(BytesFrom(fd, 9), "!");
  EXPECT_EQ(ReadBytes(file), "new");
  ::close(fd);
}

TEST(RemoveStaleWorkingCopies, OnlyThoseOfEndedProcesses) {
  ScratchDir dir;
  const fs::path file = dir / "book.json";
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string mine = WorkingCopyName(file).filename();
  const std::string parent = "book.json.part-" + std::to_string(::getppid());
  for (const std::string& name :
       {std::string("book.json"), std::string("book.json.part"),
        "book.json.part-" + std::to_string(ended), mine, parent, std::string("book.json.part-12x"),
        std::string("other.json.part-1")}) {
    WriteBytes(dir / name, "x");
  }
  RemoveStaleWorkingCopies(file);
  std::vector<std::string> left = {"book.json", "book.json.part-12x", mine, parent,
                                   "other.json.part-1"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Names(dir.path()), left);
}

// ForceDir on a scratch folder.
class ForceDirOnDisk : public ::testing::Test {
 protected:
  std::u16string Root() const { return TextFromPath(root_); }
  ScratchDir scratch_{"orvell_folders"};
  const fs::path& root_ = scratch_.path();
};

TEST_F(ForceDirOnDisk, CreatesParents) {
  ForceDir(Root() + u"/a/b/c", false);
  EXPECT_TRUE(fs::is_directory(root_ / "a/b/c"));
  ForceDir(Root() + u"/a/b/c", false);  // existing: nothing happens
  EXPECT_TRUE(fs::is_directory(root_ / "a/b/c"));
}

TEST_F(ForceDirOnDisk, WithFileFlagCreatesOnlyTheFolder) {
  ForceDir(Root() + u"/book/第1章.txt", true);
  EXPECT_TRUE(fs::is_directory(root_ / "book"));
  EXPECT_FALSE(fs::exists(PathFromText(Root() + u"/book/第1章.txt")));
}

// On Linux "\" is a character of a name: ForceDir makes the folder that
// every other step names, never a chain of folders.
TEST_F(ForceDirOnDisk, TakesBackslashAsPartOfTheName) {
  struct Case {
    const char* name;
    std::u16string path;
    bool is_file;
    std::string made;      // under root_
    std::string not_made;  // what "\" as a separator would have made
  } cases[] = {
      {"folder", u"/we\\ird/book/", false, "we\\ird/book", "we"},
      {"trailing backslash", u"/x\\y\\", false, "x\\y\\", "x"},
      {"file flag", u"/p\\q/file.txt", true, "p\\q", "p"},
      {"file flag, backslash in the file name", u"/r/s\\file.txt", true, "r", "r/s"},
  };
  for (const Case& c : cases) {
    ForceDir(Root() + c.path, c.is_file);
    EXPECT_TRUE(fs::is_directory(root_ / c.made)) << c.name;
    EXPECT_FALSE(fs::exists(root_ / c.not_made)) << c.name;
  }
  EXPECT_FALSE(fs::exists(root_ / "r/s\\file.txt"));
}

TEST_F(ForceDirOnDisk, RelativeToWorkingDirectory) {
  const fs::path saved = fs::current_path();
  fs::current_path(root_);
  ForceDir(u"rel/sub", false);
  fs::current_path(saved);
  EXPECT_TRUE(fs::is_directory(root_ / "rel/sub"));
}

TEST(ForceDir, EmptyPathThrows) {
  EXPECT_THROW(ForceDir(u"", false), CreateFolderError);
  EXPECT_THROW(ForceDir(u"", true), CreateFolderError);
}

}  // namespace
}  // namespace orvell
