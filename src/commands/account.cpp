// Who the program acts as and which app a folder belongs to: login, logout, whoami, link.
#include "api/client.hpp"
#include "base/strings.hpp"
#include "commands/choose_app.hpp"
#include "commands/commands.hpp"
#include "commands/gitignore_offer.hpp"
#include "commands/pick.hpp"
#include "commands/resolve.hpp"
#include "frame/output.hpp"
#include "frame/prompt.hpp"
#include "settings/config.hpp"
#include "settings/link.hpp"
#include "settings/token_store.hpp"

namespace tavro {
namespace {

struct loginOpts {
  std::string token;
  std::string apiURL;
  std::string store;
};

// Where login keeps the token: --store, else TAVROHUB_TOKEN_STORE, else where it is kept now.
Result<TokenStore> chosenStore(app& a, const loginOpts& opts) {
  if (!trimSpace(opts.store).empty()) return tokenStoreNamed(opts.store);
  if (std::string fromEnv = trimSpace(a.env.Getenv("TAVROHUB_TOKEN_STORE")); !fromEnv.empty())
    return tokenStoreNamed(fromEnv);
  return currentTokenStore(a);
}

// The token from the flag, the hidden prompt on a terminal, or one line of standard input.
Result<std::string> askToken(app& a, const Context& ctx) {
  const std::string prompt = a.t({"Token API (buat di dashboard: Akun → Token API): ",
                                  "API token (create one in the dashboard: Account → API tokens): "});
  if (a.env.StdinTTY && a.env.ReadSecret) return a.env.ReadSecret(ctx, prompt);
  return readLine(ctx, *a.env.Stdin);
}

// Where a login saved the token, or a logout took it from: the store's name, or the file's path.
std::string tokenPlace(const app& a, TokenStore store) {
  return store == TokenStore::System ? tokenStoreLabel(a, store) : a.cfgPath;
}

// After a login: a different token in TAVROHUB_TOKEN goes on winning over the saved one, and
// nothing else would say why the next command still fails.
void warnOfTokenVariable(app& a, const std::string& saved) {
  std::string variable = trimSpace(a.env.Getenv("TAVROHUB_TOKEN"));
  if (variable.empty() || variable == saved) return;
  a.note(
      {"Catatan: TAVROHUB_TOKEN diatur di environment dan dipakai sebagai ganti token yang baru "
       "disimpan. Hapus variabelnya: unset TAVROHUB_TOKEN (sh) atau Remove-Item Env:TAVROHUB_TOKEN "
       "(PowerShell).",
       "Note: TAVROHUB_TOKEN is set in the environment and is used instead of the token just saved. "
       "Unset it: unset TAVROHUB_TOKEN (sh) or Remove-Item Env:TAVROHUB_TOKEN (PowerShell)."});
}

Error runLogin(app& a, const Context& ctx, const loginOpts& opts) {
  auto cfg = a.config();
  if (!cfg) return cfg.error();
  auto address = opts.apiURL.empty() ? a.apiURL() : normalizeAPIURL(opts.apiURL);
  if (!address) return address.error();
  auto store = chosenStore(a, opts);
  if (!store) return store.error();
  std::string token = trimSpace(opts.token);
  // --store without a new token moves the saved one (when it can still be read) to that store.
  if (token.empty() && !trimSpace(opts.store).empty()) {
    if (auto saved = savedToken(a)) token = *saved;
  }
  if (token.empty()) {
    auto typed = askToken(a, ctx);
    if (!typed) return typed.error();
    token = trimSpace(*typed);
  }
  if (token.empty()) {
    return withHint(usageErrf({"token kosong", "empty token"}),
                    {"Pakai --token tavro_pat_…, atau jalankan tavro login di terminal.",
                     "Pass --token tavro_pat_…, or run tavro login in a terminal."});
  }
  // Refused before it is sent or saved: a token no store would give back as it was given.
  if (!storableToken(token)) {
    return withHint(
        usageErrf({"token ini tidak bisa disimpan: berisi spasi, karakter kontrol atau UTF-8 yang "
                   "tidak sah, atau lebih dari 4.096 byte",
                   "this token cannot be saved: it holds a blank, a control character or invalid "
                   "UTF-8, or is longer than 4,096 bytes"}),
        {"Salin tokennya lagi dari Account → API tokens.",
         "Copy the token again from Account → API tokens."});
  }
  auto me = a.newClient(*address, token)->Me(ctx);
  if (!me) return me.error();

  const bool saveAddress = !opts.apiURL.empty() || !trimSpace(a.env.Getenv("TAVROHUB_API_URL")).empty();
  const std::vector<api::Org> orgs = me->Orgs.value_or(std::vector<api::Org>{});
  // Applied to the configuration as it is when it is written.
  auto settings = [&](Config& c) {
    if (saveAddress) c.APIURL = *address;
    auto org = loginOrg(orgs, c.OrgID);
    c.OrgID = org ? org->ID : "";
    c.OrgSlug = org ? org->Slug : "";
  };
  if (Error e = saveToken(a, *store, token, settings)) return e;
  warnOfTokenVariable(a, token);
  const Config& c = **cfg;

  auto handled = a.emit(api::toJSON(*me));
  if (!handled) return handled.error();
  if (*handled) return {};
  a.say({"Berhasil masuk sebagai %s (%s).", "Signed in as %s (%s)."}, me->User.Name, me->User.Email);
  if (!c.OrgSlug.empty()) {
    a.say({"Organisasi aktif: %s (ganti: tavro orgs use <slug>)",
           "Active organization: %s (change: tavro orgs use <slug>)"},
          c.OrgSlug);
  }
  a.say({"Token disimpan di %s", "Token saved to %s"}, tokenPlace(a, *store));
  return {};
}

Error runLogout(app& a) {
  auto store = currentTokenStore(a);
  if (!store) return store.error();
  auto removed = removeSavedToken(a);
  if (!removed) return removed.error();
  if (!a.env.Getenv("TAVROHUB_TOKEN").empty()) {
    a.note({"Catatan: TAVROHUB_TOKEN masih diatur di environment.",
            "Note: TAVROHUB_TOKEN is still set in the environment."});
  }
  Json result = Json::object();
  result["config"] = a.cfgPath;
  result["logged_out"] = *removed;
  auto handled = a.emit(result);
  if (!handled) return handled.error();
  if (*handled) return {};
  if (*removed) {
    a.say({"Token dihapus dari %s.", "Token removed from %s."}, tokenPlace(a, *store));
  } else {
    a.say({"Anda belum login.", "You are not logged in."});
  }
  return {};
}

// The active organization as "slug (name)": the last membership that the reference matches.
std::string activeOrgText(const std::vector<api::Org>& orgs, const std::string& ref) {
  std::string text;
  for (const auto& org : orgs) {
    bool match = ref.empty() ? orgs.size() == 1 : (org.ID == ref || equalFoldASCII(org.Slug, ref));
    if (match) text = org.Slug + " (" + org.Name + ")";
  }
  return text;
}

// Where the token this run uses lives, for whoami: the variable or the configuration file.
std::string tokenSourceKey(app& a) {
  if (a.tokenFromEnvironment()) return "environment";
  auto store = currentTokenStore(a);
  return store && *store == TokenStore::System ? "system_store" : "config_file";
}

std::string tokenSourceText(app& a) {
  if (a.tokenFromEnvironment()) return a.t({"variabel TAVROHUB_TOKEN", "the TAVROHUB_TOKEN variable"});
  auto store = currentTokenStore(a);
  return tokenStoreLabel(a, store ? *store : TokenStore::File);
}

Error runWhoami(app& a, const Context& ctx) {
  auto client = a.api();
  if (!client) return client.error();
  auto me = (*client)->Me(ctx);
  if (!me) return me.error();
  Json document = api::toJSON(*me);
  document["token_source"] = tokenSourceKey(a);
  auto handled = a.emit(document);
  if (!handled) return handled.error();
  if (*handled) return {};
  auto ref = a.orgRef();
  if (!ref) return ref.error();
  printFields(a.out(), {{a.t({"Nama", "Name"}), me->User.Name},
                        {"Email", me->User.Email},
                        {a.t({"Organisasi aktif", "Active organization"}),
                         activeOrgText(me->Orgs.value_or(std::vector<api::Org>{}), *ref)},
                        {"API", (*client)->BaseURL},
                        {"Token", tokenSourceText(a)}});
  return {};
}

}  // namespace

Error linkWorkingFolder(app& a, const Context& ctx, const std::string& reference, bool sayNext) {
  auto fetched = fetchApp(a, ctx, reference);
  if (!fetched) return fetched.error();
  const api::AppDetail* detail = &fetched->detail;
  auto path = writeLink(a.env.Dir, detail->ID, detail->OrgID, detail->Name);
  if (!path) return path.error();
  auto handled = a.emit(linkToJSON({detail->ID, detail->OrgID, detail->Name}));
  if (!handled) return handled.error();
  if (*handled) return {};
  a.say({"Folder ini terhubung ke aplikasi %s (%s).", "This folder is linked to the app %s (%s)."},
        detail->Name, *path);
  if (sayNext) a.say({"Deploy dengan: tavro deploy", "Deploy with: tavro deploy"});
  return offerGitignore(a, ctx, a.env.Dir, ".tavro/");
}

namespace {

Error runLink(app& a, const Context& ctx, const std::string& reference) {
  return linkWorkingFolder(a, ctx, reference, true);
}

}  // namespace

std::optional<api::Org> loginOrg(const std::vector<api::Org>& orgs, const std::string& configuredOrgID) {
  if (!configuredOrgID.empty()) {
    for (const auto& org : orgs)
      if (org.ID == configuredOrgID) return org;
  }
  if (orgs.size() == 1) return orgs.front();
  for (const auto& org : orgs)
    if (org.IsPersonal) return org;
  if (!orgs.empty()) return orgs.front();
  return std::nullopt;
}

cli::Command loginCmd(app& a) {
  auto opts = std::make_shared<loginOpts>();
  cli::Command c;
  c.use = "login";
  c.shortDesc = {"Masuk dengan token API (login)", "Sign in with an API token"};
  c.longDesc = {
      "Masuk ke ferrowave dengan token API pribadi (tavro_pat_…).\n"
      "\n"
      "Buat token di dashboard: Akun → Token API. Token diperiksa ke API\n"
      "(GET /v1/me) lalu disimpan di file konfigurasi dengan izin 0600. Tanpa\n"
      "--token, token ditanyakan tanpa ditampilkan di layar, atau dibaca dari stdin.",
      "Sign in to ferrowave with a personal API token (tavro_pat_…).\n"
      "\n"
      "Create a token in the dashboard: Account → API tokens. The token is checked with the API\n"
      "(GET /v1/me), then saved in the configuration file with mode 0600. Without\n"
      "--token, the token is asked for without showing it on screen, or read from stdin."};
  c.example =
      "  tavro login\n"
      "  tavro login --token tavro_pat_xxxxxxxx\n"
      "  echo \"$TAVROHUB_PAT\" | tavro login";
  c.args = cli::noArgs();
  c.flags().stringVar(&opts->token, "token", 0, "",
                      {"Token API (`tavro_pat_…`); tanpa flag ini token ditanyakan",
                       "API token (`tavro_pat_…`); without this flag the token is asked for"});
  c.flags().stringVar(
      &opts->apiURL, "api-url", 0, "",
      {std::string("Alamat API yang dipakai dan disimpan (default TAVROHUB_API_URL atau ") + kDefaultAPIURL +
           ")",
       std::string("The API address to use and save (default TAVROHUB_API_URL or ") + kDefaultAPIURL + ")"});
  c.flags()
      .stringVar(
          &opts->store, "store", 0, "",
          {"Tempat token disimpan: `file` (file konfigurasi) atau system (penyimpanan kredensial sistem); "
           "default TAVROHUB_TOKEN_STORE, atau tempatnya sekarang. Tanpa token baru, token yang tersimpan "
           "dipindahkan",
           "Where the token is kept: `file` (the configuration file) or system (the system's credential "
           "store); default TAVROHUB_TOKEN_STORE, or where it is kept now. Without a new token, the "
           "saved one is moved"})
      .completesWords({"file", "system"});
  c.run = [&a, opts](cli::Command& cmd, const cli::Args&) { return runLogin(a, cmd.context(), *opts); };
  return c;
}

cli::Command logoutCmd(app& a) {
  cli::Command c;
  c.use = "logout";
  c.shortDesc = {"Keluar: hapus token dari file konfigurasi (logout)",
                 "Sign out: remove the token from the configuration file"};
  c.longDesc = {
      "Hapus token API dari file konfigurasi. Token tetap berlaku sampai dicabut\n"
      "di dashboard (Akun → Token API).\n"
      "Token yang disimpan di penyimpanan kredensial sistem (login --store system)\n"
      "juga dihapus dari sana.",
      "Remove the API token from the configuration file. The token stays valid until it is\n"
      "revoked in the dashboard (Account → API tokens).\n"
      "A token kept in the system's credential store (login --store system) is removed\n"
      "from there too."};
  c.args = cli::noArgs();
  c.run = [&a](cli::Command&, const cli::Args&) { return runLogout(a); };
  return c;
}

cli::Command whoamiCmd(app& a) {
  cli::Command c;
  c.use = "whoami";
  c.shortDesc = {"Tampilkan akun dan organisasi aktif (who am I)",
                 "Show your account and the active organization"};
  c.args = cli::noArgs();
  c.run = [&a](cli::Command& cmd, const cli::Args&) { return runWhoami(a, cmd.context()); };
  return c;
}

cli::Command linkCmd(app& a) {
  cli::Command c;
  c.use = "link <app>";
  c.shortDesc = {"Hubungkan folder ini ke aplikasi (link)", "Link this folder to an application"};
  c.longDesc = {
      "Simpan aplikasi untuk folder ini di .tavro/app.json (app_id dan org_id), sehingga\n"
      "tavro deploy, logs, env, dan perintah lain tidak perlu menyebut aplikasinya. File\n"
      "ini dicari juga dari subfolder.",
      "Save the application for this folder in .tavro/app.json (app_id and org_id), so that\n"
      "tavro deploy, logs, env and the other commands need not name the application. The file\n"
      "is found from subfolders too."};
  c.example = "  tavro link tokosaya";
  c.args = oneArgumentOrPicked(a);
  c.argumentCompletion = {cli::CompletionSource::Apps};
  c.run = [&a](cli::Command& cmd, const cli::Args& args) {
    if (!args.empty()) return runLink(a, cmd.context(), args[0]);
    auto picked = pickOrCreateApp(a, cmd.context(), a.env.Dir);
    if (!picked) return picked.error();
    return runLink(a, cmd.context(), *picked);
  };
  return c;
}

}  // namespace tavro
