#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek::platform {

// One retained message, sent with QoS 0. An empty payload clears the topic.
struct MqttMessage {
  std::string topic;
  std::string payload;
  // The id of the sensor whose topic this is; empty for this computer's own
  // topics. Other computers may publish the same sensor: its topics are
  // cleared only while no other computer online lists it.
  std::string sensor = {};

  bool operator==(const MqttMessage&) const = default;
};

// A topic to clear, and the sensor it belongs to (as MqttMessage::sensor).
struct MqttClear {
  std::string topic;
  std::string sensor = {};

  bool operator==(const MqttClear&) const = default;
};

// How to reach the broker and who we are there. A change of any of these
// makes a new connection.
struct MqttConnection {
  std::string host;
  int port = 1883;
  std::string username;  // empty: none
  std::string password;  // empty: none; never written anywhere
  bool tls = false;
  std::filesystem::path ca_file;  // empty: the system's CA certificates
  std::string client_id;          // the connection's, which need not name the computer
  // "online" while connected, "offline" as the last will and on the way out.
  std::string status_topic;
  // Where an earlier version said the same (its name for this computer and
  // home): cleared once on this broker after a connect, so nothing is left
  // there saying "offline" for ever. Empty, or the status topic: none.
  std::string old_status_topic;
  // The computers publishing under `prefix` say PREFIX/NAME/status and list
  // the ids of their sensors at PREFIX/NAME/sensors; `name` is this
  // computer's NAME, the same at every start.
  std::string prefix;
  std::string name;

  bool operator==(const MqttConnection&) const = default;
};

// What the program reads from the broker. The link subscribes to
// `filters()` and `wanted()` after each connect (QoS 0; and drops those a
// new listener no longer has), and passes every message heard under them,
// other than the computers' own topics (PREFIX/+/status, PREFIX/+/sensors),
// to `heard`; a payload over 64 KiB is dropped. Called on the link's thread
// alone, so `heard` must never wait; an exception it throws is reported and
// the message dropped.
class MqttListener {
 public:
  virtual ~MqttListener() = default;
  // Topic filters, fixed for the listener's life.
  virtual std::vector<std::string> filters() const = 0;
  virtual void heard(std::string_view topic, std::string_view payload, bool retained) = 0;
  // Topics learnt from what was heard (the state topics of sensors announced
  // through discovery): the link asks after each heard() and keeps its
  // subscriptions equal to filters() and wanted() together.
  virtual std::vector<std::string> wanted() const { return {}; }
};

// What the monitor hands over once per cycle: everything the broker should
// hold from this computer now (in the order to send it after a connect),
// and the topics of earlier handovers that must be cleared.
struct MqttHandover {
  MqttConnection connection;
  std::vector<MqttMessage> retained;
  std::vector<MqttClear> cleared;
  // Who reads from the broker; none: nothing is subscribed but the
  // computers' own topics.
  std::shared_ptr<MqttListener> listener = {};
  // False: the link only reads. This computer leaves nothing on the broker
  // (no status, no will, no list; `retained` is not sent) and, once the
  // broker has passed on what it retains, clears what its list there
  // (PREFIX/NAME/sensors, from an earlier run) says it published: each
  // listed sensor's topics as `sensor_topics` names them (by the usual rule:
  // not while another computer online lists it), then this computer's own
  // topics, which the handover names in `cleared` with an empty `sensor`
  // (its status config: the link doesn't know the discovery prefix), then
  // its list and its status. To learn when the retained messages are
  // through, it sends "[]" to its list, not retained, once per connect.
  // Turned off while publishing, it clears as MqttExit::withdrawn does and
  // connects again without the will; turned on, it connects again with it.
  bool publish = true;
  std::function<std::vector<std::string>(std::string_view sensor)> sensor_topics = {};
};

// How the link leaves the broker.
enum class MqttExit {
  offline,    // "offline" at the status; everything else stays for next time
  withdrawn,  // publishing turned off: this computer's topics are cleared
};

// The connection to the broker, with a thread of its own that makes every
// call of the MQTT library, the connect and the name lookup included, so
// that no broker can delay the monitor or the event loop.
class MqttLink {
 public:
  virtual ~MqttLink() = default;

  // Any thread; never waits. Sends what changed since the last handover,
  // and everything after each connect; replaces a handover not yet sent,
  // keeping the clears it asked for.
  virtual void hand_over(MqttHandover handover) = 0;

  // Leaves as `exit` says (while connected), disconnects and ends the
  // thread, waiting at most `seconds`. False when the thread is stuck in a call that won't return
  // (a name lookup, a connect) and was left behind: the process must then
  // end without running static destructors under it.
  virtual bool stop(double seconds, MqttExit exit) = 0;
};

// Where the link says what happens to the connection: one line per change.
using MqttReport = std::function<void(const std::string& line)>;

// Starts the link; on Linux this loads the MQTT module, so nothing of the
// library is mapped before a broker is set. nullptr, with `problem` saying
// why and what to do, when it can't.
std::unique_ptr<MqttLink> start_mqtt_link(MqttReport report, std::string& problem);

// The computer's name on the network; empty when it has none.
std::string host_name();

// This computer's key for this program alone: 32 hex digits, the same at
// every start, from a keyed hash of the system's machine id (which never
// leaves this function), so computers cloned from one image can be told
// apart without publishing what identifies them elsewhere. Empty where the
// system has no machine id.
std::string machine_key();

// The first line of the password file `path`, without its line end.
// std::nullopt, with `problem` set, when it can't be read or (on Linux) when
// its group or others may read or write it.
std::optional<std::string> read_password_file(const std::filesystem::path& path,
                                              std::string& problem);

}  // namespace tolvek::platform
