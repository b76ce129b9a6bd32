// movrel: the window. Everything happens inside the click of its start button; the program
// ends when the window closes. `--screenshot FILE` saves the window as drawn at start and quits,
// for checking its look on a display without a person in front of it.
#include <QApplication>
#include <QPixmap>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/window/frm_movrel.h"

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
  if (!DisplayAvailable(argc, argv)) {
    std::fputs("movrel: no display: set DISPLAY or use movrel-cli\n", stderr);
    return 1;
  }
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
