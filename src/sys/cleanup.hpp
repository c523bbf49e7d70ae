// Files that must not outlive the process, even when a second Ctrl-C ends it at once.
#pragma once

#include <string>

namespace tavro::sys {

// Remembers `path` for removeRegisteredFiles(); removeFile() forgets it again. Holds a fixed
// number of paths (more are not remembered); safe to call from any thread.
void removeOnForcedExit(const std::string& path);
void forgetRemoval(const std::string& path);
// Removes every remembered file. Called by the signal watch just before it ends the process.
void removeRegisteredFiles();

}  // namespace tavro::sys
