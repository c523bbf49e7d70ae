// Uploads: tickets with signed storage addresses, the storage itself, and completion (size, SHA-256,
// a readable zip with safe names, and what the files look like).
#include <charconv>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/sha256.hpp"
#include "base/uuid.hpp"
#include "emulator/detection.hpp"
#include "emulator/emulator.hpp"
#include "emulator/http_util.hpp"
#include "emulator/zip_reader.hpp"

namespace tavro::emulator {
namespace {

// In seconds, 1800, added to the current time when a ticket is handed out.
constexpr std::time_t kTicketLife = 30 * 60;

// Only ".." as a whole path part is refused: "a/../b" fails while "a..b" passes. Backslashes are
// refused altogether, as some systems treat them as separators.
bool unsafeName(const std::string& name) {
  return name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name == ".." ||
         name.starts_with("../") || name.find("/../") != std::string::npos || name.ends_with("/..");
}

// The files of a readable zip, each small one readable by name.
UploadFiles uploadFiles(const std::string& zip, const std::vector<ZipEntry>& entries) {
  constexpr uint64_t kReadLimit = 1 << 20;
  UploadFiles files;
  for (const auto& e : entries) files.names.push_back(e.name);
  // Holds references, not copies: the zip's bytes and the entries must outlive the returned
  // object. With duplicate names the first entry answers, and a file above the limit or one that
  // does not read gives nothing.
  files.read = [&zip, &entries](const std::string& name) -> std::optional<std::string> {
    for (const auto& e : entries)
      if (e.name == name) return zipContent(zip, e, kReadLimit);
    return std::nullopt;
  };
  return files;
}

// A signed expiry time still ahead: digits only, and not so many that they cannot be a time.
bool unexpired(const std::string& expires) {
  long long at = 0;
  // from_chars reports overflow as an error instead of wrapping, and comparing end with the end of
  // the text refuses a tail such as "123x". An expiry equal to the current second still counts as
  // ahead.
  auto [end, err] = std::from_chars(expires.data(), expires.data() + expires.size(), at);
  return !expires.empty() && err == std::errc() && end == expires.data() + expires.size() &&
         at >= std::time(nullptr);
}

}  // namespace

// The digest covers the id and the expiry together with the secret, so changing either in the
// address calls for another signature. The storage route computes it again from the request and
// compares.
std::string Emulator::sign(const std::string& uploadID, const std::string& expires) const {
  return sha256Hex(secret_ + ":" + uploadID + ":" + expires);
}

// An upload takes three steps: the first route records a ticket and returns a signed address, a
// PUT there stores the body as the ticket's id plus ".bin", and the complete route reads that file
// back and judges it. The ticket's row in db_ ties the steps together.
void Emulator::uploadRoutes() {
  route("POST", R"(/v1/apps/([^/]+)/uploads)", [this](const httplib::Request& req, httplib::Response& res) {
    Json* app = findApp(req.matches[1]);
    if (!app) return refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
    auto in = parseJSON(req.body);
    // is_object comes first because value() throws on other kinds of JSON. The null default makes
    // a missing filename fail the same string test as one of a wrong type.
    if (!in || !in->is_object() || !in->value("filename", Json()).is_string()) {
      return refuseBadJSON(res);
    }
    std::string id = newUUIDv4();
    std::string filename = (*in)["filename"];
    // Kept as text because these exact characters are signed and put in the address.
    std::string expires = std::to_string(std::time(nullptr) + kTicketLife);
    bool page = filename.ends_with(".html");
    // org_id is copied from the app because the complete route is addressed by organisation and
    // has to match it.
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
    // The lock is given up for the sleep below, so a delayed upload does not hold up other
    // requests, and is taken again before the shared data is read.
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
    // A missing expires parameter arrives as an empty string, which counts as expired. Late and
    // wrongly signed requests get the same 403.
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
    // The temporary stream closes at the end of this statement, so the file is written out before
    // the answer. A second PUT to the same address replaces the earlier content.
    std::ofstream(std::filesystem::path(options_.dataDir) / (id + ".bin"), std::ios::binary) << req.body;
    res.status = 200;
  };
  server_->Put(R"(/storage/([^/]+))", store);
  // The same path again, this time with the size limit around the handler. An oversized body may
  // be left partly unread, so the connection is closed rather than reused for another request.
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
          // Starts as accepted; reject below overwrites the status and adds the error. Size and
          // hash are reported in both cases.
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
          // Stays null when the upload is rejected; the answer then leaves the field out, while
          // the stored row gets the null.
          Json detection;
          if ((*upload)["filename"].get<std::string>().ends_with(".html")) {
            // A single page is no zip, so it is presented as a site whose one file is index.html,
            // with a reader that returns no content.
            detection = detect({{"index.html"}, [](const std::string&) { return std::nullopt; }});
          } else if (auto entries = zipEntries(data); !entries) {
            reject("File bukan zip yang bisa dibaca.", "The file is not a readable zip.");
          } else if (std::any_of(entries->begin(), entries->end(),
                                 [](const ZipEntry& e) { return unsafeName(e.name); })) {
            reject("Zip berisi nama file yang tidak aman.", "The zip holds unsafe file names.");
          } else {
            detection = detect(uploadFiles(data, *entries));
          }
          if (!detection.is_null()) result["detection"] = detection;
          (*upload)["status"] = result["status"];
          (*upload)["detection"] = detection;
          save();
          // A rejected upload is also answered with 200; the verdict is in the status field.
          reply(res, 200, result);
        });
}

}  // namespace tavro::emulator
