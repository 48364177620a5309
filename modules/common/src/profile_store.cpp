/*
 * Holds one mutex, built on first use and shared by every caller.
 */
#include "profile_store.h"

namespace qvmod {

std::recursive_mutex& ProfileArrayLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace qvmod
