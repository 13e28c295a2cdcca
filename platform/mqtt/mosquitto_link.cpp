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
#include <cstdint>
#include <cstring>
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

#include "platform/mqtt/socket_wait.hpp"
#include "platform/user_file.hpp"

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
// Far more than any bundle of CA certificates.
constexpr std::uintmax_t kMaxCaFile = 16 * 1024 * 1024;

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
      stop(std::chrono::duration<double>(kLongestPause).count());
    }
  }

  void hand_over(MqttHandover handover) override {
    {
      std::lock_guard lock(mutex_);
      next_ = std::move(handover);
    }
    wait_.wake();
  }

  bool stop(double seconds) override {
    std::unique_lock lock(mutex_);
    stopping_ = true;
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
  std::map<std::string, std::string> sent_;  // topic to payload, this connection
  std::set<std::string> to_clear_;
  std::string refusal_;     // the broker's answer to the last connect
  std::string last_error_;  // the library's last error line
  std::string said_;        // the last line reported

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
    leave();
    std::lock_guard lock(mutex_);
    finished_ = true;
    finished_cv_.notify_all();
  }

  void take(MqttHandover handover) {
    if (!connection_ || !(handover.connection == *connection_)) {
      const bool same_broker = connection_ && connection_->host == handover.connection.host &&
                               connection_->port == handover.connection.port;
      if (!same_broker) to_clear_.clear();
      close(true);
      connection_ = std::move(handover.connection);
      next_attempt_ = Clock::now();
      pause_ = kFirstPause;
    }
    to_clear_.insert(handover.cleared.begin(), handover.cleared.end());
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
    mosquitto_log_callback_set(mosq_, [](mosquitto*, void* self, int level, const char* text) {
      if (level == MOSQ_LOG_ERR && text) static_cast<MosquittoLink*>(self)->last_error_ = text;
    });
    int rc = mosquitto_will_set(mosq_, c.status_topic.c_str(), 7, "offline", 0, true);
    if (rc == MOSQ_ERR_SUCCESS && !c.username.empty()) {
      rc = mosquitto_username_pw_set(mosq_, c.username.c_str(),
                                     c.password.empty() ? nullptr : c.password.c_str());
    }
    if (rc == MOSQ_ERR_SUCCESS && c.tls) {
      if (c.ca_file.empty()) {
        rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
      } else {
        const std::string ca = c.ca_file.string();
        // The library would wait in open() on a FIFO, and read any size.
        if (const auto problem = user_file_problem(c.ca_file, kMaxCaFile); !problem.empty()) {
          fail("cannot connect to " + broker() + ": the CA file " + ca + " " + problem);
          return;
        }
        rc = mosquitto_tls_set(mosq_, ca.c_str(), nullptr, nullptr, nullptr, nullptr);
      }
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
    say("connected to " + broker());
  }

  std::string reason(int rc) const {
    if ((rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE) && !last_error_.empty())
      return "TLS: " + last_error_;
    return error_text(rc);
  }

  // Publishes what the broker doesn't hold yet: the cleared topics, then
  // every message whose payload it hasn't had on this connection.
  void send_changes() {
    for (auto it = to_clear_.begin(); it != to_clear_.end();) {
      if (!publish(*it, "")) return;
      sent_.erase(*it);
      it = to_clear_.erase(it);
    }
    for (const auto& m : retained_) {
      const auto found = sent_.find(m.topic);
      if (found != sent_.end() && found->second == m.payload) continue;
      if (!publish(m.topic, m.payload)) return;
      sent_[m.topic] = m.payload;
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
    if (ready) rc = mosquitto_loop_read(mosq_, 1);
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

  // Ends the connection; said properly when `offline` and still connected.
  void close(bool offline) {
    if (!mosq_) return;
    if (offline && connected_) {
      const std::string& status = connection_->status_topic;
      mosquitto_publish(mosq_, nullptr, status.c_str(), 7, "offline", 0, true);
      mosquitto_disconnect(mosq_);
      // Out within a second, or not at all: the will says the same.
      const auto until = Clock::now() + 1s;
      while (mosquitto_socket(mosq_) >= 0 && mosquitto_want_write(mosq_) && Clock::now() < until) {
        wait_.wait(mosquitto_socket(mosq_), true, milliseconds_until(until));
        if (mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS) break;
      }
    }
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    connected_ = false;
    sent_.clear();
  }

  void leave() { close(true); }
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
