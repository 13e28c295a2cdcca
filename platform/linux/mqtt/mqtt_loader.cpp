// The MQTT link on Linux: its module is loaded on the first start, from the
// monitor thread, and stays loaded.
#include <mutex>

#include "platform/linux/files/files.hpp"
#include "platform/linux/mqtt/mqtt.hpp"

namespace tolvek::platform {

namespace {

std::string load_problem(const ModuleProblem& problem) {
  if (problem.failure == ModuleFailure::toolkit_missing) {
    return "the MQTT client library is not installed (" + problem.detail +
           "); on Debian and Ubuntu install the package libmosquitto1";
  }
  return "the MQTT module cannot be loaded (" + problem.detail + "); reinstall Tolvek Tray";
}

}  // namespace

std::unique_ptr<MqttLink> start_mqtt_link(MqttReport report, std::string& problem) {
  static std::mutex mutex;
  static MqttStart start = nullptr;
  std::lock_guard lock(mutex);
  if (!start) {
    ModuleProblem failure;
    void* module = open_program_module(kMqttModuleName, failure);
    if (module) {
      start = reinterpret_cast<MqttStart>(
          module_symbol(module, kMqttModuleName, kMqttStartSymbol, failure));
    }
    if (!start) {
      problem = load_problem(failure);
      return nullptr;
    }
  }
  return std::unique_ptr<MqttLink>(start(&report, &problem));
}

}  // namespace tolvek::platform
