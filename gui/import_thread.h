// One import run (RunImport) on a thread of its own, reported to the window
// as typed signals.
//
// The window owns one ImportThread for its whole life and starts each import
// on it. The run's observer lives on the run's thread and turns every report
// into a signal of this object, emitted on that thread; the window connects
// them with the default connection, so they reach it queued, on its own
// thread, in the order the run told them. Nothing is shared with the run but
// its settings (copied in at Start), the stop flag (atomic) and the summary,
// which the window reads only after the run's thread has ended (Finished).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>

#include "base/mutex.h"
#include "import/import_observer.h"
#include "import/import_run.h"

class QThread;

namespace orvell::app {

class ImportThread : public QObject {
  Q_OBJECT

 public:
  explicit ImportThread(QObject* parent = nullptr);
  // A run still going is asked to stop and waited for.
  ~ImportThread() override;

  // Starts RunImport(settings) on a new thread, with settings.stop pointing
  // at this object's stop flag (cleared first). Requires !Running().
  void Start(ImportSettings settings);
  // From Start until the run's thread has ended and Finished is emitted.
  bool Running() const { return thread_ != nullptr; }
  // Sets the run's stop flag (ImportSettings::stop); any thread.
  void RequestStop() { stop_ = true; }
  bool StopRequested() const { return stop_.load(); }
  // Asks a running import to stop and blocks until its thread has ended;
  // Finished is not emitted then. For a window that goes away mid-run.
  void StopAndWait();

  // The last run's summary and how long it ran: valid once Finished has been
  // emitted (or StopAndWait has returned), until the next Start.
  ImportSummary Summary() const {
    MutexLock lock(&summary_mutex_);
    return summary_;
  }
  double Seconds() const { return seconds_; }

 signals:
  // Emitted on the run's thread, one per report of the run (ImportObserver).
  void LogCleared();
  void LogLine(const QString& line);
  // A book was taken up (the first progress report naming it).
  void BookStarted(int index, const QString& name);
  void Progress(const orvell::app::ImportProgress& progress);
  void BookEnded(const orvell::app::BookReport& report);
  // Emitted on this object's thread once the run's thread has ended; the
  // reports above have all been emitted before it.
  void Finished();

 private:
  class Observer;

  // The end of run number `run`'s thread, on this object's thread: joins
  // it, then tells Finished.
  void Join(unsigned run);

  QThread* thread_ = nullptr;
  unsigned runs_ = 0;  // runs started
  std::atomic<bool> stop_{false};
  QElapsedTimer elapsed_;
  // Handed over by the run's thread as it ends (Qt's own joining is not seen
  // by the thread sanitizer; this lock is).
  mutable Mutex summary_mutex_;
  ImportSummary summary_ GUARDED_BY(summary_mutex_);
  double seconds_ = 0;
};

}  // namespace orvell::app
