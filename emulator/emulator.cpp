/*
 * Runs a local HTTP server that answers the platform's API from one JSON document, db_, optionally
 * kept in a state file. The constructor loads or seeds that document and registers the routes;
 * bind, then serve, must follow in that order, and stop ends serving. Requests on the API routes
 * pass through route, which takes mutex_, applies armed faults, checks the token and replays
 * stored answers before the handler touches db_. Handlers that change db_ call save before they
 * answer. Error answers share one bilingual JSON shape.
 */
#include "emulator/emulator.hpp"
#include "emulator/http_util.hpp"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "base/sha256.hpp"
#include "base/uuid.hpp"

namespace tavro::emulator {
namespace {

// 1,048,576 bytes, the "1 MiB" that the refusals name. Change the number and those texts together.
constexpr size_t kMaxBody = 1 << 20;

}  // namespace

// The HTTP status is repeated in the body, and "details" is left out altogether when null rather
// than sent as null.
std::string errorBody(int status, const std::string& code, const std::string& message,
                      const std::string& messageEN, const Json& details) {
  Json body = Json::object();
  body["status"] = status;
  body["code"] = code;
  body["message"] = message;
  body["message_en"] = messageEN;
  if (!details.is_null()) body["details"] = details;
  return writeJSON(body, {0, false});
}

// Two to 30 characters, starting with a lower-case letter: "a1" passes, "a" and "1a" do not. The
// app's hostname is built from its name, which is why dots and capitals have no place in it.
bool validName(const std::string& name) {
  static const std::regex rule("^[a-z][a-z0-9-]{1,29}$");
  return std::regex_match(name, rule);
}

// The state of a fresh emulator. The ids are fixed, so they are the same on every start. Both
// GitHub installations belong to the second organization, and 1002 is suspended, which lets
// sourceProblem's refusal of a suspended installation be reached. The lists not set here are added
// by the constructor, which does the same for a loaded state.
Json Emulator::seed() {
  Json db = Json::object();
  db["user"] = {{"id", "9a1c2b3d-0000-4000-8000-000000000001"},
                {"email", "dev@example.test"},
                {"name", "Dev Lokal"},
                {"locale", "id"},
                {"status", "active"},
                {"is_platform_admin", false},
                {"created_at", "2026-01-01T00:00:00Z"}};
  db["orgs"] = Json::array({Json{{"id", "9a1c2b3d-0000-4000-8000-0000000000a1"},
                                 {"name", "Dev Lokal"},
                                 {"slug", "dev"},
                                 {"status", "active"},
                                 {"is_personal", true},
                                 {"role", "owner"},
                                 {"cell_id", "local-1"},
                                 {"created_at", "2026-01-01T00:00:00Z"}},
                            Json{{"id", "9a1c2b3d-0000-4000-8000-0000000000a2"},
                                 {"name", "Tim Toko"},
                                 {"slug", "toko"},
                                 {"status", "active"},
                                 {"is_personal", false},
                                 {"role", "admin"},
                                 {"cell_id", "local-1"},
                                 {"created_at", "2026-01-02T00:00:00Z"}}});
  db["apps"] = Json::array();
  // sourceProblem checks template names against this list in the state, while its error text
  // spells the names out, so a new template has to be added in both places.
  db["templates"] = Json::array({"nextjs", "laravel", "fastapi", "static"});
  db["installations"] = Json::array({Json{{"id", 1001},
                                          {"org_id", "9a1c2b3d-0000-4000-8000-0000000000a2"},
                                          {"account_login", "toko-dev"},
                                          {"account_type", "Organization"},
                                          {"suspended", false},
                                          {"created_at", "2026-01-03T00:00:00Z"}},
                                     Json{{"id", 1002},
                                          {"org_id", "9a1c2b3d-0000-4000-8000-0000000000a2"},
                                          {"account_login", "toko-old"},
                                          {"account_type", "Organization"},
                                          {"suspended", true},
                                          {"created_at", "2026-01-03T00:00:00Z"}}});
  return db;
}

namespace {

// One thread per connection instead of a fixed pool: a live log stream holds its connection for as
// long as it is followed, and a pool of eight would hang every other request behind eight streams.
// Past the cap, new connections wait for one to end.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  // Blocks the caller while 512 connections run. The count goes up under the lock and before the
  // thread starts, so shutdown cannot see zero while a connection is about to begin.
  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return running_ < kMaxConnections; });
    ++running_;
    std::thread([this, fn = std::move(fn)] {
      fn();
      // The waiters are notified with the lock still held: shutdown cannot return, and the queue
      // be destroyed, until this detached thread is done with cv_. All are woken because enqueue
      // and shutdown wait on the same variable for different conditions.
      std::lock_guard done(m_);
      --running_;
      cv_.notify_all();
    }).detach();
  }
  // The threads are detached and cannot be joined, so the count reaching zero stands in for a
  // join. A handler that does not end holds this up for as long as it runs.
  void shutdown() override {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  static constexpr int kMaxConnections = 512;
  std::mutex m_;
  std::condition_variable cv_;
  int running_ = 0;
};

}  // namespace

namespace {

// With a certificate configured but no TLS support built in, this still returns a plain server;
// valid() reports that case as false, so check it before serving.
std::unique_ptr<httplib::Server> newServer([[maybe_unused]] const Options& options) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  if (!options.tlsCert.empty())
    return std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
#endif
  return std::make_unique<httplib::Server>();
}

}  // namespace

Emulator::Emulator(Options options) : options_(std::move(options)), server_(newServer(options_)) {
  db_ = seed();
  if (!options_.statePath.empty()) {
    std::ifstream in(options_.statePath);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      // The loaded state replaces the seed as a whole, without merging. A file that is missing or
      // does not hold a JSON object leaves the seed in place.
      if (auto loaded = parseJSON(text.str()); loaded && loaded->is_object()) db_ = *loaded;
    }
  }
  // The server takes ownership of the queue returned here.
  server_->new_task_queue = [] { return new ConnectionThreads(); };
  // This limit covers the whole server, storage included, so it follows the largest upload
  // allowed. It does not go below kMaxBody, or a small maxSize would also cut off ordinary API
  // bodies.
  server_->set_payload_max_length(std::max<int64_t>(options_.maxSize, kMaxBody));
  // API bodies are small: a larger one is refused before it is read (only the storage takes files).
  server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path.starts_with("/storage/")) return httplib::Server::HandlerResponse::Unhandled;
    // A request without a Content-Length counts as 0 and passes here; for those, the capped reader
    // that route registers keeps the bound.
    if (req.get_header_value<uint64_t>("Content-Length") <= kMaxBody)
      return httplib::Server::HandlerResponse::Unhandled;
    refuseTooLarge(res, "1 MiB");
    return httplib::Server::HandlerResponse::Handled;
  });
  // Without a configured folder, each start gets its own one under the system's temporary
  // directory, with eight random hex digits in its name, so two emulators do not share files. The
  // choice is written back to options_ for later use.
  if (options_.dataDir.empty()) {
    options_.dataDir =
        (std::filesystem::temp_directory_path() / ("tavro-emulator-" + newUUIDv4().substr(0, 8))).string();
  }
  std::filesystem::create_directories(options_.dataDir);
  secret_ = newUUIDv4();
  // Fills in the lists that the seed or a loaded file lacks and leaves existing ones alone. They
  // must exist before any request: withDeploymentState reads "deployments" through a const db_,
  // where a missing key is not created.
  if (!db_.contains("uploads")) db_["uploads"] = Json::array();
  for (const char* list : {"deployments", "domains", "databases"})
    if (!db_.contains(list)) db_[list] = Json::array();
  routes();
  uploadRoutes();
  deployRoutes();
  envRoutes();
  domainRoutes();
  databaseRoutes();
  logRoutes();
  controlRoutes();
}

Emulator::~Emulator() {
  stop();
}

// Returns the port in use, or -1 on failure. Port 0 asks the system for a free port, so callers
// have to take the number from the result and not from the options.
int Emulator::bind() {
  // The library's own options add SO_REUSEPORT, which lets a second emulator share a port in use
  // (and its clients get 401s at random): reusing an address left in TIME_WAIT is all that is kept.
#ifndef _WIN32  // (on Windows the library asks for exclusive use already)
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
#endif
  if (options_.port == 0) return server_->bind_to_any_port(options_.host);
  return server_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
}

// Plain HTTP needs no check. With a certificate, the TLS server knows whether the certificate and
// key could be loaded; a build without TLS cannot honour the option at all.
bool Emulator::valid() const {
  if (options_.tlsCert.empty()) return true;
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  return server_->is_valid();
#else
  return false;
#endif
}

// Blocks until the server is stopped, and needs a successful bind first.
void Emulator::serve() {
  server_->listen_after_bind();
}

// Polls each millisecond without a time limit, so it belongs on a different thread from serve and
// only after a bind that succeeded.
void Emulator::waitUntilServing() const {
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The flag goes up before the server is stopped: ConnectionThreads::shutdown waits for running
// connections, and a long-lived handler can end only if it learns of the stop. Calling this again,
// or before serving, does no harm, so the destructor can call it unconditionally.
void Emulator::stop() {
  stopping_ = true;
  if (server_->is_running()) server_->stop();
}

namespace {

// A new file of a name nobody can guess, created exclusively (an existing name, a planted link
// included, is never opened) and owner-only; its descriptor, or -1.
int createPrivate(const std::string& path) {
#ifdef _WIN32
  return ::_open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  // O_CLOEXEC keeps the descriptor from being inherited by a program started while the state is
  // being written.
  return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
#endif
}

// A write may take only part of the text, so the loop goes on from what was accepted. True means
// that all of it was written and flushed; save relies on this before it renames the file into
// place.
bool writeAllAndFlush(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
#ifdef _WIN32
    // _write takes an unsigned count but returns an int, so a chunk is capped at 1 << 30 bytes to
    // keep the result representable.
    int n =
        ::_write(fd, text.data() + at, static_cast<unsigned>(std::min<size_t>(text.size() - at, 1 << 30)));
#else
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    // Interrupted by a signal before anything was written: the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
#endif
    // Zero counts as a failure too; otherwise a write that makes no progress would loop forever.
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
#ifdef _WIN32
  return ::_commit(fd) == 0;
#else
  return ::fsync(fd) == 0;
#endif
}

}  // namespace

// As tavro keeps its own configuration: a new private file, flushed, then renamed over the state
// (it holds env values and database passwords; a fixed temporary name could be a planted link).
void Emulator::save() {
  // Without a state path the emulator lives in memory only, and saving does nothing.
  if (options_.statePath.empty()) return;
  std::filesystem::path target(options_.statePath);
  // The temporary file goes into the target's own folder because a rename cannot cross file
  // systems. A bare name such as "state.json" has no parent path, hence the ".".
  std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string temp = (dir / (".emulator-state-" + newUUIDv4() + ".tmp")).string();
  int fd = createPrivate(temp);
  if (fd < 0) {
    std::cerr << "cannot save the state in " << dir.string() << ": " << std::strerror(errno) << "\n";
    return;
  }
  bool written = writeAllAndFlush(fd, writeJSON(db_) + "\n");
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
  std::error_code ec;
  // Only a complete file takes the state's place, so a failed write leaves the previous state as
  // it was.
  if (written) std::filesystem::rename(temp, target, ec);
  // A failure is reported on stderr and not to the caller: the change stays in memory and the
  // request is still answered as done. The temporary file is removed so that failures do not pile
  // up copies.
  if (!written || ec) {
    std::cerr << "cannot save the state to " << options_.statePath << "\n";
    std::filesystem::remove(temp, ec);
  }
}

// What an entry counts towards maxKeyBytes. Adding and removing must agree: for a key of 36
// characters, a fingerprint of 64 and an answer of 200, route adds 100 when the key is taken and
// 200 when the answer is stored, and forgetKey subtracts 300.
size_t Emulator::keyBytes(const std::string& key, const Idempotent& entry) {
  return key.size() + entry.fingerprint.size() + entry.body.size();
}

// The size is subtracted first, as the entry is needed to work it out. The matching item in
// keyOrder_ stays behind; forgetOldKeys recognises it as stale and drops it.
void Emulator::forgetKey(std::map<std::string, Idempotent>::iterator it) {
  keyBytes_ -= keyBytes(it->first, it->second);
  keys_.erase(it);
}

// Goes from the oldest key on and stops at the first one that is still young while both bounds are
// met. keyOrder_ is in the order the keys were taken, so nothing behind that one can have expired.
void Emulator::forgetOldKeys() {
  auto now = std::chrono::steady_clock::now();
  while (!keyOrder_.empty()) {
    auto it = keys_.find(keyOrder_.front().first);
    // A key may have been forgotten and taken again. If "k" was taken as serial 4, freed after an
    // error and taken again as 7, the queue holds both; the item with 4 no longer matches and is
    // dropped without touching the new entry.
    bool stale = it == keys_.end() || it->second.serial != keyOrder_.front().second;
    // The count is compared strictly to leave room for the key about to be added: with maxKeys at
    // 3, at most two remain, and the new one makes three.
    if (!stale && now - it->second.at < options_.keyLifetime && keys_.size() < options_.maxKeys &&
        keyBytes_ <= options_.maxKeyBytes)
      break;
    if (!stale) forgetKey(it);
    keyOrder_.pop_front();
  }
}

// Sends the 401 itself, so a caller only has to return on false. With no token configured every
// request is refused, even one whose header is a bare "Bearer ".
bool Emulator::authorized(const httplib::Request& req, httplib::Response& res) {
  if (req.get_header_value("Authorization") == "Bearer " + options_.token && !options_.token.empty())
    return true;
  refuse(res, 401, "unauthorized", "Token API tidak valid atau tidak ada.",
         "The API token is missing or invalid.");
  return false;
}

// Like the other find methods, returns a pointer into db_, or null. It is good only while mutex_
// is held and until that list gains or loses an entry.
Json* Emulator::findOrg(const std::string& id) {
  for (auto& org : db_["orgs"])
    if (org["id"] == id) return &org;
  return nullptr;
}

// Reads four words separated by blanks. "POST /v1/apps 2 status=503" gives the method, the path
// prefix, a count of 2 and a status of 503. Fewer words, a count that is not a number or an
// unknown kind give nothing.
std::optional<Fault> parseFault(const std::string& text) {
  std::istringstream in(text);
  Fault f;
  std::string kind;
  if (!(in >> f.method >> f.pathPrefix >> f.count >> kind)) return std::nullopt;
  // The number behind "name=", or nothing when the kind is a different one. For "status=503" the
  // prefix is seven characters long and atoi reads "503".
  auto value = [&](const char* name) -> std::optional<int> {
    std::string prefix = std::string(name) + "=";
    if (!kind.starts_with(prefix)) return std::nullopt;
    return std::atoi(kind.c_str() + prefix.size());
  };
  if (auto v = value("status"))
    f.status = *v;
  else if (auto d = value("delay"))
    f.delayMs = *d;
  else if (auto c = value("cut"))
    f.cutAfter = *c;
  else if (kind == "drop")
    f.drop = true;
  else
    return std::nullopt;
  return f;
}

// Takes the first armed fault that fits and uses up one of its count; spent ones stay in the list
// at 0 and are passed over. The path is compared as a prefix, so "/v1/apps" also hits
// "/v1/apps/x/domains". The caller must hold mutex_, as the control endpoint adds to the same
// list.
std::optional<Fault> Emulator::takeFault(const std::string& method, const std::string& path, bool streamCut) {
  for (auto& f : options_.faults) {
    // Cuts belong to event streams, which take them themselves; the other faults to answers.
    if (f.count > 0 && (f.cutAfter >= 0) == streamCut && f.method == method &&
        path.starts_with(f.pathPrefix)) {
      --f.count;
      return f;
    }
  }
  return std::nullopt;
}

// Returns -1 when no cut is armed, because 0 is a valid cut.
int Emulator::takeStreamCut(const std::string& path) {
  auto cut = takeFault("GET", path, true);
  return cut ? cut->cutAfter : -1;
}

// True means the answer is settled and the request must go no further. A delay gives false: route
// waits it out and then handles the request normally.
bool Emulator::answerFault(const std::optional<Fault>& fault, httplib::Response& res) {
  if (!fault) return false;
  if (fault->status > 0) {
    refuse(res, fault->status, "injected_fault", "Gangguan buatan emulator.",
           "A fault injected by the emulator.");
    return true;
  }
  if (fault->drop) {
    // Announces a body, sends half of it, and drops the connection.
    std::string body = errorBody(500, "dropped", "Koneksi diputus.", "Connection dropped.");
    res.status = 200;
    // The full length is announced, but the first call writes half and returns false, which makes
    // the library give up the connection. The body is captured by copy because the provider runs
    // after this method has returned.
    res.set_content_provider(body.size(), "application/json",
                             [body](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) sink.write(body.data(), body.size() / 2);
                               return false;
                             });
    return true;
  }
  return false;
}

// The control endpoint: faults armed at run time, from this machine and with the token only.
void Emulator::controlRoutes() {
  // Registered on the server directly and not through route, so armed faults and idempotency keys
  // do not apply to it. For the same reason it has to take the lock and check the token itself.
  server_->Post("/_emulator/faults", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    bool local = req.remote_addr == "127.0.0.1" || req.remote_addr == "::1";
    if (!local) return refuse(res, 403, "forbidden", "Hanya dari mesin ini.", "Only from this machine.");
    if (!authorized(req, res)) return;
    auto f = parseFault(req.body);
    if (!f) {
      return refuse(res, 400, "invalid_fault", "Format: METHOD /awalan JUMLAH status=N|delay=MS|drop|cut=K",
                    "Format: METHOD /prefix COUNT status=N|delay=MS|drop|cut=K");
    }
    // New faults go to the end, so of two that match the same request the one armed earlier is
    // used up first.
    options_.faults.push_back(*f);
    res.status = 204;
  });
}

Json* Emulator::findDeployment(const std::string& id) {
  for (auto& d : db_["deployments"])
    if (d["id"] == id) return &d;
  return nullptr;
}

// Both ids must match, so another organization's installation looks the same as one that does not
// exist.
Json* Emulator::findInstallation(const std::string& orgID, int64_t id) {
  for (auto& i : db_["installations"])
    if (i["org_id"] == orgID && i["id"] == id) return &i;
  return nullptr;
}

// What is wrong with the source of a new app, as one entry of the error details; null when nothing.
Json Emulator::sourceProblem(const std::string& org, const Json& source) {
  auto problem = [](const std::string& where, const std::string& message, const Json& value) {
    return Json{{"location", where}, {"message", message}, {"value", value}};
  };
  // A missing type means an upload. The create route turns a type that is not a string into "?"
  // beforehand, so this lookup does not throw and the value ends at the last refusal below.
  std::string type = source.value("type", "upload");
  // Gives an empty string for a field that is missing or not a string. The checks below refuse an
  // empty string, so they need no type tests of their own.
  auto text = [&](const char* key) {
    return source.contains(key) && source[key].is_string() ? source[key].get<std::string>() : "";
  };
  if (type == "upload") return Json();
  if (type == "template") {
    for (const auto& t : db_["templates"])
      if (t == text("template")) return Json();
    return problem("source.template",
                   "template tidak dikenal: nextjs, laravel, fastapi, static / unknown template",
                   source.value("template", Json()));
  }
  if (type == "image") {
    std::string image = text("image");
    if (!image.empty() && image.find_first_of(" \t\n") == std::string::npos) return Json();
    return problem("source.image", "referensi image tidak valid / invalid image reference",
                   source.value("image", Json()));
  }
  if (type == "github") {
    static const std::regex repo("^[A-Za-z0-9_.-]+/[A-Za-z0-9_.-]+$");
    if (!std::regex_match(text("repo"), repo))
      return problem("source.repo", "repositori harus berbentuk owner/nama / repository must be owner/name",
                     source.value("repo", Json()));
    // Anything but an integer counts as an unknown installation and is refused with the value that
    // was sent.
    Json id = source.value("installation_id", Json());
    Json* inst = id.is_number_integer() ? findInstallation(org, id.get<int64_t>()) : nullptr;
    if (!inst)
      return problem("source.installation_id", "instalasi GitHub tidak dikenal / unknown GitHub installation",
                     id);
    if ((*inst)["suspended"] == true)
      return problem("source.installation_id",
                     "instalasi GitHub ditangguhkan / the GitHub installation is suspended", id);
    return Json();
  }
  return problem("source.type", "jenis sumber: upload, template, image, github / source type",
                 source.value("type", Json()));
}

// An app goes with its domains and its database attachments (the databases stay).
void Emulator::forgetApp(const std::string& id) {
  // The end is read anew each round, since erasing invalidates it. The id must not refer to a
  // string inside db_, because the erase could destroy it midway; the delete route passes one
  // taken from the request path.
  auto drop = [&](Json& list, const char* key) {
    for (auto it = list.begin(); it != list.end();) it = (*it)[key] == id ? list.erase(it) : it + 1;
  };
  drop(db_["apps"], "id");
  drop(db_["domains"], "app_id");
  for (auto& database : db_["databases"]) drop(database["attachments"], "app_id");
}

Json* Emulator::findApp(const std::string& id) {
  for (auto& app : db_["apps"])
    if (app["id"] == id) return &app;
  return nullptr;
}

// Every route: authentication, then, for changes with an Idempotency-Key, the stored answer of an
// earlier identical request (a different request under a used key is refused).
void Emulator::route(const std::string& method, const std::string& pattern, Handler h) {
  auto wrapped = [this, method, h](const httplib::Request& req, httplib::Response& res) {
    // Held until the handler returns, except during an injected delay, so handlers run one at a
    // time and see db_ change only through themselves.
    std::unique_lock lock(mutex_);
    // Faults come before the token check, so they also hit requests that would have been refused.
    auto fault = takeFault(method, req.path);
    if (answerFault(fault, res)) return;
    if (!authorized(req, res)) return;
    std::string key = method == "GET" ? "" : req.get_header_value("Idempotency-Key");
    if (!key.empty()) {
      forgetOldKeys();
      // Covers the method, the path with its query and the body, but no other headers: a retry
      // that differs only in those still counts as the same request.
      std::string fingerprint = sha256Portable(method + " " + req.target + "\n" + req.body);
      auto it = keys_.find(key);
      if (it != keys_.end()) {
        if (it->second.fingerprint != fingerprint) {
          refuse(res, 422, "idempotency_key_reused", "Idempotency-Key sudah dipakai untuk permintaan lain.",
                 "The Idempotency-Key was used for a different request.");
        } else if (!it->second.done) {
          refuse(res, 409, "idempotency_conflict", "Permintaan yang sama masih diproses.",
                 "The same request is still being processed.");
        } else {
          // The stored answer is sent again without running the handler, so a retried create does
          // not add a second app.
          res.status = it->second.status;
          res.set_content(it->second.body, "application/json");
        }
        return;
      }
      // The key is taken before the handler runs, with done still false, so that a repeat arriving
      // during a delay gets the 409. The serial ties this entry to its item in keyOrder_.
      auto& entry = keys_[key] = {fingerprint, 0, "", false, std::chrono::steady_clock::now(), ++keySerial_};
      keyBytes_ += keyBytes(key, entry);
      keyOrder_.emplace_back(key, keySerial_);
    }
    // A delayed request counts as being processed: its key is taken while it waits.
    if (fault && fault->delayMs > 0) {
      // Other requests go on while this one sleeps. They may change db_ or push this key out, so
      // nothing looked up before the wait is used after it; the entry is searched again by its
      // key.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
      lock.lock();
    }
    try {
      h(req, res);
    } catch (const std::exception&) {
      // A body of an unexpected shape that slipped past the checks: refused, and the key is free.
      if (auto it = keys_.find(key); !key.empty() && it != keys_.end()) forgetKey(it);
      // With the key freed, a corrected request may use it again.
      refuse(res, 400, "invalid_input", "Isi permintaan tidak sesuai.", "The request body does not fit.");
      return;
    }
    // An empty key is never stored, so requests without one find nothing here. Refusals sent by
    // the handler are kept like successes: a repeat of a 404 gets the same 404.
    if (auto it = keys_.find(key); it != keys_.end()) {
      it->second.status = res.status;
      it->second.body = res.body;
      it->second.done = true;
      // Only the body is added, as the key and fingerprint were counted when the key was taken.
      keyBytes_ += res.body.size();
      forgetOldKeys();  // the answer kept may take the keys past their bound in bytes
    }
  };
  // Requests with a body take the capped reader; those without, the plain handler.
  auto capped = cappedBody(kMaxBody, wrapped, [](httplib::Response& res) { refuseTooLarge(res, "1 MiB"); });
  // A method other than these four registers nothing and raises no error.
  if (method == "GET") {
    server_->Get(pattern, wrapped);
  } else if (method == "POST") {
    server_->Post(pattern, wrapped);
    server_->Post(pattern, capped);
  } else if (method == "PUT") {
    server_->Put(pattern, wrapped);
    server_->Put(pattern, capped);
  } else if (method == "DELETE") {
    server_->Delete(pattern, wrapped);
    server_->Delete(pattern, capped);
  }
}

// An app as it stands now: its status and address follow from its deployments, worked out the same
// way for the list and the detail (which also carries the deployments themselves).
Json Emulator::withDeploymentState(const Json& app, bool withDeployments) const {
  // Works on a copy, so the derived fields do not end up in the saved state. The last match in
  // list order wins: with deployments live, live, building, the current one is the second and the
  // latest is the third. When none is live, the status and address stay as stored.
  Json out = app;
  for (const auto& d : db_["deployments"]) {
    if (d["app_id"] != app["id"]) continue;
    Json now = deploymentNow(d);
    if (withDeployments) out["latest_deployment"] = now;
    if (now["status"] == "live") {
      if (withDeployments) out["current_deployment"] = now;
      out["current_deployment_id"] = now["id"];
      out["url"] = now["url"];
      out["status"] = "running";
    }
  }
  return out;
}

void Emulator::routes() {
  route("GET", "/v1/me", [this](const httplib::Request&, httplib::Response& res) {
    Json me = {{"user", db_["user"]}, {"orgs", db_["orgs"]}, {"invitations", Json::array()},
               {"is_admin", false},   {"is_support", false}, {"environment", "emulator"}};
    reply(res, 200, me);
  });
  route("GET", "/v1/orgs",
        [this](const httplib::Request&, httplib::Response& res) { reply(res, 200, listOf(db_["orgs"])); });
  route("GET", R"(/v1/orgs/([^/]+)/apps)", [this](const httplib::Request& req, httplib::Response& res) {
    std::string org = req.matches[1];
    if (!findOrg(org))
      return refuse(res, 404, "org_not_found", "Organisasi tidak ditemukan.", "Organization not found.");
    Json items = Json::array();
    for (const auto& app : db_["apps"])
      if (app["org_id"] == org) items.push_back(withDeploymentState(app, false));
    reply(res, 200, listOf(items));
  });
  route("POST", R"(/v1/orgs/([^/]+)/apps)", [this](const httplib::Request& req, httplib::Response& res) {
    std::string org = req.matches[1];
    if (!findOrg(org))
      return refuse(res, 404, "org_not_found", "Organisasi tidak ditemukan.", "Organization not found.");
    auto in = parseJSON(req.body);
    if (!in || !in->is_object() || !in->value("name", Json()).is_string()) {
      return refuseBadJSON(res);
    }
    std::string name = (*in)["name"];
    if (refuseBadName(res, name)) return;
    // Names are unique within an organization only; two organizations may each have a "toko".
    for (const auto& app : db_["apps"]) {
      if (app["org_id"] == org && app["name"] == name) {
        return refuse(res, 409, "name_taken", "Nama aplikasi sudah dipakai di organisasi ini.",
                      "The app name is already taken in this organization.");
      }
    }
    // A source that is not an object is treated as an upload, while a type that is not a string
    // becomes "?", which sourceProblem refuses.
    Json source = in->value("source", Json::object());
    if (!source.is_object()) source = Json::object();
    if (!source.value("type", Json("upload")).is_string()) source["type"] = "?";
    std::string type = source.value("type", "upload");
    // The type is tested before the number is read, so "80" as a string is refused like 0 or
    // 65536. A missing port becomes 8080.
    Json port = in->value("port", Json(8080));
    if (!port.is_number_integer() || port.get<int64_t>() < 1 || port.get<int64_t>() > 65535) {
      return refuse(res, 422, "invalid_input", "Data tidak valid.", "Invalid input.",
                    Json::array({Json{{"location", "port"}, {"message", "port 1–65535"}, {"value", port}}}));
    }
    Json problem = sourceProblem(org, source);
    if (!problem.is_null()) {
      return refuse(res, 422, "invalid_input", "Data tidak valid.", "Invalid input.", Json::array({problem}));
    }
    std::string id = newUUIDv4();
    Json app = {{"id", id},
                {"org_id", org},
                {"project_id", "proj-" + org.substr(0, 8)},
                {"name", name},
                {"source_type", type},
                {"auto_deploy", false},
                {"root_dir", ""},
                {"build_command", ""},
                {"start_command", ""},
                {"port", port},
                {"health_path", "/"},
                {"hostname", name + ".apps.localhost"},
                {"url", ""},
                {"size", "small"},
                {"cpu_millis", 250},
                {"memory_mb", 512},
                {"min_instances", 1},
                {"max_instances", 1},
                {"status", "created"},
                {"framework", ""},
                {"created_at", now()},
                {"updated_at", now()}};
    if (type == "template") app["template"] = source["template"];
    if (type == "image") app["image"] = source["image"];
    if (type == "github") {
      app["repo"] = source["repo"];
      // A missing or empty branch becomes "main". One that is not a string makes value throw,
      // which route answers with a 400; nothing has been stored at this point.
      app["branch"] = source.value("branch", "").empty() ? "main" : source["branch"].get<std::string>();
      app["github_installation_id"] = source["installation_id"];
      app["auto_deploy"] = true;
    }
    if (type == "template") app["framework"] = source["template"];
    db_["apps"].push_back(app);
    // Copied before the launch, so the answer shows the app as just created, with the deployment
    // beside it.
    Json result = {{"app", app}};
    // Every source but an upload deploys at once.
    if (type == "template") {
      result["deployment"] = launch(app, {.trigger = "create", .build = true, .framework = app["template"]});
    } else if (type == "image") {
      result["deployment"] = launch(app, {.trigger = "create", .image = app["image"]});
    } else if (type == "github") {
      result["deployment"] = launch(app, githubLaunch(app, "", "create"));
    }
    save();
    reply(res, 201, result);
  });
  route("GET", R"(/v1/orgs/([^/]+)/github/installations)",
        [this](const httplib::Request& req, httplib::Response& res) {
          std::string org = req.matches[1];
          if (!findOrg(org))
            return refuse(res, 404, "org_not_found", "Organisasi tidak ditemukan.",
                          "Organization not found.");
          Json items = Json::array();
          // Taken by value so that removing org_id for the answer leaves the stored installation
          // intact.
          for (Json i : db_["installations"]) {
            if (i["org_id"] != org) continue;
            i.erase("org_id");
            items.push_back(i);
          }
          reply(res, 200, listOf(items));
        });
  route("GET", R"(/v1/apps/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    Json* app = findApp(req.matches[1]);
    if (!app) return refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
    Json detail = withDeploymentState(*app, true);
    detail["project_name"] = "Proyek utama";
    // Domains are embedded in full, but databases appear only by id.
    detail["domains"] = Json::array();
    for (const auto& d : db_["domains"])
      if (d["app_id"] == (*app)["id"]) detail["domains"].push_back(d);
    detail["database_ids"] = Json::array();
    for (const auto& database : db_["databases"])
      for (const auto& a : database["attachments"])
        if (a["app_id"] == (*app)["id"]) detail["database_ids"].push_back(database["id"]);
    reply(res, 200, detail);
  });
  route("DELETE", R"(/v1/apps/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    Json* app = findApp(req.matches[1]);
    if (!app) return refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
    // A missing parameter reads as an empty string and fails the comparison like any wrong name.
    if (req.get_param_value("confirm") != (*app)["name"]) {
      return refuse(res, 400, "confirmation_mismatch", "Konfirmasi tidak cocok dengan nama aplikasi.",
                    "The confirmation does not match the app name.");
    }
    // After this call the app pointer no longer refers to the deleted app and must not be used.
    forgetApp(req.matches[1]);
    save();
    res.status = 204;
  });
  // route already turns standard exceptions from its handlers into a 400; this catches what is
  // thrown elsewhere.
  server_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    refuse(res, 500, "internal", "Kesalahan di emulator.", "An error inside the emulator.");
  });
  // The library also calls this for refusals made by the handlers. Those have a body and are left
  // alone; only an empty 404, from a path that no route matched, is filled in.
  server_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && res.status == 404) {
      refuse(res, 404, "not_found", "Alamat API tidak dikenal.", "Unknown API path.");
    }
  });
}

}  // namespace tavro::emulator
