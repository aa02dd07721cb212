#include "app/catalog_work_copy.h"

#include <chrono>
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

// How often Commit merges again because book.json changed between the merge
// and the rename, before it renames all the same (appends made meanwhile are
// still carried over afterwards).
constexpr int kMaxMerges = 8;
// After a rename over a file that someone else writes to: how often and how
// long Commit waits for the others to close the replaced file, and, where
// that cannot be known, how long the file must stay unchanged before it
// counts as left alone.
constexpr std::chrono::milliseconds kLeaseWait{1};
constexpr int kMaxLeaseWaits = 200;
constexpr std::chrono::milliseconds kQuietWait{2};
constexpr int kMaxQuietWaits = 50;

// The catalog's own errors, with the file they are about.
[[noreturn]] void ThrowNotACatalog(const std::exception& e, const fs::path& file) {
  throw std::runtime_error(std::string(e.what()) + " \"" + file.string() + "\"");
}

// book.json as it is at one moment: its bytes, and the file kept open so
// that what is appended to it after a rename can still be read.
struct CatalogOnDisk {
  std::optional<RegularFile> file;  // open when there is one
  std::string bytes;

  bool present() const { return file && file->IsOpen(); }
  bool SameAs(const CatalogOnDisk& other) const {
    if (present() != other.present()) return false;
    return !present() || (file->device() == other.file->device() &&
                          file->inode() == other.file->inode() && bytes == other.bytes);
  }
  // Where the whole entries of what was read end: a writer may have been in
  // the middle of an append.
  std::size_t WholeEnd() const {
    if (bytes.size() < static_cast<std::size_t>(datafile::kFileHeaderSize)) return bytes.size();
    return datafile::kFileHeaderSize +
           datafile::WholeEntriesLength(bytes, datafile::kFileHeaderSize);
  }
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

// The whole entries appended to `replaced` (still open) beyond what was read
// of it, from `from` on; "" when none.
std::string AppendedSince(const CatalogOnDisk& replaced, std::size_t from) {
  if (!replaced.present()) return {};
  std::string tail = BytesFrom(replaced.file->fd(), from);
  tail.resize(datafile::WholeEntriesLength(tail, 0));
  return tail;
}

// After the rename: whole entries that a writer which opened book.json
// before it appends to the replaced file follow into the new one, as that
// writer would have appended them there. `others_write`: someone was seen
// writing to book.json while the book converted.
void CarryOverAppends(const fs::path& path, const CatalogOnDisk& replaced, bool others_write) {
  if (!replaced.present()) return;
  std::size_t taken = replaced.WholeEnd();
  const auto carry = [&] {
    const std::string appended = AppendedSince(replaced, taken);
    if (appended.empty()) return false;
    AppendToFile(path, appended);
    taken += appended.size();
    return true;
  };
  if (carry()) others_write = true;
  if (!others_write) return;
  // Someone writes to this catalog. The system grants a write lease on the
  // replaced file only once no one else has it open; it has no name any
  // more, so from then on nothing can be appended to it.
  const int fd = replaced.file->fd();
  for (int waits = 0; waits < kMaxLeaseWaits; ++waits) {
    const LeaseResult lease = TakeWriteLease(fd);
    if (lease == LeaseResult::Granted) {
      carry();
      DropLease(fd);
      return;
    }
    if (lease == LeaseResult::Unavailable) break;
    std::this_thread::sleep_for(kLeaseWait);
    carry();
  }
  // Without a lease: watch the replaced file until it stays unchanged.
  for (int waits = 0; waits < kMaxQuietWaits; ++waits) {
    std::this_thread::sleep_for(kQuietWait);
    if (!carry()) break;
  }
}

}  // namespace

CatalogWorkCopy::CatalogWorkCopy(const std::u16string& book_folder)
    : final_(PathFromText(book_folder + u"book.json")) {
  CatalogOnDisk previous = ReadCatalogOnDisk(final_);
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

void CatalogWorkCopy::Commit() {
  const std::vector<uint8_t>& built = memory_->Bytes();
  const std::string_view ours(reinterpret_cast<const char*>(built.data()), built.size());
  ReplaceOptions options;
  options.mode = mode_;
  options.flush_file_system = true;

  CatalogOnDisk now = ReadCatalogOnDisk(final_);
  // Someone else wrote to book.json while the book converted.
  bool others_write = false;
  for (int merges = 1;; ++merges) {
    std::string merged;
    std::string_view image = ours;
    if (now.bytes != base_) {
      others_write = true;
      try {
        merged = datafile::MergeDataFileChanges(base_, ours, now.bytes);
      } catch (const datafile::EDataFileError& e) {
        ThrowNotACatalog(e, final_);
      } catch (const datafile::EInvalidOperation& e) {
        ThrowNotACatalog(e, final_);
      }
      image = merged;
    }
    std::optional<CatalogOnDisk> before_rename;
    options.before_rename = [&] {
      before_rename = ReadCatalogOnDisk(final_);
      return merges >= kMaxMerges || before_rename->SameAs(now);
    };
    if (ReplaceFile(final_, image, options)) break;
    now = std::move(*before_rename);
  }
  committed_ = true;
  CarryOverAppends(final_, now, others_write);
  RemoveStaleWorkingCopies(final_);
}

}  // namespace orvell::app
