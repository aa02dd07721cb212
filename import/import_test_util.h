// Helpers shared by the app tests: scratch folders, file bytes, a recording
// observer and the entries of a catalog in file order.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/test_scratch_dir.h"
#include "base/unicode.h"
#include "datafile/data_file.h"
#include "import/import_observer.h"
#include "import/import_run.h"

namespace orvell::app::testing {

namespace fs = std::filesystem;

// A scratch folder (base/test_scratch_dir.h) that also gives its path as
// text with a trailing separator, as the import takes folders.
class TempDir : public ScratchDir {
 public:
  TempDir() : ScratchDir("orvell-app-test") {}
  std::u16string Text() const { return TextFromPath(path()) + u"/"; }
};

inline std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline fs::path SampleLibrary() { return fs::path(ORVELL_EXAMPLES_DIR) / "sample-library"; }
inline fs::path TestDb(const char* name) { return fs::path(ORVELL_TESTDATA_DIR) / "db" / name; }

// A copy of the sample library (pim.mdb and chm/) in `dir`.
inline void CopySampleLibrary(const fs::path& dir) {
  fs::copy(SampleLibrary(), dir, fs::copy_options::recursive);
}

// Names of the regular files directly inside a folder, sorted.
inline std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class RecordingObserver : public ImportObserver {
 public:
  void LogLine(const std::u16string& line) override { lines.push_back(ToUtf8(line)); }
  void ClearLog() override {
    lines.clear();
    ++clears;
  }
  void Progress(const ImportProgress& p) override { progress.push_back(p); }
  void ShowMessage(const std::u16string& text) override { messages.push_back(ToUtf8(text)); }
  bool AskFolder(FolderKind kind, std::u16string& folder) override {
    asked.push_back(kind);
    if (answer.empty()) return false;
    folder = answer;
    return true;
  }
  void ProcessPendingEvents() override { ++pending_events; }

  std::vector<std::string> lines;
  std::vector<std::string> messages;
  std::vector<ImportProgress> progress;
  std::vector<FolderKind> asked;
  std::u16string answer;
  int clears = 0;
  int pending_events = 0;
};

struct CatalogEntry {
  std::string key;
  std::string value;
  double update;
};

// Every entry of a data file in file order (read from a copy in memory).
inline std::vector<CatalogEntry> ReadCatalog(const fs::path& file) {
  std::string bytes = ReadBytes(file);
  datafile::KeyedFile df;
  df.LoadFromStream(
      std::make_unique<datafile::MemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end())),
      false);
  std::vector<CatalogEntry> out;
  df.GetValues([&](const std::u16string& key, const std::u16string& value, double update, bool&) {
    out.push_back({ToUtf8(key), ToUtf8(value), update});
  });
  return out;
}

inline std::vector<std::string> Keys(const std::vector<CatalogEntry>& entries) {
  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e.key);
  return keys;
}

inline std::string Value(const std::vector<CatalogEntry>& entries, const std::string& key) {
  for (const auto& e : entries) {
    if (e.key == key) return e.value;
  }
  return "<absent>";
}

// In a child process: writes `out` to the pipe `fd`, or ends the child with
// status 4 when it cannot.
inline void WriteToParent(int fd, const std::string& out) {
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n <= 0) ::_exit(4);
    done += static_cast<std::size_t>(n);
  }
}

// A child process that runs `body` and hands the text it returns back
// through a pipe, for what must run in a process of its own (a second
// import at the same time, a mount namespace). The child ends with status 0
// after `body`, or with whatever status `body` exits with itself.
class ForkedRun {
 public:
  explicit ForkedRun(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      WriteToParent(fds[1], body());
      ::_exit(0);
    }
    ::close(fds[1]);
    read_end_ = fds[0];
  }
  ForkedRun(const ForkedRun&) = delete;
  ForkedRun& operator=(const ForkedRun&) = delete;
  ~ForkedRun() {
    int status;
    Finish(status);
  }

  // Waits for the child; its text, and its exit status in `status` (-1
  // when it could not be started or did not exit).
  std::string Finish(int& status) {
    std::string out;
    status = -1;
    if (read_end_ >= 0) {
      char buf[4096];
      for (ssize_t n; (n = ::read(read_end_, buf, sizeof buf)) > 0;) out.append(buf, n);
      ::close(read_end_);
      read_end_ = -1;
    }
    if (pid_ > 0) {
      int raw = 0;
      if (::waitpid(pid_, &raw, 0) == pid_ && WIFEXITED(raw)) status = WEXITSTATUS(raw);
      pid_ = -1;
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  int read_end_ = -1;
};

// The lines of a text, each ended by "\n" (an unended last line is left out).
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The line naming the sample's one missing page (北巷来信 lacks 203.htm),
// before that book's result line.
inline const std::string kSampleMissingPage = "北巷来信：缺少网页 1 页：第三封信";

// The run's final log line.
inline const std::string kFinal = "转换完毕，请打开Dravikv5或者刷新离线作品";

// The sample library's five books, in the list's order.
inline std::vector<BookEntry> SampleBooks() {
  return {{u"北巷来信", u"1002", true},
          {u"听雨楼", u"1003", true},
          {u"雾港灯塔-沈知远", u"1001", true},
          {u"未竟之书", u"1004", true},
          {u"双月记", u"1005", true}};
}

}  // namespace orvell::app::testing
