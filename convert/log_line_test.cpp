#include "convert/log_line.h"

#include <gtest/gtest.h>

namespace movrel {
namespace {

// The record of `fields` as the conversion writes it, the host as logged.
void AppendRecord(const LogFields& fields, std::string& out) {
  out.append("\"").append(WithoutEmptyQuotes(fields.host)).append("\",");
  AppendCsvRecordAfterHost(fields, out);
}

std::string Record(std::string_view line) {
  LogFields fields;
  std::string_view missing = CutLogLine(line, fields);
  if (!missing.empty()) return std::string(missing);
  std::string out;
  AppendRecord(fields, out);
  return out;
}

// What CutLogLineOfAnyFormat makes of a line: its format and site, then its record (with the
// host as field 1), or why it is no entry.
std::string AnyFormat(std::string_view line) {
  LogLine cut;
  std::string_view reason = CutLogLineOfAnyFormat(line, cut);
  if (!reason.empty()) return std::string(reason);
  const char* format[] = {"combined", "common", "vhost"};
  std::string out = format[static_cast<int>(cut.format)];
  if (!cut.site.empty()) out.append(" ").append(cut.site);
  out += ' ';
  AppendRecord(cut.fields, out);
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
  for (const auto& c : kCases) {
    EXPECT_EQ(Record(c.line), c.record) << c.line;
    EXPECT_EQ(AnyFormat(c.line), "combined " + std::string(c.record)) << c.line;
  }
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

constexpr char kJsonReason[] =
    "a JSON log line, which is not read: have the server write the combined format (Apache:"
    " LogFormat ... combined; nginx: log_format combined)";
constexpr char kW3cReason[] =
    "a W3C extended log line (IIS), which is not read: have the server write the NCSA or the"
    " combined format (IIS: log file format NCSA; Apache: LogFormat ... combined)";

TEST(LogLineTest, TellsTheFormatsApartLineByLine) {
  // The record CutLogLine makes of the line.
  const std::string kAsCombined = "as combined";
  constexpr char kRest[] = R"~("-","-","10/Oct/2000 13:55:36","GET / HTTP/1.0",200,2326,)~";
  const struct {
    const char* line;
    std::string result;
  } kCases[] = {
      // The same visit in the three formats; the common line's referrer and agent are "-".
      {R"~(www.example.jp - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326 "-" "-")~",
       std::string("combined \"www.example.jp\",") + kRest + R"~("-","-")~"},
      {R"~(www.example.jp - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326)~",
       std::string("common \"www.example.jp\",") + kRest + R"~("-","-")~"},
      {R"~(Site.Example:443 www.example.jp - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326 "-" "-")~",
       std::string("vhost Site.Example \"www.example.jp\",") + kRest + R"~("-","-")~"},
      // A vhost line may end after its bytes too; its client may be an IPv6 address.
      {R"~(site.example:80 2001:db8::1 - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326)~",
       std::string("vhost site.example \"2001:db8::1\",") + kRest + R"~("-","-")~"},
      // An IPv6 host ends in ":digits" as a site does, but the time follows its third space.
      {R"~(2001:db8::1 - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326 "-" "a")~",
       std::string("combined \"2001:db8::1\",") + kRest + R"~("-","a")~"},
      // So does a host logged with its port: still one host, the combined line cut as ever.
      {R"~(proxy.example:8080 - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326)~",
       std::string("common \"proxy.example:8080\",") + kRest + R"~("-","-")~"},
      // No port, or not digits after the colon: the first field is the host, and the line is
      // cut as a combined one (its time from the wrong place).
      {R"~(site.example www.example.jp - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326 "-" "-")~",
       kAsCombined},
      {R"~(site.example:x www.example.jp - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326 "-" "-")~",
       kAsCombined},
      {R"~(:80 www.example.jp - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326 "-" "-")~",
       kAsCombined},
      // A space after the bytes begins a referrer: the line is combined, and lacks one.
      {R"~(h - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326 )~",
       "lacks the opening quote of the referrer"},
      {R"~(h - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 2326 "-")~",
       "lacks the opening quote of the user agent"},
      // The status's space must be followed by bytes.
      {R"~(h - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 )~",
       "lacks the space after the bytes sent"},
      {R"~(h - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200)~",
       "lacks the space after the status"},
      // A vhost line that cannot be cut says what its combined part lacks.
      {R"~(site.example:80 h - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0)~",
       "lacks the closing quote of the request line"},
      // Formats known but not read are named, with what to set in the server.
      {R"~({"time":"2000-10-10T13:55:36+09:00","remote_addr":"192.0.2.7","status":200})~",
       kJsonReason},
      {R"~(  { "remote_addr": "192.0.2.7" })~", kJsonReason},
      {"#Software: Microsoft Internet Information Services 10.0", kW3cReason},
      {"#Fields: date time s-ip cs-method cs-uri-stem c-ip cs(User-Agent) sc-status", kW3cReason},
      {"2000-10-10 13:55:36 192.0.2.1 GET / 192.0.2.7 Mozilla/5.0 200", kW3cReason},
      {"2000-10-10 13:55 192.0.2.1 GET /", "lacks the closing bracket of the time"},
      {"garbage", "lacks the space after the host"},
  };
  for (const auto& c : kCases) {
    const std::string expected = c.result == kAsCombined ? "combined " + Record(c.line) : c.result;
    EXPECT_EQ(AnyFormat(c.line), expected) << c.line;
  }
}

TEST(LogLineTest, TimesThatDifferOnlyInTheirZoneGiveTheSameRecord) {
  EXPECT_EQ(Record(R"~(h - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 5 "-" "a")~"),
            Record(R"~(h - - [10/Oct/2000:13:55:36 -0500] "GET / HTTP/1.0" 200 5 "-" "a")~"));
}

}  // namespace
}  // namespace movrel
