#include <gtest/gtest.h>

#include "support/api_env.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

const std::string kWeb = "33333333-3333-4333-8333-333333333333";
const std::string kDomains = "/v1/apps/" + kWeb + "/domains";

std::string domain(const std::string& id, const std::string& host, const std::string& extra) {
  return R"({"id":")" + id + R"(","hostname":")" + host + "\"" + extra + "}";
}
const std::string kWWW =
    domain("dom-1", "www.toko.id",
           R"(,"kind":"custom","dns_status":"pending","dns_message":"waiting","cert_status":"none",)"
           R"("instructions":{"records":[{"type":"CNAME","name":"www","value":"web.apps.test",)"
           R"("purpose":"Arahkan ke aplikasi / Points at the app"}],"notes":["Catatan / A note"]})");
const std::string kApex =
    domain("dom-2", "toko.id",
           R"(,"kind":"redirect","redirect_to":"www.toko.id","dns_status":"pending",)"
           R"("cert_status":"none","instructions":{"records":[],"notes":["satu","dua / two"]})");

struct Domains : ::testing::Test {
  void SetUp() override {
    t.signIn();
    t.env.vars["TAVROHUB_LANG"] = "en";
  }
  ApiEnv t;
};

TEST_F(Domains, ListsWithTheRedirectTargetOrSaysThereAreNone) {
  t.get(kDomains, R"({"items":[)" + kWWW + "," + kApex + "]}");
  auto r = t.run({"domains", kWeb});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "HOST         KIND                    DNS      CERTIFICATE  DETAILS\n"
            "www.toko.id  custom                  pending  none         waiting\n"
            "toko.id      redirect → www.toko.id  pending  none         -\n");
  t.get(kDomains, R"({"items":[]})");
  EXPECT_EQ(t.run({"domain", kWeb}).out, "No custom domains yet. Add one with: tavro domains add <host>\n");
  t.get(kDomains, R"({"items":null})");
  EXPECT_EQ(t.run({"domains", "-a", kWeb, "--json"}).out, "[]\n");
}

TEST_F(Domains, AddSendsTheBareHostAndShowsEachDomainsInstructions) {
  t.server.on("POST", kDomains, Answer::json(201, R"({"items":[)" + kWWW + "," + kApex + "]}"));
  auto r =
      t.run({"domains", "add", "HTTPS://WWW.Toko.ID./shop?x", "--redirect-www", "-a", kWeb, "--lang", "id"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(t.server.requests().back().body, R"({"hostname":"www.toko.id","redirect_www":true})");
  EXPECT_EQ(r.out, "Domain www.toko.id ditambahkan ke " + kWeb +
                       ".\n"
                       "Buat record DNS berikut untuk www.toko.id di penyedia DNS Anda:\n"
                       "TIPE   NAMA  NILAI          KEGUNAAN\n"
                       "CNAME  www   web.apps.test  Arahkan ke aplikasi\n"
                       "- Catatan\n"
                       "\n"
                       "Domain toko.id ditambahkan (dialihkan ke www.toko.id).\n"
                       "- satu\n"
                       "- dua\n"
                       "\n"
                       "Setelah DNS diatur, periksa dengan: tavro domains verify www.toko.id\n");
}

TEST_F(Domains, VerifyFailsUntilTheDNSIsVerified) {
  t.get(kDomains, R"({"items":[)" + kWWW + "]}");
  t.server.on("POST", "/v1/domains/dom-1/verify", Answer::json(200, kWWW));
  auto pending = t.run({"domains", "verify", "www.toko.id", "-a", kWeb});
  EXPECT_EQ(pending.code, 1);
  EXPECT_EQ(pending.out,
            "Domain:       www.toko.id\n"
            "DNS:          pending waiting\n"
            "Certificate:  none\n"
            "\n"
            "Create these DNS records for www.toko.id at your DNS provider:\n"
            "TYPE   NAME  VALUE          PURPOSE\n"
            "CNAME  www   web.apps.test  Points at the app\n"
            "- A note\n");
  EXPECT_EQ(pending.err,
            "Error: DNS for www.toko.id is not verified yet (pending)\n"
            "Suggestion: DNS changes can take minutes up to 48 hours; checks also run automatically.\n");

  // By its ID, verified, whatever the certificate says.
  t.get(kDomains, R"({"items":[)" + kWWW + "]}");
  t.server.on("POST", "/v1/domains/dom-1/verify",
              Answer::json(
                  200, domain("dom-1", "www.toko.id", R"(,"dns_status":"verified","cert_status":"failed")")));
  auto verified = t.run({"domains", "verify", "dom-1", "-a", kWeb, "--json"});
  EXPECT_EQ(verified.code, 0) << verified.err;
  EXPECT_TRUE(verified.out.starts_with("{\n  \"id\": \"dom-1\",\n")) << verified.out;

  t.get(kDomains, R"({"items":[]})");
  auto unknown = t.run({"domains", "verify", "nope.id", "-a", kWeb});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_TRUE(unknown.err.starts_with("Error: domain \"nope.id\" is not registered on this app\n"))
      << unknown.err;
}

TEST_F(Domains, RemoveWithJsonPrintsTheDeletedRecord) {
  t.get(kDomains, R"({"items":[)" + kWWW + "]}");
  t.server.on("DELETE", "/v1/domains/dom-1", Answer::json(204, ""));
  auto r = t.run({"domains", "rm", "www.toko.id", "-a", kWeb, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"deleted\": true,\n  \"hostname\": \"www.toko.id\",\n  \"id\": \"dom-1\"\n}\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tavro
