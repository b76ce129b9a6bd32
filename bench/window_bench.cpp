// The window's run, timed: the window is made and shown (offscreen unless QT_QPA_PLATFORM says
// otherwise), and its start button clicked once; the run happens inside that click, with the bars
// and the status line drawn as for a person watching. Prints the click's seconds, the part to set
// beside movrel-cli's run over the same files; starting Qt is left out.
//
//   window_bench      (the files are in MOVREL_HOME, as for the window itself)
//
// Exit 0 after a run, 1 after a failure, whose message goes to stderr.
#include <QApplication>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/window/frm_movrel.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("MOVREL_HOME")) {
    std::fputs("window_bench: set MOVREL_HOME to the directory to run in\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setFont(movrel::WindowFont());
  movrel::FrmMovrel window;
  bool failed = false;
  window.setFailureReport([&failed](const QString& message) {
    failed = true;
    std::fprintf(stderr, "window_bench: %s\n", message.toLocal8Bit().constData());
  });
  window.show();
  QApplication::processEvents();

  const auto start = std::chrono::steady_clock::now();
  window.cmdGo()->click();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) return 1;
  std::printf("%.3f\n", seconds);
  return 0;
}
