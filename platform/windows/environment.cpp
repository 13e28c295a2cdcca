#include "platform/system.hpp"
#include "platform/windows/app_identity.hpp"

namespace tolvek::platform {

// No toolkit to tune here: the scanner gets the environment as it is. The
// process takes its identity before its first window, as Windows asks.
void set_up_environment() {
  claim_app_identity();
}

}  // namespace tolvek::platform
