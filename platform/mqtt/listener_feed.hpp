#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mqtt_link.hpp"

struct mosquitto;

namespace tolvek::platform {

// Bigger payloads are not passed to the listener: no sensor says this much.
inline constexpr std::size_t kMaxHeardPayload = 64 * 1024;
// The most topic filters held for the listener: what it learns comes from
// other publishers, so its wishes are bounded here too.
inline constexpr std::size_t kMaxListenerFilters = 1024;

// The listener's side of the MQTT link: the topic filters the connection
// holds for it (its filters() and wanted() together, changed by the
// difference only) and the messages it is passed. The link's thread alone
// uses it; `client` is null while there is no connection.
class ListenerFeed {
 public:
  using Say = std::function<void(const std::string& line)>;
  explicit ListenerFeed(Say say) : say_(std::move(say)) {}

  // Another listener (another pointer; null: none) replaces the one there
  // is: what it doesn't want is unsubscribed at once.
  void set(mosquitto* client, std::shared_ptr<MqttListener> listener);
  // A new connection holds nothing yet but `reserved`, the link's own
  // filters (never unsubscribed here): subscribes to everything wanted.
  void connected(mosquitto* client, std::vector<std::string> reserved);
  // The connection ended, with every subscription of it.
  void disconnected() { subscribed_.clear(); }
  // A message heard under the subscriptions, other than the computers' own
  // topics: passed on unless too big or under no filter of this listener
  // (one the last listener asked for, still on its way).
  // `topic` ends with a NUL, as the library's topics do.
  void heard(mosquitto* client, const char* topic, std::string_view payload, bool retained);
  // Unsubscribes everything, on the way out; how many requests went out.
  int unsubscribe_all(mosquitto* client);

  // The filters held on this connection.
  const std::set<std::string, std::less<>>& subscribed() const { return subscribed_; }
  // Messages not passed on for their size.
  std::uint64_t too_big() const { return too_big_; }

 private:
  // Subscribes and unsubscribes so that the connection holds what the
  // listener wants now.
  void follow(mosquitto* client);
  bool under_filters(const char* topic) const;

  Say say_;
  std::shared_ptr<MqttListener> listener_;
  std::vector<std::string> filters_;  // the listener's, fixed for its life
  std::vector<std::string> wanted_;   // what it last said it wanted
  std::set<std::string, std::less<>> subscribed_;
  std::vector<std::string> reserved_;
  std::uint64_t too_big_ = 0;
  bool said_too_many_ = false;
};

}  // namespace tolvek::platform
