// Custom domains. Each gets DNS instructions (an A record for an apex name, a CNAME for a subdomain,
// and a TXT record that proves ownership). Verification is deterministic: a host under .test
// verifies and gets a certificate; any other host stays pending.
#include <regex>

#include "base/uuid.hpp"
#include "emulator/emulator.hpp"
#include "emulator/http_util.hpp"

namespace tavro::emulator {
namespace {

constexpr const char* kApexAddress = "203.0.113.10";

// Expects lower case and at least two labels of up to 63 characters; the last label starts with a
// letter and has two or more. So "toko.test" passes, while "localhost", "Toko.test" and "toko.t"
// do not. The length is tested first, so the regex only runs on 253 characters or fewer.
bool validHost(const std::string& host) {
  static const std::regex rule(R"(^([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z][a-z0-9-]{0,61}[a-z0-9]$)");
  return host.size() <= 253 && std::regex_match(host, rule);
}

// One dot means two labels, since validHost has already refused empty labels: "toko.test" is an
// apex, "shop.toko.test" is not.
bool isApex(const std::string& host) {
  return std::count(host.begin(), host.end(), '.') == 1;
}

bool verifies(const std::string& host) {
  return host.ends_with(".test");
}

Json record(const std::string& type, const std::string& name, const std::string& value,
            const std::string& purpose) {
  return {{"type", type}, {"name", name}, {"value", value}, {"purpose", purpose}};
}

Json instructions(const std::string& host, const std::string& appHost, const std::string& id,
                  const std::string& redirectTo) {
  Json records = Json::array();
  if (isApex(host)) {
    records.push_back(
        record("A", "@", kApexAddress, "Arahkan domain ke aplikasi / Points the domain at the app"));
  } else {
    // The record name is the host without its last two labels. In "shop.toko.test" the last dot is
    // at 9, the search back from 8 finds the one at 4, and substr(0, 4) gives "shop". A host that
    // is not an apex has at least two dots, so both searches succeed.
    records.push_back(record("CNAME", host.substr(0, host.rfind('.', host.rfind('.') - 1)), appHost,
                             "Arahkan subdomain ke aplikasi / Points the subdomain at the app"));
  }
  // The proof is the first 16 hex digits of the domain's id, with the hyphens at 8 and 13 skipped:
  // an id starting "9a1c2b3d-0000-4000" gives "fw-verify=9a1c2b3d00004000".
  records.push_back(record("TXT", "_ferrowave." + host,
                           "fw-verify=" + id.substr(0, 8) + id.substr(9, 4) + id.substr(14, 4),
                           "Bukti kepemilikan domain / Proves that you own the domain"));
  Json notes =
      Json::array({"Perubahan DNS bisa butuh beberapa menit sampai 48 jam / DNS changes can take "
                   "minutes up to 48 hours"});
  if (!redirectTo.empty())
    notes.push_back("Pengunjung dialihkan ke " + redirectTo + " / Visitors are redirected to " + redirectTo);
  return {{"records", records}, {"notes", notes}};
}

// An empty redirectTo makes a domain that serves the app; otherwise the domain redirects to that
// host. Both kinds start as pending, a .test host too: only the verify route moves them on.
Json newDomain(const Json& app, const std::string& host, const std::string& redirectTo) {
  std::string id = newUUIDv4();
  Json d = {{"id", id},
            {"app_id", app["id"]},
            {"hostname", host},
            {"kind", redirectTo.empty() ? "custom" : "redirect"}};
  if (!redirectTo.empty()) d["redirect_to"] = redirectTo;
  d["dns_status"] = "pending";
  d["dns_message"] = "Record DNS belum ditemukan / DNS records not found yet";
  d["cert_status"] = "pending";
  d["cert_message"] = "Menunggu DNS / Waiting for DNS";
  d["instructions"] = instructions(host, app["hostname"], id, redirectTo);
  d["created_at"] = now();
  return d;
}

}  // namespace

// The handlers run inside route, which holds mutex_ for them, so they use db_ without locking.
// They capture the two helpers by copy because these locals are gone once this method returns.
void Emulator::domainRoutes() {
  auto findDomain = [this](const std::string& id) -> Json* {
    for (auto& d : db_["domains"])
      if (d["id"] == id) return &d;
    return nullptr;
  };
  // Looks through the domains of all apps, so a host belongs to one app at a time.
  auto taken = [this](const std::string& host) {
    return std::any_of(db_["domains"].begin(), db_["domains"].end(),
                       [&](const Json& d) { return d["hostname"] == host; });
  };
  route("GET", R"(/v1/apps/([^/]+)/domains)", [this](const httplib::Request& req, httplib::Response& res) {
    Json* app = findApp(req.matches[1]);
    if (!app) return refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
    Json items = Json::array();
    for (const auto& d : db_["domains"])
      if (d["app_id"] == (*app)["id"]) items.push_back(d);
    reply(res, 200, listOf(items));
  });
  route("POST", R"(/v1/apps/([^/]+)/domains)",
        [this, taken](const httplib::Request& req, httplib::Response& res) {
          Json* app = findApp(req.matches[1]);
          if (!app) return refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
          auto in = parseJSON(req.body);
          // A missing hostname becomes null here, so one test refuses both a missing value and one
          // of the wrong type.
          if (!in || !in->is_object() || !in->value("hostname", Json()).is_string()) {
            return refuseBadJSON(res);
          }
          std::string host = (*in)["hostname"];
          if (!validHost(host)) {
            return refuse(res, 422, "invalid_input", "Data tidak valid.", "Invalid input.",
                          Json::array({Json{{"location", "hostname"},
                                            {"message", "nama host tidak valid / invalid host name"},
                                            {"value", host}}}));
          }
          std::string pair;
          if (in->value("redirect_www", false) == true)
            pair = host.starts_with("www.") ? host.substr(4) : "www." + host;
          // Both names are checked before either is stored, so a conflict on the pair leaves
          // nothing half added.
          if (taken(host) || (!pair.empty() && taken(pair))) {
            return refuse(res, 409, "domain_taken", "Domain sudah dipakai.", "The domain is already in use.");
          }
          // The new records are collected apart from db_ so that the answer lists just these one
          // or two.
          Json added = Json::array({newDomain(*app, host, "")});
          if (!pair.empty()) added.push_back(newDomain(*app, pair, host));
          for (const auto& d : added) db_["domains"].push_back(d);
          save();
          reply(res, 201, listOf(added));
        });
  route("POST", R"(/v1/domains/([^/]+)/verify)",
        [this, findDomain](const httplib::Request& req, httplib::Response& res) {
          Json* d = findDomain(req.matches[1]);
          if (!d) return refuse(res, 404, "domain_not_found", "Domain tidak ditemukan.", "Domain not found.");
          (*d)["dns_checked_at"] = now();
          // A host that does not verify keeps its statuses and messages; only the time of the
          // check changes.
          if (verifies((*d)["hostname"])) {
            (*d)["dns_status"] = "verified";
            (*d)["dns_message"] = "Record DNS ditemukan / DNS records found";
            (*d)["cert_status"] = "issued";
            (*d)["cert_message"] = "Sertifikat HTTPS aktif / HTTPS certificate active";
          }
          save();
          reply(res, 200, *d);
        });
  route("DELETE", R"(/v1/domains/([^/]+))",
        [this, findDomain](const httplib::Request& req, httplib::Response& res) {
          Json* d = findDomain(req.matches[1]);
          if (!d) return refuse(res, 404, "domain_not_found", "Domain tidak ditemukan.", "Domain not found.");
          std::string id = (*d)["id"];
          auto& list = db_["domains"];
          // Erasing needs an iterator where findDomain gives a pointer, hence the second search.
          // It cannot miss, because the same id was found a moment ago under the same lock.
          list.erase(std::find_if(list.begin(), list.end(), [&](const Json& x) { return x["id"] == id; }));
          save();
          res.status = 204;
        });
}

}  // namespace tavro::emulator
