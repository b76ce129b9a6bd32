// The driver. The run is a table of stages, each a function of the open database and the
// stage context; the step bar shows which one is working.
#include "run/run_pipeline.h"

#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "convert/log_to_csv.h"
#include "domains/derive_domains.h"
#include "domains/domain_stats.h"
#include "domains/host_table.h"
#include "domains/registry.h"
#include "files/trusted_path.h"
#include "merge/csv_to_log.h"
#include "names/host_name_cache.h"
#include "report/link_list.h"
#include "run/clear_work_tables.h"
#include "run/compaction.h"
#include "run/run_lock.h"
#include "store/host_summary.h"
#include "store/owner_unique_indexes.h"
#include "store/registry_changes.h"
#include "store/schema.h"
#include "store/settings.h"

namespace movrel {
namespace {

using StageFunction = void (*)(Database&, StageContext&);

constexpr StageFunction kStages[] = {
    ConvertLogToCsv,     // 1: access.log -> access.csv
    LoadCsvIntoLog,      // 2: access.csv -> accesslog
    BuildHostTable,      // 3: accesslog -> hosttmp
    DeriveDomains,       // 4: hosttmp -> domaintmp
    RegisterNewDomains,  // 5: domaintmp -> domain, new domains only
    UpdateDomainStats,   // 6: hosttmp -> visits of every domain
    WriteLinkList,       // 7: domain -> access.html
};
constexpr int kStageCount = sizeof kStages / sizeof kStages[0];

// What a stage freed goes back to the system before the next one starts: the C library keeps
// freed memory for reuse otherwise, so that the buffers of stages 1 and 2 would stay in the
// process beside what the later stages use.
void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void RunStages(Database& db, StageContext& context) {
  for (int k = 1; k <= kStageCount; ++k) {
    context.progress.SetStepValue(k);
    kStages[k - 1](db, context);
    ReturnFreedMemory();
  }
  ClearWorkTables(db, context.progress);
}

// An earlier run that read a skipped line has reported it already; only the others are new.
void LeaveOutWhatEarlierRunsRead(RunReport& report) {
  report.log_lines.KeepOnlyAfter(report.held_through_record);
  report.csv_records.KeepOnlyAfter(report.held_through_record);
}

// Present whenever the option exists, as stage 1 asks the option anew for every entry.
std::unique_ptr<NameResolution> CreateNameResolution(Database& db, const RunOptions& options) {
  if (!options.resolve_host_names) return nullptr;
  ResolverOptions resolver{options.name_server};
  resolver.confirm =
      options.confirm_host_names || HasSetting(db, kNamesSetting, kConfirmValue);
  return std::make_unique<HostNameCache>(db, resolver);
}

// A store linked from the directory keeps its journal beside the file it links to, so that
// directory must be one that nobody else can change either: a journal put there by another user
// would be written through, or played back into the store.
void RequireOwnStore(const std::filesystem::path& db_path) {
  const std::filesystem::path target =
      FollowTrustedLinks(db_path, ErrorKind::kDatabase, kDatabaseFileName);
  std::error_code ec;
  if (target != db_path && std::filesystem::exists(target, ec)) {
    RequireOwnDirectory(target.parent_path());
  }
}

}  // namespace

RunReport RunPipeline(const RunOptions& given, Progress& progress) {
  // Before any file of the directory is touched, the lock's included.
  RunOptions options = given;
  options.directory = RequireOwnDirectory(given.directory);
  RequireOwnStore(options.directory / kDatabaseFileName);
  RunLock lock(options.directory, options.wait_for_other_run ? RunLock::Waiting::kWait
                                                             : RunLock::Waiting::kFailAtOnce);
  StartStepBar(progress, kStageCount);
  const std::filesystem::path db_path = options.directory / kDatabaseFileName;
  TextCodec codec = TextCodec::ForLocale();
  RunReport report;
  StageContext context{options.directory, progress, codec, report, options.resolve_host_names};
  context.log_files = options.log_files;
  for (const std::string& vhost : options.vhosts) context.vhosts.push_back(VhostName(vhost));
  context.count_robot_domains = options.count_robot_domains;
  Database db = Database::Open(db_path);
  EnsureIndexes(db);
  const bool summary_rebuilt = EnsureHostSummary(db);
  DistrustStoreWithOwnersUniqueIndex(db);
  EnsureRegistryChanges(db, summary_rebuilt);
  {
    // Its statements must be gone before the database closes.
    std::unique_ptr<NameResolution> names = CreateNameResolution(db, options);
    context.name_resolution = names.get();
    RunStages(db, context);
    context.name_resolution = nullptr;
  }
  LeaveOutWhatEarlierRunsRead(report);
  db.Close();
  report.compaction_failure = CompactDatabaseFile(db_path);
  if (!report.compaction_failure.empty()) progress.SetStatus(report.compaction_failure);
  ResetStepBar(progress);
  return report;
}

}  // namespace movrel
