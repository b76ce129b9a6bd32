#include "base/stage.h"

#include <algorithm>
#include <thread>

namespace movrel {

int DefaultWorkerThreads() {
  int spare = static_cast<int>(std::thread::hardware_concurrency()) - 1;
  return std::clamp(spare, 0, 3);
}

}  // namespace movrel
