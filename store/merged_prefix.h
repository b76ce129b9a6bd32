// What a merge read: the length and digest of the access.csv it merged in whole (the last one
// whose file ended with a line end). Every
// record of that file is stored (or was refused as equal to a stored row), and stays so while
// rows are only added; so a later merge need not look up the records of a file that begins with
// exactly those bytes.
//
// The remembered file is forgotten whenever the store may have lost a row: the triggers on
// accesslog (store/host_summary.h) delete it on every insert, delete and update by another
// program (an "insert or replace" deletes rows through any unique index without firing delete
// triggers, so an insert cannot be trusted to only add), and EnsureHostSummary deletes it when a
// trigger was missing, as after accesslog was made anew.
//
// The table, with at most one row:
//   mergedcsv (bytes INTEGER, lines INTEGER, digest TEXT, records INTEGER)
// `bytes` is the file's length, `lines` its number of lines (it ends with a line end), `digest`
// the hex text of the digest the merge computed over it (merge/csv_fingerprint.h), `records`
// how many of its lines were records (the others could not be read as one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/database.h"

namespace movrel {

struct MergedPrefix {
  int64_t bytes = 0;
  int64_t lines = 0;
  std::string digest;
  int64_t records = 0;
};

// The statement the triggers run to forget the remembered file.
inline constexpr char kForgetMergedPrefix[] = "DELETE FROM mergedcsv;";

// Makes the table as this program writes it (empty) unless it is there so; true when it had to.
bool EnsureMergedPrefixTable(Database& db);

// The remembered file, if any (and if the table is as this program writes it).
std::optional<MergedPrefix> ReadMergedPrefix(Database& db);
// Replaces the remembered file; call in the transaction that merged it.
void RememberMergedPrefix(Database& db, const MergedPrefix& prefix);
void ForgetMergedPrefix(Database& db);

}  // namespace movrel
