// What the environment and the clock functions share inside the layer.
#pragma once

namespace qvp {

// Calls every clock listener (AddClockListener) on this thread, outside any clock lock.
void NotifyClockListeners();

}  // namespace qvp
