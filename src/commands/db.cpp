// db: the organization's managed PostgreSQL databases: list, create (and attach), show one.
#include <memory>

#include "api/client.hpp"
#include "base/strings.hpp"
#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "frame/output.hpp"

namespace tavro {
namespace {

// Builds the db command tree and runs its list, create and info actions. Each action resolves the
// names it was given, gets the API client, makes its call, and then offers the result to the
// structured output; only when that did not handle it are the bilingual texts and tables printed.
// Options live in small structs shared between the flags, which fill them, and the run closures,
// which read them later. The connect subcommand is built elsewhere and only attached here.
struct createDBOpts {
  std::vector<std::string> attach;
};

struct infoDBOpts {
  bool reveal = false;
};

// Gives the size used, followed by the limit when there is one; a limit of zero or less counts as
// none and is left out.
std::string dbSize(const api::Database& d) {
  std::string size = humanBytes(d.SizeBytes);
  // Widened before the multiplication: a limit of 4096 MB is 4096 * 1048576 = 4294967296 bytes,
  // more than a 32-bit int holds.
  if (d.SizeLimitMB > 0) size += " / " + humanBytes(static_cast<int64_t>(d.SizeLimitMB) * 1048576);
  return size;
}

// Joins the names of the attached apps. Absent attachments count as an empty list, so the result
// is then an empty string, which runCreate tests to decide whether to print its line about
// attachments.
std::string attachedApps(const api::Database& d) {
  std::vector<std::string> names;
  for (const auto& at : d.Attachments.value_or(std::vector<api::Attachment>{})) names.push_back(at.AppName);
  return join(names, ", ");
}

Error runList(app& a, const Context& ctx) {
  auto org = resolveOrg(a, ctx);
  if (!org) return org.error();
  auto client = a.api();
  if (!client) return client.error();
  auto dbs = (*client)->Databases(ctx, org->ID);
  if (!dbs) return dbs.error();
  auto handled = emitList(a, *dbs);
  if (!handled) return handled.error();
  // True means the list has already been written, so nothing more may go to the output.
  if (*handled) return {};
  // Checked only after emitList, so an empty list in a structured format is still emitList's to
  // write and this hint reaches readers of plain text only.
  if (dbs->empty()) {
    a.say({"Belum ada database. Buat dengan: tavro db create <nama>",
           "No databases yet. Create one with: tavro db create <name>"});
    return {};
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& d : *dbs) rows.push_back({d.Name, d.Status, d.Kind, dbSize(d), attachedApps(d)});
  printTable(a.out(),
             {a.t({"NAMA", "NAME"}), "STATUS", a.t({"JENIS", "KIND"}), a.t({"UKURAN", "SIZE"}),
              a.t({"TERPASANG KE", "ATTACHED TO"})},
             rows);
  return {};
}

// Creates the database in the resolved organization and attaches it to the apps in the same
// request, so there is no separate attach step that could fail afterwards.
Error runCreate(app& a, const Context& ctx, const std::string& rawName, const createDBOpts& opts) {
  auto org = resolveOrg(a, ctx);
  if (!org) return org.error();
  auto client = a.api();
  if (!client) return client.error();
  std::vector<std::string> attachTo;
  // Every reference is turned into an ID before the create call. With --attach tokosaya --attach
  // salah, where the second cannot be resolved, the command ends here and no database has been
  // made. Repeated references are not merged.
  for (const auto& reference : opts.attach) {
    auto ref = resolveApp(a, ctx, reference);
    if (!ref) return ref.error();
    attachTo.push_back(ref->ID);
  }
  // Spaces around the name are cut, but a name that ends up empty is still sent; this function
  // does not check it.
  auto d = (*client)->CreateDatabase(ctx, org->ID, trimSpace(rawName), attachTo);
  if (!d) return d.error();
  auto handled = a.emit(api::toJSON(*d));
  if (!handled) return handled.error();
  if (*handled) return {};
  a.say({"Database %s dibuat (status: %s).", "Database %s created (status: %s)."}, d->Name, d->Status);
  if (std::string apps = attachedApps(*d); !apps.empty())
    a.say({"Dipasang ke: %s (DATABASE_URL)", "Attached to: %s (DATABASE_URL)"}, apps);
  a.say({"Info koneksi: tavro db info %s", "Connection info: tavro db info %s"}, d->Name);
  return {};
}

// Shows one database. The reveal option goes to the API with the request, and the same option
// decides below whether an empty password is explained as masked.
Error runInfo(app& a, const Context& ctx, const std::string& reference, const infoDBOpts& opts) {
  auto id = resolveDB(a, ctx, reference);
  if (!id) return id.error();
  auto client = a.api();
  if (!client) return client.error();
  auto d = (*client)->Database(ctx, *id, opts.reveal);
  if (!d) return d.error();
  auto handled = a.emit(api::toJSON(*d));
  if (!handled) return handled.error();
  if (*handled) return {};
  std::string external = a.t({"tidak", "no"});
  // The allowlist is shown only while external access is on: "yes" alone when the list is absent
  // or empty, otherwise "yes" with the entries in brackets.
  if (d->ExternalAccess) {
    external = a.t({"ya", "yes"});
    if (const auto& allow = d->Allowlist.value_or(std::vector<std::string>{}); !allow.empty())
      external += " (" + join(allow, ", ") + ")";
  }
  // Unlike the list, this names the variable each app receives, as in "tokosaya (DATABASE_URL)".
  std::vector<std::string> attached;
  for (const auto& at : d->Attachments.value_or(std::vector<api::Attachment>{}))
    attached.push_back(at.AppName + " (" + at.EnvVar + ")");
  std::vector<std::pair<std::string, std::string>> fields = {
      {a.t({"Nama", "Name"}), d->Name},
      {"ID", d->ID},
      {"Status", d->StatusMessage.empty() ? d->Status : d->Status + " (" + d->StatusMessage + ")"},
      {a.t({"Jenis", "Kind"}), d->Kind},
      {a.t({"Ukuran", "Size"}), dbSize(*d)},
      {"Read-only", d->ReadOnly ? a.t({"ya, melewati batas ukuran; hapus data agar bisa menulis lagi",
                                       "yes, over the size limit; delete data to write again"})
                                : ""},
      {a.t({"Akses dari luar", "External access"}), external},
      {a.t({"Terpasang ke", "Attached to"}), join(attached, ", ")},
      {a.t({"Dibuat", "Created"}), fmtTime(d->CreatedAt)},
  };
  // A database may come without connection details; the host, port, user and URL rows are then
  // left out altogether.
  if (const auto& c = d->Connection) {
    std::string password = c->Password;
    // The placeholder stands in only when no password came and none was asked for. If --reveal was
    // given and the password is still empty, it stays empty, since advising --reveal again would
    // mislead.
    if (password.empty() && !opts.reveal)
      password = a.t({"(disamarkan; pakai --reveal)", "(masked; use --reveal)"});
    fields.insert(fields.end(), {{"Host", c->Host},
                                 {"Port", std::to_string(c->Port)},
                                 {"Database", c->Database},
                                 {"User", c->User},
                                 {"Password", password},
                                 {a.t({"URL internal", "Internal URL"}), c->InternalURL},
                                 {a.t({"URL eksternal", "External URL"}), c->ExternalURL}});
  }
  printFields(a.out(), fields);
  return {};
}

}  // namespace

// Running db by itself lists the databases, so the parent has its own run closure besides its
// subcommands. The closures hold the app by reference, so it must outlive the returned command.
cli::Command dbCmd(app& a) {
  cli::Command c;
  c.use = "db";
  c.aliases = {"databases"};
  c.shortDesc = {"Database PostgreSQL (databases)", "PostgreSQL databases"};
  c.longDesc = {"Daftar database PostgreSQL di organisasi aktif (atau --org).",
                "List the PostgreSQL databases of the active organization (or --org)."};
  c.example = "  tavro db\n  tavro db create tokodb --attach tokosaya\n  tavro db info tokodb --reveal";
  c.args = cli::noArgs();
  c.run = [&a](cli::Command& cmd, const cli::Args&) { return runList(a, cmd.context()); };
  c.addCommand(listingForms(c));

  // Shared, because the flag writes into this struct during parsing and the closure reads it at
  // run time, both after dbCmd has returned; a local struct would be gone by then.
  auto createOpts = std::make_shared<createDBOpts>();
  cli::Command create;
  create.use = "create <nama>";
  create.shortDesc = {"Buat database PostgreSQL (create)", "Create a PostgreSQL database"};
  create.longDesc = {
      "Buat database PostgreSQL. Dengan --attach, aplikasi itu langsung mendapat\n"
      "DATABASE_URL (boleh diulang untuk beberapa aplikasi).",
      "Create a PostgreSQL database. With --attach, that application gets DATABASE_URL\n"
      "at once (may be repeated for several applications)."};
  create.example = "  tavro db create tokodb --attach tokosaya";
  // Exactly one argument is what makes args[0] in the closure below valid.
  create.args = cli::exactArgs(1);
  create.flags()
      .stringArrayVar(&createOpts->attach, "attach", 0, {},
                      {"Pasang ke `app` ini (nama atau ID); boleh diulang",
                       "Attach to this `app` (name or ID); may be repeated"})
      .completes(cli::CompletionSource::Apps);
  create.run = [&a, createOpts](cli::Command& cmd, const cli::Args& args) {
    return runCreate(a, cmd.context(), args[0], *createOpts);
  };

  auto infoOpts = std::make_shared<infoDBOpts>();
  cli::Command info;
  info.use = "info <nama>";
  info.shortDesc = {"Detail database dan info koneksi (info)", "Details of a database and how to connect"};
  info.longDesc = {
      "Detail database dan info koneksi. Password disamarkan kecuali dengan --reveal\n"
      "(butuh izin db:credentials, tercatat di audit log).",
      "Details of a database and how to connect. The password is masked unless --reveal\n"
      "is given (needs the db:credentials permission, recorded in the audit log)."};
  info.args = cli::exactArgs(1);
  // The argument names an existing database, so completion can offer live names; create takes a
  // new name and has no such source.
  info.argumentCompletion = {cli::CompletionSource::Databases};
  info.flags().boolVar(
      &infoOpts->reveal, "reveal", 0, false,
      {"Tampilkan password (tercatat di audit log)", "Show the password (recorded in the audit log)"});
  info.run = [&a, infoOpts](cli::Command& cmd, const cli::Args& args) {
    return runInfo(a, cmd.context(), args[0], *infoOpts);
  };

  // Moved into the parent, so create and info must be fully set up before these lines and not used
  // after them.
  c.addCommand(std::move(create));
  c.addCommand(std::move(info));
  c.addCommand(dbConnectCmd(a));
  return c;
}

}  // namespace tavro
