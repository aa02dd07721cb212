// The one-line summary of an import run, as both front ends show it: the
// command line prints it on standard error after `convert`, the window shows
// it in its progress bar when an import ends.
#pragma once

#include <string>

#include "import/import_run.h"

namespace orvell::app {

// The summary line of a run that started, e.g.
//   "成功 3 本，不完整 1 本，未找到 0 本，失败 1 本；章节 120，已写正文 118，缺少网页 2；用时 1.2
//   秒"
// and, for a run that was stopped, "，中止 1 本，未开始 3 本" after the failed
// books ("中止" counts the books stopped part-way: 0 or 1 with one job, up to
// one per job with several). "成功" counts the complete books, "不完整" the
// converted ones that lack a chapter text or a file. Chapters are the chapter records written,
// texts the chapter files saved, missing pages the chapters catalogued without a text file. Seconds
// with one decimal. UTF-8.
std::string ConvertSummaryLine(const ImportSummary& summary, double seconds);

}  // namespace orvell::app
