#include "app/window/run_messages.h"

#include <gtest/gtest.h>

#include <QDir>

namespace movrel {
namespace {

struct FailureCase {
  Error failure;
  const char* message;
};

TEST(FailureMessageTest, HeadlineByKindThenCauseThenStatement) {
  const FailureCase cases[] = {
      {Error(ErrorKind::kDatabaseMissing, "movrel.mdb", "no such file"),
       "データベース「movrel.mdb」が見つかりません。\n\n原因: no such file"},
      {Error(ErrorKind::kDatabase, "movrel.mdb", "disk I/O error", "DELETE FROM hosttmp"),
       "データベース「movrel.mdb」の操作に失敗しました。\n\n原因: disk I/O error\n\n"
       "SQL文: DELETE FROM hosttmp"},
      {Error(ErrorKind::kFileRead, "access.log", "open: Permission denied"),
       "ファイル「access.log」を読み込めません。\n\n原因: open: Permission denied"},
      {Error(ErrorKind::kFileWrite, "access.html", "write: No space left on device"),
       "ファイル「access.html」に書き込めません。\n\n原因: write: No space left on device"},
      {Error(ErrorKind::kInput, "access.csv", "line 3: no closing quote"),
       "入力「access.csv」の内容を処理できません。\n\n原因: line 3: no closing quote"},
      {Error(ErrorKind::kResolver, "", "not available"),
       "ホスト名の解決を利用できません。\n\n原因: not available"},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(FailureMessage(c.failure).toStdString(), c.message);
  }
}

TEST(FailureMessageTest, OtherExceptionsKeepTheirOwnText) {
  EXPECT_EQ(FailureMessage(std::runtime_error("bad_alloc")).toStdString(),
            "処理中に予期しないエラーが発生しました。\n\n原因: bad_alloc");
}

TEST(AfterRunStatusTest, NamesWhatWasSkippedAndTheCompactionFailure) {
  RunReport report;
  EXPECT_TRUE(AfterRunStatus(report).isEmpty());
  report.log_lines.Note(4, "lacks the time");
  report.log_lines.Note(9, "lacks the request");
  EXPECT_EQ(AfterRunStatus(report).toStdString(),
            "access.logの2行(切り分けられない行)を読み飛ばしました(最初は4行目: lacks the time)");
  report.csv_records.Note(2, "no closing quote");
  report.unresolved_addresses = 3;
  report.compaction_failure = "database is locked";
  EXPECT_EQ(AfterRunStatus(report).toStdString(),
            "access.logの2行(切り分けられない行)を読み飛ばしました(最初は4行目: lacks the time) / "
            "access.csvの1件(読み取れないレコード)を読み飛ばしました(最初は2行目: no closing "
            "quote) / 3件のIPアドレスはホスト名を問い合わせできませんでした(次回再試行) / "
            "database is locked");
}

TEST(FirstStartStatusTest, ShowsTheHomeAsTilde) {
  const QString home = QDir::homePath();
  EXPECT_EQ(FirstStartStatus((home + "/.local/share/movrel").toStdString()).toStdString(),
            "~/.local/share/movrel を作りました。access.log を置いてください");
  EXPECT_EQ(FirstStartStatus("/srv/movrel").toStdString(),
            "/srv/movrel を作りました。access.log を置いてください");
}

}  // namespace
}  // namespace movrel
