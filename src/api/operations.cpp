// The platform's operations: each a fixed mapping onto get, send, call or list.
#include "api/client.hpp"
#include "api/codec.hpp"

namespace tavro::api {
namespace {

// A list answer: {"items": [...]}.
template <class T>
struct listResponse {
  // Stays unset when the answer has no items key or has null there, which is distinct from an
  // empty list.
  List<T> Items;
};

// Only reading is defined: without a toJSON the envelope is not a Record, so it serves as the
// outermost value of an answer and not as a field of another record.
template <class T>
Error fromJSON(listResponse<T>& r, const Json& j, const char* key = "value") {
  // Each element type T gets its own table, built on the first decode and kept for later ones.
  static const std::vector<Field<listResponse<T>>> fields = {
      field<listResponse<T>>("items", &listResponse<T>::Items)};
  return readFields(r, j, key, fields);
}

template <class T>
Result<T> fetch(Client& c, const Context& ctx, const std::string& path,
                const std::optional<Query>& query = {}) {
  // Value-initialised because readFields leaves a member alone when its key is absent, so such
  // members come back as their defaults. Decoding stops at the first bad field, and the
  // half-filled record is then dropped in favour of the error.
  T out{};
  if (Error e = c.get(ctx, path, query, into(&out))) return fail(e);
  return out;
}

// T appears only in the result, so the caller has to name it; In is deduced from the input record,
// whose toJSON builds the body. No query is sent on this path.
template <class T, class In>
Result<T> sendRecord(Client& c, const Context& ctx, const std::string& method, const std::string& path,
                     const In& in) {
  T out{};
  if (Error e = c.send(ctx, method, path, std::nullopt, toJSON(in), into(&out))) return fail(e);
  return out;
}

}  // namespace

// The template body lives in this source file, so other source files cannot instantiate it for a
// new element type; a new listing belongs here as a method.
template <class T>
Result<std::vector<T>> Client::list(const Context& ctx, const std::string& path,
                                    const std::optional<Query>& query) {
  listResponse<T> envelope;
  if (Error e = get(ctx, path, query, into(&envelope))) return fail(e);
  // An absent items key, null and [] all become an empty vector, so callers of list need no null
  // check but cannot tell the three apart.
  return envelope.Items.value_or(std::vector<T>{});
}

Result<api::Me> Client::Me(const Context& ctx) {
  // Inside a member body the bare name Me finds this method, so the record has to be spelled
  // api::Me. The same holds for App, Deployment and Database.
  return fetch<api::Me>(*this, ctx, "/v1/me");
}

Result<std::vector<Org>> Client::Orgs(const Context& ctx) {
  return list<Org>(ctx, "/v1/orgs", std::nullopt);
}

Result<std::vector<api::App>> Client::Apps(const Context& ctx, const std::string& orgID) {
  return list<api::App>(ctx, apiPath({"/v1/orgs/", orgID, "/apps"}), std::nullopt);
}

Result<AppDetail> Client::App(const Context& ctx, const std::string& appID) {
  return fetch<AppDetail>(*this, ctx, apiPath({"/v1/apps/", appID}));
}

Result<CreateAppResult> Client::CreateApp(const Context& ctx, const std::string& orgID,
                                          const CreateAppInput& in) {
  return sendRecord<CreateAppResult>(*this, ctx, "POST", apiPath({"/v1/orgs/", orgID, "/apps"}), in);
}

Error Client::DeleteApp(const Context& ctx, const std::string& appID, const std::string& confirm) {
  // The confirmation travels in the query, as this DELETE has no body; with no record to return,
  // there is no target to decode into.
  return send(ctx, "DELETE", apiPath({"/v1/apps/", appID}), Query{{"confirm", {confirm}}}, std::nullopt,
              nullptr);
}

// The ticket returned here carries the upload_id that CompleteUpload takes. This step is addressed
// by app, the completing one by organisation.
Result<UploadTicket> Client::CreateUpload(const Context& ctx, const std::string& appID,
                                          const std::string& filename, int64_t size) {
  return sendRecord<UploadTicket>(*this, ctx, "POST", apiPath({"/v1/apps/", appID, "/uploads"}),
                                  UploadInput{filename, size});
}

Result<UploadResult> Client::CompleteUpload(const Context& ctx, const std::string& orgID,
                                            const std::string& uploadID) {
  UploadResult out;
  // Goes through call rather than send because the timeout is passed explicitly here.
  if (Error e = call(ctx, "POST", apiPath({"/v1/orgs/", orgID, "/uploads/", uploadID, "/complete"}),
                     std::nullopt, std::nullopt, into(&out), kCompleteUploadTimeout))
    return fail(e);
  return out;
}

Result<api::Deployment> Client::Deploy(const Context& ctx, const std::string& appID, const std::string& ref,
                                       const std::string& uploadID) {
  // Both fields are omitted when empty: ref "main" with no upload sends {"ref":"main"}, and two
  // empty strings send {}. The braces fill by position and both values are strings, so swapping
  // them would still compile.
  return sendRecord<api::Deployment>(*this, ctx, "POST", apiPath({"/v1/apps/", appID, "/deployments"}),
                                     DeployInput{ref, uploadID});
}

Result<api::Deployment> Client::Deployment(const Context& ctx, const std::string& id) {
  return fetch<api::Deployment>(*this, ctx, apiPath({"/v1/deployments/", id}));
}

Result<std::vector<api::Deployment>> Client::Deployments(const Context& ctx, const std::string& appID,
                                                         int limit) {
  std::optional<Query> query;
  // Zero or a negative limit sends no parameter at all; 20 sends limit=20.
  if (limit > 0) query = Query{{"limit", {std::to_string(limit)}}};
  return list<api::Deployment>(ctx, apiPath({"/v1/apps/", appID, "/deployments"}), query);
}

Result<api::Deployment> Client::Rollback(const Context& ctx, const std::string& appID,
                                         const std::string& deploymentID) {
  return sendRecord<api::Deployment>(*this, ctx, "POST", apiPath({"/v1/apps/", appID, "/rollback"}),
                                     RollbackInput{deploymentID});
}

Result<std::vector<LogLine>> Client::Logs(const Context& ctx, const std::string& appID,
                                          const std::optional<Query>& query) {
  return list<LogLine>(ctx, apiPath({"/v1/apps/", appID, "/logs"}), query);
}

Result<std::vector<EnvVar>> Client::Variables(const Context& ctx, const std::string& appID, bool reveal) {
  std::optional<Query> query;
  // The parameter is sent only to ask for values to be revealed; false is expressed by leaving it
  // out.
  if (reveal) query = Query{{"reveal", {"true"}}};
  return list<EnvVar>(ctx, apiPath({"/v1/apps/", appID, "/env"}), query);
}

Result<EnvResult> Client::SetEnv(const Context& ctx, const std::string& appID,
                                 const std::vector<EnvInput>& vars, bool apply) {
  // The apply key is not marked omit, so false is sent explicitly rather than dropped.
  return sendRecord<EnvResult>(*this, ctx, "PUT", apiPath({"/v1/apps/", appID, "/env"}),
                               SetEnvInput{vars, apply});
}

Result<EnvResult> Client::UnsetEnv(const Context& ctx, const std::string& appID,
                                   const std::vector<std::string>& keys, bool apply) {
  std::string joined;
  // The separator goes before every key but the first: A, B and C give "A,B,C", and no keys give
  // an empty string.
  for (size_t i = 0; i < keys.size(); ++i) joined += (i ? "," : "") + keys[i];
  Query query{{"key", {joined}}, {"apply", {apply ? "true" : "false"}}};
  EnvResult out;
  if (Error e = send(ctx, "DELETE", apiPath({"/v1/apps/", appID, "/env"}), query, std::nullopt, into(&out)))
    return fail(e);
  return out;
}

Result<EnvResult> Client::ImportEnv(const Context& ctx, const std::string& appID, const std::string& content,
                                    bool apply) {
  return sendRecord<EnvResult>(*this, ctx, "POST", apiPath({"/v1/apps/", appID, "/env/import"}),
                               ImportEnvInput{content, apply});
}

Result<std::vector<api::Domain>> Client::Domains(const Context& ctx, const std::string& appID) {
  return list<api::Domain>(ctx, apiPath({"/v1/apps/", appID, "/domains"}), std::nullopt);
}

Result<List<api::Domain>> Client::AddDomain(const Context& ctx, const std::string& appID,
                                            const std::string& hostname, bool redirectWWW) {
  // The envelope is decoded directly because list can only issue a GET. Items is returned as it
  // came, so here the caller can still tell null from an empty list.
  listResponse<api::Domain> envelope;
  if (Error e = send(ctx, "POST", apiPath({"/v1/apps/", appID, "/domains"}), std::nullopt,
                     toJSON(AddDomainInput{hostname, redirectWWW}), into(&envelope)))
    return fail(e);
  return envelope.Items;
}

Result<api::Domain> Client::VerifyDomain(const Context& ctx, const std::string& id) {
  api::Domain out;
  // This POST has no body, so sendRecord, which needs an input record, does not fit.
  if (Error e =
          send(ctx, "POST", apiPath({"/v1/domains/", id, "/verify"}), std::nullopt, std::nullopt, into(&out)))
    return fail(e);
  return out;
}

Error Client::DeleteDomain(const Context& ctx, const std::string& id) {
  return send(ctx, "DELETE", apiPath({"/v1/domains/", id}), std::nullopt, std::nullopt, nullptr);
}

Result<std::vector<api::Database>> Client::Databases(const Context& ctx, const std::string& orgID) {
  return list<api::Database>(ctx, apiPath({"/v1/orgs/", orgID, "/databases"}), std::nullopt);
}

Result<api::Database> Client::CreateDatabase(const Context& ctx, const std::string& orgID,
                                             const std::string& name,
                                             const std::vector<std::string>& attachTo) {
  // An empty attachTo leaves the attach_to key out of the body.
  return sendRecord<api::Database>(*this, ctx, "POST", apiPath({"/v1/orgs/", orgID, "/databases"}),
                                   CreateDatabaseInput{name, attachTo});
}

Result<api::Database> Client::Database(const Context& ctx, const std::string& id, bool reveal) {
  std::optional<Query> query;
  if (reveal) query = Query{{"reveal", {"true"}}};
  return fetch<api::Database>(*this, ctx, apiPath({"/v1/databases/", id}), query);
}

Result<std::vector<GitHubInstallation>> Client::GitHubInstallations(const Context& ctx,
                                                                    const std::string& orgID) {
  return list<GitHubInstallation>(ctx, apiPath({"/v1/orgs/", orgID, "/github/installations"}), std::nullopt);
}

}  // namespace tavro::api
