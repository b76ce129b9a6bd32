// A domain's hosts are one range of the summary's revhost index, as stage 6 takes them: from the
// domain's reversed labels followed by "." up to the same with its final "." raised to "/". Most
// domains have no host that only robots visited: one step in the small index of such hosts
// (hostsummary_robots) tells. The others are asked for a host with an entry that is no robot's,
// which stops at the first.
#include "report/robot_domains.h"

#include <string>

#include "base/ascii.h"
#include "store/robot_agents.h"
#include "store/settings.h"

namespace movrel {
namespace {

constexpr char kRange[] =
    "select 1 from hostsummary where revhost >= ?1 collate nocase and revhost < ?2 collate nocase";

// `domain`'s labels from the right, lowered, each followed by ".".
std::string HostPrefix(std::string_view domain) {
  std::string prefix;
  prefix.reserve(domain.size() + 1);
  size_t end = domain.size();
  while (true) {
    const size_t dot = end == 0 ? std::string_view::npos : domain.rfind('.', end - 1);
    const size_t begin = dot == std::string_view::npos ? 0 : dot + 1;
    prefix.append(domain.substr(begin, end - begin)).push_back('.');
    if (dot == std::string_view::npos) break;
    end = dot;
  }
  return AsciiLower(prefix);
}

}  // namespace

bool HidesRobots(Database& db) { return HasSetting(db, kRobotsSetting, kRobotsHideValue); }

RobotOnlyDomains::RobotOnlyDomains(Database& db)
    : query_(db, std::string("select case when not exists (") + kRange +
                     " and humanhits = 0 and hits > 0) then 0 else not exists (" + kRange +
                     " and humanhits > 0) end") {}

bool RobotOnlyDomains::Of(std::string_view domain) {
  if (domain.empty()) return false;
  const std::string prefix = HostPrefix(domain);
  std::string bound = prefix;
  bound.back() = '/';
  query_.Bind({std::string_view(prefix), std::string_view(bound)});
  const bool only = query_.Step() && query_.Integer(0) != 0;
  query_.Reset();
  return only;
}

}  // namespace movrel
