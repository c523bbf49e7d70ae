// deploy: start a deployment (uploading a folder or page when the app takes code) and watch it.
#include "commands/deploy.hpp"

#include "api/client.hpp"
#include "api/sse.hpp"
#include "base/strings.hpp"
#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "deploy/archive.hpp"
#include "deploy/upload_flow.hpp"
#include "sys/files.hpp"
#include "sys/userdirs.hpp"

namespace tavro {
namespace {

struct deployOpts {
  std::string app;
  std::string dir;
  bool dirSet = false;
  std::string ref;
  bool noWait = false;
};

// The build log's progress over the reconnects of one watch.
struct LogState {
  int64_t lastSeq = 0;
  std::string lastStage;
};

Error handleLogEvent(app& a, LogState& state, const std::string& name, const std::string& data,
                     bool& progress, bool& done) {
  if (name == "error") return api::streamError(name, data, "", {});
  if (name != "logs") return {};
  api::BuildLogsEvent event;
  auto parsed = parseJSON(data);
  Error bad = parsed ? api::fromJSON(event, *parsed) : parsed.error();
  if (bad) return errorf("invalid logs event: %w", bad);
  Writer& out = a.out();
  for (const auto& line : event.Lines.value_or(std::vector<api::BuildLogLine>{})) {
    if (line.Seq <= state.lastSeq) continue;
    if (!line.Stage.empty() && line.Stage != state.lastStage) {
      out << "==> " << line.Stage << '\n';
      state.lastStage = line.Stage;
    }
    std::string text = line.Line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    out << text << '\n';
    state.lastSeq = line.Seq;
  }
  out.flush();
  if (event.NextSeq > state.lastSeq) state.lastSeq = event.NextSeq;
  progress = true;
  if (event.Done) {
    done = true;
    return api::errStopStream();
  }
  return {};
}

}  // namespace

bool reconnectable(const Error& err) {
  return !err || err.is(errEOF()) || err.is(errUnexpectedEOF()) || err.find<netError>();
}

std::string firstNonEmpty(std::initializer_list<std::string> values) {
  for (const auto& v : values)
    if (!v.empty()) return v;
  return {};
}

Duration reconnectWait(app& a, int attempts) {
  if (a.env.RetryWait) return a.env.RetryWait(attempts, Duration::zero());
  return std::chrono::seconds(std::min(attempts + 1, 5));
}

std::string statusText(app& a, const std::string& status) {
  if (status == "queued") return a.t("antre", "queued");
  if (status == "building") return a.t("build berjalan", "building");
  if (status == "deploying") return a.t("menjalankan versi baru", "starting the new version");
  if (status == "live") return "live";
  if (status == "failed") return a.t("gagal", "failed");
  if (status == "canceled") return a.t("dibatalkan", "canceled");
  if (status == "superseded")
    return a.t("digantikan deploy yang lebih baru", "superseded by a newer deployment");
  return status;
}

Error deployFailure(const api::Deployment& d) {
  std::optional<ErrorInfo> info = d.Error;
  if (!info && d.Build) info = d.Build->Error;
  if (d.Status == "canceled") return errorInfoError({"Deploy dibatalkan", "Deployment canceled"}, info);
  if (d.Status == "superseded") {
    return errf({"Deploy digantikan oleh deploy yang lebih baru", "Deployment superseded by a newer one"});
  }
  if (info) return errorInfoError({"Deploy gagal", "Deployment failed"}, info);
  return withHint(errf({"Deploy gagal", "Deployment failed"}),
                  {"Lihat log aplikasi: tavro logs", "See the app logs: tavro logs"});
}

Error leaveRunning(app& a, const api::Deployment& started, const std::string& name) {
  auto handled = a.emit(api::toJSON(started));
  if (!handled) return handled.error();
  if (!*handled) a.say({"Pantau dengan: tavro deployments %s", "Follow it with: tavro deployments %s"}, name);
  return {};
}

Error watchToEnd(app& a, const Context& ctx, api::Client& client, const api::Deployment& started,
                 const std::string& name, const std::string& appURL, Msg<std::string> done) {
  Error failure;
  auto final = waitDeployment(a, ctx, client, started, name, failure);
  if (!final) return final.error();
  if (*final && a.jsonOut) {
    if (Error e = printJSON(*a.env.Stdout, api::toJSON(**final))) return e;
  }
  if (failure) return failure;
  a.say(done, firstNonEmpty({(*final)->URL, appURL}));
  return {};
}

Error streamBuildLogs(app& a, const Context& ctx, api::Client& client, const std::string& buildID) {
  LogState state;
  int fruitless = 0;
  const std::string path = api::apiPath({"/v1/builds/", buildID, "/logs/stream"});
  for (;;) {
    bool progress = false, done = false;
    std::optional<api::Query> query;
    if (state.lastSeq > 0) query = api::Query{{"after", {std::to_string(state.lastSeq)}}};
    Error err = client.Stream(ctx, path, query,
                              [&](const std::string& name, const std::string& data, const std::string&,
                                  Duration) { return handleLogEvent(a, state, name, data, progress, done); });
    if (done) return {};
    if (Error stop = ctx.err()) return stop;
    if (!reconnectable(err)) return err;
    fruitless = progress ? 0 : fruitless + 1;
    if (fruitless >= 3) return err ? err : errUnexpectedEOF();
    if (Error stop = api::sleepCtx(ctx, reconnectWait(a, fruitless))) return stop;
  }
}

Result<std::optional<api::Deployment>> waitDeployment(app& a, const Context& ctx, api::Client& client,
                                                      const api::Deployment& started, const std::string& name,
                                                      Error& failure) {
  Error stopped =
      interrupted("Deploy tetap berjalan di server. Pantau dengan: tavro deployments " + name,
                  "The deployment keeps running on the server. Follow it with: tavro deployments " + name);
  if (!started.BuildID.empty()) {
    if (Error e = streamBuildLogs(a, ctx, client, started.BuildID)) {
      if (ctx.done()) return fail(stopped);
      std::string shown = a.redact(trimSpace(formatErrorMessage(e, a.lang)));
      a.note({"Log build tidak bisa ditampilkan: %s", "Cannot show the build log: %s"}, shown);
    }
  }
  std::string lastStatus;
  for (;;) {
    auto d = client.Deployment(ctx, started.ID);
    if (!d) {
      if (ctx.done()) return fail(stopped);
      return fail(d.error());
    }
    if (d->Status != lastStatus) {
      *a.env.Stderr << "Status: " << statusText(a, d->Status) << '\n';
      a.env.Stderr->flush();
      lastStatus = d->Status;
    }
    if (d->Status == "live") return std::optional<api::Deployment>(*d);
    if (d->Status == "failed" || d->Status == "canceled" || d->Status == "superseded") {
      failure = deployFailure(*d);
      return std::optional<api::Deployment>(*d);
    }
    if (api::sleepCtx(ctx, a.env.PollInterval)) return fail(stopped);
  }
}

namespace {

// The folder or page to upload: the linked project, --dir, or the working folder.
Result<std::string> sourcePath(app& a, const deployOpts& opts, const appRef& ref) {
  std::string path = !opts.dirSet && !ref.LinkDir.empty() ? ref.LinkDir : !opts.dir.empty() ? opts.dir : ".";
  if (!path.starts_with("/")) path = sys::joinPath(a.env.Dir, path);
  auto clean = sys::absolutePath(path);
  if (!clean) return fail(clean.error());
  if (!opts.dirSet && isHomeOrRoot(*clean, sys::homeDir(a.env.Getenv))) {
    return fail(withHint(
        errf({"menolak mengunggah %s (folder home atau root)", "refusing to upload %s (home or root folder)"},
             *clean),
        {"Jalankan dari folder proyek, atau sebut foldernya dengan --dir.",
         "Run it from the project folder, or name the folder with --dir."}));
  }
  return clean;
}

Error runDeploy(app& a, const Context& ctx, const deployOpts& opts) {
  auto ref = resolveApp(a, ctx, opts.app);
  if (!ref) return ref.error();
  auto client = a.api();
  if (!client) return client.error();
  auto detail = (*client)->App(ctx, ref->ID);
  if (!detail) return detail.error();
  if (!opts.ref.empty() && detail->SourceType != "github") {
    return usageErrf({"--ref hanya untuk aplikasi yang terhubung ke GitHub",
                      "--ref only applies to apps connected to GitHub"});
  }
  std::string uploadID;
  if (detail->SourceType == "github") {
    if (opts.dirSet) {
      return withHint(
          errf({"aplikasi %s terhubung ke GitHub; kodenya tidak diunggah dari folder",
                "the app %s is connected to GitHub; its code is not uploaded from a folder"},
               detail->Name),
          {"Push ke branch %s, atau jalankan tavro deploy tanpa --dir (pakai --ref untuk commit lain).",
           "Push to the %s branch, or run tavro deploy without --dir (use --ref for another commit)."},
          detail->Branch);
    }
    a.say({"Deploy %s dari GitHub %s@%s…", "Deploying %s from GitHub %s@%s…"}, detail->Name, detail->Repo,
          firstNonEmpty({opts.ref, detail->Branch}));
  } else if (detail->SourceType == "image" && !opts.dirSet) {
    a.say({"Deploy ulang %s dari image %s…", "Redeploying %s from the image %s…"}, detail->Name,
          detail->Image);
  } else {
    auto path = sourcePath(a, opts, *ref);
    if (!path) return path.error();
    auto uploaded = uploadDir(a, ctx, **client, *detail, *path);
    if (!uploaded) return uploaded.error();
    uploadID = *uploaded;
  }
  auto started = (*client)->Deploy(ctx, detail->ID, opts.ref, uploadID);
  if (!started) return started.error();
  a.say({"Deploy %s dimulai.", "Deployment %s started."}, started->ID);
  if (opts.noWait) return leaveRunning(a, *started, detail->Name);
  return watchToEnd(a, ctx, **client, *started, detail->Name, detail->URL,
                    {"Deploy berhasil. Aplikasi live di %s", "Deployed. The app is live at %s"});
}

}  // namespace

cli::Command deployCmd(app& a) {
  auto opts = std::make_shared<deployOpts>();
  cli::Command c;
  c.use = "deploy";
  c.shortDesc = "Deploy kode dari folder ini atau dari GitHub (deploy)";
  c.longDesc =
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
      "image-nya.\n\nCtrl-C hanya menghentikan pemantauan; deploy yang sudah dimulai tetap berjalan.";
  c.example =
      "  tavro deploy\n  tavro deploy --app tokosaya --dir ./web\n  tavro deploy --app promo --dir "
      "./promo.html\n"
      "  tavro deploy --ref 3f2c1a9\n  tavro deploy --no-wait --json";
  c.args = cli::noArgs();
  c.flags().stringVar(&opts->app, "app", 'a', "", "Aplikasi (nama atau ID); default dari .tavro/app.json");
  cli::Flag& dir = c.flags().stringVar(&opts->dir, "dir", 'd', "",
                                       "`folder` yang diunggah, atau satu file .html (default: folder proyek "
                                       "yang terhubung, atau folder saat ini)");
  c.flags().stringVar(&opts->ref, "ref", 0, "", "Commit SHA atau branch untuk aplikasi GitHub");
  c.flags().boolVar(&opts->noWait, "no-wait", 0, false, "Jangan tunggu build dan deploy selesai");
  cli::Flag* dirFlag = &dir;
  c.run = [&a, opts, dirFlag](cli::Command& cmd, const cli::Args&) {
    opts->dirSet = dirFlag->changed();
    return runDeploy(a, cmd.context(), *opts);
  };
  return c;
}

}  // namespace tavro
