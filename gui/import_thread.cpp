#include "gui/import_thread.h"

#include <QThread>
#include <utility>

namespace orvell::app {

// Lives on the run's thread for the length of one run: each report becomes a
// signal of the ImportThread. The folder questions and messages belong to
// the checks before a run (CheckBeforeImport, on the window's thread), which
// RunImport never asks; pending events are the window's own event loop's.
class ImportThread::Observer : public ImportObserver {
 public:
  explicit Observer(ImportThread& owner) : owner_(owner) {}

  void LogLine(const std::u16string& line) override {
    emit owner_.LogLine(QString::fromStdU16String(line));
  }
  void ClearLog() override { emit owner_.LogCleared(); }
  void Progress(const ImportProgress& progress) override {
    if (progress.book_count > 0 && (!started_any_ || progress.book_index != started_)) {
      started_any_ = true;
      started_ = progress.book_index;
      emit owner_.BookStarted(static_cast<int>(progress.book_index),
                              QString::fromStdU16String(progress.book_name));
    }
    emit owner_.Progress(progress);
  }
  void BookEnded(const BookReport& report) override { emit owner_.BookEnded(report); }

 private:
  ImportThread& owner_;
  bool started_any_ = false;
  std::size_t started_ = 0;
};

ImportThread::ImportThread(QObject* parent) : QObject(parent) {}

ImportThread::~ImportThread() { StopAndWait(); }

void ImportThread::Start(ImportSettings settings) {
  Q_ASSERT(!Running());
  stop_ = false;
  {
    MutexLock lock(&summary_mutex_);
    summary_ = ImportSummary();
  }
  seconds_ = 0;
  settings.stop = &stop_;
  elapsed_.start();
  thread_ = QThread::create([this, settings = std::move(settings)] {
    Observer observer(*this);
    ImportSummary summary = RunImport(settings, observer);
    MutexLock lock(&summary_mutex_);
    summary_ = std::move(summary);
  });
  thread_->setObjectName(QStringLiteral("import"));
  // QThread::finished is emitted on the run's thread, after its last report;
  // queued to this object, it arrives after them.
  // A run StopAndWait has already joined is not joined again.
  connect(
      thread_, &QThread::finished, this, [this, run = ++runs_] { Join(run); },
      Qt::QueuedConnection);
  thread_->start();
}

void ImportThread::Join(unsigned run) {
  if (thread_ == nullptr || run != runs_) return;
  thread_->wait();
  seconds_ = static_cast<double>(elapsed_.elapsed()) / 1000.0;
  delete thread_;
  thread_ = nullptr;
  emit Finished();
}

void ImportThread::StopAndWait() {
  if (thread_ == nullptr) return;
  stop_ = true;
  thread_->wait();
  seconds_ = static_cast<double>(elapsed_.elapsed()) / 1000.0;
  delete thread_;
  thread_ = nullptr;
}

}  // namespace orvell::app
