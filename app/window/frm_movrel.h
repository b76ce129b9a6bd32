// frmMovrel, the program's one window: the host names option, the start and exit buttons, the
// step and item bars and the status line. A click on cmdGo runs RunPipeline on this thread with
// the controls locked; the bars and the status line are the run's progress display.
#pragma once

#include <QWidget>
#include <functional>

#include "run/run_pipeline.h"

class QCheckBox;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace movrel {

class FrmMovrel : public QWidget {
  Q_OBJECT

 public:
  // Shows a failure's message to the user; the default is a modal critical message box.
  using FailureReport = std::function<void(const QString& message)>;

  explicit FrmMovrel(QWidget* parent = nullptr);
  ~FrmMovrel() override;

  // Replaces the message box that shows a failure (tests show it nowhere).
  void setFailureReport(FailureReport report) { failure_report_ = std::move(report); }
  // Whether a run is in progress (inside the click of cmdGo).
  bool isRunning() const { return running_; }

  QCheckBox* chkIpHost() const { return chkIpHost_; }
  QProgressBar* pgbStep() const { return pgbStep_; }
  QProgressBar* pgbBar() const { return pgbBar_; }
  QPushButton* cmdGo() const { return cmdGo_; }
  QPushButton* cmdExit() const { return cmdExit_; }
  QStatusBar* stbStatus() const { return stbStatus_; }

 public slots:
  void onGoClicked();
  void onExitClicked();

 protected:
  // A close request during a run is held until the run is over.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void PlaceControls();
  void Lock();
  void Unlock(bool check_box_enabled, QWidget* focus);
  RunOptions Options() const;
  // One run; returns false after a failure, which has been reported by then.
  bool Run();
  void ReportFailure(const QString& message);

  QCheckBox* chkIpHost_;
  QProgressBar* pgbStep_;
  QProgressBar* pgbBar_;
  QPushButton* cmdGo_;
  QPushButton* cmdExit_;
  QStatusBar* stbStatus_;
  FailureReport failure_report_;
  bool running_ = false;
  bool close_requested_ = false;
};

// Shows `message` as a modal critical message box over `parent`, as plain text.
void ShowFailureBox(QWidget* parent, const QString& message);

// The font of the window and its controls: "MS UI Gothic" 9 pt when installed, otherwise a
// Japanese Gothic font that is.
QFont WindowFont();

}  // namespace movrel
