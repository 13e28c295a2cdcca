#pragma once

#include <vector>

namespace tolvek::platform {

// The environment for a program this one starts, in the form execve and
// posix_spawn take: the user's, as it was before set_up_environment, or
// this process's own when that never ran. Valid until set_up_environment
// runs again.
std::vector<char*> child_environment();

}  // namespace tolvek::platform
