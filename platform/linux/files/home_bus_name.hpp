#pragma once

#include <functional>
#include <memory>
#include <string>

namespace sdbus {
class IConnection;
class IObject;
class IProxy;
}  // namespace sdbus

namespace tolvek::platform {

// Another start of the program reaches the copy that runs for the same home
// through a well-known bus name made from the home's hash, on whichever
// connection shows the icon now. The session bus lets only the same user's
// programs call it, and the call carries nothing to trust.
inline constexpr const char* kHomeObjectPath = "/org/tolvek/Tray";
inline constexpr const char* kHomeInterface = "org.tolvek.Tray";
inline constexpr const char* kAnotherStartMethod = "AnotherStart";

// "org.tolvek.Tray.home_<hash>": a bus name element holds only letters,
// digits, '_' and '-' and doesn't start with a digit; the hash is hex.
std::string home_bus_name(const std::string& home_hash);

// Serves AnotherStart on `connection` and asks for the home's name there:
// granted at once when free, else as soon as the connection that had it
// (the icon's previous tray) is gone. Lives on the thread that serves the
// connection; `answer` is called there and must not wait. It returns false
// once the copy is ending (its icon hidden): the caller then gets an error
// and waits for this process to end instead. A request that waits in line
// behind another process means another copy runs for the home:
// `another_copy` is called then, on the same thread.
class HomeBusName {
 public:
  HomeBusName(sdbus::IConnection& connection, const std::string& home_hash,
              std::function<bool()> answer, std::function<void()> another_copy = {});
  ~HomeBusName();
  HomeBusName(const HomeBusName&) = delete;
  HomeBusName& operator=(const HomeBusName&) = delete;

 private:
  void request_name();
  void check_owner();

  std::string name_;
  std::function<bool()> answer_;
  std::function<void()> another_copy_;
  std::unique_ptr<sdbus::IObject> object_;
  std::unique_ptr<sdbus::IProxy> bus_;
};

}  // namespace tolvek::platform
