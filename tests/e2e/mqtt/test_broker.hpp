#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness/bus_harness.hpp"

struct mosquitto;

namespace tolvek::testing {

// A free TCP port on 127.0.0.1 (free when asked).
int free_port();

// Debian's mosquitto broker on 127.0.0.1, with a password file of its own
// and nothing kept across restarts. With `tls`, the listener uses these
// PEM files.
struct BrokerTls {
  std::filesystem::path ca, certificate, key;
};

class TestBroker {
 public:
  static constexpr const char* kUser = "tray";
  static constexpr const char* kPassword = "pass-W0rd-9";

  explicit TestBroker(std::optional<BrokerTls> tls = std::nullopt);
  ~TestBroker();
  TestBroker(const TestBroker&) = delete;
  TestBroker& operator=(const TestBroker&) = delete;

  int port() const { return port_; }
  // Starts it (again, on the same port) and waits until it listens.
  void start();
  void stop();
  // The broker's log, which names every client that connects.
  std::string log() const;

 private:
  TempDir dir_;
  int port_;
  std::optional<BrokerTls> tls_;
  pid_t pid_ = -1;
};

// A client of the test's own that takes every message under "#", retained
// ones included, as Home Assistant would.
class TopicWatch {
 public:
  TopicWatch(int port, std::optional<std::filesystem::path> ca = std::nullopt);
  ~TopicWatch();
  TopicWatch(const TopicWatch&) = delete;
  TopicWatch& operator=(const TopicWatch&) = delete;

  // The latest payload of each topic ("" once cleared).
  std::map<std::string, std::string> latest() const;
  std::optional<std::string> latest(const std::string& topic) const;
  // Every payload that came for `topic`, in order.
  std::vector<std::string> history(const std::string& topic) const;
  // Publishes a retained message, as another client (an earlier version)
  // would have left it.
  void publish_retained(const std::string& topic, const std::string& payload);
  // Publishes a message as it comes (QoS 0), not retained unless asked.
  void publish(const std::string& topic, const std::string& payload, bool retain = false);

 private:
  mosquitto* client_ = nullptr;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> messages_;
};

// A TCP listener that accepts connections and never says a word.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  int port() const { return port_; }
  int accepted() const;

 private:
  int socket_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<int> clients_;
};

// Runs openssl: a CA, and a server certificate it signs for `name` (a DNS
// name, or an IP address) in `dir`.
BrokerTls make_certificates(const std::filesystem::path& dir, const std::string& name);

}  // namespace tolvek::testing
