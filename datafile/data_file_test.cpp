/*
 * Checks KeyedFile by comparing what the object reports with the raw bytes it leaves behind. Most
 * tests build a file with FileOf, open it in memory with OpenBytes, write to it, and then let
 * ExpectSameAfterReopen compare the object with a fresh reader of the same bytes. The layout they
 * rely on is an 8-byte file header followed by entries, each an 88-byte header and its data.
 * BytesOf casts the stream to MemoryStream, so tests on real files read them back through
 * ReadFileBytes or a second KeyedFile instead. FailingStream and ThrowingReadStream stand in for
 * media that run out of room or fail to read.
 */
#include "datafile/data_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <thread>

#include "base/day_count.h"
#include "base/test_scratch_dir.h"
#include "base/unicode.h"
#include "datafile/data_file_test_util.h"

namespace orvell::datafile {
namespace {

using namespace orvell::datafile::testing;
namespace fs = std::filesystem;

// A scratch folder per test, removed afterwards.
class ScratchFolder : public ScratchDir {
 public:
  ScratchFolder() : ScratchDir("datafile_test") {}
  std::u16string Text(const char* name) const { return TextFromPath(path() / name); }
};

// The empty braces make the end iterator. A file that cannot be opened gives an empty result
// rather than an error, so compare against known content.
Bytes ReadFileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces any existing content. The stream is flushed and closed when the function returns, so
// the caller can open the file right away.
void WriteFileBytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Lists keys in enumeration order with the spelling stored in the file. Duplicates are kept, so
// the position in the result can be compared with FindKey.
std::vector<std::u16string> Keys(KeyedFile& f) {
  std::vector<std::u16string> keys;
  f.GetValues(
      [&](const std::u16string& k, const std::u16string&, double, bool&) { keys.push_back(k); });
  return keys;
}

// Every key reads back the same in the writing object and in a fresh reader
// of its bytes.
void ExpectSameAfterReopen(KeyedFile& f) {
  auto reopened = OpenBytes(BytesOf(f));
  // ASSERT_EQ leaves only this helper on failure; the calling test carries on.
  ASSERT_EQ(Keys(*reopened), Keys(f));
  for (const auto& k : Keys(f)) {
    // The two defaults differ on purpose: a key that neither object can find gives "?" against "!"
    // and fails, where equal defaults would hide it.
    EXPECT_EQ(reopened->ReadString(k, u"?"), f.ReadString(k, u"!"));
    EXPECT_EQ(reopened->FindKey(k), f.FindKey(k));
  }
}

TEST(DataFileLayoutTest, NewFileIsEightByteHeader) {
  KeyedFile f(u"!MEMORY");
  // Three little-endian fields: the units 'd' (0x64) and 'v' (0x76) at two bytes each, then the
  // version 1 in four bytes.
  EXPECT_EQ(BytesOf(f), (Bytes{0x64, 0, 0x76, 0, 1, 0, 0, 0}));
  EXPECT_EQ(f.KeyCount(), 0);
}

TEST(DataFileLayoutTest, VersionTwoIsHundredBytesExactly) {
  KeyedFile f(u"!MEMORY");
  // The entry is stamped with the current time, so the test can only bracket it between two clock
  // readings.
  const double before = NowDayCount();
  EXPECT_TRUE(f.WriteString(u"version", u"2"));
  const double after = NowDayCount();
  const Bytes& b = BytesOf(f);
  ASSERT_EQ(b.size(), 100u);
  // The file header is followed by the entry id 0x125, stored low byte first in four bytes.
  Bytes expected = {0x64, 0, 0x76, 0, 1, 0, 0, 0, 0x25, 0x01, 0, 0};
  for (char c : std::string("version")) {
    expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(0);
  }
  // The key field holds 36 two-byte units: 8 bytes of file header + 4 of id + 72 of key = 84.
  expected.resize(84, 0);  // terminator and the rest of the key field
  // The Size field counts bytes, not characters: "2" and its zero unit take 2 + 2 = 4.
  for (uint8_t x : {4, 0, 0, 0}) expected.push_back(x);
  // The comparison stops at byte 88, where the update time begins; those eight bytes are decoded
  // and checked separately.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 88), expected);
  const double update = DecodeDouble(b.data() + 88);
  EXPECT_GE(update, before);
  EXPECT_LE(update, after);
  EXPECT_EQ(Bytes(b.begin() + 96, b.end()), (Bytes{0x32, 0, 0, 0}));
}

TEST(DataFileOpenTest, MagicAcceptedWhenEitherUnitMatches) {
  struct Case {
    const char* name;
    Bytes header;
    bool accepted;
  };
  // One matching unit is enough, but the match is case-sensitive. The seven-byte case has both
  // units right and is refused for its length alone, one byte less than a file header.
  const Case cases[] = {
      {"both", FileHeaderBytes(u'd', u'v'), true},
      {"first only", FileHeaderBytes(u'd', u'x'), true},
      {"second only", FileHeaderBytes(u'x', u'v'), true},
      {"neither", FileHeaderBytes(u'x', u'y'), false},
      {"upper case", FileHeaderBytes(u'D', u'V'), false},
      {"empty", Bytes{}, false},
      {"seven bytes", Bytes{0x64, 0, 0x76, 0, 1, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedFile f;
    if (c.accepted) {
      EXPECT_NO_THROW(f.LoadFromStream(std::make_unique<MemoryStream>(c.header)));
      EXPECT_NE(f.stream(), nullptr);
    } else {
      // A plain EXPECT_THROW could not check the message text, hence the try block.
      try {
        f.LoadFromStream(std::make_unique<MemoryStream>(c.header));
        ADD_FAILURE() << "accepted";
      } catch (const DataFileError& e) {
        EXPECT_STREQ(e.what(), "Error DataFile Format");
      }
      // A refused load must not leave the rejected stream attached, or later calls would work on a
      // file that is not a data file.
      EXPECT_EQ(f.stream(), nullptr);
      EXPECT_THROW(f.KeyCount(), DataFileError);  // no stream: an error, not a crash
    }
  }
}

TEST(DataFileOpenTest, RefusedFilesOnDiskAreLeftUntouched) {
  ScratchFolder dir;
  // The first two are too small for a header. The third has ten bytes and so is refused for its
  // content: its first unit is 'P' and 'K' together, its second 0x0403.
  const std::pair<const char*, Bytes> files[] = {
      {"short.json", Bytes{0x64, 0, 0x76}},
      {"empty.json", Bytes{}},
      {"other.json", Bytes{'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0}},
  };
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    WriteFileBytes(dir / name, content);
    EXPECT_THROW(KeyedFile f(dir.Text(name)), DataFileError);
    // Opening goes through a stream that can write, so a refusal must come before any header is
    // written, even for the empty file.
    EXPECT_EQ(ReadFileBytes(dir / name), content);
  }
}

TEST(DataFileOpenTest, CreatesOpensAndReportsSystemErrors) {
  ScratchFolder dir;
  {
    // The inner scope destroys the object, which closes the file before its bytes are read from
    // disk.
    KeyedFile f(dir.Text("book.json"));
    f.WriteString(u"title", u"\u4e66\u540d");
  }
  // File header, one entry header, and the data: two characters and a zero unit at two bytes each
  // make 6.
  EXPECT_EQ(ReadFileBytes(dir / "book.json").size(), 8u + 88u + 6u);
  {
    KeyedFile f(dir.Text("book.json"));
    // Opening the existing file must keep its content, and the key is found although its case
    // differs.
    EXPECT_EQ(f.ReadString(u"TITLE", u""), u"\u4e66\u540d");
  }
  try {
    KeyedFile f(dir.Text("missing-folder/book.json"));
    FAIL() << "created a file in a missing folder";
  } catch (const FileCreateError& e) {
    // The system's reason has to reach the message, not just the fact that creation failed.
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
        << e.what();
  }
  fs::create_directory(dir / "folder.json");
  // The path exists, so this is reported as a failure to open, not to create.
  EXPECT_THROW(KeyedFile f(dir.Text("folder.json")), FileOpenError);
}

TEST(DataFileOpenTest, MemoryNamesTouchNoDisk) {
  ScratchFolder dir;
  const auto cwd = fs::current_path();
  // A name wrongly taken for a relative path would create its file in the current folder, so the
  // test makes the empty scratch folder current. The setting belongs to the whole process and has
  // to be restored.
  fs::current_path(dir / ".");
  {
    KeyedFile a(u"!MEMORY");
    // A name with more text after "!MEMORY" counts as a memory name too.
    KeyedFile b(u"!MEMORY-book.json");
    a.WriteString(u"k", u"v");
    b.WriteString(u"k", u"v");
  }
  // The result is stored first so that the old working folder is back before the check and before
  // the scratch folder is removed.
  const bool empty = fs::is_empty(dir / ".");
  fs::current_path(cwd);
  EXPECT_TRUE(empty);
}

TEST(DataFileOpenTest, LoadFromFileClosesTheOldStream) {
  ScratchFolder dir;
  KeyedFile f(dir.Text("a.json"));
  f.WriteString(u"k", u"in a");
  // The file b.json does not exist yet, so this creates it. The key from a.json must vanish with
  // the old stream, index included.
  f.LoadFromFile(dir.Text("b.json"));
  EXPECT_FALSE(f.KeyExists(u"k"));
  f.WriteString(u"k", u"in b");
  // Opening a.json a second time shows that its entry was kept and that the later write went to
  // b.json only.
  KeyedFile a(dir.Text("a.json"));
  EXPECT_EQ(a.ReadString(u"k"), u"in a");
}

TEST(DataFileScanTest, BrokenEntryHeaders) {
  struct Case {
    const char* name;
    Bytes file;
  };
  // The Size field claims 11 bytes where 10 follow, so the data would end one byte beyond the
  // file.
  Bytes past_end = FileOf({Str(u"a", u"x"), EntrySpec{u"b", Bytes(10), kEntryId, 11}});
  // The valid id is 0x125, or 293, so 292 is just off. A size of -88 cancels the entry header:
  // entry b starts at 100, its data at 188, and 188 - 88 leads back to 100, so a scan that
  // accepted it would never advance.
  const Case cases[] = {
      {"wrong id", FileOf({Str(u"a", u"x"), EntrySpec{u"b", Bytes(4), 292}})},
      {"negative size", FileOf({Str(u"a", u"x"), EntrySpec{u"b", Bytes(4), kEntryId, -88}})},
      {"data past end", past_end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = OpenBytes(c.file);
    try {
      // Key a lies before the broken entry and is intact, yet the lookup fails: one bad entry
      // makes the whole scan fail.
      f->FindKey(u"a");
      ADD_FAILURE() << "no exception";
    } catch (const BrokenEntryError& e) {
      EXPECT_STREQ(e.what(), "Invalid file format.");
    }
    EXPECT_TRUE(f->CheckBroken());
    // Writes refuse before changing anything.
    EXPECT_THROW(f->WriteString(u"a", u"new"), BrokenEntryError);
    EXPECT_EQ(BytesOf(*f), c.file);
  }
}

// A memory stream whose reads call `fail` first, once it is set.
class ThrowingReadStream : public MemoryStream {
 public:
  using MemoryStream::MemoryStream;
  int64_t Read(void* buffer, int64_t count) override {
    // An empty std::function tests false, so reads pass straight through until a test sets the
    // field.
    if (fail) fail();
    return MemoryStream::Read(buffer, count);
  }
  // Public so that a test can set it after loading; set earlier, it would already fail the read of
  // the file header.
  std::function<void()> fail;
};

TEST(DataFileScanTest, CheckBrokenSpeaksOnlyForTheFile) {
  KeyedFile closed;
  EXPECT_TRUE(closed.CheckBroken()) << "no file open";

  const Bytes file = FileOf({Str(u"a", u"1")});
  auto open = [&](std::function<void()> fail) {
    auto f = std::make_unique<KeyedFile>();
    f->LoadFromStream(std::make_unique<ThrowingReadStream>(file));
    // Set after LoadFromStream, so the header is accepted and the failure first meets the scan
    // that CheckBroken runs. The cast holds because the file keeps the very stream it was given.
    static_cast<ThrowingReadStream*>(f->stream())->fail = std::move(fail);
    return f;
  };
  EXPECT_FALSE(open(nullptr)->CheckBroken());
  // A read error counts as a broken file, so CheckBroken turns it into its result instead of
  // letting it escape.
  EXPECT_TRUE(open([] { throw StreamError("Cannot read"); })->CheckBroken());
  // Running out of memory is no statement about the file.
  EXPECT_THROW(open([] { throw std::bad_alloc(); })->CheckBroken(), std::bad_alloc);
}

TEST(DataFileScanTest, FragmentsAndBlankEntriesAreSkipped) {
  // The entry with the empty key carries three data bytes. The scan has to step over them to find
  // b, yet gives the entry no index, so b is number 1 and not 2.
  Bytes file = FileOf({Str(u"a", u"1"), EntrySpec{u"", Bytes{1, 2, 3}}, Str(u"b", u"2")});
  file.insert(file.end(), 87, 0xAB);  // shorter than an entry header
  auto f = OpenBytes(file);
  EXPECT_FALSE(f->CheckBroken());
  EXPECT_EQ(f->KeyCount(), 2);
  EXPECT_EQ(Keys(*f), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(f->FindKey(u"b"), 1);
  EXPECT_EQ(f->ReadString(u"b"), u"2");
  // A new entry replaces the fragment instead of starting inside it.
  f->WriteString(u"c", u"3");
  // The 87 fragment bytes go, and the new entry adds an 88-byte header and 4 data bytes for "3"
  // and its zero unit.
  EXPECT_EQ(BytesOf(*f).size(), file.size() - 87 + 88 + 4);
  ExpectSameAfterReopen(*f);
}

TEST(DataFileScanTest, KeyFieldWithoutTerminatorAndDuplicateKeys) {
  // 36 units fill the key field and leave no room for a zero, so the reader must stop at the end
  // of the field. Such a key can be read but not written; WriteString takes at most 35 units.
  const std::u16string full(36, u'k');
  auto f = OpenBytes(
      FileOf({Str(full, u"long"), Str(u"dup", u"first"), Str(u"x", u"1"), Str(u"DUP", u"second")}));
  EXPECT_EQ(f->ReadString(full), u"long");
  EXPECT_EQ(f->KeyCount(), 4);
  EXPECT_EQ(f->FindKey(u"dup"), 3);  // the later entry wins
  EXPECT_EQ(f->ReadString(u"dup"), u"second");
  f->WriteString(u"Dup", u"second, rewritten");  // in place of the later entry
  EXPECT_EQ(f->FindKey(u"dup"), 3);
  // The rewritten entry keeps its place but takes the new spelling of the key; the earlier
  // duplicate stays as it was.
  EXPECT_EQ(Keys(*f), (std::vector<std::u16string>{full, u"dup", u"x", u"Dup"}));
  ExpectSameAfterReopen(*f);
}

TEST(DataFileReadTest, StringsAndDefaults) {
  // Five bytes: two whole units and half of a third, which reading drops.
  Bytes odd = Utf16Data(u"ab", false);
  odd.push_back(0x41);
  auto f = OpenBytes(FileOf({Str(u"version", u"2"), EntrySpec{u"empty", Bytes{}},
                             EntrySpec{u"nozero", Utf16Data(u"abc", false)}, EntrySpec{u"odd", odd},
                             Str(u"cut", std::u16string(u"a\0b", 3))}));
  EXPECT_EQ(f->FindKey(u"VERSION"), 0);
  EXPECT_EQ(f->ReadString(u"absent", u"dflt"), u"dflt");
  // The default is for absent keys only. An entry with no data is present and reads as the empty
  // string.
  EXPECT_EQ(f->ReadString(u"empty", u"dflt"), u"");
  EXPECT_EQ(f->ReadString(u"nozero", u"dflt"), u"abc");
  EXPECT_EQ(f->ReadString(u"odd", u"dflt"), u"ab");
  // Reading ends at the first zero unit, although the entry stores three units and a terminator.
  EXPECT_EQ(f->ReadString(u"cut", u"dflt"), u"a");
}

TEST(DataFileReadTest, UpdateTimes) {
  auto f = OpenBytes(FileOf({Str(u"a", u"x", 45000.25)}));
  // 45000.25 has an exact binary form, so equality is a fair test here.
  EXPECT_EQ(f->ReadUpdateTime(u"A"), 45000.25);
  const double before = NowDayCount();
  // A key that does not exist reports the current time, not zero or an error, so this value cannot
  // tell whether a key exists.
  const double absent = f->ReadUpdateTime(u"b");
  EXPECT_GE(absent, before);
  EXPECT_LE(absent, NowDayCount());
}

TEST(DataFileReadTest, IntegersParseOrFallBack) {
  // 2147483648 is one more than the largest 32-bit integer; it must give the default and not wrap
  // to a negative number.
  auto f = OpenBytes(FileOf({Str(u"int", u"-5"), Str(u"abc", u"abc"), Str(u"big", u"2147483648")}));
  EXPECT_EQ(f->ReadInteger(u"int", 7), -5);
  EXPECT_EQ(f->ReadInteger(u"abc", 7), 7);
  EXPECT_EQ(f->ReadInteger(u"big", 7), 7);
  EXPECT_EQ(f->ReadInteger(u"absent", 7), 7);
  // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
  // would not give an int.
  f->WriteInteger(u"written", -2147483647 - 1);
  EXPECT_EQ(f->ReadString(u"written"), u"-2147483648");
  EXPECT_EQ(f->ReadInteger(u"written", 0), INT32_MIN);
}

TEST(DataFileReadTest, EnumerationOrderAndStop) {
  auto f = OpenBytes(FileOf({Str(u"a", u"1", 1), Str(u"b", u"2", 2), Str(u"c", u"3", 3)}));
  std::vector<std::u16string> seen;
  std::vector<double> times;
  f->GetValues([&](const std::u16string& k, const std::u16string& v, double t, bool&) {
    seen.push_back(k + u"=" + v);
    times.push_back(t);
  });
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"a=1", u"b=2", u"c=3"}));
  EXPECT_EQ(times, (std::vector<double>{1, 2, 3}));
  seen.clear();
  f->GetValues([&](const std::u16string& k, const std::u16string&, double, bool& stop) {
    seen.push_back(k);
    // The stop flag takes effect after the current entry, so b is still seen and c is not.
    stop = k == u"b";
  });
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"a", u"b"}));
}

TEST(DataFileReadTest, CallbacksMayWrite) {
  KeyedFile f(u"!MEMORY");
  for (auto k : {u"a", u"b", u"c"}) f.WriteString(k, k);
  std::vector<std::u16string> seen;
  f.GetValues([&](const std::u16string& k, const std::u16string& v, double, bool&) {
    seen.push_back(v);
    if (k == u"a") f.WriteString(u"b", u"b grown longer");  // later records shift
    if (k == u"b") f.WriteString(u"new", u"appended");      // not visited
    if (k == u"c") f.WriteString(u"a", u"");                // earlier records shrink
  });
  // Each value is read when its entry is reached, so b shows the text written during the callback
  // for a. The set of entries to visit does not grow: "new" is in the file afterwards but was
  // never passed to the callback.
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"a", u"b grown longer", u"c"}));
  EXPECT_EQ(Keys(f), (std::vector<std::u16string>{u"a", u"b", u"c", u"new"}));
  EXPECT_EQ(f.ReadString(u"c"), u"c");
  ExpectSameAfterReopen(f);
}

TEST(DataFileWriteTest, RewriteGrowsAndShrinksInPlace) {
  KeyedFile f(u"!MEMORY");
  f.WriteString(u"version", u"2");
  f.WriteString(u"after", u"unchanged");
  const size_t size = BytesOf(f).size();
  f.WriteString(u"version", u"10");
  // "10" is one unit longer than "2", so the file grows by two bytes and the entry behind moves by
  // as much.
  EXPECT_EQ(BytesOf(f).size(), size + 2);
  EXPECT_EQ(f.FindKey(u"version"), 0);
  EXPECT_EQ(f.FindKey(u"after"), 1);
  EXPECT_EQ(f.ReadString(u"after"), u"unchanged");
  ExpectSameAfterReopen(f);

  f.WriteString(u"VERSION", u"");
  // From "10" to the empty string the data shrinks from 6 bytes to 2, the zero unit alone: size +
  // 2 - 4 = size - 2.
  EXPECT_EQ(BytesOf(f).size(), size - 2);
  EXPECT_EQ(f.ReadString(u"version", u"dflt"), u"");
  EXPECT_EQ(Keys(f), (std::vector<std::u16string>{u"VERSION", u"after"}));
  ExpectSameAfterReopen(f);

  // Same size: the bytes after the entry do not move.
  const Bytes before = BytesOf(f);
  f.WriteString(u"version", u"");
  // The offset is where the second entry starts: file header, first entry header, and 2 bytes of
  // data. Bytes before it may differ, as the rewrite stamps a new time.
  EXPECT_EQ(Bytes(BytesOf(f).begin() + 8 + 88 + 2, BytesOf(f).end()),
            Bytes(before.begin() + 8 + 88 + 2, before.end()));
}

TEST(DataFileWriteTest, WritesAreStampedNow) {
  // The old stamp lies far before the current time, so a rewrite that kept it would fail the check
  // below.
  auto f = OpenBytes(FileOf({Str(u"old", u"x", 100.5)}));
  const double before = NowDayCount();
  f->WriteString(u"old", u"longer value");
  f->WriteString(u"new", u"x");
  EXPECT_GE(f->ReadUpdateTime(u"old"), before);
  EXPECT_GE(f->ReadUpdateTime(u"new"), before);
  EXPECT_LE(f->ReadUpdateTime(u"new"), NowDayCount());
  ExpectSameAfterReopen(*f);
}

TEST(DataFileWriteTest, KeysThatCannotBeStoredAreRefused) {
  KeyedFile f(u"!MEMORY");
  // The longest key that can be written: 35 units and the zero fill the field of 36.
  const std::u16string k35(35, u'x');
  f.WriteString(k35, u"fits");
  const Bytes before = BytesOf(f);
  // One key is too long by a unit, one is empty and would read as a blank entry, and one holds a
  // zero and would come back as "a".
  for (const std::u16string& bad :
       {std::u16string(36, u'x'), std::u16string(), std::u16string(u"a\0b", 3)}) {
    EXPECT_THROW(f.WriteString(bad, u"v"), DataFileKeyError);
  }
  EXPECT_EQ(BytesOf(f), before);
  EXPECT_EQ(f.ReadString(k35), u"fits");
  auto reopened = OpenBytes(BytesOf(f));
  EXPECT_EQ(reopened->ReadString(k35), u"fits");
}

TEST(DataFileWriteTest, ValueWithZeroUnitIsStoredWhole) {
  KeyedFile f(u"!MEMORY");
  f.WriteString(u"z", std::u16string(u"ab\0cd", 5));
  // Five units and the added zero make 12 bytes, so nothing is cut on writing; ReadString is what
  // stops at the inner zero.
  EXPECT_EQ(BytesOf(f).size(), 8u + 88u + 12u);
  EXPECT_EQ(f.ReadString(u"z"), u"ab");
}

TEST(DataFileFailureTest, ShortWritesLeaveAReadableFile) {
  const Bytes base = FileOf({Str(u"a", u"one"), Str(u"b", u"two")});
  struct Case {
    const char* name;
    int64_t budget;
  };
  // Appending "new" = "value": 88 header bytes, then 12 data bytes.
  const Case cases[] = {
      {"nothing written", 0},
      {"half a header", 40},
      {"header, part of the data", 95},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedFile f;
    // The budget counts bytes written after this point; the initial content does not use it up.
    f.LoadFromStream(std::make_unique<FailingStream>(base, c.budget));
    EXPECT_FALSE(f.WriteString(u"new", u"value"));
    EXPECT_FALSE(f.KeyExists(u"new"));
    EXPECT_FALSE(f.WriteString(u"new2", u"x"));  // out of space: nothing written
    // Once there is room again the file takes new entries and still scans.
    static_cast<FailingStream*>(f.stream())->SetBudget(1 << 20);
    EXPECT_TRUE(f.WriteString(u"c", u"three"));
    auto reopened = OpenBytes(BytesOf(f));
    // Whatever the failed writes left behind must be gone or overwritten, or "c" would land behind
    // it and the scan would go wrong.
    EXPECT_EQ(Keys(*reopened), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(reopened->ReadString(u"c"), u"three");
  }
}

TEST(DataFileWriteTest, TwoWritersOnOneFileKeepEachOthersEntries) {
  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes with_fragment = FileOf({Str(u"old", u"kept")});
  with_fragment.insert(with_fragment.end(), 40, 0xAB);  // shorter than an entry header
  const Case cases[] = {
      {"whole file", FileOf({Str(u"old", u"kept")})},
      {"file ending in a fragment", with_fragment},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    WriteFileBytes(dir / "book.json", c.file);
    KeyedFile first(dir.Text("book.json"));
    KeyedFile second(dir.Text("book.json"));
    // Both scan the file before either writes.
    ASSERT_EQ(first.KeyCount(), 1);
    ASSERT_EQ(second.KeyCount(), 1);
    EXPECT_TRUE(first.WriteString(u"a", u"from the first"));
    // The second object still remembers the end of file from before "a" was added. Appending there
    // would overwrite that entry, so it has to notice the growth first.
    EXPECT_TRUE(second.WriteString(u"b", u"from the second"));
    EXPECT_TRUE(first.WriteString(u"c", u"first again"));
    EXPECT_EQ(second.ReadString(u"b"), u"from the second");
    EXPECT_EQ(first.ReadString(u"a"), u"from the first");

    KeyedFile reader(dir.Text("book.json"));
    EXPECT_FALSE(reader.CheckBroken());
    // Four entries in the order written show that no append replaced another and that the
    // fragment, where there was one, is gone.
    EXPECT_EQ(Keys(reader), (std::vector<std::u16string>{u"old", u"a", u"b", u"c"}));
    EXPECT_EQ(reader.ReadString(u"old"), u"kept");
    EXPECT_EQ(reader.ReadString(u"a"), u"from the first");
    EXPECT_EQ(reader.ReadString(u"b"), u"from the second");
    EXPECT_EQ(reader.ReadString(u"c"), u"first again");
  }
}

TEST(DataFileFailureTest, ValueNotStoredIsNotReported) {
  const Bytes base = FileOf({Str(u"a", u"one")});
  // "new" = "value" is 88 header bytes and 12 data bytes.
  struct Case {
    const char* name;
    int64_t budget;
  };
  // The budgets fall on both sides of the edge at 88, where the header is complete, and end at 99,
  // one byte short of the full 100.
  const Case cases[] = {
      {"nothing written", 0},        {"part of the header", 40},
      {"header only", 88},           {"header and part of the data", 95},
      {"all but the last byte", 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedFile f;
    f.LoadFromStream(std::make_unique<FailingStream>(base, c.budget));
    EXPECT_FALSE(f.WriteString(u"new", u"value"));
    EXPECT_FALSE(f.KeyExists(u"new"));
    // A complete header left with too little data would claim bytes past the end of the file and
    // make this fresh scan throw, so a partial entry has to be taken back.
    EXPECT_EQ(OpenBytes(BytesOf(f))->ReadString(u"new", u"absent"), u"absent");
  }
  // With room for all of it, the value is reported.
  KeyedFile f;
  // Exactly 88 + 12 bytes, so the write succeeds with nothing to spare.
  f.LoadFromStream(std::make_unique<FailingStream>(base, 100));
  EXPECT_TRUE(f.WriteString(u"new", u"value"));
}

TEST(DataFileFailureTest, FailedTailMoveIsReportedAndRescanned) {
  KeyedFile f;
  // Growing "1" to "longer" takes 10 more bytes, so all 92 bytes of entry b must move. A budget of
  // 10 runs out during that move.
  f.LoadFromStream(std::make_unique<FailingStream>(FileOf({Str(u"a", u"1"), Str(u"b", u"2")}), 10));
  EXPECT_THROW(f.WriteString(u"a", u"longer"), WriteError);
  // The index is rebuilt from the file on next use, not trusted: the object
  // sees what a fresh reader of the same bytes sees.
  const bool broken = f.CheckBroken();
  // The test does not fix which state the cut leaves, only that the object and a fresh reader
  // agree on it.
  EXPECT_EQ(broken, OpenBytes(BytesOf(f))->CheckBroken());
  if (!broken) ExpectSameAfterReopen(f);
}

// What the object knows of its entries stays consistent through every kind
// of write, including the ones the medium cuts short.
TEST(DataFileInvariantTest, HoldsAfterEveryStep) {
  using Step = std::function<void(KeyedFile&)>;
  const auto write = [](std::u16string key, std::u16string value) -> Step {
    // Captures by copy because the step runs long after the call that made it. The result of
    // WriteString is ignored, since some steps are meant to fail.
    return [=](KeyedFile& f) { f.WriteString(key, value); };
  };
  const auto budget = [](int64_t bytes) -> Step {
    return [=](KeyedFile& f) { static_cast<FailingStream*>(f.stream())->SetBudget(bytes); };
  };
  Bytes with_fragment = FileOf({Str(u"a", u"1"), Str(u"b", u"2")});
  with_fragment.insert(with_fragment.end(), 40, 0xAB);  // shorter than an entry header
  const Bytes three = FileOf({Str(u"a", u"1"), Str(u"b", u"2"), Str(u"c", u"3")});
  const Bytes duplicates =
      FileOf({Str(u"dup", u"first"), Str(u"x", u"1"), Str(u"DUP", u"second"), Str(u"y", u"2")});
  struct Case {
    const char* name;
    Bytes file;
    std::vector<Step> steps;
  };
  // A budget of 40 ends inside an entry header; 95 covers the header and 7 of the 12 data bytes of
  // "value". Each such case then restores the budget and appends again, as a stale end position or
  // a leftover piece would show up there.
  const Case cases[] = {
      {"appends to an empty file", FileHeaderBytes(), {write(u"a", u"1"), write(u"b", u"22")}},
      {"append drops the trailing fragment", with_fragment, {write(u"c", u"3")}},
      {"rewrites move the fragment with the tail",
       with_fragment,
       {write(u"a", u"longer"), write(u"a", u""), write(u"c", u"3")}},
      {"short header write becomes the fragment",
       three,
       {budget(40), write(u"new", u"value"), budget(1 << 20), write(u"d", u"4")}},
      {"short data write is taken back",
       three,
       {budget(95), write(u"new", u"value"), budget(1 << 20), write(u"d", u"4")}},
      {"short header rewrite is scanned again",
       three,
       {budget(40), write(u"b", u"2"), budget(1 << 20), write(u"d", u"4")}},
      {"rewrites grow and shrink the middle entry",
       three,
       {write(u"b", u"much longer than before"), write(u"b", u""), write(u"B", u"case")}},
      {"rewrites of the first and the last entry",
       three,
       {write(u"a", u"longer first"), write(u"c", u"longer last"), write(u"a", u"")}},
      {"duplicate keys rewritten",
       duplicates,
       {write(u"dup", u"third, longer"), write(u"x", u""), write(u"DUP", u"4"),
        write(u"y", u"grown longer")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedFile f;
    f.LoadFromStream(std::make_unique<FailingStream>(c.file, 1 << 20));
    ASSERT_FALSE(f.CheckBroken());
    // Comparing the returned text instead of a flag makes a failure print what CheckInvariant
    // reported.
    EXPECT_EQ(f.CheckInvariant(), "");
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      c.steps[i](f);
      // Checked before KeyCount as well, because a new scan could cover up an index that the step
      // left inconsistent.
      EXPECT_EQ(f.CheckInvariant(), "");
      f.KeyCount();  // scans again if the step left the index stale
      EXPECT_EQ(f.CheckInvariant(), "");
    }
    ExpectSameAfterReopen(f);
  }
}

TEST(DataFileLockTest, ObjectSharedBetweenThreads) {
  KeyedFile f(u"!MEMORY");
  auto writer = [&f](int t) {
    for (int i = 0; i < 200; ++i) {
      // Each thread has 20 keys of its own and goes through them ten times. Values run from 0 to 6
      // characters: i = 27 writes six to t1_7. The constant growing and shrinking moves the other
      // thread's entries in the shared file.
      const std::u16string key =
          u"t" + FromUtf8(std::to_string(t)) + u"_" + FromUtf8(std::to_string(i % 20));
      f.WriteString(key, FromUtf8(std::string(static_cast<size_t>(i % 7), 'x')));
      f.ReadString(key);
      if (i % 5 == 0) f.WriteString(key, u"");
    }
  };
  std::thread a(writer, 1), b(writer, 2);
  // Enumerates on the main thread while both writers may still be running.
  f.GetValues([](const std::u16string&, const std::u16string&, double, bool&) {});
  // Both threads must end before the comparison, which reads the stream's bytes directly, and
  // before f, which they hold by reference, is destroyed.
  a.join();
  b.join();
  ExpectSameAfterReopen(f);
}

}  // namespace
}  // namespace orvell::datafile
