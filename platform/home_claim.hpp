#pragma once

#include <filesystem>
#include <string>

namespace tolvek::platform {

// The home directory as one text that stays the same however its path was
// written or reached (links; on Windows also letter case and short names),
// for telling homes apart. The path as given where it can't be resolved.
std::string home_identity(const std::filesystem::path& home);

// One running copy per home. Claims the home named by `home_hash` for this
// process until it ends, however it ends: the system lets go of the claim.
// When another copy holds it, asks that copy to say that it runs, and
// returns false. A holder that can't be asked yet (still starting, or
// ending) is tried again for a few seconds; one that ends meanwhile leaves
// the home to this process. Where no claim can be made at all, says so on
// standard error and returns true: better two copies than none.
bool claim_home(const std::string& home_hash);

}  // namespace tolvek::platform
