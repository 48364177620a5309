// What both traffic simulations share to spread requests over the period and to merge their
// visits into one time-ordered log.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "log_format.h"
#include "rng.h"

namespace qvbench {

// The visits waiting for their next request, earliest first; visits due at the same second
// in the order they were queued, so every heap implementation gives the same log.
class VisitQueue {
 public:
  void Push(int64_t time, uint32_t slot) {
    heap_.push_back({time, seq_++, slot});
    std::push_heap(heap_.begin(), heap_.end(), Later);
  }
  // The slot of the earliest visit, taken off the queue.
  uint32_t Pop() {
    std::pop_heap(heap_.begin(), heap_.end(), Later);
    const uint32_t slot = heap_.back().slot;
    heap_.pop_back();
    return slot;
  }
  bool Empty() const { return heap_.empty(); }
  // The time of the earliest visit; the queue must not be empty.
  int64_t NextTime() const { return heap_.front().time; }

 private:
  struct Entry {
    int64_t time;
    uint64_t seq;
    uint32_t slot;
  };
  static bool Later(const Entry& a, const Entry& b) { return a.time != b.time ? a.time > b.time : a.seq > b.seq; }
  std::vector<Entry> heap_;
  uint64_t seq_ = 0;
};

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

// The lines of each day of the period: in proportion to the weekday's weight, each day's
// weight drawn 85-115 %; every day gets one line first when there are enough lines.
inline std::vector<uint64_t> PlanLinesPerDay(uint64_t lines, uint32_t days, int64_t startDay,
                                             const uint64_t (&weekdayWeight)[7], Rng& rng) {
  std::vector<uint64_t> weights(days), perDay(days);
  for (uint32_t d = 0; d < days; ++d) {
    const uint64_t jitter = 85 + rng.Below(31);
    weights[d] = weekdayWeight[WeekdayFromDays(startDay + d)] * jitter;
  }
  const uint64_t floor = lines >= days ? 1 : 0;
  Apportion(lines - floor * days, weights.data(), days, perDay.data());
  for (uint64_t& n : perDay) n += floor;
  return perDay;
}

// The lines of one day by hour: in proportion to the hour's weight, drawn 80-120 %.
inline void PlanLinesPerHour(uint64_t lines, const uint64_t (&hourWeight)[24], Rng& rng, uint64_t (&perHour)[24]) {
  uint64_t weights[24];
  for (int h = 0; h < 24; ++h) {
    const uint64_t jitter = 80 + rng.Below(41);
    weights[h] = hourWeight[h] * jitter;
  }
  Apportion(lines, weights, 24, perHour);
}

// Visits under way, kept in slots that finished visits leave to new ones.
template <class Visit>
class VisitPool {
 public:
  // A free slot holding a fresh Visit.
  uint32_t Take() {
    uint32_t slot;
    if (free_.empty()) {
      slot = static_cast<uint32_t>(slots_.size());
      slots_.emplace_back();
    } else {
      slot = free_.back();
      free_.pop_back();
    }
    slots_[slot] = Visit{};
    return slot;
  }
  void Release(uint32_t slot) { free_.push_back(slot); }
  Visit& operator[](uint32_t slot) { return slots_[slot]; }

 private:
  std::vector<Visit> slots_;
  std::vector<uint32_t> free_;
};

}  // namespace qvbench
