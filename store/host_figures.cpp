#include "store/host_figures.h"

#include "store/host_summary.h"

namespace movrel {

HostFigures::HostFigures(Database& db) : db_(db) { DropHostSummaryTriggers(db_); }

void HostFigures::Add(std::string_view host, std::string_view logtime) {
  auto at = hosts_.find(host);
  if (at == hosts_.end()) {
    at = hosts_.emplace(std::string(host), Figures{0, std::string(logtime), std::string(logtime)})
             .first;
  }
  Figures& figures = at->second;
  if (logtime < figures.firsttime) {
    figures.firsttime = logtime;
  } else if (logtime > figures.lasttime) {
    figures.lasttime = logtime;
  }
  ++figures.hits;
  if (hosts_.size() > kMaxHostsHeld) Flush();
}

void HostFigures::Write() {
  Flush();
  CreateHostSummaryTriggers(db_);
}

void HostFigures::Flush() {
  Statement upsert(db_, kAddToHostSummary);
  for (const auto& [host, figures] : hosts_) {
    upsert.BindBorrowed({std::string_view(host), figures.hits, std::string_view(figures.firsttime),
                         std::string_view(figures.lasttime)});
    upsert.Step();
    upsert.Reset();
  }
  hosts_.clear();
}

}  // namespace movrel
