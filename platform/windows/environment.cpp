#include "platform/system.hpp"

namespace tolvek::platform {

// No toolkit to tune here: the scanner gets the environment as it is.
void set_up_environment() {}

}  // namespace tolvek::platform
