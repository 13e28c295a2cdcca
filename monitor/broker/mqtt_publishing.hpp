#pragma once

#include <string>

namespace tolvek {

// Once per monitor cycle after a successful reload: with [MQTT] broker set,
// hands the MQTT link this cycle's picture (new states only when `fresh`:
// the data file brought new bytes), starting the link first; without it,
// ends a link that runs. Never waits for the network and never throws.
void publish_readings(bool fresh);

// Once the monitor has ended: says "offline" and ends the link. False when
// its thread was stuck and left behind: the program must then end without
// running static destructors.
bool stop_publishing();

}  // namespace tolvek
