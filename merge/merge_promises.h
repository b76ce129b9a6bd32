// The two promises that the rest of a run and the next merge rely on without looking, as the
// checking build tests them after every merge (LoadCsvIntoLog, unless NDEBUG). Each test reads
// the whole store or the whole remembered file: meant for the test suite's small stores.
#pragma once

#include <filesystem>
#include <string>

#include "base/text_codec.h"
#include "store/database.h"

namespace movrel {

// For every host that hostsummary does not mark stale, its row holds exactly the number of the
// host's entries in accesslog and their earliest and latest logtime, read as the summary reads
// them (store/host_summary.h); every host with entries has a row. Returns the first host that
// breaks it, described, or empty text.
std::string HostSummaryFault(Database& db);

// While mergedcsv has its row, every record of that file is stored: when `csv` begins with the
// remembered bytes, read as `codec` and the store read them (RecordReading), its first `lines`
// lines hold `records` records, and each is equal to a stored entry as the store compares, or,
// in a store with a trigger of the owner's, an insert of it would store nothing (tried in a
// savepoint that is always undone). Returns the first fault, described, or empty text.
std::string MergedPrefixFault(Database& db, const std::filesystem::path& csv,
                              const TextCodec& codec);

// Both; a fault ends the process with its description. Call inside the merge's transaction, once
// the merge has written everything.
void AssertMergePromises(Database& db, const std::filesystem::path& csv, const TextCodec& codec);

}  // namespace movrel
