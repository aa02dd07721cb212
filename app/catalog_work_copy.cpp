#include "app/catalog_work_copy.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/source_paths.h"
#include "base/file_io.h"
#include "base/regular_file.h"
#include "base/unicode.h"
#include "datafile/data_file.h"
#include "datafile/data_file_format.h"
#include "datafile/data_file_merge.h"

namespace orvell::app {
namespace fs = std::filesystem;

namespace {

// How often Commit puts a merged catalog in place again because the file it
// displaced was not the one it merged, before it gives up and tells.
constexpr int kMaxRounds = 8;
// A catalog read while another program rewrites it may be cut short (or
// empty, between its truncation and its write): it is read again this often,
// this long apart, before it counts as what the file holds.
constexpr std::chrono::milliseconds kSettleWait{2};
constexpr int kMaxSettleWaits = 50;
// After a rename or an exchange over a file that someone else writes to: how
// often and how long Commit waits for the others to close the replaced file,
// and, where that cannot be known, how long the file must stay unchanged
// before it counts as left alone.
constexpr std::chrono::milliseconds kLeaseWait{1};
constexpr int kMaxLeaseWaits = 200;
constexpr std::chrono::milliseconds kQuietWait{2};
constexpr int kMaxQuietWaits = 50;

// The catalog's own errors, with the file they are about.
[[noreturn]] void ThrowNotACatalog(const std::exception& e, const fs::path& file) {
  throw std::runtime_error(std::string(e.what()) + " \"" + file.string() + "\"");
}

// book.json as it is at one moment: its bytes, and the file kept open so
// that what is written to it after it was replaced can still be read.
struct CatalogOnDisk {
  std::optional<RegularFile> file;  // open when there is one
  std::string bytes;

  bool present() const { return file && file->IsOpen(); }
};

// Reads `path` (a missing one is no catalog). Raises FileError when it is
// there but cannot be read.
CatalogOnDisk ReadCatalogOnDisk(const fs::path& path) {
  CatalogOnDisk disk;
  disk.file.emplace(path);
  RegularFile& file = *disk.file;
  if (file.IsOpen()) {
    if (!file.ReadAll(disk.bytes)) throw FileError("Cannot read file", path, file.error());
  } else if (file.state() == RegularFile::State::NotRegular) {
    throw FileError(FileErrorText("Cannot open file", path, kNotRegularFileReason));
  } else if (file.state() != RegularFile::State::Missing) {
    throw FileError("Cannot open file", path, file.error());
  }
  return disk;
}

// True when `bytes` end on an entry boundary: not cut off in the middle of a
// write. An empty file is not whole where a catalog was before (`had`): a
// program that rewrites the file truncates it first.
bool LooksWhole(std::string_view bytes, bool had) {
  if (bytes.empty()) return !had;
  if (bytes.size() < static_cast<std::size_t>(datafile::kFileHeaderSize)) return false;
  const std::size_t header = static_cast<std::size_t>(datafile::kFileHeaderSize);
  return header + datafile::WholeEntriesLength(bytes, header) == bytes.size();
}

// ReadCatalogOnDisk, read again while what it reads is cut short and keeps
// changing (another program rewriting the file), a tenth of a second at the
// most. `had`: a catalog was there before.
CatalogOnDisk ReadCatalogSettled(const fs::path& path, bool had) {
  CatalogOnDisk disk = ReadCatalogOnDisk(path);
  for (int waits = 0; waits < kMaxSettleWaits; ++waits) {
    if (!disk.present() || LooksWhole(disk.bytes, had)) break;
    std::this_thread::sleep_for(kSettleWait);
    disk = ReadCatalogOnDisk(path);
  }
  return disk;
}

// The bytes of the catalog that Commit has just replaced (it has no name
// any more; `file` is open on it), once no one writes to it: when the system
// grants a write lease no one else has it open. A file that someone else
// holds open unchanged from what was merged (`merged`: the target reader
// reading it) is taken at once unless someone was seen writing to the
// catalog during the book (`others_write`); without leases, it is taken
// once it stays unchanged.
std::string DisplacedBytes(const RegularFile& file, std::string_view merged, bool others_write) {
  const int fd = file.fd();
  for (int waits = 0; waits < kMaxLeaseWaits; ++waits) {
    const LeaseResult lease = TakeWriteLease(fd);
    std::string bytes = BytesFrom(fd, 0);
    if (lease == LeaseResult::Granted) {
      DropLease(fd);
      return bytes;
    }
    if (bytes == merged && (lease == LeaseResult::Unavailable || !others_write)) return bytes;
    if (lease == LeaseResult::Unavailable) break;
    std::this_thread::sleep_for(kLeaseWait);
  }
  std::string bytes = BytesFrom(fd, 0);
  for (int waits = 0; waits < kMaxQuietWaits; ++waits) {
    std::this_thread::sleep_for(kQuietWait);
    std::string again = BytesFrom(fd, 0);
    if (again == bytes && LooksWhole(again, true)) break;
    bytes = std::move(again);
  }
  return bytes;
}

}  // namespace

CatalogWorkCopy::CatalogWorkCopy(const std::u16string& book_folder)
    : final_(PathFromText(book_folder + u"book.json")) {
  CatalogOnDisk previous = ReadCatalogSettled(final_, /*had=*/true);
  if (previous.present()) mode_ = previous.file->mode();
  base_ = std::move(previous.bytes);
  auto stream =
      std::make_unique<datafile::TMemoryStream>(std::vector<uint8_t>(base_.begin(), base_.end()));
  memory_ = stream.get();
  try {
    catalog_.LoadFromStream(std::move(stream), !previous.present());
  } catch (const datafile::EDataFileError& e) {
    ThrowNotACatalog(e, final_);
  } catch (const datafile::EInvalidOperation& e) {
    ThrowNotACatalog(e, final_);
  }
}

std::string CatalogWorkCopy::Merge(std::string_view base, std::string_view ours,
                                   std::string_view theirs) const {
  try {
    return datafile::MergeDataFileChanges(base, ours, theirs);
  } catch (const datafile::EDataFileError& e) {
    ThrowNotACatalog(e, final_);
  } catch (const datafile::EInvalidOperation& e) {
    ThrowNotACatalog(e, final_);
  }
}

bool CatalogWorkCopy::Unchanged() const {
  const std::vector<uint8_t>& built = memory_->Bytes();
  return datafile::SameButForUpdateTimes(
      base_, std::string_view(reinterpret_cast<const char*>(built.data()), built.size()));
}

void CatalogWorkCopy::Commit(const std::function<void()>& before_rename) {
  const std::vector<uint8_t>& built = memory_->Bytes();
  std::string image(reinterpret_cast<const char*>(built.data()), built.size());
  const fs::path copy = WorkingCopyName(final_);

  // What book.json holds now; the import's entries go over it.
  CatalogOnDisk target = ReadCatalogSettled(final_, !base_.empty());
  bool target_there = target.present();
  bool others_write = target.bytes != base_;
  if (others_write) image = Merge(base_, image, target.bytes);

  bool flushed = false;
  bool blind = false;  // renamed without an exchange: what it replaced was not seen whole
  for (int round = 1;; ++round) {
    // The first flush is syncfs: the book's texts, cover and pictures reach
    // the disk with the copy, before any of them or the catalog takes a name.
    WriteWorkingCopy(copy, image, mode_, /*flush_file_system=*/!flushed);
    if (!flushed && before_rename) {
      try {
        before_rename();
      } catch (...) {
        ::unlink(copy.c_str());
        throw;
      }
    }
    flushed = true;

    // Put the copy in place; `replaced` is then open on the catalog it took
    // the name from, if any.
    std::optional<RegularFile> replaced;
    int error;
    if (!target_there) {
      error = RenameNoReplace(copy, final_);
      if (error == EEXIST && round < kMaxRounds) {
        // Another program made a catalog meanwhile: its entries first.
        others_write = true;
        ::unlink(copy.c_str());
        target = ReadCatalogSettled(final_, false);
        target_there = target.present();
        image = Merge({}, image, target.bytes);
        continue;
      }
    } else {
      error = ExchangeFiles(copy, final_);
      if (error == 0) {
        target.file.reset();  // only `replaced` may hold it open, for the lease
        replaced.emplace(copy);
        ::unlink(copy.c_str());
      }
    }
    if (error != 0) {
      if (error != EINVAL && error != ENOSYS && error != EEXIST) {
        ::unlink(copy.c_str());
        throw FileError("Cannot rename file", copy, error);
      }
      // No exchange on this file system: a plain rename, over a file whose
      // last moment before it cannot be seen.
      RenameOver(copy);
      replaced = std::move(target.file);
      blind = true;
    }
    committed_ = true;
    if (!replaced || !replaced->IsOpen()) break;

    // The catalog replaced must be the one merged, else someone saved in
    // between (or was still saving) and their save goes in too.
    const std::string bytes = DisplacedBytes(*replaced, target.bytes, others_write);
    if (bytes == target.bytes) break;
    others_write = true;
    if (bytes.starts_with(target.bytes)) {
      // Entries appended to it meanwhile follow into the new catalog, as
      // their writer would have appended them there.
      std::string appended = bytes.substr(target.bytes.size());
      appended.resize(datafile::WholeEntriesLength(appended, 0));
      if (!appended.empty()) AppendToFile(final_, appended);
      break;
    }
    if (blind || round == kMaxRounds) {
      contended_ = true;
      break;
    }
    std::string merged = Merge(target.bytes, image, bytes);
    // book.json now holds `image`: the next exchange should replace it.
    target.bytes = std::move(image);
    image = std::move(merged);
  }
  if (blind && others_write) contended_ = true;
  const int error = FlushFolder(final_.parent_path());
  if (error != 0) throw FileError("Cannot flush folder", final_.parent_path(), error);
  RemoveStaleWorkingCopies(final_);
}

void CatalogWorkCopy::RenameOver(const fs::path& copy) {
  const int error = orvell::RenameOver(copy, final_);
  if (error != 0) {
    ::unlink(copy.c_str());
    throw FileError("Cannot rename file", copy, error);
  }
  committed_ = true;
}

}  // namespace orvell::app
