// The command-line tool: commands driven in-process with their output in
// buffers, and the faults that need a second process (permissions, a run
// killed part-way) driven through the built executable.
#include "app/cli_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <thread>

#include "app/app_test_util.h"
#include "extract/identifiers.h"

namespace orvell::app {
namespace {

using namespace orvell::app::testing;

struct Result {
  int status;
  std::string out;
  std::string err;
};

// `args` is held by value, so the c_str() pointers stay valid through the call. The array has no
// closing null pointer; its length goes along as the count.
Result Cli(std::vector<std::string> args) {
  std::ostringstream out, err;
  CliStreams io{out, err, false};
  std::vector<const char*> argv = {"orvell-convert"};
  for (const auto& a : args) argv.push_back(a.c_str());
  int status = RunCommandLine(static_cast<int>(argv.size()), argv.data(), io);
  return {status, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line, so the line counts in the tests below equal the lines
  // printed.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::string kSample = SampleLibrary().string();
const std::string kFinal = "转换完毕，请打开Dravikv5或者刷新离线作品";

TEST(Cli, List) {
  Result r = Cli({"list", kSample});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "北巷来信||1002\n听雨楼||1003\n雾港灯塔-沈知远||1001\n未竟之书||1004\n双月记||1005\n");

  TempDir dir;
  fs::copy_file(TestDb("listing-null.mdb"), dir.path() / "pim.mdb");
  // A listing with a faulty row still prints the good book: the result is status 1 with a message
  // on the error stream, not an empty output.
  r = Cli({"list", dir.path().string(), "--codepage", "936"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "第一本-测试员||L1\n");
  EXPECT_NE(r.err.find("NULL"), std::string::npos) << r.err;

  TempDir empty;
  EXPECT_EQ(Cli({"list", empty.path().string()}).status, 2);
  EXPECT_EQ(Cli({"list", (empty.path() / "absent").string()}).status, 2);
}

TEST(Cli, UsageHelpVersion) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_has;
  };
  // Status 2 stands for a command that cannot start as given: convert without a target folder, an
  // unknown command, a code page of 123456.
  const Case cases[] = {
      {{"--help"}, 0, "Usage"},
      {{"convert", "--help"}, 0, "--book"},
      {{"--version"}, 0, "orvell-convert 0.1.0"},
      {{"convert", kSample}, 2, ""},
      {{"frobnicate"}, 2, ""},
      {{"list", kSample, "--codepage", "123456"}, 2, ""},
  };
  for (const Case& c : cases) {
    Result r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
  }
}

TEST(Cli, ConvertAndInspect) {
  TempDir target;
  Result r = Cli({"convert", kSample, target.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "转换成功：北巷来信", "转换成功：听雨楼", "转换成功：雾港灯塔-沈知远",
                              "转换成功：未竟之书", "转换成功：双月记", kFinal}));

  const fs::path catalog = target.path() / "book/60c7e7dc6085f0dc/book.json";
  const std::string before = ReadBytes(catalog);
  r = Cli({"inspect", catalog.string()});
  EXPECT_EQ(r.status, 0);
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 20u);
  // An entry is printed as key, time and value with tabs between them. A raw line break inside a
  // value would split its entry in two, and the halves would fail this match.
  const std::regex line(R"(([a-z_0-9]+)\t(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\t(.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
  EXPECT_EQ(m[1], "version");
  EXPECT_EQ(m[3], "2");
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
  // Taking the text from the last tab on compares the complete value. The last entry
  // WriteBookEntries writes is readtime, the latest LastReadTime as Unix seconds.
  EXPECT_EQ(lines[19].substr(lines[19].rfind('\t')), "\t1353395159");
  // The info entry comes after the version, the six chapters and their read times, because
  // WriteBookEntries runs once the chapter loop is done.
  const std::string& info = lines[10];
  EXPECT_TRUE(info.starts_with("info\t"));
  EXPECT_NE(info.find(R"(\r\n)"), std::string::npos) << info;  // line breaks of desc escaped
  EXPECT_EQ(ReadBytes(catalog), before);                       // inspecting never writes

  r = Cli({"inspect", "--info", catalog.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  auto fields = Lines(r.out);
  for (const char* field : {"title=雾港灯塔", "author=沈知远", "count=6", "isover=1",
                            "id=60c7e7dc6085f0dc", "lastchapter=第六章 灯灭", "cover="}) {
    // Whole lines are compared, so the title must have lost the "-沈知远" that the listing shows;
    // ReadTitle removes it with kNamePattern.
    EXPECT_EQ(std::count(fields.begin(), fields.end(), field), 1) << field << "\n" << r.out;
  }
  EXPECT_EQ(ReadBytes(catalog), before);

  // Both books are already in the target, so this run builds on their existing catalogs. An id the
  // database lacks gives status 2 below, unlike a book that fails during conversion, which gives
  // 1.
  r = Cli({"convert", kSample, target.path().string(), "--book", "1003", "--book", "1005"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"转换成功：听雨楼", "转换成功：双月记", kFinal}));
  EXPECT_EQ(Cli({"convert", kSample, target.path().string(), "--book", "nope"}).status, 2);
}

TEST(Cli, ConvertFailures) {
  TempDir source, target;
  fs::copy_file(TestDb("empty.mdb"), source.path() / "pim.mdb");
  EXPECT_EQ(Cli({"convert", source.path().string(), target.path().string()}).status, 2);
  TempDir none;
  fs::copy_file(TestDb("no-tables.mdb"), none.path() / "pim.mdb");
  Result r = Cli({"convert", none.path().string(), target.path().string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("book_novel"), std::string::npos) << r.err;

  // This is the book folder of 听雨楼. CatalogWorkCopy raises when it loads the garbage, which fails
  // that book alone: five result lines and the closing line make the six expected below.
  WriteBytes(target.path() / "book/c183a2107d5393a7/book.json", "garbage");
  r = Cli({"convert", kSample, target.path().string()});
  EXPECT_EQ(r.status, 1);
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "转换失败：听雨楼Error DataFile Format");
  EXPECT_EQ(lines[2], "转换成功：雾港灯塔-沈知远");
}

TEST(Cli, InspectErrors) {
  TempDir dir;
  WriteBytes(dir.path() / "text.json", "{\"not\": \"a data file\"}");
  Result r = Cli({"inspect", (dir.path() / "text.json").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error DataFile Format"), std::string::npos) << r.err;
  // The lengths are given because the data holds zero bytes, at which a plain literal would end.
  // The pieces add up to 8 + 4 + 72 + 4 + 8 = 96 bytes, and index 12 below is the first of the 72.
  // The different message shows that this file fails at another check than text.json does.
  std::string cut("d\0v\0\1\0\0\0", 8);
  cut += std::string("\x25\x01\0\0", 4) + std::string(72, '\0') + std::string("\x40\0\0\0", 4) +
         std::string(8, '\0');
  cut[12] = 'k';
  WriteBytes(dir.path() / "cut.json", cut);
  r = Cli({"inspect", (dir.path() / "cut.json").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Invalid file format."), std::string::npos) << r.err;
  EXPECT_EQ(Cli({"inspect", (dir.path() / "absent.json").string()}).status, 1);
}

// ---- faults that need a process of their own ----

// Runs the tool; as root it drops to "nobody" so that permissions apply.
Result Tool(const std::string& args) {
  // popen hands back standard output alone, so standard error is merged into it: `out` holds both
  // and `err` stays empty. Line counts in the tests below therefore include error messages.
  std::string cmd = std::string(ORVELL_CLI_BINARY) + " " + args + " 2>&1";
  if (::geteuid() == 0) cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups " + cmd;
  // -1 remains when the tool cannot be started, and is also the result when the shell is ended by
  // a signal, so neither passes for an exit status.
  Result r{-1, "", ""};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Keeps the shell from splitting or expanding a path; the path itself must not contain a single
// quote.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// A scratch folder the unprivileged tool may write into.
void OpenUp(const fs::path& p) { fs::permissions(p, fs::perms::all); }

TEST(CliFaults, ReadOnlyBookFolder) {
  TempDir source, target;
  CopySampleLibrary(source.path());
  OpenUp(target.path());
  Result first = Tool("convert " + Quote(source.path()) + " " + Quote(target.path()));
  ASSERT_EQ(first.status, 0) << first.out;
  const fs::path book = target.path() / "book/60c7e7dc6085f0dc";
  // The first run created this folder under the tool's own user, so the owner's write permission
  // has to go as well.
  fs::permissions(book, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const std::string catalog = ReadBytes(book / "book.json");
  Result r = Tool("convert " + Quote(source.path()) + " " + Quote(target.path()));
  EXPECT_EQ(r.status, 1);
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  // CheckBookFolder raises this before the catalog is opened, which is why book.json is unchanged
  // below. The slash before the closing quote comes from MakeBookFolder.
  EXPECT_EQ(lines[2], "转换失败：雾港灯塔-沈知远Cannot write to folder \"" + book.string() +
                          "/\". Permission denied");
  EXPECT_EQ(lines[3], "转换成功：未竟之书");
  EXPECT_EQ(ReadBytes(book / "book.json"), catalog);
}

TEST(CliFaults, UnreadablePage) {
  TempDir source, target;
  CopySampleLibrary(source.path());
  OpenUp(target.path());
  fs::permissions(source.path() / "chm/1001/103.htm", fs::perms::none);
  Result r = Tool("convert " + Quote(source.path()) + " " + Quote(target.path()));
  EXPECT_EQ(r.status, 1);
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_TRUE(lines[2].starts_with("转换失败：雾港灯塔-沈知远Cannot open file")) << lines[2];
  EXPECT_NE(lines[2].find("Permission denied"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], "转换成功：未竟之书");
  const fs::path book = target.path() / "book/60c7e7dc6085f0dc";
  auto files = FileNames(book);
  // Files are numbered from 1 and catalog entries from 0, so "3-" here and chapter_2 below are the
  // same chapter.
  EXPECT_EQ(std::count(files.begin(), files.end(), "3-第三章 旧船票.txt"), 0);
  // ConvertChapter records a chapter before it reads the page. The unreadable page then ends the
  // book, and the destructor of CatalogWorkCopy still writes out what was built: chapter_2 is
  // there, while WriteBookEntries was never reached.
  auto entries = ReadCatalog(book / "book.json");
  EXPECT_EQ(Value(entries, "info"), "<absent>");  // the book record is never written
  EXPECT_NE(Value(entries, "chapter_2"), "<absent>");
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
  if (::geteuid() == 0) command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  command.push_back(ORVELL_CLI_BINARY);
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `command`, so they are taken after its last insertion; a
  // later one could move the strings. execvp needs the closing null pointer.
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  // Counts book folders as a measure of progress. MakeBookFolder creates one before the book's
  // chapters are converted, so the tenth folder means that the tenth book has begun. Until "book"
  // exists, the error code makes the count 0.
  auto books_started = [&] {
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
    // Without this check a tool that fails at the start would leave the loop waiting forever for
    // the tenth folder.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(exited) << "the run ended before it was killed";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  // Also catches a run that finished by itself between the last poll and the kill.
  ASSERT_TRUE(WIFSIGNALED(status));

  std::string rerun;
  // Starts at 1 because args[0] is "convert", which the command below already contains.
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
    // ReadBookFields lower-cases the list address before hashing it, so "B0001" must become
    // "b0001" to arrive at the same folder. The cast keeps a negative char away from tolower.
    for (char& c : url) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const fs::path catalog =
        target.path() / "book" / ToUtf8(extract::Md5Short(FromUtf8(url), 16)) / "book.json";
    auto entries = ReadCatalog(catalog);
    EXPECT_EQ(Value(entries, "count"), "200") << id;
    EXPECT_NE(Value(entries, "chapter_199"), "<absent>") << id;
    // 277 entries in total. The books finished before the kill were converted a second time over
    // their own catalogs, so this also shows that repeated entries do not pile up.
    EXPECT_EQ(entries.size(), 1u + 200 + 66 + 10)
        << id;  // version, chapters, read times, book entries
  }
  EXPECT_EQ(failed, 0);
  // Missing page folders leave chapters without text files but do not count as failures.
  EXPECT_EQ(r.status, 0);
  // No working copy of a catalog is left behind once a book is done.
  for (const auto& entry : fs::recursive_directory_iterator(target.path() / "book")) {
    // A kill during WriteOut can leave book.json.part behind; the next run unlinks it before
    // creating its own, which the rename then takes away.
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
}

}  // namespace
}  // namespace orvell::app
