// The whole command tree: settings of the root, its flags and groups, and every command family.
#include "base/strings.hpp"
#include "base/version.hpp"
#include "cli/usage.hpp"
#include "commands/commands.hpp"
#include "commands/complete.hpp"
#include "commands/environment_variables.hpp"

namespace tavro {
namespace {

// Used for Indonesian help only; for English, usageLayout passes a default-constructed
// UsageLabels.
const cli::UsageLabels kIndonesianLabels{
    .usage = "Penggunaan:",
    .commandWord = "[perintah]",
    .aliases = "Alias:",
    .examples = "Contoh:",
    .commands = "Perintah:",
    .additional = "Lainnya:",
    .flags = "Flag:",
    .globalFlags = "Flag global:",
    .helpTopics = "Topik bantuan lain:",
    .moreBefore = "Pakai \"",
    .moreAfter = " --help\" untuk keterangan sebuah perintah.",
};

// Targets for the two root flags that are not members of the app. The flags hold pointers to these
// fields, so the object must live as long as the command tree.
struct RootFlags {
  bool help = false;
  bool version = false;
};

// The child is taken by value and moved into the root, so its group has to be set before the move.
// `group` should be one of the IDs registered with addGroup in rootCmd.
void addToGroup(cli::Command& root, cli::Command child, const char* group) {
  child.groupID = group;
  root.addCommand(std::move(child));
}

}  // namespace

// Builds the tree and returns it by value. Its hooks capture `this` and its flags write into the
// app's members, so the app must stay at the same address for as long as the tree is used.
cli::Command app::rootCmd() {
  cli::Command root;
  root.use = "tavro";
  root.shortDesc = {"CLI ferrowave: deploy dan kelola aplikasi dari terminal",
                    "ferrowave CLI: deploy and manage applications from the terminal"};
  root.longDesc = {
      "tavro adalah CLI ferrowave (command-line client): login, deploy dari folder\n"
      "(zip) atau GitHub, log, environment variable, rollback, domain, dan database.\n"
      "\n"
      "Mulai cepat:\n"
      "  tavro login                  masuk dengan token API (Akun → Token API)\n"
      "  tavro apps create tokosaya   buat aplikasi\n"
      "  tavro link tokosaya          hubungkan folder ini ke aplikasi\n"
      "  tavro deploy                 unggah folder ini lalu deploy\n"
      "  tavro logs -f                ikuti log aplikasi\n"
      "\n"
      "Environment: TAVROHUB_TOKEN, TAVROHUB_API_URL, TAVROHUB_ORG, TAVROHUB_LANG, dan TAVROHUB_CONFIG\n"
      "(lokasi file konfigurasi) menimpa isi file konfigurasi.",
      "tavro is the ferrowave CLI (command-line client): sign in, deploy from a folder\n"
      "(zip) or GitHub, logs, environment variables, rollback, domains and databases.\n"
      "\n"
      "Quick start:\n"
      "  tavro login                  sign in with an API token (Account → API tokens)\n"
      "  tavro apps create tokosaya   create an application\n"
      "  tavro link tokosaya          link this folder to the application\n"
      "  tavro deploy                 upload this folder and deploy it\n"
      "  tavro logs -f                follow the application's logs\n"
      "\n"
      "Environment: TAVROHUB_TOKEN, TAVROHUB_API_URL, TAVROHUB_ORG, TAVROHUB_LANG and TAVROHUB_CONFIG\n"
      "(where the configuration file is) override the configuration file."};
  // The same extra line is appended to both languages, so a change in otherVariablesLine reaches
  // both help texts.
  const cli::Text others = otherVariablesLine();
  root.longDesc.id += "\n" + others.id;
  root.longDesc.en += "\n" + others.en;
  root.version = kVersion;

  // Takes the version from the command it is handed instead of capturing the local `root`, which
  // is gone once this function returns.
  root.versionText = [](const cli::Command& c) { return "tavro " + c.version + "\n"; };
  // Help follows the language of the run: --lang, else TAVROHUB_LANG (read here because help is
  // printed before the hook that settles the language runs).
  root.language = [this] {
    // A non-empty flag wins over the variable. Trimming and lowercasing let " EN " select English;
    // an empty or unknown value gives Indonesian.
    std::string chosen = toLowerASCII(trimSpace(langFlag.empty() ? env.Getenv("TAVROHUB_LANG") : langFlag));
    return chosen == "en" ? cli::Language::English : cli::Language::Indonesian;
  };
  root.usageLayout = [](const cli::Command& c) {
    return cli::renderUsage(
        c, cli::helpLanguage(c) == cli::Language::English ? cli::UsageLabels{} : kIndonesianLabels);
  };
  // Turns a flag parsing error into a usage error. Its text goes in as an argument of "%s", so a
  // percent sign typed by the user is not read as a format.
  root.flagError = [](const cli::Command&, const Error& e) { return usageErrf({"%s", "%s"}, e.text()); };

  auto flags = std::make_shared<RootFlags>();
  auto& persistent = root.persistentFlags();
  // This flag, --lang and --org write straight into the app, where the commands find them through
  // their reference to it.
  persistent.boolVar(&jsonOut, "json", 0, false,
                     {"Keluaran JSON untuk skrip (JSON output)", "JSON output for scripts"});
  persistent
      .stringVar(&langFlag, "lang", 0, "",
                 {"Bahasa pesan: `id` atau en (default id, atau TAVROHUB_LANG)",
                  "Language of messages: `id` or en (default id, or TAVROHUB_LANG)"})
      .completesWords({"id", "en"});
  persistent
      .stringVar(&orgFlag, "org", 0, "",
                 {"Organisasi (`slug` atau ID); menimpa organisasi default",
                  "Organization (`slug` or ID); overrides the default organization"})
      .completes(cli::CompletionSource::Orgs);
  persistent.boolVar(&flags->help, "help", 'h', false,
                     {"Bantuan untuk perintah ini", "Help for this command"});
  // Goes into the root's own flags, unlike the others, which are in the persistent set.
  root.flags().boolVar(&flags->version, "version", 'v', false,
                       {"Tampilkan versi tavro", "Show the version of tavro"});
  // The flags point into `flags`; the root keeps it alive through its hook.
  root.preRun = [this, flags](cli::Command& cmd, const cli::Args& args) { return setup(cmd, args); };

  // These IDs are the strings given to addToGroup below; a new group has to be added here as well
  // as used there.
  root.addGroup({"account", {"Akun dan organisasi:", "Account and organizations:"}});
  root.addGroup({"apps", {"Aplikasi dan deploy:", "Applications and deploys:"}});
  root.addGroup({"data", {"Database:", "Databases:"}});
  // Each pair gives the Indonesian placeholder first and its English form second. A new Indonesian
  // placeholder in a usage line needs an entry here to have an English form.
  root.englishPlaceholders = {{"<nama>", "<name>"},
                              {"KUNCI", "KEY"},
                              {"NILAI", "VALUE"},
                              {"PERINTAH", "COMMAND"},
                              {"ARG-PSQL", "PSQL-ARG"}};

  // Each family gets the app by reference and returns a finished command, subcommands included, so
  // nothing more has to be attached here.
  addToGroup(root, loginCmd(*this), "account");
  addToGroup(root, logoutCmd(*this), "account");
  addToGroup(root, whoamiCmd(*this), "account");
  addToGroup(root, orgsCmd(*this), "account");

  addToGroup(root, appsCmd(*this), "apps");
  addToGroup(root, linkCmd(*this), "apps");
  addToGroup(root, deployCmd(*this), "apps");
  addToGroup(root, deploymentsCmd(*this), "apps");
  addToGroup(root, rollbackCmd(*this), "apps");
  addToGroup(root, watchCmd(*this), "apps");
  addToGroup(root, logsCmd(*this), "apps");
  addToGroup(root, envCmd(*this), "apps");
  addToGroup(root, domainsCmd(*this), "apps");
  addToGroup(root, openCmd(*this), "apps");
  addToGroup(root, dbCmd(*this), "data");

  // The commands for completion, the install path and help are added without addToGroup, so they
  // carry no group ID from here.
  root.initDefaultCompletionCmd();
  root.addCommand(completeCmd(*this));
  root.addCommand(installPathCmd(*this));
  root.initDefaultHelpCmd();
  // The lookup must follow initDefaultHelpCmd, which creates this child, since the pointer is used
  // without a check. The texts then replace the default ones with a pair in both languages.
  cli::Command* help = root.findChild("help");
  help->shortDesc = {"Bantuan untuk sebuah perintah", "Help for a command"};
  help->longDesc = {"Tampilkan bantuan untuk perintah apa pun, mis. tavro help deploy.",
                    "Show the help of any command, e.g. tavro help deploy."};
  return root;
}

}  // namespace tavro
