// `convert --report FILE`: the run and each checked book as a JSON document,
// for scripts (jq) and for a retry of the books that failed. Written at the
// end of a run that started, also of a stopped one, and of a run refused
// before any book (with no book in it). Shape, one book shown:
//
//   {"run": {"source": "/home/u/reader/", "target": "/home/u/offline/",
//            "code_page": 936, "code_page_rule": "locale", "jobs": 4,
//            "dry_run": false, "start": "2026-12-15T08:30:00Z",
//            "seconds": 12.5, "exit_status": 3, "started": true, "error": "",
//            "target_busy": false, "stopped": false,
//            "summary": {"complete": 4, "incomplete": 1, "not_found": 0,
//                        "failed": 0, "stopped": 0, "not_started": 0,
//                        "chapters": 15, "texts_written": 14,
//                        "pages_missing": 1}},
//    "books": [
//     {"novel_id": "1002", "title": "北巷来信", "folder_id": "2b4…",
//      "folder_existed": false, "state": "incomplete", "chapters": 5,
//      "chapter_rows": 5, "texts_written": 4, "files_unchanged": 0,
//      "pages_missing": 1, "missing_titles": ["第三封信"], "code_page": 936,
//      "code_page_reason": "", "reason": "缺少网页 1 页"}]}
//
// "state" is BookStateName's word: complete, incomplete, failed, not found,
// stopped, not started. "code_page_rule" is "option" (--codepage) or
// "locale"; "code_page" of a book is the one its pages were read in. The text
// is the JSON writer's (json/json_writer.h): 7-bit ASCII, every other
// character a \uXXXX escape, one line for the run and one per book.
#pragma once

#include <chrono>
#include <string>

#include "cli/observer.h"
#include "import/import_run.h"

namespace orvell::app {

struct RunRecord {
  std::u16string source;  // the folders as the import took them
  std::u16string target;
  int code_page = 936;
  CodePageRule code_page_rule = CodePageRule::Locale;
  unsigned jobs = 1;  // the number of jobs the run used
  bool dry_run = false;
  std::chrono::system_clock::time_point start;
  double seconds = 0;
  int exit_status = 0;
};

// The document for a run and its summary (ImportSummary::books in order).
std::string ReportJson(const RunRecord& run, const ImportSummary& summary);

}  // namespace orvell::app
