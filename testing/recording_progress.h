// A Progress for tests: every call is kept as one short text, in order, so a test can assert on
// the exact sequence the stages produce ("item.max=5", "item.value=1", "status=...", "yield").
#pragma once

#include <string>
#include <vector>

#include "base/progress.h"

namespace movrel {

class RecordingProgress : public Progress {
 public:
  void SetStepMin(int64_t v) override { Add("step.min=" + std::to_string(v)); }
  void SetStepMax(int64_t v) override { Add("step.max=" + std::to_string(v)); }
  void SetStepValue(int64_t v) override { Add("step.value=" + std::to_string(v)); }
  void SetItemMin(int64_t v) override { Add("item.min=" + std::to_string(v)); }
  void SetItemMax(int64_t v) override { Add("item.max=" + std::to_string(v)); }
  void SetItemValue(int64_t v) override { Add("item.value=" + std::to_string(v)); }
  void SetStatus(std::string_view text) override { Add("status=" + std::string(text)); }
  void Yield() override { Add("yield"); }

  const std::vector<std::string>& events() const { return events_; }
  // The events that begin with `prefix`, in order.
  std::vector<std::string> With(std::string_view prefix) const;
  void Clear() { events_.clear(); }

 private:
  void Add(std::string event) { events_.push_back(std::move(event)); }

  std::vector<std::string> events_;
};

}  // namespace movrel
