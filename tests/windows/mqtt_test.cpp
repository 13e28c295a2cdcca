// Tolvek_tray.exe publishing to Debian's broker on the machine that runs
// Wine (started by mqtt_broker.sh), read with the same library, built in.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/windows/wide_text.hpp"
#include "test_support.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;

// The broker's folder, from the command line.
fs::path broker_dir;

// Nothing is trimmed, so the user and password files must hold no line ending. A missing file
// reads as empty text, on which the port's std::stoi throws.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode keeps each \r\n as written; text mode would add another \r.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every topic's latest payload, retained ones included, as Home Assistant
// reads them.
class TopicWatch {
 public:
  // The library keeps this pointer for its callbacks, so the object must stay where it is. The
  // callbacks are set before connecting, so that the broker's answer finds them in place.
  TopicWatch(int port, const std::string& user, const std::string& password) {
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
    // Subscribes only once the broker has accepted the login. If it refuses, no messages arrive
    // and the waits below have nothing to find.
    mosquitto_connect_callback_set(client_, [](mosquitto* m, void*, int rc) {
      if (rc == 0) mosquitto_subscribe(m, nullptr, "#", 0);
    });
    // The payload isn't null-terminated, so its length is passed along. An empty payload, which
    // clears a retained topic, is stored as empty text and the entry stays.
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      static_cast<TopicWatch*>(self)->latest_[m->topic] = std::string(
          static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
    });
    // Success means that the connection was made, not that the login was accepted; that answer
    // arrives later, inside mosquitto_loop.
    connected_ = mosquitto_connect(client_, "127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS;
  }
  ~TopicWatch() {
    mosquitto_disconnect(client_);
    mosquitto_destroy(client_);
  }
  bool connected() const { return connected_; }

  // Runs the client (this library has no thread of its own) until `done`.
  bool wait_for(const std::function<bool(const std::map<std::string, std::string>&)>& done) {
    // Callbacks run inside mosquitto_loop on this same thread, so latest_ needs no lock. Each turn
    // waits up to 100 ms for traffic before the condition is tested.
    return wait_until([&] {
      mosquitto_loop(client_, 100, 1);
      return done(latest_);
    });
  }

 private:
  mosquitto* client_ = nullptr;
  bool connected_ = false;
  // Lasts from one wait to the next, so a later condition also sees what came earlier.
  std::map<std::string, std::string> latest_;
};

TEST(TrayProgram, PublishesToTheBroker) {
  const int port = std::stoi(read_file(broker_dir / "port"));
  const std::string user = read_file(broker_dir / "user");
  const std::string password = read_file(broker_dir / "password");

  const fs::path bin = program_folder();
  const ScratchFolder scratch(L"mqtt");
  const fs::path home = scratch.path() / L"home";
  const fs::path work = scratch.path() / L"work";
  fs::create_directories(home);
  fs::create_directories(work);
  for (const wchar_t* icon : {L"grey", L"green", L"greenyellow", L"yellow", L"orange", L"red"}) {
    fs::copy_file(bin / (std::wstring(icon) + L".png"), work / (std::wstring(icon) + L".png"));
  }
  // It writes two sensors: one at 1500 ppm and one keyed "Küche ° 温" at
  // 650 ppm with a flat battery.
  fs::copy_file(bin / L"smoke_scanner.exe", work / L"Tolvek_scanner.exe");
  // The line ending is deliberate: the login works only if the program drops it from the password.
  write_file(home / L"mqtt-password", password + "\r\n");
  write_file(home / L"Tolvek_settings.ini",
             "[MQTT]\r\nbroker = 127.0.0.1:" + std::to_string(port) + "\r\nusername = " + user +
                 "\r\npassword_file = mqtt-password\r\nsensors = all\r\n"
                 "[Sensor AA:BB:CC:DD:EE:FF]\r\nname = Living room\r\n");

  // Must be set before the program starts, because a child process takes its copy of the
  // environment then. It leads the program to the settings in the scratch home folder.
  ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", home.c_str()));
  RunningProgram tray(bin / L"Tolvek_tray.exe", work);
  ASSERT_TRUE(tray.started());

  mosquitto_lib_init();
  TopicWatch watch(port, user, password);
  ASSERT_TRUE(watch.connected());
  const std::string sensor = "tolvek/AA_BB_CC_DD_EE_FF/state";
  // Each character outside plain letters and digits becomes one underscore, counted by character
  // and not by byte: the two-byte ü gives one, and space, degree sign, space and 温 give the last
  // four.
  const std::string other = "tolvek/K_che____/state";
  const std::string node = "homeassistant/sensor/tolvek_AA_BB_CC_DD_EE_FF/";
  std::string status;
  ASSERT_TRUE(watch.wait_for([&](const auto& latest) {
    for (const auto& [topic, payload] : latest) {
      // Not an earlier version's status topic, which the program clears.
      if (topic.ends_with("/status") && !payload.empty()) status = topic;
    }
    // The order matters: at() throws on a missing topic, so it is reached only after a status
    // topic has been found.
    return latest.count(sensor) && latest.count(other) && latest.count(node + "battery/config") &&
           !status.empty() && latest.at(status) == "online";
  })) << "nothing published; is the broker there?";

  std::map<std::string, std::string> latest;
  // The map is private to the watch, so a condition that is met at once serves to copy it out.
  // Looking up a missing topic in the copy gives empty text, and the check then fails with a
  // message instead of an exception.
  watch.wait_for([&](const auto& l) {
    latest = l;
    return true;
  });
  EXPECT_NE(latest[sensor].find(R"({"co2":1500,"temperature":22.45,"humidity":45.4,)"),
            std::string::npos)
      << latest[sensor];
  EXPECT_NE(latest[other].find(R"("co2":650,)"), std::string::npos) << latest[other];
  EXPECT_NE(latest[other].find(R"("battery":0,"rssi":-77,"band":"green")"), std::string::npos)
      << latest[other];
  EXPECT_NE(latest[node + "co2/config"].find(R"("name":"Living room")"), std::string::npos);
  // The topic is simplified but the name shown keeps the key's own UTF-8. The literal breaks after
  // \xBC because the c that follows would count as a hex digit.
  EXPECT_NE(latest["homeassistant/sensor/tolvek_K_che____/co2/config"].find(
                "\"name\":\"K\xC3\xBC"
                "che \xC2\xB0 \xE6\xB8\xA9\""),
            std::string::npos);

  // The watch stays connected while the program ends, so it can see the status change from online
  // to offline.
  ASSERT_TRUE(quit_from_menu(tray)) << "Tolvek_tray.exe did not end after Quit";
  EXPECT_EQ(tray.exit_code(), 0u);
  EXPECT_TRUE(watch.wait_for([&](const auto& l) { return l.at(status) == "offline"; }));
}

}  // namespace
}  // namespace tolvek::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own options from argv, so the first argument left is
  // the broker's folder.
  if (argc > 1) tolvek::testing::broker_dir = argv[1];
  return RUN_ALL_TESTS();
}
