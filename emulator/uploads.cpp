// Uploads: tickets with signed storage addresses, the storage itself, and completion (size, SHA-256,
// a readable zip with safe names, and what the files look like).
#include <charconv>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/sha256.hpp"
#include "base/uuid.hpp"
#include "emulator/emulator.hpp"
#include "emulator/http_util.hpp"

namespace tavro::emulator {
namespace {

constexpr std::time_t kTicketLife = 30 * 60;

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                       << 8);
}

// The entry names of a zip, from its central directory; nothing when it is not a readable zip.
std::optional<std::vector<std::string>> zipNames(const std::string& b) {
  if (b.size() < 22) return std::nullopt;
  size_t eocd = std::string::npos;
  for (size_t i = b.size() - 22 + 1; i-- > 0 && b.size() - i <= 22 + 65535;) {
    if (le32(b, i) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return std::nullopt;
  size_t count = le16(b, eocd + 10), at = le32(b, eocd + 16);
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    if (at + 46 > b.size() || le32(b, at) != 0x02014b50) return std::nullopt;
    size_t n = le16(b, at + 28), x = le16(b, at + 30), c = le16(b, at + 32);
    if (at + 46 + n > b.size()) return std::nullopt;
    names.push_back(b.substr(at + 46, n));
    at += 46 + n + x + c;
  }
  return names;
}

bool unsafeName(const std::string& name) {
  return name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name == ".." ||
         name.starts_with("../") || name.find("/../") != std::string::npos || name.ends_with("/..");
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What the files say about the app; null when nothing is recognised.
Json detect(const std::vector<std::string>& names) {
  auto make = [](std::string framework, std::string language, std::string build, std::string start,
                 int port) {
    return Json{{"framework", framework}, {"language", language},   {"strategy", framework},
                {"build_command", build}, {"start_command", start}, {"port", port},
                {"root_dir", ""},         {"notes", Json::array()}};
  };
  if (has(names, "package.json") && (has(names, "next.config.js") || has(names, "next.config.mjs"))) {
    return make("nextjs", has(names, "tsconfig.json") ? "typescript" : "javascript", "npm run build",
                "npm start", 3000);
  }
  if (has(names, "requirements.txt"))
    return make("fastapi", "python", "", "uvicorn main:app --host 0.0.0.0", 8000);
  if (has(names, "composer.json"))
    return make("laravel", "php", "composer install", "php artisan serve", 8000);
  if (has(names, "index.html")) {
    Json d = make("static", "html", "", "", 8080);
    d["notes"] = Json::array({"Disajikan apa adanya / Served as is"});
    return d;
  }
  return Json();
}

// A signed expiry time still ahead: digits only, and not so many that they cannot be a time.
bool unexpired(const std::string& expires) {
  long long at = 0;
  auto [end, err] = std::from_chars(expires.data(), expires.data() + expires.size(), at);
  return !expires.empty() && err == std::errc() && end == expires.data() + expires.size() &&
         at >= std::time(nullptr);
}

}  // namespace

std::string Emulator::sign(const std::string& uploadID, const std::string& expires) const {
  return sha256Hex(secret_ + ":" + uploadID + ":" + expires);
}

void Emulator::uploadRoutes() {
  route("POST", R"(/v1/apps/([^/]+)/uploads)", [this](const httplib::Request& req, httplib::Response& res) {
    Json* app = findApp(req.matches[1]);
    if (!app) return refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
    auto in = parseJSON(req.body);
    if (!in || !in->is_object() || !in->value("filename", Json()).is_string()) {
      return refuseBadJSON(res);
    }
    std::string id = newUUIDv4();
    std::string filename = (*in)["filename"];
    std::string expires = std::to_string(std::time(nullptr) + kTicketLife);
    bool page = filename.ends_with(".html");
    db_["uploads"].push_back(
        {{"id", id}, {"app_id", (*app)["id"]}, {"org_id", (*app)["org_id"]}, {"filename", filename}});
    save();
    reply(res, 200,
          Json{{"upload_id", id},
               {"url", "/storage/" + id + "?expires=" + expires + "&sig=" + sign(id, expires)},
               {"method", "PUT"},
               {"content_type", page ? "text/html" : "application/zip"},
               {"expires_at", rfc3339(std::stoll(expires))},
               {"max_size", options_.maxSize}});
  });
  // The storage: no API token, a signed and unexpired address instead.
  auto store = [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    auto fault = takeFault("PUT", req.path);
    if (fault && fault->delayMs > 0) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
      lock.lock();
    }
    if (answerFault(fault, res)) return;
    std::string id = req.matches[1], expires = req.get_param_value("expires");
    bool expired = !unexpired(expires);
    if (expired || req.get_param_value("sig") != sign(id, expires)) {
      res.status = 403;
      res.set_content("<Error>AccessDenied: bad or expired signature</Error>", "application/xml");
      return;
    }
    // Only tickets it handed out: the name of the stored file never comes from the request alone.
    bool known = std::any_of(db_["uploads"].begin(), db_["uploads"].end(),
                             [&](const Json& u) { return u["id"] == id; });
    if (!known) {
      res.status = 404;
      return;
    }
    if (static_cast<int64_t>(req.body.size()) > options_.maxSize) {
      res.status = 413;
      return;
    }
    std::ofstream(std::filesystem::path(options_.dataDir) / (id + ".bin"), std::ios::binary) << req.body;
    res.status = 200;
  };
  server_->Put(R"(/storage/([^/]+))", store);
  server_->Put(R"(/storage/([^/]+))",
               cappedBody(static_cast<size_t>(options_.maxSize), store, [](httplib::Response& res) {
                 res.status = 413;
                 res.set_header("Connection", "close");
               }));
  route("POST", R"(/v1/orgs/([^/]+)/uploads/([^/]+)/complete)",
        [this](const httplib::Request& req, httplib::Response& res) {
          Json* upload = nullptr;
          for (auto& u : db_["uploads"])
            if (u["id"] == req.matches[2].str() && u["org_id"] == req.matches[1].str()) upload = &u;
          if (!upload)
            return refuse(res, 404, "upload_not_found", "Upload tidak ditemukan.", "Upload not found.");
          std::ifstream in(
              std::filesystem::path(options_.dataDir) / ((*upload)["id"].get<std::string>() + ".bin"),
              std::ios::binary);
          if (!in)
            return refuse(res, 409, "upload_missing", "File belum diunggah.",
                          "The file has not been uploaded yet.");
          std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          Json result = {{"upload_id", (*upload)["id"]},
                         {"status", "accepted"},
                         {"size_bytes", data.size()},
                         {"sha256", sha256Hex(data)}};
          auto reject = [&](const std::string& msg, const std::string& msgEN) {
            result["status"] = "rejected";
            result["error"] = {{"code", "invalid_upload"},
                               {"message", msg},
                               {"message_en", msgEN},
                               {"hint", "Periksa isi folder lalu deploy lagi."},
                               {"hint_en", "Check the folder and deploy again."}};
          };
          Json detection;
          if ((*upload)["filename"].get<std::string>().ends_with(".html")) {
            detection = detect({"index.html"});
          } else if (auto names = zipNames(data); !names) {
            reject("File bukan zip yang bisa dibaca.", "The file is not a readable zip.");
          } else if (std::any_of(names->begin(), names->end(), unsafeName)) {
            reject("Zip berisi nama file yang tidak aman.", "The zip holds unsafe file names.");
          } else {
            detection = detect(*names);
          }
          if (!detection.is_null()) result["detection"] = detection;
          (*upload)["status"] = result["status"];
          (*upload)["detection"] = detection;
          save();
          reply(res, 200, result);
        });
}

}  // namespace tavro::emulator
