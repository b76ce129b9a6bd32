// movrel: the window. Everything happens inside the click of its start button; the program
// ends when the window closes. `--screenshot FILE` saves the window as drawn at start and quits,
// for checking its look on a display without a person in front of it.
#include <QApplication>
#include <QPixmap>
#include <QStringList>
#include <cstdio>

#include "app/window/frm_movrel.h"

namespace {

int SaveScreenshot(movrel::FrmMovrel& window, const QString& file) {
  window.show();
  QApplication::processEvents();
  if (!window.grab().save(file)) {
    std::fprintf(stderr, "movrel: cannot save %s\n", file.toLocal8Bit().constData());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setFont(movrel::WindowFont());
  movrel::FrmMovrel window;
  const QStringList arguments = QApplication::arguments();
  const qsizetype screenshot = arguments.indexOf(QStringLiteral("--screenshot"));
  if (screenshot > 0 && screenshot + 1 < arguments.size()) {
    return SaveScreenshot(window, arguments.at(screenshot + 1));
  }
  window.show();
  return app.exec();
}
