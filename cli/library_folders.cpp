/*
 * Checks the folders a command is given and words each refusal on the error stream. ResolveSource
 * tests the path as typed, then works on its absolute form to find the database inside it.
 * CheckTarget leaves the judgement to CheckTargetFolder and turns the mistake it names into a
 * message. Both return false only after printing something, so a caller just has to choose its
 * exit status.
 */
#include "cli/library_folders.h"

#include <filesystem>
#include <system_error>

#include "base/unicode.h"
#include "cli/i18n.h"
#include "source/source_paths.h"

namespace orvell::app {
namespace fs = std::filesystem;

void PrintError(std::ostream& err, const std::string& message) {
  err << "orvell-convert: " << message << '\n';
}

bool ResolveSource(const std::u16string& source, std::ostream& err, CliSource& out) {
  std::error_code ec;
  fs::path folder = PathFromText(source);
  // The overloads taking `ec` don't throw: a path that cannot be examined comes back as false and
  // is reported as not found.
  if (source.empty() || !fs::exists(folder, ec)) {
    PrintError(err, std::string(Tr("source folder not found: ")) + ToUtf8(source));
    return false;
  }
  if (!fs::is_directory(folder, ec)) {
    PrintError(err, std::string(Tr("the source is not a folder: ")) + ToUtf8(source));
    return false;
  }
  const std::u16string dir = AbsoluteFolder(source);
  fs::path database = FindIgnoringCase(PathFromText(dir), u"pim.mdb");
  // Asking for a regular file, not mere existence, also refuses a directory that happens to be
  // called pim.mdb.
  if (!fs::is_regular_file(database, ec)) {
    PrintError(err, Fill(Tr("no database file pim.mdb in {0}"), {ToUtf8(dir)}));
    // A second line follows only for the two mistakes that lead to a library to suggest; otherwise
    // the first message stands alone.
    const FolderCheck meant = CheckSourceFolder(dir);
    if (meant.mistake == FolderMistake::SourceIsPageFolder) {
      PrintError(err, Fill(Tr("{0} is the chm/ folder of a source library; choose the folder "
                              "above it: {1}"),
                           {ToUtf8(dir), ToUtf8(meant.meant)}));
    } else if (meant.mistake == FolderMistake::SourceHoldsLibrary) {
      PrintError(err, Fill(Tr("{0} holds one source library: choose {1}"),
                           {ToUtf8(dir), ToUtf8(meant.meant)}));
    }
    return false;
  }
  // `out` is filled only once every check has passed, so a failed call leaves the caller's struct
  // as it was.
  out.dir = dir;
  out.database = TextFromPath(database);
  return true;
}

bool CheckTarget(const std::u16string& source_dir, const std::u16string& target,
                 std::ostream& err) {
  const FolderCheck wrong = CheckTargetFolder(source_dir, target);
  const std::string chosen = ToUtf8(target), meant = ToUtf8(wrong.meant);
  switch (wrong.mistake) {
    case FolderMistake::None:
      return true;
    case FolderMistake::TargetIsSource:
      PrintError(err, Fill(Tr("the target folder is the source folder: {0}; choose the target "
                              "reader's folder"),
                           {chosen}));
      break;
    case FolderMistake::TargetIsABook:
      PrintError(err, Fill(Tr("{0} is one book's folder of a target library; choose the "
                              "target reader's folder: {1}"),
                           {chosen, meant}));
      break;
    case FolderMistake::TargetIsBookFolder:
      PrintError(err, Fill(Tr("{0} is the book/ folder of a target library; choose the folder "
                              "above it: {1}"),
                           {chosen, meant}));
      break;
    // Any mistake without a case of its own gets this wording.
    default:
      PrintError(err, Fill(Tr("the target folder is inside the source folder: {0}; choose the "
                              "target reader's folder"),
                           {chosen}));
      break;
  }
  return false;
}

}  // namespace orvell::app
