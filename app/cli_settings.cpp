// A rule is added as given (lower case), but removed in every spelling an owner may have stored
// with another tool ('Example.JP.' is the rule example.jp): what --hidden lists as a rule,
// --unhide can take away.
#include "app/cli_settings.h"

#include <memory>
#include <ostream>
#include <string>

#include "app/cli_text.h"
#include "app/terminal_progress.h"
#include "names/host_name_cache.h"
#include "report/hidden_domains.h"
#include "run/run_lock.h"
#include "store/robot_agents.h"
#include "store/schema.h"
#include "store/settings.h"

namespace movrel {
namespace {

std::string Lines(int64_t n) {
  return Fill(TrN("{count} page line", "{count} page lines", n), {{"count", std::to_string(n)}});
}

int64_t LinesHiddenBy(Database& db, const std::string& rule) {
  const HiddenDomains hidden({rule});
  int64_t lines = 0;
  for (RecordSet rows(db, "select domain from domain"); !rows.Eof(); rows.MoveNext()) {
    lines += hidden.Hides(rows.Text(0));
  }
  return lines;
}

void Hide(Database& db, const std::string& rule, std::ostream& out) {
  const bool added = AddSetting(db, kHideSetting, rule);
  Print(out, Fill(added ? Tr("{rule}: hidden ({lines} now)")
                        : Tr("{rule}: hidden already ({lines} now)"),
                  {{"rule", rule}, {"lines", Lines(LinesHiddenBy(db, rule))}}));
}

// Removes every stored value that reads as `rule`; false when there was none.
bool Unhide(Database& db, const std::string& rule) {
  bool removed = false;
  std::string ignored;
  for (const std::string& value : SettingValues(db, kHideSetting)) {
    if (HideRule(value, ignored) == rule) removed |= RemoveSetting(db, kHideSetting, value);
  }
  return removed;
}

void ListHidden(Database& db, std::ostream& out) {
  const std::vector<HideRuleLines> rules = CountHiddenLines(db);
  if (rules.empty()) Print(out, Tr("nothing is hidden"));
  for (const HideRuleLines& rule : rules) {
    Print(out, WithoutControlCharacters(rule.value) + ": " +
                   (rule.valid ? Fill(Tr("hides {lines}"), {{"lines", Lines(rule.lines)}})
                               : std::string(Tr("no domain; hides nothing"))));
  }
}

// The setting that every run that resolves names confirms them, kept or dropped.
void SetConfirmNames(Database& db, bool keep, std::ostream& out) {
  if (keep) {
    AddSetting(db, kNamesSetting, kConfirmValue);
  } else {
    RemoveSetting(db, kNamesSetting, kConfirmValue);
  }
  Print(out, keep ? Tr("every run that resolves names confirms them")
                  : Tr("names are confirmed only with --confirm-names"));
}

// The setting that robot-only domains leave the page, kept or dropped.
void SetHideRobots(Database& db, bool hide, std::ostream& out) {
  if (hide) {
    AddSetting(db, kRobotsSetting, kRobotsHideValue);
  } else {
    RemoveSetting(db, kRobotsSetting, kRobotsHideValue);
  }
  Print(out, hide ? Tr("domains that only robots visit leave access.html with the next run")
                  : Tr("domains that only robots visit are listed again with the next run"));
}

}  // namespace

int ChangeSettings(const CliOptions& options, const std::filesystem::path& directory,
                   std::ostream& out, std::ostream& err) {
  const bool changes =
      !options.hide.empty() || !options.unhide.empty() || options.keep_confirm_names.has_value() ||
      options.hide_robots.has_value();
  // A run compacts the file at its end: a change must not fall between its reading and writing.
  std::unique_ptr<RunLock> lock;
  if (changes) {
    lock = std::make_unique<RunLock>(
        directory, options.wait ? RunLock::Waiting::kWait : RunLock::Waiting::kFailAtOnce);
  }
  Database db = Database::Open(directory / kDatabaseFileName);
  for (const std::string& rule : options.hide) Hide(db, rule, out);
  bool page_changes = !options.hide.empty();
  for (const std::string& rule : options.unhide) {
    if (Unhide(db, rule)) {
      page_changes = true;
      Print(out, Fill(HiddenDomains::Load(db).Hides(rule)
                          ? Tr("{rule}: no longer a rule, but still hidden by another")
                          : Tr("{rule}: shown again"),
                      {{"rule", rule}}));
    } else {
      Print(err, "movrel-cli: " + Fill(Tr("{rule} was not hidden"), {{"rule", rule}}));
    }
  }
  if (options.keep_confirm_names) SetConfirmNames(db, *options.keep_confirm_names, out);
  if (options.hide_robots) SetHideRobots(db, *options.hide_robots, out);
  if (page_changes) Print(out, Tr("access.html changes with the next run"));
  if (options.list_hidden) ListHidden(db, out);
  db.Close();
  return 0;
}

}  // namespace movrel
