// The link line of a newly registered domain, whatever the domain holds, has only the markup the
// line itself writes: no < > or " of the domain's own gets through unescaped.
#include <algorithm>
#include <string>

#include "domains/registry.h"
#include "fuzz/fuzz_target.h"
#include "report/link_list.h"

using movrel::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view domain = movrel::fuzz::Text(data, size);
  movrel::LinkFields fields;
  fields.firsttime = fields.lasttime = "2001-05-07 21:40:10";
  fields.counter = 1;
  fields.addr = movrel::LinkAddress(domain);
  fields.title = movrel::LinkTitle(domain);
  const std::string line = movrel::LinkLine(fields);
  // <a href="...">...</a> ... <br>
  Require(std::count(line.begin(), line.end(), '<') == 3);
  Require(std::count(line.begin(), line.end(), '>') == 3);
  Require(std::count(line.begin(), line.end(), '"') == 2);
  return 0;
}
