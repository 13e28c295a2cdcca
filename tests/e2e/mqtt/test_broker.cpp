/*
 * Runs a real mosquitto broker and the small clients and listeners that the MQTT tests need, with
 * the commands' output going to log files in the test's folder. Child processes go through one
 * spawn path: short commands are waited for at once, while the broker's pid is kept until it is
 * stopped. The broker keeps one port and one configuration file for its whole life, so it can be
 * stopped and started again with clients still pointing at it. Messages and accepted connections
 * arrive on background threads, so what they collect is read under a mutex.
 */
#include "tests/e2e/mqtt/test_broker.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace tolvek::testing {

namespace {

using namespace std::chrono_literals;

// Port 0 asks the kernel to pick a free port when the address is bound, which free_port and
// SilentListener rely on. Port and address are stored in network byte order.
sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Probes by making a real connection and closing it at once, so a true result means something
// accepted on that port at that moment.
bool listening(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  const bool ok = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

// Takes the arguments by value because argv needs writable char pointers into strings that stay
// alive until posix_spawnp returns. The program is looked up on the PATH, and the caller must wait
// for the returned pid.
pid_t spawn(std::vector<std::string> args, const std::filesystem::path& output) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Must follow the open action: file actions run in the order they were added, so stderr copies
  // the stdout that already points at the log.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// Gives the exit code, or -1 when the command was ended by a signal, so callers can treat any
// non-zero value as failure.
int run(std::vector<std::string> args, const std::filesystem::path& output) {
  const pid_t pid = spawn(std::move(args), output);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names the account in the broker's configuration. Mosquitto started as root switches to its own
// account unless told otherwise, and that account might not be able to read the test's folder.
std::string user_name() {
  const passwd* entry = getpwuid(getuid());
  return entry ? entry->pw_name : "root";
}

}  // namespace

// Binds port 0, reads back the number the kernel chose, and closes the socket without ever
// listening, so that the broker can bind the same number.
int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  close(s);
  return ntohs(address.sin_port);
}

// The port is chosen once here and written into the configuration, so a later stop and start comes
// back on the same port.
TestBroker::TestBroker(std::optional<BrokerTls> tls) : port_(free_port()), tls_(std::move(tls)) {
  const auto passwords = dir_.path() / "passwords";
  if (run({"mosquitto_passwd", "-b", "-c", passwords.string(), kUser, kPassword},
          dir_.path() / "passwd.log") != 0) {
    throw std::runtime_error("mosquitto_passwd failed: " + read_file(dir_.path() / "passwd.log"));
  }
  std::string config = "listener " + std::to_string(port_) + " 127.0.0.1\n" +
                       "allow_anonymous false\n" + "password_file " + passwords.string() + "\n" +
                       "persistence false\n" + "user " + user_name() + "\n" + "log_dest file " +
                       (dir_.path() / "broker.log").string() + "\n" + "log_type all\n";
  // These lines follow the listener line, so they turn that same listener into a TLS one; no plain
  // listener remains beside it.
  if (tls_) {
    config += "cafile " + tls_->ca.string() + "\ncertfile " + tls_->certificate.string() +
              "\nkeyfile " + tls_->key.string() + "\n";
  }
  write_file(dir_.path() / "mosquitto.conf", config);
  start();
}

TestBroker::~TestBroker() {
  stop();
}

void TestBroker::start() {
  pid_ = spawn({"mosquitto", "-c", (dir_.path() / "mosquitto.conf").string()},
               dir_.path() / "stdout.log");
  if (!eventually([&] { return listening(port_); }, 20s)) {
    throw std::runtime_error("the broker does not listen: " +
                             read_file(dir_.path() / "stdout.log"));
  }
}

// Waits for the process to end before returning, so its port is released before start is called
// again. Setting pid_ to -1 makes a second call do nothing, as when a test stops the broker and
// the destructor follows.
void TestBroker::stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::string TestBroker::log() const {
  return read_file(dir_.path() / "broker.log");
}

TopicWatch::TopicWatch(int port, std::optional<std::filesystem::path> ca) {
  mosquitto_lib_init();
  // With no id given, the library makes one up, which requires a clean session. The last argument
  // is what the message callback gets back as its self pointer.
  client_ = mosquitto_new(nullptr, true, this);
  mosquitto_username_pw_set(client_, TestBroker::kUser, TestBroker::kPassword);
  if (ca) {
    mosquitto_tls_set(client_, ca->c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_tls_insecure_set(client_, true);
  }
  // Subscribing on each successful connection, not once, brings the subscription back after the
  // broker restarts, since a clean session keeps none.
  mosquitto_connect_callback_set(client_, [](mosquitto* m, void*, int rc) {
    if (rc == 0) mosquitto_subscribe(m, nullptr, "#", 0);
  });
  // Runs on the library's network thread, hence the lock. The payload has no terminating zero, so
  // its length is passed; a cleared topic arrives with length 0 and is stored as "".
  mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
    auto* watch = static_cast<TopicWatch*>(self);
    std::lock_guard lock(watch->mutex_);
    watch->messages_[m->topic].emplace_back(static_cast<const char*>(m->payload),
                                            static_cast<std::size_t>(m->payloadlen));
  });
  mosquitto_connect(client_, "127.0.0.1", port, 60);
  mosquitto_loop_start(client_);
}

TopicWatch::~TopicWatch() {
  // The order matters: the unforced loop stop waits for the network thread, which ends because of
  // the disconnect, and only then can the client be destroyed with no callback still using this
  // object.
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  mosquitto_destroy(client_);
}

std::map<std::string, std::string> TopicWatch::latest() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> out;
  // A topic enters the map together with its first payload under the same lock, so back() never
  // meets an empty vector.
  for (const auto& [topic, payloads] : messages_) out[topic] = payloads.back();
  return out;
}

std::optional<std::string> TopicWatch::latest(const std::string& topic) const {
  std::lock_guard lock(mutex_);
  const auto found = messages_.find(topic);
  if (found == messages_.end()) return std::nullopt;
  return found->second.back();
}

std::vector<std::string> TopicWatch::history(const std::string& topic) const {
  std::lock_guard lock(mutex_);
  const auto found = messages_.find(topic);
  return found == messages_.end() ? std::vector<std::string>{} : found->second;
}

void TopicWatch::publish_retained(const std::string& topic, const std::string& payload) {
  mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                    payload.data(), 1, true);
}

void TopicWatch::publish(const std::string& topic, const std::string& payload, bool retain) {
  mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                    payload.data(), 0, retain);
}

SilentListener::SilentListener() {
  socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  listen(socket_, 8);
  socklen_t size = sizeof address;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  // Accepted sockets are kept open without being read or answered, so a client sees a connection
  // that stands but stays silent. A failing accept ends the thread.
  thread_ = std::thread([this] {
    while (true) {
      const int client = accept(socket_, nullptr, nullptr);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      clients_.push_back(client);
    }
  });
}

SilentListener::~SilentListener() {
  // The shutdown wakes the thread blocked in accept. After the join nothing else touches clients_,
  // so the loop below needs no lock.
  shutdown(socket_, SHUT_RDWR);
  close(socket_);
  thread_.join();
  for (const int client : clients_) close(client);
}

int SilentListener::accepted() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(clients_.size());
}

BrokerTls make_certificates(const std::filesystem::path& dir, const std::string& name) {
  const auto log = dir / "openssl.log";
  const auto path = [&](const char* file) { return (dir / file).string(); };
  const bool ip = name.find_first_not_of("0123456789.") == std::string::npos;
  write_file(dir / "server.ext",
             "subjectAltName = " + std::string(ip ? "IP:" : "DNS:") + name + "\n");
  // Each step uses files from those before it: first the CA, then the server's key and request,
  // then the signed certificate. The alternative name goes in through the extension file at
  // signing, and the keys are left unencrypted so that no command asks for a passphrase.
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
       "/CN=Tolvek test CA", "-keyout", path("ca.key"), "-out", path("ca.pem")},
      {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout",
       path("server.key"), "-out", path("server.csr")},
      {"openssl", "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey",
       path("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", path("server.ext"), "-out",
       path("server.pem")},
  };
  for (const auto& step : steps) {
    if (run(step, log) != 0) throw std::runtime_error("openssl failed: " + read_file(log));
  }
  return {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

}  // namespace tolvek::testing
