#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mqtt_link.hpp"

namespace tolvek::platform {

// What the other computers publishing under one prefix say of themselves:
// whether they are online, and the ids of the sensors they publish. Two
// computers may publish one sensor; its topics are cleared only when no
// other computer online still lists it.
struct OtherComputers {
  struct Computer {
    bool online = false;
    std::set<std::string, std::less<>> sensors;
  };
  std::map<std::string, Computer, std::less<>> by_name;
};

// Bounds on what other computers may make us keep.
inline constexpr std::size_t kMaxOtherComputers = 256;
inline constexpr std::size_t kMaxListedSensors = 1024;

// The computer name in PREFIX/NAME/status or PREFIX/NAME/sensors, with
// which of the two it is; std::nullopt for any other topic.
struct ComputerTopic {
  std::string_view name;
  bool sensors = false;  // PREFIX/NAME/sensors, else PREFIX/NAME/status
};
std::optional<ComputerTopic> computer_topic(std::string_view prefix, std::string_view topic);

// The ids of a sensors list payload (a JSON array of strings of letters,
// digits, "_" and "-"); std::nullopt when it is anything else.
std::optional<std::vector<std::string>> read_sensor_list(std::string_view payload);

// Takes a message from another computer; `own` is ours, whose messages are
// not taken. An empty payload (a cleared topic) forgets what it said. True
// when it changed what is known.
bool take_computer_message(OtherComputers& others, std::string_view prefix, std::string_view own,
                           std::string_view topic, std::string_view payload);

// True while another computer that is online lists `sensor`.
bool listed_elsewhere(const OtherComputers& others, std::string_view sensor);

// The topics of `to_clear` (each with its sensor's id; empty: this
// computer's own) that may be cleared now, in the order to clear them: the
// sensors' topics that no other computer online lists (none before what
// the others say is `known`), then this computer's own. `sensors_wait`
// says whether a sensor's topic is left for later.
std::vector<std::string> clears_due(const std::map<std::string, std::string>& to_clear,
                                    const OtherComputers& others, bool known, bool& sensors_wait);

// A handover that comes while `pending` still waits for the link's thread
// (stuck in a name lookup, say) replaces it, but the clears it asked for
// are kept unless the new one publishes those topics again: a clear lost
// there would leave a sensor's device in Home Assistant for good. Clears
// meant for another broker are dropped with it.
void merge_handover(std::optional<MqttHandover>& pending, MqttHandover next);

}  // namespace tolvek::platform
