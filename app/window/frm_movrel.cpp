// The window is laid out in twips, as it was designed, and converted to pixels at the screen's
// logical dpi (15 twips make one pixel at 96 dpi). Its size is fixed; nothing in it moves.
#include "app/window/frm_movrel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>
#include <cstdlib>

#include "app/window/run_messages.h"
#include "app/window/widget_progress.h"
#include "base/error.h"
#include "run/program_directory.h"

namespace movrel {
namespace {

struct Twips {
  int left, top, width, height;
};

constexpr Twips kClientArea{0, 0, 6555, 1905};
constexpr Twips kChkIpHost{60, 60, 3315, 255};
constexpr Twips kPgbStep{60, 420, 6435, 315};
constexpr Twips kPgbBar{60, 780, 6435, 315};
constexpr Twips kCmdGo{3360, 1200, 1515, 315};
constexpr Twips kCmdExit{4980, 1200, 1515, 315};
constexpr Twips kStbStatus{0, 1590, 6555, 315};

constexpr int kTwipsPerInch = 1440;

int ToPixels(int twips, int dpi) { return qRound(double(twips) * dpi / kTwipsPerInch); }

QRect ToPixels(const Twips& place, const QWidget& window) {
  const int dpi_x = window.logicalDpiX();
  const int dpi_y = window.logicalDpiY();
  return QRect(ToPixels(place.left, dpi_x), ToPixels(place.top, dpi_y),
               ToPixels(place.width, dpi_x), ToPixels(place.height, dpi_y));
}

// The designed font first, then the Japanese Gothic fonts a Linux install provides; the
// proportional IPA font comes closest to the designed one in width.
constexpr const char* kFontFamilies[] = {"MS UI Gothic",     "IPAPGothic", "IPAGothic",
                                         "Noto Sans CJK JP", "VL Gothic",  "TakaoGothic"};
constexpr int kFontPoints = 9;

QString JapaneseFontFamily() {
  for (const char* family : kFontFamilies) {
    if (QFontDatabase::hasFamily(QString::fromUtf8(family))) return QString::fromUtf8(family);
  }
  const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
  return japanese.isEmpty() ? QString() : japanese.first();
}

// The designed width was measured for the designed font and its check mark; another font or
// style may need more room, which the empty right of the row gives without covering anything.
QRect WithRoomForCaption(const QCheckBox& box, QRect place, int window_width) {
  const int needed = std::min(box.sizeHint().width(), window_width - 2 * place.left());
  if (needed > place.width()) place.setWidth(needed);
  return place;
}

QPushButton* CommandButton(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QProgressBar* ProgressBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

}  // namespace

QFont WindowFont() {
  QFont font;
  const QString family = JapaneseFontFamily();
  if (!family.isEmpty()) font.setFamily(family);
  font.setPointSize(kFontPoints);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

void ShowFailureBox(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Movrel"), message, QMessageBox::Ok,
                  parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

FrmMovrel::FrmMovrel(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("frmMovrel"));
  setWindowTitle(QStringLiteral("Movrel"));
  setFont(WindowFont());
  CreateControls();
  PlaceControls();
  connect(cmdGo_, &QPushButton::clicked, this, &FrmMovrel::onGoClicked);
  connect(cmdExit_, &QPushButton::clicked, this, &FrmMovrel::onExitClicked);
}

FrmMovrel::~FrmMovrel() = default;

void FrmMovrel::CreateControls() {
  chkIpHost_ = new QCheckBox(QStringLiteral("IPアドレスをホスト名に変換する努力をする"), this);
  pgbStep_ = ProgressBar(this);
  pgbBar_ = ProgressBar(this);
  cmdGo_ = CommandButton(QStringLiteral("やってみる"), this);
  cmdExit_ = CommandButton(QStringLiteral("終了"), this);
  stbStatus_ = new QStatusBar(this);
  stbStatus_->setSizeGripEnabled(false);
  chkIpHost_->setObjectName(QStringLiteral("chkIpHost"));
  pgbStep_->setObjectName(QStringLiteral("pgbStep"));
  pgbBar_->setObjectName(QStringLiteral("pgbBar"));
  cmdGo_->setObjectName(QStringLiteral("cmdGo"));
  cmdExit_->setObjectName(QStringLiteral("cmdExit"));
  stbStatus_->setObjectName(QStringLiteral("stbStatus"));
  setTabOrder(cmdGo_, cmdExit_);
  setTabOrder(cmdExit_, chkIpHost_);
  // Activation would give the focus to the first control in the focus chain, the check box,
  // which is created first; the window opens with the focus on the start button instead.
  cmdGo_->setFocus();
}

// The status bar's place is the bottom strip of the client area, so it stays docked there.
void FrmMovrel::PlaceControls() {
  setFixedSize(ToPixels(kClientArea, *this).size());
  chkIpHost_->setGeometry(WithRoomForCaption(*chkIpHost_, ToPixels(kChkIpHost, *this), width()));
  pgbStep_->setGeometry(ToPixels(kPgbStep, *this));
  pgbBar_->setGeometry(ToPixels(kPgbBar, *this));
  cmdGo_->setGeometry(ToPixels(kCmdGo, *this));
  cmdExit_->setGeometry(ToPixels(kCmdExit, *this));
  const QRect status = ToPixels(kStbStatus, *this);
  stbStatus_->setGeometry(0, height() - status.height(), width(), status.height());
}

void FrmMovrel::onGoClicked() {
  const bool check_box_enabled = chkIpHost_->isEnabled();
  QWidget* focus = focusWidget();
  Lock();
  running_ = true;
  const bool succeeded = Run();
  if (!succeeded) {
    running_ = false;
    close();  // a failure ends the program, with the controls left as they are
    return;
  }
  // Input that came after the last yield, while the work tables were emptied and the file was
  // compacted, must find the controls still disabled: a click on cmdGo starts no second run.
  QCoreApplication::processEvents();
  running_ = false;
  Unlock(check_box_enabled, focus);
  if (close_requested_) close();
}

void FrmMovrel::onExitClicked() { close(); }

void FrmMovrel::closeEvent(QCloseEvent* event) {
  if (running_) {
    close_requested_ = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void FrmMovrel::Lock() {
  chkIpHost_->setEnabled(false);
  cmdGo_->setEnabled(false);
  cmdExit_->setEnabled(false);
}

void FrmMovrel::Unlock(bool check_box_enabled, QWidget* focus) {
  cmdExit_->setEnabled(true);
  cmdGo_->setEnabled(true);
  chkIpHost_->setEnabled(check_box_enabled);
  if (focus && focus->isEnabled()) focus->setFocus();
}

// The check box is read for every entry; it cannot change during the run, being disabled.
RunOptions FrmMovrel::Options() const {
  RunOptions options;
  options.directory = DefaultProgramDirectory();
  options.resolve_host_names = [box = chkIpHost_] { return box->isChecked(); };
  if (const char* server = std::getenv("MOVREL_NAMESERVER")) options.name_server = server;
  return options;
}

bool FrmMovrel::Run() {
  WidgetProgress progress(pgbStep_, pgbBar_, stbStatus_);
  try {
    const RunReport report = RunPipeline(Options(), progress);
    progress.Finish();
    const QString after_run = AfterRunStatus(report);
    if (!after_run.isEmpty()) stbStatus_->showMessage(after_run);
    stbStatus_->setToolTip(after_run);  // the whole text where the line cuts it
    return true;
  } catch (const Error& failure) {
    progress.Finish();
    ReportFailure(FailureMessage(failure));
  } catch (const std::exception& failure) {
    progress.Finish();
    ReportFailure(FailureMessage(failure));
  }
  return false;
}

void FrmMovrel::ReportFailure(const QString& message) {
  if (failure_report_) {
    failure_report_(message);
  } else {
    ShowFailureBox(this, message);
  }
}

}  // namespace movrel
