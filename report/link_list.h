// Stage 7: access.html, one link line per registered domain, newest visitor first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/stage.h"
#include "store/database.h"

namespace movrel {

inline constexpr char kPageFileName[] = "access.html";
inline constexpr char kPageTmpFileName[] = "access.html.tmp";

// The fields of one registry row that the page shows; a null field is empty text.
struct LinkFields {
  std::string firsttime;  // 'YYYY-MM-DD HH:MM:SS'
  std::string lasttime;
  std::optional<int64_t> counter;
  std::string addr;
  std::string title;
  std::string comment;
};

// The link line of one row, without its line end: both times as 'YYYY/MM/DD HH:MM:SS', the
// counter with at least four digits, and addr, title and comment copied as stored.
std::string LinkLine(const LinkFields& fields);

// `counter` in decimal with at least four digits, padded with leading zeros after any sign.
std::string FourDigitCounter(int64_t counter);

// Stage 7: writes every domain row, latest lasttime first (equal times by domain), as one line
// ended by CR LF in the locale's character set; the rows that the owner's settings hide
// (report/hidden_domains.h, and robot-only domains when the owner hides robots,
// report/robot_domains.h) are left out, and counted in the report. The page is written to access.html.tmp and then
// renamed over access.html (over the file it links to, when it is a symbolic link), so a failure
// leaves the previous page whole. Fails with kFileWrite, before anything is written, when
// access.html exists but cannot be written.
void WriteLinkList(Database& db, StageContext& context);

}  // namespace movrel
