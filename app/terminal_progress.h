// The command line's Progress: on a terminal, one status line on stderr that is redrawn at most
// twenty times a second; elsewhere (cron, pipes) nothing at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/progress.h"

namespace movrel {

class TerminalProgress : public Progress {
 public:
  // Draws on file descriptor `fd` when it is a terminal, in the locale's language and
  // character set.
  explicit TerminalProgress(int fd);

  void SetStepMin(int64_t) override {}
  void SetStepMax(int64_t value) override { step_max_ = value; }
  void SetStepValue(int64_t value) override;
  void SetItemMin(int64_t) override {}
  void SetItemMax(int64_t value) override { item_max_ = value; }
  void SetItemValue(int64_t value) override { item_value_ = value; }
  void SetStatus(std::string_view text) override { status_.assign(text); }
  void Yield() override;

  // Clears the line, so that messages after the run start on an empty line.
  void Finish();

 private:
  void Draw();
  std::string Line(int width) const;

  int fd_;
  bool enabled_;
  int64_t step_value_ = 0, step_max_ = 0, item_value_ = 0, item_max_ = 0;
  std::string status_;
  uint32_t yields_since_check_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
};

// `text` with every control character (C0, DEL and C1) shown as "?", so that text from the log
// cannot steer the terminal.
std::string WithoutControlCharacters(std::string_view text);

// A stage's status text in the user's language: the stages word it in Japanese.
std::string TranslatedStatus(std::string_view status);

// The leading part of `text` that fits in `columns` terminal columns.
std::string FitToColumns(std::string_view text, int columns);

}  // namespace movrel
