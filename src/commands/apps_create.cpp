// apps create: a new application from an upload (later), a template, an image or a GitHub repository.
#include <memory>

#include "api/client.hpp"
#include "base/strings.hpp"
#include "commands/commands.hpp"
#include "commands/gitignore_offer.hpp"
#include "commands/resolve.hpp"
#include "deploy/watch.hpp"
#include "settings/link.hpp"

namespace tavro {
namespace {

struct createOpts {
  std::string templateID, image, github, branch;
  // Zero means no installation was chosen and makes runCreate call pickInstallation.
  int64_t installation = 0;
  int32_t port = 0;
  bool wait = false, link = false;
  // These record whether the flags appeared on the command line, which the values cannot tell:
  // --installation 0 equals the default but still counts as given.
  bool branchSet = false, installationSet = false;
  std::string timeout;
};

// The GitHub installation to build from: the only active one of the organization.
Result<int64_t> pickInstallation(const Context& ctx, api::Client& client, const std::string& orgID) {
  auto all = client.GitHubInstallations(ctx, orgID);
  if (!all) return fail(all.error());
  // Suspended installations are dropped before counting, so one active and two suspended still
  // give a clear choice. An organization whose installations are all suspended gets the same error
  // as one with none.
  std::vector<api::GitHubInstallation> active;
  for (const auto& i : *all)
    if (!i.Suspended) active.push_back(i);
  if (active.empty()) {
    return fail(withHint(errf({"belum ada GitHub App yang terpasang di organisasi ini",
                               "no GitHub App is installed in this organization"}),
                         {"Pasang GitHub App dari dashboard, lalu coba lagi.",
                          "Install the GitHub App from the dashboard, then try again."}));
  }
  if (active.size() == 1) return active[0].ID;
  std::vector<std::string> listed;
  // The IDs are listed in the form --installation expects, with the account beside each for
  // recognition, such as "101 (satu), 102 (dua)".
  for (const auto& i : active) listed.push_back(format("%d (%s)", i.ID, i.AccountLogin));
  return fail(usageErrf({"ada beberapa instalasi GitHub; pilih dengan --installation: %s",
                         "there are several GitHub installations; choose one with --installation: %s"},
                        join(listed, ", ")));
}

}  // namespace

// Name and address come from the server, so both pass through terminalSafe before they reach the
// terminal. pickOrCreateApp announces its new app with this function too.
void sayAppCreated(const app& a, const api::App& made) {
  if (!made.URL.empty())
    a.say({"Aplikasi %s dibuat: %s", "App %s created: %s"}, terminalSafe(made.Name), terminalSafe(made.URL));
  else  // no address yet: nothing dangles after a colon
    a.say({"Aplikasi %s dibuat; alamatnya ada setelah deploy pertama.",
           "App %s created; it gets its address with its first deployment."},
          terminalSafe(made.Name));
}

namespace {

Error runCreate(app& a, const Context& ctx, const std::string& rawName, const createOpts& opts) {
  // Parsed first, even without --wait, so that a malformed duration stops the command before an
  // app has been created.
  auto timeout = parseWatchTimeout(opts.timeout);
  if (!timeout) return timeout.error();
  // Refused here because the other sources would silently ignore these two flags. It also catches
  // --github "" combined with --branch, since an empty repository counts as not given.
  if (opts.github.empty() && (opts.branchSet || opts.installationSet)) {
    return usageErrf({"--branch dan --installation hanya dipakai dengan --github",
                      "--branch and --installation only apply with --github"});
  }
  auto org = resolveOrg(a, ctx);
  if (!org) return org.error();
  auto client = a.api();
  if (!client) return client.error();
  api::CreateAppInput in;
  // Surrounding blanks are removed, so " blog " becomes "blog"; the other naming rules are not
  // checked here.
  in.Name = trimSpace(rawName);
  in.Port = opts.port;
  // At most one of the three source flags can be given, as appsCreateCmd declares them mutually
  // exclusive, so the order of the tests does not matter. An empty value counts as absent: --image
  // "" falls through to an upload.
  if (!opts.templateID.empty()) {
    in.Source = {.Type = "template", .Template = opts.templateID};
  } else if (!opts.image.empty()) {
    in.Source = {.Type = "image", .Image = opts.image};
  } else if (!opts.github.empty()) {
    in.Source = {
        .Type = "github", .Repo = opts.github, .Branch = opts.branch, .InstallationID = opts.installation};
    // Looked up before CreateApp, so that a missing or ambiguous installation ends the command
    // with no app made. An explicit ID skips the lookup and is sent unchecked.
    if (opts.installation == 0) {
      auto picked = pickInstallation(ctx, **client, org->ID);
      if (!picked) return picked.error();
      in.Source.InstallationID = *picked;
    }
  } else {
    in.Source.Type = "upload";
  }
  auto created = (*client)->CreateApp(ctx, org->ID, in);
  if (!created) return created.error();
  // Moved into a local of its own because its Deployment is replaced after the wait, before the
  // JSON is printed. The reference made points into this object and stays valid, as App itself is
  // not reassigned.
  api::CreateAppResult result = std::move(*created);
  const api::App& made = result.App;
  // The link stores the ID the server assigned, so it can be written only after the app exists. It
  // is written before the success messages, so "linked" is not said of a link that failed.
  if (opts.link) {
    auto written = writeLink(a.env.Dir, made.ID, made.OrgID, made.Name);
    if (!written) return written.error();
  }
  sayAppCreated(a, made);
  if (opts.link) {
    a.say({"Folder ini terhubung ke %s.", "This folder is linked to %s."}, made.Name);
    if (Error e = offerGitignore(a, ctx, a.env.Dir, ".tavro/")) return e;
  }
  // No deployment was started, so there is nothing to wait for: --wait has no effect here, and the
  // user is told how to deploy. A folder that was just linked needs one step, another needs tavro
  // link first.
  if (!result.Deployment) {
    auto handled = a.emit(api::toJSON(result));
    if (!handled) return handled.error();
    if (*handled) return {};
    if (opts.link)
      a.say({"Langkah berikutnya: tavro deploy", "Next: tavro deploy"});
    else
      a.say(
          {"Langkah berikutnya: tavro link %s, lalu tavro deploy", "Next: tavro link %s, then tavro deploy"},
          made.Name);
    return {};
  }
  a.say({"Deploy pertama dimulai (%s).", "First deployment started (%s)."}, result.Deployment->ID);
  // Each path prints the JSON once. Without --wait it carries the deployment as it was when the
  // app was created.
  if (!opts.wait) {
    auto handled = a.emit(api::toJSON(result));
    if (!handled) return handled.error();
    if (!*handled) sayFollowUp(a, made.Name);
    return {};
  }
  auto outcome = waitDeployment(a, ctx, **client, *result.Deployment, made.Name, *timeout);
  // Replaces the initial record with the one the watch ended on, so the JSON below shows the final
  // state. If the watch failed, the record from the creation is kept.
  if (outcome) result.Deployment = outcome->deployment;
  // The app exists whatever became of the watch (an interruption included): a script needs its ID.
  if (auto printed = a.emit(api::toJSON(result)); !printed)
    return outcome ? printed.error() : outcome.error();
  if (!outcome) return outcome.error();
  // A watch can succeed and still report a deployment that failed. This makes the command fail in
  // that case, after the JSON has been printed.
  if (outcome->failure) return outcome->failure;
  // The deployment's own address comes first. The app's dates from its creation and may be empty,
  // since an app can get its address with its first deployment.
  a.say({"Deploy berhasil. Aplikasi live di %s", "Deployed. The app is live at %s"},
        firstNonEmpty({result.Deployment->URL, made.URL}));
  return {};
}

}  // namespace

cli::Command appsCreateCmd(app& a) {
  auto opts = std::make_shared<createOpts>();
  cli::Command c;
  c.use = "create <nama>";
  c.shortDesc = {"Buat aplikasi baru (create)", "Create an application"};
  c.longDesc = {
      "Buat aplikasi di organisasi aktif. Nama: 2–30 huruf kecil, angka, atau tanda\n"
      "hubung, diawali huruf.\n\n"
      "Sumber kode (pilih salah satu):\n"
      "  (tanpa flag)          kode diunggah dari folder dengan tavro deploy\n"
      "  --template <id>       template siap deploy: nextjs, laravel, fastapi, static\n"
      "  --image <ref>         image kontainer publik, mis. nginx:1.27\n"
      "  --github owner/repo   repositori dari GitHub App yang terpasang\n\n"
      "Untuk template, image, dan GitHub, deploy pertama langsung dimulai.",
      "Create an application in the active organization. Name: 2–30 lowercase letters,\n"
      "digits or hyphens, starting with a letter.\n"
      "\n"
      "Source of the code (choose one):\n"
      "  (no flag)             code uploaded from a folder with tavro deploy\n"
      "  --template <id>       a ready-to-deploy template: nextjs, laravel, fastapi, static\n"
      "  --image <ref>         a public container image, e.g. nginx:1.27\n"
      "  --github owner/repo   a repository from an installed GitHub App\n"
      "\n"
      "For a template, an image or GitHub, the first deploy starts at once."};
  c.example =
      "  tavro apps create tokosaya --link\n"
      "  tavro apps create blog --template nextjs --wait\n"
      "  tavro apps create web --image nginx:1.27 --port 80\n"
      "  tavro apps create api --github kopra/api --branch main";
  c.args = cli::exactArgs(1);
  auto& flags = c.flags();
  flags.stringVar(&opts->templateID, "template", 0, "",
                  {"Template: `id` nextjs, laravel, fastapi, atau static",
                   "Template: `id` nextjs, laravel, fastapi or static"});
  flags.stringVar(
      &opts->image, "image", 0, "",
      {"Image kontainer publik (`ref`), mis. nginx:1.27", "Public container image (`ref`), e.g. nginx:1.27"});
  flags.stringVar(&opts->github, "github", 0, "",
                  {"Repositori GitHub (`owner/repo`)", "GitHub repository (`owner/repo`)"});
  // The flag's address is kept so that the run callback can ask whether it was set. This needs the
  // flag objects to stay in place while more flags are added and while the command is returned to
  // its parent.
  cli::Flag* branch = &flags.stringVar(&opts->branch, "branch", 0, "",
                                       {"Branch GitHub (default main)", "GitHub branch (default main)"});
  cli::Flag* installation = &flags.int64Var(&opts->installation, "installation", 0, 0,
                                            {"ID instalasi GitHub App (default: satu-satunya instalasi)",
                                             "GitHub App installation ID (default: the only installation)"});
  // Zero stands for "not given" and goes into the request unchanged; the default named in the help
  // is not filled in here.
  flags.int32Var(&opts->port, "port", 0, 0,
                 {"Port yang didengarkan aplikasi (default 8080, env PORT)",
                  "Port the application listens on (default 8080, env PORT)"});
  flags.boolVar(&opts->wait, "wait", 0, false,
                {"Tunggu deploy pertama selesai dan tampilkan log build",
                 "Wait for the first deploy to finish and show the build log"});
  flags.stringVar(&opts->timeout, "timeout", 0, "",
                  {"Dengan --wait: berhenti memantau setelah durasi ini (mis. 10m)",
                   "With --wait: stop watching after this duration (e.g. 10m)"});
  flags.boolVar(&opts->link, "link", 0, false,
                {"Hubungkan folder ini ke aplikasi baru (.tavro/app.json)",
                 "Link this folder to the new application (.tavro/app.json)"});
  c.markFlagsMutuallyExclusive({"template", "image", "github"});
  // Whether a flag was set is known only after parsing, so it is copied into opts here and not
  // while the command is built. The copy of opts also keeps the flags' targets alive, and args[0]
  // is valid because exactly one argument is required.
  c.run = [&a, opts, branch, installation](cli::Command& cmd, const cli::Args& args) {
    opts->branchSet = branch->changed();
    opts->installationSet = installation->changed();
    return runCreate(a, cmd.context(), args[0], *opts);
  };
  return c;
}

}  // namespace tavro
