// env pull: an application's variables, revealed, written to a local env file that env import reads
// back unchanged.
#include <chrono>
#include <memory>

#include "api/client.hpp"
#include "base/strings.hpp"
#include "base/time.hpp"
#include "commands/env_commands.hpp"
#include "commands/env_file.hpp"
#include "commands/gitignore_offer.hpp"
#include "commands/resolve.hpp"
#include "sys/files.hpp"

namespace tavro {
namespace {

struct pullOpts {
  bool force = false;
};

Error refusedLink(const std::string& given, const std::string& pointsTo) {
  return withHint(errf({"%s adalah link ke %s; env pull hanya menulis lewat link ke file biasa di folder "
                        "yang sama",
                        "%s is a link to %s; env pull writes through a link only to a regular file in the "
                        "same folder"},
                       given, terminalSafe(pointsTo)),
                  {"Hapus link itu, atau sebut file lain.", "Remove the link, or name another file."});
}

// The file a link leads to, when it is one env pull may replace: a regular file inside the folder
// that holds the link. A cloned project's `.env -> ../.bashrc` or `.env -> /dev/sda` is refused.
Result<std::string> linkedFile(const std::string& link, const std::string& given) {
  auto pointsTo = sys::readLink(link);
  std::string shown = pointsTo ? *pointsTo : "?";
  auto target = sys::realPath(link);
  auto folder = sys::realPath(sys::parentDir(link));
  if (!target || !folder || !sys::isWithin(*target, *folder)) return fail(refusedLink(given, shown));
  auto info = sys::lstatInfo(*target);
  if (!info || !info->isRegular) return fail(refusedLink(given, shown));
  return *target;
}

// Where the file goes, checked before any value is revealed (and so before the audit log records
// a reveal for nothing). A folder, a device, a pipe or a socket is never replaced, nor is a file a
// link leads out of its folder to; an existing file only with --force.
Result<std::string> pullTarget(const app& a, const std::string& given, bool force) {
  if (given.empty()) {
    return fail(usageErrf({"nama file tidak boleh kosong", "the file name cannot be empty"}));
  }
  std::string path = sys::resolvePath(a.env.Dir, given);
  auto entry = sys::lstatInfo(path);
  if (!entry) {
    if (!sys::isDirectory(sys::parentDir(path))) {
      return fail(errf({"folder untuk %s tidak ada", "the folder for %s does not exist"}, given));
    }
    return path;  // nothing there yet
  }
  if (entry->isSymlink) {
    auto target = linkedFile(path, given);
    if (!target) return target;
    path = *target;
  } else if (entry->isDir) {
    return fail(errf({"%s adalah folder", "%s is a folder"}, given));
  } else if (!entry->isRegular) {
    return fail(errf({"%s bukan file biasa (perangkat, pipe atau socket); env pull tidak menimpanya",
                      "%s is not a regular file (a device, a pipe or a socket); env pull does not replace "
                      "it"},
                     given));
  }
  if (!force) {
    return fail(withHint(errf({"%s sudah ada", "%s already exists"}, given),
                         {"Tambahkan --force untuk menimpanya.", "Add --force to replace it."}));
  }
  return path;
}

std::string headerLine(const appRef& ref) {
  std::string name = ref.label();
  for (char& c : name)
    if (c == '\n' || c == '\r') c = ' ';
  return "tavro env pull: " + name + ", " +
         formatRFC3339(Time::fromUnix(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count()));
}

Error runPull(app& a, const Context& ctx, const std::string& appFlag, const std::string& given,
              const pullOpts& opts) {
  bool toStdout = given == "-";
  if (toStdout && a.jsonOut) {
    return usageErrf({"--json dan - sama-sama menulis ke standard output; pilih salah satu",
                      "--json and - both write to standard output; choose one"});
  }
  std::string path;
  if (!toStdout) {
    auto chosen = pullTarget(a, given, opts.force);
    if (!chosen) return chosen.error();
    path = *chosen;
  }
  auto target = resolveAppTarget(a, ctx, appFlag);
  if (!target) return target.error();
  auto vars = target->client->Variables(ctx, target->ref.ID, true);
  if (!vars) return vars.error();
  auto text = envFileText(headerLine(target->ref), *vars);
  if (!text) return text.error();
  if (toStdout) {
    a.env.Stdout->raw(*text);
    a.env.Stdout->flush();
    // The promise is the variables on standard output: a failed write is never reported as done.
    if (a.env.Stdout->failed()) return writeFailure(*a.env.Stdout);
  } else if (Error e = sys::writeFileAtomic(path, *text, 0600, ".tavro-env-", ".tmp")) {
    return e;
  }
  Json keys = Json::array();
  for (const auto& v : *vars) keys.push_back(v.Key);
  std::sort(keys.begin(), keys.end());
  auto printed = a.emit(Json{{"path", path}, {"keys", keys}});
  if (!printed) return printed.error();
  if (*printed) return {};
  a.note({"%d variabel ditulis ke %s", "%d variables written to %s"}, static_cast<int>(vars->size()),
         toStdout ? std::string("standard output") : given);
  if (toStdout) return {};
  return offerGitignore(a, ctx, sys::parentDir(path), sys::baseName(path));
}

}  // namespace

cli::Command envPullCmd(app& a, const std::string* appFlag) {
  auto opts = std::make_shared<pullOpts>();
  cli::Command c;
  c.use = "pull [file]";
  c.shortDesc = {"Tulis variabel aplikasi ke file .env lokal (pull)",
                 "Write the application's variables to a local .env file"};
  c.longDesc = {
      "Ambil semua variabel aplikasi (nilai asli, tercatat di audit log) lalu tulis\n"
      "sebagai baris KUNCI=NILAI yang bisa dibaca lagi oleh tavro env import. Default\n"
      "file .env di folder ini; - menulis ke standard output. File ditulis dengan izin\n"
      "hanya pemilik; file yang sudah ada hanya ditimpa dengan --force.",
      "Fetch all the application's variables (real values, recorded in the audit log) and\n"
      "write them as KEY=VALUE lines that tavro env import reads back. The default is the\n"
      "file .env in this folder; - writes to standard output. The file is written readable\n"
      "by its owner alone; an existing file is replaced only with --force."};
  c.example = "  tavro env pull\n  tavro env pull .env.production --app tokosaya --force";
  c.args = cli::maximumNArgs(1);
  c.argumentCompletion = {cli::CompletionSource::Files};
  c.flags().boolVar(&opts->force, "force", 0, false,
                    {"Timpa file yang sudah ada", "Replace an existing file"});
  c.run = [&a, opts, appFlag](cli::Command& cmd, const cli::Args& args) {
    return runPull(a, cmd.context(), *appFlag, args.empty() ? ".env" : args[0], *opts);
  };
  return c;
}

}  // namespace tavro
