#include "deploy/upload_flow.hpp"

#include "base/strings.hpp"
#include "deploy/archive.hpp"
#include "deploy/ignore_offer.hpp"
#include "deploy/secrets.hpp"
#include "frame/output.hpp"
#include "settings/config.hpp"
#include "sys/files.hpp"
#include "sys/userdirs.hpp"

namespace tavro {
namespace {

// Removes the temporary archive on every way out.
struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() {
    if (!path.empty()) (void)sys::removeFile(path);  // nothing to tell on the way out
  }
};

// The storage's refusal with what it said: the message of a JSON error body (its English one in
// English when it gives one), else an excerpt of its answer.
Error storageRefusal(const api::uploadError& refused) {
  const std::string said = refused.message.empty() ? refused.body : refused.message;
  const std::string saidEN = refused.messageEN.empty() ? said : refused.messageEN;
  return errf({"upload ke penyimpanan gagal (HTTP %d): %s", "the upload to storage failed (HTTP %d): %s"},
              refused.status, Bilingual{said, saidEN});
}

Error transferFailure(const Context& ctx, const Error& err) {
  if (Error stop = ctx.err()) return stop;
  if (auto* refused = err.find<api::uploadError>()) {
    return withHint(storageRefusal(*refused), {"Coba lagi; URL upload berlaku 30 menit.",
                                               "Try again; the upload URL is valid for 30 minutes."});
  }
  return err;
}

// Sends the file to the ticket's address with a progress bar on a terminal.
Error transfer(app& a, const Context& ctx, api::Client& client, const api::UploadTicket& ticket,
               const std::string& file, int64_t size) {
  progressBar bar(*a.env.Stderr, a.env.StderrTTY, a.t({"Mengunggah", "Uploading"}));
  bar.showRate(a.t({"lagi", "left"}));
  bar.width = a.env.StderrColumns;
  // A retry notice during the transfer starts on a line of its own, never glued to the bar.
  api::Client::RetryNotice notice = client.OnRetry;
  if (notice) {
    client.OnRetry = [&bar, notice](int next, int attempts, Duration pause, const Error& why) {
      bar.restart();  // the bytes go again from the first: so does the bar, and its rate
      notice(next, attempts, pause, why);
    };
  }
  struct RestoreNotice {
    api::Client& client;
    api::Client::RetryNotice notice;
    ~RestoreNotice() { client.OnRetry = std::move(notice); }
  } restore{client, notice};
  Error e = client.Upload(ctx, ticket, file, size,
                          [&bar](int64_t done, int64_t total) { bar.update(done, total); });
  if (e) return transferFailure(ctx, e);
  bar.finish(size, a.t({"Terunggah", "Uploaded"}));
  return {};
}

Result<api::UploadResult> complete(const Context& ctx, api::Client& client, const api::AppDetail& detail,
                                   const api::UploadTicket& ticket) {
  auto result = client.CompleteUpload(ctx, detail.OrgID, ticket.UploadID);
  if (!result) return result;
  if (result->Status == "rejected")
    return fail(errorInfoError({"Upload ditolak", "Upload rejected"}, result->Error));
  return result;
}

}  // namespace

bool isHTMLFile(const std::string& path) {
  std::string name = sys::baseName(path);
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = toLowerASCII(name.substr(dot));
  return ext == ".html" || ext == ".htm";
}

void printDetection(app& a, const std::optional<api::Detection>& d) {
  if (!d) return;
  std::string label = d->Framework;
  for (const std::string* extra : {&d->Language, &d->Strategy}) {
    if (!extra->empty() && *extra != d->Framework) label += " · " + *extra;
  }
  a.say({"Terdeteksi: %s", "Detected: %s"}, label);
  printFields(a.out(), {{"  Build", d->BuildCommand},
                        {"  Start", d->StartCommand},
                        {"  Port", d->Port > 0 ? std::to_string(d->Port) : ""},
                        {"  " + a.t({"Folder root", "Root directory"}), d->RootDir}});
  for (const auto& note : d->Notes.value_or(std::vector<std::string>{})) a.out() << "  - " << note << '\n';
}

Result<SourceShape> examineSource(const std::string& path) {
  auto info = sys::statInfo(path);
  if (info && info->isRegular && isHTMLFile(path)) {
    if (info->size <= 0) return fail(errf({"file %s kosong", "file %s is empty"}, path));
    return SourceShape{true, info->size};
  }
  if (!info || !info->isDir) {
    return fail(withHint(errf({"folder %s tidak ditemukan", "folder %s not found"}, path),
                         {"Periksa --dir.", "Check --dir."}));
  }
  return SourceShape{};
}

Result<std::string> uploadPage(app& a, const Context& ctx, api::Client& client, const api::AppDetail& detail,
                               const std::string& path, int64_t size) {
  std::string stem = path;
  if (auto dot = sys::baseName(path).rfind('.'); dot != std::string::npos) {
    stem = path.substr(0, path.size() - (sys::baseName(path).size() - dot));
  }
  std::string name = uploadName(stem);
  name = name.substr(0, name.size() - 4) + ".html";
  a.note({"Halaman %s, %s (tanpa zip)", "Page %s, %s (no zip)"}, sys::baseName(path), humanBytes(size));
  auto ticket = client.CreateUpload(ctx, detail.ID, name, size);
  if (!ticket) return fail(ticket.error());
  if (ticket->MaxSize > 0 && size > ticket->MaxSize) {
    return fail(withLimitHint(errf({"halaman %s melebihi batas %s", "the page (%s) exceeds the %s limit"},
                                   humanBytes(size), humanBytes(ticket->MaxSize))));
  }
  if (Error e = transfer(a, ctx, client, *ticket, path, size)) return fail(e);
  a.note({"Memeriksa halaman…", "Checking the page…"});
  auto result = complete(ctx, client, detail, *ticket);
  if (!result) return fail(result.error());
  printDetection(a, result->Detection);
  return ticket->UploadID;
}

namespace {

// Names what looks like a secret among the files about to be packed, with the way to leave it out.
// The first five of a project's file names, fit for the terminal.
std::vector<std::string> firstFiveShown(const std::vector<std::string>& names) {
  std::vector<std::string> shown;
  for (size_t i = 0; i < std::min<size_t>(5, names.size()); ++i) shown.push_back(terminalSafe(names[i]));
  return shown;
}

void warnSecrets(const app& a, const std::vector<std::string>& found) {
  if (found.empty()) return;
  std::string names = join(firstFiveShown(found), ", ");
  if (found.size() > 5) names += a.tf<size_t>({" dan %d lainnya", " and %d more"}, found.size() - 5);
  a.note({"Peringatan: file ini tampak berisi rahasia dan akan ikut diunggah: %s",
          "Warning: these files look like secrets and will be uploaded: %s"},
         names);
  a.note({"Bila tidak perlu diunggah, tambahkan ke .tavroignore, mis. baris: %s",
          "If they need not be uploaded, add them to .tavroignore, e.g. the line: %s"},
         ignoreLineFor(found.front()));
}

}  // namespace

PackOptions uploadPackOptions(app& a, const Context& ctx, std::vector<std::string>* secrets) {
  PackOptions options;
  options.tempDir = sys::tempDir(a.env.Getenv);
  // The configuration file holds the token: never uploaded, even from inside the folder.
  if (auto config = configPath(a.env.Getenv)) options.neverPack.push_back(*config);
  options.beforePacking = [&a, &ctx, secrets](const Collected& collected) {
    auto found = secretLooking(ctx, collected.files);
    warnSecrets(a, found);
    if (secrets) *secrets = std::move(found);
  };
  return options;
}

void noteSkippedLinks(const app& a, const std::vector<std::string>& skipped) {
  if (skipped.empty()) return;
  std::vector<std::string> shown = firstFiveShown(skipped);
  a.note({"Symlink dilewati (ke folder atau ke luar proyek): %s",
          "Symlinks skipped (to a folder or outside the project): %s"},
         join(shown, ", "));
}

Result<std::string> uploadSource(app& a, const Context& ctx, api::Client& client,
                                 const api::AppDetail& detail, const std::string& path,
                                 const std::function<void()>& announce) {
  auto shape = examineSource(path);
  if (!shape) return fail(shape.error());
  if (shape->page) {
    announce();
    return uploadPage(a, ctx, client, detail, path, shape->size);
  }
  if (Error e = offerIgnoreFromGitignore(a, ctx, path)) return fail(e);
  a.note({"Mengemas %s…", "Packing %s…"}, path);
  // Packing that takes longer than a second shows how far it is on a terminal.
  progressBar packing(*a.env.Stderr, a.env.StderrTTY, a.t({"Mengemas", "Packing"}));
  packing.holdFor(std::chrono::seconds(1));
  packing.width = a.env.StderrColumns;
  PackOptions options = uploadPackOptions(a, ctx);
  options.progress = [&a, &packing](int files, int totalFiles, int64_t bytes, int64_t totalBytes) {
    packing.update(bytes, totalBytes, [&] {
      return a.tf<int, int>({"%d/%d file", "%d/%d files"}, files, totalFiles);
    });
  };
  auto zip = buildZip(ctx, path, options);
  packing.endLine();
  if (!zip) return fail(zip.error());
  RemoveOnExit cleanup{zip->Path};
  noteSkippedLinks(a, zip->Skipped);
  a.note({"%d file, %s (zip %s)", "%d files, %s (zip %s)"}, zip->Files, humanBytes(zip->RawBytes),
         humanBytes(zip->Size));
  announce();
  auto ticket = client.CreateUpload(ctx, detail.ID, uploadName(path), zip->Size);
  if (!ticket) return fail(ticket.error());
  if (ticket->MaxSize > 0 && zip->Size > ticket->MaxSize) {
    return fail(withLimitHint(errf({"zip %s melebihi batas %s", "the zip (%s) exceeds the %s limit"},
                                   humanBytes(zip->Size), humanBytes(ticket->MaxSize))));
  }
  if (Error e = transfer(a, ctx, client, *ticket, zip->Path, zip->Size)) return fail(e);
  a.note({"Memeriksa zip…", "Checking the zip…"});
  auto result = complete(ctx, client, detail, *ticket);
  if (!result) return fail(result.error());
  if (!result->SHA256.empty() && toLowerASCII(result->SHA256) != zip->SHA256) {
    return fail(withHint(errf({"zip yang diterima server berbeda dari yang dikirim (checksum tidak cocok)",
                               "the zip the server received differs from the one sent (checksum mismatch)"}),
                         {"Coba deploy lagi.", "Try the deploy again."}));
  }
  printDetection(a, result->Detection);
  return ticket->UploadID;
}

std::string uploadName(const std::string& folder) {
  std::string last = sys::baseName(folder);
  std::string out;
  std::string_view rest = last;
  while (!rest.empty()) {
    Rune r = decodeRune(rest);
    char32_t c = r.valid ? r.value : 0xFFFD;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_';
    out += keep ? static_cast<char>(c) : '-';
    rest.remove_prefix(r.width);
  }
  size_t first = out.find_first_not_of(".-");
  out = first == std::string::npos ? "" : out.substr(first, out.find_last_not_of(".-") - first + 1);
  if (out.size() > 100) out.resize(100);
  if (out.empty()) out = "source";
  return out + ".zip";
}

}  // namespace tavro
