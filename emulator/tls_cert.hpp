// A throw-away certificate for the emulator's HTTPS: self-signed, for the names a local client
// uses (localhost, 127.0.0.1, ::1 and the listening host), valid for a week.
#pragma once

#include <optional>
#include <string>

namespace tavro::emulator {

struct TlsFiles {
  std::string cert, key;
};

// Writes cert.pem and key.pem (owner-only) into `dir`; the error's text when it cannot.
std::optional<TlsFiles> makeThrowAwayCertificate(const std::string& dir, const std::string& host,
                                                 std::string& error);

}  // namespace tavro::emulator
