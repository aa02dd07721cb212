/*
 * Builds the line by appending clauses from left to right, so the order of the code is the order
 * shown.
 */
#include "import/import_summary_text.h"

#include <cstdio>

namespace orvell::app {

std::string ConvertSummaryLine(const ImportSummary& summary, double seconds) {
  auto n = [](std::size_t count) { return std::to_string(count); };
  std::string line = "成功 " + n(summary.complete) + " 本，不完整 " + n(summary.incomplete) +
                     " 本，未找到 " + n(summary.not_found) + " 本，失败 " + n(summary.failed) +
                     " 本";
  // The flag decides, not the counts: a run stopped between books still shows 中止 0 本.
  if (summary.stopped) {
    line += "，中止 " + n(summary.stopped_books) + " 本，未开始 " + n(summary.not_started) + " 本";
  }
  // A longer number would be cut to 31 characters, not overflow.
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
  line += "；章节 " + n(summary.chapters) + "，已写正文 " + n(summary.texts_written) +
          "，缺少网页 " + n(summary.pages_missing) + "；用时 " + elapsed + " 秒";
  return line;
}

}  // namespace orvell::app
