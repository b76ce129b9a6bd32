#include "convert/log_to_csv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>

#include "files/text_file.h"
#include "testing/fake_name_resolution.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

constexpr char kLine1[] =
    R"~(client.example.net - - [10/Oct/2000:13:55:36 +0900] "GET /links.html HTTP/1.0" 200 2326 "http://www.example.com/start.html" "Mozilla/4.0 (compatible; ExampleBot 1.0)")~";
constexpr char kLine2[] =
    R"~(192.0.2.7 - "" [01/Feb/2001:08:05:09 -0500] "HEAD / HTTP/1.0" 304 - "-" "ExampleBot/2.1")~";
constexpr char kCsv[] =
    "\"client.example.net\",\"-\",\"-\",\"10/Oct/2000 13:55:36\",\"GET /links.html HTTP/1.0\","
    "200,2326,\"http://www.example.com/start.html\",\"Mozilla/4.0 (compatible; ExampleBot "
    "1.0)\"\r\n"
    "\"192.0.2.7\",\"-\",\"\",\"01/Feb/2001 08:05:09\",\"HEAD / HTTP/1.0\",304,0,\"-\","
    "\"ExampleBot/2.1\"\r\n";

std::string Join(std::initializer_list<std::string_view> lines, std::string_view end) {
  std::string joined;
  for (std::string_view line : lines) joined.append(line).append(end);
  return joined;
}

std::string ConvertedCsv(const std::string& log) {
  StageFixture f;
  WriteFile(f.File(kLogFileName), log);
  ConvertLogToCsv(f.db_, f.context_);
  EXPECT_FALSE(std::filesystem::exists(f.File(kTmpFileName)));
  return ReadFile(f.File(kCsvFileName));
}

TEST(ConvertLogToCsvTest, EveryLineEndStyleGivesTheSameCsv) {
  for (std::string_view end : {"\r\n", "\r", "\n"}) {
    std::string log = Join({kLine1, "", "   ", kLine2}, end);
    EXPECT_EQ(ConvertedCsv(log), kCsv) << "line end "
                                       << (end == "\n"   ? "LF"
                                           : end == "\r" ? "CR"
                                                         : "CRLF");
  }
  EXPECT_EQ(ConvertedCsv(std::string(kLine1) + "\r\n" + kLine2), kCsv);         // no end at the end
  EXPECT_EQ(ConvertedCsv(std::string(kLine1) + "\n\r" + kLine2 + "\r"), kCsv);  // mixed
}

// access.csv ends as a conversion into an empty directory makes it, whatever the last run left:
// the same log again leaves the file alone, a log that grew adds records to the same file.
TEST(ConvertLogToCsvTest, WritesOnlyWhatChangedSinceTheLastRun) {
  StageFixture f;
  const auto convert = [&f](const std::string& log) {
    WriteFile(f.File(kLogFileName), log);
    ConvertLogToCsv(f.db_, f.context_);
    struct stat st {};
    EXPECT_EQ(::stat(f.File(kCsvFileName).c_str(), &st), 0);
    return st;
  };
  const std::string first = std::string(kLine1) + "\n";
  const ino_t inode = convert(first).st_ino;
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.File(kCsvFileName).c_str(), past, 0), 0);
  EXPECT_EQ(convert(first).st_mtime, 1000000000);
  EXPECT_EQ(convert(first + kLine2 + "\n").st_ino, inode);
  EXPECT_EQ(ReadFile(f.File(kCsvFileName)), kCsv);
  for (const std::string& log : {std::string(kLine2) + "\n", std::string()}) {
    convert(log);
    EXPECT_EQ(ReadFile(f.File(kCsvFileName)), ConvertedCsv(log));
  }
  EXPECT_FALSE(std::filesystem::exists(f.File(kCsvFileName + std::string(".tmp"))));
}

// With the option on, the resolution sees the hosts of the cuttable lines once before the pass,
// then is asked line by line, and what it answers is the host written to access.csv. The option
// is asked anew for every line: switched off midway, the later lines keep their hosts.
TEST(ConvertLogToCsvTest, HostsPassThroughTheNameResolutionWhileTheOptionIsOn) {
  StageFixture f;
  FakeNameResolution names(std::map<std::string, std::string>{{"192.0.2.7", "Gate.Example.ORG"}});
  int asked = 0;
  f.context_.resolve_host_names = [&asked] { return ++asked <= 2; };
  f.context_.name_resolution = &names;
  WriteFile(f.File(kLogFileName), Join({kLine2, "not a log line", kLine2}, "\n"));
  ConvertLogToCsv(f.db_, f.context_);
  EXPECT_EQ(names.prepare_calls(), 1);
  EXPECT_EQ(names.prepared(), (std::vector<std::string>{"192.0.2.7", "192.0.2.7"}));
  EXPECT_EQ(names.asked(), std::vector<std::string>{"192.0.2.7"});
  const std::string csv = ReadFile(f.File(kCsvFileName));
  EXPECT_EQ(csv.substr(0, 19), "\"gate.example.org\",");
  EXPECT_NE(csv.find("\r\n\"192.0.2.7\","), std::string::npos);
}

// A host written as two double quotes is an empty host, also to the name resolution.
TEST(ConvertLogToCsvTest, AHostOfTwoQuotesIsEmpty) {
  const std::string line = R"~("" - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 5 "-" "a")~";
  const std::string record =
      "\"\",\"-\",\"-\",\"10/Oct/2000 13:55:36\",\"GET / HTTP/1.0\",200,5,\"-\",\"a\"\r\n";
  EXPECT_EQ(ConvertedCsv(line + "\n"), record);
  StageFixture f;
  FakeNameResolution names(std::map<std::string, std::string>{});
  f.context_.resolve_host_names = [] { return true; };
  f.context_.name_resolution = &names;
  WriteFile(f.File(kLogFileName), line + "\n");
  ConvertLogToCsv(f.db_, f.context_);
  EXPECT_EQ(names.prepared(), std::vector<std::string>{""});
  EXPECT_EQ(names.asked(), std::vector<std::string>{""});
  EXPECT_EQ(ReadFile(f.File(kCsvFileName)), record);
}

TEST(ConvertLogToCsvTest, DrivesTheBarsAndStatusLine) {
  StageFixture f;
  WriteFile(f.File(kLogFileName), Join({kLine1, "  ", kLine2}, "\r\n"));
  ConvertLogToCsv(f.db_, f.context_);
  const std::vector<std::string> expected = {
      "item.min=0",
      "item.max=100",
      "item.value=0",
      "status=ログを読み込み中...",
      "item.max=2",  // blank lines are dropped from access.tmp with CR LF ends
      "item.value=1",
      "status=ログを読み込み中(10/Oct/2000:13:55:36 +0900/client.example.net)...",
      "yield",
      "item.value=2",
      "status=ログを読み込み中(01/Feb/2001:08:05:09 -0500/192.0.2.7)...",
      "yield",
      "item.min=0",
      "item.max=100",
      "item.value=0"};
  EXPECT_EQ(f.progress_.events(), expected);
}

TEST(ConvertLogToCsvTest, LfEndsKeepBlankLinesInTheCount) {
  StageFixture f;
  WriteFile(f.File(kLogFileName), Join({kLine1, "", kLine2}, "\n"));
  ConvertLogToCsv(f.db_, f.context_);
  // Three lines plus the empty one after the final LF; two of them are converted.
  EXPECT_EQ(f.progress_.With("item.max=")[1], "item.max=4");
  const std::vector<std::string> values = f.progress_.With("item.value=");
  EXPECT_EQ(values[values.size() - 2], "item.value=2");  // the last before the reset
}

TEST(ConvertLogToCsvTest, EmptyLogGivesEmptyCsvAndZeroMax) {
  StageFixture f;
  WriteFile(f.File(kLogFileName), "");
  ConvertLogToCsv(f.db_, f.context_);
  EXPECT_EQ(ReadFile(f.File(kCsvFileName)), "");
  EXPECT_EQ(f.progress_.With("item.max=")[1], "item.max=0");
  EXPECT_EQ(f.progress_.With("status=").back(), "status=ログを読み込み中...");
}

TEST(ConvertLogToCsvTest, SkipsUncuttableLinesAndReportsTheFirstByItsLogLine) {
  StageFixture f;
  const std::string bad = R"~(h - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 5 "-")~";
  // CR ends with a blank line before: access.log numbers differ from access.tmp's.
  WriteFile(f.File(kLogFileName), Join({kLine1, "", "  ", bad, kLine2, bad}, "\r"));
  ConvertLogToCsv(f.db_, f.context_);
  EXPECT_EQ(ReadFile(f.File(kCsvFileName)), kCsv);
  EXPECT_EQ(f.report_.log_lines.count, 2);
  EXPECT_EQ(f.report_.log_lines.first_line, 4);
  EXPECT_EQ(f.report_.log_lines.first_reason, "lacks the opening quote of the user agent");
}

// A log that is missing or could never end (a device, a FIFO without a writer) is refused
// before anything is written; the access.csv of the last run stays whole.
TEST(ConvertLogToCsvTest, UnusableLogFailsBeforeWritingAnything) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    const char* message;
  } kCases[] = {
      {"missing", [](const auto&) {}, "access.log: cannot open: No such file or directory"},
      {"a directory", [](const auto& p) { std::filesystem::create_directory(p); },
       "access.log: not a regular file; it is not read"},
      {"a link to /dev/zero",
       [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "access.log: not a regular file; it is not read"},
      {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "access.log: not a regular file; it is not read"},
  };
  for (const auto& c : kCases) {
    StageFixture f;
    c.make(f.File(kLogFileName));
    WriteFile(f.File(kCsvFileName), kCsv);
    try {
      ConvertLogToCsv(f.db_, f.context_);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kFileRead) << c.what;
      EXPECT_STREQ(error.what(), c.message) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(f.File(kTmpFileName))) << c.what;
    EXPECT_EQ(ReadFile(f.File(kCsvFileName)), kCsv) << c.what;
  }
}

// access.csv cannot be written (here: its name is a directory's); access.tmp, a copy of the
// whole log, must not stay behind.
TEST(ConvertLogToCsvTest, FailedConversionLeavesNoWorkFile) {
  StageFixture f;
  WriteFile(f.File(kLogFileName), Join({kLine1, kLine2}, "\r\n"));
  std::filesystem::create_directories(f.File(kCsvFileName));
  EXPECT_THROW(ConvertLogToCsv(f.db_, f.context_), Error);
  EXPECT_FALSE(std::filesystem::exists(f.File(kTmpFileName)));
  EXPECT_FALSE(std::filesystem::exists(f.File("access.csv.tmp")));
}

TEST(ConvertLogToCsvTest, ALineLongerThanTheBoundIsSkippedAndCounted) {
  StageFixture f;
  const std::string huge = std::string(kLine1) + std::string(3 << 20, 'x');
  WriteFile(f.File(kLogFileName), Join({"", kLine1, huge, kLine2}, "\n"));
  ConvertLogToCsv(f.db_, f.context_);
  EXPECT_EQ(ReadFile(f.File(kCsvFileName)), kCsv);
  EXPECT_EQ(f.report_.log_lines.count, 1);
  EXPECT_EQ(f.report_.log_lines.first_line, 3);
  EXPECT_EQ(f.report_.log_lines.first_reason, "is longer than 1 MiB");
}

TEST(ConvertLogToCsvTest, EucJpLogIsDecodedAndRoundTripsThroughTheCsv) {
  StageFixture f("EUC-JP");
  // "ホスト" in EUC-JP as the host and the user, and a byte that is no EUC-JP at all in the agent.
  const std::string log =
      "\xa5\xdb\xa5\xb9\xa5\xc8 - \xa5\xdb\xa5\xb9\xa5\xc8 [10/Oct/2000:13:55:36 +0900] "
      "\"GET / HTTP/1.0\" 200 5 \"-\" \"a\xff\"\r\n";
  WriteFile(f.File(kLogFileName), log);
  ConvertLogToCsv(f.db_, f.context_);
  EXPECT_EQ(ReadFile(f.File(kCsvFileName)),
            "\"\xa5\xdb\xa5\xb9\xa5\xc8\",\"-\",\"\xa5\xdb\xa5\xb9\xa5\xc8\",\"10/Oct/2000 "
            "13:55:36\",\"GET / HTTP/1.0\",200,5,\"-\",\"a\xff\"\r\n");
  // The status line is UTF-8 whatever the log's charset: the host was decoded.
  EXPECT_EQ(f.progress_.With("status=")[1],
            "status=ログを読み込み中(10/Oct/2000:13:55:36 +0900/ホスト)...");
}

const std::string kUncut = R"~(h - - [10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 5 "-")~";

TEST(ConvertLogToCsvTest, ReadsSeveralFilesAsOneLogAndGzipFilesWhateverTheirName) {
  StageFixture f;
  // The first file has no line end at its end: its last line must not run into the next file.
  WriteFile(f.File("old.log"), std::string(kLine1) + "\n" + kUncut + "\n" + kLine2);
  // Two gzip members one after the other, as from "gzip -c a >> b", under a name without .gz.
  WriteFile(f.File("rotated"), Gzipped(std::string(kLine1) + "\n") + Gzipped(kUncut + "\n"));
  f.context_.log_files = {f.File("old.log"), f.File("rotated"), f.File("old.log")};
  ConvertLogToCsv(f.db_, f.context_);
  const std::string line1 = std::string(kCsv).substr(0, std::string(kCsv).find("\r\n") + 2);
  EXPECT_EQ(ReadFile(f.File(kCsvFileName)), kCsv + line1 + kCsv);
  EXPECT_EQ(f.report_.log_entries, 5);
  EXPECT_EQ(f.report_.log_lines.count, 3);
  EXPECT_EQ(f.report_.log_lines.first_file, f.File("old.log").string());
  EXPECT_EQ(f.report_.log_lines.first_line, 2);
  // Each skipped line is placed in its own file, for telling which of them earlier runs read.
  ASSERT_EQ(f.report_.log_lines.runs.size(), 3u);
  EXPECT_EQ(f.report_.log_lines.runs[1].first_file, f.File("rotated").string());
  EXPECT_EQ(f.report_.log_lines.runs[1].first_line, 2);
  EXPECT_EQ(f.report_.log_lines.runs[1].after, 3);
  EXPECT_EQ(f.report_.log_lines.runs[2].first_line, 2);
  EXPECT_EQ(f.report_.log_lines.runs[2].after, 4);
}

// One visit in the three formats is one record; --vhost keeps the lines of its sites alone, in
// the name lookups as in the conversion, and the sites are counted either way.
TEST(ConvertLogToCsvTest, ReadsEveryFormatAndKeepsTheLinesOfTheSitesAsked) {
  const std::string visit = R"~([10/Oct/2000:13:55:36 +0900] "GET / HTTP/1.0" 200 5)~";
  const std::string log = Join({"192.0.2.7 - - " + visit + R"~( "-" "-")~",
                                "192.0.2.7 - - " + visit,
                                "A.Example:443 192.0.2.7 - - " + visit + R"~( "-" "-")~",
                                "b.example:80 192.0.2.8 - - " + visit,
                                "a.example:80 192.0.2.9 - - " + visit + R"~( "r" "u")~"},
                               "\n");
  const std::string record = R"~(,"-","-","10/Oct/2000 13:55:36","GET / HTTP/1.0",200,5,)~";
  const std::string seven = "\"192.0.2.7\"" + record + "\"-\",\"-\"\r\n";
  const std::string eight = "\"192.0.2.8\"" + record + "\"-\",\"-\"\r\n";
  const std::string nine = "\"192.0.2.9\"" + record + "\"r\",\"u\"\r\n";
  for (bool resolve : {false, true}) {
    StageFixture f;
    FakeNameResolution names({});
    if (resolve) {
      f.context_.resolve_host_names = [] { return true; };
      f.context_.name_resolution = &names;
    }
    WriteFile(f.File(kLogFileName), log);
    ConvertLogToCsv(f.db_, f.context_);
    std::string expected = seven;
    expected.append(seven).append(seven).append(eight).append(nine);
    EXPECT_EQ(ReadFile(f.File(kCsvFileName)), expected);
    EXPECT_EQ(f.report_.sites, 2);
    EXPECT_EQ(f.report_.log_lines.count, 0);

    StageFixture only;
    if (resolve) {
      only.context_.resolve_host_names = [] { return true; };
      only.context_.name_resolution = &names;
    }
    only.context_.vhosts = {VhostName("a.EXAMPLE:8080")};
    WriteFile(only.File(kLogFileName), log);
    ConvertLogToCsv(only.db_, only.context_);
    EXPECT_EQ(ReadFile(only.File(kCsvFileName)), seven + nine);
    EXPECT_EQ(only.report_.log_entries, 2);
    EXPECT_EQ(only.report_.other_site_lines, 3);
    EXPECT_EQ(only.report_.sites, 2);
    EXPECT_EQ(only.progress_.With("item.value=").size(), 5u + 2u) << "every line is an item";
  }
  FakeNameResolution names({});
  StageFixture f;
  f.context_.resolve_host_names = [] { return true; };
  f.context_.name_resolution = &names;
  f.context_.vhosts = {"b.example"};
  WriteFile(f.File(kLogFileName), log);
  ConvertLogToCsv(f.db_, f.context_);
  EXPECT_EQ(names.prepared(), std::vector<std::string>{"192.0.2.8"});
}

// Decompressed, the log is several of the reader's blocks long.
TEST(ConvertLogToCsvTest, LargeGzipLogGivesTheSameCsvAsThePlainOne) {
  std::string log;
  for (int i = 0; i < 20000; ++i) log.append(kLine1).append(i % 2 ? "\r\n" : "\n");
  const std::string plain = ConvertedCsv(log);
  StageFixture f;
  WriteFile(f.File("access.log"), Gzipped(log));
  ConvertLogToCsv(f.db_, f.context_);
  EXPECT_EQ(f.report_.log_entries, 20000);
  EXPECT_TRUE(ReadFile(f.File(kCsvFileName)) == plain);
}

TEST(ConvertLogToCsvTest, DamagedOrCutGzipFailsNamingTheFile) {
  const std::string gzipped = Gzipped(std::string(kLine1) + "\n" + kLine2 + "\n");
  std::string damaged = gzipped;
  damaged[12] = static_cast<char>(damaged[12] ^ 0x55);
  const std::pair<std::string, std::string> cases[] = {
      {gzipped.substr(0, gzipped.size() - 10), "the gzip data ends too early"},
      {damaged, ""},  // in zlib's words
  };
  for (const auto& [bytes, cause] : cases) {
    StageFixture f;
    WriteFile(f.File("access.log.1.gz"), bytes);
    f.context_.log_files = {f.File("access.log.1.gz")};
    const std::string expected = f.File("access.log.1.gz").string() + ": cannot read: " + cause;
    try {
      ConvertLogToCsv(f.db_, f.context_);
      ADD_FAILURE() << "no error for " << expected;
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kFileRead);
      EXPECT_TRUE(std::string_view(error.what()).starts_with(expected)) << error.what();
    }
  }
}

// `member` (as Gzipped makes it) with a file name in its header, `total` bytes long in all.
std::string WithNameToLength(std::string member, size_t total) {
  member[3] = static_cast<char>(member[3] | 0x08);  // FNAME: a zero-ended name after the header
  member.insert(10, std::string(total - member.size() - 1, 'n') + '\0');
  return member;
}

// As gzip -d does: the members before bytes that are not gzip data are read, and those bytes
// noted (zero bytes, a device's padding, are not).
TEST(ConvertLogToCsvTest, BytesAfterTheLastGzipMemberAreLeftOutAndNotedUnlessZeros) {
  const std::string first = Gzipped(std::string(kLine1) + "\n");
  const std::string second = Gzipped(std::string(kLine2) + "\n");
  const struct {
    const char* name;
    std::string bytes;
    bool noted;
  } kCases[] = {
      {"garbage", first + second + "garbage\n", true},
      {"one byte of the signature", first + second + "\x1f", true},
      {"zeros, then garbage", first + second + std::string(3000, '\0') + "x", true},
      {"zeros", first + second + std::string(3000, '\0'), false},
      // The next member's signature split between two blocks of the reader.
      {"signature across blocks", WithNameToLength(first, kReadBlockSize - 1) + second, false},
  };
  for (const auto& c : kCases) {
    StageFixture f;
    WriteFile(f.File("access.log.1.gz"), c.bytes);
    f.context_.log_files = {f.File("access.log.1.gz"), f.File("access.log.1.gz")};
    ConvertLogToCsv(f.db_, f.context_);
    EXPECT_EQ(ReadFile(f.File(kCsvFileName)), std::string(kCsv) + kCsv) << c.name;
    EXPECT_EQ(f.report_.gzip_trailing_garbage,
              c.noted ? std::vector<std::string>{f.File("access.log.1.gz").string()}
                      : std::vector<std::string>{})
        << c.name;
  }
}

// What the stage leaves that anyone sees.
struct StageOutcome {
  std::string csv;
  std::vector<std::string> events;
  RunReport report;
  int prepare_calls = 0;
};

// Runs the stage over `files` (name, bytes; read in that order). `look_up_first` turns the host
// names option on for the stage's first question only: the stage then goes through access.tmp,
// yet no host is replaced, so both ways must give the same.
StageOutcome ConvertFiles(const std::vector<std::pair<std::string, std::string>>& files,
                          const std::string& charset, bool look_up_first) {
  StageFixture f(charset);
  FakeNameResolution names(std::map<std::string, std::string>{});
  f.context_.name_resolution = &names;
  f.context_.resolve_host_names = [look_up_first, asked = 0]() mutable {
    return look_up_first && asked++ == 0;
  };
  for (const auto& [name, bytes] : files) {
    WriteFile(f.File(name), bytes);
    f.context_.log_files.push_back(f.File(name));
  }
  ConvertLogToCsv(f.db_, f.context_);
  EXPECT_FALSE(std::filesystem::exists(f.File(kTmpFileName)));
  StageOutcome outcome{ReadFile(f.File(kCsvFileName)), f.progress_.events(), f.report_,
                       names.prepare_calls()};
  // The directory differs between the runs; the names given to messages keep only the file.
  std::string& first_file = outcome.report.log_lines.first_file;
  first_file = std::filesystem::path(first_file).filename().string();
  for (SkippedEntries::Run& run : outcome.report.log_lines.runs) {
    run.first_file = std::filesystem::path(run.first_file).filename().string();
  }
  return outcome;
}

void ExpectSameOutcome(const StageOutcome& streamed, const StageOutcome& through_tmp,
                       const std::string& what) {
  EXPECT_EQ(streamed.prepare_calls, 0) << what;
  EXPECT_EQ(through_tmp.prepare_calls, 1) << what;
  EXPECT_TRUE(streamed.csv == through_tmp.csv) << what;
  EXPECT_TRUE(streamed.events == through_tmp.events) << what;
  EXPECT_EQ(streamed.report.log_entries, through_tmp.report.log_entries) << what;
  EXPECT_EQ(streamed.report.address_entries, through_tmp.report.address_entries) << what;
  ExpectSameSkipped(streamed.report.log_lines, through_tmp.report.log_lines, what);
}

// Lines of every kind, each ended at random by CR LF, CR, LF or LF CR; before them a line whose
// CR LF falls across the reader's first block boundary, and lines at the length bound, one of
// them made too long by its leading spaces.
std::string AwkwardLog(unsigned seed, std::string_view entry) {
  const std::string_view cut = " - - [10/Oct/2000:13:5";  // a line the conversion skips
  std::string log(kReadBlockSize - 1 - cut.size(), 'x');
  log.append(cut).append("\r\n");
  log.append(kMaxLineBytes, 'y').append("\n");
  log.append(kMaxLineBytes + 1, 'y').append("\r");
  log.append("  ").append(kMaxLineBytes - 1, 'y').append("\n");
  std::mt19937 random(seed);
  const std::string_view kinds[] = {entry,        kLine2, kUncut, "", "   ", "  leading spaces",
                                    "\"\" - - [", entry};
  const std::string_view ends[] = {"\r\n", "\r", "\n", "\n\r"};
  for (int i = 0; i < 20000; ++i) {
    log.append(kinds[random() % std::size(kinds)]).append(ends[random() % std::size(ends)]);
  }
  return log;
}

TEST(ConvertLogToCsvTest, StreamedConversionEqualsTheOneThroughTheWorkFile) {
  const std::string euc_entry =
      "\xa5\xdb\xa5\xb9\xa5\xc8 - \xa5\xdb [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 "
      "5 \"-\" \"a\xff\"";
  const std::string log = AwkwardLog(1, kLine1), other = AwkwardLog(2, kLine1);
  const struct {
    const char* what;
    std::string charset;
    std::vector<std::pair<std::string, std::string>> files;
  } kCases[] = {
      {"one awkward log", "UTF-8", {{"access.log", log}}},
      {"several logs, gzip among them, one without an end at its end",
       "UTF-8",
       {{"a.log", log + "  tail without end"},
        {"b.gz", Gzipped(other)},
        {"c.log", std::string(kLine1) + "\r"},
        {"a2.log", log}}},
      {"EUC-JP", "EUC-JP", {{"access.log", AwkwardLog(3, euc_entry)}}},
      {"spaces and ends only", "UTF-8", {{"access.log", "  \r\n\r\r\n   \n \n\r"}}},
      {"empty", "UTF-8", {{"access.log", ""}}},
  };
  for (const auto& c : kCases) {
    ExpectSameOutcome(ConvertFiles(c.files, c.charset, false),
                      ConvertFiles(c.files, c.charset, true), c.what);
  }
}

}  // namespace
}  // namespace movrel
