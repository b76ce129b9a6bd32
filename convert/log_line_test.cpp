#include "convert/log_line.h"

#include <gtest/gtest.h>

namespace movrel {
namespace {

std::string Record(std::string_view line) {
  LogFields fields;
  std::string_view missing = CutLogLine(line, fields);
  if (!missing.empty()) return "lacks " + std::string(missing);
  std::string out = "\"" + std::string(WithoutEmptyQuotes(fields.host)) + "\",";
  AppendCsvRecordAfterHost(fields, out);
  return out;
}

TEST(LogLineTest, CutsLinesIntoCsvRecords) {
  const struct {
    const char* line;
    const char* record;
  } kCases[] = {
      {R"~(client.example.net - - [10/Oct/2000:13:55:36 +0900] "GET /links.html HTTP/1.0" 200 2326 "http://www.example.com/start.html" "Mozilla/4.0 (compatible; ExampleBot 1.0)")~",
       R"~("client.example.net","-","-","10/Oct/2000 13:55:36","GET /links.html HTTP/1.0",200,2326,"http://www.example.com/start.html","Mozilla/4.0 (compatible; ExampleBot 1.0)")~"},
      {R"~(192.0.2.7 - "" [01/Feb/2001:08:05:09 -0500] "HEAD / HTTP/1.0" 304 - "-" "ExampleBot/2.1")~",
       R"~("192.0.2.7","-","","01/Feb/2001 08:05:09","HEAD / HTTP/1.0",304,0,"-","ExampleBot/2.1")~"},
      // Two double quotes are empty text in the first three fields; one quote or more stays.
      {R"~("" "" "" [01/Feb/2001:08:05:09 +0000] "GET / HTTP/1.0" 200 1 "-" "a")~",
       R"~("","","","01/Feb/2001 08:05:09","GET / HTTP/1.0",200,1,"-","a")~"},
      {R"~(" """ - [01/Feb/2001:08:05:09 +0000] "GET / HTTP/1.0" 200 1 "-" "a")~",
       R"~(""",""""","-","01/Feb/2001 08:05:09","GET / HTTP/1.0",200,1,"-","a")~"},
      // "-" becomes 0 only as the whole status or bytes; a "-" elsewhere stays.
      {R"~(h - - [01/Feb/2001:08:05:09 +0000] "GET / HTTP/1.0" - -1 "-" "-")~",
       R"~("h","-","-","01/Feb/2001 08:05:09","GET / HTTP/1.0",0,-1,"-","-")~"},
      // Commas and spaces stay inside quoted fields; what follows the user agent is ignored.
      {R"~(h - - [01/Feb/2001:08:05:09 +0000] "GET /a,b c HTTP/1.0" 200 5 "x, y" "A, B" trailing "junk")~",
       R"~("h","-","-","01/Feb/2001 08:05:09","GET /a,b c HTTP/1.0",200,5,"x, y","A, B")~"},
      // A quote inside the request ends it there; the rest is cut from the wrong places.
      {R"~(h - - [01/Feb/2001:08:05:09 +0000] "GET /\"x\" HTTP/1.0" 200 5 "-" "a")~",
       R"~("h","-","-","01/Feb/2001 08:05:09","GET /\",\",HTTP/1.0","00 5 "," ")~"},
      // A short time keeps what its positions hold; the zone is dropped.
      {R"~(h - - [10/Oct/2000] "GET / HTTP/1.0" 200 5 "-" "a")~",
       R"~("h","-","-","10/Oct/2000 ","GET / HTTP/1.0",200,5,"-","a")~"},
      // Positions count characters, not bytes.
      {R"~(ホスト - - [１0/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 5 "-" "a")~",
       R"~("ホスト","-","-","１0/Oct/2000 13:55:36","GET / HTTP/1.0",200,5,"-","a")~"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Record(c.line), c.record) << c.line;
}

TEST(LogLineTest, NamesTheSeparatorThatALineLacks) {
  const struct {
    const char* line;
    const char* problem;
  } kCases[] = {
      {"host-only", "lacks the space after the host"},
      {"h - -", "lacks the space after the remote user"},
      {"h - - ", "lacks the opening bracket of the time"},
      {"h - - [10/Oct/2000:13:55:36 +0900", "lacks the closing bracket of the time"},
      // The common log format ends after the bytes field.
      {R"~(h - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326)~",
       "lacks the space after the bytes sent"},
      {R"~(h - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326 "-" "agent)~",
       "lacks the closing quote of the user agent"},
      {R"~(h - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326 "-")~",
       "lacks the opening quote of the user agent"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Record(c.line), c.problem) << c.line;
}

TEST(LogLineTest, TimesThatDifferOnlyInTheirZoneGiveTheSameRecord) {
  EXPECT_EQ(Record(R"~(h - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 5 "-" "a")~"),
            Record(R"~(h - - [10/Oct/2000:13:55:36 -0500] "GET / HTTP/1.0" 200 5 "-" "a")~"));
}

}  // namespace
}  // namespace movrel
