// The MQTT link: one thread of ours makes every libmosquitto call and runs
// the library's network loop step by step (read, write, keepalive) around
// our own wait, so we see every error, pace the reconnects ourselves and
// wake at once for a new handover or for the way out.
#include "platform/mqtt/mosquitto_link.hpp"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mqtt/client_options.hpp"
#include "platform/mqtt/listener_feed.hpp"
#include "platform/mqtt/shared_sensors.hpp"
#include "platform/mqtt/socket_wait.hpp"

namespace tolvek::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The first pause after a failed connect, doubled after each further one.
constexpr auto kFirstPause = 1s;
constexpr auto kLongestPause = 60s;
// A broker that accepts the connection but doesn't answer it is given up
// on after this long.
constexpr auto kAnswerTime = 15s;
constexpr int kKeepAliveSeconds = 60;
// Packets read in one step at most. The library reads one packet a call
// (max_packets only counts once QoS 1 and 2 messages wait), so a burst is
// read in batches, and a handover or the way out waits for one batch at
// most whatever the broker sends.
constexpr int kReadBatch = 64;

int milliseconds_until(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 60'000));
}

std::string error_text(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  if (rc == MOSQ_ERR_EAI) return "no such host name";
  std::string text = mosquitto_strerror(rc);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

class MosquittoLink final : public MqttLink {
 public:
  explicit MosquittoLink(MqttReport report) : report_(std::move(report)) {
    thread_ = std::thread([this] { run(); });
  }

  ~MosquittoLink() override {
    if (thread_.joinable()) {
      // Only reached without stop(): wait as long as a stuck call may take.
      stop(std::chrono::duration<double>(kLongestPause).count(), MqttExit::offline);
    }
  }

  void hand_over(MqttHandover handover) override {
    {
      std::lock_guard lock(mutex_);
      merge_handover(next_, std::move(handover));
    }
    wait_.wake();
  }

  bool stop(double seconds, MqttExit exit) override {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    exit_ = exit;
    wait_.wake();
    const bool ended = finished_cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                                             [this] { return finished_; });
    lock.unlock();
    if (!thread_.joinable()) return ended;
    if (ended) {
      thread_.join();
    } else {
      thread_.detach();
    }
    return ended;
  }

 private:
  // --- shared with the other threads
  MqttReport report_;
  std::mutex mutex_;
  std::condition_variable finished_cv_;
  std::optional<MqttHandover> next_;
  bool stopping_ = false;
  MqttExit exit_ = MqttExit::offline;
  bool finished_ = false;
  SocketWait wait_;
  std::thread thread_;

  // --- the link's thread alone
  mosquitto* mosq_ = nullptr;
  std::optional<MqttConnection> connection_;
  bool connected_ = false;
  Clock::time_point answer_by_{};
  Clock::time_point next_attempt_{};
  Clock::duration pause_ = kFirstPause;
  std::vector<MqttMessage> retained_;
  std::map<std::string, std::string> sent_;      // topic to payload, this connection
  std::map<std::string, std::string> to_clear_;  // topic to its sensor's id
  // What the other computers say, as heard on this connection; known once
  // the broker has passed on what it retains (our own list comes back to
  // us after that), or after kAnswerTime when it never does.
  OtherComputers others_;
  bool others_known_ = false;
  Clock::time_point others_known_by_{};
  ListenerFeed feed_{[this](const std::string& line) { say(line); }};
  // The last handover's: false while the link only reads.
  bool publishing_ = true;
  std::function<std::vector<std::string>(std::string_view)> sensor_topics_;
  // What the broker retains of this computer, as heard on this connection:
  // its list (and the ids in it) and its status. Reading only, these are
  // cleared once what the broker retains has been passed on.
  bool own_list_held_ = false;
  std::vector<std::string> own_list_;
  bool own_status_held_ = false;
  bool own_list_planned_ = false;  // its sensors' topics are in to_clear_
  int unsubscribed_ = 0;           // confirmed by the broker, on the way out
  std::string refusal_;            // the broker's answer to the last connect
  std::string last_error_;         // the library's last error line
  std::string said_;               // the last line reported

  std::string broker() const { return connection_->host + ":" + std::to_string(connection_->port); }

  void say(const std::string& line) {
    if (line == said_) return;
    said_ = line;
    if (report_) report_(line);
  }

  void run() {
    while (true) {
      std::optional<MqttHandover> handover;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        handover.swap(next_);
      }
      if (handover) take(std::move(*handover));
      if (!mosq_ && connection_ && Clock::now() >= next_attempt_) connect();
      if (connected_) send_changes();
      step();
    }
    MqttExit exit;
    {
      std::lock_guard lock(mutex_);
      exit = exit_;
    }
    if (exit == MqttExit::withdrawn) withdraw();
    close(true);
    std::lock_guard lock(mutex_);
    finished_ = true;
    finished_cv_.notify_all();
  }

  void take(MqttHandover handover) {
    sensor_topics_ = std::move(handover.sensor_topics);
    const bool same_broker = connection_ && connection_->host == handover.connection.host &&
                             connection_->port == handover.connection.port;
    if (same_broker && publishing_ && !handover.publish) {
      // Reading only from now on: what this computer published goes, as on
      // a withdrawn exit, and the connection made with a will is left.
      withdraw();
      close(true);
      next_attempt_ = Clock::now();
      pause_ = kFirstPause;
    } else if (same_broker && !publishing_ && handover.publish) {
      // Publishing again: a connection of its own, with the will.
      close(true);
      next_attempt_ = Clock::now();
      pause_ = kFirstPause;
    }
    publishing_ = handover.publish;
    if (!connection_ || !(handover.connection == *connection_)) {
      if (!same_broker) to_clear_.clear();
      // Once per broker: on the same one it was cleared, or still waits to be.
      const bool old_status_known =
          same_broker && connection_->old_status_topic == handover.connection.old_status_topic;
      close(true);
      connection_ = std::move(handover.connection);
      next_attempt_ = Clock::now();
      pause_ = kFirstPause;
      const std::string& old_status = connection_->old_status_topic;
      if (!old_status_known && !old_status.empty() && old_status != connection_->status_topic) {
        to_clear_.emplace(old_status, std::string());
      }
    }
    feed_.set(connected_ ? mosq_ : nullptr, std::move(handover.listener));
    for (auto& c : handover.cleared) to_clear_[std::move(c.topic)] = std::move(c.sensor);
    if (!publishing_) handover.retained.clear();
    for (const auto& m : handover.retained) to_clear_.erase(m.topic);
    retained_ = std::move(handover.retained);
  }

  void connect() {
    const MqttConnection& c = *connection_;
    refusal_.clear();
    last_error_.clear();
    mosq_ = mosquitto_new(c.client_id.c_str(), true, this);
    if (!mosq_) {
      fail("cannot set up the connection: out of memory");
      return;
    }
    mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int rc) {
      static_cast<MosquittoLink*>(self)->on_connect(rc);
    });
    mosquitto_unsubscribe_callback_set(mosq_, [](mosquitto*, void* self, int) {
      ++static_cast<MosquittoLink*>(self)->unsubscribed_;
    });
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
      static_cast<MosquittoLink*>(self)->on_message(*m);
    });
    mosquitto_log_callback_set(mosq_, [](mosquitto*, void* self, int level, const char* text) {
      if (level == MOSQ_LOG_ERR && text) static_cast<MosquittoLink*>(self)->last_error_ = text;
    });
    std::string problem;
    int rc = set_client_options(mosq_, c, publishing_, problem);
    if (!problem.empty()) {
      fail("cannot connect to " + broker() + ": " + problem);
      return;
    }
    if (rc == MOSQ_ERR_SUCCESS) {
      rc = mosquitto_connect_async(mosq_, c.host.c_str(), c.port, kKeepAliveSeconds);
    }
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_CONN_PENDING) {
      fail("cannot connect to " + broker() + ": " + reason(rc));
      return;
    }
    answer_by_ = Clock::now() + kAnswerTime;
  }

  void on_connect(int rc) {
    if (rc != 0) {
      // "Connection Refused: not authorised." as "not authorised".
      std::string_view text = mosquitto_connack_string(rc);
      if (const auto colon = text.find(": "); colon != std::string_view::npos)
        text.remove_prefix(colon + 2);
      if (text.ends_with('.')) text.remove_suffix(1);
      refusal_ = text;
      return;
    }
    connected_ = true;
    pause_ = kFirstPause;
    sent_.clear();
    others_ = {};
    others_known_ = false;
    others_known_by_ = Clock::now() + kAnswerTime;
    own_list_held_ = own_status_held_ = own_list_planned_ = false;
    own_list_.clear();
    std::vector<std::string> computers;
    for (const char* what : {"/+/status", "/+/sensors"}) {
      computers.push_back(connection_->prefix + what);
      mosquitto_subscribe(mosq_, nullptr, computers.back().c_str(), 0);
    }
    feed_.connected(mosq_, std::move(computers));
    if (!publishing_) {
      // Comes back after everything the broker retains under the
      // subscriptions, as our list does when we publish; not retained, it
      // leaves nothing, and says truly that we publish no sensor.
      const std::string list = own_topic("sensors");
      mosquitto_publish(mosq_, nullptr, list.c_str(), 2, "[]", 0, false);
    }
    say("connected to " + broker());
  }

  std::string own_topic(const char* what) const {
    return connection_->prefix + "/" + connection_->name + "/" + what;
  }

  void on_message(const mosquitto_message& m) {
    if (!m.topic || m.payloadlen < 0) return;
    const std::string_view topic = m.topic;
    const std::string_view payload(static_cast<const char*>(m.payload),
                                   m.payload ? static_cast<std::size_t>(m.payloadlen) : 0);
    const auto which = computer_topic(connection_->prefix, topic);
    if (!which) {
      feed_.heard(mosq_, m.topic, payload, m.retain);
      return;
    }
    if (which->name == connection_->name) take_own(*which, payload, m.retain);
    take_computer_message(others_, connection_->prefix, connection_->name, topic, payload);
  }

  void take_own(const ComputerTopic& which, std::string_view payload, bool retained) {
    if (!which.sensors) {
      if (retained) own_status_held_ = !payload.empty();
    } else if (retained) {
      own_list_held_ = !payload.empty();
      own_list_ = read_sensor_list(payload).value_or(std::vector<std::string>{});
    } else {
      // Our own list passed on live (not as retained) comes after
      // everything the broker retained under the subscriptions.
      others_known_ = true;
    }
  }

  bool others_known() {
    if (!others_known_ && Clock::now() >= others_known_by_) others_known_ = true;
    return others_known_;
  }

  // A clear of a sensor's topic waits while another computer online
  // publishes that sensor, or may do so for all we know yet.
  bool clear_waits(const std::string& sensor) {
    if (sensor.empty()) return false;
    return !others_known() || listed_elsewhere(others_, sensor);
  }

  std::string reason(int rc) const {
    if ((rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE) && !last_error_.empty())
      return "TLS: " + last_error_;
    return error_text(rc);
  }

  // Publishes what the broker doesn't hold yet: the cleared topics, then
  // every message whose payload it hasn't had on this connection.
  void send_changes() {
    if (!publishing_) {
      clear_as_reader();
      return;
    }
    for (auto it = to_clear_.begin(); it != to_clear_.end();) {
      if (clear_waits(it->second)) {
        ++it;
        continue;
      }
      if (!publish(it->first, "")) return;
      sent_.erase(it->first);
      it = to_clear_.erase(it);
    }
    for (const auto& m : retained_) {
      const auto found = sent_.find(m.topic);
      if (found != sent_.end() && found->second == m.payload) continue;
      if (!publish(m.topic, m.payload)) return;
      sent_[m.topic] = m.payload;
    }
  }

  // Reading only: once the broker has passed on what it retains, clears
  // what this computer's list there says it published (the sensors' topics
  // by the usual rule), then its own topics: those handed over as cleared
  // (its status config), its list once no sensor of it waits, its status.
  void clear_as_reader() {
    if (!others_known()) return;
    if (!own_list_planned_) {
      own_list_planned_ = true;
      for (const auto& id : own_list_) {
        if (!sensor_topics_) break;
        for (auto& topic : sensor_topics_(id)) to_clear_.emplace(std::move(topic), id);
      }
    }
    bool sensors_wait = false;
    for (const auto& topic : clears_due(to_clear_, others_, true, sensors_wait)) {
      if (!publish(topic, "")) return;
      to_clear_.erase(topic);
    }
    if (own_list_held_ && !sensors_wait) {
      if (!publish(own_topic("sensors"), "")) return;
      own_list_held_ = false;
    }
    if (own_status_held_) {
      if (!publish(connection_->status_topic, "")) return;
      own_status_held_ = false;
    }
  }

  bool publish(const std::string& topic, const std::string& payload) {
    const int rc = mosquitto_publish(mosq_, nullptr, topic.c_str(),
                                     static_cast<int>(payload.size()), payload.data(), 0, true);
    if (rc == MOSQ_ERR_SUCCESS) return true;
    if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST) {
      lost(rc);
    } else {
      // This one message can't go (a topic the broker can't take); the
      // others still can.
      say("cannot publish to " + topic + ": " + error_text(rc));
      sent_[topic] = payload;
      return true;
    }
    return false;
  }

  // Waits for the socket, a handover or the next timer, then lets the
  // library read, write and keep the connection alive.
  void step() {
    int timeout = -1;
    int socket = -1;
    bool write = false;
    if (mosq_) {
      socket = mosquitto_socket(mosq_);
      write = mosquitto_want_write(mosq_);
      // Often enough for the keepalive's ping to go out in time.
      timeout = connected_ ? kKeepAliveSeconds * 1000 / 4 : milliseconds_until(answer_by_);
    } else if (connection_) {
      timeout = milliseconds_until(next_attempt_);
    }
    const bool ready = wait_.wait(socket, write, timeout);
    if (!mosq_) return;
    int rc = MOSQ_ERR_SUCCESS;
    for (int read = 0; ready && rc == MOSQ_ERR_SUCCESS && read < kReadBatch; ++read) {
      if (read > 0 && !wait_.wait(mosquitto_socket(mosq_), false, 0)) break;
      rc = mosquitto_loop_read(mosq_, 1);
    }
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(mosq_)) rc = mosquitto_loop_write(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
      lost(rc);
    } else if (!connected_ && Clock::now() >= answer_by_) {
      fail("cannot connect to " + broker() + ": no answer within " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kAnswerTime).count()) +
           " s");
    }
  }

  void lost(int rc) {
    if (!refusal_.empty()) {
      fail(broker() + " refused the connection: " + refusal_);
    } else if (connected_) {
      const std::string why = rc == MOSQ_ERR_CONN_LOST ? "" : " (" + reason(rc) + ")";
      fail("connection to " + broker() + " lost" + why + "; trying again");
    } else {
      fail("cannot connect to " + broker() + ": " + reason(rc));
    }
  }

  // Ends the connection and tries again after a pause that doubles.
  void fail(const std::string& line) {
    say(line);
    close(false);
    next_attempt_ = Clock::now() + pause_;
    pause_ = std::min<Clock::duration>(pause_ * 2, kLongestPause);
  }

  // Ends the subscriptions, waiting (a second at most) for the broker to
  // confirm, and so for it to have taken everything we sent before. The
  // library closes the socket as soon as it has written the DISCONNECT; a
  // message the broker is still passing to us then makes it see a broken
  // connection, drop what it hasn't read yet and send the will, "offline",
  // over a status just cleared. False when the connection ended.
  bool stop_listening() {
    unsubscribed_ = 0;
    int asked = 0;
    for (const char* what : {"/+/status", "/+/sensors"}) {
      const std::string filter = connection_->prefix + what;
      if (mosquitto_unsubscribe(mosq_, nullptr, filter.c_str()) == MOSQ_ERR_SUCCESS) ++asked;
    }
    // The listener's too: a filter of it may match what we clear.
    asked += feed_.unsubscribe_all(mosq_);
    const auto until = Clock::now() + 1s;
    while (unsubscribed_ < asked && Clock::now() < until) {
      const bool ready = wait_.wait(mosquitto_socket(mosq_), mosquitto_want_write(mosq_),
                                    milliseconds_until(until));
      int rc = ready ? mosquitto_loop_read(mosq_, 1) : MOSQ_ERR_SUCCESS;
      if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(mosq_))
        rc = mosquitto_loop_write(mosq_, 1);
      if (rc != MOSQ_ERR_SUCCESS) {
        lost(rc);
        return false;
      }
    }
    return true;
  }

  // Says goodbye: what is queued goes out within a second, or not at all
  // (the will says "offline" then).
  void disconnect() {
    mosquitto_disconnect(mosq_);
    const auto until = Clock::now() + 1s;
    while (mosquitto_socket(mosq_) >= 0 && mosquitto_want_write(mosq_) && Clock::now() < until) {
      wait_.wait(mosquitto_socket(mosq_), true, milliseconds_until(until));
      if (mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS) break;
    }
  }

  // Ends the connection; said properly when `offline` and still connected
  // (with "offline" at the status while publishing).
  void close(bool offline) {
    if (!mosq_) return;
    if (offline && connected_) {
      const std::string& status = connection_->status_topic;
      if (publishing_) mosquitto_publish(mosq_, nullptr, status.c_str(), 7, "offline", 0, true);
      disconnect();
    }
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    connected_ = false;
    sent_.clear();
    feed_.disconnected();
  }

  // Publishing turned off: clears what this computer published, the
  // sensors' topics by the same rule as ever, its own ones last. Its status
  // then says nothing, rather than "offline". What can't be cleared now (a
  // sensor another computer still publishes, no connection) stays to clear.
  void withdraw() {
    for (auto it = retained_.rbegin(); it != retained_.rend(); ++it) {
      to_clear_[it->topic] = it->sensor;
    }
    retained_.clear();
    if (!connected_) return;
    bool sensors_wait = false;
    for (const auto& topic : clears_due(to_clear_, others_, others_known(), sensors_wait)) {
      if (topic == connection_->status_topic) continue;
      if (!publish(topic, "")) return;
      to_clear_.erase(topic);
    }
    if ((publishing_ || own_status_held_) && !publish(connection_->status_topic, "")) return;
    to_clear_.erase(connection_->status_topic);
    if (!stop_listening()) return;
    disconnect();
    connected_ = false;
  }
};

}  // namespace

std::unique_ptr<MqttLink> make_mosquitto_link(MqttReport report) {
  static const int init = mosquitto_lib_init();
  if (init != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("the MQTT library cannot start: " + error_text(init));
  }
  return std::make_unique<MosquittoLink>(std::move(report));
}

}  // namespace tolvek::platform
