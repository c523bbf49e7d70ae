// db connect: psql for a database, the connection given through its environment.
#include <memory>

#include "api/client.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "commands/commands.hpp"
#include "commands/local_program.hpp"
#include "commands/resolve.hpp"

namespace tavro {
namespace {

// Runs a local psql against a managed database, handing it the connection through PG* environment
// variables. runConnect finds psql, fetches the database with its password, checks that it can be
// reached, strips inherited connection variables and adds those that libpqVariables works out. The
// connection's URL overrides its separate fields, and its parts are percent-decoded only after
// they have been split. Arguments after the database name are passed on to psql.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes: "p%40ss" becomes "p@ss", as 4 * 16 + 0 = 64 is '@'. A '%' without two hex
// digits after it is kept as it stands, and '+' is not turned into a space.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound keeps both digit reads inside the text: a '%' with fewer than two characters after
    // it is copied literally.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      // Skips the two digits; the loop's own increment steps past the '%'.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE and PGSSLMODE: from the connection's fields, then
// as its address says (the external one, else the internal one), which wins.
std::vector<std::pair<std::string, std::string>> libpqVariables(const api::DBConnection& c) {
  // Every variable is listed from the start, even when empty, because set only changes names that
  // are already here.
  std::vector<std::pair<std::string, std::string>> vars = {
      {"PGHOST", c.Host},         {"PGPORT", c.Port > 0 ? std::to_string(c.Port) : ""},
      {"PGUSER", c.User},         {"PGPASSWORD", c.Password},
      {"PGDATABASE", c.Database}, {"PGSSLMODE", ""}};
  // An empty value is ignored, so a URL lacking a part, such as the password, keeps the value from
  // the separate field.
  auto set = [&](const std::string& name, const std::string& value) {
    if (value.empty()) return;
    for (auto& [n, v] : vars)
      if (n == name) v = value;
  };
  auto url = parseURL(firstNonEmpty({c.ExternalURL, c.InternalURL}));
  // With an address that does not parse or has another scheme, the separate fields stand alone.
  if (url && (url->scheme == "postgres" || url->scheme == "postgresql")) {
    std::string user = url->user;
    // Split at the first colon before decoding, so an encoded colon (%3A) in the user name is not
    // taken for the separator. Without a colon the whole text is the user.
    auto colon = user.find(':');
    set("PGUSER", percentDecoded(user.substr(0, colon)));
    if (colon != std::string::npos) set("PGPASSWORD", percentDecoded(user.substr(colon + 1)));
    std::string host = url->host;
    auto portColon = host.rfind(':');
    // The last colon starts a port only if no ']' follows it: "db:5432" gives port 5432, while a
    // bracketed IPv6 host without a port has its last colon inside the brackets and is left whole.
    if (portColon != std::string::npos && host.find(']', portColon) == std::string::npos) {
      set("PGPORT", host.substr(portColon + 1));
      host = host.substr(0, portColon);
    }
    // Brackets belong to the URL syntax, not to the host, so PGHOST gets the bare address.
    if (host.starts_with("[") && host.ends_with("]")) host = host.substr(1, host.size() - 2);
    set("PGHOST", percentDecoded(host));
    // The path begins with '/', so "/tokodb" gives "tokodb"; a lone "/" names no database and
    // leaves the field's value.
    if (url->path.size() > 1) set("PGDATABASE", percentDecoded(url->path.substr(1)));
    for (const auto& pair : split(url->rawQuery, "&"))
      if (pair.starts_with("sslmode=")) set("PGSSLMODE", percentDecoded(pair.substr(8)));
  }
  // Parts still unknown are dropped, so psql is not handed empty variables.
  std::erase_if(vars, [](const auto& v) { return v.second.empty(); });
  return vars;
}

// libpq reads its connection from PG* variables: one the caller left set (PGHOSTADDR, PGSERVICE,
// PGSSLMODE=disable, PGPASSFILE, PGOPTIONS, …) could send the revealed password to another host or
// without TLS. All of them go, except those that only choose how results look.
bool connectionVariable(std::string_view name) {
  // The length test comes first, so a one-letter name is never compared as a prefix. Case is
  // folded on every platform, so "pghost" goes as well.
  if (name.size() < 2 || !equalFoldASCII(name.substr(0, 2), "PG")) return false;  // any case on Windows
  for (std::string_view kept : {"PGCLIENTENCODING", "PGDATESTYLE", "PGTZ", "PGAPPNAME"})
    if (sys::sameEnvName(name, kept)) return false;
  return true;
}

Error runConnect(app& a, const Context& ctx, const std::string& reference, const cli::Args& extra) {
  // Looked for first, so that without psql the command ends before the password is requested.
  auto psql = findLocalProgram(a, "psql");
  if (!psql) {
    return withHint(
        errf({"psql tidak ditemukan di PATH", "psql was not found on PATH"}),
        {"Pasang klien PostgreSQL (Debian/Ubuntu: sudo apt install postgresql-client; macOS: brew "
         "install libpq; Windows: penginstal PostgreSQL), lalu coba lagi.",
         "Install the PostgreSQL client (Debian/Ubuntu: sudo apt install postgresql-client; macOS: "
         "brew install libpq; Windows: the PostgreSQL installer), then try again."});
  }
  auto id = resolveDB(a, ctx, reference);
  if (!id) return id.error();
  auto client = a.api();
  if (!client) return client.error();
  // The last argument asks for the password to be revealed, as db info does with --reveal.
  auto found = (*client)->Database(ctx, *id, true);
  if (!found) return found.error();
  const api::Database& db = *found;
  // Also guards the dereference of db.Connection further down, which relies on it being present.
  if (db.Status != "available" || !db.Connection) {
    return withHint(
        errf({"database %s belum tersedia (status: %s)", "the database %s is not available yet (status: %s)"},
             db.Name, db.Status),
        {"Periksa lagi sebentar lagi: tavro db info %s", "Check again in a moment: tavro db info %s"},
        db.Name);
  }
  if (!db.ExternalAccess) {
    return withHint(errf({"database %s tidak bisa dihubungi dari luar platform (akses dari luar mati)",
                          "the database %s cannot be reached from outside the platform (external access "
                          "is off)"},
                         db.Name),
                    {"Nyalakan akses dari luar untuk database ini di dashboard, lalu coba lagi.",
                     "Turn on external access for this database in the dashboard, then try again."});
  }
  // Inherited PG* variables are taken out before the computed ones are added. A part missing from
  // libpqVariables therefore stays unset and does not fall back to a value from the caller's
  // shell.
  auto environment = childEnvironment(withoutVariables(a.env.Environ(), connectionVariable),
                                      libpqVariables(*db.Connection), false);
  if (!environment) return environment.error();
  return runLocalProgram(a, ctx, {*psql, extra, std::move(*environment), ""});
}

}  // namespace

cli::Command dbConnectCmd(app& a) {
  cli::Command c;
  c.use = "connect <nama> [flags] [-- ARG-PSQL...]";
  c.shortDesc = {"Buka psql ke database (connect)", "Open psql on a database"};
  c.longDesc = {
      "Jalankan psql yang terhubung ke database. Info koneksi (termasuk password,\n"
      "tercatat di audit log) diberikan lewat environment PGHOST, PGPORT, PGUSER,\n"
      "PGPASSWORD, PGDATABASE dan PGSSLMODE, tidak pernah di baris perintah. Argumen\n"
      "setelah -- diteruskan ke psql; kode keluar psql menjadi kode keluar tavro.",
      "Run psql connected to a database. The connection details (the password included,\n"
      "recorded in the audit log) are passed in the environment as PGHOST, PGPORT, PGUSER,\n"
      "PGPASSWORD, PGDATABASE and PGSSLMODE, never on the command line. Arguments after --\n"
      "go to psql; psql's exit code becomes tavro's."};
  c.example = "  tavro db connect tokodb\n  tavro db connect tokodb -- -c \"select count(*) from pesanan\"";
  // A minimum and not an exact count, since whatever follows the name is meant for psql. It also
  // makes args[0] and args.begin() + 1 valid below; with only a name, the extra arguments are
  // empty.
  c.args = cli::minimumNArgs(1);
  c.argumentCompletion = {cli::CompletionSource::Databases};
  c.run = [&a](cli::Command& cmd, const cli::Args& args) {
    return runConnect(a, cmd.context(), args[0], cli::Args(args.begin() + 1, args.end()));
  };
  return c;
}

}  // namespace tavro
