/*
 * Holds the home path and hash, both empty until assigned.
 */
#include "monitor/base/home.hpp"

namespace tolvek {

std::filesystem::path homeDir;
std::string homeHash;

}  // namespace tolvek
