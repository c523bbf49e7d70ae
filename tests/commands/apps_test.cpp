/*
 * Drives the commands that list, choose, show, link, open and delete organizations and apps, and
 * compares their output with exact text in Indonesian, the default here, or in English. A test
 * builds its own ApiEnv, signs in with or without a stored organization, registers the answers the
 * run will ask for and then starts the command. What the server recorded afterwards shows which
 * lookups a command made or spared. The shared JSON constants describe two organizations and two
 * apps, so a change to one of them shifts the expected tables of several tests. The last test
 * calls the host and ID helpers directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include <cstdlib>
#include <filesystem>

#include "commands/resolve.hpp"
#include "support/api_env.hpp"
#include "support/time_zone.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

const std::string kAcme = "11111111-1111-4111-8111-111111111111";
const std::string kOther = "22222222-2222-4222-8222-222222222222";
const std::string kWeb = "33333333-3333-4333-8333-333333333333";
// The second organization has no role on purpose: the table has to show a dash for it. This and
// the JSON constants below are built from the IDs above, so they must stay after them.
const std::string kOrgs = R"({"items":[{"id":")" + kAcme +
                          R"(","slug":"acme","name":"Acme","role":"owner","status":"active"},{"id":")" +
                          kOther + R"(","slug":"side","name":"Side Project","status":"active"}]})";
const std::string kOneOrg =
    R"({"items":[{"id":")" + kAcme + R"(","slug":"acme","name":"Acme","status":"active"}]})";

// Wraps items that are already JSON text; the caller puts the comma between two of them.
std::string appsOf(const std::string& items) {
  return R"({"items":[)" + items + "]}";
}
const std::string kWebApp =
    R"({"id":")" + kWeb + R"(","org_id":")" + kAcme +
    R"(","name":"web","source_type":"github","repo":"acme/web","status":"running","url":"https://web.acme.test"})";
// Has no url field, which the app list prints as a dash.
const std::string kApiApp =
    R"({"id":"a2","name":"api","source_type":"image","image":"nginx:1","status":"stopped"})";

// SIDE finds the slug side, so case is ignored when --org is matched. The columns are as wide as
// their longest cell: Side Project pushes PERAN to the right.
TEST(Orgs, TableMarksTheActiveOrganization) {
  ApiEnv t;
  t.signIn();
  t.get("/v1/orgs", kOrgs);
  auto r = t.run({"orgs", "--org", "SIDE"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "   SLUG  NAMA          PERAN  STATUS  ID\n"
            "   acme  Acme          owner  active  " +
                kAcme +
                "\n"
                "*  side  Side Project  -      active  " +
                kOther + "\n");
}

// With a single membership nothing has to be chosen: it is marked although signIn stored no
// organization. A stored ID that is missing from the list marks no row, and the command does not
// fall back to another one.
TEST(Orgs, OneMembershipIsActiveAndALeftOneMarksNothing) {
  ApiEnv one;
  one.signIn();
  one.get("/v1/orgs", kOneOrg);
  EXPECT_TRUE(one.run({"org", "--lang", "en"}).out.starts_with("   SLUG  NAME  ROLE  STATUS  ID\n*  acme"));
  ApiEnv left;
  left.signIn("99999999-9999-4999-8999-999999999999", "gone");
  left.get("/v1/orgs", kOrgs);
  EXPECT_EQ(left.run({"orgs"}).out.find('*'), std::string::npos);
}

// A null list and an absent one both count as empty. JSON output is then an empty array and not
// null, so a script can loop over it without a special case.
TEST(Orgs, JsonAndEmpty) {
  ApiEnv t;
  t.signIn();
  t.get("/v1/orgs", R"({"items":null})");
  t.get("/v1/orgs", R"({})");
  auto json = t.run({"orgs", "--json"});
  EXPECT_EQ(json.out, "[]\n");
  auto empty = t.run({"orgs"});
  EXPECT_EQ(empty.out, "Anda belum punya organisasi.\n");
}

// Blanks and case in the argument are forgiven, but what gets stored is the slug from the answer,
// side, next to its ID. The organization named in the environment variable must not keep the new
// choice from being saved.
TEST(OrgsUse, StoresTheSlugAsTheApiSpellsIt) {
  ApiEnv t;
  t.signIn();
  t.env.vars["TAVROHUB_ORG"] = "acme";
  t.get("/v1/orgs", kOrgs);
  auto r = t.run({"orgs", "use", " SIDE "});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Organisasi aktif: side (Side Project)\n");
  EXPECT_NE(t.config().find("\"org_id\": \"" + kOther + "\",\n  \"org_slug\": \"side\""), std::string::npos)
      << t.config();
}

// An unknown slug is a failed lookup with code 1, a wrong argument count is a usage error with
// code 2. --lang holds for one run, so the second hint is Indonesian again, while the argument
// count message stays English.
TEST(OrgsUse, UnknownAndMisused) {
  ApiEnv t;
  t.signIn();
  t.get("/v1/orgs", kOrgs);
  auto r = t.run({"orgs", "use", "nope", "--lang", "en"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Error: organization nope not found\nSuggestion: List your organizations: tavro orgs\n");
  auto two = t.run({"orgs", "use", "a", "b"});
  EXPECT_EQ(two.code, 2);
  EXPECT_EQ(
      two.err,
      "Error: accepts 1 arg(s), received 2\nJalankan 'tavro orgs use --help' untuk melihat cara pakai.\n");
}

// Takes two requests: the list of organizations turns ACME into an ID, and that ID builds the path
// of the app list. The SOURCE column joins the source type with the repository or the image.
TEST(Apps, ListResolvesTheOrganizationBySlug) {
  ApiEnv t;
  t.signIn();
  t.get("/v1/orgs", kOrgs);
  t.get("/v1/orgs/" + kAcme + "/apps", appsOf(kWebApp + "," + kApiApp));
  auto r = t.run({"apps", "--org", "ACME", "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "NAME  STATUS   SOURCE           URL\n"
            "web   running  github acme/web  https://web.acme.test\n"
            "api   stopped  image nginx:1    -\n");
}

// The empty message names the organization by its stored slug, and with --json the same situation
// gives an empty array.
TEST(Apps, EmptyListAndJson) {
  ApiEnv t;
  t.signIn(kAcme, "acme");
  t.get("/v1/orgs/" + kAcme + "/apps", R"({"items":[]})");
  t.get("/v1/orgs/" + kAcme + "/apps", R"({"items":null})");
  EXPECT_EQ(t.run({"apps"}).out, "Belum ada aplikasi di acme. Buat dengan: tavro apps create <nama>\n");
  EXPECT_EQ(t.run({"apps", "--json"}).out, "[]\n");
  for (const auto& req : t.server.requests())
    EXPECT_NE(req.target, "/v1/orgs") << "a stored org_id costs no lookup";
}

// Four ways to arrive at an organization. Two memberships and no choice stop the command instead
// of picking the first, no membership at all gets its own advice, and an unknown slug is quoted
// back as typed. A full ID skips the lookup, so no slug is known and the message shows the ID
// itself.
TEST(Apps, OrganizationChoiceRules) {
  ApiEnv two;
  two.signIn();
  two.get("/v1/orgs", kOrgs);
  auto r = two.run({"apps"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "Error: organisasi belum dipilih\nSaran: Pilih dengan: tavro orgs use <slug>, atau pakai --org "
            "<slug>.\n");

  ApiEnv none;
  none.signIn();
  none.get("/v1/orgs", R"({"items":[]})");
  EXPECT_EQ(none.run({"apps", "--lang", "en"}).err,
            "Error: You have no organization yet.\nSuggestion: Create an organization or accept an "
            "invitation in the "
            "dashboard.\n");

  ApiEnv unknown;
  unknown.signIn();
  unknown.get("/v1/orgs", kOrgs);
  EXPECT_EQ(unknown.run({"apps", "--org", "nope/x"}).err,
            "Error: organisasi \"nope/x\" tidak ditemukan\nSaran: Lihat daftar organisasi: tavro orgs\n");

  ApiEnv byID;  // an ID is taken as it is: no membership check
  byID.signIn();
  byID.get("/v1/orgs/" + kOther + "/apps", R"({"items":[]})");
  EXPECT_EQ(byID.run({"apps", "--org", kOther}).out,
            "Belum ada aplikasi di " + kOther + ". Buat dengan: tavro apps create <nama>\n");
}

// Fills the fields behind the info rows except root_dir, which is empty so that a left-out row can
// be checked. The current and the latest deployment differ, which gives both of them a row.
const std::string kDetail =
    R"({"id":")" + kWeb +
    R"(","name":"web","source_type":"github","repo":"acme/web","branch":"main","status":"running",)"
    R"("takedown_reason":"abuse","url":"https://web.acme.test","framework":"nextjs","size":"small","cpu_millis":250,)"
    R"("memory_mb":512,"min_instances":1,"max_instances":3,"port":3000,"build_command":"npm run build",)"
    R"("start_command":"npm start","root_dir":"","health_path":"/healthz","created_at":"2024-03-05T14:07:00Z",)"
    R"("project_name":"Toko","current_deployment":{"id":"d1","status":"live","created_at":"2024-03-05T15:00:00Z"},)"
    R"("latest_deployment":{"id":"d2","status":"failed","created_at":"2024-03-06T09:30:00Z"},)"
    R"("domains":[{"hostname":"toko.test","dns_status":"verified","cert_status":"active"},{"hostname":"www.toko.test","dns_status":"pending","cert_status":"pending"}],)"
    R"("database_ids":["db1","db2"]})";

// Pins the time zone to UTC so that the printed times do not depend on the machine: 14:07 in the
// JSON has to come out as 14:07. TearDown takes the setting back, since a process-wide zone would
// reach into later tests.
class AppsInfo : public ::testing::Test {
 protected:
  void SetUp() override { testing::ScopedTimeZone::set("UTC0"); }
  void TearDown() override { testing::ScopedTimeZone::unset(); }
};

// Eighteen rows are printed here, because the empty root_dir drops its own. The reason for a
// takedown follows the status in brackets, and the instance row joins the minimum 1 and the
// maximum 3.
TEST_F(AppsInfo, NineteenRowsInBothLanguages) {
  ApiEnv t;
  t.signIn();
  t.get("/v1/apps/" + kWeb, kDetail);
  // Registered twice because the command runs twice below, once per language.
  t.get("/v1/apps/" + kWeb, kDetail);
  auto id = t.run({"apps", "info", kWeb});
  ASSERT_EQ(id.code, 0) << id.err;
  EXPECT_EQ(id.out,
            "Nama:             web\n"
            "ID:               " +
                kWeb +
                "\n"
                "Status:           running (abuse)\n"
                "URL:              https://web.acme.test\n"
                "Sumber:           github acme/web@main\n"
                "Proyek:           Toko\n"
                "Framework:        nextjs\n"
                "Ukuran:           small (250 mCPU, 512 MB RAM)\n"
                "Instance:         1–3\n"
                "Port:             3000\n"
                "Perintah build:   npm run build\n"
                "Perintah start:   npm start\n"
                "Health check:     /healthz\n"
                "Deploy aktif:     d1 (live, 2024-03-05 15:00)\n"
                "Deploy terakhir:  d2 (failed, 2024-03-06 09:30)\n"
                "Domain:           toko.test (DNS verified, sertifikat active), www.toko.test (DNS pending, "
                "sertifikat pending)\n"
                "Database:         db1, db2\n"
                "Dibuat:           2024-03-05 14:07\n");
  // Also covers the other spelling: app instead of apps, and the ID given through --app instead of
  // as an argument.
  auto en = t.run({"app", "info", "--app", kWeb, "--lang", "en"});
  EXPECT_EQ(en.out.find("Root directory"), std::string::npos) << "empty values are left out";
  EXPECT_NE(en.out.find("Latest deploy:   d2 (failed, 2024-03-06 09:30)\n"), std::string::npos) << en.out;
  EXPECT_NE(en.out.find("toko.test (DNS verified, certificate active)"), std::string::npos);
  // An ID costs no lookup.
  for (const auto& req : t.server.requests()) EXPECT_EQ(req.target, "/v1/apps/" + kWeb);
}

// Missing numbers print as 0 and a missing size or time as nothing, hence the double space after
// Ukuran and the bare comma after live. The latest deployment is the same d1 as the current one,
// so it gets no row of its own. The label column shrinks with the rows: its width now comes from
// Deploy aktif instead of Deploy terakhir.
TEST_F(AppsInfo, SparseAppShowsTheFixedRowsOnly) {
  ApiEnv t;
  t.signIn();
  t.get(
      "/v1/apps/" + kWeb,
      R"({"id":")" + kWeb +
          R"(","name":"web","source_type":"upload","current_deployment":{"id":"d1","status":"live"},"latest_deployment":{"id":"d1","status":"live"}})");
  auto r = t.run({"apps", "info", kWeb});
  EXPECT_EQ(r.out,
            "Nama:          web\n"
            "ID:            " +
                kWeb +
                "\n"
                "Sumber:        upload\n"
                "Ukuran:         (0 mCPU, 0 MB RAM)\n"
                "Instance:      0–0\n"
                "Port:          0\n"
                "Deploy aktif:  d1 (live, )\n");
}

// The fields that info adds, such as project_name and the deployments, sit beside those of the app
// and not in a nested object. Fields the answer lacks are still printed: org_id as an empty
// string, updated_at as the zero time of year 1.
TEST_F(AppsInfo, JsonIsOneFlatObject) {
  ApiEnv t;
  t.signIn();
  t.get("/v1/apps/" + kWeb, kDetail);
  auto r = t.run({"apps", "info", kWeb, "--json"});
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.starts_with("{\n  \"id\": \"" + kWeb + "\",\n  \"org_id\": \"\",")) << r.out;
  EXPECT_NE(r.out.find("\"updated_at\": \"0001-01-01T00:00:00Z\",\n  \"project_name\": \"Toko\",\n  "
                       "\"current_deployment\": {"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with("  \"database_ids\": [\n    \"db1\",\n    \"db2\"\n  ]\n}\n"));
}

// The two names differ here, yet the message asks for one mention only and does not choose between
// them. Code 2 comes with the help hint.
TEST_F(AppsInfo, NamingTheAppTwiceIsAUsageErrorBeforeAnyRequest) {
  ApiEnv t;
  t.signIn();
  auto r = t.run({"apps", "info", "web", "--app", "api"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "Error: sebut aplikasi sekali saja: sebagai argumen atau dengan --app\n"
            "Jalankan 'tavro apps info --help' untuk melihat cara pakai.\n");
  EXPECT_TRUE(t.server.requests().empty());
}

// The link file lies in work while the command starts two folders below it, so the search has to
// climb through the parents. On a 404 the server's message comes first, then the path of the file
// that supplied the ID, because the user never typed that ID and could not tell where it came
// from.
TEST_F(AppsInfo, TheLinkFileNamesTheAppAndA404PointsAtIt) {
  ApiEnv t;
  t.signIn();
  std::string link = t.env.tmp().write("work/.tavro/app.json", R"({"app_id":"gone-id","org_id":"o"})");
  t.env.dir += "/deep/er";
  // The deeper folders are created for real, so the run starts from a path that exists.
  std::filesystem::create_directories(t.env.dir);
  t.get("/v1/apps/gone-id", R"({"code":"not_found","message":"Aplikasi tidak ditemukan."})", 404);
  auto r = t.run({"apps", "info"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Error: Aplikasi tidak ditemukan.\nAplikasi diambil dari " + link +
                       "; bila aplikasinya sudah dihapus, hubungkan ulang: tavro link <app>\n");
}

// A name of blanks is treated like no name at all. With no link file either, the command ends with
// code 1 and explains both ways to name an app.
TEST_F(AppsInfo, NoLinkAndNoNameAndBlankNames) {
  for (std::vector<std::string> args : {std::vector<std::string>{"apps", "info"}, {"apps", "info", "   "}}) {
    ApiEnv t;
    t.signIn();
    auto r = t.run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "Error: aplikasi belum dipilih\n"
              "Saran: Sebut aplikasinya (argumen atau --app), atau hubungkan folder ini: tavro link <app>\n");
  }
}

// Unlike slugs, app names keep their case: WEB does not find web, it merely suggests it. Blanks
// around a name are still dropped, so the last run succeeds.
TEST_F(AppsInfo, NamesAreMatchedExactlyAndPassedSafely) {
  ApiEnv t;
  t.signIn(kAcme, "acme");
  // One list answer for each of the three runs below, as each of them resolves a name.
  t.times(3, "GET", "/v1/orgs/" + kAcme + "/apps", Answer::json(200, appsOf(kWebApp)));
  EXPECT_EQ(t.run({"apps", "info", "WEB"}).err,
            "Error: aplikasi \"WEB\" tidak ditemukan di organisasi acme\n\nMungkin maksudnya:\n\tweb\n\n"
            "Saran: Lihat daftar aplikasi: tavro apps (atau pilih organisasi lain dengan --org).\n");
  // The name holds characters with a meaning in URLs. It is compared with the fetched list, so it
  // reaches the error text unchanged. 38 is the length of the expected start.
  EXPECT_EQ(t.run({"apps", "info", "a/b?c%d e"}).err.substr(0, 38),
            "Error: aplikasi \"a/b?c%d e\" tidak dite");
  t.get("/v1/apps/" + kWeb, kDetail);
  EXPECT_EQ(t.run({"apps", "info", " web "}).code, 0);
}

// An app name a letter or two off gets the close names of the list the resolution fetched (no
// other request); a name where a subcommand may stand gets the close subcommands too.
TEST(AppNames, CloseNamesAreSuggested) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"logs", "wbe", "--lang", "en"},
       "Error: app \"wbe\" not found in organization acme\n\nDid you mean this?\n\tweb\n\n"
       "Suggestion: List apps: tavro apps (or choose another organization with --org).\n"},
      {{"env", "sett"},
       "Error: aplikasi \"sett\" tidak ditemukan di organisasi acme\n\nMungkin maksudnya:\n\ttavro env get\n"
       "\ttavro env set\n\n"
       "Saran: Lihat daftar aplikasi: tavro apps (atau pilih organisasi lain dengan --org).\n"},
      {{"logs", "nothing-alike"},
       "Error: aplikasi \"nothing-alike\" tidak ditemukan di organisasi acme\n"
       "Saran: Lihat daftar aplikasi: tavro apps (atau pilih organisasi lain dengan --org).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ApiEnv t;
    t.signIn(kAcme, "acme");
    t.get("/v1/orgs/" + kAcme + "/apps", appsOf(kWebApp + "," + kApiApp));
    auto r = t.run(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err);
    // Exactly one request: the suggestions reuse the list that the failed lookup already fetched.
    EXPECT_EQ(t.server.requests().size(), 1u);
  }
}

// On a terminal, link and orgs use without their argument offer a numbered list; off a terminal,
// or under --json, the usage error stays.
TEST(NumberedPick, LinkAndOrgsUseWithoutTheirArgument) {
  // Serves the list and the details of its second entry, since link asks for the app that was
  // picked. That entry borrows kOther because its ID has to look like a real one.
  auto apps = [](ApiEnv& t) {
    t.get("/v1/orgs/" + kAcme + "/apps",
          appsOf(kWebApp + "," + R"({"id":")" + kOther + R"(","name":"api"})"));
    t.get("/v1/apps/" + kOther, R"({"id":")" + kOther + R"(","org_id":")" + kAcme + R"(","name":"api"})");
  };
  auto orgs = [](ApiEnv& t) { t.get("/v1/orgs", kOrgs); };
  // For the cases that must be refused before anything is fetched: no answer is registered for
  // them.
  auto nothing = [](ApiEnv&) {};
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool terminal;
    std::string typed;
    std::function<void(ApiEnv&)> serve;
    int code;
    std::string err;
  } cases[] = {
      {"link picks an app",
       {"link", "--lang", "en"},
       true,
       "2\n",
       apps,
       0,
       "Apps in acme:\n  1) web\n  2) api\n  3) create a new app named work\nNumber (1–3): "},
      {"orgs use picks an organization, the active one marked",
       {"orgs", "use"},
       true,
       " 2 \n",
       orgs,
       0,
       "Organisasi Anda:\n  1) acme (Acme) (saat ini)\n  2) side (Side Project)\nNomor (1–2): "},
      {"a number off the list is asked again",
       {"orgs", "use", "--lang", "en"},
       true,
       "3\n2\n",
       orgs,
       0,
       "Your organizations:\n  1) acme (Acme) (current)\n  2) side (Side Project)\nNumber (1–2): not a valid "
       "choice: \"3\" (a number 1–2)\nNumber (1–2): "},
      {"the input ending after a wrong number",
       {"orgs", "use", "--lang", "en"},
       true,
       "3\n",
       orgs,
       2,
       "Your organizations:\n  1) acme (Acme) (current)\n  2) side (Side Project)\nNumber (1–2): not a valid "
       "choice: \"3\" (a number 1–2)\nNumber (1–2): Error: not a valid choice: \"3\" (a number 1–2)\n"
       "Run 'tavro orgs use --help' for usage.\n"},
      {"off a terminal",
       {"link", "--lang", "en"},
       false,
       "",
       nothing,
       2,
       "Error: accepts 1 arg(s), received 0\nRun 'tavro link --help' for usage.\n"},
      {"under --json",
       {"orgs", "use", "--json", "--lang", "en"},
       true,
       "",
       nothing,
       2,
       "Error: accepts 1 arg(s), received 0\nRun 'tavro orgs use --help' for usage.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiEnv t;
    t.signIn(kAcme, "acme");
    // Both streams are switched together: the answer is read from stdin and the question is
    // written to stderr, which keeps stdout free for the result.
    t.env.stdinTTY = t.env.stderrTTY = c.terminal;
    t.env.stdinText = c.typed;
    c.serve(t);
    auto r = t.run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // Compares the start only, so the successful cases may write more to stderr after the prompt.
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  ApiEnv linked;  // what was picked is what is saved
  linked.signIn(kAcme, "acme");
  linked.env.stdinTTY = linked.env.stderrTTY = true;
  linked.env.stdinText = "2\n";
  apps(linked);
  ASSERT_EQ(linked.run({"link"}).code, 0);
  // Number 2 in the list is the app whose ID is kOther, so finding that ID shows the number was
  // mapped to the right entry.
  EXPECT_NE(testing::readWhole(linked.env.tmp().join("work/.tavro/app.json")).find(kOther),
            std::string::npos);
  // Starts with acme stored, so finding side in the configuration shows that the old choice was
  // replaced.
  ApiEnv used;
  used.signIn(kAcme, "acme");
  used.env.stdinTTY = used.env.stderrTTY = true;
  used.env.stdinText = "2\n";
  orgs(used);
  ASSERT_EQ(used.run({"orgs", "use"}).code, 0);
  EXPECT_NE(used.config().find("\"org_slug\": \"side\""), std::string::npos) << used.config();
}

// The app is fetched first, but without a terminal there is nobody to ask, so the command stops
// with a usage error. The loop checks that no DELETE was sent.
TEST(AppsDelete, NeedsConfirmationOffATerminal) {
  ApiEnv t;
  t.signIn();
  t.get("/v1/apps/" + kWeb, kWebApp);
  auto r = t.run({"apps", "delete", kWeb, "--lang", "en"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(
      r.err,
      "Error: --confirm <name> is required to delete an app\nRun 'tavro apps delete --help' for usage.\n");
  for (const auto& req : t.server.requests()) EXPECT_EQ(req.method, "GET");
}

// The confirmation must match the name exactly, case included: Web does not confirm web. This is a
// failure with code 1, not a usage error, since the flag itself was given.
TEST(AppsDelete, MismatchDeletesNothing) {
  ApiEnv t;
  t.signIn();
  t.get("/v1/apps/" + kWeb, kWebApp);
  auto r = t.run({"apps", "delete", kWeb, "--confirm", "Web"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Error: konfirmasi tidak cocok dengan nama aplikasi (web); tidak ada yang dihapus\n");
}

TEST(AppsDelete, DeletesWithTheConfirmationAsQuery) {
  ApiEnv t;
  t.signIn();
  t.get("/v1/apps/" + kWeb, kWebApp);
  // A 204 answer has no body, so the ID and name printed below cannot come from it.
  t.server.on("DELETE", "/v1/apps/" + kWeb, Answer::json(204, ""));
  auto r = t.run({"apps", "delete", kWeb, "--confirm", "web", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"deleted\": true,\n  \"id\": \"" + kWeb + "\",\n  \"name\": \"web\"\n}\n");
  auto del = t.server.requests().back();
  EXPECT_EQ(del.target, "/v1/apps/" + kWeb + "?confirm=web");
  // The delete request must carry a key in this header; its value is left open here because the
  // test cannot foresee it.
  EXPECT_FALSE(del.header("Idempotency-Key").empty());
}

// Without --confirm, a terminal on stdin is enough to be asked. The question goes to stderr and
// the result to stdout, so redirecting the output does not hide the question.
TEST(AppsDelete, TypedConfirmationOnATerminal) {
  ApiEnv t;
  t.signIn();
  t.env.stdinTTY = true;
  t.env.stdinText = "web\n";
  t.get("/v1/apps/" + kWeb, kWebApp);
  t.server.on("DELETE", "/v1/apps/" + kWeb, Answer::json(204, ""));
  auto r = t.run({"apps", "delete", kWeb});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "Ketik nama aplikasi (web) untuk menghapusnya: ");
  EXPECT_EQ(r.out, "Aplikasi web dihapus.\n");
}

// The address is printed in all four cases. A browser is opened in one of them: stdout is a
// terminal and neither -p nor --json was given.
TEST(Open, PrintsTheUrlAndOpensOnlyOnATerminal) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool tty;
    std::string out;
    bool opened;
  };
  std::vector<Case> cases = {
      {"redirected", {"open", kWeb}, false, "https://web.acme.test\n", false},
      {"terminal", {"open", kWeb}, true, "https://web.acme.test\n", true},
      {"print only", {"open", kWeb, "-p"}, true, "https://web.acme.test\n", false},
      {"json", {"open", kWeb, "--json"}, true, "{\n  \"url\": \"https://web.acme.test\"\n}\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiEnv t;
    t.signIn();
    t.env.stdoutTTY = c.tty;
    t.get("/v1/apps/" + kWeb, kWebApp);
    auto r = t.run(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(t.env.opened.size(), c.opened ? 1u : 0u);
  }
}

// The request names the app by its ID, while the message uses the name from the answer. A missing
// url is an error with code 1, so a script does not take an empty line for an address.
TEST(Open, NoUrlYet) {
  ApiEnv t;
  t.signIn();
  t.get("/v1/apps/" + kWeb, R"({"id":"x","name":"web"})");
  auto r = t.run({"open", kWeb, "--lang", "en"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Error: the app web has no URL yet\nSuggestion: Deploy it first: tavro deploy\n");
}

TEST(Resolve, HostsAndIDs) {
  // Cuts blanks, scheme and path and lowers the case. The final dot of this input belongs to the
  // path and goes with it; in the next one it ends the host and is removed separately, while www
  // is kept.
  EXPECT_EQ(normalizeHost(" HTTPS://Toko.Test/path/x. "), "toko.test");
  EXPECT_EQ(normalizeHost("http://www.toko.test."), "www.toko.test");
  EXPECT_EQ(normalizeHost("https://http://x"), "x");
  EXPECT_TRUE(isUUID(" AAAAAAAA-bbbb-4ccc-8ddd-EEEEEEEEEEEE "));
  // The last group has 11 digits instead of 12. The next value keeps the full length of 36 but has
  // a letter where the first hyphen belongs, and the one after that starts with g, which is no hex
  // digit.
  EXPECT_FALSE(isUUID("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeee"));
  EXPECT_FALSE(isUUID("aaaaaaaaabbbb-4ccc-8ddd-eeeeeeeeeeee"));
  EXPECT_FALSE(isUUID("gaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"));
}

}  // namespace
}  // namespace tavro
