// What both traffic simulations share to spread requests over the period and to merge their
// visits into one time-ordered log.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvbench {

// A visit waiting for its next request in the merge heap.
struct HeapEntry {
  int64_t time;
  uint64_t seq;
  uint32_t slot;
};

// Min-heap order on (time, seq); keys are unique, so every heap implementation pops alike.
inline bool Later(const HeapEntry& a, const HeapEntry& b) {
  return a.time != b.time ? a.time > b.time : a.seq > b.seq;
}

// Splits `total` over `weights` in proportion, exactly, front to back.
inline void Apportion(uint64_t total, const uint64_t* weights, size_t n, uint64_t* out) {
  uint64_t weightLeft = 0;
  for (size_t i = 0; i < n; ++i) weightLeft += weights[i];
  for (size_t i = 0; i < n; ++i) {
    out[i] = weightLeft ? static_cast<uint64_t>(static_cast<unsigned __int128>(total) * weights[i] / weightLeft) : 0;
    total -= out[i];
    weightLeft -= weights[i];
  }
}

}  // namespace qvbench
