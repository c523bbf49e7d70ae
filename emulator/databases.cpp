// Managed PostgreSQL databases: provisioning for a moment (scaled by --speed), then available.
// Attaching one gives the app the secret variable DATABASE_URL; the password travels only when the
// request asks to reveal it.
#include <chrono>

#include "base/uuid.hpp"
#include "emulator/emulator.hpp"
#include "emulator/http_util.hpp"

namespace tavro::emulator {
namespace {

// `hostPrefix` names the address from outside ("public.") rather than the one inside the platform.
std::string connectionURL(const Json& c, bool withPassword, const std::string& hostPrefix = "") {
  std::string user = c["user"];
  if (withPassword) user += ":" + c["password"].get<std::string>();
  return "postgresql://" + user + "@" + hostPrefix + c["host"].get<std::string>() + ":" +
         std::to_string(c["port"].get<int64_t>()) + "/" + c["database"].get<std::string>();
}

}  // namespace

// Every database sent to a client goes through `present`, which works out the status at the time
// of the request, so no timer has to update the stored record.
void Emulator::databaseRoutes() {
  // The database as it stands now: provisioning first, and the password only when revealed.
  auto present = [this](const Json& stored, bool reveal) {
    // A copy: the stored record must keep `created_ms`, which the status is computed from, and the
    // password, which a later request may ask for.
    Json out = stored;
    out.erase("created_ms");
    // At speed 1 a database is ready 1500 ms after its creation, at speed 10 after 150 ms.
    bool ready =
        nowMillis() - stored["created_ms"].get<int64_t>() >= static_cast<int64_t>(1500 / options_.speed);
    out["status"] = ready ? "available" : "provisioning";
    out["status_message"] = ready ? "Siap dipakai / Ready" : "Sedang disiapkan / Being provisioned";
    Json& c = out["connection"];
    c["internal_url"] = connectionURL(c, reveal);
    if (stored.value("external_access", false))
      c["external_url"] = connectionURL(c, reveal, "public.") + "?sslmode=require";
    // The field stays, emptied, so the connection has the same keys whether or not the password is
    // revealed.
    if (!reveal) c["password"] = "";
    return out;
  };
  auto noOrg = [](httplib::Response& res) {
    refuse(res, 404, "org_not_found", "Organisasi tidak ditemukan.", "Organization not found.");
  };
  route("GET", R"(/v1/orgs/([^/]+)/databases)",
        [this, present, noOrg](const httplib::Request& req, httplib::Response& res) {
          if (!findOrg(req.matches[1])) return noOrg(res);
          Json items = Json::array();
          for (const auto& d : db_["databases"])
            if (d["org_id"] == req.matches[1].str()) items.push_back(present(d, false));
          reply(res, 200, listOf(items));
        });
  route("POST", R"(/v1/orgs/([^/]+)/databases)",
        [this, present, noOrg](const httplib::Request& req, httplib::Response& res) {
          std::string org = req.matches[1];
          if (!findOrg(org)) return noOrg(res);
          auto in = parseJSON(req.body);
          // The object check comes first because value() throws on anything else. A missing name
          // reads as null and is refused; a missing `attach_to` reads as an empty list and passes,
          // but an explicit null does not.
          if (!in || !in->is_object() || !in->value("name", Json()).is_string() ||
              !in->value("attach_to", Json::array()).is_array()) {
            return refuseBadJSON(res);
          }
          std::string name = (*in)["name"];
          if (refuseBadName(res, name)) return;
          // Names are unique within one organization only; another organization may use the same
          // one.
          for (const auto& d : db_["databases"])
            if (d["org_id"] == org && d["name"] == name)
              return refuse(res, 409, "name_taken", "Nama database sudah dipakai di organisasi ini.",
                            "The database name is already taken in this organization.");
          // All ids are resolved before any app is changed, so one unknown id, or an app of
          // another organization, refuses the request with nothing half attached. An id given
          // twice attaches once.
          std::vector<Json*> apps;
          for (const auto& id : in->value("attach_to", Json::array())) {
            Json* app = id.is_string() ? findApp(id) : nullptr;
            if (!app || (*app)["org_id"] != org)
              return refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
            if (std::find(apps.begin(), apps.end(), app) == apps.end()) apps.push_back(app);
          }
          // The password joins the first 8 and the last 12 characters of two UUIDs: 20 hex digits,
          // none of which needs escaping in a URL.
          Json connection = {{"host", name + ".db.emulator.local"},
                             {"port", 5432},
                             {"database", name},
                             {"user", name + "_owner"},
                             {"password", newUUIDv4().substr(0, 8) + newUUIDv4().substr(24)}};
          Json attachments = Json::array();
          for (Json* app : apps) {
            attachments.push_back(
                {{"app_id", (*app)["id"]}, {"app_name", (*app)["name"]}, {"env_var", "DATABASE_URL"}});
            if (!app->contains("env")) (*app)["env"] = Json::array();
            Json& vars = (*app)["env"];
            // The newest attachment wins: an existing DATABASE_URL is removed, whatever set it,
            // and the new one goes to the end. The loop must stop after erase, which invalidates
            // the iterator.
            for (auto it = vars.begin(); it != vars.end(); ++it)
              if ((*it)["key"] == "DATABASE_URL") {
                vars.erase(it);
                break;
              }
            vars.push_back({{"key", "DATABASE_URL"},
                            {"value", connectionURL(connection, true)},
                            {"is_secret", true},
                            {"source", "database:" + name},
                            {"updated_at", now()}});
          }
          Json d = {{"id", newUUIDv4()},          {"org_id", org},         {"name", name},
                    {"kind", "postgresql"},       {"size_bytes", 8 << 20}, {"size_limit_mb", 1024},
                    {"external_access", true},  // so that db connect has an address to use
                    {"allowlist", Json::array()}, {"read_only", false},    {"attachments", attachments},
                    {"connection", connection},   {"created_at", now()},   {"created_ms", nowMillis()}};
          db_["databases"].push_back(d);
          // One save covers both the new database and the variables changed in the apps.
          save();
          reply(res, 201, present(d, false));
        });
  route("GET", R"(/v1/databases/([^/]+))",
        [this, present](const httplib::Request& req, httplib::Response& res) {
          // Only the exact value "true" reveals the password; a missing parameter reads as an
          // empty string and does not.
          for (const auto& d : db_["databases"])
            if (d["id"] == req.matches[1].str())
              return reply(res, 200, present(d, req.get_param_value("reveal") == "true"));
          refuse(res, 404, "database_not_found", "Database tidak ditemukan.", "Database not found.");
        });
}

}  // namespace tavro::emulator
