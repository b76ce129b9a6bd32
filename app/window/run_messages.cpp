// The causes come from the core in the engine's or the system's words (often English); the
// window frames them with a Japanese headline chosen by the kind of failure, words a system
// error in Japanese when the system has the words for it, and says what to do next in the
// window's own terms: the program closes after a failure, so that is always a new start.
#include "app/window/run_messages.h"

#include <locale.h>
#include <string.h>

#include <QDir>
#include <QStringList>
#include <optional>

namespace movrel {
namespace {

// The name of the check box, as the notes quote it.
const QString kCheckBoxCaption = QStringLiteral("「IPアドレスをホスト名に変換する努力をする」");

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
    case ErrorKind::kDatabaseLinked:
      return QStringLiteral("データベース%1を開けません。").arg(quoted);
    case ErrorKind::kFileRead:
      return QStringLiteral("ファイル%1を読み込めません。").arg(quoted);
    case ErrorKind::kFileWrite:
      return QStringLiteral("ファイル%1に書き込めません。").arg(quoted);
    case ErrorKind::kInput:
      return QStringLiteral("入力%1の内容を処理できません。").arg(quoted);
    case ErrorKind::kResolver:
      return QStringLiteral("ホスト名の解決%1を利用できません。").arg(quoted);
    case ErrorKind::kBusy:
      return QStringLiteral("ほかの実行が終わるまで始められません。");
    case ErrorKind::kLock:
      return QStringLiteral("プログラムのフォルダー%1をロックできません。").arg(quoted);
  }
  return QStringLiteral("処理%1に失敗しました。").arg(quoted);
}

// The system's text for `errno_value` in a Japanese UTF-8 locale, whatever the user's locale
// is, as every other text of the window is Japanese. Nothing when no such locale is installed;
// a system without Japanese messages gives its English text.
std::optional<QString> JapaneseSystemError(int errno_value) {
  for (const char* name : {"ja_JP.UTF-8", "ja_JP.utf8"}) {
    locale_t japanese = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, name, locale_t(0));
    if (japanese == locale_t(0)) continue;
    QString text = QString::fromUtf8(strerror_l(errno_value, japanese));
    freelocale(japanese);
    return text;
  }
  return std::nullopt;
}

QString Cause(const Error& failure) {
  // Its English detail tells a command-line user how to make one.
  if (failure.kind() == ErrorKind::kDatabaseMissing) return QStringLiteral("ファイルがありません");
  if (failure.kind() == ErrorKind::kDatabaseLinked) {
    return QStringLiteral(
        "ファイルにハードリンクで複数の名前があります。中断した実行のジャーナルは使った名前の"
        "そばでしか見つからず、別の名前から実行するとデータベースが壊れるおそれがあります");
  }
  if (failure.errno_value() != 0) {
    if (std::optional<QString> japanese = JapaneseSystemError(failure.errno_value())) {
      return *japanese;
    }
  }
  return FromUtf8(failure.detail());
}

// What a window user can do about a failure of `kind` before starting the program again.
QString Remedy(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kDatabaseMissing:
      return QStringLiteral("movrel.mdbをプログラムのフォルダーに置いてください。");
    case ErrorKind::kDatabase:
      return QStringLiteral(
          "movrel.mdbをほかのプログラムが使っていないか、壊れていないかを確かめてください。");
    case ErrorKind::kFileRead:
      return QStringLiteral(
          "ファイルがプログラムのフォルダーにあり、読み取りを許されているかを確かめてください。");
    case ErrorKind::kFileWrite:
      return QStringLiteral(
          "ディスクの空きと、プログラムのフォルダーに書き込めるかを確かめてください。");
    case ErrorKind::kInput:
      return QStringLiteral("ファイルの中身を確かめてください。");
    case ErrorKind::kResolver:
      return kCheckBoxCaption + QStringLiteral("のチェックを外すこともできます。");
    case ErrorKind::kBusy:
      return QStringLiteral("ほかの実行が終わるのを待ってください。");
    case ErrorKind::kDatabaseLinked:
      return QStringLiteral(
          "名前を一つだけ残し、ほかの名前はシンボリックリンク(ln -s)に置き換えてください。");
    case ErrorKind::kLock:
      return QStringLiteral(
          "フォルダーのあるファイルシステムがファイルのロック(flock)"
          "を使えるかを確かめてください。");
  }
  return QString();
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
  const QString cause = Cause(failure);
  if (!cause.isEmpty()) message += QStringLiteral("\n\n原因: ") + cause;
  if (!failure.statement().empty()) {
    message += QStringLiteral("\n\nSQL文: ") + FromUtf8(failure.statement());
  }
  message += QStringLiteral("\n\n") + Remedy(failure.kind()) +
             QStringLiteral("それからプログラムをもう一度起動して「やってみる」を押してください。");
  return message;
}

QString FailureMessage(const std::exception& failure) {
  return QStringLiteral("処理中に予期しないエラーが発生しました。\n\n原因: ") +
         QString::fromUtf8(failure.what()) +
         QStringLiteral("\n\nプログラムをもう一度起動して「やってみる」を押してください。");
}

QString AfterRunStatus(const RunReport& report) {
  QStringList notes;
  // First, as the status line shows only its beginning; short enough to fit it whole.
  if (report.OnlyAddressesUnresolved()) {
    notes << QStringLiteral("全ホストがIPアドレスです。") + kCheckBoxCaption +
                 QStringLiteral("をオンに");
  } else if (report.listed_domains == 0 && report.hidden_domains > 0) {
    notes << QStringLiteral("すべてのドメインが非表示の設定で、ページは空です");
  } else if (report.listed_domains == 0) {
    notes << (report.log_entries == 0
                  ? QStringLiteral("access.logに読める記録がなく、ページは空です")
                  : QStringLiteral("ドメインになるホストがなく、ページは空です"));
  }
  if (report.log_lines.count > 0) {
    notes << SkippedNote(report.log_lines, "access.log", "行(切り分けられない行)");
  }
  if (report.csv_records.count > 0) {
    notes << SkippedNote(report.csv_records, "access.csv", "件(読み取れないレコード)");
  }
  for (const std::string& file : report.gzip_trailing_garbage) {
    notes << QStringLiteral("%1のgzipデータの後ろにあるgzipでないバイトは無視しました")
                 .arg(FromUtf8(file));
  }
  if (report.name_server_silent) {
    notes << QStringLiteral(
                 "ネームサーバーが応答しないため問い合わせを打ち切りました。%1件のIPアドレスは"
                 "次回再試行します")
                 .arg(report.unresolved_addresses);
  } else if (report.unresolved_addresses > 0) {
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
