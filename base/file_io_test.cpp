/*
 * Checks file replacement, appending and the removal of leftover working copies against real files
 * in a scratch folder. Besides the resulting bytes, WatchSteps records which flushes and renames
 * took place and in what order, since that order cannot be seen in the files afterwards. The small
 * helpers read and write bytes without the functions under test, and Names shows whether a working
 * copy was left behind.
 */
#include "base/file_io.h"

#include <fcntl.h>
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

#include "base/test_scratch_dir.h"

namespace orvell {
namespace {
namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file when this
// returns.
void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  // Directory order is unspecified, and the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Records the flushes and renames of one test.
struct WatchSteps {
  std::vector<std::pair<FileSyncStep, fs::path>> steps;
  WatchSteps() {
    // The callback holds this object's address, so the watcher must be cleared before the object
    // goes, which the destructor does.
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

// The copy is flushed before it takes the file's name, and the folder after.
TEST(ReplaceFile, FlushesTheCopyThenRenamesThenFlushesTheFolder) {
  ScratchDir dir;
  const fs::path file = dir / "book.json";
  WriteBytes(file, "old");
  // The first pass flushes the copy alone, the second the whole file system; the other two steps
  // stay the same.
  for (const bool whole : {false, true}) {
    WatchSteps watch;
    ReplaceOptions options;
    options.flush_file_system = whole;
    options.mode = 0640;
    ASSERT_TRUE(ReplaceFile(file, whole ? "new2" : "new", options));
    EXPECT_EQ(ReadBytes(file), whole ? "new2" : "new");
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0640));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"book.json"});
    ASSERT_EQ(watch.steps.size(), 3u);
    EXPECT_EQ(watch.steps[0].first, whole ? FileSyncStep::FileSystem : FileSyncStep::File);
    EXPECT_EQ(watch.steps[0].second, WorkingCopyName(file));
    EXPECT_EQ(watch.steps[1], std::make_pair(FileSyncStep::Rename, file));
    EXPECT_EQ(watch.steps[2], std::make_pair(FileSyncStep::Folder, dir.path()));
  }
}

TEST(ReplaceFile, DeclinedOrFailedLeavesTheFileAndNoCopy) {
  ScratchDir dir;
  const fs::path file = dir / "book.json";
  WriteBytes(file, "old");
  ReplaceOptions decline;
  bool copy_was_there = false;
  // Called when the copy is complete but not yet renamed; returning false drops it and makes
  // ReplaceFile return false.
  decline.before_rename = [&] {
    copy_was_there = ReadBytes(WorkingCopyName(file)) == "new";
    return false;
  };
  EXPECT_FALSE(ReplaceFile(file, "new", decline));
  EXPECT_TRUE(copy_was_there);
  EXPECT_EQ(ReadBytes(file), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"book.json"});

  // The rename fails: a folder stands under the file's name.
  fs::create_directory(dir / "folder.json");
  WriteBytes(dir / "folder.json" / "x", "");
  try {
    ReplaceFile(dir / "folder.json", "new");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    // The message names the working copy, which is the source of the failed rename.
    EXPECT_TRUE(std::string(e.what()).starts_with("Cannot rename file \"" +
                                                  WorkingCopyName(dir / "folder.json").string()))
        << e.what();
  }
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"book.json", "folder.json"}));

  try {
    ReplaceFile(dir / "missing" / "book.json", "new");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.error(), ENOENT);
  }
}

// A copy of a process that has ended goes, one of a running process stays.
// An append reaches an existing file only, flushed; the tail of an open file
// is read as the file is now, also after its name went to another file.
TEST(AppendToFile, AddsToTheFileThatIsThereAndItsTailCanBeRead) {
  ScratchDir dir;
  const fs::path file = dir.path() / "book.json";
  EXPECT_THROW(AppendToFile(file, "x"), FileError);
  EXPECT_FALSE(fs::exists(file));

  WriteBytes(file, "head");
  // Opened before the append, so the reads below show that a descriptor sees bytes added later.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  WatchSteps watch;
  AppendToFile(file, "+tail");
  EXPECT_EQ(ReadBytes(file), "head+tail");
  ASSERT_EQ(watch.steps.size(), 1u);
  EXPECT_EQ(watch.steps[0].first, FileSyncStep::File);
  EXPECT_EQ(BytesFrom(fd, 4), "+tail");
  // Offset 9 is the end of "head+tail" and 20 lies past it; both give an empty string.
  EXPECT_EQ(BytesFrom(fd, 9), "");
  EXPECT_EQ(BytesFrom(fd, 20), "");
  fs::rename(file, dir.path() / "old");
  WriteBytes(file, "new");
  // The descriptor follows the file, not the name: the "!" lands at offset 9 of the renamed file,
  // while the new book.json holds "new".
  AppendToFile(dir.path() / "old", "!");
  EXPECT_EQ(BytesFrom(fd, 9), "!");
  ::close(fd);
}

TEST(RemoveStaleWorkingCopies, OnlyThoseOfEndedProcesses) {
  ScratchDir dir;
  const fs::path file = dir / "book.json";
  const pid_t ended = ::fork();
  // _exit ends the child without running the exit handlers it inherited from the test process. The
  // wait that follows matters too: an unreaped child still holds its process id.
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
  // Gone are the copy of the ended process and the one with no process id; 12x is not a number,
  // the parent still runs, and other.json is another file.
  std::vector<std::string> left = {"book.json", "book.json.part-12x", mine, parent,
                                   "other.json.part-1"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Names(dir.path()), left);
}

}  // namespace
}  // namespace orvell
