// Applications: list, info, delete, and open in the browser.
#include "api/client.hpp"
#include "base/strings.hpp"
#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "frame/output.hpp"
#include "frame/prompt.hpp"

namespace tavro {
namespace {

// An empty app means that --app was not given; appFromArgs then relies on the positional argument
// alone.
struct appOpts {
  std::string app;
};

struct deleteOpts {
  // Empty stands for "not given", so --confirm "" also leads to the prompt, or to the usage error
  // where standard input is no terminal.
  std::string confirm;
};

struct openOpts {
  std::string app;
  bool print = false;
};

// Gives an empty string when there is no deployment, so printAppDetail can pass either of its
// optional deployments without a check.
std::string deploymentText(const std::optional<api::Deployment>& d) {
  if (!d) return {};
  return format("%s (%s, %s)", d->ID, d->Status, fmtTime(d->CreatedAt));
}

Error runAppsList(app& a, const Context& ctx) {
  auto org = resolveOrg(a, ctx);
  if (!org) return org.error();
  auto client = a.api();
  if (!client) return client.error();
  auto apps = (*client)->Apps(ctx, org->ID);
  if (!apps) return apps.error();
  // The result has three outcomes: an error, true when the JSON was printed, and false when text
  // is still wanted. This comes before the empty check so that --json gets an empty array for an
  // organization without apps, not a sentence.
  auto handled = emitList(a, *apps);
  if (!handled) return handled.error();
  if (*handled) return {};
  if (apps->empty()) {
    a.say({"Belum ada aplikasi di %s. Buat dengan: tavro apps create <nama>",
           "No apps in %s yet. Create one with: tavro apps create <name>"},
          orgLabel(*org));
    return {};
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& app : *apps) rows.push_back({app.Name, app.Status, sourceLabel(app), app.URL});
  printTable(a.out(), {a.t({"NAMA", "NAME"}), "STATUS", a.t({"SUMBER", "SOURCE"}), "URL"}, rows);
  return {};
}

Error runAppsInfo(app& a, const Context& ctx, const cli::Args& args, const appOpts& opts) {
  auto reference = appFromArgs(args, opts.app);
  if (!reference) return reference.error();
  auto fetched = fetchApp(a, ctx, *reference);
  if (!fetched) return fetched.error();
  // Points into fetched, which therefore has to stay in scope and unchanged until the last use of
  // detail.
  const api::AppDetail* detail = &fetched->detail;
  auto handled = a.emit(api::toJSON(*detail));
  if (!handled) return handled.error();
  if (!*handled) printAppDetail(a, *detail);
  return {};
}

// The app is fetched before any confirmation is looked at, because both the prompt and the
// comparison use the name the API returned, not the reference the user typed.
Error runAppsDelete(app& a, const Context& ctx, const std::string& reference, const deleteOpts& opts) {
  auto fetched = fetchApp(a, ctx, reference);
  if (!fetched) return fetched.error();
  const std::shared_ptr<api::Client>& client = fetched->client;
  const api::AppDetail* detail = &fetched->detail;
  std::string confirmation = opts.confirm;
  if (confirmation.empty()) {
    // Without a terminal there is nobody to ask, so a script gets a usage error instead of a read
    // that could block or swallow piped input. The prompt itself goes to standard error, which
    // keeps standard output free for the JSON result.
    if (!a.env.StdinTTY) {
      return usageErrf({"--confirm <nama> wajib diisi untuk menghapus aplikasi",
                        "--confirm <name> is required to delete an app"});
    }
    *a.env.Stderr << a.tf(
        {"Ketik nama aplikasi (%s) untuk menghapusnya: ", "Type the app name (%s) to delete it: "},
        detail->Name);
    // The prompt ends without a line break and could otherwise sit in the buffer while readLine
    // waits for the answer.
    a.env.Stderr->flush();
    auto line = readLine(ctx, *a.env.Stdin);
    if (!line) return line.error();
    confirmation = *line;
  }
  // The comparison is exact: nothing here trims blanks or folds case, so "TokoSaya" does not
  // confirm "tokosaya". A mismatch returns before DeleteApp is called.
  if (confirmation != detail->Name) {
    return errf({"konfirmasi tidak cocok dengan nama aplikasi (%s); tidak ada yang dihapus",
                 "the confirmation does not match the app name (%s); nothing was deleted"},
                detail->Name);
  }
  // The app is addressed by its ID, and the confirmation sent along equals its name by now. The
  // result that says deleted is built after this call, so it is not printed when the call fails.
  if (Error e = client->DeleteApp(ctx, detail->ID, confirmation)) return e;
  Json result = Json::object();
  result["deleted"] = true;
  result["id"] = detail->ID;
  result["name"] = detail->Name;
  auto handled = a.emit(result);
  if (!handled) return handled.error();
  if (!*handled) a.say({"Aplikasi %s dihapus.", "App %s deleted."}, detail->Name);
  return {};
}

Error runOpen(app& a, const Context& ctx, const cli::Args& args, const openOpts& opts) {
  auto reference = appFromArgs(args, opts.app);
  if (!reference) return reference.error();
  auto fetched = fetchApp(a, ctx, *reference);
  if (!fetched) return fetched.error();
  const api::AppDetail* detail = &fetched->detail;
  // Checked ahead of the JSON output too, so a script gets an error and not an empty url.
  if (detail->URL.empty()) {
    return withHint(errf({"aplikasi %s belum punya URL", "the app %s has no URL yet"}, detail->Name),
                    {"Deploy dulu: tavro deploy", "Deploy it first: tavro deploy"});
  }
  Json result = Json::object();
  result["url"] = detail->URL;
  auto handled = a.emit(result);
  if (!handled) return handled.error();
  // Under --json the command ends here, so no browser is started whatever --print says.
  if (*handled) return {};
  *a.env.Stdout << detail->URL << '\n';
  // Puts the address on the terminal before the browser is started, so the user has it even if
  // that start is slow or fails.
  a.env.Stdout->flush();
  // OpenBrowser is tested as well because calling an empty callback would fail. With output piped,
  // the command just prints the address. A browser that cannot be opened leads to a note, and the
  // command still succeeds, since the URL is already out.
  if (!opts.print && a.env.StdoutTTY && a.env.OpenBrowser) {
    if (Error e = a.env.OpenBrowser(detail->URL))
      a.note({"Browser tidak bisa dibuka: %v", "Cannot open the browser: %v"}, e);
  }
  return {};
}

cli::Command appsInfoCmd(app& a) {
  // Shared ownership is needed because the flag is parsed into opts->app after this builder has
  // returned; runWith gets the same pointer and so reads the parsed value.
  auto opts = std::make_shared<appOpts>();
  cli::Command c;
  c.use = "info [app]";
  c.shortDesc = {"Detail aplikasi (info)", "Details of an application"};
  takeAppArgument(c, &opts->app);
  c.run = runWith(a, opts, runAppsInfo);
  return c;
}

cli::Command appsDeleteCmd(app& a) {
  auto opts = std::make_shared<deleteOpts>();
  cli::Command c;
  c.use = "delete <app> --confirm <nama>";
  c.shortDesc = {"Hapus aplikasi beserta deploy dan domainnya (delete)",
                 "Delete an application with its deploys and domains"};
  c.longDesc = {
      "Hapus aplikasi secara permanen. Ketik nama aplikasi di --confirm; di terminal,\n"
      "nama itu ditanyakan bila --confirm tidak diisi.",
      "Delete an application for good. Type the application's name in --confirm; in a\n"
      "terminal, the name is asked for when --confirm is not given."};
  c.example = "  tavro apps delete tokosaya --confirm tokosaya";
  // This makes args[0] below valid. Deleting takes the app as a required argument, while info and
  // open also accept --app or no name.
  c.args = cli::exactArgs(1);
  c.argumentCompletion = {cli::CompletionSource::Apps};
  c.flags().stringVar(&opts->confirm, "confirm", 0, "",
                      {"Nama aplikasi, sebagai konfirmasi", "The application's name, as confirmation"});
  // The captured copy of opts keeps the target of --confirm alive until the command runs. The app
  // object is captured by reference and has to outlive the command.
  c.run = [&a, opts](cli::Command& cmd, const cli::Args& args) {
    return runAppsDelete(a, cmd.context(), args[0], *opts);
  };
  return c;
}

}  // namespace

// A GitHub app gives "github owner/repo@main", or "github owner/repo" when the branch is empty. A
// type not handled here, such as "upload", is returned as it stands.
std::string sourceLabel(const api::App& app) {
  if (app.SourceType == "github") return "github " + app.Repo + (app.Branch.empty() ? "" : "@" + app.Branch);
  if (app.SourceType == "template") return "template " + app.Template;
  if (app.SourceType == "image") return "image " + app.Image;
  return app.SourceType;
}

void printAppDetail(app& a, const api::AppDetail& d) {
  std::string status = d.TakedownReason.empty() ? d.Status : d.Status + " (" + d.TakedownReason + ")";
  // True when the latest deployment is not the one being served: with current A and latest B both
  // are shown, with A and A the latest row stays blank. Without a current deployment the latest is
  // shown; without a latest this is false, so it is not dereferenced.
  bool latestDiffers =
      d.LatestDeployment && (!d.CurrentDeployment || d.CurrentDeployment->ID != d.LatestDeployment->ID);
  std::vector<std::string> domains;
  // An absent domain list is treated like an empty one. The loop runs over the vector value_or
  // returns, which the range-for keeps alive.
  for (const auto& dom : d.Domains.value_or(std::vector<api::Domain>{})) {
    domains.push_back(format("%s (DNS %s, %s %s)", dom.Hostname, dom.DNSStatus,
                             a.t({"sertifikat", "certificate"}), dom.CertStatus));
  }
  printFields(a.out(), {
                           {a.t({"Nama", "Name"}), d.Name},
                           {"ID", d.ID},
                           {"Status", status},
                           {"URL", d.URL},
                           {a.t({"Sumber", "Source"}), sourceLabel(d)},
                           {a.t({"Proyek", "Project"}), d.ProjectName},
                           {"Framework", d.Framework},
                           {a.t({"Ukuran", "Size"}),
                            format("%s (%d mCPU, %d MB RAM)", d.Size, d.CPUMillis, d.MemoryMB)},
                           {"Instance", format("%d–%d", d.MinInstances, d.MaxInstances)},
                           {"Port", std::to_string(d.Port)},
                           {a.t({"Perintah build", "Build command"}), d.BuildCommand},
                           {a.t({"Perintah start", "Start command"}), d.StartCommand},
                           {a.t({"Folder root", "Root directory"}), d.RootDir},
                           {"Health check", d.HealthPath},
                           {a.t({"Deploy aktif", "Current deploy"}), deploymentText(d.CurrentDeployment)},
                           {a.t({"Deploy terakhir", "Latest deploy"}),
                            latestDiffers ? deploymentText(d.LatestDeployment) : ""},
                           {"Domain", join(domains, ", ")},
                           {"Database", join(d.DatabaseIDs.value_or(std::vector<std::string>{}), ", ")},
                           {a.t({"Dibuat", "Created"}), fmtTime(d.CreatedAt)},
                       });
}

// Naming the app twice is accepted when both agree: "tokosaya --app tokosaya" gives "tokosaya",
// while "tokosaya --app blog" is a usage error.
Result<std::string> appFromArgs(const cli::Args& args, const std::string& flag) {
  // The flag may be empty here; that is returned as a success, and the caller passes the empty
  // reference on to fetchApp.
  if (args.empty()) return flag;
  if (flag.empty() || flag == args[0]) return args[0];
  return fail(usageErrf({"sebut aplikasi sekali saja: sebagai argumen atau dengan --app",
                         "name the app once: as an argument or with --app"}));
}

cli::Command appsCmd(app& a) {
  cli::Command c;
  c.use = "apps";
  c.aliases = {"app"};
  c.shortDesc = {"Daftar dan kelola aplikasi (apps)", "List and manage applications"};
  c.longDesc = {"Daftar aplikasi di organisasi aktif (atau --org).",
                "List the applications of the active organization (or --org)."};
  c.args = cli::noArgs();
  c.run = [&a](cli::Command& cmd, const cli::Args&) { return runAppsList(a, cmd.context()); };
  // listingForms reads the command as built so far, so run and args are set before this call.
  c.addCommand(listingForms(c));
  c.addCommand(appsCreateCmd(a));
  c.addCommand(appsInfoCmd(a));
  c.addCommand(appsDeleteCmd(a));
  return c;
}

cli::Command openCmd(app& a) {
  auto opts = std::make_shared<openOpts>();
  cli::Command c;
  c.use = "open [app]";
  c.shortDesc = {"Buka URL aplikasi di browser (open)", "Open the application's URL in the browser"};
  c.longDesc = {"Cetak URL aplikasi dan, bila dijalankan di terminal, buka di browser.",
                "Print the application's URL and, when run in a terminal, open it in the browser."};
  takeAppArgument(c, &opts->app);
  c.flags().boolVar(&opts->print, "print", 'p', false,
                    {"Hanya cetak URL, jangan buka browser", "Only print the URL; do not open the browser"});
  c.run = runWith(a, opts, runOpen);
  return c;
}

}  // namespace tavro
