#include "datafile/data_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "base/day_count.h"
#include "base/little_endian.h"
#include "base/unicode.h"
#include "datafile/value_text.h"

namespace orvell::datafile {

namespace {

constexpr std::u16string_view kMemoryPrefix = u"!MEMORY";

void ValidateKey(std::u16string_view key) {
  if (key.empty()) throw EDataFileKeyError("Data file key is empty");
  if (key.size() > static_cast<size_t>(kMaxKeyLength)) {
    throw EDataFileKeyError("Data file key longer than 35 characters: " + ToUtf8(key));
  }
  if (key.find(u'\0') != std::u16string_view::npos) {
    throw EDataFileKeyError("Data file key contains a zero character");
  }
  // A key that hashes to 0 has no place in the key index; writing it would
  // leave an entry that no lookup finds.
  if (hash::HashTable::HashKey(key) == 0) {
    throw EDataFileKeyError("Data file key cannot be indexed: " + ToUtf8(key));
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

std::vector<std::u16string> SplitLines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.push_back(text.substr(start, i - start));
      i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

// Holds the object monitor and then the entry-list lock: the one lock order
// of this class.
class TdvDataFile::Guard {
 public:
  explicit Guard(TdvDataFile& file, bool setFlag = false)
      : monitor_(file.FMonitor), list_(file.FHeadersLock) {
    if (setFlag) file.FLock = true;
  }

 private:
  std::lock_guard<std::recursive_mutex> monitor_;
  std::lock_guard<std::recursive_mutex> list_;
};

TdvDataFile::TdvDataFile(const std::u16string& FileName) {
  // A subclass constructor opens the file itself so that its own
  // LoadFromFile runs; this one only ever runs the base version.
  if (!FileName.empty()) TdvDataFile::LoadFromFile(FileName);
}

TdvDataFile::~TdvDataFile() {
  try {
    CloseStream();
  } catch (...) {
    // A destructor must not throw, and a close that fails here has no one
    // left to report to: every write reached the stream when it was made.
  }
}

void TdvDataFile::LockFile(bool SetFlag) {
  FMonitor.lock();
  if (SetFlag) FLock = true;
}

void TdvDataFile::UnlockFile() { FMonitor.unlock(); }

void TdvDataFile::LoadFromFile(const std::u16string& FileName) {
  Guard guard(*this);
  FFile.reset();
  FFileName = FileName;
  ClearHeaders();
  OpenStream();
}

void TdvDataFile::LoadFromStream(std::unique_ptr<TStream> stream, bool isNew,
                                 const std::u16string& FileName) {
  Guard guard(*this);
  FFile.reset();
  FFileName = FileName;
  ClearHeaders();
  OpenFileHeader(std::move(stream), isNew, false);
}

TStream* TdvDataFile::OpenStream() {
  Guard guard(*this);
  if (FFile) return FFile.get();
  if (std::u16string_view(FFileName).starts_with(kMemoryPrefix)) {
    OpenFileHeader(std::make_unique<TMemoryStream>(), true, false);
    return FFile.get();
  }
  const std::filesystem::path path = PathFromText(FFileName);
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    OpenFileHeader(TFileStream::OpenExisting(path), false, false);
  } else {
    OpenFileHeader(TFileStream::CreateNew(path), true, true);
  }
  return FFile.get();
}

void TdvDataFile::OpenFileHeader(std::unique_ptr<TStream> stream, bool isNew,
                                 bool removeOnFailure) {
  uint8_t header[kFileHeaderSize];
  if (isNew) {
    EncodeFileHeader(header);
    stream->SetSize(0);
    stream->Seek(0);
    if (stream->Write(header, kFileHeaderSize) != kFileHeaderSize) {
      stream.reset();
      // A file we created and could not even stamp would be refused as too
      // short the next time; take it away again.
      if (removeOnFailure) {
        std::error_code ec;
        std::filesystem::remove(PathFromText(FFileName), ec);
      }
      throw EWriteError("Cannot write the data file header of \"" + ToUtf8(FFileName) + "\"");
    }
    FDataVersion = kFileVersion;
  } else {
    // Refuse before anything is written: a file too short for the header, or
    // whose magic matches in neither unit, may be someone else's data.
    stream->Seek(0);
    if (stream->Size() < kFileHeaderSize ||
        stream->Read(header, kFileHeaderSize) != kFileHeaderSize) {
      throw EDataFileError(kErrorDataFileFormat);
    }
    if (DecodeFixed16(header) != kMagic0 && DecodeFixed16(header + 2) != kMagic1) {
      throw EDataFileError(kErrorDataFileFormat);
    }
    FDataVersion = DecodeInt32(header + 4);
  }
  FFile = std::move(stream);
  FReadHeader = false;
  FDataEnd = kFileHeaderSize;
  FFileEnd = kFileHeaderSize;
}

void TdvDataFile::CloseStream() {
  Guard guard(*this);
  FFile.reset();
  ClearHeaders();
}

TStream& TdvDataFile::RequireStream() {
  if (!FFile) throw EDataFileError("The data file is not open");
  return *FFile;
}

void TdvDataFile::ClearHeaders() {
  std::lock_guard<std::recursive_mutex> list(FHeadersLock);
  FHeaders.clear();
  FKeyHash.Clear();
  FReadHeader = false;
}

bool TdvDataFile::ReadHeaders(bool Force) {
  Guard guard(*this);
  if (FReadHeader && !Force) return true;
  TStream& stream = RequireStream();
  ClearHeaders();

  const int64_t fileSize = stream.Size();
  int64_t position = kFileHeaderSize;
  bool broken = false;
  // Entry headers are read through a window of the file: catalogs hold many
  // small entries, and one large read beats a seek and a read per header.
  constexpr int64_t kWindow = 1 << 20;
  std::vector<uint8_t> window;
  int64_t windowStart = 0;
  // A trailing fragment shorter than an entry header is no entry: the scan
  // ends before it and the next new entry is written over it.
  while (fileSize - position >= kEntryHeaderSize) {
    if (position < windowStart ||
        position + kEntryHeaderSize > windowStart + static_cast<int64_t>(window.size())) {
      windowStart = position;
      window.resize(static_cast<size_t>(std::min(kWindow, fileSize - position)));
      stream.Seek(position);
      window.resize(
          static_cast<size_t>(stream.Read(window.data(), static_cast<int64_t>(window.size()))));
      if (static_cast<int64_t>(window.size()) < kEntryHeaderSize) break;
    }
    const IDataHeader header = DecodeEntryHeader(window.data() + (position - windowStart));
    // A negative Size would send the scan back over entries it has read; a
    // Size past the end of the file means the data is not all there.
    if (header.Id != kEntryId || header.Size < 0 ||
        header.Size > fileSize - position - kEntryHeaderSize) {
      broken = true;
      break;
    }
    std::u16string key = KeyOfField(header.key);
    if (!key.empty()) {
      auto record = std::make_unique<IDataOffset>();
      record->Header = header;
      record->offset = position;
      record->key = key;
      FHeaders.push_back(std::move(record));
      FKeyHash.Put(key, static_cast<int32_t>(FHeaders.size() - 1));
    }
    position += kEntryHeaderSize + header.Size;
  }
  FDataEnd = position;
  FFileEnd = fileSize;
  if (broken) throw EInvalidOperation(kInvalidFileFormat);
  FReadHeader = true;
  return true;
}

TdvDataFile::Lookup TdvDataFile::LookupKey(std::u16string_view Key) {
  Guard guard(*this);
  ReadHeaders();
  Lookup result;
  result.n = FKeyHash.ValueOf(Key);
  if (result.n >= 0) result.record = FHeaders[static_cast<size_t>(result.n)].get();
  return result;
}

bool TdvDataFile::CheckBroken() {
  // The scan fails on a damaged entry header, on a file that is not open and
  // on a stream that cannot be read: each means the entries cannot be
  // scanned. Anything else (running out of memory above all) says nothing
  // about the file and goes on to the caller.
  try {
    ReadHeaders();
    return false;
  } catch (const EInvalidOperation&) {
    return true;
  } catch (const EDataFileError&) {
    return true;
  } catch (const EStreamError&) {
    return true;
  }
}

int32_t TdvDataFile::FindKey(std::u16string_view Key) { return LookupKey(Key).n; }

bool TdvDataFile::KeyExists(std::u16string_view Key) { return LookupKey(Key).n >= 0; }

int32_t TdvDataFile::keyCount() {
  Guard guard(*this);
  ReadHeaders();
  return static_cast<int32_t>(FHeaders.size());
}

void TdvDataFile::GetKeys(const TGetKeysCallBack& CallBack, TGetOrder order) {
  GetValues([&](const std::u16string& key, const std::u16string&, double update,
                bool& stop) { CallBack(key, update, stop); },
            order);
}

void TdvDataFile::GetValues(const TGetValuesCallBack& CallBack, TGetOrder order) {
  Guard guard(*this);
  ReadHeaders();
  const int64_t count = static_cast<int64_t>(FHeaders.size());
  bool stop = false;
  // A callback may write to this object: rewrites keep every record at its
  // position, appends are not visited, and deletions shorten the list (so
  // each position is checked again before use).
  for (int64_t step = 0; step < count && !stop; ++step) {
    const int64_t i = order == GOAsc ? step : count - 1 - step;
    if (i >= static_cast<int64_t>(FHeaders.size())) continue;
    const IDataOffset& record = *FHeaders[static_cast<size_t>(i)];
    const std::u16string key = KeyOfField(record.Header.key);
    const double update = record.Header.Update;
    const std::u16string value = ReadString(&record, std::u16string());
    CallBack(key, value, update, stop);
  }
}

double TdvDataFile::ReadUpdateTime(std::u16string_view Key) {
  Guard guard(*this);
  const Lookup found = LookupKey(Key);
  return found.record ? found.record->Header.Update : NowDayCount();
}

std::vector<uint8_t> TdvDataFile::ReadEntryData(const IDataOffset& record) {
  TStream& stream = RequireStream();
  std::vector<uint8_t> bytes(static_cast<size_t>(record.Header.Size));
  stream.Seek(record.offset + kEntryHeaderSize);
  bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), record.Header.Size)));
  return bytes;
}

int32_t TdvDataFile::ReadData(std::u16string_view Key, std::vector<uint8_t>& data) {
  Guard guard(*this);
  data.clear();
  const Lookup found = LookupKey(Key);
  if (!found.record) return -1;
  data = ReadEntryData(*found.record);
  return static_cast<int32_t>(data.size());
}

int32_t TdvDataFile::ReadStream(pDataOffset pOffset, TStream& Stream) {
  Guard guard(*this);
  if (pOffset == nullptr || pOffset->Header.Size < 0) return -1;
  const std::vector<uint8_t> bytes = ReadEntryData(*pOffset);
  Stream.Seek(0);
  Stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return static_cast<int32_t>(bytes.size());
}

int32_t TdvDataFile::ReadStream(std::u16string_view Key, TStream& Stream) {
  Guard guard(*this);
  const Lookup found = LookupKey(Key);
  if (!found.record) return -1;
  return ReadStream(found.record, Stream);
}

std::u16string TdvDataFile::ReadString(pDataOffset pOffset, const std::u16string& Default) {
  Guard guard(*this);
  if (pOffset == nullptr || pOffset->Header.Size < 0) return Default;
  return TextOfBytes(ReadEntryData(*pOffset));
}

std::u16string TdvDataFile::ReadString(std::u16string_view Key, const std::u16string& Default) {
  Guard guard(*this);
  const Lookup found = LookupKey(Key);
  if (!found.record) return Default;
  return ReadString(found.record, Default);
}

int32_t TdvDataFile::ReadInteger(std::u16string_view key, int32_t Default) {
  int32_t value = Default;
  return TextToInteger(ReadString(key, IntegerToText(Default)), value) ? value : Default;
}

double TdvDataFile::ReadDouble(std::u16string_view key, double Default) {
  double value = Default;
  return TextToDouble(ReadString(key, DoubleToText(Default)), value) ? value : Default;
}

long double TdvDataFile::ReadExtended(std::u16string_view key, long double Default) {
  long double value = Default;
  return TextToExtended(ReadString(key, ExtendedToText(Default)), value) ? value : Default;
}

double TdvDataFile::ReadDateTime(std::u16string_view key, double Default) {
  double value = Default;
  return DayCountFromText(ReadString(key, DayCountToText(Default)), value) ? value : Default;
}

bool TdvDataFile::ReadBoolean(std::u16string_view key, bool Default) {
  bool value = Default;
  return TextToBoolean(ReadString(key, BooleanToText(Default)), value) ? value : Default;
}

void TdvDataFile::ReadStrings(std::u16string_view key, std::vector<std::u16string>& List) {
  List.clear();
  std::vector<uint8_t> bytes;
  if (ReadData(key, bytes) < 0) return;
  std::u16string text;
  const auto has = [&](std::initializer_list<uint8_t> bom) {
    return bytes.size() >= bom.size() && std::equal(bom.begin(), bom.end(), bytes.begin());
  };
  if (has({0xEF, 0xBB, 0xBF})) {
    text = FromUtf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + 3, bytes.size() - 3));
  } else if (has({0xFF, 0xFE}) || has({0xFE, 0xFF})) {
    const bool big = bytes[0] == 0xFE;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text.push_back(big ? DecodeBigEndian16(bytes.data() + i) : DecodeFixed16(bytes.data() + i));
    }
  } else {
    text = FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  List = SplitLines(text);
}

std::vector<uint8_t> TdvDataFile::ReadTail(int64_t from) {
  TStream& stream = RequireStream();
  const int64_t length = stream.Size() - from;
  std::vector<uint8_t> tail;
  if (length <= 0) return tail;
  tail.resize(static_cast<size_t>(length));
  stream.Seek(from);
  if (stream.Read(tail.data(), length) != length) {
    throw EWriteError("Cannot read the data file \"" + ToUtf8(FFileName) + "\"");
  }
  return tail;
}

void TdvDataFile::WriteAt(int64_t position, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  TStream& stream = RequireStream();
  stream.Seek(position);
  if (stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) !=
      static_cast<int64_t>(bytes.size())) {
    throw EWriteError("Cannot write the data file \"" + ToUtf8(FFileName) + "\"");
  }
}

int32_t TdvDataFile::WriteData(std::u16string_view key, const void* pBuf, int32_t Count,
                               TDvFileTimeMode TimeMode) {
  ValidateKey(key);
  if (Count < 0 || (Count > 0 && pBuf == nullptr)) {
    throw EDataFileError("Invalid data for data file key " + ToUtf8(key));
  }
  Guard guard(*this, true);
  const Lookup found = LookupKey(key);
  RequireStream();

  IDataHeader header;
  header.Id = kEntryId;
  header.key = FieldOfKey(key);
  header.Size = Count;
  header.Update = NowDayCount();
  if (found.record != nullptr && TimeMode == FTMOld) header.Update = found.record->Header.Update;

  const int32_t written = found.record == nullptr ? AppendEntry(key, header, pBuf)
                                                  : RewriteEntry(key, found, header, pBuf);
  assert(CheckInvariant().empty());
  return written;
}

int32_t TdvDataFile::AppendEntry(std::u16string_view key, const IDataHeader& header,
                                 const void* pBuf) {
  const int64_t P = DropTrailingFragment();
  const int64_t total = WriteEntryAt(P, header, pBuf);
  if (total < kEntryHeaderSize) {
    // The part of the header written lies behind FDataEnd: it is the
    // trailing fragment, dropped by the next append.
    FFileEnd = P + total;
    return static_cast<int32_t>(total);
  }
  const int64_t written = total - kEntryHeaderSize;
  if (written != header.Size) {
    // The entry would claim more data than the file holds; take it back off.
    RequireStream().SetSize(P);
    return static_cast<int32_t>(written);
  }
  AddRecord(key, header, P);
  FDataEnd = P + kEntryHeaderSize + header.Size;
  FFileEnd = FDataEnd;
  return static_cast<int32_t>(written);
}

int32_t TdvDataFile::RewriteEntry(std::u16string_view key, const Lookup& found,
                                  const IDataHeader& header, const void* pBuf) {
  IDataOffset& record = *found.record;
  const int64_t P = record.offset;
  const int64_t delta = static_cast<int64_t>(header.Size) - record.Header.Size;
  if (delta != 0) ResizeEntryInFile(P, kEntryHeaderSize + record.Header.Size, delta);
  const int64_t total = WriteEntryAt(P, header, pBuf);
  if (total < kEntryHeaderSize) {
    // A partial header leaves an entry that must be scanned again.
    ForgetScan();
    return static_cast<int32_t>(total);
  }
  // A short data write still leaves a whole entry: the file was resized
  // first, so the entry holds header.Size bytes, only not all of them new.
  record.Header = header;
  record.offset = P;
  record.key = std::u16string(key);
  if (delta != 0) ShiftRecordsBehind(static_cast<size_t>(found.n) + 1, delta);
  return static_cast<int32_t>(total - kEntryHeaderSize);
}

int64_t TdvDataFile::DropTrailingFragment() {
  // A new entry goes at the end of the file as it is now: another object
  // may have appended to the shared file since this one scanned it, and
  // those entries are whole. Only a fragment this object knows of (one its
  // scan found, or a header it wrote short) is dropped first, and only
  // while it is still the end of the file, or the new entry would start
  // inside it and the file would no longer scan.
  TStream& stream = RequireStream();
  const int64_t fileSize = stream.Size();
  int64_t P = fileSize;
  if (FFileEnd > FDataEnd && fileSize == FFileEnd) {
    stream.SetSize(FDataEnd);
    P = FDataEnd;
  }
  FDataEnd = P;
  FFileEnd = P;
  return P;
}

int64_t TdvDataFile::WriteEntryAt(int64_t position, const IDataHeader& header, const void* pBuf) {
  // Header and data go out in one write; a short count up to 88 is a short
  // header write, beyond it a short data write.
  std::vector<uint8_t> entry(static_cast<size_t>(kEntryHeaderSize + header.Size));
  EncodeEntryHeader(entry.data(), header);
  if (header.Size > 0) {
    std::memcpy(entry.data() + kEntryHeaderSize, pBuf, static_cast<size_t>(header.Size));
  }
  TStream& stream = RequireStream();
  stream.Seek(position);
  return stream.Write(entry.data(), static_cast<int64_t>(entry.size()));
}

void TdvDataFile::ResizeEntryInFile(int64_t offset, int64_t oldLength, int64_t delta) {
  TStream& stream = RequireStream();
  // Reading the tail before resizing lets one sequence serve for growing
  // and for shrinking.
  try {
    const std::vector<uint8_t> tail = ReadTail(offset + oldLength);
    stream.SetSize(stream.Size() + delta);
    WriteAt(offset + oldLength + delta, tail);
  } catch (...) {
    ForgetScan();
    throw;
  }
}

void TdvDataFile::CutFromFile(int64_t offset, int64_t length) {
  TStream& stream = RequireStream();
  try {
    const std::vector<uint8_t> tail = ReadTail(offset + length);
    WriteAt(offset, tail);
    stream.SetSize(stream.Size() - length);
  } catch (...) {
    ForgetScan();
    throw;
  }
}

void TdvDataFile::ShiftRecordsBehind(size_t first, int64_t delta) {
  for (size_t i = first; i < FHeaders.size(); ++i) FHeaders[i]->offset += delta;
  FDataEnd += delta;
  FFileEnd += delta;
}

void TdvDataFile::AddRecord(std::u16string_view key, const IDataHeader& header, int64_t offset) {
  auto record = std::make_unique<IDataOffset>();
  record->Header = header;
  record->offset = offset;
  record->key = std::u16string(key);
  FHeaders.push_back(std::move(record));
  FKeyHash.Put(key, static_cast<int32_t>(FHeaders.size() - 1));
}

void TdvDataFile::RemoveRecord(size_t n) {
  const std::u16string removedKey = FHeaders[n]->key;
  FHeaders.erase(FHeaders.begin() + static_cast<std::ptrdiff_t>(n));
  FKeyHash.Delete(removedKey);
  for (size_t i = n; i < FHeaders.size(); ++i) {
    // Only move a key whose index entry pointed at this record (a key that
    // occurs twice maps to its later entry).
    if (FKeyHash.ValueOf(FHeaders[i]->key) == static_cast<int32_t>(i + 1)) {
      FKeyHash.Put(FHeaders[i]->key, static_cast<int32_t>(i));
    }
  }
  // A file holding the same key twice: the earlier entry becomes the one the
  // key finds.
  for (size_t i = n; i-- > 0;) {
    if (hash::HashTable::SameKey(FHeaders[i]->key, removedKey, true)) {
      FKeyHash.Put(FHeaders[i]->key, static_cast<int32_t>(i));
      break;
    }
  }
}

std::string TdvDataFile::CheckInvariant() {
  Guard guard(*this);
  if (!FReadHeader) return {};  // nothing is trusted until the next scan
  if (FDataEnd < kFileHeaderSize) return "data end inside the file header";
  if (FFileEnd < FDataEnd) return "file end before data end";
  if (FFileEnd - FDataEnd >= kEntryHeaderSize)
    return "trailing fragment as long as an entry header";
  int64_t end = kFileHeaderSize;  // end of the previous record
  int32_t lastOfKey = 0;          // records the index finds
  for (size_t i = 0; i < FHeaders.size(); ++i) {
    const IDataOffset& record = *FHeaders[i];
    const std::string where = "record " + std::to_string(i) + ": ";
    if (record.offset < end) return where + "overlaps the one before";
    if (record.Header.Id != kEntryId) return where + "wrong Id";
    if (record.Header.Size < 0) return where + "negative Size";
    if (record.key.empty() || record.key != KeyOfField(record.Header.key)) {
      return where + "key does not match its key field";
    }
    end = record.offset + kEntryHeaderSize + record.Header.Size;
    if (end > FDataEnd) return where + "runs past the data end";
    const int32_t n = FKeyHash.ValueOf(record.key);
    if (n < static_cast<int32_t>(i) || n >= static_cast<int32_t>(FHeaders.size()) ||
        !hash::HashTable::SameKey(FHeaders[static_cast<size_t>(n)]->key, record.key, true)) {
      return where + "the index does not find the last record of its key";
    }
    if (n == static_cast<int32_t>(i)) ++lastOfKey;
  }
  if (FKeyHash.ItemCount() != lastOfKey) return "the index holds keys without a record";
  return {};
}

int32_t TdvDataFile::WriteStream(std::u16string_view key, TStream& Stream,
                                 TDvFileTimeMode TimeMode) {
  const std::vector<uint8_t> bytes = Stream.ReadAll();
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    throw EDataFileError("Data too large for data file key " + ToUtf8(key));
  }
  return WriteData(key, bytes.data(), static_cast<int32_t>(bytes.size()), TimeMode);
}

std::u16string TdvDataFile::WriteString(std::u16string_view Key, std::u16string_view Value,
                                        TDvFileTimeMode TimeMode) {
  // Only a value stored whole is reported: a short header write adds no
  // entry, and a new entry whose data fell short is taken back off the file.
  return PutString(Key, Value, TimeMode) ? std::u16string(Value) : std::u16string();
}

bool TdvDataFile::PutString(std::u16string_view Key, std::u16string_view Value,
                            TDvFileTimeMode TimeMode) {
  if (Value.size() >= static_cast<size_t>(INT32_MAX / 2)) {
    throw EDataFileError("Value too large for data file key " + ToUtf8(Key));
  }
  // The value's bytes go through a buffer the thread keeps (short of a
  // huge value's): a catalog takes a record a chapter.
  constexpr size_t kKeptLimit = 1 << 16;
  thread_local std::vector<uint8_t> kept;
  std::vector<uint8_t> huge;
  const size_t size = Value.size() * 2 + 2;
  std::vector<uint8_t>& bytes = size <= kKeptLimit ? kept : huge;
  bytes.resize(size);
  for (size_t i = 0; i < Value.size(); ++i) EncodeFixed16(bytes.data() + 2 * i, Value[i]);
  bytes[size - 2] = 0;
  bytes[size - 1] = 0;
  return WriteData(Key, bytes.data(), static_cast<int32_t>(size), TimeMode) ==
         static_cast<int32_t>(size);
}

void TdvDataFile::WriteInteger(std::u16string_view key, int32_t Value, TDvFileTimeMode TimeMode) {
  WriteString(key, IntegerToText(Value), TimeMode);
}

void TdvDataFile::WriteDouble(std::u16string_view key, double Value, TDvFileTimeMode TimeMode) {
  WriteString(key, DoubleToText(Value), TimeMode);
}

void TdvDataFile::WriteExtended(std::u16string_view key, long double Value,
                                TDvFileTimeMode TimeMode) {
  WriteString(key, ExtendedToText(Value), TimeMode);
}

void TdvDataFile::WriteDateTime(std::u16string_view key, double Value, TDvFileTimeMode TimeMode) {
  const std::u16string text = DayCountToText(Value);
  if (text.empty()) {
    throw EDataFileError("Date-time value out of range for data file key " + ToUtf8(key));
  }
  WriteString(key, text, TimeMode);
}

void TdvDataFile::WriteBoolean(std::u16string_view key, bool Value, TDvFileTimeMode TimeMode) {
  WriteString(key, BooleanToText(Value), TimeMode);
}

void TdvDataFile::WriteStrings(std::u16string_view key, const std::vector<std::u16string>& List,
                               TDvFileTimeMode TimeMode) {
  std::string bytes;
  for (const auto& line : List) {
    bytes += ToUtf8(line);
    bytes += "\r\n";
  }
  TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  WriteStream(key, stream, TimeMode);
}

void TdvDataFile::Delete(std::u16string_view key) {
  Guard guard(*this, true);
  const Lookup found = LookupKey(key);
  if (found.record == nullptr) return;
  RequireStream();

  const size_t n = static_cast<size_t>(found.n);
  const int64_t entryLen = found.record->Header.Size + kEntryHeaderSize;
  CutFromFile(found.record->offset, entryLen);
  RemoveRecord(n);
  ShiftRecordsBehind(n, -entryLen);
  assert(CheckInvariant().empty());
}

void TdvDataFile::EncryptBuf(uint8_t* pBuf, int32_t BufLen) { DecryptBuf(pBuf, BufLen); }

void TdvDataFile::DecryptBuf(uint8_t* pBuf, int32_t BufLen) {
  if (FCodeKey.empty() || pBuf == nullptr) return;
  const size_t L = FCodeKey.size();
  for (int32_t i = 1; i < BufLen; ++i) {
    pBuf[i] ^= static_cast<uint8_t>(FCodeKey[static_cast<size_t>(i - 1) % L] & 0xFF);
  }
}

}  // namespace orvell::datafile
