// The clock is read only every few dozen yields: a million items must cost next to nothing.
#include "app/terminal_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include "app/cli_text.h"
#include "base/text_codec.h"

namespace movrel {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(50);
constexpr uint32_t kYieldsPerClockCheck = 64;
constexpr int kBarWidth = 20;

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// The code point of the UTF-8 character at `pos`, or -1 for a stray byte.
int32_t CodePointAt(std::string_view text, size_t pos, size_t length) {
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  if (length == 1) return lead < 0x80 ? lead : -1;
  int32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (text[pos + i] & 0x3F);
  return code;
}

// The stages word their status as the window shows it, "<what>中(<details>)..." or
// "<what>中..."; the terminal says <what> in the user's language. The Japanese catalogue gives
// back the stages' own words.
struct StatusWords {
  std::string_view stage_words;  // the stage's own words, up to the details
  const char* with_details;      // for "<what>中(<details>)..."
  const char* alone;             // for "<what>中...", where a stage says that
};

constexpr StatusWords kStatusWords[] = {
    {"ログを読み込み中", Mark("reading the log ({details})..."), Mark("reading the log...")},
    {"ホスト名を問い合わせ中", Mark("looking up host names ({details})..."), nullptr},
    {"CSVから転送中", Mark("storing the CSV records ({details})..."), nullptr},
    {"ホスト情報抽出中", Mark("taking out the hosts ({details})..."), nullptr},
    {"ホスト情報整形中", Mark("finding the domains ({details})..."), nullptr},
    {"Webサイト情報捏造中", Mark("registering new sites ({details})..."), nullptr},
    {"最終アクセス日更新中", Mark("updating the visits ({details})..."), nullptr},
    {"HTML出力中", Mark("writing the page ({details})..."), nullptr},
    {"中間ファイル削除中", nullptr, Mark("clearing the work tables...")},
};

}  // namespace

std::string TranslatedStatus(std::string_view status) {
  constexpr std::string_view kEllipsis = "...";
  for (const StatusWords& words : kStatusWords) {
    if (status.substr(0, words.stage_words.size()) != words.stage_words) continue;
    const std::string_view rest = status.substr(words.stage_words.size());
    if (rest == kEllipsis && words.alone != nullptr) return Tr(words.alone);
    const bool detailed = rest.size() >= 2 + kEllipsis.size() && rest.front() == '(' &&
                          rest.substr(rest.size() - 1 - kEllipsis.size()) == ")...";
    if (detailed && words.with_details != nullptr) {
      const std::string_view details = rest.substr(1, rest.size() - 2 - kEllipsis.size());
      return Fill(Tr(words.with_details), {{"details", details}});
    }
  }
  return std::string(status);
}

TerminalProgress::TerminalProgress(int fd) : fd_(fd), enabled_(isatty(fd) == 1) {}

void TerminalProgress::SetStepValue(int64_t value) {
  step_value_ = value;
  if (enabled_) Draw();
}

void TerminalProgress::Yield() {
  if (!enabled_ || ++yields_since_check_ < kYieldsPerClockCheck) return;
  yields_since_check_ = 0;
  if (std::chrono::steady_clock::now() - last_draw_ >= kRedrawInterval) Draw();
}

void TerminalProgress::Finish() {
  if (enabled_) (void)!write(fd_, "\r\033[K", 4);
}

std::string TerminalProgress::Line(int width) const {
  std::string line = "[" + std::to_string(step_value_) + "/" + std::to_string(step_max_) + "] ";
  int filled = item_max_ > 0
                   ? static_cast<int>(kBarWidth * std::min(item_value_, item_max_) / item_max_)
                   : 0;
  line += std::string(filled, '#') + std::string(kBarWidth - filled, '-') + " ";
  line += std::to_string(item_value_) + "/" + std::to_string(item_max_) + " ";
  line += WithoutControlCharacters(TranslatedStatus(status_));
  return FitToColumns(line, width - 1);
}

void TerminalProgress::Draw() {
  last_draw_ = std::chrono::steady_clock::now();
  const std::string shown = "\r" + ForTerminal(Line(TerminalColumns(fd_))) + "\033[K";
  (void)!write(fd_, shown.data(), shown.size());
}

std::string WithoutControlCharacters(std::string_view text) {
  std::string clean;
  for (size_t pos = 0; pos < text.size();) {
    size_t length = CharLengthAt(text, pos);
    int32_t code = CodePointAt(text, pos, length);
    // Stray bytes and their escapes are no text either; an 0x9B alone can start a C1 sequence.
    bool control = code < 0 || (code >= 0xD800 && code <= 0xDFFF) || (code >= 0 && code < 0x20) ||
                   code == 0x7F || (code >= 0x80 && code < 0xA0);
    clean.append(control ? std::string_view("?") : text.substr(pos, length));
    pos += length;
  }
  return clean;
}

std::string FitToColumns(std::string_view text, int columns) {
  std::string fitted;
  int used = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t length = CharLengthAt(text, pos);
    int32_t code = CodePointAt(text, pos, length);
    int width = code < 0 ? 1 : wcwidth(static_cast<wchar_t>(code));
    if (width < 0) width = 1;
    if (used + width > columns) break;
    used += width;
    fitted.append(text.substr(pos, length));
    pos += length;
  }
  return fitted;
}

}  // namespace movrel
