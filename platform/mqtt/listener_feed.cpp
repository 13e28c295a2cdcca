/*
 * Keeps the connection's subscriptions in step with what the current listener wants, and passes it
 * the messages that match them. A new listener, a new connection and a message that changes the
 * listener's wishes each lead to follow(), which compares those wishes with `subscribed_` and
 * sends the broker only the difference. What the listener throws is caught here and becomes a
 * report line.
 */
#include "platform/mqtt/listener_feed.hpp"

#include <mosquitto.h>

#include <algorithm>
#include <exception>

namespace tolvek::platform {

namespace {

// A topic in a report line: anyone may publish one, of any length.
std::string shown(std::string_view topic) {
  constexpr std::size_t kLongest = 120;
  std::string out(topic.substr(0, kLongest));
  for (char& c : out) {
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
    // and turn into '?'.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return topic.size() > kLongest ? out + "..." : out;
}

}  // namespace

void ListenerFeed::set(mosquitto* client, std::shared_ptr<MqttListener> listener) {
  if (listener == listener_) return;
  listener_ = std::move(listener);
  // Emptied before the new listener is asked, so that if it throws, the old one's filters don't
  // live on and follow() drops them.
  filters_.clear();
  wanted_.clear();
  if (listener_) {
    try {
      filters_ = listener_->filters();
      wanted_ = listener_->wanted();
    } catch (const std::exception& e) {
      say_(std::string("cannot tell what to read from the broker: ") + e.what());
    } catch (...) {
      say_("cannot tell what to read from the broker");
    }
  }
  if (client) follow(client);
}

void ListenerFeed::connected(mosquitto* client, std::vector<std::string> reserved) {
  // Forgotten first, or follow() would take the last connection's filters as still held and not
  // ask for them again.
  subscribed_.clear();
  reserved_ = std::move(reserved);
  follow(client);
}

void ListenerFeed::heard(mosquitto* client, const char* topic, std::string_view payload,
                         bool retained) {
  if (!listener_ || !under_filters(topic)) return;
  if (payload.size() > kMaxHeardPayload) {
    if (++too_big_ == 1) {
      say_("messages over 64 KiB are not read (the first: " + std::to_string(payload.size()) +
           " bytes at " + shown(topic) + ")");
    }
    // Passed on as saying nothing, so that what the topic said before
    // doesn't stand for it.
    payload = {};
  }
  try {
    listener_->heard(topic, payload, retained);
    auto wanted = listener_->wanted();
    if (wanted == wanted_) return;
    wanted_ = std::move(wanted);
  } catch (const std::exception& e) {
    say_("cannot read " + shown(topic) + ": " + e.what());
    return;
  } catch (...) {
    say_("cannot read " + shown(topic));
    return;
  }
  follow(client);
}

int ListenerFeed::unsubscribe_all(mosquitto* client) {
  int asked = 0;
  for (const auto& filter : subscribed_) {
    if (mosquitto_unsubscribe(client, nullptr, filter.c_str()) == MOSQ_ERR_SUCCESS) ++asked;
  }
  subscribed_.clear();
  return asked;
}

void ListenerFeed::follow(mosquitto* client) {
  // Its fixed filters first: they are what it reads by.
  std::set<std::string, std::less<>> wanted;
  std::size_t asked = 0;
  for (const auto* list : {&filters_, &wanted_}) {
    for (const auto& filter : *list) {
      // The link holds these itself. Were one in `subscribed_` too, dropping it later would end
      // the link's own subscription.
      if (std::find(reserved_.begin(), reserved_.end(), filter) != reserved_.end()) continue;
      ++asked;
      // With 1000 fixed filters and 100 others wanted, all different, the last 76 wanted ones are
      // left out.
      if (wanted.size() < kMaxListenerFilters) wanted.insert(filter);
    }
  }
  if (asked > kMaxListenerFilters && !said_too_many_) {
    say_("reading " + std::to_string(kMaxListenerFilters) + " topic filters of the " +
         std::to_string(asked) + " asked for");
    said_too_many_ = true;
  }
  for (auto it = subscribed_.begin(); it != subscribed_.end();) {
    if (wanted.contains(*it)) {
      ++it;
      continue;
    }
    mosquitto_unsubscribe(client, nullptr, it->c_str());
    it = subscribed_.erase(it);
  }
  for (const auto& filter : wanted) {
    if (subscribed_.contains(filter)) continue;
    // Kept as held even when refused, so it is said once, not after every
    // message.
    subscribed_.insert(filter);
    if (mosquitto_sub_topic_check(filter.c_str()) != MOSQ_ERR_SUCCESS) {
      say_("cannot subscribe to \"" + shown(filter) + "\": not a topic filter");
      continue;
    }
    const int rc = mosquitto_subscribe(client, nullptr, filter.c_str(), 0);
    // Without a connection there is nothing to report here: connected() starts over with an empty
    // set.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
      say_("cannot subscribe to \"" + shown(filter) + "\": " + mosquitto_strerror(rc));
    }
  }
}

bool ListenerFeed::under_filters(const char* topic) const {
  return std::any_of(subscribed_.begin(), subscribed_.end(), [topic](const std::string& filter) {
    bool match = false;
    // A malformed filter kept in `subscribed_` gives an error here, which counts as no match.
    return mosquitto_topic_matches_sub(filter.c_str(), topic, &match) == MOSQ_ERR_SUCCESS && match;
  });
}

}  // namespace tolvek::platform
