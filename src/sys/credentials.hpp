// The system's credential store, holding one secret per name: on Windows the Credential Manager
// (a generic credential), elsewhere the Secret Service over D-Bus through libsecret, loaded when
// first needed so that the program still starts with the C library alone.
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"

namespace tavro::sys {

// "the Windows Credential Manager", "the Secret Service": how messages name the store.
std::string credentialStoreName();

// The secret kept under `name`, or none when there is no such entry.
Result<std::optional<std::string>> readCredential(const std::string& name);
Error writeCredential(const std::string& name, const std::string& secret);
// Removing an entry that is not there is no error.
Error deleteCredential(const std::string& name);

}  // namespace tavro::sys
