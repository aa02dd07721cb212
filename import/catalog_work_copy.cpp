#include "import/catalog_work_copy.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/unicode.h"
#include "datafile/data_file.h"
#include "datafile/data_file_format.h"
#include "datafile/data_file_merge.h"
#include "platform/file_io.h"
#include "platform/regular_file.h"
#include "source/source_paths.h"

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

// The bytes of a catalog that Commit has just displaced (it has no name
// any more; `fd` is open on it), once no one writes to it: when the system
// grants a write lease no one else has it open, and when it grants a read
// lease no one else has it open for writing (the target reader reading it).
// Without leases, a file unchanged from what was merged (`merged`) is taken
// at once, and any other once it stays unchanged a moment.
std::string DisplacedBytes(int fd, std::string_view merged) {
  for (int waits = 0; waits < kMaxLeaseWaits; ++waits) {
    LeaseResult lease = TakeWriteLease(fd);
    if (lease == LeaseResult::OthersOpen) lease = TakeReadLease(fd);
    std::string bytes = BytesFrom(fd, 0);
    if (lease == LeaseResult::Granted) {
      DropLease(fd);
      return bytes;
    }
    if (lease == LeaseResult::Unavailable) {
      if (bytes == merged) return bytes;
      break;
    }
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

// A catalog that lost book.json's name in a round of Commit, kept open, and
// what it should hold: when it holds something else, someone saved into it.
struct Displaced {
  std::optional<RegularFile> theirs;  // another program's file
  HeldFile ours;                      // or the copy of an earlier round
  std::string should_hold;

  int fd() const { return theirs ? (theirs->IsOpen() ? theirs->fd() : -1) : ours.fd(); }
};

}  // namespace

CatalogWorkCopy::CatalogWorkCopy(const std::u16string& book_folder)
    : final_(PathFromText(book_folder + u"book.json")) {
  CatalogOnDisk previous = ReadCatalogSettled(final_, /*had=*/true);
  if (previous.present()) mode_ = previous.file->mode();
  base_ = std::move(previous.bytes);
  auto stream =
      std::make_unique<datafile::MemoryStream>(std::vector<uint8_t>(base_.begin(), base_.end()));
  memory_ = stream.get();
  try {
    catalog_.LoadFromStream(std::move(stream), !previous.present());
  } catch (const datafile::DataFileError& e) {
    ThrowNotACatalog(e, final_);
  } catch (const datafile::BrokenEntryError& e) {
    ThrowNotACatalog(e, final_);
  }
}

std::string CatalogWorkCopy::Merge(std::string_view base, std::string_view ours,
                                   std::string_view theirs) const {
  try {
    return datafile::MergeDataFileChanges(base, ours, theirs);
  } catch (const datafile::DataFileError& e) {
    ThrowNotACatalog(e, final_);
  } catch (const datafile::BrokenEntryError& e) {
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
  // The copy that took book.json's name, leased until Commit ends: a
  // program that opens book.json meanwhile waits, so that it never reads a
  // catalog that lacks a save Commit has yet to merge.
  HeldFile in_place;
  for (int round = 1;; ++round) {
    // The first flush is syncfs: the book's texts, cover and pictures reach
    // the disk with the copy, before any of them or the catalog takes a name.
    HeldFile fresh = WriteWorkingCopy(copy, image, mode_, /*flush_file_system=*/!flushed);
    if (!flushed && before_rename) {
      try {
        before_rename();
      } catch (...) {
        RemoveFile(copy);
        throw;
      }
    }
    flushed = true;
    fresh.TakeLease();  // without leases here, Commit works as well, unseen

    std::vector<Displaced> displaced;  // this round's
    int error;
    if (!target_there) {
      error = RenameNoReplace(copy, final_);
      if (error == EEXIST && round < kMaxRounds) {
        // Another program made a catalog meanwhile: its entries first.
        others_write = true;
        RemoveFile(copy);
        target = ReadCatalogSettled(final_, false);
        target_there = target.present();
        image = Merge({}, image, target.bytes);
        continue;
      }
    } else {
      error = ExchangeFiles(copy, final_);
      if (error == 0) {
        target.file.reset();  // only `displaced` may hold it open, for the lease
        if (!in_place.is_open() || !in_place.IsAt(copy)) {
          // Not (only) the copy of the round before: another program's file.
          displaced.push_back({RegularFile(copy), {}, std::move(target.bytes)});
        }
        RemoveFile(copy);
      }
    }
    if (error != 0) {
      if (error != EINVAL && error != ENOSYS && error != EEXIST) {
        RemoveFile(copy);
        throw FileError("Cannot rename file", copy, error);
      }
      // No exchange on this file system: a plain rename, over a file whose
      // last moment before it cannot be seen.
      RenameOver(copy);
      if (target.present())
        displaced.push_back({std::move(target.file), {}, std::move(target.bytes)});
      blind = true;
    }
    committed_ = true;
    if (in_place.is_open()) {
      // The copy of the round before has lost the name (to this exchange,
      // or to a program that renamed its own file over it). Whoever opens it
      // yet, or waits to, finds the catalog that now has the name, and what
      // they write to it is merged like any other save.
      // (A failed rewrite leaves what the check below then finds.)
      in_place.Rewrite(image);
      in_place.DropLease();
      std::string holds = in_place.Bytes();
      displaced.push_back({std::nullopt, std::move(in_place), std::move(holds)});
    }
    in_place = std::move(fresh);

    // A displaced catalog must hold what it should, else someone saved in
    // between (or was still saving) and their save goes in too.
    std::vector<std::pair<const Displaced*, std::string>> saved_into;
    std::string appended;
    bool all_appends = true;
    for (const Displaced& file : displaced) {
      if (file.fd() < 0) continue;
      std::string bytes = DisplacedBytes(file.fd(), file.should_hold);
      if (bytes == file.should_hold) continue;
      others_write = true;
      if (bytes.starts_with(file.should_hold)) {
        std::string tail = bytes.substr(file.should_hold.size());
        tail.resize(datafile::WholeEntriesLength(tail, 0));
        appended += tail;
      } else {
        all_appends = false;
      }
      saved_into.emplace_back(&file, std::move(bytes));
    }
    if (saved_into.empty()) break;
    if (all_appends && in_place.IsAt(final_)) {
      // Entries appended to it meanwhile follow into the new catalog, as
      // their writer would have appended them there.
      const int failed = appended.empty() ? 0 : in_place.Append(appended);
      if (failed != 0) throw FileError("Cannot write file", final_, failed);
      break;
    }
    if (blind || round == kMaxRounds) {
      contended_ = true;
      break;
    }
    std::string merged = image;
    for (const auto& [file, bytes] : saved_into) merged = Merge(file->should_hold, merged, bytes);
    // book.json now holds `image`: the next exchange should replace it.
    target.bytes = std::move(image);
    image = std::move(merged);
  }
  in_place = HeldFile();  // the lease goes: others may open book.json again
  if (blind && others_write) contended_ = true;
  const int error = FlushFolder(final_.parent_path());
  if (error != 0) throw FileError("Cannot flush folder", final_.parent_path(), error);
  RemoveStaleWorkingCopies(final_);
}

void CatalogWorkCopy::RenameOver(const fs::path& copy) {
  const int error = orvell::RenameOver(copy, final_);
  if (error != 0) {
    RemoveFile(copy);
    throw FileError("Cannot rename file", copy, error);
  }
  committed_ = true;
}

}  // namespace orvell::app
