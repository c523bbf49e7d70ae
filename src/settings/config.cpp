/*
 * Turns the JSON configuration file into a Config and back, and picks each run's API address,
 * token and organization from it and the environment. The first call to app::config loads the file
 * and keeps it in a shared object; reloadConfig refreshes that object in place, and updateConfig
 * reloads, changes, saves and only then publishes the new values. The getters ask the environment
 * first, so a value found there needs no readable file.
 */
#include "settings/config.hpp"
#include "settings/token_store.hpp"

#include "base/json.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "frame/app.hpp"
#include "frame/errors.hpp"
#include "sys/files.hpp"
#include "sys/userdirs.hpp"

namespace tavro {
namespace {

// Ties a JSON key to the Config member it fills. Decoding and encoding both walk the table below,
// so a new setting needs a row there to be read and written.
struct ConfigField {
  const char* key;
  std::string Config::*member;
};
constexpr ConfigField kConfigFields[] = {
    {"api_url", &Config::APIURL},         {"token", &Config::Token},
    {"org_id", &Config::OrgID},           {"org_slug", &Config::OrgSlug},
    {"token_store", &Config::TokenStore},
};

// A JSON null document gives an empty Config, and a missing or null key leaves its member empty. A
// key outside the table is ignored, so it is gone after the next save. A known key holding
// something other than a string fails the whole decode.
Result<Config> decodeConfig(const std::string& text) {
  auto doc = parseJSON(text);
  if (!doc) return fail(doc.error());
  Config cfg;
  if (doc->is_null()) return cfg;
  if (!doc->is_object()) return fail(errorf("cannot unmarshal %s into a config object", jsonKind(*doc)));
  for (const auto& field : kConfigFields) {
    auto it = doc->find(field.key);
    if (it == doc->end() || it->is_null()) continue;
    if (!it->is_string()) {
      return fail(errorf("cannot unmarshal %s into the field %s of type string", jsonKind(*it), field.key));
    }
    cfg.*field.member = it->get<std::string>();
  }
  return cfg;
}

}  // namespace

// An explicit path is used as given, before the user's directory is looked up, so it works where
// no such directory can be found.
Result<std::string> configPath(const std::function<std::string(const std::string&)>& getenv) {
  std::string explicitPath = getenv("TAVROHUB_CONFIG");
  if (!explicitPath.empty()) return explicitPath;
  auto dir = sys::userConfigDir(getenv);
  if (!dir) {
    return fail(withHint(
        errf({"folder konfigurasi tidak ditemukan: %s", "cannot find the config directory: %s"},
             dir.error().text()),
        {"Atur TAVROHUB_CONFIG ke path file konfigurasi.", "Set TAVROHUB_CONFIG to a config file path."}));
  }
  return sys::joinPath(sys::joinPath(*dir, "tavrohub"), "config.json");
}

Result<Config> loadConfig(const std::string& path, const Context& ctx) {
  auto text = sys::readFile(path, kMaxConfigBytes, ctx);
  if (!text) {
    // Only absence means "not configured yet"; other read errors are passed on, so an unreadable
    // file is not mistaken for an empty one.
    if (sys::isNotExist(text.error())) return Config{};
    return fail(text.error());
  }
  auto cfg = decodeConfig(*text);
  if (!cfg) {
    return fail(withHint(
        errf({"file konfigurasi %s rusak: %v", "the config file %s is corrupt: %v"}, path, cfg.error()),
        {"Perbaiki atau hapus file itu, lalu jalankan tavro login.",
         "Fix or delete that file, then run tavro login."}));
  }
  return cfg;
}

std::string encodeConfig(const Config& cfg) {
  Json doc = Json::object();
  for (const auto& field : kConfigFields)
    if (!(cfg.*field.member).empty()) doc[field.key] = cfg.*field.member;
  return writeJSON(doc, JsonStyle{2, true});
}

Error saveConfig(const std::string& path, const Config& cfg) {
  // The folder must exist before the write; on a first run it may not.
  if (Error e = sys::mkdirAll(sys::parentDir(path), 0700)) return e;
  return sys::writeFileAtomic(path, encodeConfig(cfg) + "\n", 0600, ".config-", ".json");
}

// Gives one spelling for an address: blanks around it and trailing slashes go, so a path of
// "/v1//" ends up as "/v1". Stored tokens are looked up by this result, so a change here changes
// which entry is found.
Result<std::string> normalizeAPIURL(const std::string& text) {
  auto url = parseURL(trimSpace(text));
  if (url && (url->scheme == "http" || url->scheme == "https") && !url->host.empty()) {
    std::string out = url->toString();
    while (out.ends_with("/")) out.pop_back();
    return out;
  }
  return fail(withHint(errf({"alamat API tidak valid: %s", "invalid API address: %s"}, text),
                       {"Pakai URL lengkap, mis. %s", "Use a full URL, e.g. %s"},
                       std::string(kDefaultAPIURL)));
}

// The run's settings, in order of precedence: flags, environment, file, built-in default.

Result<std::shared_ptr<Config>> app::config() {
  // A loaded file is not read again here. A failed load leaves cfg unset, so the next call tries
  // again.
  if (cfg) return cfg;
  auto path = configPath(env.Getenv);
  if (!path) return fail(path.error());
  auto loaded = loadConfig(*path, ctx);
  if (!loaded) return fail(loaded.error());
  // reloadConfig and updateConfig use this path, which is why both go through config() first.
  cfgPath = *path;
  cfg = std::make_shared<Config>(*loaded);
  return cfg;
}

// Overwrites the shared object rather than replacing it, so those already holding the pointer see
// the fresh values too. The returned Config is a separate copy that the caller may change freely.
Result<Config> app::reloadConfig() {
  auto c = config();
  if (!c) return fail(c.error());
  auto fresh = loadConfig(cfgPath, ctx);
  if (!fresh) return fail(fresh.error());
  **c = *fresh;
  return *fresh;
}

// The change is applied to what the file holds now, so settings saved by another run since the
// first load are kept. It works on a copy: if the save fails, the run's own settings stay as
// reloaded.
Error app::updateConfig(const std::function<void(Config&)>& change) {
  auto fresh = reloadConfig();
  if (!fresh) return fresh.error();
  change(*fresh);
  if (Error e = tavro::saveConfig(cfgPath, *fresh)) {
    return errf({"gagal menyimpan konfigurasi %s: %s", "cannot save the config %s: %s"}, cfgPath, e.text());
  }
  *cfg = *fresh;
  return {};
}

Result<std::string> app::apiURL() {
  // A variable holding only blanks counts as unset, here and in the getters below.
  std::string chosen = trimSpace(env.Getenv("TAVROHUB_API_URL"));
  if (chosen.empty()) {
    auto c = config();
    if (!c) return fail(c.error());
    chosen = (*c)->APIURL;
  }
  if (chosen.empty()) chosen = kDefaultAPIURL;
  // Whatever the source, the address passes the same check, so a bad one in the environment is an
  // error and does not fall back to the file.
  return normalizeAPIURL(chosen);
}

Result<std::string> app::token() {
  std::string fromEnv = trimSpace(env.Getenv("TAVROHUB_TOKEN"));
  if (!fromEnv.empty()) return fromEnv;
  return savedToken(*this);
}

bool app::tokenFromEnvironment() const {
  return !trimSpace(env.Getenv("TAVROHUB_TOKEN")).empty();
}

// The ID wins over the slug when both are saved. With neither, the result is an empty string, not
// an error, and the caller has to handle it.
Result<std::string> app::orgRef() {
  if (std::string flag = trimSpace(orgFlag); !flag.empty()) return flag;
  if (std::string fromEnv = trimSpace(env.Getenv("TAVROHUB_ORG")); !fromEnv.empty()) return fromEnv;
  auto c = config();
  if (!c) return fail(c.error());
  return (*c)->OrgID.empty() ? (*c)->OrgSlug : (*c)->OrgID;
}

}  // namespace tavro
