// The command-line tool: commands driven in-process with their output in
// buffers, and the faults that need a second process (permissions, a run
// killed part-way) driven through the built executable.
#include "cli/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/columns.h"
#include "cli/i18n.h"
#include "cli/test_locale.h"
#include "extract/identifiers.h"
#include "import/import_run.h"
#include "import/import_test_util.h"
#include "import/target_library.h"
#include "json/json_model.h"
#include "json/json_reader.h"
#include "orvell_version.h"
#include "text/code_page.h"

namespace orvell::app {
namespace {

using namespace orvell::app::testing;

// What one run left behind, whether Cli made it in this process or Tool in another. Tool sets the
// status to -1 when the command could not be started or did not exit by itself.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// The command line run in this process under `locale` (C.UTF-8: English,
// code page 936). `window`, when given, stands for the window.
Result Cli(std::vector<std::string> args, const std::string& locale = "C.UTF-8",
           const CliRun& window = {}) {
  // Stands before the call so that the locale is in force while RunCommandLine parses the
  // arguments, chooses its language and picks the code page.
  LocaleScope scope(locale);
  std::ostringstream out, err;
  CliStreams io{out, err, false};
  // The pointers borrow the strings of args, which is this function's own copy and so outlives the
  // call. The program name takes the first place, as it does in a real argv. RunCommandLine gets
  // the count along with the array, so no null pointer ends it.
  std::vector<const char*> argv = {"orvell-convert"};
  for (const auto& a : args) argv.push_back(a.c_str());
  int status = RunCommandLine(static_cast<int>(argv.size()), argv.data(), io, window);
  return {status, out.str(), err.str()};
}

// Splits at line feeds and drops them. A final line feed adds no empty element, so "a\nb\n" gives
// two lines, while an empty line in the middle is kept. An empty text gives no lines at all. The
// tests below rely on this when they compare whole outputs or count lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The in-process tests read this library in place. A test that needs a faulty source works on a
// folder of its own instead, so that the other tests still find the sample as they expect it.
const std::string kSample = SampleLibrary().string();

// One row per book, name and NovelID with two bars between. The order is the listing's and not
// that of the ids: 1002 comes first and 1001 third. The conversions below report their books in
// this same order, which is what their line indexes rest on.
const std::string kSampleListing =
    "北巷来信||1002\n听雨楼||1003\n雾港灯塔-沈知远||1001\n未竟之书||1004\n双月记||1005\n";

TEST(CliList, PrintsEveryBookOfTheSampleLibrary) {
  Result r = Cli({"list", kSample});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kSampleListing);
}

TEST(CliList, ARowWithNullStopsTheListingAfterTheBooksBeforeIt) {
  TempDir dir;
  fs::copy_file(TestDb("listing-null.mdb"), dir.path() / "pim.mdb");
  // Here --codepage follows the command; the usage cases below also give it before one. Both
  // places are accepted.
  Result r = Cli({"list", dir.path().string(), "--codepage", "936"});
  // The listing is not all or nothing: the book read before the NULL is already on standard
  // output, while the status and standard error tell that the rest is missing.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "第一本-测试员||L1\n");
  EXPECT_NE(r.err.find("NULL"), std::string::npos) << r.err;
}

TEST(CliList, ADamagedChapterTableListsEveryBookThenTellsTheDamage) {
  TempDir damaged;
  fs::copy_file(TestDb("damaged-chapter-row.mdb"), damaged.path() / "pim.mdb");
  Result r = Cli({"list", damaged.path().string()});
  EXPECT_EQ(r.status, 1);
  // The damage lies in the chapter table, so the book rows are unaffected and the output equals
  // that of the sound library. The 15 rows in the message are the 15 chapters that a full
  // conversion of the sample counts.
  EXPECT_EQ(r.out, kSampleListing);
  EXPECT_EQ(r.err, "orvell-convert: the listing failed: Table 'book_NovelContent' in '" +
                       (damaged.path() / "pim.mdb").string() +
                       "' is damaged: 2 of its 15 rows could not be read. libmdb: warning: "
                       "Invalid page buffer detected in mdb_crack_row.\n");
}

TEST(CliList, AFolderWithoutTheDatabaseOrNoFolderIsBadUsage) {
  TempDir empty;
  // A folder without pim.mdb and a path that does not exist both count as a wrong argument, status
  // 2. Status 1 is kept for a database that was found but could not be listed to its end.
  EXPECT_EQ(Cli({"list", empty.path().string()}).status, 2);
  EXPECT_EQ(Cli({"list", (empty.path() / "absent").string()}).status, 2);
}

TEST(Cli, UsageHelpVersion) {
  // Help and version go to standard output and nothing to standard error;
  // bad usage prints nothing on standard output, and on standard error what
  // was wrong (with the nearest command or option when one is near) and
  // where to read more, in the locale's language (English by default).
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* locale;
    int status;
    std::string out_has;  // empty: the output must be empty
    std::string err;      // the whole error output
  };
  // The last line of a usage error depends on how far parsing got. An error inside convert points
  // to that command's help, while one met before a command was settled, such as a misspelt
  // command, points to the program's. The Chinese forms also use Chinese quotation marks.
  const std::string try_convert = "Try 'orvell-convert convert --help' for more information.\n";
  const std::string try_program = "Try 'orvell-convert --help' for more information.\n";
  const std::string zh_try_convert = "请运行“orvell-convert convert --help”了解更多信息。\n";
  const std::string zh_try_program = "请运行“orvell-convert --help”了解更多信息。\n";
  const char* const C = "C.UTF-8";
  const char* const zh = "zh_CN.UTF-8";
  // A table: one case a line.
  // clang-format off
  const Case cases[] = {
      {"help", {"--help"}, C, 0, "Usage:", ""},
      {"help in Chinese", {"--help"}, zh, 0, "显示本帮助并退出", ""},
      {"help of a command", {"convert", "--help"}, C, 0, "--book", ""},
      {"help names --jobs", {"convert", "--help"}, C, 0, "--jobs N", ""},
      {"help of a command in Chinese", {"convert", "--help"}, zh, 0, "同时转换 N 本书", ""},
      {"version", {"--version"}, C, 0, std::string("orvell-convert ") + kOrvellVersion, ""},
      {"no jobs", {"convert", kSample, "target", "--jobs", "0"}, C, 2, "",
       "orvell-convert: --jobs: 0 is not between 1 and 256\n" + try_convert},
      {"jobs not a number", {"convert", kSample, "target", "--jobs", "two"}, C, 2, "",
       "orvell-convert: --jobs: 'two' is not a number\n" + try_convert},
      {"jobs not a number, in Chinese", {"convert", kSample, "target", "-j", "two"}, zh, 2, "",
       "orvell-convert: --jobs: “two”不是数字\n" + zh_try_convert},
      {"missing argument", {"convert", kSample}, C, 2, "",
       "orvell-convert: missing argument TARGET\n" + try_convert},
      {"missing argument, in Chinese", {"convert", kSample}, zh, 2, "",
       "orvell-convert: 缺少参数 TARGET\n" + zh_try_convert},
      {"option without its value", {"convert", kSample, "target", "--book"}, C, 2, "",
       "orvell-convert: option '--book' needs a value\n" + try_convert},
      {"one argument too many", {"list", kSample, "extra"}, C, 2, "",
       "orvell-convert: unexpected argument 'extra'\n"
       "Try 'orvell-convert list --help' for more information.\n"},
      {"misspelt command", {"conver", kSample, "target"}, C, 2, "",
       "orvell-convert: unknown command 'conver'; did you mean 'convert'?\n" + try_program},
      {"misspelt command, in Chinese", {"conver", kSample, "target"}, zh, 2, "",
       "orvell-convert: 未知命令“conver”；您是指“convert”吗？\n" + zh_try_program},
      {"command cut short", {"insp", "book.json"}, C, 2, "",
       "orvell-convert: unknown command 'insp'; did you mean 'inspect'?\n" + try_program},
      {"unknown command", {"frobnicate"}, C, 2, "",
       "orvell-convert: unknown command 'frobnicate'\n" + try_program},
      {"misspelt option", {"convert", kSample, "target", "--job", "2"}, C, 2, "",
       "orvell-convert: unknown option '--job'; did you mean '--jobs'?\n" + try_convert},
      {"misspelt option, in Chinese", {"convert", kSample, "target", "--job", "2"}, zh, 2, "",
       "orvell-convert: 未知选项“--job”；您是指“--jobs”吗？\n" + zh_try_convert},
      {"misspelt program option", {"--codepag=950", "list", kSample}, C, 2, "",
       "orvell-convert: unknown option '--codepag'; did you mean '--codepage'?\n" + try_program},
      {"another command's option", {"list", kSample, "--info"}, C, 2, "",
       "orvell-convert: unknown option '--info'\nTry 'orvell-convert list --help' for more "
       "information.\n"},
      {"no command and no window", {"--codepage", "950"}, C, 2, "",
       "orvell-convert: a command is required\n" + try_program},
      {"code page not a number", {"--codepage", "big5", "list", kSample}, C, 2, "",
       "orvell-convert: --codepage: 'big5' is not a code page this program reads: 936 (GBK) or "
       "950 (Big5)\n" + try_program},
      {"unsupported code page", {"list", kSample, "--codepage", "65001"}, C, 2, "",
       "orvell-convert: --codepage: '65001' is not a code page this program reads: 936 (GBK) or "
       "950 (Big5)\n" + try_program},
      {"unsupported code page, in Chinese", {"--codepage", "1252"}, zh, 2, "",
       "orvell-convert: --codepage: “1252”不是本程序能读的代码页：936（GBK）或 950（Big5）\n" +
       zh_try_program},
      {"a locale without a catalog speaks English", {"conver"}, "fr_FR.UTF-8", 2, "",
       "orvell-convert: unknown command 'conver'; did you mean 'convert'?\n" + try_program},
      {"any Chinese locale speaks Chinese", {"conver"}, "zh_TW.UTF-8", 2, "",
       "orvell-convert: 未知命令“conver”；您是指“convert”吗？\n" + zh_try_program},
      {"one letter suggests nothing", {"convert", kSample, "target", "-x"}, C, 2, "",
       "orvell-convert: unknown option '-x'\n" + try_convert},
      {"one letter in the wrong case", {"convert", kSample, "target", "-J", "2"}, C, 2, "",
       "orvell-convert: unknown option '-J'; did you mean '-j'?\n" + try_convert},
      {"misspelt new option", {"convert", kSample, "target", "--dry-rn"}, C, 2, "",
       "orvell-convert: unknown option '--dry-rn'; did you mean '--dry-run'?\n" + try_convert},
      {"quiet and verbose at once", {"convert", kSample, "target", "-q", "-v"}, C, 2, "",
       "orvell-convert: --quiet and --verbose cannot be given together\n" + try_convert},
      {"quiet and verbose at once, in Chinese", {"convert", kSample, "target", "-v", "-q"}, zh, 2,
       "", "orvell-convert: --quiet 和 --verbose 不能同时给出\n" + zh_try_convert},
      {"help as a command", {"help"}, C, 0, "Subcommands:", ""},
      {"help of a command as a command", {"help", "convert"}, C, 0, "--books-from FILE", ""},
      {"help of a command as a command, in Chinese", {"help", "convert"}, zh, 0, "--dry-run", ""},
      {"help of no such command", {"help", "conver"}, C, 2, "",
       "orvell-convert: unknown command 'conver'\n" + try_program},
      {"help names the exit statuses", {"--help"}, C, 0, "import holds TARGET;", ""},
      {"help names the exit statuses, in Chinese", {"--help"}, zh, 0, "占用着 TARGET；", ""},
      {"a list of books that cannot be read",
       {"convert", kSample, "target", "--books-from", "/nonexistent/ids"}, C, 2, "",
       "orvell-convert: cannot read /nonexistent/ids: No such file or directory\n"},
      {"a list of books that cannot be read, in Chinese",
       {"convert", kSample, "target", "--books-from", "/nonexistent/ids"}, zh, 2, "",
       "orvell-convert: 无法读取 /nonexistent/ids：没有那个文件或目录\n"},
      {"a report that cannot be written",
       {"convert", kSample, "target", "--report", "/nonexistent/r.json"}, C, 2, "",
       "orvell-convert: cannot write the report /nonexistent/r.json: No such file or directory\n"},
      {"a source without its database", {"list", "/"}, C, 2, "",
       "orvell-convert: no database file pim.mdb in /\n"},
      {"a source without its database, in Chinese", {"list", "/"}, zh, 2, "",
       "orvell-convert: 没有找到数据库文件：pim.mdb（/）\n"},
      {"a library's chm folder as the source", {"list", kSample + "/chm"}, C, 2, "",
       "orvell-convert: no database file pim.mdb in " + kSample + "/chm/\norvell-convert: " +
       kSample + "/chm/ is the chm/ folder of a source library; choose the folder above it: " +
       kSample + "/\n"},
      {"a target that cannot be made", {"convert", kSample, "/dev/null"}, C, 2, "",
       "orvell-convert: Cannot create folder \"/dev/null/book/\". Not a directory\n"},
      {"a target that cannot be made, in Chinese", {"convert", kSample, "/dev/null"}, zh, 2, "",
       "orvell-convert: 无法创建文件夹 \"/dev/null/book/\". 不是目录\n"},
      {"the source as the target", {"convert", kSample, kSample, "--dry-run"}, C, 2, "",
       "orvell-convert: the target folder is the source folder: " + kSample +
       "/; choose the target reader's folder\n"},
      {"the source as the target, in Chinese", {"convert", kSample, kSample}, zh, 2, "",
       "orvell-convert: 目标文件夹就是源文件夹：" + kSample + "/，请选择目标阅读器的安装目录\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Names the case in a failure message; without it a failed check in this loop would not tell
    // which row it came from.
    SCOPED_TRACE(c.name);
    // No window callback is passed, so a command line without a command is refused here. With a
    // callback the same line opens the window, as the code page test below shows.
    Result r = Cli(c.args, c.locale);
    EXPECT_EQ(r.status, c.status);
    // An empty expectation is a strict one: a refused command must print nothing at all on
    // standard output. Help and version are only searched for a fragment, so the rest of their
    // wording may change without touching the table.
    if (c.out_has.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    }
    // Compared whole for every row. For the help and version rows this also proves that nothing
    // went to standard error.
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Cli, EveryLineOfTheHelpFitsEightyColumnsInBothLanguages) {
  for (const char* locale : {"C.UTF-8", "zh_CN.UTF-8"}) {
    for (const char* command : {"", "list", "convert", "inspect"}) {
      std::vector<std::string> args;
      // The empty name stands for the program's own help, which is asked for with --help alone.
      if (*command != '\0') args.push_back(command);
      args.push_back("--help");
      const Result r = Cli(args, locale);
      ASSERT_EQ(r.status, 0) << r.err;
      for (const std::string& line : Lines(r.out)) {
        // Measured in terminal columns on the decoded text, not in bytes. A Chinese character
        // takes three bytes in UTF-8 but two columns, so a byte count would reject lines that fit,
        // and a character count would pass lines that are too wide.
        EXPECT_LE(Columns(FromUtf8(line)), 80u) << locale << " " << command << ": " << line;
      }
    }
  }
}

TEST(Cli, TheCodePageFollowsTheLocaleUnlessGiven) {
  struct Case {
    const char* locale;
    std::vector<std::string> args;
    int code_page;
  };
  // The region decides, not the character set after the dot: zh_TW, zh_HK and zh_MO give 950,
  // everything else here 936. The last three rows show that --codepage wins over the locale in
  // both directions and may be joined to its value with an equals sign.
  const Case cases[] = {
      {"zh_TW.UTF-8", {}, 950},
      {"zh_HK.Big5-HKSCS", {}, 950},
      {"zh_MO", {}, 950},
      {"zh_CN.UTF-8", {}, 936},
      {"zh_SG.GBK", {}, 936},
      {"en_US.UTF-8", {}, 936},
      {"C", {}, 936},
      {"zh_CN.UTF-8", {"--codepage", "950"}, 950},
      {"zh_TW.UTF-8", {"--codepage", "936"}, 936},
      {"zh_TW.UTF-8", {"--codepage=936"}, 936},
  };
  for (const Case& c : cases) {
    // No command: the window opens with the code page set.
    int seen = 0;
    // The callback stands in for the window and records the code page in force at the moment the
    // window would open. If it were never called, seen would stay 0 and match no case. The 0 it
    // returns comes back as the exit status checked below.
    Result r = Cli(c.args, c.locale, [&] {
      seen = text::AnsiCodePage();
      return 0;
    });
    EXPECT_EQ(r.status, 0) << c.locale << r.err;
    EXPECT_EQ(seen, c.code_page) << c.locale;
  }
  // A command reads the pages in the locale's code page too.
  int seen = 0;
  {
    // Cli is of no use here, because its locale scope has ended by the time it returns. The code
    // page has to be read while this scope is still alive: 950 inside the block, and 936 again
    // once the block is left.
    LocaleScope scope("zh_TW.UTF-8");
    std::ostringstream out, err;
    CliStreams io{out, err, false};
    const char* argv[] = {"orvell-convert", "list", kSample.c_str()};
    EXPECT_EQ(RunCommandLine(3, argv, io), 0) << err.str();
    seen = text::AnsiCodePage();
  }
  EXPECT_EQ(seen, 950);
  EXPECT_EQ(text::AnsiCodePage(), 936);
}

TEST(Cli, DefaultCodePageOfALocaleName) {
  // The region has to match as a whole: zh_TWN is not zh_TW and falls back to 936. A hyphen may
  // replace the underscore, and whatever follows a dot or an at sign is ignored. An empty name and
  // a bare zh give 936 as well.
  const std::pair<const char*, int> cases[] = {
      {"zh_TW", 950},   {"zh_TW.UTF-8", 950}, {"zh_HK.Big5-HKSCS", 950},
      {"zh_MO@x", 950}, {"zh-TW", 950},       {"zh_CN.UTF-8", 936},
      {"zh_SG", 936},   {"zh", 936},          {"en_US.UTF-8", 936},
      {"", 936},        {"zh_TWN", 936},      {"C", 936},
  };
  for (const auto& [locale, code_page] : cases)
    EXPECT_EQ(DefaultCodePage(locale), code_page) << locale;
}

// The summary line on stderr, with the elapsed time cut off at "用时".
std::string SummaryWithoutTime(const std::string& err) {
  // The dot does not match a line break, so the capture stays within one line. Text may come
  // before the summary, but nothing may follow it: the pattern ends with the line feed at the end
  // of the text. The seconds are left out because they differ from run to run.
  static const std::regex line(R"((成功 .*；)用时 \d+\.\d 秒\n$)");
  std::smatch m;
  // Returns the whole error output instead of an empty string, so that the failed comparison in
  // the calling test shows what was printed.
  if (!std::regex_search(err, m, line)) return "<no summary line in: " + err + ">";
  return m[1];
}

TEST(Cli, ConvertAndInspect) {
  TempDir target;
  Result r = Cli({"convert", kSample, target.path().string()});
  EXPECT_EQ(r.status, kExitIncomplete) << r.err;  // 北巷来信 lacks a page
  // The line about the missing page comes before the result line of the book it belongs to. An
  // incomplete book still reads 转换成功 in the log; only the summary, the exit status and the missing
  // page line tell it from a complete one.
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{kSampleMissingPage, "转换成功：北巷来信", "转换成功：听雨楼",
                                      "转换成功：雾港灯塔-沈知远", "转换成功：未竟之书",
                                      "转换成功：双月记", kFinal}));
  // One line on stderr after the run; 203.htm of 北巷来信 is missing.
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  // Five books are 4 complete and 1 incomplete. Of 15 chapters one has no page, which leaves 14
  // texts written.
  EXPECT_EQ(SummaryWithoutTime(r.err),
            "成功 4 本，不完整 1 本，未找到 0 本，失败 0 本；章节 15，已写正文 14，缺少网页 1；");

  // The folder's name is the book's id, the same string that --info prints as id= further down.
  const fs::path catalog = target.path() / "book/60c7e7dc6085f0dc/book.json";
  const std::string before = ReadBytes(catalog);
  r = Cli({"inspect", catalog.string()});
  EXPECT_EQ(r.status, 0);
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 20u);
  // Each line is a key, a time and a value, with tabs between. As regex_match must cover the whole
  // line and the dot stops at line breaks, an unescaped break inside a value would split the entry
  // and fail the check below.
  const std::regex line(R"(([a-z_0-9]+)\t(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\t(.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
  EXPECT_EQ(m[1], "version");
  EXPECT_EQ(m[3], "2");
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
  // Looks at the value alone: the text from the last tab to the end of the line.
  EXPECT_EQ(lines[19].substr(lines[19].rfind('\t')), "\t1353395159");
  const std::string& info = lines[10];
  EXPECT_TRUE(info.starts_with("info\t"));
  EXPECT_NE(info.find(R"(\r\n)"), std::string::npos) << info;  // line breaks of desc escaped
  EXPECT_EQ(ReadBytes(catalog), before);                       // inspecting never writes

  r = Cli({"inspect", "--info", catalog.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  auto fields = Lines(r.out);
  for (const char* field : {"title=雾港灯塔", "author=沈知远", "count=6", "isover=1",
                            "id=60c7e7dc6085f0dc", "lastchapter=第六章 灯灭", "cover="}) {
    // Counts whole lines, so each field must appear exactly once, in any order. "cover=" matches
    // only a cover whose value is empty.
    EXPECT_EQ(std::count(fields.begin(), fields.end(), field), 1) << field << "\n" << r.out;
  }
  EXPECT_EQ(ReadBytes(catalog), before);

  // A second run into the same library, limited to two books. The others are neither converted
  // again nor mentioned, and the 5 chapters counted are those of these two alone.
  r = Cli({"convert", kSample, target.path().string(), "--book", "1003", "--book", "1005"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"转换成功：听雨楼", "转换成功：双月记", kFinal}));
  EXPECT_EQ(SummaryWithoutTime(r.err),
            "成功 2 本，不完整 0 本，未找到 0 本，失败 0 本；章节 5，已写正文 5，缺少网页 0；");
  // An id no book has is reported not found, after the listed books.
  r = Cli({"convert", kSample, target.path().string(), "--book", "nope", "--book", "1003"});
  // One unknown id is enough for the failed status, even though the other book was converted.
  EXPECT_EQ(r.status, kExitFailed);
  // nope was given first but is reported last, because ChooseBooks appends unlisted ids after the
  // listing. It appears twice in its line since such an entry carries the id as its name too.
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"转换成功：听雨楼", "转换失败：nope, nope", kFinal}));
  EXPECT_EQ(SummaryWithoutTime(r.err),
            "成功 1 本，不完整 0 本，未找到 1 本，失败 0 本；章节 3，已写正文 3，缺少网页 0；");
}

TEST(Cli, ConvertFailures) {
  TempDir source, target;
  fs::copy_file(TestDb("empty.mdb"), source.path() / "pim.mdb");
  // A database with nothing to list and one without its tables are both refused as unusable
  // sources, status 2. The second must also name the table it looked for.
  EXPECT_EQ(Cli({"convert", source.path().string(), target.path().string()}).status, 2);
  TempDir none;
  fs::copy_file(TestDb("no-tables.mdb"), none.path() / "pim.mdb");
  Result r = Cli({"convert", none.path().string(), target.path().string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("book_novel"), std::string::npos) << r.err;

  // A damaged chapter table: the named book fails with the table's message,
  // after the listing said so; the exit status is 1.
  TempDir damaged;
  // The whole library is copied first and only its database replaced. The pages are therefore all
  // in place, and the chapter table is the single cause of the failure.
  CopySampleLibrary(damaged.path());
  fs::copy_file(TestDb("damaged-chapter-row.mdb"), damaged.path() / "pim.mdb",
                fs::copy_options::overwrite_existing);
  TempDir damaged_target;
  r = Cli({"convert", damaged.path().string(), damaged_target.path().string(), "--book", "1001"});
  EXPECT_EQ(r.status, 1);
  const std::string damage = "Table 'book_NovelContent' in '" +
                             (damaged.path() / "pim.mdb").string() +
                             "' is damaged: 2 of its 15 rows could not be read. libmdb: warning: "
                             "Invalid page buffer detected in mdb_crack_row.";
  // The reason follows the book's name directly, with no separator, as in the other failure lines
  // below.
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"转换失败：雾港灯塔-沈知远" + damage, kFinal}));
  const std::string summary =
      "成功 0 本，不完整 0 本，未找到 0 本，失败 1 本；章节 0，已写正文 0，缺少网页 0；用时 ";
  // The summary ends before the elapsed time, which varies. Everything ahead of it must be the
  // listing's error and nothing else. If the summary is absent, find gives npos, substr returns
  // the whole output and the message shows it.
  ASSERT_EQ(r.err.substr(0, r.err.find(summary)),
            "orvell-convert: the listing failed: " + damage + "\n");
  EXPECT_NE(r.err.find(summary), std::string::npos) << r.err;

  // The folder belongs to 听雨楼, which thus finds an existing catalog it cannot read. That book
  // alone must fail: the books after it are still converted.
  WriteBytes(target.path() / "book/c183a2107d5393a7/book.json", "garbage");
  r = Cli({"convert", kSample, target.path().string()});
  EXPECT_EQ(r.status, 1);
  auto lines = Lines(r.out);
  // Seven lines are one for the missing page, five results and the final line. With the missing
  // page line at index 0, 北巷来信 is at 1, 听雨楼 at 2 and 雾港灯塔 at 3.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], "转换失败：听雨楼Error DataFile Format \"" + target.path().string() +
                          "/book/c183a2107d5393a7/book.json\"");
  EXPECT_EQ(lines[3], "转换成功：雾港灯塔-沈知远");
  // 听雨楼's three chapters never reached its catalog.
  EXPECT_EQ(SummaryWithoutTime(r.err),
            "成功 3 本，不完整 1 本，未找到 0 本，失败 1 本；章节 12，已写正文 11，缺少网页 1；");
}

TEST(Cli, QuietShowsOnlyTheProblemsAndVerboseEachBooksFolderAndCodePage) {
  TempDir target;
  Result r = Cli({"convert", kSample, target.path().string(), "-q"});
  EXPECT_EQ(r.status, kExitIncomplete) << r.err;
  // Quiet drops the success lines and the final line as well, and leaves only what needs
  // attention. The summary still goes to standard error.
  EXPECT_EQ(r.out, kSampleMissingPage + "\n");
  EXPECT_EQ(SummaryWithoutTime(r.err),
            "成功 4 本，不完整 1 本，未找到 0 本，失败 0 本；章节 15，已写正文 14，缺少网页 1；");

  struct Case {
    const char* locale;
    std::vector<std::string> options;
    std::vector<std::string> lines;  // regular expressions
  };
  // The result lines are Chinese under both locales; only the detail line that --verbose adds
  // follows the user's language. Every listed book says update because the quiet run above has
  // already filled this target. ASCII parentheses are escaped for the pattern, the full-width
  // Chinese ones need no escape.
  const Case cases[] = {
      {"C.UTF-8",
       {"--verbose"},
       {kSampleMissingPage, "转换成功：北巷来信",
        R"(  1002 北巷来信: book/[0-9a-f]{16}/ \(update\), code page 936 \(网页声明 gb2312\))",
        "转换成功：雾港灯塔-沈知远",
        R"(  1001 雾港灯塔-沈知远: book/60c7e7dc6085f0dc/ \(update\), code page 936 \(网页声明 gb2312\))",
        "转换失败：nope, nope", "  nope nope: not found", kFinal}},
      {"zh_CN.UTF-8",
       {"-v", "--codepage", "936"},
       {kSampleMissingPage, "转换成功：北巷来信",
        R"(  1002 北巷来信：book/[0-9a-f]{16}/（更新），代码页 936（网页声明 gb2312）)",
        "转换成功：雾港灯塔-沈知远",
        R"(  1001 雾港灯塔-沈知远：book/60c7e7dc6085f0dc/（更新），代码页 936（网页声明 gb2312）)",
        "转换失败：nope, nope", "  nope nope：未找到", kFinal}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // The ids are given as 1001, 1002, nope, but the expected lines start with 1002: the listing
    // decides the order, not the command line.
    std::vector<std::string> args = {"convert", kSample,  target.path().string(),
                                     "--book",  "1001",   "--book",
                                     "1002",    "--book", "nope"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    r = Cli(args, c.locale);
    EXPECT_EQ(r.status, kExitFailed) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Must stop the test here, since the loop below uses one index for both vectors.
    ASSERT_EQ(lines.size(), c.lines.size()) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(std::regex_match(lines[i], std::regex(c.lines[i]))) << lines[i];
    }
  }
}

// Every file under `folder` with its modification time, size and a hash of
// its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Folders are recorded too, by their time alone. A file that was created and removed again
    // leaves no entry of its own, but it changes the time of the folder that held it.
    std::string seen = std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
    if (entry.is_regular_file()) {
      const std::string bytes = ReadBytes(entry.path());
      // std::hash need not give the same value in another run of the program, so snapshots may be
      // compared with each other but not stored as expected values.
      seen += " " + std::to_string(bytes.size()) + " " +
              std::to_string(std::hash<std::string>{}(bytes));
    }
    // Keyed by the path relative to the folder, so that a difference names the file without the
    // temporary folder's name.
    files[entry.path().lexically_relative(folder).string()] = seen;
  }
  return files;
}

TEST(CliDryRun, WritesNothingAndSaysWhatEachBookWouldBecome) {
  TempDir scratch;
  // Does not exist, and must not exist afterwards: a dry run may not even create the target
  // folder.
  const fs::path missing = scratch.path() / "new-library";
  Result r = Cli({"convert", kSample, missing.string(), "--dry-run", "--book", "1001", "--book",
                  "1002", "--book", "nope"});
  EXPECT_EQ(r.status, kExitFailed) << r.err;  // as the import: a book not found
  EXPECT_FALSE(fs::exists(missing));
  const std::vector<std::string> plan = Lines(r.out);
  ASSERT_EQ(plan.size(), 4u) << r.out;
  EXPECT_EQ(plan[0], kSampleMissingPage);
  // A pattern, because the folder id of this book is not pinned here; only its form of 16
  // hexadecimal digits is. The next book's id is known and its line is compared word for word.
  EXPECT_TRUE(std::regex_match(
      plan[1], std::regex("1002 北巷来信: book/[0-9a-f]{16}/ \\(new\\), 4 chapters, missing pages: "
                          "1, code page 936 \\(网页声明 gb2312\\): would convert incomplete "
                          "\\(缺少网页 1 页\\)")))
      << plan[1];
  EXPECT_EQ(plan[2],
            "1001 雾港灯塔-沈知远: book/60c7e7dc6085f0dc/ (new), 6 chapters, missing pages: 0, "
            "code page 936 (网页声明 gb2312): would convert");
  EXPECT_EQ(plan[3], "nope nope: no book of the database has this NovelID");
  EXPECT_TRUE(r.err.ends_with("(a dry run: nothing was written)\n")) << r.err;
  // SummaryWithoutTime expects the summary at the very end of its text, so the dry run note after
  // it is cut off first. The numbers are those an import would give: 4 and 6 chapters make 10, and
  // one missing page leaves 9 texts.
  EXPECT_EQ(SummaryWithoutTime(r.err.substr(0, r.err.rfind("(a dry run"))),
            "成功 1 本，不完整 1 本，未找到 1 本，失败 0 本；章节 10，已写正文 9，缺少网页 1；");

  // A library written before, with a catalog that cannot be read: the plan
  // says which books update and which fails; not a byte changes.
  TempDir target;
  ASSERT_EQ(Cli({"convert", kSample, target.path().string()}).status, kExitIncomplete);
  WriteBytes(target.path() / "book/c183a2107d5393a7/book.json", "garbage");
  // Taken after the catalog was spoilt, so that the test's own write does not count as a change.
  const auto before = Snapshot(target.path());
  r = Cli({"convert", kSample, target.path().string(), "--dry-run", "-q"});
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  const auto after = Snapshot(target.path());
  std::vector<std::string> changed;  // the paths written, made or removed
  for (const auto& [path, seen] : before) {
    // This loop finds entries that were altered or removed, the next one those that were added.
    // Both are needed, since each walks only one of the two snapshots.
    if (!after.contains(path) || after.at(path) != seen) changed.push_back(path);
  }
  for (const auto& [path, seen] : after) {
    if (!before.contains(path)) changed.push_back(path);
  }
  // Compared with an empty list rather than by size, so that a failure prints the paths that
  // changed.
  EXPECT_EQ(changed, std::vector<std::string>{});
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;  // quiet: the problem books only
  EXPECT_EQ(lines[0], kSampleMissingPage);
  EXPECT_TRUE(lines[1].starts_with("1002 北巷来信: book/")) << lines[1];
  EXPECT_NE(lines[1].find("(update)"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2],
            "1003 听雨楼: book/c183a2107d5393a7/ (update), 3 chapters, missing pages: 0, code page "
            "936 (网页声明 gb2312): would fail: Error DataFile Format \"" +
                target.path().string() + "/book/c183a2107d5393a7/book.json\"");
}

// The report of a run with complete, incomplete, failed and not found books:
// each book's state agrees with its log lines.
TEST(CliReport, EveryCheckedBookWithTheStateTheLogTells) {
  // The report goes to a folder of its own and not into the library it describes.
  TempDir target, reports;
  WriteBytes(target.path() / "book/c183a2107d5393a7/book.json", "garbage");  // 听雨楼 fails
  const fs::path report = reports.path() / "report.json";
  // Two jobs may finish their books in any order. The report must list them in the listing's order
  // all the same, which the fixed indexes below depend on.
  Result r = Cli({"convert", kSample, target.path().string(), "--report", report.string(), "--book",
                  "1002", "--book", "1003", "--book", "1001", "--book", "nope", "--jobs", "2"});
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  std::unique_ptr<json::JsonElement> root = json::ParseJson(FromUtf8(ReadBytes(report)));
  ASSERT_NE(root, nullptr);
  const json::JsonElement* run = root->GetMember(u"run");
  // std::get throws when the value holds another type, so these lines check the JSON type as well:
  // numbers must be written as integers and not as strings.
  EXPECT_EQ(std::get<std::int64_t>(run->GetMember(u"exit_status")->Value()), kExitFailed);
  EXPECT_EQ(std::get<std::int64_t>(run->GetMember(u"jobs")->Value()), 2);
  EXPECT_EQ(std::get<std::u16string>(run->GetMember(u"target")->Value()), target.Text());
  const json::JsonElement* books = root->GetMember(u"books");
  // The loop and the lookups below index books 0 to 3, so a shorter list must end the test here.
  ASSERT_EQ(books->Count(), 4);
  auto field = [&](int book, const char16_t* name) {
    return ToUtf8(std::get<std::u16string>(books->GetItem(book)->GetMember(name)->Value()));
  };
  const std::vector<std::string> lines = Lines(r.out);
  // The log's result line of each book, as the state says it reads.
  struct Expected {
    const char* id;
    const char* state;
    std::string log_line;
  };
  const Expected expected[] = {
      {"1002", "incomplete", "转换成功：北巷来信"},
      {"1003", "failed", "转换失败：听雨楼Error DataFile Format"},
      {"1001", "complete", "转换成功：雾港灯塔-沈知远"},
      {"nope", "not found", "转换失败：nope, nope"},
  };
  for (int i = 0; i < 4; ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ(field(i, u"novel_id"), e.id);
    EXPECT_EQ(field(i, u"state"), e.state) << e.id;
    // Exactly one line may begin with the expected text, so a book reported twice fails as surely
    // as one left out. Complete and incomplete books share the wording 转换成功, which is why the
    // state has to come from the report.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.starts_with(e.log_line); }),
              1)
        << e.id << "\n"
        << r.out;
  }
  EXPECT_EQ(field(1, u"reason"), "Error DataFile Format \"" + target.path().string() +
                                     "/book/c183a2107d5393a7/book.json\"");
  EXPECT_EQ(field(2, u"folder_id"), "60c7e7dc6085f0dc");
  // The incomplete book names the chapter whose page is missing by its title, so a reader of the
  // report need not search the log.
  const json::JsonElement* missing = books->GetItem(0)->GetMember(u"missing_titles");
  ASSERT_EQ(missing->Count(), 1);
  EXPECT_EQ(std::get<std::u16string>(missing->GetItem(0)->Value()), u"第三封信");

  // "-": the document alone on standard output, the log on standard error.
  r = Cli({"convert", kSample, target.path().string(), "--report", "-", "--book", "1001"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  // The document must begin with the first byte of the output and parse as a whole. One log line
  // before or after it would break a program reading the report from a pipe.
  EXPECT_TRUE(r.out.starts_with("{\"run\": {")) << r.out;
  EXPECT_NE(json::ParseJson(FromUtf8(r.out)), nullptr);
  EXPECT_TRUE(r.err.starts_with("转换成功：雾港灯塔-沈知远\n" + kFinal + "\n")) << r.err;
}

TEST(Cli, InspectErrors) {
  TempDir dir;
  // Well-formed JSON that is not a catalog. The name book.json does not mean that inspect accepts
  // JSON text.
  WriteBytes(dir.path() / "text.json", "{\"not\": \"a data file\"}");
  Result r = Cli({"inspect", (dir.path() / "text.json").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error DataFile Format"), std::string::npos) << r.err;
  // The lengths are given because the literals contain zero bytes; without them each string would
  // end at its first zero.
  std::string cut("d\0v\0\1\0\0\0", 8);
  cut += std::string("\x25\x01\0\0", 4) + std::string(72, '\0') + std::string("\x40\0\0\0", 4) +
         std::string(8, '\0');
  // Index 12 is the first byte after the pieces of 8 and 4 bytes, that is, the first of the 72
  // zeros.
  cut[12] = 'k';
  WriteBytes(dir.path() / "cut.json", cut);
  r = Cli({"inspect", (dir.path() / "cut.json").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Invalid file format."), std::string::npos) << r.err;
  // A file that is not there gives 1 for inspect, unlike a missing source folder for list, which
  // gives 2.
  EXPECT_EQ(Cli({"inspect", (dir.path() / "absent.json").string()}).status, 1);
}

// ---- faults that need a process of their own ----

TEST(CliProgram, FindsItsTranslationsBesideItselfAndSpeaksTheLocalesLanguage) {
  struct Case {
    const char* locale;
    std::string err;
  };
  const Case cases[] = {
      {"C.UTF-8", "orvell-convert: unknown option '--job'; did you mean '--jobs'?\n"},
      {"zh_CN.UTF-8", "orvell-convert: 未知选项“--job”；您是指“--jobs”吗？\n"},
  };
  for (const Case& c : cases) {
    TempDir logs;
    // LC_ALL overrides the other locale variables, but GNU gettext lets LANGUAGE override the
    // choice of language, so it is removed as well. The binary is run where it was built, because
    // its translations lie beside it. The folders a and b need not exist: the unknown option is
    // refused before they are looked at.
    const std::string cmd = std::string("env -u LANGUAGE -u LANG -u LC_MESSAGES LC_ALL=") +
                            c.locale + " " + ORVELL_CLI_BINARY + " convert a b --job 2 2>'" +
                            (logs.path() / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status and not the exit status, so it has to be unpacked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitUsage) << c.locale;
    const std::string err = ReadBytes(logs.path() / "err");
    // Only the first line is compared; the hint about the help follows it. With no line feed in
    // the output, npos + 1 wraps to 0 and an empty string is compared, which fails.
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), c.err) << c.locale;
  }
}

// The program where any user may run it: the checkout, and so the build,
// may lie in a folder only its owner can enter.
const fs::path& ToolForAnyone() {
  // Static, so one copy of the tool serves all the tests of a run. The folder must be declared
  // before the path, whose initializer uses it.
  static const TempDir dir;
  static const fs::path tool = [] {
    // Others may read and enter the folder but not write to it. Tool may run the copy as another
    // user, who could not reach it otherwise.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    const fs::path copy = dir.path() / "orvell-convert";
    fs::copy_file(ORVELL_CLI_BINARY, copy);
    return copy;
  }();
  return tool;
}

// The sample library where any user may read it, beside ToolForAnyone.
const fs::path& SampleLibraryForAnyone() {
  static const fs::path sample = [] {
    const fs::path copy = ToolForAnyone().parent_path() / "sample-library";
    CopySampleLibrary(copy);
    for (const auto& entry : fs::recursive_directory_iterator(copy)) {
      // Folders also get the execute bit, without which their contents cannot be reached by name.
      // The bits are added to those already there, so the owner's rights stay as they are.
      fs::permissions(entry.path(),
                      entry.is_directory() ? fs::perms::others_read | fs::perms::others_exec
                                           : fs::perms::others_read,
                      fs::perm_options::add);
    }
    // The recursive iterator visits what is inside the folder but not the folder itself, so the
    // top one is opened separately.
    fs::permissions(copy, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    return copy;
  }();
  return sample;
}

// Runs the tool (after `env`, e.g. "LC_ALL=zh_CN.UTF-8", when given); as
// root it drops to "nobody" so that permissions apply.
Result Tool(const std::string& args, const std::string& env = "") {
  TempDir logs;
  const fs::path err_file = logs.path() / "err";
  // The redirection comes after args, which may therefore carry a redirection of standard output,
  // as the tests with /dev/full do. The shell opens the error file as the calling user, so the
  // unprivileged tool needs no access to the logs folder.
  std::string cmd = ToolForAnyone().string() + " " + args + " 2>'" + err_file.string() + "'";
  if (!env.empty()) cmd = "env " + env + " " + cmd;
  // Root is not held back by permission bits, and the tests that expect "Permission denied" would
  // fail under it. setpriv goes in front of env, so everything the command starts runs without
  // privileges.
  if (::geteuid() == 0) cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups " + cmd;
  // The -1 stands until the command has ended normally, so a pipe that could not be opened matches
  // no expected status.
  Result r{-1, "", ""};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // Reached only after the output was read to its end. Closing earlier could cut off a tool that
  // still has output to write.
  int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read after the process has ended, when the file is complete.
  r.err = ReadBytes(err_file);
  return r;
}

// Keeps a path with spaces in it as one word of the shell command. The refusal test below also
// relies on the quotes to split a pair of paths again.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// A scratch folder the unprivileged tool may write into.
void OpenUp(const fs::path& p) { fs::permissions(p, fs::perms::all); }

// A source or a target that cannot be used is refused once, before any
// book, with the system's reason and exit status 2; nothing is written.
TEST(CliFaults, RefusedBeforeAnyBook) {
  struct Case {
    const char* name;
    // Prepares the source and the target folders; returns the arguments
    // after the command.
    std::function<std::string(const fs::path& source, const fs::path& target)> prepare;
    // A fragment to find in the error output: the system's reason, or the tool's own words where
    // no system call failed.
    std::string said;
    bool list_too;  // `list` refuses the source the same way
  };
  const Case cases[] = {
      {"a database the user may not read",
       [](const fs::path& source, const fs::path& target) {
         fs::permissions(source / "pim.mdb", fs::perms::none);
         return Quote(source) + " " + Quote(target);
       },
       "Permission denied", true},
      {"a database that is not one",
       [](const fs::path& source, const fs::path& target) {
         WriteBytes(source / "pim.mdb", "no database at all");
         return Quote(source) + " " + Quote(target);
       },
       "the listing failed: ", true},
      {"a source that is a file",
       [](const fs::path& source, const fs::path& target) {
         WriteBytes(source / "file", "x");
         return Quote(source / "file") + " " + Quote(target);
       },
       "the source is not a folder: ", true},
      {"a target that is a file",
       [](const fs::path& source, const fs::path& target) {
         WriteBytes(target / "file", "x");
         return Quote(source) + " " + Quote(target / "file");
       },
       "Not a directory", false},
      {"a target the user may not write",
       [](const fs::path& source, const fs::path& target) {
         fs::create_directory(target / "closed");
         // No one has the write bit, neither the owner nor others, so the refusal holds whether
         // the tool runs as the user who made the folder or as nobody.
         fs::permissions(target / "closed", fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
         return Quote(source) + " " + Quote(target / "closed");
       },
       "Permission denied", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir source, target;
    CopySampleLibrary(source.path());
    // Opened before prepare runs, so that the fault that prepare puts in is the only reason the
    // tool has to refuse. Otherwise an unprivileged tool could be stopped by the folder itself and
    // the test would pass for the wrong cause.
    OpenUp(target.path());
    const std::string args = c.prepare(source.path(), target.path());
    const Result r = Tool("convert " + args);
    EXPECT_EQ(r.status, kExitUsage) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(target.path() / "book"));
    if (c.list_too) {
      // The arguments are two quoted paths, and list takes only the first. For '/a' '/b' the
      // search finds the quote closing the first path at index 3, and substr(0, 4) keeps '/a' with
      // both its quotes.
      const Result listed = Tool("list " + args.substr(0, args.find("' '") + 1));
      EXPECT_EQ(listed.status, kExitUsage) << listed.err;
      EXPECT_NE(listed.err.find(c.said), std::string::npos) << listed.err;
    }
  }

  // Another import holds the target library: a status of its own, and the
  // message in the user's language.
  TempDir target;
  // Held by this very process until the end of the test. Cli runs in the same process, so the hold
  // must also keep out a second opening from within it, and not only other programs.
  TargetLibrary held;
  // An empty text means success; anything else is the reason and is shown on failure.
  ASSERT_EQ(held.Open(target.Text()), u"");
  const std::string books = (target.path() / "book/").string();
  const std::pair<const char*, std::string> said[] = {
      {"C.UTF-8",
       "orvell-convert: another import is writing to this library; try again once it "
       "has ended: " +
           books + "\n"},
      {"zh_CN.UTF-8", "orvell-convert: " + ToUtf8(kTargetBusyMessage) + books + "\n"}};
  for (const auto& [locale, err] : said) {
    const Result r = Cli({"convert", kSample, target.path().string()}, locale);
    // Different from the usage status, so that a script can tell a library that is busy, where
    // trying again later helps, from arguments that will never work.
    EXPECT_EQ(r.status, kExitTargetBusy);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");
  }
}

// The system's reasons come in the user's language, never as "?": the C
// library writes them in the character set of LC_CTYPE.
TEST(CliFaults, TheSystemsReasonIsReadableUnderAChineseLocale) {
  TempDir source, target;
  OpenUp(target.path());
  // A plain file in place of the target folder makes the system itself refuse, which brings its
  // own translated message into the output.
  WriteBytes(target.path() / "file", "x");
  for (const char* locale : {"zh_CN.UTF-8", "C.UTF-8"}) {
    const Result r =
        Tool("convert " + Quote(SampleLibraryForAnyone()) + " " + Quote(target.path() / "file"),
             std::string("-u LANGUAGE -u LANG -u LC_MESSAGES -u LC_CTYPE LC_ALL=") + locale);
    EXPECT_EQ(r.status, kExitUsage) << r.err;
    // A question mark is what takes the place of a character that the chosen character set cannot
    // hold. The expected messages contain none, so a single one shows that the text was converted
    // wrongly.
    EXPECT_EQ(r.err.find('?'), std::string::npos) << locale << ": " << r.err;
    // The Chinese reason comes from the C library's own catalog, which may not be installed.
    // Without it the Chinese run is checked for question marks only, because the system's text may
    // then be English.
    const bool chinese = std::string(locale).starts_with("zh") &&
                         fs::exists("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo");
    if (chinese) {
      EXPECT_NE(r.err.find("不是目录"), std::string::npos) << r.err;
    } else if (!std::string(locale).starts_with("zh")) {
      EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
    }
  }
}

// `jq` over a report picks the failed books; --books-from - converts those
// and no other.
TEST(CliFaults, TheFailedBooksOfAReportAreRetried) {
  if (std::system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no jq";
  TempDir source, target, reports;
  CopySampleLibrary(source.path());
  OpenUp(target.path());
  OpenUp(reports.path());
  const fs::path garbage = target.path() / "book/c183a2107d5393a7/book.json";
  WriteBytes(garbage, "garbage");
  // These were created by the test's user, while the tool may run as nobody. Without the wider
  // rights the books would fail over permissions instead of the one spoilt catalog.
  for (const fs::path& p : {target.path() / "book", garbage.parent_path(), garbage})
    fs::permissions(p, fs::perms::all);
  const fs::path report = reports.path() / "report.json";
  Result r = Tool("convert " + Quote(source.path()) + " " + Quote(target.path()) + " --report " +
                  Quote(report));
  ASSERT_EQ(r.status, kExitFailed) << r.err;
  fs::remove(garbage);  // the fault is mended

  // -r prints the ids without JSON quotes, one a line, which is the form ReadBookIds takes.
  const std::string failed =
      "jq -r '.books[] | select(.state==\"failed\") | .novel_id' " + Quote(report) + " | ";
  TempDir logs;
  // Built by hand because Tool would place setpriv in front of the whole pipeline and so drop
  // privileges for jq instead of the tool.
  std::string cmd = failed + ToolForAnyone().string() + " convert " + Quote(source.path()) + " " +
                    Quote(target.path()) + " --books-from - 2>" + Quote(logs.path() / "err");
  // Cuts the jq part off the front, puts setpriv before the remaining command and joins the two
  // again, so that only the converter runs as nobody.
  if (::geteuid() == 0)
    cmd =
        failed + "setpriv --reuid=65534 --regid=65534 --clear-groups " + cmd.substr(failed.size());
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  // A shell pipeline ends with the status of its last command, here the converter's.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitOk) << status;
  // One result and the final line: the books that were complete or incomplete in the first run are
  // not touched again.
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"转换成功：听雨楼", kFinal}));

  // Nothing failed this time: the same pipeline converts no book at all.
  r = Tool("convert " + Quote(source.path()) + " " + Quote(target.path()) +
           " --books-from /dev/null");
  // An empty list must mean no book. Treating it like an absent option would convert the whole
  // listing, which is what a retry with nothing to retry must not do.
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "orvell-convert: no NovelID given: no book to convert\n");
}

#if ORVELL_CLI_HAS_WINDOW
// A display that is set but cannot be reached (a stale SSH session) is told
// as no display at all, in the user's language, with status 2.
TEST(CliFaults, AnUnreachableDisplayIsNoDisplay) {
  const std::string english =
      "orvell-convert: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset or "
      "cannot be reached).\nThe same import runs from the command line; see: orvell-convert "
      "--help\n";
  struct Case {
    const char* name;
    std::string env;
    bool chinese;
  };
  // Clears whatever the tester's session has set. A Wayland display or a Qt platform chosen there
  // could let the window open after all, and LANGUAGE could change the language of the message.
  const std::string plain = "-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LANGUAGE -u LANG ";
  const Case cases[] = {
      {"no display", plain + "-u DISPLAY LC_ALL=C.UTF-8", false},
      {"a display nothing listens on", plain + "DISPLAY=127.0.0.1:5999 LC_ALL=C.UTF-8", false},
      {"a local display that is not there", plain + "DISPLAY=:4711 LC_ALL=C.UTF-8", false},
      {"in Chinese", plain + "DISPLAY=127.0.0.1:5999 LC_ALL=zh_CN.UTF-8", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The program in the build, beside its translations.
    TempDir logs;
    // ToolForAnyone copies the executable alone, so the Chinese case would not find its
    // translations there.
    const int status = std::system(
        ("env " + c.env + " " + ORVELL_CLI_BINARY + " 2>" + Quote(logs.path() / "err")).c_str());
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", ReadBytes(logs.path() / "err")};
    EXPECT_EQ(r.status, kExitUsage);
    // For Chinese only the beginning is compared, for English the whole message.
    if (c.chinese) {
      EXPECT_TRUE(r.err.starts_with("orvell-convert: 没有可以打开窗口的显示器")) << r.err;
    } else {
      EXPECT_EQ(r.err, english);
    }
  }
}
#endif

TEST(CliFaults, ReadOnlyBookFolder) {
  TempDir source, target;
  CopySampleLibrary(source.path());
  OpenUp(target.path());
  Result first = Tool("convert " + Quote(source.path()) + " " + Quote(target.path()));
  // The first run has to succeed, so that there is a catalog to protect when the folder is closed.
  ASSERT_EQ(first.status, kExitIncomplete) << first.out;
  const fs::path book = target.path() / "book/60c7e7dc6085f0dc";
  // Without a write bit for anyone, the tool is kept out even where it owns the folder from the
  // first run. Reading stays allowed, so the test can compare the catalog afterwards.
  fs::permissions(book, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const std::string catalog = ReadBytes(book / "book.json");
  Result r = Tool("convert " + Quote(source.path()) + " " + Quote(target.path()));
  EXPECT_EQ(r.status, 1);
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  // Index 3, after the missing page line and two books. The next line shows that the run went on
  // with the books behind the failed one.
  EXPECT_EQ(lines[3], "转换失败：雾港灯塔-沈知远Cannot write to folder \"" + book.string() +
                          "/\". Permission denied");
  EXPECT_EQ(lines[4], "转换成功：未竟之书");
  // A refused update leaves the catalog of the earlier run byte for byte as it was.
  EXPECT_EQ(ReadBytes(book / "book.json"), catalog);
}

TEST(CliFaults, UnreadablePage) {
  TempDir source, target;
  CopySampleLibrary(source.path());
  OpenUp(target.path());
  // The page exists but cannot be opened. That fails the whole book, unlike a page that is absent,
  // which only makes it incomplete.
  fs::permissions(source.path() / "chm/1001/103.htm", fs::perms::none);
  Result r = Tool("convert " + Quote(source.path()) + " " + Quote(target.path()));
  EXPECT_EQ(r.status, 1);
  // Standard error is a file: the summary line and no progress bar.
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  EXPECT_TRUE(lines[3].starts_with("转换失败：雾港灯塔-沈知远Cannot open file")) << lines[3];
  EXPECT_NE(lines[3].find("Permission denied"), std::string::npos) << lines[3];
  EXPECT_EQ(lines[4], "转换成功：未竟之书");
  // The failed book's folder, which this run made, is gone with its two
  // texts; it counts no chapter and no text.
  EXPECT_FALSE(fs::exists(target.path() / "book/60c7e7dc6085f0dc"));
  // The failed book takes its 6 chapters out of the count: 15 less 6 is 9, and the one missing
  // page of 北巷来信 leaves 8 texts.
  EXPECT_EQ(SummaryWithoutTime(r.err),
            "成功 3 本，不完整 1 本，未找到 0 本，失败 1 本；章节 9，已写正文 8，缺少网页 1；");
}

TEST(CliFaults, KilledRunIsCompletedByTheNextRun) {
  TempDir source, target;
  fs::copy_file(fs::path(ORVELL_BENCH_DATA_DIR) / "large.mdb", source.path() / "pim.mdb");
  OpenUp(target.path());
  // The first 30 books (200 chapters each); the run is killed once it has
  // started on the tenth.
  constexpr int kBooks = 30;
  std::vector<std::string> args = {"convert", source.path().string(), target.path().string()};
  for (int b = 1; b <= kBooks; ++b) {
    char id[8];
    std::snprintf(id, sizeof id, "B%04d", b);
    args.push_back("--book");
    args.push_back(id);
  }
  std::vector<std::string> command;
  // An argument list and no shell command: setpriv replaces itself with the tool and keeps the
  // process id, so the signal below reaches the tool. A shell in between could receive it instead.
  if (::geteuid() == 0) command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  command.push_back(ToolForAnyone().string());
  command.insert(command.end(), args.begin(), args.end());
  // Borrows the strings of command, which must not change any more. execvp needs the null pointer
  // at the end.
  std::vector<char*> argv;
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child's output is thrown away; a pipe that nobody reads would fill up and stop the run
    // before its tenth book.
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  auto books_started = [&] {
    // At first the book folder does not exist. The error code keeps the iterator from throwing,
    // the loop is not entered, and the count is 0 until the tool has created it.
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it(target.path() / "book", ec), end; !ec && it != end;
         it.increment(ec))
      ++n;
    return n;
  };
  int status = 0;
  bool exited = false;
  while (books_started() < 10) {
    // WNOHANG only looks whether the child has ended. Without this check, a run that stops before
    // its tenth book would leave the loop waiting for ever.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(exited) << "the run ended before it was killed";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  // The process must have died from the signal. A normal exit would mean it finished first, and
  // the rest of the test would then prove nothing about an interrupted run.
  ASSERT_TRUE(WIFSIGNALED(status));

  std::string rerun;
  // Starts at 1 because args[0] is the command itself, which the call below writes out.
  for (std::size_t i = 1; i < args.size(); ++i) rerun += Quote(args[i]) + " ";
  Result r = Tool("convert " + rerun);
  auto lines = Lines(r.out);
  // The library has no page folders: each book says so before its result.
  ASSERT_EQ(lines.size(), 2 * kBooks + 1u) << r.out.substr(0, 2000);
  EXPECT_EQ(lines.back(), kFinal);
  int failed = 0;
  for (int b = 1; b <= kBooks; ++b) {
    char id[8];
    std::snprintf(id, sizeof id, "B%04d", b);
    const std::string name = std::string("基准书") + id + "-作者" + id;
    EXPECT_EQ(lines[2 * static_cast<std::size_t>(b - 1)],
              std::string("基准书") + id + "：找不到网页文件夹：" + source.path().string() +
                  "/chm/" + id);
    const std::string& line = lines[2 * static_cast<std::size_t>(b - 1) + 1];
    if (line != "转换成功：" + name) {
      ADD_FAILURE() << line;
      ++failed;
      continue;
    }
    std::string url = std::string("http://www.example.com/book/") + id + "/";
    // The folder id is derived from the address in lower case, so the B of the book id has to be
    // lowered as well. The cast matters because tolower is undefined for negative values.
    for (char& c : url) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const fs::path catalog =
        target.path() / "book" / ToUtf8(extract::Md5Short(FromUtf8(url), 16)) / "book.json";
    auto entries = ReadCatalog(catalog);
    EXPECT_EQ(Value(entries, "count"), "200") << id;
    // Chapters are numbered from 0, so the last of 200 is chapter_199.
    EXPECT_NE(Value(entries, "chapter_199"), "<absent>") << id;
    // 277 entries in all. A larger number would mean that remains of the killed run were kept
    // beside the new entries, a smaller one that some were lost.
    EXPECT_EQ(entries.size(), 1u + 200 + 66 + 10)
        << id;  // version, chapters, read times, book entries
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(r.status, kExitIncomplete);  // no book has its page folder
  // No working copy of a catalog is left behind once a book is done.
  for (const auto& entry : fs::recursive_directory_iterator(target.path() / "book")) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
}

// The first `count` books of bench/large.mdb (200 chapters each, no pages):
// their --book arguments, names and book folder ids.
struct LargeBooks {
  // ids, names and folders run in parallel, one element per book. args holds two elements per
  // book, the option and the id, and can be appended to a command line as it is.
  std::vector<std::string> ids;
  std::vector<std::string> args;
  std::vector<std::string> names;
  std::vector<std::string> folders;
};
LargeBooks FirstLargeBooks(int count) {
  LargeBooks books;
  for (int b = 1; b <= count; ++b) {
    char id[16];
    std::snprintf(id, sizeof id, "B%04d", b);
    books.ids.push_back(id);
    books.args.insert(books.args.end(), {"--book", id});
    books.names.push_back(std::string("基准书") + id + "-作者" + id);
    std::string url = std::string("http://www.example.com/book/") + id + "/";
    for (char& c : url) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The same derivation as in the test above: the first 16 digits asked of Md5Short for the
    // lower-case address of the book.
    books.folders.push_back(ToUtf8(extract::Md5Short(FromUtf8(url), 16)));
  }
  return books;
}

// The tool started with its standard output on a pipe read line by line and
// its standard error in a file.
class RunningTool {
 public:
  RunningTool(const std::vector<std::string>& args, const fs::path& err_file) {
    int fds[2];
    // On failure pid_ stays -1 and out_ null, so Started tells the test and the destructor has
    // nothing to do.
    if (::pipe(fds) != 0) return;
    std::vector<std::string> command = {ORVELL_CLI_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The argument list is complete before the fork, so the child has only to redirect its streams
    // and call execv.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has given up its copy of the write end by now. While that stayed open, reading
    // would never meet the end of the output, even after the tool had gone.
    out_ = ::fdopen(fds[0], "r");
  }
  ~RunningTool() {
    // Runs also when a failed ASSERT leaves the test early. A tool nobody waited for is then
    // killed and reaped, so it does not go on writing into folders that are about to go away.
    if (out_ != nullptr) std::fclose(out_);
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0 && out_ != nullptr; }
  // The reader goes away: the tool's next write finds the pipe closed.
  void CloseOutput() {
    if (out_ != nullptr) std::fclose(out_);
    // Marks the stream as closed, so the destructor does not close it a second time. ReadLine may
    // not be called after this.
    out_ = nullptr;
  }
  pid_t pid() const { return pid_; }
  // The next line of standard output; false at its end.
  bool ReadLine(std::string& line) {
    line.clear();
    // c is an int because EOF lies outside the range of the characters fgetc returns.
    for (int c; (c = std::fgetc(out_)) != EOF;) {
      if (c == '\n') return true;
      line.push_back(static_cast<char>(c));
    }
    // A last line without a line feed is still delivered; the call after it finds nothing and
    // returns false.
    return !line.empty();
  }
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once reaped, the process id may be given to another process. The flag keeps the destructor
    // from sending a signal to it. Call this only after the output has been read to its end or
    // closed, or a tool blocked on a full pipe would never finish.
    waited_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  bool waited_ = false;
};

TEST(CliFaults, InterruptOrTerminateStopsAfterTheChapterInProgress) {
  struct Case {
    const char* name;
    int signal;
    int status;
    unsigned jobs;  // 0: the default, one per core
  };
  const Case cases[] = {{"SIGINT", SIGINT, kExitInterrupted, 0},
                        {"SIGTERM", SIGTERM, kExitTerminated, 0},
                        {"SIGINT, one job", SIGINT, kExitInterrupted, 1},
                        {"SIGTERM, three jobs", SIGTERM, kExitTerminated, 3}};
  constexpr int kBooks = 30;
  const LargeBooks books = FirstLargeBooks(kBooks);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The number the tool itself would choose, needed below as the upper limit for books stopped
    // in their middle.
    const unsigned jobs = c.jobs == 0 ? DefaultJobs() : c.jobs;
    TempDir source, target, logs;
    fs::copy_file(fs::path(ORVELL_BENCH_DATA_DIR) / "large.mdb", source.path() / "pim.mdb");
    // Empty page folders: the books convert from their rows with a result
    // line each (after the line naming their missing pages, passed over
    // below).
    for (const std::string& id : books.ids) fs::create_directories(source.path() / "chm" / id);
    std::vector<std::string> args = {"convert", source.path().string(), target.path().string()};
    args.insert(args.end(), books.args.begin(), books.args.end());
    if (c.jobs != 0) args.insert(args.end(), {"--jobs", std::to_string(c.jobs)});

    // The signal goes out once the second book has been reported; the run
    // is then a few books further at most, far from its end.
    RunningTool tool(args, logs.path() / "err");
    ASSERT_TRUE(tool.Started());
    std::vector<std::string> lines;
    bool signalled = false;
    // Goes on reading after the signal until the tool closes its output. This collects the closing
    // lines and keeps the pipe from filling while the tool winds down.
    for (std::string line; tool.ReadLine(line);) {
      if (line.find("：缺少网页 ") != std::string::npos) continue;
      lines.push_back(line);
      if (!signalled && lines.size() == 2) {
        ASSERT_EQ(::kill(tool.pid(), c.signal), 0);
        signalled = true;
      }
    }
    const int status = tool.Wait();
    ASSERT_TRUE(signalled);
    // The tool must end by its own exit. If the signal itself killed it, WIFEXITED would be false
    // and no closing work would have been done.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status);

    // A line for each book taken up, in list order: its result, or the
    // stopped line when the signal came in its middle (one such book with
    // one job, and then the last; up to one per job with several); then
    // "导入已中止" in place of the final line.
    ASSERT_GE(lines.size(), 3u);
    // 31 lines would be a run that reached its end, with 30 books and the final line. Fewer show
    // that the signal cut it short, and also ensure that at least one book was not started.
    ASSERT_LT(lines.size(), kBooks + 1u) << "the run ended before the signal";
    EXPECT_EQ(lines.back(), "导入已中止");
    const std::size_t reported = lines.size() - 1;
    // Every reported book is taken to have its 200 chapters until its line says that it was
    // stopped; an empty text then marks it as not kept.
    std::vector<std::string> counts(reported, "200");
    std::size_t stopped = 0;
    for (std::size_t i = 0; i < reported; ++i) {
      const std::regex stopped_line("转换中止：" + books.names[i] +
                                    R"(，已转换 (\d+)/200 章，未保留，下次导入会重新转换)");
      std::smatch m;
      if (std::regex_match(lines[i], m, stopped_line)) {
        counts[i] = "";  // not kept
        ++stopped;
        if (jobs == 1) {
          // A single job takes up no further book after the one it was stopped in, so the stopped
          // line can only be the last before the closing one.
          EXPECT_EQ(i, reported - 1) << lines[i];
        }
      } else {
        EXPECT_EQ(lines[i], "转换成功：" + books.names[i]);
      }
    }
    EXPECT_LE(stopped, jobs);

    // Every catalog reads back and agrees with its chapters; no working
    // copy remains; no book after the last one reported was started.
    for (int b = 0; b < kBooks; ++b) {
      const fs::path folder = target.path() / "book" / books.folders[static_cast<std::size_t>(b)];
      // Covers two kinds of book: those past the last reported line, which were never taken up,
      // and those stopped in their middle, whose partial work is discarded. Neither may leave a
      // folder.
      if (static_cast<std::size_t>(b) >= reported || counts[static_cast<std::size_t>(b)].empty()) {
        EXPECT_FALSE(fs::exists(folder)) << books.names[static_cast<std::size_t>(b)];
        continue;
      }
      const auto entries = ReadCatalog(folder / "book.json");
      const std::string& count = counts[static_cast<std::size_t>(b)];
      EXPECT_EQ(Value(entries, "count"), count) << folder;
      const int chapters = std::stoi(count);
      // Checks the count from both sides: with 200 chapters, chapter_199 must exist and
      // chapter_200 must not.
      EXPECT_NE(Value(entries, "chapter_" + std::to_string(chapters - 1)), "<absent>") << folder;
      EXPECT_EQ(Value(entries, "chapter_" + std::to_string(chapters)), "<absent>") << folder;
      for (const std::string& name : FileNames(folder)) {
        EXPECT_FALSE(name.ends_with(".part")) << folder / name;
      }
    }
    const std::string err = ReadBytes(logs.path() / "err");
    // The numbers must agree with the log. With 4 books reported, one of them stopped, the summary
    // says 1 stopped and 26 not started.
    EXPECT_NE(err.find("，中止 " + std::to_string(stopped) + " 本，未开始 " +
                       std::to_string(kBooks - reported) + " 本"),
              std::string::npos)
        << err;

    // The next run completes the library.
    RunningTool again(args, logs.path() / "err-again");
    ASSERT_TRUE(again.Started());
    std::vector<std::string> rerun;
    for (std::string line; again.ReadLine(line);) {
      if (line.find("：缺少网页 ") == std::string::npos) rerun.push_back(line);
    }
    const int again_status = again.Wait();
    // Incomplete is the best this library can reach, since its page folders are empty.
    EXPECT_TRUE(WIFEXITED(again_status) && WEXITSTATUS(again_status) == kExitIncomplete)
        << again_status;
    ASSERT_EQ(rerun.size(), kBooks + 1u);
    EXPECT_EQ(rerun.back(), kFinal);
    for (int b = 0; b < kBooks; ++b) {
      const fs::path folder = target.path() / "book" / books.folders[static_cast<std::size_t>(b)];
      EXPECT_EQ(Value(ReadCatalog(folder / "book.json"), "count"), "200") << folder;
    }
    EXPECT_EQ(
        SummaryWithoutTime(ReadBytes(logs.path() / "err-again")),
        "成功 0 本，不完整 30 本，未找到 0 本，失败 0 本；章节 6000，已写正文 0，缺少网页 6000；");
  }
}

// Standard output that cannot be written ends the command with status 1: a
// full disk with a message, a closed pipe quietly (and a convert stops after
// the chapter in progress rather than run on).
TEST(CliFaults, OutputThatCannotBeWritten) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir target;
  OpenUp(target.path());
  // /dev/full accepts being opened and fails each write for lack of space, so the error appears
  // only once the output is flushed.
  Result r = Tool("list " + Quote(SampleLibraryForAnyone()) + " >/dev/full");
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(r.err, "orvell-convert: cannot write to standard output: No space left on device\n");
  r = Tool("convert " + Quote(SampleLibraryForAnyone()) + " " + Quote(target.path()) +
           " >/dev/full");
  EXPECT_EQ(r.status, kExitFailed);
  // Searched for and not compared whole, because a conversion also writes its own closing lines to
  // standard error.
  EXPECT_NE(r.err.find("cannot write to standard output: No space left on device"),
            std::string::npos)
      << r.err;

  // The reader reads one line and goes away.
  TempDir source, logs, big_target;
  fs::copy_file(fs::path(ORVELL_BENCH_DATA_DIR) / "large.mdb", source.path() / "pim.mdb");
  const LargeBooks books = FirstLargeBooks(30);
  // One job keeps the run long enough to be stopped: with 30 books ahead, the closed pipe is
  // noticed well before the end.
  std::vector<std::string> args = {"convert", source.path().string(), big_target.path().string(),
                                   "--jobs", "1"};
  args.insert(args.end(), books.args.begin(), books.args.end());
  RunningTool tool(args, logs.path() / "err");
  ASSERT_TRUE(tool.Started());
  std::string line;
  ASSERT_TRUE(tool.ReadLine(line));
  // Closes the only reading end. From now on a write by the tool fails as a broken pipe.
  tool.CloseOutput();
  const int status = tool.Wait();
  // Death by SIGPIPE, the default for a write to a closed pipe, would fail here. The tool has to
  // see the failed write and end by itself with status 1.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kExitFailed);
  const std::string err = ReadBytes(logs.path() / "err");
  // A reader that has seen enough, such as head, is no fault to complain about, in contrast to the
  // full disk above.
  EXPECT_EQ(err.find("cannot write"), std::string::npos) << err;
  EXPECT_NE(err.find("，未开始 "), std::string::npos) << err;  // it stopped early
}

}  // namespace
}  // namespace orvell::app
