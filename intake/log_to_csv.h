// Stage 1: access.log is copied to access.tmp with every line ended by CR LF and blank lines
// dropped, and every non-blank line of that copy becomes one record of access.csv.
#pragma once

#include <filesystem>

#include "base/stage.h"
#include "store/database.h"

namespace movrel {

inline constexpr char kLogFileName[] = "access.log";
inline constexpr char kTmpFileName[] = "access.tmp";
inline constexpr char kCsvFileName[] = "access.csv";

// Stage 1. Lines that cannot be cut are skipped and noted in the report by their access.log
// line number. access.csv stays; access.tmp is deleted at the end.
void ConvertLogToCsv(Database& db, StageContext& context);

// The normalisation pass alone: writes the normalised copy of `log` to `tmp` and returns how
// many lines it has.
int64_t NormaliseLog(const std::filesystem::path& log, const std::filesystem::path& tmp);

// The line number in `log` of line `tmp_line` of its normalised copy, counting CR LF, CR and
// LF alike as line ends.
int64_t LogLineOfNormalisedLine(const std::filesystem::path& log, int64_t tmp_line);

}  // namespace movrel
