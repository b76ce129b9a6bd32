// Stage 1: access.log is normalised (every line ended alike, blank lines dropped), and every
// non-blank line of the normalised log becomes one record of access.csv.
#pragma once

#include <string>
#include <string_view>

#include "base/stage.h"
#include "store/database.h"

namespace movrel {

// Stage 1. Reads the context's log files one after the other as one log (access.log when it
// names none; "-" names standard input). Lines in the combined, common and vhost_combined
// formats are entries, told apart line by line; with the context's vhosts, only the
// vhost_combined lines of those sites are. Lines that cannot be cut are skipped and noted in the
// report by their file and line number there. access.csv stays. With the host names option on,
// the first reading of the log also gives its hosts, which are looked up before the first record
// is written. An access.tmp in the directory is deleted. Standard input is read once, into
// access.stdin.tmp, which is deleted at the end of the stage.
void ConvertLogToCsv(Database& db, StageContext& context);

// A site as the context's vhosts name it: `given` in lower case, without a ":port".
std::string VhostName(std::string_view given);

}  // namespace movrel
