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
#include "hash/hash_table.h"
#include "text/text_file.h"

namespace orvell::app {
namespace fs = std::filesystem;

using datafile::FTMNow;
using datafile::TDvCateLogFile;
using datafile::TInfo;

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
  extract::ListFilesEach(TextFromPath(pages.path), false, u"*",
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
    for (std::size_t done = 0; error == 0 && done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n == 0) error = ENOSPC;  // nothing taken: no room
      if (n > 0) done += static_cast<std::size_t>(n);
    }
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
  ImportObserver& log = ctx.observer;
  SourceLibrary& library = ctx.library;
  ctx.book = BookResult{};
  TInfo book;
  std::optional<CatalogWorkCopy> catalog_copy;
  Recordset chapters;
  // Whatever way this ends, the shared book cursor is closed (the catalog
  // and the chapter cursor are released by their owners).
  struct CloseBookCursor {
    SourceLibrary& library;
    ~CloseBookCursor() { library.book_cursor().Close(); }
  } close_book_cursor{library};

  Recordset& row = library.book_cursor();
  row = library.connection().OpenBook(novel_id);
  if (row.AtEnd()) return false;

  PageFolder pages;
  if (IsSafePathComponent(novel_id)) pages = FindPageFolder(ctx.source_root, novel_id);
  const fs::path& page_folder = pages.path;
  FolderIndex page_index(page_folder);  // listed once, on the first name not found as spelled

  const std::u16string title =
      extract::RegexReplace(row.FieldText(u"NovelName"), kNamePattern, u"");
  const std::u16string shown_folder = ShownPageFolder(ctx.source_dir, novel_id);
  switch (pages.reach) {
    case PageFolder::Reach::Usable:
      break;
    case PageFolder::Reach::Refused:
      log.LogLine(title + kRefusedPathText + ShowValue(novel_id));
      break;
    case PageFolder::Reach::LinkedOut:
      log.LogLine(title + kRefusedPathText + ShowValue(shown_folder));
      break;
    case PageFolder::Reach::Missing:
      log.LogLine(title + kMissingPageFolderText + ShowValue(shown_folder));
      break;
    case PageFolder::Reach::Unreadable:
      // Like a page that cannot be read, before anything of the book is written.
      throw std::runtime_error("Cannot open folder \"" + ToUtf8(shown_folder) + "\". " +
                               pages.error.message());
  }

  const std::u16string list_url = row.FieldText(u"ListUrl");
  const std::u16string lower_url = AsciiLowerCopy(list_url);
  const std::u16string id = extract::Md5Short(lower_url, 16);
  book.Put(u"url", lower_url.find(u"http://") != std::u16string::npos ? list_url : id);
  book.Put(u"id", id);

  const std::optional<FieldValue> finished_flag = row.TryFieldByPosition(3);
  const bool finished = finished_flag && ValueEqualsOne(*finished_flag);
  book.Put(u"isover", finished ? u"1" : u"0");
  book.Put(u"title", title);
  book.Put(u"author", TextOr(row, u"Author", u""));

  std::u16string desc;
  if (pages.usable()) {
    std::u16string page;
    if (auto list_page = pages.Open(ctx.source_root, page_index, u"list.htm")) {
      text::LoadTextFileIfPresent(*list_page, text::kSelectorAnsi, page);
    }
    // A list page that is missing gives an empty description as an empty one does.
    desc = extract::HtmlToText(
        extract::ExtractByPattern(page, kDescPattern, u"||", u"[*]", u"(*)", false), 1);
  }
  book.Put(u"desc", desc);

  const std::u16string cover_name = TextOr(row, u"BookImg", u"");
  const std::u16string book_folder = ctx.target_dir + u"book/" + id + u"/";
  extract::ForceDir(book_folder, false);
  CheckBookFolder(book_folder);

  if (!cover_name.empty()) {
    if (!IsSafePathComponent(cover_name)) {
      log.LogLine(title + kRefusedPathText + ShowValue(cover_name));
    } else if (pages.usable()) {
      if (auto cover = pages.Open(ctx.source_root, page_index, cover_name)) {
        int error;  // a failed cover copy is passed over silently
        extract::CopyRegularFile(*cover, PathFromText(book_folder + u"cover"), error);
      }
    }
  }

  if (pages.usable()) CopyPictures(ctx, pages, cover_name, book_folder, title);

  catalog_copy.emplace(book_folder);
  TDvCateLogFile* catalog = &catalog_copy->catalog();
  long long n = 0;
  double latest_read = 0;
  chapters = library.connection().OpenChapters(novel_id);
  ctx.progress.chapter_index = 0;
  ctx.progress.chapter_count = chapters.RecordCount();
  log.Progress(ctx.progress);

  while (!chapters.AtEnd()) {
    std::u16string chapter_id;
    try {
      chapter_id = chapters.FieldText(u"id");
    } catch (const DatabaseError&) {
      log.LogLine(title + u"：找不到第" + Decimal(n + 1) + u"章节的id，转换失败。 ");
      break;
    }
    std::u16string address = TextOr(chapters, u"ComeFrom", id + u"_" + Decimal(n));
    const std::u16string chapter_title = TextOr(chapters, u"Title", u"第" + Decimal(n + 1) + u"章");
    const double read_time = chapters.TryFieldReal(u"LastReadTime").value_or(0.0);
    if (!(latest_read >= read_time)) latest_read = read_time;
    if (read_time > 0) {
      catalog->WriteString(u"read_" + Decimal(n), Decimal(extract::DateTimeToUnix(read_time)),
                           FTMNow);
    }
    if (book.ValueOf(u"url").size() == 16) address = id + u"_" + Decimal(n);
    catalog->writeChapter(static_cast<int32_t>(n), address, chapter_title, u"0", Decimal(n + 1));
    ++ctx.book.chapters;
    book.Put(u"lastchapterurl", address);
    book.Put(u"lastchapter", chapter_title);
    bool text_written = false;

    if (!IsSafePathComponent(chapter_id)) {
      log.LogLine(title + kRefusedPathText + ShowValue(chapter_id));
    } else if (pages.usable()) {
      std::optional<extract::RegularFile> page_file =
          pages.Open(ctx.source_root, page_index, chapter_id + u".htm");
      std::u16string page;
      if (page_file && text::LoadTextFileIfPresent(*page_file, text::kSelectorAnsi, page)) {
        std::u16string content =
            extract::ExtractByPattern(page, kContentPattern, u"||", u"[*]", u"(*)", false);
        content = extract::RegexReplace(content, kImgPattern, kImgMarker);
        content = extract::HtmlToText(content, 1);
        text::SaveTextFile(
            book_folder + Decimal(n + 1) + u"-" + extract::SafeFileName(chapter_title) + u".txt",
            content, false, text::kSelectorUtf8);
        text_written = true;
      }
    }
    if (text_written) {
      ++ctx.book.texts_written;
    } else {
      ++ctx.book.pages_missing;
    }

    ++n;
    chapters.Next();
    ctx.progress.chapter_index = static_cast<std::size_t>(n);
    log.Progress(ctx.progress);
    log.ProcessPendingEvents();
    if (ctx.stop != nullptr && ctx.stop->load() && !chapters.AtEnd()) {
      ctx.book.stopped = true;
      break;
    }
  }
  chapters.Close();

  catalog->writeBookInfo(book.ValueOf(u"id"), book.ValueOf(u"url"), book.ValueOf(u"title"),
                         book.ValueOf(u"author"), Decimal(n), book.ValueOf(u"lastchapterurl"),
                         book.ValueOf(u"lastchapter"), book.ValueOf(u"desc"), u"");
  catalog->WriteString(u"id", book.ValueOf(u"id"), FTMNow);
  catalog->WriteString(u"title", book.ValueOf(u"title"), FTMNow);
  catalog->WriteString(u"author", book.ValueOf(u"author"), FTMNow);
  catalog->WriteString(u"count", Decimal(n), FTMNow);
  catalog->WriteString(u"isover", book.ValueOf(u"isover"), FTMNow);
  catalog->WriteString(u"lastchapterurl", u"", FTMNow);
  if (latest_read > 0) {
    catalog->WriteString(u"readtime", Decimal(extract::DateTimeToUnix(latest_read)), FTMNow);
  }
  catalog_copy->Commit();
  log.ProcessPendingEvents();
  return true;
}

}  // namespace orvell::app
