// The system's credential store, holding one secret per name: on Windows the Credential Manager
// (a generic credential), elsewhere the Secret Service, spoken to over the session bus by tavro's
// own D-Bus client (sys/dbus_posix.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"

namespace tavro::sys {

// How messages name the store, in Indonesian and in English: "Secret Service" and "the Secret
// Service", "Windows Credential Manager" and "the Windows Credential Manager".
struct CredentialStoreName {
  std::string_view id;
  std::string_view en;
};
CredentialStoreName credentialStoreName();

// The secret kept under `name`, or none when there is no such entry. Errors carry the store's own
// reason, without the store's name, which the caller's message gives.
// Each call ends when `ctx` does (a store may wait on an unlock prompt), with the context's error.
Result<std::optional<std::string>> readCredential(const Context& ctx, const std::string& name);
Error writeCredential(const Context& ctx, const std::string& name, const std::string& secret);
// Removing an entry that is not there is no error.
Error deleteCredential(const Context& ctx, const std::string& name);
// Whether the store holds an entry under `name` that it would not give out because it is locked
// (and unlocking was refused or could not be asked): asked when a read found nothing.
bool credentialLocked(const Context& ctx, const std::string& name);

}  // namespace tavro::sys
