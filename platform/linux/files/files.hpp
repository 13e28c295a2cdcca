#pragma once

// Files and processes: the environment, starting the scanner and opening a
// file with the user's program, files in the user's home and the password
// file, the home's claim and its name on the bus, the program's own files
// and modules, the end signal. The other rooms include this header.
#include "platform/linux/files/environment.hpp"
#include "platform/linux/files/home_bus_name.hpp"
#include "platform/linux/files/open_file.hpp"
#include "platform/linux/files/program_module.hpp"
#include "platform/linux/files/term_signal.hpp"
#include "platform/linux/files/user_file.hpp"
