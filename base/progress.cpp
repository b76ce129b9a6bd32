// The bar patterns every stage shares.
#include "base/progress.h"

namespace movrel {

void StartItemBar(Progress& progress, int64_t max) {
  progress.SetItemMin(0);
  progress.SetItemMax(max);
  progress.SetItemValue(0);
}

void ResetItemBar(Progress& progress) { StartItemBar(progress, 100); }

void EndItemLoop(Progress& progress) {
  progress.SetStatus("");
  ResetItemBar(progress);
}

void StartStepBar(Progress& progress, int64_t max) {
  progress.SetStepMin(0);
  progress.SetStepMax(max);
  progress.SetStepValue(0);
}

void ResetStepBar(Progress& progress) { StartStepBar(progress, 100); }

}  // namespace movrel
