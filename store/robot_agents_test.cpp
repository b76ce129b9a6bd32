/*
 * Judges the same agents by four routes and expects one answer: HumanEntrySql, the SQL function,
 * RobotAgents and RobotAgentMemo. The agents are stored once, while robottoken is refilled for
 * each token set. One query compares the two SQL forms, then a loop compares the program's
 * matching with the SQL row by row.
 */
#include "store/robot_agents.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace movrel {
namespace {

// The program's matching, its SQL function and the triggers' SQL decide alike, for every kind of value an owner's
// edits may leave in useragent, and for tokens of one byte, capitals and the agent's end.
TEST(RobotAgentsTest, MatchesAsTheTriggersSqlDoes) {
  TempDir dir;
  Database db = Database::Create(dir / "t.db");
  db.Execute(kRobotTokenTable);
  // The column has no type, so numbers, blobs and nulls are kept as they are given.
  db.Execute("create table accesslog (useragent)");
  // The built-in lower() folds ASCII letters only: with the token é, 'Été' matches by its last
  // letter and 'ÉTÉ' does not.
  const std::vector<std::string> token_sets[] = {
      TokensInEffect(BuiltInRobotTokens()), {"x"}, {"Bot", "zz"}, {"bot/", "é"}, {}};
  const char* const agents[] = {
      "'Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)'",
      "'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/122.0'",
      "'GOOGLEBOT'", "'Mozilla/5.0 (compatible; Yahoo! Slurp)'", "'yahoo!slurp'", "'-'", "''",
      "'googlebo'", "'xgooglebot'", "'Mail.RU_Bot/2.0'", "'ia_archive'", "'BOT/1'", "'bot'",
      "'Été'", "'ÉTÉ'", "null", "12", "x'476f6f676c65626f74'", "'zZ'"};
  for (const char* agent : agents) {
    db.Execute(std::string("insert into accesslog values (") + agent + ")");
  }
  for (const std::vector<std::string>& tokens : token_sets) {
    db.Execute("delete from robottoken");
    for (const std::string& token : tokens) {
      Statement insert(db, "insert into robottoken values (?)");
      insert.Bind({std::string_view(token)});
      insert.Step();
    }
    // Made anew for each set and only after its tokens are stored, since these objects read
    // robottoken once.
    const RobotAgents robots = StoredRobotAgents(db);
    RobotAgentMemo memo(robots);
    const HumanAgentFunction function(db);
    // IS NOT counts a null on one side as a difference, where <> would pass over it.
    EXPECT_EQ(db.QueryInteger("select count(*) from accesslog where movrel_human_agent(useragent)"
                              " is not " +
                              HumanEntrySql("accesslog")),
              0);
    for (RecordSet rows(db, "select cast(useragent as text), " + HumanEntrySql("accesslog") +
                                ", quote(useragent) from accesslog");
         !rows.Eof(); rows.MoveNext()) {
      const bool human = rows.IsNull(0) || !robots.Matches(rows.Text(0));
      EXPECT_EQ(human, rows.Integer(1) != 0)
          << rows.Text(2) << " with " << tokens.size() << " tokens";
      if (!rows.IsNull(0)) {
        EXPECT_EQ(memo.Matches(rows.Text(0)), !human) << rows.Text(2);
      }
    }
  }
}

}  // namespace
}  // namespace movrel
