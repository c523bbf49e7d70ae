// Who the program acts as: login, logout, whoami.
#include "commands/commands.hpp"
#include "settings/config.hpp"

namespace tavro {
namespace {

Error runLogout(app& a) {
  auto cfg = a.config();
  if (!cfg) return cfg.error();
  const bool removed = !(*cfg)->Token.empty();
  if (removed) {
    (*cfg)->Token.clear();
    if (Error e = a.saveConfig()) return e;
  }
  if (!a.env.Getenv("TAVROHUB_TOKEN").empty()) {
    a.note({"Catatan: TAVROHUB_TOKEN masih diatur di environment.",
            "Note: TAVROHUB_TOKEN is still set in the environment."});
  }
  Json result = Json::object();
  result["config"] = a.cfgPath;
  result["logged_out"] = removed;
  auto handled = a.emit(result);
  if (!handled) return handled.error();
  if (*handled) return {};
  if (removed) {
    a.say({"Token dihapus dari %s.", "Token removed from %s."}, a.cfgPath);
  } else {
    a.say({"Anda belum login.", "You are not logged in."});
  }
  return {};
}

}  // namespace

cli::Command logoutCmd(app& a) {
  cli::Command c;
  c.use = "logout";
  c.shortDesc = "Keluar: hapus token dari file konfigurasi (logout)";
  c.longDesc =
      "Hapus token API dari file konfigurasi. Token tetap berlaku sampai dicabut\n"
      "di dashboard (Akun → Token API).";
  c.args = cli::noArgs();
  c.run = [&a](cli::Command&, const cli::Args&) { return runLogout(a); };
  return c;
}

}  // namespace tavro
