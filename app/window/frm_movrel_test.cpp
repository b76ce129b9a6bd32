/*
 * Drives the real window over a temporary program directory and checks its layout, its behaviour
 * during a run and the files a run leaves. The fixture points the environment at that directory,
 * puts a store and a log there and collects failure messages in place of the modal box. A click on
 * cmdGo runs the whole pipeline on the test's own thread, so a test prepares its files first,
 * clicks, and reads the results once the click has returned. What happens inside a run is seen
 * through widget signals or through a timer that fires when the run lets events be processed.
 */
#include "app/window/frm_movrel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <vector>

#include "app/window/paint_watch.h"
#include "report/hidden_domains.h"
#include "run/run_lock.h"
#include "store/schema.h"
#include "store/settings.h"
#include "testing/dns_server.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

constexpr char kLog[] =
    "www.example.co.jp - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 2326 \"-\" "
    "\"Mozilla/4.0\"\r\n"
    "host.sample.ne.jp - - [11/Oct/2000:08:00:00 +0900] \"GET /a HTTP/1.0\" 200 10 \"-\" "
    "\"Mozilla/4.0\"\r\n"
    "www.example.co.jp - - [12/Oct/2000:09:30:00 +0900] \"GET /b HTTP/1.0\" 404 0 \"-\" "
    "\"Mozilla/4.0\"\r\n";

// The state of the three locked controls: check box, start button, exit button.
struct Locks {
  bool check_box, go, exit;
  bool operator==(const Locks&) const = default;
};

// The values follow the field order of Locks: {false, true, true} means only the check box is
// disabled.
Locks LocksOf(const FrmMovrel& window) {
  return {window.chkIpHost()->isEnabled(), window.cmdGo()->isEnabled(),
          window.cmdExit()->isEnabled()};
}

// Calls `watch` at every round of event processing, which during a run is a stage's yield.
class EventRoundWatcher {
 public:
  // A timer of interval 0 fires whenever an event loop comes round, also outside a run, so a watch
  // that means the run has to ask isRunning(). The connection ends with the timer; declare the
  // watcher after the variables its watch captures, so that it is destroyed before them.
  explicit EventRoundWatcher(std::function<void()> watch) {
    QObject::connect(&timer_, &QTimer::timeout, std::move(watch));
    timer_.start(0);
  }

 private:
  QTimer timer_;
};

class FrmMovrelTest : public testing::Test {
 protected:
  // The window is already constructed when this body runs. Setting the environment here is still
  // early enough, because Options() looks up the directory and the name server at each run, not
  // when the window is built.
  FrmMovrelTest() {
    setenv("MOVREL_HOME", home_.path().c_str(), 1);
    setenv("MOVREL_NAMESERVER", "127.0.0.1:9", 1);
    CreateDatabaseFile(home_ / kDatabaseFileName);
    WriteFile(home_ / "access.log", kLog);
    // Without this a failing run would open a modal box and the click would wait in it for a user.
    window_.setFailureReport([this](const QString& message) { failures_.push_back(message); });
  }
  ~FrmMovrelTest() override {
    // The environment belongs to the whole process, so the variables are removed for the tests
    // that follow.
    unsetenv("MOVREL_HOME");
    unsetenv("MOVREL_NAMESERVER");
  }

  // Shows the window and waits until it is the active window, as after a start of the program.
  void ShowActive() {
    window_.show();
    window_.activateWindow();
    // Focus checks and key events need the active window. A failed ASSERT here leaves only this
    // helper: the calling test is marked failed but goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }
  // A real press and release of the left button in the middle of `button`.
  void ClickWithTheMouse(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // One run with the check box ticked over a log of 198.51.100.23, asking `server` only.
  void RunResolvingWith(const DnsServer& server) {
    // Replaces the constructor's name server; it must be set before the click, which is when
    // Options() reads it.
    setenv("MOVREL_NAMESERVER", server.address().c_str(), 1);
    WriteFile(
        home_ / "access.log",
        "198.51.100.23 - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"a\"\n");
    window_.show();
    window_.chkIpHost()->setChecked(true);
    window_.cmdGo()->click();
    // click() has returned, so the run is over and the default server can be put back without
    // affecting it.
    setenv("MOVREL_NAMESERVER", "127.0.0.1:9", 1);
  }

  // Members are destroyed in reverse order, so the window goes before the directory object it
  // worked in.
  TempDir home_;
  FrmMovrel window_;
  std::vector<QString> failures_;
};

TEST_F(FrmMovrelTest, OpensWithTheDesignedControlsCaptionsAndPlaces) {
  // The pixel numbers below hold only at 96 dpi, where 15 twips make a pixel: the client area of
  // 6555 by 1905 twips becomes 437 by 127. Another dpi stops the test here instead of failing on
  // each place.
  ASSERT_EQ(window_.logicalDpiX(), 96);
  ASSERT_EQ(window_.logicalDpiY(), 96);
  EXPECT_EQ(window_.objectName(), "frmMovrel");
  EXPECT_EQ(window_.windowTitle(), "Movrel");
  EXPECT_EQ(window_.size(), QSize(437, 127));
  // Equal minimum and maximum sizes are what setFixedSize leaves, so the user cannot resize the
  // window.
  EXPECT_EQ(window_.minimumSize(), window_.maximumSize());
  EXPECT_FALSE(window_.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(window_.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(window_.windowFlags() & Qt::WindowCloseButtonHint);

  const struct {
    QWidget* widget;
    const char* name;
    QRect place;
  } controls[] = {
      {window_.pgbStep(), "pgbStep", {4, 28, 429, 21}},
      {window_.pgbBar(), "pgbBar", {4, 52, 429, 21}},
      {window_.cmdGo(), "cmdGo", {224, 80, 101, 21}},
      {window_.cmdExit(), "cmdExit", {332, 80, 101, 21}},
      {window_.stbStatus(), "stbStatus", {0, 106, 437, 21}},
  };
  for (const auto& control : controls) {
    EXPECT_EQ(control.widget->objectName(), control.name);
    EXPECT_EQ(control.widget->geometry(), control.place) << control.name;
    EXPECT_EQ(control.widget->parentWidget(), &window_) << control.name;
  }
  // The check box keeps its place and height but grows when its caption needs more room.
  const QRect check_box = window_.chkIpHost()->geometry();
  EXPECT_EQ(window_.chkIpHost()->objectName(), "chkIpHost");
  EXPECT_EQ(check_box.topLeft(), QPoint(4, 4));
  EXPECT_EQ(check_box.height(), 17);
  // 221 is the designed width, 3315 twips / 15. The box may grow to the window's width less its
  // left margin on both sides, 437 - 2 * 4 = 429; QRect::right() is left + width - 1, so the limit
  // is 4 + 429 - 1 = 432.
  EXPECT_GE(check_box.width(), 221);
  EXPECT_GE(check_box.width(), window_.chkIpHost()->sizeHint().width());
  EXPECT_LE(check_box.right(), 432);
  EXPECT_EQ(window_.chkIpHost()->text(), "IPアドレスをホスト名に変換する努力をする");
  EXPECT_EQ(window_.cmdGo()->text(), "やってみる");
  EXPECT_EQ(window_.cmdExit()->text(), "終了");
}

TEST_F(FrmMovrelTest, OpensIdleWithEmptyBarsAndStatusAndNoDefaultButton) {
  EXPECT_FALSE(window_.chkIpHost()->isChecked());
  EXPECT_EQ(LocksOf(window_), (Locks{true, true, true}));
  for (QProgressBar* bar : {window_.pgbStep(), window_.pgbBar()}) {
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
  }
  EXPECT_TRUE(window_.stbStatus()->currentMessage().isEmpty());
  // A size grip would be a child widget of the status bar, so an empty list shows that it is
  // switched off.
  EXPECT_TRUE(window_.stbStatus()->findChildren<QWidget*>().isEmpty());  // no panels, no grip
  for (QPushButton* button : {window_.cmdGo(), window_.cmdExit()}) {
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->autoDefault());
  }
}

TEST_F(FrmMovrelTest, TabOrderIsGoExitCheckBox) {
  QWidget* const focusable[] = {window_.cmdGo(), window_.cmdExit(), window_.chkIpHost()};
  std::vector<QWidget*> order;
  QWidget* widget = window_.cmdGo();
  // The focus chain is a ring that also holds widgets which take no focus, so only the three
  // controls are collected. The limit of 4 is one above the expected count: a control met twice
  // ends the walk and fails the comparison.
  do {
    if (std::find(std::begin(focusable), std::end(focusable), widget) != std::end(focusable)) {
      order.push_back(widget);
    }
    widget = widget->nextInFocusChain();
  } while (widget != window_.cmdGo() && order.size() < 4);
  EXPECT_EQ(order, std::vector<QWidget*>(std::begin(focusable), std::end(focusable)));
  for (QWidget* other :
       {(QWidget*)window_.pgbStep(), (QWidget*)window_.pgbBar(), (QWidget*)window_.stbStatus()}) {
    EXPECT_EQ(other->focusPolicy(), Qt::NoFocus) << other->objectName().toStdString();
  }
}

TEST_F(FrmMovrelTest, CaptionsAreDrawnWithAJapaneseGothicFontAtNinePoints) {
  // QFontInfo describes the font really in use, where QFont would only repeat what was asked for.
  // The family is not fixed here, since WindowFont() takes the first one installed.
  const QFontInfo info(window_.cmdGo()->font());
  EXPECT_EQ(info.pointSize(), 9);
  EXPECT_TRUE(QFontDatabase::writingSystems(info.family()).contains(QFontDatabase::Japanese))
      << info.family().toStdString();
  const QFontMetrics metrics(window_.chkIpHost()->font());
  for (const QString& caption :
       {window_.chkIpHost()->text(), window_.cmdGo()->text(), window_.cmdExit()->text()}) {
    // toUcs4 joins surrogate pairs, so each character is checked as one code point.
    for (char32_t c : caption.toUcs4()) {
      EXPECT_TRUE(metrics.inFontUcs4(c)) << "no glyph for U+" << std::hex << uint32_t(c);
    }
  }
}

TEST_F(FrmMovrelTest, GrabsToAPictureOfTheClientArea) {
  window_.show();
  QApplication::processEvents();
  const QString file = QString::fromStdString((home_ / "window.png").string());
  ASSERT_TRUE(window_.grab().save(file));
  const QImage image(file);
  // A grabbed picture is in device pixels: with a ratio of 2 the 437 by 127 window gives 874 by
  // 254.
  EXPECT_EQ(image.size(), QSize(437, 127) * window_.devicePixelRatio());
}

TEST_F(FrmMovrelTest, RunLocksTheControlsStepsThroughTheStagesAndUnlocks) {
  std::vector<int> steps;
  QObject::connect(window_.pgbStep(), &QProgressBar::valueChanged,
                   [&steps](int value) { steps.push_back(value); });
  std::vector<QString> statuses;
  QObject::connect(window_.stbStatus(), &QStatusBar::messageChanged,
                   [&statuses](const QString& text) { statuses.push_back(text); });
  int yields_seen = 0;
  EventRoundWatcher watcher([&] {
    // The timer also fires while ShowActive waits, when the controls are rightly enabled. The
    // event round after Run() returns still counts as running, so the locks are checked there too.
    if (!window_.isRunning()) return;
    ++yields_seen;
    EXPECT_EQ(LocksOf(window_), (Locks{false, false, false}));
    EXPECT_GT(window_.pgbBar()->maximum(), 0);  // never the busy animation
  });
  ShowActive();
  ClickWithTheMouse(window_.cmdGo());

  EXPECT_GT(yields_seen, 0);
  // valueChanged is sent only on a change, so the bar's initial 0 is missing from the list; the 0
  // at the end shows that the bar was reset after stage 7.
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0}));
  EXPECT_EQ(LocksOf(window_), (Locks{true, true, true}));
  EXPECT_EQ(window_.pgbStep()->maximum(), 100);
  EXPECT_EQ(window_.pgbBar()->maximum(), 100);
  EXPECT_EQ(window_.pgbBar()->value(), 0);
  ASSERT_FALSE(statuses.empty());
  EXPECT_TRUE(statuses.front().startsWith("ログを読み込み中")) << statuses.front().toStdString();
  // No line of this log is skipped, so the run has nothing to report and the line stays empty.
  EXPECT_TRUE(window_.stbStatus()->currentMessage().isEmpty());
  EXPECT_TRUE(failures_.empty());
  EXPECT_TRUE(window_.isVisible());
  EXPECT_NE(ReadFile(home_ / "access.html").find("http://www.example.co.jp/"), std::string::npos);
}

// The keyboard starts on the start button, so Space right after the window opens starts a run.
TEST_F(FrmMovrelTest, FocusStartsOnTheStartButton) {
  ShowActive();
  EXPECT_EQ(QApplication::focusWidget(), window_.cmdGo());
  // The key goes to the window, not to a button, so Qt hands it to whichever control has the
  // focus. With the focus on the check box, Space would tick it and start no run.
  QTest::keyClick(window_.windowHandle(), Qt::Key_Space);
  EXPECT_FALSE(window_.chkIpHost()->isChecked());
  EXPECT_TRUE(std::filesystem::exists(home_ / "access.html"));
  // Lock() disables the button, which takes the focus from it; Unlock() has to give it back.
  EXPECT_EQ(QApplication::focusWidget(), window_.cmdGo());
}

// What the screen shows while a stage does work that yields nothing: stage 1's first text while
// the log is normalised (not what an earlier run left), each stage's counting pass after the item
// bar was reset, and the text of the emptying of the work tables.
TEST_F(FrmMovrelTest, TextsAndBarResetsSetOutsideTheItemLoopsArePaintedAtOnce) {
  // Stands for an old message, so that the history shows when the run's first text really replaces
  // it on the screen.
  window_.stbStatus()->showMessage("left by an earlier run");
  const PaintWatch status_line(window_.stbStatus());
  const PaintWatch item_bar(window_.pgbBar());
  struct Painted {
    int step;
    QString item_bar, status;
    bool operator==(const Painted&) const = default;
  };
  std::vector<Painted> at_step;
  // Records what had been painted last at the moment the step bar moves, not what the widgets hold
  // by then.
  QObject::connect(window_.pgbStep(), &QProgressBar::valueChanged, [&](int step) {
    at_step.push_back({step, item_bar.last(), status_line.last()});
  });
  ShowActive();
  ClickWithTheMouse(window_.cmdGo());

  const std::vector<QString>& texts = status_line.history();
  // The first three and the last two entries are checked below; with at least five texts these
  // cannot overlap.
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0], "left by an earlier run");
  EXPECT_EQ(texts[1], "ログを読み込み中...");
  EXPECT_TRUE(texts[2].startsWith("ログを読み込み中(")) << texts[2].toStdString();
  EXPECT_EQ(std::vector<QString>(texts.end() - 2, texts.end()),
            (std::vector<QString>{"中間ファイル削除中...", ""}));
  // Steps 1 to 7 and the reset to 0. At step 1 the old message is still on the screen, at step 2
  // the details of reading the log; from step 3 on the line has been painted empty before the step
  // moves.
  ASSERT_EQ(at_step.size(), 8u);
  EXPECT_EQ(at_step[0], (Painted{1, "0 of 100", "left by an earlier run"}));
  EXPECT_EQ(at_step[1].step, 2);
  EXPECT_EQ(at_step[1].item_bar, "0 of 100");
  EXPECT_TRUE(at_step[1].status.startsWith("ログを読み込み中(")) << at_step[1].status.toStdString();
  for (int step = 3; step <= 7; ++step) {
    EXPECT_EQ(at_step[step - 1], (Painted{step, "0 of 100", ""})) << "at step " << step;
  }
  EXPECT_EQ(at_step[7], (Painted{0, "0 of 100", ""}));
}

// Input queued while the work tables are emptied and the file is compacted, where nothing
// yields, is handled before the controls are unlocked: it finds them disabled.
TEST_F(FrmMovrelTest, InputQueuedInTheLastPhaseFindsTheControlsDisabled) {
  QWindow* window = nullptr;
  // Posted events wait in the queue until events are next processed, as a user's input does while
  // nothing yields; QTest::mouseClick would deliver them at once. The queue takes ownership, hence
  // the new. The position is mapped to the top-level window because the events go to its QWindow.
  auto queue_click = [&window](QPushButton* button) {
    const QPointF at = button->mapTo(button->window(), button->rect().center());
    QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonPress, at, at,
                                                        Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonRelease, at, at,
                                                        Qt::LeftButton, Qt::NoButton, {}));
  };
  auto queue_space = [&window] {
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, {}, " "));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, {}, " "));
  };
  const struct {
    const char* input;
    std::function<void()> queue;
  } cases[] = {
      {"a click on cmdGo", [&] { queue_click(window_.cmdGo()); }},
      {"Space with the focus on cmdGo", queue_space},
      {"a click on cmdExit", [&] { queue_click(window_.cmdExit()); }},
  };
  ShowActive();
  // The window has a handle only after it was shown. The lambdas above hold `window` by reference,
  // so they see the value set here.
  window = window_.windowHandle();
  int runs = 0;
  QObject::connect(window_.pgbStep(), &QProgressBar::valueChanged, [&runs](int step) {
    if (step == 1) ++runs;
  });
  for (const auto& c : cases) {
    runs = 0;
    bool queued = false;
    // The signal arrives in the middle of the run, just as the last phase begins and after the
    // last yield.
    auto connection = QObject::connect(window_.stbStatus(), &QStatusBar::messageChanged,
                                       [&](const QString& text) {
                                         if (text != "中間ファイル削除中...") return;
                                         c.queue();
                                         queued = true;
                                       });
    ClickWithTheMouse(window_.cmdGo());
    // The lambda refers to `c` and `queued` of this round, so it must be disconnected before the
    // next one.
    QObject::disconnect(connection);
    // Input handled only after the unlock would take effect by here: `runs` would be 2 after a
    // click on cmdGo, and the window closed after one on cmdExit.
    QApplication::processEvents();  // whatever the run left queued
    EXPECT_TRUE(queued) << c.input;
    EXPECT_EQ(runs, 1) << c.input;
    EXPECT_TRUE(window_.isVisible()) << c.input;
    EXPECT_EQ(QApplication::focusWidget(), window_.cmdGo()) << c.input;
  }
}

TEST_F(FrmMovrelTest, RunGivesTheCheckBoxBackItsEnabledState) {
  window_.show();
  window_.chkIpHost()->setEnabled(false);
  window_.cmdGo()->click();
  // Unlock() enables the two buttons but puts the check box back as it was before the run, here
  // disabled.
  EXPECT_EQ(LocksOf(window_), (Locks{false, true, true}));
  window_.chkIpHost()->setEnabled(true);
  window_.cmdGo()->click();
  EXPECT_EQ(LocksOf(window_), (Locks{true, true, true}));
  EXPECT_TRUE(failures_.empty());
}

TEST_F(FrmMovrelTest, CheckedBoxTurnsAddressesIntoNamesFromTheNameServer) {
  DnsServer server({{}, {{"23.100.51.198.in-addr.arpa", "Gate.Example.ORG"}}, {}});
  RunResolvingWith(server);
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(ReadFile(home_ / "access.csv").substr(0, 19), "\"gate.example.org\",");
  EXPECT_TRUE(window_.chkIpHost()->isChecked());  // the run never changes the option
  EXPECT_EQ(server.PtrQueries("198.51.100.23"), 1);
}

// The window runs the same core: it reads the formats the command line reads and honours the
// owner's settings in movrel.mdb, with nothing to click for either.
TEST_F(FrmMovrelTest, ReadsEveryFormatAndHonoursTheOwnersHiddenDomains) {
  // The first line has no referrer and no agent; the second starts with a virtual host and port.
  // In the CSV the missing fields become "-" and the virtual host is dropped.
  WriteFile(home_ / "access.log",
            "www.example.co.jp - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 5\n"
            "site.example:80 host.sample.ne.jp - - [11/Oct/2000:08:00:00 +0900] \"GET / HTTP/1.0\""
            " 200 5 \"-\" \"a\"\n");
  {
    // The braces end `db` before the click, so the test holds no connection of its own while the
    // run uses the store.
    Database db = Database::Open(home_ / kDatabaseFileName);
    AddSetting(db, kHideSetting, "sample.ne.jp");
  }
  window_.show();
  window_.cmdGo()->click();
  EXPECT_TRUE(failures_.empty());
  // Hiding a domain affects the page only: its record is still in the CSV.
  EXPECT_EQ(ReadFile(home_ / "access.csv"),
            "\"www.example.co.jp\",\"-\",\"-\",\"10/Oct/2000 13:55:36\",\"GET / HTTP/1.0\",200,5,"
            "\"-\",\"-\"\r\n"
            "\"host.sample.ne.jp\",\"-\",\"-\",\"11/Oct/2000 08:00:00\",\"GET / HTTP/1.0\",200,5,"
            "\"-\",\"a\"\r\n");
  const std::string page = ReadFile(home_ / "access.html");
  EXPECT_NE(page.find("www.example.co.jp"), std::string::npos) << page;
  EXPECT_EQ(page.find("sample.ne.jp"), std::string::npos) << page;
}

// The owner's setting to confirm names holds for the window's runs too: Gate.Example.ORG has no
// address of its own here, so the address keeps no name.
TEST_F(FrmMovrelTest, CheckedBoxConfirmsNamesWhenTheSettingsSaySo) {
  DnsServer server({{}, {{"23.100.51.198.in-addr.arpa", "Gate.Example.ORG"}}, {}});
  {
    Database db = Database::Open(home_ / "movrel.mdb");
    AddSetting(db, "names", "confirm");
  }
  RunResolvingWith(server);
  EXPECT_TRUE(failures_.empty());
  // The address stays: 13 characters, two quotes and the comma make 16. The one PTR query below
  // shows that the name was asked for and rejected, not that the lookup was left out.
  EXPECT_EQ(ReadFile(home_ / "access.csv").substr(0, 16), "\"198.51.100.23\",");
  EXPECT_EQ(server.PtrQueries("198.51.100.23"), 1);
}

TEST_F(FrmMovrelTest, CloseDuringARunWaitsForTheRunToEnd) {
  bool still_open_after_close = false;
  EventRoundWatcher watcher([&] {
    // Asks once: after the first refused close the flag is set and later rounds do nothing.
    if (!window_.isRunning() || still_open_after_close) return;
    window_.close();
    still_open_after_close = window_.isVisible();
  });
  window_.show();
  window_.cmdGo()->click();
  EXPECT_TRUE(still_open_after_close);
  // The request held by closeEvent is carried out after the unlock, and the page below shows that
  // the run was not cut short.
  EXPECT_FALSE(window_.isVisible());
  EXPECT_TRUE(std::filesystem::exists(home_ / "access.html"));
}

TEST_F(FrmMovrelTest, SkippedLinesAreNamedOnTheStatusLine) {
  WriteFile(home_ / "access.log", std::string(kLog) + "garbage\r\n");
  window_.show();
  window_.cmdGo()->click();
  // Only the start is compared; 1 is the count of skipped lines and 4 the number of the first,
  // after the three good ones.
  EXPECT_TRUE(window_.stbStatus()->currentMessage().startsWith(
      "access.logの1行(切り分けられない行)を読み飛ばしました(最初は4行目"))
      << window_.stbStatus()->currentMessage().toStdString();
}

TEST_F(FrmMovrelTest, MissingDatabaseIsReportedAndClosesTheWindowBeforeAnyFileIsTouched) {
  std::filesystem::remove(home_ / kDatabaseFileName);
  window_.show();
  window_.cmdGo()->click();
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_TRUE(failures_[0].startsWith("データベース「movrel.mdb」が見つかりません。\n\n原因: "))
      << failures_[0].toStdString();
  EXPECT_FALSE(window_.isVisible());
  // A failed run returns before Unlock(), so all three stay disabled.
  EXPECT_EQ(LocksOf(window_), (Locks{false, false, false}));  // not unlocked before closing
  EXPECT_FALSE(std::filesystem::exists(home_ / "access.tmp"));
  EXPECT_FALSE(std::filesystem::exists(home_ / "access.csv"));
}

// A cron job working in the same directory: the window says so and touches nothing.
TEST_F(FrmMovrelTest, AnotherRunWorkingInTheDirectoryIsReported) {
  // Held until the test ends, so the click finds the directory taken.
  RunLock other(home_.path(), RunLock::Waiting::kFailAtOnce);
  window_.show();
  window_.cmdGo()->click();
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_TRUE(failures_[0].startsWith(QString::fromStdString(
      "ほかの実行が終わるまで始められません。\n\n原因: another run is working in " +
      home_.path().string() + "\n\nほかの実行が終わるのを待ってください。")))
      << failures_[0].toStdString();
  EXPECT_FALSE(std::filesystem::exists(home_ / "access.csv"));
  EXPECT_FALSE(std::filesystem::exists(home_ / "access.html"));
}

// The window's run refuses a store with a second name as movrel-cli does, touching nothing.
TEST_F(FrmMovrelTest, AStoreWithSeveralHardLinksIsRefused) {
  TempDir elsewhere;
  std::filesystem::create_hard_link(home_ / kDatabaseFileName, elsewhere / kDatabaseFileName);
  const std::string stored = ReadFile(home_ / kDatabaseFileName);
  window_.show();
  window_.cmdGo()->click();
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_TRUE(failures_[0].startsWith("データベース「movrel.mdb」を開けません。\n\n原因: "))
      << failures_[0].toStdString();
  EXPECT_EQ(ReadFile(home_ / kDatabaseFileName), stored);
  // The exact list also rules out a journal or work file left beside the store, not just the CSV
  // and the page.
  EXPECT_EQ(Files(home_), (std::vector<std::string>{"access.log", "movrel.mdb"}));
}

TEST_F(FrmMovrelTest, FailureIsShownInAPlainTextCriticalMessageBox) {
  std::filesystem::remove(home_ / kDatabaseFileName);
  // An empty function makes ReportFailure fall back to the real message box.
  window_.setFailureReport(nullptr);
  // Both start at values other than the expected ones, so the checks fail if no box ever appears.
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  QString text;
  // The box runs its own event loop inside the click, and this timer fires in it. Accepting the
  // box there is what lets the click return; before it is open there is no modal widget and the
  // round does nothing.
  EventRoundWatcher watcher([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    icon = box->icon();
    format = box->textFormat();
    text = box->text();
    box->accept();
  });
  window_.show();
  window_.cmdGo()->click();
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_TRUE(text.startsWith("データベース「movrel.mdb」が見つかりません。"));
  EXPECT_FALSE(window_.isVisible());
}

}  // namespace
}  // namespace movrel
