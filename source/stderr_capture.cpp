/*
 * Redirects standard error into a temporary file for the life of a StderrCapture, reads it back in
 * Finish, and condenses the text for an error message. Captures and HoldStandardError share one
 * mutex. A capture keeps it until it is destroyed, not just until Finish, so a thread must not
 * start a second one while its first lives.
 */
#include "source/stderr_capture.h"

#include <algorithm>
#include <vector>

namespace orvell::app {
namespace {

std::mutex& CaptureMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::unique_lock<std::mutex> HoldStandardError() {
  return std::unique_lock<std::mutex>(CaptureMutex());
}

StderrCapture::StderrCapture() : lock_(CaptureMutex()) {
  // Sends out text still buffered for the original descriptor, so that it does not land in the
  // capture.
  std::fflush(stderr);
  file_ = std::tmpfile();
  if (file_ == nullptr) return;
  if (!redirect_.Start(file_)) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

StderrCapture::~StderrCapture() {
  redirect_.Restore();
  if (file_ != nullptr) std::fclose(file_);
}

std::string StderrCapture::Finish() {
  // Standard error goes back before the file is read and closed, so the descriptor no longer
  // points at it.
  redirect_.Restore();
  if (file_ == nullptr) return {};
  std::string text(kMaxBytes, '\0');
  std::rewind(file_);
  text.resize(std::fread(text.data(), 1, text.size(), file_));
  std::fclose(file_);
  file_ = nullptr;
  return text;
}

std::string DiagnosticSummary(const std::string& captured, std::size_t max_lines) {
  std::vector<std::string> lines;
  bool more = false;
  std::size_t start = 0;
  while (start < captured.size()) {
    std::size_t end = captured.find('\n', start);
    if (end == std::string::npos) end = captured.size();
    std::string line = captured.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || std::find(lines.begin(), lines.end(), line) != lines.end()) continue;
    // Tested only for a new, non-blank line, so repeats after the limit add no ", ...".
    if (lines.size() == max_lines) {
      more = true;
      break;
    }
    lines.push_back(std::move(line));
  }
  std::string summary;
  for (const std::string& line : lines) {
    if (!summary.empty()) summary += "; ";
    summary += line;
  }
  if (more) summary += ", ...";
  return summary;
}

}  // namespace orvell::app
