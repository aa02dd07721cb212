#include "datafile/data_file_merge.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/ascii.h"
#include "datafile/data_file.h"
#include "datafile/data_file_format.h"

namespace orvell::datafile {
namespace {

const uint8_t* Raw(std::string_view image) {
  return reinterpret_cast<const uint8_t*>(image.data());
}

// One entry of an image: where its header starts and how long it is with
// its data.
struct EntrySpan {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Where the entry at `at` ends, or 0 when no whole entry starts there.
std::size_t EntryEnd(std::string_view image, std::size_t at) {
  if (image.size() - at < static_cast<std::size_t>(kEntryHeaderSize)) return 0;
  const EntryHeader header = DecodeEntryHeader(Raw(image) + at);
  if (header.id != kEntryId || header.size < 0) return 0;
  const std::size_t end = at + kEntryHeaderSize + static_cast<std::size_t>(header.size);
  return end <= image.size() ? end : 0;
}

// The entries of a data file image, and the last one of each key.
struct Entries {
  std::string_view image;
  std::vector<EntrySpan> spans;                          // in file order, blank ones too
  std::unordered_map<std::u16string, std::size_t> last;  // lowered key -> index in spans

  // An empty image has no entries. `strict`: a header that is not one
  // raises, as reading the file would; otherwise the scan ends there.
  Entries(std::string_view file_image, bool strict) : image(file_image) {
    if (image.empty()) return;
    if (image.size() < static_cast<std::size_t>(kFileHeaderSize) ||
        (DecodeFixed16(Raw(image)) != kMagic0 && DecodeFixed16(Raw(image) + 2) != kMagic1)) {
      throw DataFileError(kErrorDataFileFormat);
    }
    std::size_t at = kFileHeaderSize;
    while (image.size() - at >= static_cast<std::size_t>(kEntryHeaderSize)) {
      const std::size_t end = EntryEnd(image, at);
      if (end == 0) {
        // A header whose data runs past the end is a fragment only when
        // its writer may still be at it; anything else is broken.
        const EntryHeader header = DecodeEntryHeader(Raw(image) + at);
        if (strict && (header.id != kEntryId || header.size < 0)) {
          throw BrokenEntryError(kInvalidFileFormat);
        }
        break;
      }
      const std::u16string key = KeyOfField(DecodeEntryHeader(Raw(image) + at).key);
      if (!key.empty()) last[AsciiLowerCopy(key)] = spans.size();
      spans.push_back({at, end - at});
      at = end;
    }
  }

  std::string_view Bytes(const EntrySpan& span) const {
    return image.substr(span.offset, span.length);
  }
  // The bytes of the key's last entry; null for a key without one.
  const EntrySpan* Last(const std::u16string& lowered_key) const {
    const auto found = last.find(lowered_key);
    return found == last.end() ? nullptr : &spans[found->second];
  }
  bool SameEntry(const std::u16string& lowered_key, const Entries& other) const {
    const EntrySpan* mine = Last(lowered_key);
    const EntrySpan* theirs = other.Last(lowered_key);
    if (mine == nullptr || theirs == nullptr) return mine == theirs;
    return Bytes(*mine) == other.Bytes(*theirs);
  }
};

}  // namespace

std::size_t WholeEntriesLength(std::string_view image, std::size_t from) {
  std::size_t at = from;
  while (at < image.size()) {
    const std::size_t end = EntryEnd(image, at);
    if (end == 0) break;
    at = end;
  }
  return at - from;
}

bool SameButForUpdateTimes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t header = static_cast<std::size_t>(kFileHeaderSize);
  if (a.size() < header) return a == b;
  if (a.substr(0, header) != b.substr(0, header)) return false;
  std::size_t at = header;
  while (at < a.size()) {
    const std::size_t end = EntryEnd(a, at);
    if (end == 0 || EntryEnd(b, at) != end) return a.substr(at) == b.substr(at);
    const std::size_t update = at + static_cast<std::size_t>(kUpdateOffset);
    const std::size_t after = update + sizeof(double);
    if (a.substr(at, update - at) != b.substr(at, update - at) ||
        a.substr(after, end - after) != b.substr(after, end - after)) {
      return false;
    }
    at = end;
  }
  return true;
}

std::string MergeDataFileChanges(std::string_view base_image, std::string_view ours_image,
                                 std::string_view theirs_image) {
  if (theirs_image.empty()) return std::string(ours_image);
  const Entries base(base_image, false);
  const Entries ours(ours_image, false);
  const Entries theirs(theirs_image, true);

  // Our entries that go over theirs, by the index of theirs' entry they
  // replace; those theirs has no entry for are appended in our order.
  std::unordered_map<std::size_t, const EntrySpan*> replace;
  std::vector<const EntrySpan*> append;
  for (std::size_t i = 0; i < ours.spans.size(); ++i) {
    const EntrySpan& span = ours.spans[i];
    const std::u16string key =
        AsciiLowerCopy(KeyOfField(DecodeEntryHeader(Raw(ours_image) + span.offset).key));
    // Only a key's last entry is its value; blank entries carry none.
    if (key.empty() || ours.last.at(key) != i) continue;
    if (ours.SameEntry(key, base) || !theirs.SameEntry(key, base)) continue;
    const auto found = theirs.last.find(key);
    if (found != theirs.last.end()) {
      replace[found->second] = &span;
    } else {
      append.push_back(&span);
    }
  }

  std::string merged(theirs_image.substr(0, kFileHeaderSize));
  merged.reserve(theirs_image.size() + ours_image.size() / 4);
  for (std::size_t i = 0; i < theirs.spans.size(); ++i) {
    const auto found = replace.find(i);
    merged += found == replace.end() ? theirs.Bytes(theirs.spans[i]) : ours.Bytes(*found->second);
  }
  for (const EntrySpan* span : append) merged += ours.Bytes(*span);
  return merged;
}

}  // namespace orvell::datafile
