// The domains that only robots visit: every stored entry of the domain's hosts is a robot's by
// its user agent (store/robot_agents.h), and there is at least one. The owner's setting 'robots'
// = 'hide' keeps them off the page; their rows and figures stay as they are.
#pragma once

#include <string_view>

#include "store/database.h"

namespace movrel {

// Whether the owner's settings keep robot-only domains off the page.
bool HidesRobots(Database& db);

// Asks the host summary, through its index on revhost, one domain at a time.
class RobotOnlyDomains {
 public:
  explicit RobotOnlyDomains(Database& db);
  // Whether the hosts of `domain` (its own name and the names below it, letter case ignored)
  // hold entries, and none but robots'.
  bool Of(std::string_view domain);

 private:
  Statement query_;
};

}  // namespace movrel
