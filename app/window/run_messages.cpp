// The causes come from the core in the engine's or the system's words (often English); the
// window frames them with a Japanese headline chosen by the kind of failure.
#include "app/window/run_messages.h"

#include <QDir>
#include <QStringList>

namespace movrel {
namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// "「subject」" or nothing, so a headline reads well without a subject.
QString Quoted(const std::string& subject) {
  return subject.empty() ? QString() : QStringLiteral("「%1」").arg(FromUtf8(subject));
}

QString Headline(ErrorKind kind, const std::string& subject) {
  const QString quoted = Quoted(subject);
  switch (kind) {
    case ErrorKind::kDatabaseMissing:
      return QStringLiteral("データベース%1が見つかりません。").arg(quoted);
    case ErrorKind::kDatabase:
      return QStringLiteral("データベース%1の操作に失敗しました。").arg(quoted);
    case ErrorKind::kFileRead:
      return QStringLiteral("ファイル%1を読み込めません。").arg(quoted);
    case ErrorKind::kFileWrite:
      return QStringLiteral("ファイル%1に書き込めません。").arg(quoted);
    case ErrorKind::kInput:
      return QStringLiteral("入力%1の内容を処理できません。").arg(quoted);
    case ErrorKind::kResolver:
      return QStringLiteral("ホスト名の解決%1を利用できません。").arg(quoted);
  }
  return QStringLiteral("処理%1に失敗しました。").arg(quoted);
}

QString SkippedNote(const SkippedEntries& skipped, const char* file, const char* what) {
  return QStringLiteral("%1の%2%3を読み飛ばしました(最初は%4行目: %5)")
      .arg(QString::fromLatin1(file))
      .arg(skipped.count)
      .arg(QString::fromUtf8(what))
      .arg(skipped.first_line)
      .arg(FromUtf8(skipped.first_reason));
}

}  // namespace

QString FailureMessage(const Error& failure) {
  QString message = Headline(failure.kind(), failure.subject());
  if (!failure.detail().empty())
    message += QStringLiteral("\n\n原因: ") + FromUtf8(failure.detail());
  if (!failure.statement().empty()) {
    message += QStringLiteral("\n\nSQL文: ") + FromUtf8(failure.statement());
  }
  return message;
}

QString FailureMessage(const std::exception& failure) {
  return QStringLiteral("処理中に予期しないエラーが発生しました。\n\n原因: ") +
         QString::fromUtf8(failure.what());
}

QString AfterRunStatus(const RunReport& report) {
  QStringList notes;
  if (report.log_lines.count > 0) {
    notes << SkippedNote(report.log_lines, "access.log", "行(切り分けられない行)");
  }
  if (report.csv_records.count > 0) {
    notes << SkippedNote(report.csv_records, "access.csv", "件(読み取れないレコード)");
  }
  if (report.unresolved_addresses > 0) {
    notes << QStringLiteral("%1件のIPアドレスはホスト名を問い合わせできませんでした(次回再試行)")
                 .arg(report.unresolved_addresses);
  }
  if (!report.compaction_failure.empty()) notes << FromUtf8(report.compaction_failure);
  return notes.join(QStringLiteral(" / "));
}

// The home directory is shown as "~", so that the note fits the status line.
QString FirstStartStatus(const std::filesystem::path& directory) {
  QString shown = QString::fromStdString(directory.string());
  const QString home = QDir::homePath();
  if (shown.startsWith(home + QLatin1Char('/'))) shown = QLatin1Char('~') + shown.mid(home.size());
  return QStringLiteral("%1 を作りました。access.log を置いてください").arg(shown);
}

}  // namespace movrel
