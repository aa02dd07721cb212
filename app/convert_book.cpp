#include "app/convert_book.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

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
const char16_t* const kPictureExtensions[] = {u"jpg", u"jpeg", u"png", u"gif", u"bmp"};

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

  bool MayRead(const fs::path& root, const fs::path& file) const {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(file, ec))) return true;
    return IsInsideFolder(root, file);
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

// The catalog is written to a working copy beside book.json, which replaces
// book.json in one rename when the book ends, whether it ends normally or in
// an error (the entries written so far stay, just as they would in place). A
// run killed part-way therefore leaves the previous book.json whole, and the
// next run starts again from it.
class CatalogWorkCopy {
 public:
  explicit CatalogWorkCopy(const std::u16string& book_folder)
      : final_(PathFromText(book_folder + u"book.json")),
        work_(PathFromText(book_folder + u"book.json.part")) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(final_, ec))) {
      fs::copy_file(final_, work_, fs::copy_options::overwrite_existing);
    } else {
      fs::remove(work_, ec);  // left over by a killed run of a new book
    }
  }
  CatalogWorkCopy(const CatalogWorkCopy&) = delete;
  CatalogWorkCopy& operator=(const CatalogWorkCopy&) = delete;
  // Without Commit (an error travels), what was written still replaces
  // book.json; a copy that never opened as a catalog is thrown away.
  ~CatalogWorkCopy() {
    std::error_code ec;
    if (opened_) {
      fs::rename(work_, final_, ec);
    } else {
      fs::remove(work_, ec);
    }
  }

  std::u16string WorkPath() const { return TextFromPath(work_); }
  void Opened() { opened_ = true; }
  // The catalog object must be closed first.
  void Commit() {
    opened_ = false;
    fs::rename(work_, final_);
  }

 private:
  fs::path final_;
  fs::path work_;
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
  std::optional<CatalogWorkCopy> catalog_copy;  // destroyed after the catalog
  std::unique_ptr<TDvCateLogFile> catalog;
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
    fs::path list_page = page_index.Find(u"list.htm");
    if (pages.MayRead(ctx.source_root, list_page)) {
      std::u16string page = text::LoadTextFile(TextFromPath(list_page), text::kSelectorAnsi);
      desc = extract::HtmlToText(
          extract::ExtractByPattern(page, kDescPattern, u"||", u"[*]", u"(*)", false), 1);
    }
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
      fs::path cover = page_index.Find(cover_name);
      if (pages.MayRead(ctx.source_root, cover)) {
        int error;  // a failed cover copy is passed over silently
        extract::CopyRegularFile(cover, PathFromText(book_folder + u"cover"), error);
      }
    }
  }

  if (pages.usable()) {
    const std::u16string page_folder_text = TextFromPath(page_folder);
    for (const char16_t* ext : kPictureExtensions) {
      const std::u16string listing =
          extract::ListFiles(page_folder_text, false, std::u16string(u"*.") + ext);
      for (const std::u16string& name : extract::SplitText(listing, u"||")) {
        if (name.empty() || EqualsIgnoringAsciiCase(name, cover_name)) continue;
        fs::path picture = page_folder / PathFromText(name);
        if (!pages.MayRead(ctx.source_root, picture)) continue;
        int error;
        if (extract::CopyRegularFile(picture, PathFromText(book_folder + name), error) ==
            extract::CopyResult::Failed) {
          log.LogLine(title + u"：拷贝文件" + name + u"失败，请重试或者手工复制");
        }
      }
    }
  }

  catalog_copy.emplace(book_folder);
  catalog = std::make_unique<TDvCateLogFile>(catalog_copy->WorkPath());
  catalog_copy->Opened();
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
      fs::path page_file = page_index.Find(chapter_id + u".htm");
      std::u16string page;
      if (pages.MayRead(ctx.source_root, page_file) &&
          text::LoadTextFileIfPresent(TextFromPath(page_file), text::kSelectorAnsi, page)) {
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
  catalog.reset();
  catalog_copy->Commit();
  log.ProcessPendingEvents();
  return true;
}

}  // namespace orvell::app
