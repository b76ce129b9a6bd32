// The entry point every fuzz target defines: libFuzzer calls it with each generated input, and
// without libFuzzer the replay driver calls it once per seed file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace movrel::fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A property that failed: abort, which libFuzzer records as a finding with its input.
inline void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace movrel::fuzz
