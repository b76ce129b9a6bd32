// What access.html was last written from, kept in the one row of pagewritten
// (store/registry_changes.h) so that a run whose registry, settings and page file are as they
// were may leave the page as it is. The row is the page's description only while it is there:
// any change of the registry deletes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.h"

namespace movrel {

struct PageRecord {
  std::string digest;  // SHA-256 of the file's bytes, in lower-case hex
  int64_t bytes = 0;   // the file's length
  std::string shape;   // everything but the registry that decides the page's bytes (PageShape)
  int64_t rows = 0;    // registry rows when it was written
  int64_t listed = 0;  // lines written
  int64_t hidden = 0;  // rows the owner's settings kept off it
  std::optional<int64_t> robot_only;  // robot-only domains listed, where they were counted
};

// The text that the program's version, `charset`, the hiding rules (as HiddenDomains::Rules gives
// them) and the robots setting make: two pages of one registry are equal byte for byte when their
// shapes are.
std::string PageShape(std::string_view charset, std::string_view hide_rules, bool hides_robots);

// The record, when the table holds exactly one row.
std::optional<PageRecord> LoadPageRecord(Database& db);
// Replaces whatever the table holds by `record` (inside a transaction).
void StorePageRecord(Database& db, const PageRecord& record);
// Deletes the record (inside a transaction).
void ForgetPageRecord(Database& db);

// Whether `path` (a link followed) is a regular file of `bytes` bytes whose digest is `digest`;
// read in blocks, so memory stays small whatever its size. False when it cannot be read.
bool FileHasDigest(const std::filesystem::path& path, int64_t bytes, std::string_view digest);

}  // namespace movrel
