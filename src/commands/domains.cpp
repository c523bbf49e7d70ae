// domains: an application's custom domains: list, add with DNS instructions, verify, remove.
#include <memory>

#include "api/client.hpp"
#include "base/strings.hpp"
#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "frame/output.hpp"

namespace tavro {
namespace {

// Lists, adds, verifies and removes the custom domains of one application. Each run function
// resolves the application first and works through the API client that comes with it; verify and
// remove then look the typed host up to get the domain ID their requests need. A result is offered
// to the machine-readable output first, and the text for people is printed only when that did not
// handle it. domainsCmd ties these functions to the command tree, where they share one options
// object that the flags fill and the run lambdas keep alive.
struct domainsOpts {
  std::string app;
  // Bound to a flag of add alone, and read only by runAdd.
  bool redirectWWW = false;
};

// Prints what the user has to set at the DNS provider, both after an add and after a verify that
// did not succeed. Records and notes are each optional: an absent list counts as empty, so a
// domain with neither prints nothing.
void printInstructions(app& a, const api::Domain& d) {
  Writer& out = a.out();
  // value_or returns a new vector; binding it to a const reference keeps it alive to the end of
  // the function.
  const auto& records = d.Instructions.Records.value_or(std::vector<api::DNSRecord>{});
  if (!records.empty()) {
    out << a.tf({"Buat record DNS berikut untuk %s di penyedia DNS Anda:\n",
                 "Create these DNS records for %s at your DNS provider:\n"},
                d.Hostname);
    std::vector<std::vector<std::string>> rows;
    // Type, name and value are shown exactly as received, since the user has to copy them; only
    // the purpose depends on the language.
    for (const auto& r : records)
      rows.push_back({r.Type, r.Name, r.Value, splitBilingual(r.Purpose, a.lang)});
    printTable(
        out,
        {a.t({"TIPE", "TYPE"}), a.t({"NAMA", "NAME"}), a.t({"NILAI", "VALUE"}), a.t({"KEGUNAAN", "PURPOSE"})},
        rows);
  }
  for (const auto& note : d.Instructions.Notes.value_or(std::vector<std::string>{}))
    out << "- " << splitBilingual(note, a.lang) << '\n';
}

// The application may be named by the positional argument or by --app; appFromArgs settles which
// before anything is requested.
Error runList(app& a, const Context& ctx, const cli::Args& args, const domainsOpts& opts) {
  auto reference = appFromArgs(args, opts.app);
  if (!reference) return reference.error();
  auto t = resolveAppTarget(a, ctx, *reference);
  if (!t) return t.error();
  auto domains = t->client->Domains(ctx, t->ref.ID);
  if (!domains) return domains.error();
  // This comes before the check for an empty list, so that an empty result also reaches the
  // machine-readable output instead of the hint below.
  auto handled = emitList(a, *domains);
  if (!handled) return handled.error();
  if (*handled) return {};
  if (domains->empty()) {
    a.say({"Belum ada custom domain. Tambah dengan: tavro domains add <host>",
           "No custom domains yet. Add one with: tavro domains add <host>"});
    return {};
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& d : *domains) {
    // A domain of kind "redirect" with the target example.com shows as "redirect → example.com";
    // without a target the kind stands alone.
    std::string kind = d.RedirectTo.empty() ? d.Kind : d.Kind + " → " + d.RedirectTo;
    rows.push_back({d.Hostname, kind, d.DNSStatus, d.CertStatus, d.DNSMessage});
  }
  printTable(a.out(),
             {"HOST", a.t({"JENIS", "KIND"}), "DNS", a.t({"SERTIFIKAT", "CERTIFICATE"}),
              a.t({"KETERANGAN", "DETAILS"})},
             rows);
  return {};
}

// Unlike verify and remove, this sends the host itself, as there is no domain ID to look up yet.
// One request may return several domains, and each gets its own message and DNS instructions.
Error runAdd(app& a, const Context& ctx, const std::string& argument, const domainsOpts& opts) {
  auto t = resolveAppTarget(a, ctx, opts.app);
  if (!t) return t.error();
  // The normalized form is used both for the request and for the verify hint at the end, so the
  // user is shown the host that was sent.
  std::string host = normalizeHost(argument);
  auto added = t->client->AddDomain(ctx, t->ref.ID, host, opts.redirectWWW);
  if (!added) return added.error();
  // The reply can succeed without carrying a list. `list` then keeps its default value and does
  // not become an empty array, which keeps the two cases apart in the output.
  Json list;
  if (*added) {
    list = Json::array();
    for (const auto& d : **added) list.push_back(api::toJSON(d));
  }
  auto handled = a.emit(list);
  if (!handled) return handled.error();
  if (*handled) return {};
  // Puts a blank line between domains but none before the first.
  bool first = true;
  for (const auto& d : added->value_or(std::vector<api::Domain>{})) {
    if (!first) a.out() << '\n';
    first = false;
    // Both parts are needed: a redirect without a target would otherwise print a sentence with
    // nothing after "redirects to".
    if (d.Kind == "redirect" && !d.RedirectTo.empty())
      a.say({"Domain %s ditambahkan (dialihkan ke %s).", "Domain %s added (redirects to %s)."}, d.Hostname,
            d.RedirectTo);
    else
      a.say({"Domain %s ditambahkan ke %s.", "Domain %s added to %s."}, d.Hostname, t->ref.label());
    printInstructions(a, d);
  }
  // Said once, after all the instructions, and only for the host the user typed, even when the
  // reply holds more domains.
  a.say({"\nSetelah DNS diatur, periksa dengan: tavro domains verify %s",
         "\nOnce DNS is set, check it with: tavro domains verify %s"},
        host);
  return {};
}

// Succeeds only when the DNS is verified. A request that went well still ends in an error while
// the DNS is pending, which lets a script wait on the exit code.
Error runVerify(app& a, const Context& ctx, const std::string& argument, const domainsOpts& opts) {
  auto t = resolveAppTarget(a, ctx, opts.app);
  if (!t) return t.error();
  auto found = findDomain(a, ctx, *t->client, t->ref.ID, argument);
  if (!found) return found.error();
  auto d = t->client->VerifyDomain(ctx, found->ID);
  if (!d) return d.error();
  auto printed = a.emit(api::toJSON(*d));
  if (!printed) return printed.error();
  if (!*printed) {
    // trimSpace removes the joining blank when a part is empty: "verified" with no message gives
    // "verified", not "verified ".
    printFields(a.out(),
                {{"Domain", d->Hostname},
                 {"DNS", trimSpace(d->DNSStatus + " " + d->DNSMessage)},
                 {a.t({"Sertifikat", "Certificate"}), trimSpace(d->CertStatus + " " + d->CertMessage)}});
  }
  // Checked after both kinds of output, so JSON mode returns the same error. Any other status, an
  // empty one included, counts as not verified; the certificate status plays no part.
  if (d->DNSStatus == "verified") return {};
  // The instructions are plain text and would break the JSON document already written.
  if (!a.jsonOut) {
    a.out() << '\n';
    printInstructions(a, *d);
  }
  return withHint(
      errf({"DNS %s belum terverifikasi (%s)", "DNS for %s is not verified yet (%s)"}, d->Hostname,
           d->DNSStatus),
      {"Perubahan DNS bisa butuh beberapa menit sampai 48 jam; pengecekan juga berjalan otomatis.",
       "DNS changes can take minutes up to 48 hours; checks also run automatically."});
}

Error runRemove(app& a, const Context& ctx, const std::string& argument, const domainsOpts& opts) {
  auto t = resolveAppTarget(a, ctx, opts.app);
  if (!t) return t.error();
  auto found = findDomain(a, ctx, *t->client, t->ref.ID, argument);
  if (!found) return found.error();
  if (Error e = t->client->DeleteDomain(ctx, found->ID)) return e;
  // DeleteDomain returns nothing but an error, so the report is built from the record found before
  // the deletion.
  Json result = Json::object();
  result["deleted"] = true;
  result["hostname"] = found->Hostname;
  result["id"] = found->ID;
  auto handled = a.emit(result);
  if (!handled) return handled.error();
  if (!*handled) a.say({"Domain %s dihapus.", "Domain %s removed."}, found->Hostname);
  return {};
}

}  // namespace

// The lambdas hold the application by reference, so `a` must outlive the returned command. The
// options are held by shared_ptr because they are used long after this function has returned.
cli::Command domainsCmd(app& a) {
  auto opts = std::make_shared<domainsOpts>();
  cli::Command c;
  c.use = "domains [app]";
  c.aliases = {"domain"};
  c.shortDesc = {"Custom domain aplikasi (domains)", "Custom domains of an application"};
  c.longDesc = {
      "Daftar custom domain aplikasi beserta status DNS dan sertifikat HTTPS.\n"
      "Tambah domain dengan tavro domains add <host>; ikuti panduan DNS yang\n"
      "ditampilkan, lalu periksa dengan tavro domains verify <host>.",
      "List an application's custom domains with their DNS and HTTPS certificate status.\n"
      "Add a domain with tavro domains add <host>; follow the DNS guide it shows, then\n"
      "check it with tavro domains verify <host>."};
  c.example =
      "  tavro domains\n  tavro domains add www.tokosaya.id --redirect-www\n"
      "  tavro domains verify www.tokosaya.id\n  tavro domains remove www.tokosaya.id";
  c.args = cli::maximumNArgs(1);
  c.argumentCompletion = {cli::CompletionSource::Apps};
  // A persistent flag is accepted by the subcommands too, so all four runs read the same `app`
  // field.
  c.persistentFlags()
      .stringVar(&opts->app, "app", 'a', "",
                 {"Aplikasi (nama atau ID); default dari .tavro/app.json",
                  "Application (name or ID); default from .tavro/app.json"})
      .completes(cli::CompletionSource::Apps);
  c.run = [&a, opts](cli::Command& cmd, const cli::Args& args) {
    return runList(a, cmd.context(), args, *opts);
  };

  cli::Command add;
  add.use = "add <host>";
  add.shortDesc = {"Tambah custom domain dan tampilkan panduan DNS",
                   "Add a custom domain and show the DNS guide"};
  add.args = cli::exactArgs(1);
  add.flags().boolVar(&opts->redirectWWW, "redirect-www", 0, false,
                      {"Tambahkan juga pasangan www/apex yang dialihkan ke domain ini",
                       "Also add the www/apex pair, redirected to this domain"});
  // Reading args[0] relies on exactArgs(1) above; loosening that check means testing for an empty
  // list here. The same holds for verify and remove.
  add.run = [&a, opts](cli::Command& cmd, const cli::Args& args) {
    return runAdd(a, cmd.context(), args[0], *opts);
  };

  cli::Command verify;
  verify.use = "verify <host>";
  verify.shortDesc = {"Periksa DNS domain sekarang", "Check a domain's DNS now"};
  verify.longDesc = {"Periksa DNS domain sekarang. Keluar dengan kode 1 bila DNS belum terverifikasi.",
                     "Check a domain's DNS now. Exits with code 1 while the DNS is not verified yet."};
  verify.args = cli::exactArgs(1);
  verify.argumentCompletion = {cli::CompletionSource::Domains};
  verify.run = [&a, opts](cli::Command& cmd, const cli::Args& args) {
    return runVerify(a, cmd.context(), args[0], *opts);
  };

  cli::Command remove;
  remove.use = "remove <host>";
  remove.aliases = {"rm"};
  remove.shortDesc = {"Hapus custom domain", "Remove a custom domain"};
  remove.args = cli::exactArgs(1);
  remove.argumentCompletion = {cli::CompletionSource::Domains};
  remove.run = [&a, opts](cli::Command& cmd, const cli::Args& args) {
    return runRemove(a, cmd.context(), args[0], *opts);
  };

  // The subcommands are moved into the parent, so they must be complete by this point; later
  // changes to the local variables would not reach it.
  c.addCommand(std::move(add));
  c.addCommand(std::move(verify));
  c.addCommand(std::move(remove));
  return c;
}

}  // namespace tavro
