/*
 * Holds the table of environment variables shown to the user and derives a one-line summary from
 * it. The table is the single source: otherVariablesLine filters it by a flag instead of keeping
 * names of its own, so an entry added here reaches that line without another edit.
 */
#include "commands/environment_variables.hpp"

#include <string>

namespace tavro {

// Built on the first call and kept for the rest of the run, so callers may hold the reference.
// Entries stay in the order written here, which is also the order of the names in
// otherVariablesLine.
const std::vector<EnvironmentVariable>& environmentVariables() {
  static const std::vector<EnvironmentVariable> variables = {
      {"TAVROHUB_TOKEN",
       {"Token API; menimpa file konfigurasi dan penyimpanan sistem.",
        "The API token; it overrides the configuration file and the system's store."},
       true},
      {"TAVROHUB_TOKEN_STORE",
       {"Tempat tavro login menyimpan token: file (file konfigurasi, default) atau system (Windows "
        "Credential Manager, atau Secret Service).",
        "Where tavro login keeps the token: file (the configuration file, the default) or system (the "
        "Windows Credential Manager, or the Secret Service)."},
       false},
      {"TAVROHUB_API_URL", {"Alamat API.", "The API address."}, true},
      {"TAVROHUB_ORG", {"Organisasi (slug atau ID).", "The organization (slug or ID)."}, true},
      {"TAVROHUB_LANG",
       {"Bahasa pesan: id (default) atau en.", "The language of messages: id (the default) or en."},
       true},
      {"TAVROHUB_CONFIG", {"Lokasi file konfigurasi.", "Where the configuration file is."}, true},
      {"TAVROHUB_DEBUG",
       {"1 mencatat setiap permintaan dan jawaban HTTP di standard error; 2 dengan header.",
        "1 traces every HTTP request and answer on standard error; 2 adds the headers."},
       false},
      {"HTTPS_PROXY, HTTP_PROXY, NO_PROXY",
       {"Proxy untuk permintaan API dan penyimpanan, dan host yang melewatinya.",
        "The proxy for API and storage requests, and the hosts that bypass it."},
       false},
      {"SSL_CERT_FILE, SSL_CERT_DIR",
       {"Sertifikat CA yang dipercaya (Linux): sebuah file bundle, atau folder ber-hash; menggantikan "
        "milik sistem.",
        "The trusted CA certificates (Linux): a bundle file, or a hashed folder; they replace the "
        "system's."},
       false},
  };
  return variables;
}

// Joins the entries whose overridesConfigFile is false. A family goes in as one string, its own
// commas matching the separator: the line starts "TAVROHUB_TOKEN_STORE, TAVROHUB_DEBUG,
// HTTPS_PROXY, HTTP_PROXY, NO_PROXY".
cli::Text otherVariablesLine() {
  std::string names;
  for (const auto& v : environmentVariables())
    if (!v.overridesConfigFile) names += std::string(names.empty() ? "" : ", ") + v.names;
  return {"Juga dibaca: " + names + ".", "Also read: " + names + "."};
}

}  // namespace tavro
