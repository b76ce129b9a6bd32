/*
 * Pins the Japanese texts that the window shows after a run, so a change of wording there has to
 * be made here as well. The failure tests build an error by hand and compare the message box text
 * made from it. The status tests fill a RunReport step by step and look at the status line after
 * the steps, so an expectation depends on the fields set before it in the same test and the order
 * of the lines matters. One test also changes the environment of the whole process and has to undo
 * that before it ends.
 */
#include "app/window/run_messages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <cerrno>
#include <cstdlib>

#include "testing/temp_dir.h"

namespace movrel {
namespace {

// The closing sentence shared by the cases in the table. It opens with それから because it follows a
// piece of advice for the kind of error; the text for other exceptions has no such advice and so
// ends without that word.
constexpr char kAgain[] = "それからプログラムをもう一度起動して「やってみる」を押してください。";

struct FailureCase {
  Error failure;
  std::string message;
};

TEST(FailureMessageTest, HeadlineByKindThenCauseStatementAndWhatToDo) {
  const FailureCase cases[] = {
      // The English detail speaks of the command line; the window has its own words.
      {Error(ErrorKind::kDatabaseMissing, "movrel.mdb",
             "no such file (create an empty one with movrel-cli --init)"),
       "データベース「movrel.mdb」が見つかりません。\n\n原因: ファイルがありません\n\n"
       "movrel.mdbをプログラムのフォルダーに置いてください。"},
      {Error(ErrorKind::kDatabase, "movrel.mdb", "disk I/O error", "DELETE FROM hosttmp"),
       "データベース「movrel.mdb」の操作に失敗しました。\n\n原因: disk I/O error\n\n"
       "SQL文: DELETE FROM hosttmp\n\n"
       "movrel.mdbをほかのプログラムが使っていないか、壊れていないかを確かめてください。"},
      {Error(ErrorKind::kDatabaseLinked, "movrel.mdb", "has 2 hard links, so it is not opened"),
       "データベース「movrel.mdb」を開けません。\n\n原因: ファイルにハードリンクで複数の名前が"
       "あります。中断した実行のジャーナルは使った名前のそばでしか見つからず、別の名前から実行"
       "するとデータベースが壊れるおそれがあります\n\n"
       "名前を一つだけ残し、ほかの名前はシンボリックリンク(ln -s)に置き換えてください。"},
      {Error(ErrorKind::kFileRead, "access.log", "open: Permission denied"),
       "ファイル「access.log」を読み込めません。\n\n原因: open: Permission denied\n\n"
       "ファイルがプログラムのフォルダーにあり、読み取りを許されているかを確かめてください。"},
      {Error(ErrorKind::kFileWrite, "access.html", "write: No space left on device"),
       "ファイル「access.html」に書き込めません。\n\n原因: write: No space left on device\n\n"
       "ディスクの空きと、プログラムのフォルダーに書き込めるかを確かめてください。"},
      {Error(ErrorKind::kInput, "access.csv", "line 3: no closing quote"),
       "入力「access.csv」の内容を処理できません。\n\n原因: line 3: no closing quote\n\n"
       "ファイルの中身を確かめてください。"},
      {Error(ErrorKind::kResolver, "", "not available"),
       "ホスト名の解決を利用できません。\n\n原因: not available\n\n"
       "「IPアドレスをホスト名に変換する努力をする」のチェックを外すこともできます。"},
      {Error(ErrorKind::kBusy, "", "another run is working in /srv/movrel"),
       "ほかの実行が終わるまで始められません。\n\n原因: another run is working in /srv/movrel\n\n"
       "ほかの実行が終わるのを待ってください。"},
      {Error(ErrorKind::kLock, "/srv/movrel",
             "cannot lock the directory for the run: No locks available"),
       "プログラムのフォルダー「/srv/movrel」をロックできません。\n\n原因: cannot lock the"
       " directory for the run: No locks available\n\nフォルダーのあるファイルシステムがファイル"
       "のロック(flock)を使えるかを確かめてください。"},
  };
  for (const FailureCase& c : cases) {
    // The table holds only the part that differs by kind, and the common ending is added here. The
    // comparison covers the whole text, including the blank lines between headline, cause,
    // statement and advice.
    EXPECT_EQ(FailureMessage(c.failure).toStdString(), c.message + kAgain);
  }
}

// The system's words for an error number, in Japanese where a Japanese locale is installed.
// The test installs one of its own (LOCPATH) so both ways are tried on any machine.
TEST(FailureMessageTest, SystemErrorsAreWordedInJapaneseWhereTheSystemCan) {
  // The same Error object is worded twice below, in English and then in Japanese, so the words
  // have to be chosen when the message is made, from the ENOENT it carries, and not when the error
  // is created.
  const Error failure = FileError(ErrorKind::kFileRead, "access.log", "cannot open", ENOENT);
  TempDir none, japanese;
  // An empty locale directory hides the Japanese locales installed on the machine, which makes the
  // English words certain. The check that follows is an EXPECT, so its failure does not leave the
  // test before LOCPATH is cleared.
  setenv("LOCPATH", none.path().c_str(), 1);
  EXPECT_EQ(FailureMessage(failure).toStdString(),
            "ファイル「access.log」を読み込めません。\n\n原因: cannot open: No such file or "
            "directory\n\nファイルがプログラムのフォルダーにあり、読み取りを許されているかを確かめ"
            "てください。" +
                std::string(kAgain));
  const std::string make =
      "localedef -i ja_JP -f UTF-8 " + (japanese / "ja_JP.UTF-8").string() + " >/dev/null 2>&1";
  // Without localedef or its sources the Japanese half cannot run, but the English half has
  // already been checked. LOCPATH is cleared on this way out too, because later tests in the same
  // process would inherit it.
  if (std::system(make.c_str()) != 0) {
    unsetenv("LOCPATH");
    GTEST_SKIP() << "localedef cannot make ja_JP.UTF-8 (Debian package locales)";
  }
  setenv("LOCPATH", japanese.path().c_str(), 1);
  const std::string message = FailureMessage(failure).toStdString();
  unsetenv("LOCPATH");
  // Only the cause is searched for, with the blank lines on both sides. They show that the
  // Japanese words stand alone: the English "cannot open: " seen in the first half is gone.
  EXPECT_NE(message.find("\n\n原因: そのようなファイルやディレクトリはありません\n\n"),
            std::string::npos)
      << message;
}

// An exception without a kind gets one general headline and its own what() as the cause, left
// untranslated.
TEST(FailureMessageTest, OtherExceptionsKeepTheirOwnText) {
  EXPECT_EQ(FailureMessage(std::runtime_error("bad_alloc")).toStdString(),
            "処理中に予期しないエラーが発生しました。\n\n原因: bad_alloc\n\n"
            "プログラムをもう一度起動して「やってみる」を押してください。");
}

// A run that lists sites: only what went wrong is noted.
RunReport OrdinaryRun() {
  // Both counts must be above zero for the status to stay empty: a report without entries or
  // without listed domains gets a note about the empty page.
  RunReport report;
  report.log_entries = 10;
  report.listed_domains = 3;
  return report;
}

TEST(AfterRunStatusTest, NamesWhatWasSkippedAndTheCompactionFailure) {
  RunReport report = OrdinaryRun();
  EXPECT_TRUE(AfterRunStatus(report).isEmpty());
  report.log_lines.Note(4, "lacks the time");
  report.log_lines.Note(9, "lacks the request");
  EXPECT_EQ(AfterRunStatus(report).toStdString(),
            "access.logの2行(切り分けられない行)を読み飛ばしました(最初は4行目: lacks the time)");
  report.csv_records.Note(2, "no closing quote");
  report.gzip_trailing_garbage = {"access.log.2.gz"};
  report.unresolved_addresses = 3;
  // The fields add up from here: each problem becomes one note, joined by " / " in a fixed order
  // that ends with the compaction failure, which is shown in its own words.
  report.compaction_failure = "database is locked";
  EXPECT_EQ(AfterRunStatus(report).toStdString(),
            "access.logの2行(切り分けられない行)を読み飛ばしました(最初は4行目: lacks the time) / "
            "access.csvの1件(読み取れないレコード)を読み飛ばしました(最初は2行目: no closing "
            "quote) / access.log.2.gzのgzipデータの後ろにあるgzipでないバイトは無視しました / "
            "3件のIPアドレスはホスト名を問い合わせできませんでした(次回再試行) / "
            "database is locked");
  report.name_server_silent = true;  // one note in place of the count of failures
  // The count of 3 set earlier moves into this note. The leading " / " and the compaction text
  // after it show that it takes the place of the former count in the sequence.
  EXPECT_NE(AfterRunStatus(report).toStdString().find(
                " / ネームサーバーが応答しないため問い合わせを打ち切りました。3件のIPアドレスは"
                "次回再試行します / database is locked"),
            std::string::npos);
}

TEST(AfterRunStatusTest, SaysWhyThePageListsNoSiteNamingTheCheckBoxForAddresses) {
  RunReport report = OrdinaryRun();
  report.listed_domains = 0;
  // As many address entries as log entries, 10 of 10, is what makes every host an address.
  report.address_entries = 10;
  const std::string addresses =
      "全ホストがIPアドレスです。「IPアドレスをホスト名に変換する努力をする」をオンに";
  EXPECT_EQ(AfterRunStatus(report).toStdString(), addresses);
  report.listed_domains = 5;  // said even when earlier runs filled the page
  EXPECT_EQ(AfterRunStatus(report).toStdString(), addresses);
  report.log_lines.Note(1, "lacks the time");  // the page's note comes first
  EXPECT_TRUE(
      AfterRunStatus(report).startsWith(QString::fromStdString(addresses + " / access.log")));
  report.log_lines = {};
  // Once names have been looked up, the advice to turn the check box on no longer fits. With 5
  // domains listed nothing else is left to say, so the status is empty.
  report.host_names_resolved = true;
  EXPECT_TRUE(AfterRunStatus(report).isEmpty());
  report.listed_domains = 0;
  EXPECT_EQ(AfterRunStatus(report).toStdString(), "ドメインになるホストがなく、ページは空です");
  // A default report has no log entries at all, and that reason is given instead of the missing
  // domains.
  EXPECT_EQ(AfterRunStatus(RunReport()).toStdString(),
            "access.logに読める記録がなく、ページは空です");
  // The report still has 10 entries and 0 listed domains, as for the text about missing domains
  // above; the hidden domains win over that reason.
  report.hidden_domains = 2;  // the owner's settings hide every registered domain
  EXPECT_EQ(AfterRunStatus(report).toStdString(),
            "すべてのドメインが非表示の設定で、ページは空です");
}

TEST(FirstStartStatusTest, ShowsTheHomeAsTilde) {
  // The expected text is built from the home directory of whoever runs the test, so it holds for
  // different accounts; a path outside it is shown in full.
  const QString home = QDir::homePath();
  EXPECT_EQ(FirstStartStatus((home + "/.local/share/movrel").toStdString()).toStdString(),
            "~/.local/share/movrel を作りました。access.log を置いてください");
  EXPECT_EQ(FirstStartStatus("/srv/movrel").toStdString(),
            "/srv/movrel を作りました。access.log を置いてください");
}

}  // namespace
}  // namespace movrel
