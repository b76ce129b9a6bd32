// The figures of the entries one writer stores, gathered per host in memory and added to the host
// summary with one upsert per host, instead of a trigger's upsert per entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/database.h"

namespace movrel {

// Lives inside the writer's transaction: made right after it begins (it turns the summary's
// triggers off), Write() right before the commit (it writes the figures and turns the triggers
// on again). Should the transaction roll back instead, the rollback restores the triggers and
// the summary alike.
class HostFigures {
 public:
  explicit HostFigures(Database& db);
  HostFigures(const HostFigures&) = delete;
  HostFigures& operator=(const HostFigures&) = delete;

  // One entry that the writer has just stored, with its remotehost and logtime as stored.
  void Add(std::string_view host, std::string_view logtime);
  // Adds every host's figures to the summary and creates the triggers again.
  void Write();

  // More distinct hosts than this are written out early, so that memory stays bounded when a
  // log holds a great many addresses.
  static constexpr size_t kMaxHostsHeld = 50'000;

 private:
  struct Figures {
    int64_t hits = 0;
    std::string firsttime, lasttime;
  };
  // Finds a host by its view, without making a string of it first.
  struct HostHash {
    using is_transparent = void;
    size_t operator()(std::string_view host) const { return std::hash<std::string_view>{}(host); }
  };
  void Flush();

  Database& db_;
  std::unordered_map<std::string, Figures, HostHash, std::equal_to<>> hosts_;
};

}  // namespace movrel
