// The CSV record reader on any bytes: a record it accepts has a real date-time and texts that lie
// inside the line.
#include "fuzz/fuzz_target.h"
#include "merge/csv_record.h"

using movrel::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line = movrel::fuzz::Text(data, size);
  movrel::AccessRecord r;
  if (!movrel::ReadCsvRecord(line, r).empty()) return 0;
  Require(r.time.size() == 19 && r.time[4] == '-' && r.time[10] == ' ' && r.time[13] == ':');
  for (std::string_view text :
       {r.host, r.remote_log_name, r.remote_user, r.request, r.referrer, r.user_agent}) {
    Require(text.empty() ||
            (text.data() >= line.data() && text.data() + text.size() <= line.data() + line.size()));
  }
  return 0;
}
