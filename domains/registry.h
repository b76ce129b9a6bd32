// Stage 5: domains of domaintmp not yet in the registry domain are added to it.
#pragma once

#include <string>
#include <string_view>

#include "base/stage.h"
#include "store/database.h"

namespace movrel {

// `text` with & < > " ' written as &amp; &lt; &gt; &quot; &#39;; every other byte unchanged.
std::string EscapeMarkup(std::string_view text);

// The link address and link text a new registry row gets: "http://www." + domain + "/" and
// "www." + domain, or "http://" + domain + "/" and the domain itself when it already begins
// with "www.". The domain is escaped for markup since it comes from outside input.
std::string LinkAddress(std::string_view domain);
std::string LinkTitle(std::string_view domain);

// Stage 5: adds one registry row for every distinct domain of domaintmp that no registry row
// holds, in ascending order, with the default visit times and an empty comment. Registered rows
// are never changed, so an owner's addr, title and comment stay as they are.
void RegisterNewDomains(Database& db, StageContext& context);

}  // namespace movrel
