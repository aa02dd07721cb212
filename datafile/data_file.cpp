#include "datafile/data_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/day_count.h"
#include "base/little_endian.h"
#include "base/unicode.h"
#include "datafile/value_text.h"

namespace orvell::datafile {

namespace {

constexpr std::u16string_view kMemoryPrefix = u"!MEMORY";

void ValidateKey(std::u16string_view key) {
  if (key.empty()) throw DataFileKeyError("Data file key is empty");
  if (key.size() > static_cast<size_t>(kMaxKeyLength)) {
    throw DataFileKeyError("Data file key longer than 35 characters: " + ToUtf8(key));
  }
  if (key.find(u'\0') != std::u16string_view::npos) {
    throw DataFileKeyError("Data file key contains a zero character");
  }
  // A key that hashes to 0 has no place in the key index; writing it would
  // leave an entry that no lookup finds.
  if (hash::HashTable::HashKey(key) == 0) {
    throw DataFileKeyError("Data file key cannot be indexed: " + ToUtf8(key));
  }
}

std::u16string TextOfBytes(const std::vector<uint8_t>& bytes) {
  std::u16string text;
  const size_t units = bytes.size() / 2;  // a final odd byte is ignored
  text.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    const char16_t c = DecodeFixed16(bytes.data() + 2 * i);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

}  // namespace

// Holds the object's lock for one operation.
class KeyedFile::Guard {
 public:
  explicit Guard(KeyedFile& file) : lock_(file.mutex_) {}

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

KeyedFile::KeyedFile(const std::u16string& file_name) {
  // A subclass constructor opens the file itself so that its own
  // LoadFromFile runs; this one only ever runs the base version.
  if (!file_name.empty()) KeyedFile::LoadFromFile(file_name);
}

void KeyedFile::LoadFromFile(const std::u16string& file_name) {
  Guard guard(*this);
  stream_.reset();
  file_name_ = file_name;
  ClearRecords();
  if (std::u16string_view(file_name_).starts_with(kMemoryPrefix)) {
    OpenFileHeader(std::make_unique<MemoryStream>(), true, false);
    return;
  }
  const std::filesystem::path path = PathFromText(file_name_);
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    OpenFileHeader(FileStream::OpenExisting(path), false, false);
  } else {
    OpenFileHeader(FileStream::CreateNew(path), true, true);
  }
}

void KeyedFile::LoadFromStream(std::unique_ptr<Stream> stream, bool is_new,
                               const std::u16string& file_name) {
  Guard guard(*this);
  stream_.reset();
  file_name_ = file_name;
  ClearRecords();
  OpenFileHeader(std::move(stream), is_new, false);
}

void KeyedFile::OpenFileHeader(std::unique_ptr<Stream> stream, bool is_new,
                               bool remove_on_failure) {
  uint8_t header[kFileHeaderSize];
  if (is_new) {
    EncodeFileHeader(header);
    stream->SetSize(0);
    stream->Seek(0);
    if (stream->Write(header, kFileHeaderSize) != kFileHeaderSize) {
      stream.reset();
      // A file we created and could not even stamp would be refused as too
      // short the next time; take it away again.
      if (remove_on_failure) {
        std::error_code ec;
        std::filesystem::remove(PathFromText(file_name_), ec);
      }
      throw WriteError("Cannot write the data file header of \"" + ToUtf8(file_name_) + "\"");
    }
  } else {
    // Refuse before anything is written: a file too short for the header, or
    // whose magic matches in neither unit, may be someone else's data.
    stream->Seek(0);
    if (stream->Size() < kFileHeaderSize ||
        stream->Read(header, kFileHeaderSize) != kFileHeaderSize) {
      throw DataFileError(kErrorDataFileFormat);
    }
    if (DecodeFixed16(header) != kMagic0 && DecodeFixed16(header + 2) != kMagic1) {
      throw DataFileError(kErrorDataFileFormat);
    }
  }
  stream_ = std::move(stream);
  scanned_ = false;
  data_end_ = kFileHeaderSize;
  file_end_ = kFileHeaderSize;
}

Stream& KeyedFile::RequireStream() {
  if (!stream_) throw DataFileError("The data file is not open");
  return *stream_;
}

void KeyedFile::ClearRecords() {
  records_.clear();
  key_index_.Clear();
  scanned_ = false;
}

void KeyedFile::ScanEntries() {
  Guard guard(*this);
  if (scanned_) return;
  Stream& stream = RequireStream();
  ClearRecords();

  const int64_t file_size = stream.Size();
  int64_t position = kFileHeaderSize;
  bool broken = false;
  // Entry headers are read through a window of the file: catalogs hold many
  // small entries, and one large read beats a seek and a read per header.
  constexpr int64_t kWindow = 1 << 20;
  std::vector<uint8_t> window;
  int64_t window_start = 0;
  // A trailing fragment shorter than an entry header is no entry: the scan
  // ends before it and the next new entry is written over it.
  while (file_size - position >= kEntryHeaderSize) {
    if (position < window_start ||
        position + kEntryHeaderSize > window_start + static_cast<int64_t>(window.size())) {
      window_start = position;
      window.resize(static_cast<size_t>(std::min(kWindow, file_size - position)));
      stream.Seek(position);
      window.resize(
          static_cast<size_t>(stream.Read(window.data(), static_cast<int64_t>(window.size()))));
      if (static_cast<int64_t>(window.size()) < kEntryHeaderSize) break;
    }
    const EntryHeader header = DecodeEntryHeader(window.data() + (position - window_start));
    // A negative Size would send the scan back over entries it has read; a
    // Size past the end of the file means the data is not all there.
    if (header.id != kEntryId || header.size < 0 ||
        header.size > file_size - position - kEntryHeaderSize) {
      broken = true;
      break;
    }
    std::u16string key = KeyOfField(header.key);
    if (!key.empty()) {
      auto record = std::make_unique<EntryRecord>();
      record->header = header;
      record->offset = position;
      record->key = key;
      records_.push_back(std::move(record));
      key_index_.Put(key, static_cast<int32_t>(records_.size() - 1));
    }
    position += kEntryHeaderSize + header.size;
  }
  data_end_ = position;
  file_end_ = file_size;
  if (broken) throw BrokenEntryError(kInvalidFileFormat);
  scanned_ = true;
}

KeyedFile::Lookup KeyedFile::LookupKey(std::u16string_view key) {
  Guard guard(*this);
  ScanEntries();
  Lookup result;
  result.n = key_index_.ValueOf(key);
  if (result.n >= 0) result.record = records_[static_cast<size_t>(result.n)].get();
  return result;
}

bool KeyedFile::CheckBroken() {
  // The scan fails on a damaged entry header, on a file that is not open and
  // on a stream that cannot be read: each means the entries cannot be
  // scanned. Anything else (running out of memory above all) says nothing
  // about the file and goes on to the caller.
  try {
    ScanEntries();
    return false;
  } catch (const BrokenEntryError&) {
    return true;
  } catch (const DataFileError&) {
    return true;
  } catch (const StreamError&) {
    return true;
  }
}

int32_t KeyedFile::FindKey(std::u16string_view key) { return LookupKey(key).n; }

bool KeyedFile::KeyExists(std::u16string_view key) { return LookupKey(key).n >= 0; }

int32_t KeyedFile::KeyCount() {
  Guard guard(*this);
  ScanEntries();
  return static_cast<int32_t>(records_.size());
}

void KeyedFile::GetValues(const EntryCallback& callback) {
  Guard guard(*this);
  ScanEntries();
  // A callback may write to this object: rewrites keep every record at its
  // position and appends are not visited. A write that fails part way has
  // the entries scanned again, which may find fewer of them: each position
  // is checked again before use.
  const size_t count = records_.size();
  bool stop = false;
  for (size_t i = 0; i < count && i < records_.size() && !stop; ++i) {
    const EntryRecord& record = *records_[i];
    const std::u16string key = KeyOfField(record.header.key);
    const double update = record.header.update;
    const std::u16string value = ReadText(record);
    callback(key, value, update, stop);
  }
}

double KeyedFile::ReadUpdateTime(std::u16string_view key) {
  Guard guard(*this);
  const Lookup found = LookupKey(key);
  return found.record ? found.record->header.update : NowDayCount();
}

std::vector<uint8_t> KeyedFile::ReadEntryData(const EntryRecord& record) {
  Stream& stream = RequireStream();
  std::vector<uint8_t> bytes(static_cast<size_t>(record.header.size));
  stream.Seek(record.offset + kEntryHeaderSize);
  bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), record.header.size)));
  return bytes;
}

std::u16string KeyedFile::ReadText(const EntryRecord& record) {
  return TextOfBytes(ReadEntryData(record));
}

std::u16string KeyedFile::ReadString(std::u16string_view key, const std::u16string& fallback) {
  Guard guard(*this);
  const Lookup found = LookupKey(key);
  if (!found.record) return fallback;
  return ReadText(*found.record);
}

int32_t KeyedFile::ReadInteger(std::u16string_view key, int32_t fallback) {
  int32_t value = fallback;
  return TextToInteger(ReadString(key, IntegerToText(fallback)), value) ? value : fallback;
}

std::vector<uint8_t> KeyedFile::ReadTail(int64_t from) {
  Stream& stream = RequireStream();
  const int64_t length = stream.Size() - from;
  std::vector<uint8_t> tail;
  if (length <= 0) return tail;
  tail.resize(static_cast<size_t>(length));
  stream.Seek(from);
  if (stream.Read(tail.data(), length) != length) {
    throw WriteError("Cannot read the data file \"" + ToUtf8(file_name_) + "\"");
  }
  return tail;
}

void KeyedFile::WriteAt(int64_t position, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  Stream& stream = RequireStream();
  stream.Seek(position);
  if (stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) !=
      static_cast<int64_t>(bytes.size())) {
    throw WriteError("Cannot write the data file \"" + ToUtf8(file_name_) + "\"");
  }
}

int32_t KeyedFile::WriteData(std::u16string_view key, const void* data, int32_t count) {
  ValidateKey(key);
  Guard guard(*this);
  const Lookup found = LookupKey(key);
  RequireStream();

  EntryHeader header;
  header.id = kEntryId;
  header.key = FieldOfKey(key);
  header.size = count;
  header.update = NowDayCount();

  const int32_t written = found.record == nullptr ? AppendEntry(key, header, data)
                                                  : RewriteEntry(key, found, header, data);
  assert(CheckInvariant().empty());
  return written;
}

int32_t KeyedFile::AppendEntry(std::u16string_view key, const EntryHeader& header,
                               const void* data) {
  const int64_t at = DropTrailingFragment();
  const int64_t total = WriteEntryAt(at, header, data);
  if (total < kEntryHeaderSize) {
    // The part of the header written lies behind data_end_: it is the
    // trailing fragment, dropped by the next append.
    file_end_ = at + total;
    return static_cast<int32_t>(total);
  }
  const int64_t written = total - kEntryHeaderSize;
  if (written != header.size) {
    // The entry would claim more data than the file holds; take it back off.
    RequireStream().SetSize(at);
    return static_cast<int32_t>(written);
  }
  AddRecord(key, header, at);
  data_end_ = at + kEntryHeaderSize + header.size;
  file_end_ = data_end_;
  return static_cast<int32_t>(written);
}

int32_t KeyedFile::RewriteEntry(std::u16string_view key, const Lookup& found,
                                const EntryHeader& header, const void* data) {
  EntryRecord& record = *found.record;
  const int64_t at = record.offset;
  const int64_t delta = static_cast<int64_t>(header.size) - record.header.size;
  if (delta != 0) ResizeEntryInFile(at, kEntryHeaderSize + record.header.size, delta);
  const int64_t total = WriteEntryAt(at, header, data);
  if (total < kEntryHeaderSize) {
    // A partial header leaves an entry that must be scanned again.
    ForgetScan();
    return static_cast<int32_t>(total);
  }
  // A short data write still leaves a whole entry: the file was resized
  // first, so the entry holds header.size bytes, only not all of them new.
  record.header = header;
  record.offset = at;
  record.key = std::u16string(key);
  if (delta != 0) ShiftRecordsBehind(static_cast<size_t>(found.n) + 1, delta);
  return static_cast<int32_t>(total - kEntryHeaderSize);
}

int64_t KeyedFile::DropTrailingFragment() {
  // A new entry goes at the end of the file as it is now: another object
  // may have appended to the shared file since this one scanned it, and
  // those entries are whole. Only a fragment this object knows of (one its
  // scan found, or a header it wrote short) is dropped first, and only
  // while it is still the end of the file, or the new entry would start
  // inside it and the file would no longer scan.
  Stream& stream = RequireStream();
  const int64_t file_size = stream.Size();
  int64_t at = file_size;
  if (file_end_ > data_end_ && file_size == file_end_) {
    stream.SetSize(data_end_);
    at = data_end_;
  }
  data_end_ = at;
  file_end_ = at;
  return at;
}

int64_t KeyedFile::WriteEntryAt(int64_t position, const EntryHeader& header, const void* data) {
  // Header and data go out in one write; a short count up to 88 is a short
  // header write, beyond it a short data write.
  std::vector<uint8_t> entry(static_cast<size_t>(kEntryHeaderSize + header.size));
  EncodeEntryHeader(entry.data(), header);
  if (header.size > 0) {
    std::memcpy(entry.data() + kEntryHeaderSize, data, static_cast<size_t>(header.size));
  }
  Stream& stream = RequireStream();
  stream.Seek(position);
  return stream.Write(entry.data(), static_cast<int64_t>(entry.size()));
}

void KeyedFile::ResizeEntryInFile(int64_t offset, int64_t old_length, int64_t delta) {
  Stream& stream = RequireStream();
  // Reading the tail before resizing lets one sequence serve for growing
  // and for shrinking.
  try {
    const std::vector<uint8_t> tail = ReadTail(offset + old_length);
    stream.SetSize(stream.Size() + delta);
    WriteAt(offset + old_length + delta, tail);
  } catch (...) {
    ForgetScan();
    throw;
  }
}

void KeyedFile::ShiftRecordsBehind(size_t first, int64_t delta) {
  for (size_t i = first; i < records_.size(); ++i) records_[i]->offset += delta;
  data_end_ += delta;
  file_end_ += delta;
}

void KeyedFile::AddRecord(std::u16string_view key, const EntryHeader& header, int64_t offset) {
  auto record = std::make_unique<EntryRecord>();
  record->header = header;
  record->offset = offset;
  record->key = std::u16string(key);
  records_.push_back(std::move(record));
  key_index_.Put(key, static_cast<int32_t>(records_.size() - 1));
}

std::string KeyedFile::CheckInvariant() {
  Guard guard(*this);
  if (!scanned_) return {};  // nothing is trusted until the next scan
  if (data_end_ < kFileHeaderSize) return "data end inside the file header";
  if (file_end_ < data_end_) return "file end before data end";
  if (file_end_ - data_end_ >= kEntryHeaderSize)
    return "trailing fragment as long as an entry header";
  int64_t end = kFileHeaderSize;  // end of the previous record
  int32_t last_of_key = 0;        // records the index finds
  for (size_t i = 0; i < records_.size(); ++i) {
    const EntryRecord& record = *records_[i];
    const std::string where = "record " + std::to_string(i) + ": ";
    if (record.offset < end) return where + "overlaps the one before";
    if (record.header.id != kEntryId) return where + "wrong Id";
    if (record.header.size < 0) return where + "negative Size";
    if (record.key.empty() || record.key != KeyOfField(record.header.key)) {
      return where + "key does not match its key field";
    }
    end = record.offset + kEntryHeaderSize + record.header.size;
    if (end > data_end_) return where + "runs past the data end";
    const int32_t n = key_index_.ValueOf(record.key);
    if (n < static_cast<int32_t>(i) || n >= static_cast<int32_t>(records_.size()) ||
        !hash::HashTable::SameKey(records_[static_cast<size_t>(n)]->key, record.key, true)) {
      return where + "the index does not find the last record of its key";
    }
    if (n == static_cast<int32_t>(i)) ++last_of_key;
  }
  if (key_index_.ItemCount() != last_of_key) return "the index holds keys without a record";
  return {};
}

bool KeyedFile::WriteString(std::u16string_view key, std::u16string_view value) {
  if (value.size() >= static_cast<size_t>(INT32_MAX / 2)) {
    throw DataFileError("Value too large for data file key " + ToUtf8(key));
  }
  // The value's bytes go through a buffer the thread keeps (short of a
  // huge value's): a catalog takes a record a chapter.
  constexpr size_t kKeptLimit = 1 << 16;
  thread_local std::vector<uint8_t> kept;
  std::vector<uint8_t> huge;
  const size_t size = value.size() * 2 + 2;
  std::vector<uint8_t>& bytes = size <= kKeptLimit ? kept : huge;
  bytes.resize(size);
  for (size_t i = 0; i < value.size(); ++i) EncodeFixed16(bytes.data() + 2 * i, value[i]);
  bytes[size - 2] = 0;
  bytes[size - 1] = 0;
  // Only a value stored whole is reported: a short header write adds no
  // entry, and a new entry whose data fell short is taken back off the file.
  return WriteData(key, bytes.data(), static_cast<int32_t>(size)) == static_cast<int32_t>(size);
}

void KeyedFile::WriteInteger(std::u16string_view key, int32_t value) {
  WriteString(key, IntegerToText(value));
}

}  // namespace orvell::datafile
