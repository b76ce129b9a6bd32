// The bar patterns every stage and the driver share.
#include "base/progress.h"

namespace movrel {
namespace {

void SetItemBar(Progress& progress, int64_t max) {
  progress.SetItemMin(0);
  progress.SetItemMax(max);
  progress.SetItemValue(0);
}

}  // namespace

void ResetItemBar(Progress& progress) { SetItemBar(progress, 100); }

void StartStepBar(Progress& progress, int64_t max) {
  progress.SetStepMin(0);
  progress.SetStepMax(max);
  progress.SetStepValue(0);
}

void ResetStepBar(Progress& progress) { StartStepBar(progress, 100); }

ItemLoop::ItemLoop(Progress& progress, int64_t count) : progress_(progress) {
  SetItemBar(progress, count + 1);
}

ItemLoop ItemLoop::CountedLater(Progress& progress) {
  ResetItemBar(progress);
  return ItemLoop(progress);
}

void ItemLoop::End() {
  progress_.SetStatus("");
  ResetItemBar(progress_);
}

}  // namespace movrel
