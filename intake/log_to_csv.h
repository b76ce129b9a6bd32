// Stage 1: access.log is copied to access.tmp with every line ended by CR LF and blank lines
// dropped, and every non-blank line of that copy becomes one record of access.csv.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/stage.h"
#include "store/database.h"

namespace movrel {

inline constexpr char kLogFileName[] = "access.log";
inline constexpr char kTmpFileName[] = "access.tmp";
inline constexpr char kCsvFileName[] = "access.csv";

// Stage 1. Reads the context's log files one after the other as one log (access.log when it
// names none). Lines that cannot be cut are skipped and noted in the report by their file and
// line number there. access.csv stays; access.tmp is deleted at the end.
void ConvertLogToCsv(Database& db, StageContext& context);

// One file of the log and the name that messages give it.
struct LogInput {
  std::filesystem::path path;
  std::string name;
};

// The normalisation pass alone: writes the normalised copy of `logs`, one after the other, to
// `tmp` and returns how many lines it has. Every file ends a line at its end.
int64_t NormaliseLog(const std::vector<LogInput>& logs, const std::filesystem::path& tmp);

// Where lines `tmp_lines` (ascending) of the normalised copy of `logs` come from: the file and
// its line number, counting CR LF, CR and LF alike as line ends.
std::vector<SkippedEntries::Place> LogPlacesOfNormalisedLines(
    const std::vector<LogInput>& logs, const std::vector<int64_t>& tmp_lines);

}  // namespace movrel
