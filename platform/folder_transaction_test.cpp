#include "platform/folder_transaction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_files.h"
#include "base/test_scratch_dir.h"
#include "platform/file_io.h"

namespace orvell {
namespace {
namespace fs = std::filesystem;

using namespace test_files;

// A book folder with a file of every kind under the names a book writes,
// and files outside it that links lead to.
struct HostileFolder {
  ScratchDir root{"orvell-folder-tx"};
  fs::path folder = root / "book";
  fs::path outside = root / "outside.txt";
  fs::path backup = root / "backup.txt";

  HostileFolder() {
    fs::create_directory(folder);
    WriteBytes(outside, "outside");
    WriteBytes(folder / "same.txt", "same");
    WriteBytes(folder / "other.txt", "old bytes");
    fs::create_symlink(outside, folder / "link.txt");
    WriteBytes(folder / "hard.txt", "hard");
    fs::create_hard_link(folder / "hard.txt", backup);
  }
};

TEST(FolderTransaction, NeverWritesThroughALinkAndLeavesSameBytesAlone) {
  HostileFolder h;
  struct Case {
    const char* name;
    FolderTransaction::Written written;
  };
  const Case cases[] = {
      {"same.txt", FolderTransaction::Written::Unchanged},
      {"other.txt", FolderTransaction::Written::Staged},
      {"link.txt", FolderTransaction::Written::Staged},
      {"hard.txt", FolderTransaction::Written::Staged},
      {"new.txt", FolderTransaction::Written::Created},
  };
  struct stat before;
  ASSERT_EQ(::stat((h.folder / "same.txt").c_str(), &before), 0);
  {
    FolderTransaction tx(h.folder);
    for (const Case& c : cases) {
      const std::string bytes = c.name == std::string("same.txt") ? "same" : "new bytes";
      EXPECT_EQ(tx.Write(c.name, bytes), c.written) << c.name;
    }
    // Nothing but the new file is under its name before Install.
    EXPECT_EQ(ReadBytes(h.folder / "other.txt"), "old bytes");
    tx.Install();
    tx.Finish();
  }
  for (const char* name : {"other.txt", "link.txt", "hard.txt", "new.txt"}) {
    EXPECT_EQ(ReadBytes(h.folder / name), "new bytes") << name;
    EXPECT_FALSE(fs::is_symlink(h.folder / name)) << name;
  }
  // The unchanged file was not touched; the outside file and the other name
  // of the hard link keep their bytes; no staged file is left.
  struct stat after;
  ASSERT_EQ(::stat((h.folder / "same.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadBytes(h.outside), "outside");
  EXPECT_EQ(ReadBytes(h.backup), "hard");
  EXPECT_EQ(Names(h.folder),
            (std::vector<std::string>{"hard.txt", "link.txt", "new.txt", "other.txt", "same.txt"}));
}

TEST(FolderTransaction, AFolderThatIsALinkOrAFolderUnderTheNameIsRefused) {
  HostileFolder h;
  fs::create_directory(h.root / "elsewhere");
  fs::create_directory_symlink(h.root / "elsewhere", h.root / "linked");
  try {
    FolderTransaction tx(h.root / "linked");
    ADD_FAILURE() << "a linked folder was opened";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              FileErrorText("Cannot open folder", h.root / "linked", kFolderIsLinkReason));
  }
  fs::create_directory(h.folder / "dir.txt");
  FolderTransaction tx(h.folder);
  EXPECT_THROW(tx.Write("dir.txt", "x"), FileError);
  EXPECT_TRUE(fs::is_empty(h.root / "elsewhere"));
}

// A fault at any step of a book leaves every name with its old bytes and no
// new or staged file behind.
TEST(FolderTransaction, AFaultAtAWriteOrARenameKeepsTheOldFiles) {
  for (const FileFaultStep step : {FileFaultStep::Write, FileFaultStep::Rename}) {
    HostileFolder h;
    const std::vector<std::string> names_before = Names(h.folder);
    SetFileFaultInjector([&](FileFaultStep at, const fs::path& path) {
      return at == step && path.filename() == "hard.txt" ? EIO : 0;
    });
    {
      FolderTransaction tx(h.folder);
      try {
        tx.Write("new.txt", "new bytes");
        tx.Write("other.txt", "new bytes");  // staged, and exchanged before the fault
        tx.Write("hard.txt", "new bytes");
        tx.Install();
        ADD_FAILURE() << "no fault";
      } catch (const FileError& e) {
        EXPECT_EQ(e.error(), EIO);
        EXPECT_NE(std::string(e.what()).find("hard.txt"), std::string::npos) << e.what();
      }
    }  // rolled back
    SetFileFaultInjector({});
    EXPECT_EQ(Names(h.folder), names_before) << static_cast<int>(step);
    EXPECT_EQ(ReadBytes(h.folder / "other.txt"), "old bytes");
    EXPECT_EQ(ReadBytes(h.folder / "hard.txt"), "hard");
    EXPECT_TRUE(fs::is_symlink(h.folder / "link.txt"));
  }
}

TEST(FolderTransaction, ReplacedFilesKeepTheirPermissionsAndStaleStagedFilesGo) {
  HostileFolder h;
  fs::permissions(h.folder / "other.txt", fs::perms(0640));
  {
    FolderTransaction tx(h.folder);
    tx.Write("other.txt", "new bytes");
    tx.Install();
    tx.Finish();
  }
  EXPECT_EQ(fs::status(h.folder / "other.txt").permissions(), fs::perms(0640));

  // A process that no longer runs (pid 0x7ffffff0 is above pid_max) left a
  // staged file; this process's own are left alone.
  WriteBytes(h.folder / ".part-2147483632-0", "stale");
  const std::string mine = ".part-" + std::to_string(::getpid()) + "-999";
  WriteBytes(h.folder / mine, "mine");
  RemoveStaleStagedFiles(h.folder);
  EXPECT_FALSE(fs::exists(h.folder / ".part-2147483632-0"));
  EXPECT_TRUE(fs::exists(h.folder / mine));
}

}  // namespace
}  // namespace orvell
