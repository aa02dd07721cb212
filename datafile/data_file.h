// KeyedFile: a keyed container file (layout in data_file_format.h).
//
// The object owns its stream, one entry record per non-blank entry (in file
// order) and a case-insensitive key index (key -> position in that list).
// The entries are scanned once, on the first operation that needs them;
// afterwards every write corrects the records and the index in the same
// step, so the file is never rescanned unless a write failed half way (then
// the next operation scans again).
//
// Writing a new key appends its entry; rewriting a key keeps the entry in
// place and shifts everything behind it when the size changes. The file
// never has holes. Nothing is cached: the data reaches the stream with each
// write.
//
// Failures:
//  - DataFileError "Error DataFile Format": an existing file whose header is
//    not a data file header (also a file shorter than the 8-byte header);
//    the file is left untouched.
//  - BrokenEntryError "Invalid file format.": an entry header that is not
//    one (wrong Id, negative Size or data running past the end of the file),
//    raised by the first operation that needs the index. CheckBroken reports
//    it as true instead.
//  - FileOpenError / FileCreateError (stream.h): the file cannot be opened or
//    created; the message carries the system's reason.
//  - DataFileKeyError: a write under a key that cannot be stored (empty,
//    longer than 35 characters, containing a zero character); nothing is
//    written.
//  - WriteError: moving the tail of the file failed part way; the file may
//    be inconsistent and the index is rebuilt on next use.
//  Absent keys are not errors: -1 from FindKey, the fallback from ReadString
//  and ReadInteger, the current time from ReadUpdateTime.
//
// Thread-safety: every operation holds the object's lock, which is
// re-entrant; so one object may be shared between threads, and a GetValues
// callback may read and write the same object (the catalog upgrade does).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/data_file_format.h"
#include "datafile/stream.h"
#include "hash/hash_table.h"

namespace orvell::datafile {

class DataFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class DataFileKeyError : public DataFileError {
 public:
  using DataFileError::DataFileError;
};
class WriteError : public DataFileError {
 public:
  using DataFileError::DataFileError;
};
class BrokenEntryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kErrorDataFileFormat = "Error DataFile Format";
inline constexpr const char* kInvalidFileFormat = "Invalid file format.";

// Called for each entry of a walk; set `stop` to end the walk after this call.
using EntryCallback = std::function<void(const std::u16string& key, const std::u16string& value,
                                         double update, bool& stop)>;

// One non-blank entry of the file.
struct EntryRecord {
  EntryHeader header;
  int64_t offset = 0;  // position of the entry header; data at offset + 88
  std::u16string key;  // the key field up to its zero unit
};

class KeyedFile {
 public:
  // Opens file_name (see LoadFromFile) unless it is empty; an object made
  // without a name has no file until LoadFromFile.
  explicit KeyedFile(const std::u16string& file_name = {});
  virtual ~KeyedFile() = default;
  KeyedFile(const KeyedFile&) = delete;
  KeyedFile& operator=(const KeyedFile&) = delete;

  // Binds the object to file_name and opens it: an existing file is opened
  // for reading and writing and its header checked; a missing file is
  // created with the 8-byte header. A name beginning with "!MEMORY" gives an
  // empty in-memory file and touches no disk. A stream already open is
  // closed first. Entries are scanned on first use.
  virtual void LoadFromFile(const std::u16string& file_name);
  // The same over a stream of the caller's: with is_new the stream must be
  // empty and receives the file header, otherwise its header is checked.
  // On failure the object is left without a stream.
  virtual void LoadFromStream(std::unique_ptr<Stream> stream, bool is_new = false,
                              const std::u16string& file_name = u"!MEMORY");

  // The open stream, or null. Stays owned by the object.
  Stream* stream() const { return stream_.get(); }

  // True when the entries cannot be scanned: an entry header that is not one,
  // no open file, or a stream that fails to read. Other exceptions (such as
  // std::bad_alloc) pass through.
  bool CheckBroken();
  // Position of the key's entry in file order, -1 when absent.
  int32_t FindKey(std::u16string_view key);
  bool KeyExists(std::u16string_view key);
  int32_t KeyCount();

  // Calls `callback` with each entry in file order, its value read as
  // ReadString reads it.
  void GetValues(const EntryCallback& callback);

  // The entry's update time; the current local time for an absent key.
  double ReadUpdateTime(std::u16string_view key);
  // The data as UTF-16LE text up to its first zero unit (a final odd byte is
  // ignored); fallback for an absent key.
  std::u16string ReadString(std::u16string_view key, const std::u16string& fallback = {});
  // The integer the entry's text holds (text form in value_text.h);
  // fallback when the key is absent or its text does not parse.
  int32_t ReadInteger(std::u16string_view key, int32_t fallback);

  // Stores value's UTF-16LE units and one zero unit under key (appending a
  // new entry or rewriting the existing one in place), stamped with the
  // current local time. True when all of it was written; false when the
  // medium took only part of the header or of the data (a new key is then
  // not stored; a rewritten entry may hold part of the new value).
  bool WriteString(std::u16string_view key, std::u16string_view value);
  // The integer's text (value_text.h), as WriteString stores it.
  void WriteInteger(std::u16string_view key, int32_t value);

  // Empty when what the object knows of its entries is consistent (the
  // invariant written at its fields, as far as it can be checked without
  // reading the file), otherwise what is wrong. For tests and the fuzz
  // target; builds without NDEBUG also assert it after every write.
  std::string CheckInvariant();

 private:
  class Guard;
  struct Lookup {
    int32_t n = -1;
    EntryRecord* record = nullptr;
  };

  // Scans the entries unless already done; raises BrokenEntryError on a
  // broken entry header.
  void ScanEntries();
  void ClearRecords();
  Lookup LookupKey(std::u16string_view key);
  // The entry's data as ReadString reads it.
  std::u16string ReadText(const EntryRecord& record);

  Stream& RequireStream();
  void OpenFileHeader(std::unique_ptr<Stream> stream, bool is_new, bool remove_on_failure);
  std::vector<uint8_t> ReadEntryData(const EntryRecord& record);
  // Reads [from, end of file) into memory.
  std::vector<uint8_t> ReadTail(int64_t from);
  void WriteAt(int64_t position, const std::vector<uint8_t>& bytes);

  // Stores `count` bytes under key; returns the number of data bytes
  // written. A short header write returns the header bytes written and adds
  // nothing; a short data write of a new entry is taken back off the file.
  int32_t WriteData(std::u16string_view key, const void* data, int32_t count);

  // The steps of WriteData. Each requires the guard held, the entries
  // scanned (scanned_) and an open stream. Called as WriteData calls them,
  // they keep the invariant written at the fields below, or clear scanned_
  // when the file can no longer be trusted to match the records; one step
  // alone may leave it for the next to restore (ResizeEntryInFile moves the
  // file, ShiftRecordsBehind the records).

  // A new entry for `header` (whose key is `key`) at the end of the file.
  // Returns the data bytes written, or the header bytes when the header fell
  // short (the part written becomes the trailing fragment). A short data
  // write is cut back off the file; only a whole entry is recorded.
  int32_t AppendEntry(std::u16string_view key, const EntryHeader& header, const void* data);
  // Rewrites the entry `found` in place with `header`, shifting the rest of
  // the file when the size changes. Returns the data bytes written, or the
  // header bytes when the header fell short (then the entries are scanned
  // again on next use). WriteError when moving the tail fails.
  int32_t RewriteEntry(std::u16string_view key, const Lookup& found, const EntryHeader& header,
                       const void* data);
  // Where a new entry goes: drops the trailing fragment while the file still
  // ends with it, otherwise keeps whatever another writer appended. Returns
  // the position, which is then data_end_, file_end_ and the end of the file.
  int64_t DropTrailingFragment();
  // Writes the 88-byte header and then header.size bytes from data at
  // position, in one write; returns the byte count the stream took.
  int64_t WriteEntryAt(int64_t position, const EntryHeader& header, const void* data);
  // Makes the entry at `offset`, old_length bytes long, `delta` bytes longer
  // or shorter by moving everything behind it; the file grows or shrinks by
  // delta. The records and ends are not touched (see ShiftRecordsBehind).
  // On failure clears scanned_ and rethrows.
  void ResizeEntryInFile(int64_t offset, int64_t old_length, int64_t delta);
  // After the file moved by delta behind record `first - 1`: moves the
  // offsets of records first.. and both ends by delta.
  void ShiftRecordsBehind(size_t first, int64_t delta);
  // Adds the record of a whole new entry at the end of the list and index.
  void AddRecord(std::u16string_view key, const EntryHeader& header, int64_t offset);
  // The file no longer matches the records: the next use scans again.
  void ForgetScan() { scanned_ = false; }

  // The open file and what this object knows of its entries.
  //
  // While scanned_ is false, records_, key_index_, data_end_ and file_end_
  // are not trusted (they may be stale or empty); every operation that needs
  // them scans first (ScanEntries), which sets all four. While scanned_
  // is true:
  //  - kFileHeaderSize <= data_end_ <= file_end_ < data_end_ + kEntryHeaderSize.
  //  - records_ lists, in file order, the non-blank entries this object
  //    scanned or wrote, each whole inside [kFileHeaderSize, data_end_). With
  //    one writer they are exactly the non-blank entries there, which follow
  //    each other (and the blank ones) without gap up to data_end_.
  //  - key_index_ maps each key of records_ (case-insensitively) to its last
  //    record's position in records_, and holds no other key.
  //  - [data_end_, file_end_) is a trailing fragment shorter than an entry
  //    header, no entry (found by the scan, or a header write that fell
  //    short); usually it is empty.
  //  - The stream ends at file_end_, unless another object has appended
  //    whole entries to the same file since this one last wrote: new entries
  //    then go behind them (the fragment is only dropped while the file
  //    still ends with it), and they stay unrecorded here until the next
  //    scan, even once they lie before data_end_.
  // A failed scan also leaves scanned_ false, so a broken file raises
  // again on every use.
  std::unique_ptr<Stream> stream_;
  std::u16string file_name_;
  std::vector<std::unique_ptr<EntryRecord>> records_;
  hash::IntegerHashTable key_index_{true};
  bool scanned_ = false;
  // End of the last whole entry this object knows of (scanned or written).
  int64_t data_end_ = kFileHeaderSize;
  // End of the file as this object left it (see above).
  int64_t file_end_ = kFileHeaderSize;

  // The object's lock, held by every operation (Guard).
  std::recursive_mutex mutex_;
};

}  // namespace orvell::datafile
