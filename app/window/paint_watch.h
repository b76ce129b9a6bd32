// For the window's tests: what a widget showed each time it was painted. That is what the screen
// shows, which lags behind the widget's state until the widget is painted again.
#pragma once

#include <QEvent>
#include <QObject>
#include <QProgressBar>
#include <QStatusBar>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace movrel {

class PaintWatch : public QObject {
 public:
  // A progress bar shows "value of maximum", the status line its text.
  explicit PaintWatch(QProgressBar* bar)
      : PaintWatch(bar,
                   [bar] { return QString("%1 of %2").arg(bar->value()).arg(bar->maximum()); }) {}
  explicit PaintWatch(QStatusBar* status_line)
      : PaintWatch(status_line, [status_line] { return status_line->currentMessage(); }) {}

  // Every painted state, a repeated one once.
  const std::vector<QString>& history() const { return history_; }
  // What the widget showed when it was last painted; empty before the first paint.
  QString last() const { return history_.empty() ? QString() : history_.back(); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    QString shown = shown_();
    if (history_.empty() || history_.back() != shown) history_.push_back(std::move(shown));
    return false;
  }

 private:
  PaintWatch(QWidget* widget, std::function<QString()> shown) : shown_(std::move(shown)) {
    widget->installEventFilter(this);
  }

  std::function<QString()> shown_;
  std::vector<QString> history_;
};

}  // namespace movrel
