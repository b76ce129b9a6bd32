// The log-line cutter on any bytes, in every format: the fields it returns lie inside the line
// (a common line's referrer and agent are "-"), and a line it cuts makes a record that the CSV
// reader takes without fault.
#include "fuzz/fuzz_target.h"
#include "merge/csv_record.h"
#include "convert/log_line.h"

using movrel::fuzz::Require;

namespace {

bool Inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line = movrel::fuzz::Text(data, size);
  movrel::LogLine cut;
  if (!movrel::CutLogLineOfAnyFormat(line, cut).empty()) return 0;
  const movrel::LogFields& f = cut.fields;
  Require(Inside(cut.site, line));
  for (std::string_view field : {f.host, f.remote_log_name, f.remote_user, f.time, f.request,
                                 f.status, f.bytes_sent}) {
    Require(Inside(field, line));
  }
  for (std::string_view field : {f.referrer, f.user_agent}) {
    Require(Inside(field, line) || field == "-");  // a line that ends after its bytes
  }
  std::string record = "\"" + std::string(movrel::WithoutEmptyQuotes(f.host)) + "\",";
  movrel::AppendCsvRecordAfterHost(f, record);
  movrel::AccessRecord read;
  movrel::ReadCsvRecord(record, read);
  return 0;
}
