#pragma once

// Test builds may run the monitor's clock faster so that stories spanning
// several scanner intervals take seconds (tests/e2e); the program is always
// built at 1.
#ifndef TOLVEK_TIME_SCALE
#define TOLVEK_TIME_SCALE 1
#endif

namespace tolvek {

inline constexpr double kTimeScale = TOLVEK_TIME_SCALE;
static_assert(kTimeScale >= 1, "the monitor's clock may only run faster");

}  // namespace tolvek
