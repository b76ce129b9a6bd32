// movrel: the window. Everything happens inside the click of its start button; the program
// ends when the window closes. `--screenshot FILE` saves the window as drawn at start and quits,
// for checking its look on a display without a person in front of it; with `--at-stage K` it
// presses the start button first and saves the window once stage K is half done.
#include <QApplication>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/window/frm_movrel.h"
#include "app/window/run_messages.h"
#include "run/program_directory.h"

namespace {

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Whether one of the platforms in `platforms` ("wayland;xcb", "offscreen", "vnc:size=800x600")
// needs no X or Wayland display.
bool NamesPlatformWithoutDisplay(std::string_view platforms) {
  while (!platforms.empty()) {
    std::string_view entry = platforms.substr(0, platforms.find(';'));
    platforms.remove_prefix(std::min(platforms.size(), entry.size() + 1));
    std::string_view name = entry.substr(0, entry.find(':'));
    if (!name.empty() && name != "xcb" && !name.starts_with("wayland")) return true;
  }
  return false;
}

// Qt aborts the program when it finds no display; this is asked before, to say so plainly.
bool DisplayAvailable(int argc, char** argv) {
  if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return true;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0) return NamesPlatformWithoutDisplay(argv[i + 1]);
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform != nullptr && NamesPlatformWithoutDisplay(platform);
}

bool Save(movrel::FrmMovrel& window, const QString& file) {
  if (window.grab().save(file)) return true;
  std::fprintf(stderr, "movrel: cannot save %s\n", file.toLocal8Bit().constData());
  return false;
}

int SaveScreenshot(movrel::FrmMovrel& window, const QString& file) {
  window.show();
  QApplication::processEvents();
  return Save(window, file) ? 0 : 1;
}

// The bars reach the widgets at each yield of the run, so the window is saved at the first
// repaint past the middle of the stage.
int SaveScreenshotDuringRun(movrel::FrmMovrel& window, const QString& file, int stage) {
  window.setFailureReport([](const QString& message) {
    std::fprintf(stderr, "movrel: %s\n", message.toLocal8Bit().constData());
  });
  std::optional<bool> saved;
  QObject::connect(window.pgbBar(), &QProgressBar::valueChanged, [&](int value) {
    if (!saved && window.pgbStep()->value() == stage && value * 2 >= window.pgbBar()->maximum()) {
      saved = Save(window, file);
    }
  });
  window.show();
  QApplication::processEvents();
  window.cmdGo()->click();
  if (!saved) std::fprintf(stderr, "movrel: the run did not show stage %d\n", stage);
  return saved.value_or(false) ? 0 : 1;
}

// An installed program's directory is made on its first start, so that its first run can work.
void PrepareProgramDirectory(movrel::FrmMovrel& window) {
  const movrel::ProgramDirectory directory = movrel::DefaultProgramDirectoryChoice();
  if (movrel::CreateOnFirstStart(directory)) {
    window.stbStatus()->showMessage(movrel::FirstStartStatus(directory.path));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!DisplayAvailable(argc, argv)) {
    std::fputs("movrel: no display: set DISPLAY or use movrel-cli\n", stderr);
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setFont(movrel::WindowFont());
  movrel::FrmMovrel window;
  try {
    PrepareProgramDirectory(window);
  } catch (const movrel::Error& failure) {
    movrel::ShowFailureBox(&window, movrel::FailureMessage(failure));
    return 1;
  }
  const QStringList arguments = QApplication::arguments();
  const qsizetype screenshot = arguments.indexOf(QStringLiteral("--screenshot"));
  if (screenshot > 0 && screenshot + 1 < arguments.size()) {
    const QString& file = arguments.at(screenshot + 1);
    const qsizetype stage = arguments.indexOf(QStringLiteral("--at-stage"));
    if (stage > 0 && stage + 1 < arguments.size()) {
      return SaveScreenshotDuringRun(window, file, arguments.at(stage + 1).toInt());
    }
    return SaveScreenshot(window, file);
  }
  window.show();
  return app.exec();
}
