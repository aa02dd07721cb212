#include "import/convert_book.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/day_count.h"
#include "base/unicode.h"
#include "datafile/catalog_file.h"
#include "extract/file_helpers.h"
#include "extract/html_to_text.h"
#include "extract/identifiers.h"
#include "extract/pattern.h"
#include "extract/text_search.h"
#include "import/catalog_work_copy.h"
#include "platform/file_io.h"
#include "platform/folder_transaction.h"
#include "platform/regular_file.h"
#include "source/source_paths.h"
#include "text/code_page.h"
#include "text/page_code_page.h"
#include "text/text_file.h"

namespace orvell::app {
namespace fs = std::filesystem;

using datafile::BookCatalog;

namespace {

constexpr char16_t kNamePattern[] = u"/-\\S+/is";
constexpr char16_t kDescPattern[] = u"【内容简介】(*)</tr>";
constexpr char16_t kContentPattern[] = u"<!--BookContent Start-->(*)<!--BookContent End-->";
constexpr char16_t kImgPattern[] = u"/<img[^>]*?src=\"([^\"]*?)\"[^>]*?>/is";
constexpr char16_t kImgMarker[] = u"[img=$1]$1[/img]";
// What every match of kImgPattern starts with, in lower case: a text without
// it (ignoring ASCII case, as the pattern's letters match no other
// character) is left as it is, and the expression is not run.
constexpr char16_t kImgStart[] = u"<img";
// The pictures of a page folder, copied kind by kind in this order.
const char16_t* const kPictureMasks[] = {u"*.jpg", u"*.jpeg", u"*.png", u"*.gif", u"*.bmp"};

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
  // The usable folder held open, so that a page's open looks up the page's
  // name alone, in the folder found and checked here; fd() -1 when it could
  // not be, and the pages are opened by their whole path.
  HeldFolder held;

  PageFolder() = default;
  PageFolder(PageFolder&& other) noexcept = default;
  PageFolder& operator=(PageFolder&&) = delete;
  bool usable() const { return reach == Reach::Usable; }

  // Opens the file `name` of the folder for reading, its letter case ignored
  // as FolderIndex does. The folder itself is known to lie inside `root`, so
  // only a link as the file's own name needs resolving: the open refuses
  // links and tells of one, which is then followed only when it leads
  // inside `root`. Nullopt for a link that leads elsewhere (the file counts
  // as missing, silently). Usual cost: one open; the kind of the file is
  // checked at its read (RegularFile::Check::AtRead).
  std::optional<RegularFile> Open(const fs::path& root, FolderIndex& index,
                                  std::u16string_view name) const {
    std::optional<RegularFile> file;
    const fs::path file_name = PathFromText(name);
    if (held.fd() >= 0 && file_name.has_filename() && !file_name.has_parent_path())
      file.emplace(held.fd(), file_name, path / file_name, RegularFile::Links::Refuse,
                   RegularFile::Check::AtRead);
    else
      file.emplace(path / file_name, RegularFile::Links::Refuse);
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
  if (!ec) {
    if (const int error = CheckSearchable(pages.path)) ec.assign(error, std::generic_category());
  }
  pages.reach = ec ? PageFolder::Reach::Unreadable : PageFolder::Reach::Usable;
  pages.error = ec;
  if (pages.usable()) pages.held = HeldFolder(pages.path);
  return pages;
}

// How the copy of a picture or the cover ended.
enum class CopyResult { Copied, SourceMissing, Failed };

// What an incomplete book lacks when a picture or the cover could not be
// copied (the report's words).
constexpr char16_t kFileNotCopiedReason[] = u"有图片或封面未能拷贝";

// Copies the regular file `source` under `name` into the book folder
// (FolderTransaction::Write: the old file stays whole when it fails, and is
// left alone when it holds the same bytes).
CopyResult CopyInto(ConvertContext& ctx, RegularFile& source, FolderTransaction& files,
                    const std::string& name) {
  if (source.CountsAsMissing()) return CopyResult::SourceMissing;
  std::string bytes;
  if (!source.IsOpen() || !source.ReadAll(bytes)) return CopyResult::Failed;
  if (source.CountsAsMissing())
    return CopyResult::SourceMissing;  // found no regular file at the read
  try {
    if (files.Write(name, bytes) == FolderTransaction::Written::Unchanged)
      ++ctx.book.files_unchanged;
  } catch (const FileError& e) {
    // A full target fails the book at its next text anyway; any other fault
    // leaves this file out and the book incomplete.
    if (IsNoSpaceError(e.error())) throw;
    return CopyResult::Failed;
  }
  return CopyResult::Copied;
}

// Copies the pictures of a usable page folder into the book folder: the
// regular files whose names match kPictureMasks (letter case ignored), kind
// by kind in that order and each kind in listing order, the cover passed
// over. The folder is walked once for all kinds; a link among them is
// followed only when it leads inside the source folder. A copy that fails
// is said in one log line.
void CopyPictures(ConvertContext& ctx, const PageFolder& pages, const std::u16string& cover_name,
                  FolderTransaction& files, const std::u16string& title) {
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
      RegularFile source(picture);
      if (CopyInto(ctx, source, files, ToUtf8(entry.name)) == CopyResult::Failed) {
        ctx.observer.LogLine(title + u"：拷贝文件" + entry.name + u"失败，请重试或者手工复制");
        if (ctx.book.incomplete_reason.empty()) ctx.book.incomplete_reason = kFileNotCopiedReason;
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

// The length of a book's id (BookFolderId).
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

// ExtractByPattern's `whole_match`: the captures are wanted.
constexpr bool kCapturesOnly = false;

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
  book.id = BookFolderId(list_url);
  book.url = AsciiLowerCopy(list_url).find(u"http://") != std::u16string::npos ? list_url : book.id;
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
  std::optional<RegularFile> Open(std::u16string_view name) {
    return folder_.Open(root_, index_, name);
  }
  // The code page the pages are read in (DecideCodePage); 0, the run's,
  // until decided.
  int code_page() const { return code_page_; }
  void set_code_page(int code_page) { code_page_ = code_page; }

 private:
  int code_page_ = 0;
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
      throw std::runtime_error(
          FileErrorText("Cannot open folder", PathFromText(shown_folder), pages.error.message()));
  }
}

// Decides the code page of the book's pages from a few of them (the list
// page, then the first pages in the folder's order; page_code_page.h), and
// says in one log line when it is not the run's.
void DecideCodePage(ConvertContext& ctx, BookPages& pages, const std::u16string& title) {
  const int run = text::AnsiCodePage();
  ctx.book.code_page = run;
  if (!pages.usable()) return;
  std::vector<std::u16string> names{u"list.htm"};
  extract::ListFilesEach(TextFromPath(pages.folder().path), extract::kListRegularFiles, u"*.htm",
                         [&names](const extract::ListedFile& entry) {
                           if (names.size() < text::kPagesSampled &&
                               !EqualsIgnoringAsciiCase(entry.name, u"list.htm")) {
                             names.push_back(entry.name);
                           }
                         });
  std::vector<std::string> sample;
  for (const std::u16string& name : names) {
    std::optional<RegularFile> page = pages.Open(name);
    std::string bytes;
    if (page && page->IsOpen() && page->ReadAll(bytes) && !bytes.empty()) {
      sample.push_back(std::move(bytes));
    }
  }
  const text::PagesCodePage decided = text::CodePageOfPages(sample);
  if (decided.code_page == 0) return;
  ctx.book.code_page = decided.code_page;
  ctx.book.code_page_reason = decided.reason;
  pages.set_code_page(decided.code_page);
  if (decided.code_page != run) {
    ctx.observer.LogLine(title + kCodePageText + Decimal(decided.code_page) + u" 解码（" +
                         decided.reason + u"）");
  }
}

// The book's description from its list page; "" without a usable page
// folder. A list page that is missing gives an empty description as an empty
// one does.
std::u16string ReadDescription(BookPages& pages) {
  if (!pages.usable()) return u"";
  std::u16string page;
  if (auto list_page = pages.Open(u"list.htm")) {
    text::LoadTextFileIfPresent(*list_page, text::TextEncoding::Ansi, page, pages.code_page());
  }
  return extract::HtmlToText(
      extract::ExtractByPattern(page, kDescPattern, extract::kSeparator, extract::kSkipToken,
                                extract::kCaptureToken, kCapturesOnly),
      extract::BlankLineMode::DropBlankLines);
}

// A book's folder in the target library: target_dir + "book/" + id + "/".
std::u16string BookFolderPath(const std::u16string& target_dir, const std::u16string& id) {
  return target_dir + u"book/" + id + u"/";
}

// A book's folder in the target library.
struct BookFolder {
  std::u16string path;   // target_dir + "book/" + id + "/"
  bool created = false;  // by this call of ConvertBook
};

// Makes the book folder and checks that it can be written into.
BookFolder MakeBookFolder(const std::u16string& target_dir, const std::u16string& id) {
  BookFolder folder{BookFolderPath(target_dir, id)};
  std::error_code ec;
  // The folder's own entry: a link there is not followed (a trailing "/"
  // would follow it).
  const fs::file_status status = fs::symlink_status(PathFromText(folder.path).parent_path(), ec);
  folder.created = status.type() == fs::file_type::not_found;
  // The book folder must be one we can write into before anything goes
  // there; otherwise the book fails with the system's description.
  MakeWritableFolder(PathFromText(folder.path));
  return folder;
}

// Copies BookImg of the page folder to "cover" in the book folder. An
// unsafe name is refused in one log line; a cover that is missing is passed
// over silently, and one that fails to copy too, but leaves the book
// incomplete.
void CopyCover(ConvertContext& ctx, BookPages& pages, const BookRow& book,
               FolderTransaction& files) {
  if (book.cover_name.empty()) return;
  if (!IsSafePathComponent(book.cover_name)) {
    ctx.observer.LogLine(book.title + kRefusedPathText + ShowValue(book.cover_name));
    return;
  }
  if (!pages.usable()) return;
  if (auto cover = pages.Open(book.cover_name)) {
    if (CopyInto(ctx, *cover, files, "cover") == CopyResult::Failed &&
        ctx.book.incomplete_reason.empty()) {
      ctx.book.incomplete_reason = kFileNotCopiedReason;
    }
  }
}

// The book in conversion, as its chapters need it.
struct BookWork {
  ConvertContext& ctx;
  const BookRow& book;
  BookPages& pages;
  FolderTransaction& files;  // the book folder, where the chapter texts go
  BookCatalog& catalog;
};

// What the chapter loop leaves for the book record.
struct ChaptersDone {
  long long count = 0;        // chapter records written
  std::u16string last_url;    // the last one's address ("lastchapterurl")
  std::u16string last_title;  // the last one's title ("lastchapter")
  double latest_read = 0;     // the latest LastReadTime (a day count); 0 for none
  // The chapters whose page the usable page folder lacks: how many, and
  // the titles of the first kMissingPagesNamed.
  std::size_t missing_pages = 0;
  std::vector<std::u16string> missing_named;
};

// What became of a chapter's text.
enum class ChapterText {
  Saved,
  Refused,       // an unsafe chapter id, said in one log line
  NoPageFolder,  // the book has no usable page folder (said once)
  PageMissing,   // the page folder has no such page (or a link out of the source)
};

// Saves the text of chapter n (counted from 0) from its page as
// "<n+1>-<title>.txt" in the book folder.
ChapterText SaveChapterText(BookWork& work, const std::u16string& chapter_id, long long n,
                            const std::u16string& title) {
  if (!IsSafePathComponent(chapter_id)) {
    work.ctx.observer.LogLine(work.book.title + kRefusedPathText + ShowValue(chapter_id));
    return ChapterText::Refused;
  }
  if (!work.pages.usable()) return ChapterText::NoPageFolder;
  std::optional<RegularFile> page_file = work.pages.Open(chapter_id + u".htm");
  std::u16string_view page;
  if (!page_file || !text::ViewTextFileIfPresent(*page_file, text::TextEncoding::Ansi, page,
                                                 work.pages.code_page())) {
    return ChapterText::PageMissing;
  }
  std::u16string content =
      extract::ExtractByPattern(page, kContentPattern, extract::kSeparator, extract::kSkipToken,
                                extract::kCaptureToken, kCapturesOnly);
  if (extract::FindAsciiFolded(content, kImgStart) != extract::kNotFound)
    content = extract::RegexReplace(content, kImgPattern, kImgMarker);
  content = extract::HtmlToText(content, extract::BlankLineMode::DropBlankLines);
  std::string other;
  const std::string_view bytes = text::EncodeForSave(content, text::TextEncoding::Utf8, other);
  const std::string name = ToUtf8(Decimal(n + 1) + u"-" + extract::SafeFileName(title) + u".txt");
  if (work.files.Write(name, bytes) == FolderTransaction::Written::Unchanged)
    ++work.ctx.book.files_unchanged;
  return ChapterText::Saved;
}

// How ConvertChapters reads the chapter rows: the columns, found once for
// the book (a missing one is -1 and reads as absent), and room for the texts
// of values that are not stored as text, kept from chapter to chapter.
struct ChapterFields {
  explicit ChapterFields(const Recordset& chapters)
      : id(chapters.ColumnPosition(u"id")),
        come_from(chapters.ColumnPosition(u"ComeFrom")),
        title(chapters.ColumnPosition(u"Title")),
        read_time(chapters.ColumnPosition(u"LastReadTime")) {}
  int id;
  int come_from;
  int title;
  int read_time;
  std::u16string id_text;
  std::u16string address_text;
  std::u16string title_text;
};

// Converts the chapter row `chapters` stands on, number done.count (from 0):
// its read time and chapter record go to the catalog, then its text to a
// file. Updates `done` except its count.
void ConvertChapter(BookWork& work, const Recordset& chapters, ChapterFields& fields,
                    const std::u16string& chapter_id, ChaptersDone& done) {
  const long long n = done.count;
  // The address and the title are the row's own texts where it has them.
  const std::u16string* address =
      AddressIsId(work.book.url)
          ? nullptr
          : chapters.TryTextByPosition(fields.come_from, fields.address_text);
  if (address == nullptr) {
    fields.address_text = work.book.id + u"_" + Decimal(n);
    address = &fields.address_text;
  }
  const std::u16string* title = chapters.TryTextByPosition(fields.title, fields.title_text);
  if (title == nullptr) {
    fields.title_text = u"第" + Decimal(n + 1) + u"章";
    title = &fields.title_text;
  }
  const double read_time = chapters.TryRealByPosition(fields.read_time).value_or(0.0);
  if (!(done.latest_read >= read_time)) done.latest_read = read_time;
  datafile::ChapterRecord record{
      .url = *address, .title = *title, .index = static_cast<int32_t>(n + 1)};
  if (read_time > 0) record.read_time = UnixSecondsFromDayCount(read_time);
  work.catalog.WriteChapter(static_cast<int32_t>(n), record);
  ++work.ctx.book.chapters;
  done.last_url = *address;
  done.last_title = *title;
  const ChapterText text = SaveChapterText(work, chapter_id, n, *title);
  if (text == ChapterText::Saved) {
    ++work.ctx.book.texts_written;
  } else {
    ++work.ctx.book.pages_missing;
  }
  if (text == ChapterText::PageMissing && ++done.missing_pages <= kMissingPagesNamed) {
    done.missing_named.push_back(*title);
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
  ctx.book.chapter_rows = ctx.progress.chapter_count;
  ctx.observer.Progress(ctx.progress);
  ChapterFields fields(chapters);
  while (!chapters.AtEnd()) {
    const std::u16string* chapter_id = chapters.TryTextByPosition(fields.id, fields.id_text);
    if (chapter_id == nullptr) {
      ctx.observer.LogLine(work.book.title + u"：找不到第" + Decimal(done.count + 1) +
                           u"章节的id，转换失败。 ");
      break;
    }
    ConvertChapter(work, chapters, fields, *chapter_id, done);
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

// What the catalog says of the book, once its chapters are written.
datafile::BookRecord BookRecordOf(const BookRow& book, const std::u16string& desc,
                                  const ChaptersDone& done) {
  datafile::BookRecord record{.id = book.id,
                              .url = book.url,
                              .title = book.title,
                              .author = book.author,
                              .chapter_count = done.count,
                              .desc = desc,
                              .last_chapter_url = done.last_url,
                              .last_chapter = done.last_title,
                              .finished = book.finished};
  if (done.latest_read > 0) record.read_time = UnixSecondsFromDayCount(done.latest_read);
  return record;
}

// Names the chapters whose pages the page folder lacks, in one log line:
// the first kMissingPagesNamed titles, then "等" when there are more.
void ReportMissingPages(ConvertContext& ctx, const std::u16string& title,
                        const ChaptersDone& done) {
  if (done.missing_pages == 0) return;
  std::u16string line = title + kMissingPagesText + Decimal(done.missing_pages) + u" 页：";
  for (std::size_t i = 0; i < done.missing_named.size(); ++i) {
    if (i > 0) line += u"、";
    line += done.missing_named[i];
  }
  if (done.missing_pages > done.missing_named.size()) line += u"等";
  ctx.observer.LogLine(line);
}

// A plan of the book: its folder held as the import would hold it (a link
// refused), its catalog read as the import would read it (an unreadable one
// raises as it would), and which chapter pages there are; nothing is
// written.
ChaptersDone PlanBook(ConvertContext& ctx, const BookRow& book, BookPages& pages,
                      const std::u16string& novel_id) {
  ChaptersDone done;
  Recordset chapters = ctx.library.connection().OpenChapters(novel_id);
  ctx.progress.chapter_count = chapters.RecordCount();
  ctx.book.chapter_rows = ctx.progress.chapter_count;
  const std::u16string folder = BookFolderPath(ctx.target_dir, book.id);
  std::error_code ec;
  ctx.book.folder_existed =
      fs::symlink_status(PathFromText(folder).parent_path(), ec).type() != fs::file_type::not_found;
  if (ctx.book.folder_existed) {
    const FolderTransaction held(PathFromText(folder));
    const CatalogWorkCopy catalog(folder);
  }
  ChapterFields fields(chapters);
  for (; !chapters.AtEnd(); ++done.count, chapters.Next()) {
    const std::u16string* id = chapters.TryTextByPosition(fields.id, fields.id_text);
    if (id == nullptr) break;
    ++ctx.book.chapters;
    const bool looked = IsSafePathComponent(*id) && pages.usable();
    if (looked) {
      std::optional<RegularFile> page = pages.Open(*id + u".htm");
      if (page && page->IsOpen()) {
        ++ctx.book.texts_written;
        continue;
      }
    }
    ++ctx.book.pages_missing;
    // As the import names them: the pages a usable page folder lacks.
    if (looked && ++done.missing_pages <= kMissingPagesNamed) {
      const std::u16string* title = chapters.TryTextByPosition(fields.title, fields.title_text);
      done.missing_named.push_back(title ? *title : u"第" + Decimal(done.count + 1) + u"章");
    }
  }
  ctx.progress.chapter_index = ctx.book.chapters;
  return done;
}

// Writes the book into its folder of the target library: the cover, the
// pictures, a text per chapter and the catalog, committed when the book
// ends. A book that fails or is stopped leaves no catalog of its own and the
// files as they were: what this call wrote goes, and a folder it made goes
// with it.
ChaptersDone WriteBook(ConvertContext& ctx, const BookRow& book, const std::u16string& desc,
                       BookPages& pages, const std::u16string& novel_id) {
  const BookFolder folder = MakeBookFolder(ctx.target_dir, book.id);
  ctx.book.folder_existed = !folder.created;
  std::optional<FolderTransaction> files;
  std::optional<CatalogWorkCopy> catalog_copy;
  const auto discard = [&] {
    if (files) files->Rollback();
    ctx.book.chapters = 0;
    ctx.book.texts_written = 0;
    ctx.book.pages_missing = 0;
    ctx.book.files_unchanged = 0;
    if (folder.created) {
      std::error_code ec;
      fs::remove_all(PathFromText(folder.path), ec);
    }
  };
  ChaptersDone done;
  try {
    files.emplace(PathFromText(folder.path));
    if (!folder.created) RemoveStaleStagedFiles(files->path());
    CopyCover(ctx, pages, book, *files);
    if (pages.usable()) CopyPictures(ctx, pages.folder(), book.cover_name, *files, book.title);
    catalog_copy.emplace(folder.path);
    BookWork work{ctx, book, pages, *files, catalog_copy->catalog()};
    done = ConvertChapters(work, novel_id);
    if (ctx.book.stopped) {
      discard();
      return done;
    }
    catalog_copy->catalog().WriteBook(BookRecordOf(book, desc, done));
    // A book imported again unchanged writes nothing at all: no file, no
    // catalog, no flush.
    if (files->wrote() || !catalog_copy->Unchanged()) {
      catalog_copy->Commit([&files] { files->Install(); });
    }
    files->Finish();
  } catch (...) {
    if (catalog_copy && catalog_copy->committed()) {
      // The catalog is in place (a flush after it failed): it lists the
      // files, which stay.
      files->Finish();
    } else {
      discard();
    }
    throw;
  }
  if (catalog_copy && catalog_copy->contended()) {
    ctx.observer.LogLine(book.title + kCatalogContendedText);
    if (ctx.book.incomplete_reason.empty()) ctx.book.incomplete_reason = kCatalogContendedReason;
  }
  return done;
}

}  // namespace

std::u16string BookFolderId(const std::u16string& list_url) {
  return extract::Md5Short(AsciiLowerCopy(list_url), kIdLength);
}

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
  ctx.book.folder_id = book.id;
  DecideCodePage(ctx, pages, book.title);
  const std::u16string desc = ReadDescription(pages);

  ChaptersDone done = ctx.dry_run ? PlanBook(ctx, book, pages, novel_id)
                                  : WriteBook(ctx, book, desc, pages, novel_id);
  if (ctx.book.stopped) return true;
  ReportMissingPages(ctx, book.title, done);
  ctx.book.missing_titles = std::move(done.missing_named);
  ctx.observer.ProcessPendingEvents();
  return true;
}

}  // namespace orvell::app
