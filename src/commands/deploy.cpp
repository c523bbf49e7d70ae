// deploy: start a deployment (uploading a folder or page when the app takes code) and watch it.
#include "api/client.hpp"
#include "base/strings.hpp"
#include "commands/choose_app.hpp"
#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "deploy/archive.hpp"
#include "deploy/dry_run.hpp"
#include "deploy/upload_flow.hpp"
#include "deploy/watch.hpp"
#include "settings/config.hpp"
#include "settings/link.hpp"
#include "sys/files.hpp"
#include "sys/userdirs.hpp"

namespace tavro {
namespace {

// Starts a deployment and, unless told not to wait, follows it to its end. runDeploy settles which
// app is meant, offering a choice in an unlinked folder, then fetches its details, whose source
// type decides the path: GitHub and image apps are deployed from the remote source, others from an
// uploaded folder or page. A dry run leaves each path before anything is uploaded or started.
// deployCmd fills one shared options struct from the flags, and records separately whether --dir
// was given, because that changes several decisions.
struct deployOpts {
  std::string app;
  std::string dir;
  bool dirSet = false;
  std::string ref;
  bool noWait = false;
  std::string timeout;
  bool dryRun = false;
  bool showIgnored = false;
};

// The folder or page to upload: the linked project, --dir, or the working folder.
Result<std::string> sourcePath(app& a, const deployOpts& opts, const appRef& ref) {
  // Without --dir the linked project folder wins, so running from a subfolder still uploads the
  // whole project; with neither, "." stands for the working folder.
  std::string path = !opts.dirSet && !ref.LinkDir.empty() ? ref.LinkDir : !opts.dir.empty() ? opts.dir : ".";
  auto clean = sys::absolutePath(sys::resolvePath(a.env.Dir, path));
  if (!clean) return fail(clean.error());
  // Only a folder chosen by default is refused: naming the home folder with --dir is taken as
  // intended. The check needs the absolute path, as "." would not show where it leads.
  if (!opts.dirSet && sys::isHomeOrRoot(*clean, sys::homeDir(a.env.Getenv))) {
    return fail(withHint(
        errf({"menolak mengunggah %s (folder home atau root)", "refusing to upload %s (home or root folder)"},
             *clean),
        {"Jalankan dari folder proyek, atau sebut foldernya dengan --dir.",
         "Run it from the project folder, or name the folder with --dir."}));
  }
  return clean;
}

// The organization an app belongs to, as the user knows it: the default's slug from the
// configuration, else the slug and name from the organization list; its ID when neither answers.
// The list is a nicety the deploy itself does not need: asked once, briefly, never retried.
constexpr auto kOrgLookupBound = std::chrono::seconds(2);

// Never fails: whatever goes wrong with the configuration or the list, the caller gets the plain
// ID, or an empty string when the app has no organization ID.
std::string orgText(app& a, const Context& ctx, const api::Client& client, const std::string& orgID) {
  if (orgID.empty()) return {};
  // The configuration is used only if its organization is this app's; an app of another
  // organization must not be shown under the default's slug.
  if (auto cfg = a.config(); cfg && (*cfg)->OrgID == orgID && !(*cfg)->OrgSlug.empty())
    return (*cfg)->OrgSlug;
  // A copy, so that the single attempt and the missing retry callback hold for this lookup alone;
  // the caller's client goes on to upload and deploy with its own settings.
  api::Client once = client;
  once.MaxAttempts = 1;
  once.OnRetry = nullptr;
  // An error or a timeout skips the block and falls through to the ID.
  if (auto orgs = once.Orgs(ctx.withTimeout(kOrgLookupBound))) {
    for (const auto& org : *orgs)
      if (org.ID == orgID) return orgLabelWithName(org);
  }
  return orgID;
}

// A folder that is not linked, deployed by a person at a terminal with no app named: the pick of the
// organization's apps (or a new one named after the folder), linked before the deploy goes on. Off
// a terminal, and for a dry run, which changes nothing, the missing app stays an error.
Error offerAppForFolder(app& a, const Context& ctx, const deployOpts& opts) {
  // Success here means "nothing to offer", not that an app was found; runDeploy goes on to
  // resolveApp either way.
  if (!opts.app.empty() || opts.dryRun || !canPick(a)) return {};
  auto found = findLink(a.env.Dir, ctx);
  // A failed search for a link ends the offer quietly, just as an existing link does.
  if (!found || found->found) return {};
  const std::string folder = opts.dirSet ? sys::resolvePath(a.env.Dir, opts.dir) : a.env.Dir;
  // The folder passed here is the one to be deployed, so with --dir ./web a new app is offered for
  // web and not for the working folder.
  auto picked = pickOrCreateApp(a, ctx, folder);
  if (!picked) return picked.error();
  return linkWorkingFolder(a, ctx, *picked, false);
}

// Cheap checks come first, then the app and its details, then the checks that need its source
// type, and only then the upload and the start. Keep that order: an error before the Deploy call
// means that no deployment has been started by this run.
Error runDeploy(app& a, const Context& ctx, const deployOpts& opts) {
  // Parsed before all else, so a mistyped timeout is reported before an app could be created or
  // linked, and even when --no-wait means it will not be used.
  auto timeout = parseWatchTimeout(opts.timeout);
  if (!timeout) return timeout.error();
  if (opts.showIgnored && !opts.dryRun) {
    return usageErrf(
        {"--show-ignored hanya berlaku dengan --dry-run", "--show-ignored only applies with --dry-run"});
  }
  // Must come before resolveApp: the link made here is what lets an empty opts.app resolve.
  if (Error e = offerAppForFolder(a, ctx, opts)) return e;
  auto ref = resolveApp(a, ctx, opts.app);
  if (!ref) return ref.error();
  auto client = a.api();
  if (!client) return client.error();
  auto detail = (*client)->App(ctx, ref->ID);
  if (!detail) return detail.error();
  // Can only be checked now, as the source type comes from the API. From here on a non-empty ref
  // implies a GitHub app.
  if (!opts.ref.empty() && detail->SourceType != "github") {
    return usageErrf({"--ref hanya untuk aplikasi yang terhubung ke GitHub",
                      "--ref only applies to apps connected to GitHub"});
  }
  if (detail->SourceType == "github" && opts.dirSet) {
    return withHint(
        errf({"aplikasi %s terhubung ke GitHub; kodenya tidak diunggah dari folder",
              "the app %s is connected to GitHub; its code is not uploaded from a folder"},
             detail->Name),
        {"Push ke branch %s, atau jalankan tavro deploy tanpa --dir (pakai --ref untuk commit lain).",
         "Push to the %s branch, or run tavro deploy without --dir (use --ref for another commit)."},
        detail->Branch);
  }
  // Named once the local checks have passed and before anything is sent or started, so an --app
  // given in a linked folder cannot send the code elsewhere unseen, and a refused deploy prints
  // nothing on standard output.
  const std::string name = terminalSafe(detail->Name);
  // A closure, so that the organization lookup, which may take up to two seconds, happens only
  // when a path really announces the deploy. It holds locals by reference and must not be kept
  // beyond runDeploy.
  auto announce = [&] {
    if (std::string org = terminalSafe(orgText(a, ctx, **client, detail->OrgID)); !org.empty())
      a.say({"Deploy ke %s di %s", "Deploying to %s in %s"}, name, org);
    else
      a.say({"Deploy ke %s", "Deploying to %s"}, name);
  };
  // Stays empty for GitHub and image apps, whose code does not come from this machine.
  std::string uploadID;
  if (detail->SourceType == "github") {
    announce();
    if (opts.dryRun) return dryRunRemote(a, *detail, opts.ref);
    a.say({"Deploy %s dari GitHub %s@%s…", "Deploying %s from GitHub %s@%s…"}, name,
          terminalSafe(detail->Repo), terminalSafe(firstNonEmpty({opts.ref, detail->Branch})));
  } else if (detail->SourceType == "image" && !opts.dirSet) {
    // With --dir an image app does not stop here but goes to the upload branch below, so the
    // folder given is what gets deployed.
    announce();
    if (opts.dryRun) return dryRunRemote(a, *detail, opts.ref);
    a.say({"Deploy ulang %s dari image %s…", "Redeploying %s from the image %s…"}, name,
          terminalSafe(detail->Image));
  } else {
    auto path = sourcePath(a, opts, *ref);
    if (!path) return path.error();
    // Both upload calls receive announce instead of calling it here, so they can run their own
    // checks on the folder before the target is named.
    if (opts.dryRun) return dryRunUpload(a, ctx, *detail, *path, opts.showIgnored, announce);
    auto uploaded = uploadSource(a, ctx, **client, *detail, *path, announce);
    if (!uploaded) return uploaded.error();
    uploadID = *uploaded;
  }
  // At most one of ref and uploadID is set: a ref is refused for apps not on GitHub, and GitHub
  // apps never reach the upload. For an image app both are empty.
  auto started = (*client)->Deploy(ctx, detail->ID, opts.ref, uploadID);
  if (!started) return started.error();
  a.say({"Deploy %s dimulai.", "Deployment %s started."}, started->ID);
  // The deployment is already running at this point, so --no-wait skips only the watching.
  if (opts.noWait) return leaveRunning(a, *started, detail->Name);
  return watchToEnd(a, ctx, **client, *started, detail->Name, detail->URL,
                    {"Deploy berhasil. Aplikasi live di %s", "Deployed. The app is live at %s"}, *timeout);
}

}  // namespace

// Flags write into the shared options while the command line is parsed, and the closure holds the
// same struct, which keeps it alive after this function returns.
cli::Command deployCmd(app& a) {
  auto opts = std::make_shared<deployOpts>();
  cli::Command c;
  c.use = "deploy";
  c.shortDesc = {"Deploy kode dari folder ini atau dari GitHub (deploy)",
                 "Deploy code from this folder or from GitHub"};
  c.longDesc = {
      "Deploy aplikasi lalu tampilkan log build sampai aplikasi live.\n\nAplikasi upload dan template: "
      "folder (--dir, "
      "default folder proyek yang\nterhubung atau folder saat ini) dikemas menjadi zip, diunggah, diperiksa, "
      "lalu\n"
      "di-build. --dir juga boleh satu file .html (maks. 10 MB): halaman itu diunggah\ntanpa zip dan "
      "disajikan "
      "sebagai situs statis. File berikut tidak ikut: .git, node_modules, .venv, __pycache__,\n.DS_Store, "
      ".tavro, "
      "file .env*, dan vendor milik Composer/Go. Tambahkan pola lain\ndi .tavroignore (satu pola glob per "
      "baris, "
      "mis. dist/ atau *.log; awali dengan !\nuntuk tetap menyertakan). Batas: zip 200 MB dan 50.000 "
      "file.\n\n"
      "Aplikasi GitHub: deploy ulang head branch aplikasi, atau --ref <sha|branch>.\nAplikasi image: tarik "
      "ulang "
      "image-nya.\n\nCtrl-C hanya menghentikan pemantauan; deploy yang sudah dimulai tetap berjalan.",
      "Deploy an application, then show the build log until the application is live.\n"
      "\n"
      "Upload and template applications: the folder (--dir, default the linked project\n"
      "folder or the current folder) is packed into a zip, uploaded, checked, then\n"
      "built. --dir may also be a single .html file (at most 10 MB): that page is uploaded\n"
      "without a zip and served as a static site. These files are left out: .git, node_modules, .venv, "
      "__pycache__,\n"
      ".DS_Store, .tavro, .env* files, and the vendor folders of Composer/Go. Add other patterns\n"
      "in .tavroignore (one glob pattern per line, e.g. dist/ or *.log; start with ! to\n"
      "keep a file in). Limits: a 200 MB zip and 50,000 files.\n"
      "\n"
      "GitHub applications: deploy the application's branch head again, or --ref <sha|branch>.\n"
      "Image applications: pull the image again.\n"
      "\n"
      "Ctrl-C only stops watching; a deploy that has started goes on."};
  c.example =
      "  tavro deploy\n  tavro deploy --app tokosaya --dir ./web\n  tavro deploy --app promo --dir "
      "./promo.html\n"
      "  tavro deploy --ref 3f2c1a9\n  tavro deploy --no-wait --json\n  tavro deploy --dry-run "
      "--show-ignored";
  c.args = cli::noArgs();
  c.flags()
      .stringVar(&opts->app, "app", 'a', "",
                 {"Aplikasi (nama atau ID); default dari .tavro/app.json",
                  "Application (name or ID); default from .tavro/app.json"})
      .completes(cli::CompletionSource::Apps);
  // The reference is kept so that the run closure can later ask whether the flag was given.
  cli::Flag& dir =
      c.flags().stringVar(&opts->dir, "dir", 'd', "",
                          {"`folder` yang diunggah, atau satu file .html (default: folder proyek "
                           "yang terhubung, atau folder saat ini)",
                           "The `folder` to upload, or a single .html file (default: the linked project "
                           "folder, or the current folder)"});
  dir.completes(cli::CompletionSource::Files);
  c.flags().stringVar(
      &opts->ref, "ref", 0, "",
      {"Commit SHA atau branch untuk aplikasi GitHub", "Commit SHA or branch for a GitHub application"});
  c.flags().boolVar(
      &opts->noWait, "no-wait", 0, false,
      {"Jangan tunggu build dan deploy selesai", "Do not wait for the build and deploy to finish"});
  addWatchTimeoutFlag(c, &opts->timeout);
  c.flags().boolVar(&opts->dryRun, "dry-run", 0, false,
                    {"Tampilkan apa yang akan diunggah atau di-deploy, tanpa mengubah apa pun",
                     "Show what would be uploaded or deployed, changing nothing"});
  c.flags().boolVar(&opts->showIgnored, "show-ignored", 0, false,
                    {"Dengan --dry-run: tampilkan juga path yang diabaikan beserta aturannya",
                     "With --dry-run: also show the ignored paths and their rules"});
  // Used when the command runs, long after this function has returned, so the flag must keep its
  // address while more flags are added and c is handed on.
  cli::Flag* dirFlag = &dir;
  c.run = [&a, opts, dirFlag](cli::Command& cmd, const cli::Args&) {
    // Read at run time because parsing comes after the flags are registered. The text in opts->dir
    // alone would not do: sourcePath and runDeploy need to know that the user named a folder,
    // whatever its value.
    opts->dirSet = dirFlag->changed();
    return runDeploy(a, cmd.context(), *opts);
  };
  return c;
}

}  // namespace tavro
