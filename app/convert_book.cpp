#include "app/convert_book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "app/source_paths.h"
#include "base/ascii.h"
#include "base/unicode.h"
#include "datafile/catalog_file.h"
#include "extract/file_helpers.h"
#include "extract/html_to_text.h"
#include "extract/identifiers.h"
#include "extract/pattern.h"
#include "extract/regular_file.h"
#include "text/text_file.h"

namespace orvell::app {
namespace fs = std::filesystem;

using datafile::FTMNow;
using datafile::TDvCateLogFile;

namespace {

constexpr char16_t kNamePattern[] = u"/-\\S+/is";
constexpr char16_t kDescPattern[] = u"【内容简介】(*)</tr>";
constexpr char16_t kContentPattern[] = u"<!--BookContent Start-->(*)<!--BookContent End-->";
constexpr char16_t kImgPattern[] = u"/<img[^>]*?src=\"([^\"]*?)\"[^>]*?>/is";
constexpr char16_t kImgMarker[] = u"[img=$1]$1[/img]";
// The pictures of a page folder, copied kind by kind in this order.
const char16_t* const kPictureMasks[] = {u"*.jpg", u"*.jpeg", u"*.png", u"*.gif", u"*.bmp"};

std::u16string Decimal(long long n) { return FromUtf8(std::to_string(n)); }

// Text of a column that may be missing: `fallback` when the read fails.
std::u16string TextOr(const Recordset& rs, std::u16string_view column, std::u16string fallback) {
  return rs.TryFieldText(column).value_or(std::move(fallback));
}

// A book's page folder, resolved once per book. A file directly inside it
// lies inside the source folder unless it is a link that leads elsewhere, so
// only links need the full resolution.
struct PageFolder {
  enum class Reach {
    Usable,
    Refused,     // an unsafe NovelID, already said
    Missing,     // no such folder (or something else under its name)
    LinkedOut,   // it, or chm, is a link leading out of the source
    Unreadable,  // there, but it cannot be listed or searched
  };
  fs::path path;  // links resolved
  Reach reach = Reach::Refused;
  std::error_code error;  // why it is Unreadable
  bool usable() const { return reach == Reach::Usable; }

  // Opens the file `name` of the folder for reading, its letter case ignored
  // as FolderIndex does. The folder itself is known to lie inside `root`, so
  // only a link as the file's own name needs resolving: the open refuses
  // links and tells of one, which is then followed only when it leads
  // inside `root`. Nullopt for a link that leads elsewhere (the file counts
  // as missing, silently). Usual cost: one open and one fstat.
  std::optional<extract::RegularFile> Open(const fs::path& root, FolderIndex& index,
                                           std::u16string_view name) const {
    using extract::RegularFile;
    std::optional<RegularFile> file;
    file.emplace(path / PathFromText(name), RegularFile::Links::Refuse);
    if (file->state() == RegularFile::State::Missing && !name.empty()) {
      // Not there as spelled: the same name in another letter case may be.
      fs::path found = index.Find(name);
      if (found != file->path()) file.emplace(found, RegularFile::Links::Refuse);
    }
    if (file->state() == RegularFile::State::Link) {
      if (!IsInsideFolder(root, file->path())) return std::nullopt;
      file.emplace(fs::path(file->path()), RegularFile::Links::Follow);
    }
    return file;
  }
};

// Finds chm/<NovelID> in the source folder `root` (names ignoring letter
// case) and tells whether its pages can be read.
PageFolder FindPageFolder(const fs::path& root, const std::u16string& novel_id) {
  PageFolder pages;
  const fs::path found = FindPathIgnoringCase(root, {u"chm", novel_id});
  std::error_code ec;
  pages.path = fs::weakly_canonical(found, ec);
  if (ec) {
    pages.reach = PageFolder::Reach::Unreadable;
    pages.error = ec;
    return pages;
  }
  if (!IsInsideFolder(root, pages.path)) {
    pages.reach = PageFolder::Reach::LinkedOut;
    return pages;
  }
  const fs::file_status status = fs::status(pages.path, ec);
  if (status.type() == fs::file_type::not_found ||
      (!ec && status.type() != fs::file_type::directory)) {
    pages.reach = PageFolder::Reach::Missing;
    return pages;
  }
  // Listing it (picture lookups) and searching it (opening a page by name)
  // must both work; a folder that allows neither cannot give the pages.
  if (!ec) const fs::directory_iterator listing(pages.path, ec);
  if (!ec && ::access(pages.path.c_str(), X_OK) != 0) ec.assign(errno, std::generic_category());
  pages.reach = ec ? PageFolder::Reach::Unreadable : PageFolder::Reach::Usable;
  pages.error = ec;
  return pages;
}

// Copies the pictures of a usable page folder into the book folder: the
// regular files whose names match kPictureMasks (letter case ignored), kind
// by kind in that order and each kind in listing order, the cover passed
// over. The folder is walked once for all kinds; a link among them is
// followed only when it leads inside the source folder. A copy that fails
// is said in one log line.
void CopyPictures(ConvertContext& ctx, const PageFolder& pages, const std::u16string& cover_name,
                  const std::u16string& book_folder, const std::u16string& title) {
  constexpr std::size_t kKinds = std::size(kPictureMasks);
  std::vector<extract::ListedFile> by_kind[kKinds];
  extract::ListFilesEach(TextFromPath(pages.path), extract::kListRegularFiles, u"*",
                         [&by_kind](const extract::ListedFile& entry) {
                           for (std::size_t k = 0; k < kKinds; ++k) {
                             if (extract::MatchesMask(entry.name, kPictureMasks[k])) {
                               by_kind[k].push_back(entry);
                               break;
                             }
                           }
                         });
  for (const std::vector<extract::ListedFile>& pictures : by_kind) {
    for (const extract::ListedFile& entry : pictures) {
      if (EqualsIgnoringAsciiCase(entry.name, cover_name)) continue;
      const fs::path picture = pages.path / PathFromText(entry.name);
      if (entry.link && !IsInsideFolder(ctx.source_root, picture)) continue;
      int error;
      if (extract::CopyRegularFile(picture, PathFromText(book_folder + entry.name), error) ==
          extract::CopyResult::Failed) {
        ctx.observer.LogLine(title + u"：拷贝文件" + entry.name + u"失败，请重试或者手工复制");
      }
    }
  }
}

// The page folder as the user would type it: the source folder as given,
// then chm/ and the NovelID.
std::u16string ShownPageFolder(const std::u16string& source_dir, const std::u16string& novel_id) {
  std::u16string shown = source_dir;
  if (!shown.empty() && shown.back() != u'/') shown.push_back(u'/');
  return shown + u"chm/" + novel_id;
}

// The book folder must be a folder we can write into before anything goes
// there; otherwise the book fails with the system's description.
void CheckBookFolder(const std::u16string& folder) {
  fs::path path = PathFromText(folder);
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    fs::create_directories(path, ec);
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    throw std::runtime_error("Cannot create folder \"" + ToUtf8(folder) + "\". " + ec.message());
  }
  if (::access(path.c_str(), W_OK | X_OK) != 0) {
    throw std::runtime_error("Cannot write to folder \"" + ToUtf8(folder) + "\". " +
                             std::strerror(errno));
  }
}

// A failed system call on a catalog file, with the system's reason.
[[noreturn]] void ThrowFileError(const char* what, const fs::path& file, int error) {
  throw std::runtime_error(std::string(what) + " \"" + file.string() + "\". " +
                           std::strerror(error));
}

// A book's catalog is built in memory, starting from the previous book.json
// (read in one go), with the same data-file code that would write it entry by
// entry, so its bytes are the same. Commit writes it in one write to a
// working copy beside book.json, which then replaces book.json in one rename.
// A run killed part-way therefore leaves the previous book.json whole, and
// the next run starts again from it. When the book ends in an error (the
// catalog not committed), what was built so far still replaces book.json, as
// entries written in place would have; a catalog that never opened changes
// nothing.
class CatalogWorkCopy {
 public:
  // Reads book.json of `book_folder` when there is one and opens the catalog
  // over it (the catalog's upgrade included). Raises when book.json is there
  // but cannot be read, or is not a catalog (TDvCateLogFile's errors).
  explicit CatalogWorkCopy(const std::u16string& book_folder)
      : final_(PathFromText(book_folder + u"book.json")),
        work_(PathFromText(book_folder + u"book.json.part")) {
    extract::RegularFile previous(final_);
    std::string bytes;
    if (previous.IsOpen()) {
      if (!previous.ReadAll(bytes)) ThrowFileError("Cannot read file", final_, previous.error());
      mode_ = previous.mode();
    } else if (previous.state() == extract::RegularFile::State::NotRegular) {
      throw std::runtime_error("Cannot open file \"" + final_.string() + "\". Not a regular file");
    } else if (previous.state() != extract::RegularFile::State::Missing) {
      ThrowFileError("Cannot open file", final_, previous.error());
    }
    auto stream =
        std::make_unique<datafile::TMemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    memory_ = stream.get();
    catalog_.LoadFromStream(std::move(stream), !previous.IsOpen());
    opened_ = true;
  }
  CatalogWorkCopy(const CatalogWorkCopy&) = delete;
  CatalogWorkCopy& operator=(const CatalogWorkCopy&) = delete;
  // Without Commit (an error travels), what was built still replaces
  // book.json when it can be written; nothing is left of a failed write,
  // and the error that ended the book stays the one reported.
  ~CatalogWorkCopy() {
    if (opened_) WriteOut();
  }

  TDvCateLogFile& catalog() { return catalog_; }

  // Writes the catalog to book.json.part and renames it over book.json.
  // Raises ("Cannot create file", "Cannot write file", "Cannot rename
  // file" with the system's reason) when that fails; book.json is then the
  // previous one and no working copy remains.
  void Commit() {
    const WriteFailure failure = WriteOut();
    if (failure.what != nullptr) ThrowFileError(failure.what, work_, failure.error);
  }

 private:
  // Why WriteOut failed: the message's first words and the system's error
  // number; `what` is null when it succeeded.
  struct WriteFailure {
    const char* what = nullptr;
    int error = 0;
  };

  // Commit without raising: allocates nothing, so the destructor can use it.
  WriteFailure WriteOut() noexcept {
    opened_ = false;
    const std::vector<uint8_t>& bytes = memory_->Bytes();
    // A working copy left by a killed run, or anything else under its name
    // (a link would lead the write elsewhere), goes first.
    ::unlink(work_.c_str());
    int fd;
    do {
      fd = ::open(work_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {"Cannot create file", errno};
    int error = 0;
    // The previous catalog's permissions carry over, as a copy of it would.
    if (mode_ != 0 && ::fchmod(fd, mode_) != 0) error = errno;
    if (error == 0) error = extract::WriteFully(fd, bytes.data(), bytes.size());
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(work_.c_str(), final_.c_str()) != 0) {
      const int rename_error = errno;
      ::unlink(work_.c_str());
      return {"Cannot rename file", rename_error};
    }
    if (error != 0) {
      ::unlink(work_.c_str());
      return {"Cannot write file", error};
    }
    return {};
  }

  fs::path final_;
  fs::path work_;
  TDvCateLogFile catalog_;
  datafile::TMemoryStream* memory_ = nullptr;  // owned by catalog_
  unsigned mode_ = 0;                          // of the previous book.json; 0 for none
  bool opened_ = false;
};

// A book's id: the first kIdLength hex digits of the MD5 of its lower-cased
// list address.
constexpr int kIdLength = 16;

// True when a book's address is its id, which is what a book whose list
// address is no web address keeps; its chapters are then known as
// "<id>_<n>". Only the length tells, so a web address of exactly kIdLength
// characters counts as an id too.
bool AddressIsId(std::u16string_view url) {
  return url.size() == static_cast<std::size_t>(kIdLength);
}

// book_novel's fourth column, read by its position: 1 when the book is
// finished.
constexpr std::size_t kFinishedColumn = 3;

// ExtractByPattern's `wholeMatch`: the captures are wanted.
constexpr bool kCapturesOnly = false;
// SaveTextFile's `append`: a chapter file is written whole.
constexpr bool kOverwrite = false;

// The book_novel row of one book, as the catalog takes it.
struct BookRow {
  std::u16string title;       // NovelName with kNamePattern removed
  std::u16string id;          // the book folder's name and the catalog's "id"
  std::u16string url;         // ListUrl when it holds "http://" (any case), else id
  std::u16string author;      // "" when unreadable
  bool finished = false;      // the catalog's "isover"
  std::u16string cover_name;  // BookImg: the cover in the page folder; "" for none
};

std::u16string ReadTitle(const Recordset& row) {
  return extract::RegexReplace(row.FieldText(u"NovelName"), kNamePattern, u"");
}

// The fields of BookRow other than the title. Raises when ListUrl cannot be
// read; the other columns may be missing.
void ReadBookFields(const Recordset& row, BookRow& book) {
  const std::u16string list_url = row.FieldText(u"ListUrl");
  const std::u16string lower_url = AsciiLowerCopy(list_url);
  book.id = extract::Md5Short(lower_url, kIdLength);
  book.url = lower_url.find(u"http://") != std::u16string::npos ? list_url : book.id;
  const std::optional<FieldValue> finished_flag = row.TryFieldByPosition(kFinishedColumn);
  book.finished = finished_flag && ValueEqualsOne(*finished_flag);
  book.author = TextOr(row, u"Author", u"");
  book.cover_name = TextOr(row, u"BookImg", u"");
}

// The page folder of the book being converted, with what opening its files
// needs: the source folder it must stay inside and the index of its names.
class BookPages {
 public:
  BookPages(const fs::path& root, PageFolder folder)
      : root_(root), folder_(std::move(folder)), index_(folder_.path) {}

  const PageFolder& folder() const { return folder_; }
  bool usable() const { return folder_.usable(); }
  // PageFolder::Open.
  std::optional<extract::RegularFile> Open(std::u16string_view name) {
    return folder_.Open(root_, index_, name);
  }

 private:
  const fs::path& root_;
  PageFolder folder_;
  FolderIndex index_;  // listed once, on the first name not found as spelled
};

// Says in one log line why the page folder gives no pages (nothing for a
// usable one); raises for one that is there but cannot be read.
void ReportPageFolder(ConvertContext& ctx, const PageFolder& pages, const std::u16string& novel_id,
                      const std::u16string& title) {
  const std::u16string shown_folder = ShownPageFolder(ctx.source_dir, novel_id);
  switch (pages.reach) {
    case PageFolder::Reach::Usable:
      break;
    case PageFolder::Reach::Refused:
      ctx.observer.LogLine(title + kRefusedPathText + ShowValue(novel_id));
      break;
    case PageFolder::Reach::LinkedOut:
      ctx.observer.LogLine(title + kRefusedPathText + ShowValue(shown_folder));
      break;
    case PageFolder::Reach::Missing:
      ctx.observer.LogLine(title + kMissingPageFolderText + ShowValue(shown_folder));
      break;
    case PageFolder::Reach::Unreadable:
      // Like a page that cannot be read, before anything of the book is written.
      throw std::runtime_error("Cannot open folder \"" + ToUtf8(shown_folder) + "\". " +
                               pages.error.message());
  }
}

// The book's description from its list page; "" without a usable page
// folder. A list page that is missing gives an empty description as an empty
// one does.
std::u16string ReadDescription(BookPages& pages) {
  if (!pages.usable()) return u"";
  std::u16string page;
  if (auto list_page = pages.Open(u"list.htm")) {
    text::LoadTextFileIfPresent(*list_page, text::kSelectorAnsi, page);
  }
  return extract::HtmlToText(
      extract::ExtractByPattern(page, kDescPattern, extract::kSeparator, extract::kSkipToken,
                                extract::kCaptureToken, kCapturesOnly),
      extract::kDropBlankLines);
}

// Makes the book folder (target_dir + "book/" + id + "/") and checks that
// it can be written into; returns it.
std::u16string MakeBookFolder(const std::u16string& target_dir, const std::u16string& id) {
  const std::u16string folder = target_dir + u"book/" + id + u"/";
  extract::ForceDir(folder, extract::kPathIsFolder);
  CheckBookFolder(folder);
  return folder;
}

// Copies BookImg of the page folder to "cover" in the book folder. An
// unsafe name is refused in one log line; a cover that is missing or fails
// to copy is passed over silently.
void CopyCover(ConvertContext& ctx, BookPages& pages, const BookRow& book,
               const std::u16string& book_folder) {
  if (book.cover_name.empty()) return;
  if (!IsSafePathComponent(book.cover_name)) {
    ctx.observer.LogLine(book.title + kRefusedPathText + ShowValue(book.cover_name));
    return;
  }
  if (!pages.usable()) return;
  if (auto cover = pages.Open(book.cover_name)) {
    int error;
    extract::CopyRegularFile(*cover, PathFromText(book_folder + u"cover"), error);
  }
}

// The book in conversion, as its chapters need it.
struct BookWork {
  ConvertContext& ctx;
  const BookRow& book;
  BookPages& pages;
  const std::u16string& folder;  // the book folder, ending in "/"
  TDvCateLogFile& catalog;
};

// What the chapter loop leaves for the book record.
struct ChaptersDone {
  long long count = 0;        // chapter records written
  std::u16string last_url;    // the last one's address ("lastchapterurl")
  std::u16string last_title;  // the last one's title ("lastchapter")
  double latest_read = 0;     // the latest LastReadTime (a day count); 0 for none
};

// Saves the text of chapter n (counted from 0) from its page as
// "<n+1>-<title>.txt" in the book folder. False when there is none to save:
// an unsafe chapter id (refused in one log line), no usable page folder, no
// such page.
bool SaveChapterText(BookWork& work, const std::u16string& chapter_id, long long n,
                     const std::u16string& title) {
  if (!IsSafePathComponent(chapter_id)) {
    work.ctx.observer.LogLine(work.book.title + kRefusedPathText + ShowValue(chapter_id));
    return false;
  }
  if (!work.pages.usable()) return false;
  std::optional<extract::RegularFile> page_file = work.pages.Open(chapter_id + u".htm");
  std::u16string page;
  if (!page_file || !text::LoadTextFileIfPresent(*page_file, text::kSelectorAnsi, page)) {
    return false;
  }
  std::u16string content =
      extract::ExtractByPattern(page, kContentPattern, extract::kSeparator, extract::kSkipToken,
                                extract::kCaptureToken, kCapturesOnly);
  content = extract::RegexReplace(content, kImgPattern, kImgMarker);
  content = extract::HtmlToText(content, extract::kDropBlankLines);
  text::SaveTextFile(work.folder + Decimal(n + 1) + u"-" + extract::SafeFileName(title) + u".txt",
                     content, kOverwrite, text::kSelectorUtf8);
  return true;
}

// Converts the chapter row `chapters` stands on, number done.count (from 0):
// its read time and chapter record go to the catalog, then its text to a
// file. Updates `done` except its count.
void ConvertChapter(BookWork& work, const Recordset& chapters, const std::u16string& chapter_id,
                    ChaptersDone& done) {
  const long long n = done.count;
  const std::u16string id_address = work.book.id + u"_" + Decimal(n);
  const std::u16string address =
      AddressIsId(work.book.url) ? id_address : TextOr(chapters, u"ComeFrom", id_address);
  const std::u16string title = TextOr(chapters, u"Title", u"第" + Decimal(n + 1) + u"章");
  const double read_time = chapters.TryFieldReal(u"LastReadTime").value_or(0.0);
  if (!(done.latest_read >= read_time)) done.latest_read = read_time;
  if (read_time > 0) {
    work.catalog.WriteString(u"read_" + Decimal(n), Decimal(extract::DateTimeToUnix(read_time)),
                             FTMNow);
  }
  work.catalog.writeChapter(static_cast<int32_t>(n), address, title, u"0", Decimal(n + 1));
  ++work.ctx.book.chapters;
  done.last_url = address;
  done.last_title = title;
  if (SaveChapterText(work, chapter_id, n, title)) {
    ++work.ctx.book.texts_written;
  } else {
    ++work.ctx.book.pages_missing;
  }
}

// Converts the book's chapter rows in order, telling the progress after
// each. Ends early at a row without a readable id (said in one log line),
// or on the stop request while rows remain (context.book.stopped).
ChaptersDone ConvertChapters(BookWork& work, const std::u16string& novel_id) {
  ConvertContext& ctx = work.ctx;
  ChaptersDone done;
  Recordset chapters = ctx.library.connection().OpenChapters(novel_id);
  ctx.progress.chapter_index = 0;
  ctx.progress.chapter_count = chapters.RecordCount();
  ctx.observer.Progress(ctx.progress);
  while (!chapters.AtEnd()) {
    const std::optional<std::u16string> chapter_id = chapters.TryFieldText(u"id");
    if (!chapter_id) {
      ctx.observer.LogLine(work.book.title + u"：找不到第" + Decimal(done.count + 1) +
                           u"章节的id，转换失败。 ");
      break;
    }
    ConvertChapter(work, chapters, *chapter_id, done);
    ++done.count;
    chapters.Next();
    ctx.progress.chapter_index = static_cast<std::size_t>(done.count);
    ctx.observer.Progress(ctx.progress);
    ctx.observer.ProcessPendingEvents();
    if (ctx.stop != nullptr && ctx.stop->load() && !chapters.AtEnd()) {
      ctx.book.stopped = true;
      break;
    }
  }
  chapters.Close();
  return done;
}

// The book record and the book's plain entries, after its chapters.
void WriteBookEntries(TDvCateLogFile& catalog, const BookRow& book, const std::u16string& desc,
                      const ChaptersDone& done) {
  const std::u16string count = Decimal(done.count);
  catalog.writeBookInfo(book.id, book.url, book.title, book.author, count, done.last_url,
                        done.last_title, desc, u"");
  catalog.WriteString(u"id", book.id, FTMNow);
  catalog.WriteString(u"title", book.title, FTMNow);
  catalog.WriteString(u"author", book.author, FTMNow);
  catalog.WriteString(u"count", count, FTMNow);
  catalog.WriteString(u"isover", book.finished ? u"1" : u"0", FTMNow);
  catalog.WriteString(u"lastchapterurl", u"", FTMNow);
  if (done.latest_read > 0) {
    catalog.WriteString(u"readtime", Decimal(extract::DateTimeToUnix(done.latest_read)), FTMNow);
  }
}

}  // namespace

ConvertContext::ConvertContext(SourceLibrary& library_in, std::u16string source_dir_in,
                               std::u16string target_dir_in, ImportObserver& observer_in)
    : library(library_in),
      source_dir(std::move(source_dir_in)),
      target_dir(std::move(target_dir_in)),
      observer(observer_in) {
  std::error_code ec;
  source_root = fs::weakly_canonical(fs::absolute(PathFromText(source_dir), ec), ec);
}

bool ConvertBook(ConvertContext& ctx, const std::u16string& novel_id) {
  ctx.book = BookResult{};
  // Whatever way this ends, the shared book cursor is closed (the catalog
  // and the chapter cursor are released by their owners).
  struct CloseBookCursor {
    SourceLibrary& library;
    ~CloseBookCursor() { library.book_cursor().Close(); }
  } close_book_cursor{ctx.library};

  Recordset& row = ctx.library.book_cursor();
  row = ctx.library.connection().OpenBook(novel_id);
  if (row.AtEnd()) return false;

  BookPages pages(ctx.source_root, IsSafePathComponent(novel_id)
                                       ? FindPageFolder(ctx.source_root, novel_id)
                                       : PageFolder{});
  // The title first, for the page folder's log line; a book whose address
  // cannot be read fails after that line.
  BookRow book;
  book.title = ReadTitle(row);
  ReportPageFolder(ctx, pages.folder(), novel_id, book.title);
  ReadBookFields(row, book);
  const std::u16string desc = ReadDescription(pages);

  const std::u16string book_folder = MakeBookFolder(ctx.target_dir, book.id);
  CopyCover(ctx, pages, book, book_folder);
  if (pages.usable()) CopyPictures(ctx, pages.folder(), book.cover_name, book_folder, book.title);

  CatalogWorkCopy catalog_copy(book_folder);
  BookWork work{ctx, book, pages, book_folder, catalog_copy.catalog()};
  const ChaptersDone done = ConvertChapters(work, novel_id);
  WriteBookEntries(catalog_copy.catalog(), book, desc, done);
  catalog_copy.Commit();
  ctx.observer.ProcessPendingEvents();
  return true;
}

}  // namespace orvell::app
