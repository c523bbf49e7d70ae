// The field table of every record: JSON key, member, omitted when empty.
#include "api/records.hpp"

#include "api/codec.hpp"

namespace tavro::api {

// Declared without a body, so a record that uses JSON_FUNCTIONS but has no table fails to link
// instead of encoding as an empty object. Each specialisation must appear before the
// JSON_FUNCTIONS of its record, because using fieldsOf<R> first would make the later
// specialisation ill-formed. The result is a reference, so the table behind it has to outlive the
// call.
template <class R>
const std::vector<Field<R>>& fieldsOf();

// The JSON functions of a record whose table `fieldsOf<R>` is defined.
#define JSON_FUNCTIONS(R)                                \
  Json toJSON(const R& r) {                              \
    return writeFields(r, fieldsOf<R>());                \
  }                                                      \
  Error fromJSON(R& r, const Json& j, const char* key) { \
    return readFields(r, j, key, fieldsOf<R>());         \
  }

// Writes the table and then the two functions that use it, in the order the language demands. The
// table is a function-local static: it is built once, on the first encode or decode, even if
// several threads arrive together, and does not depend on initialisation order between source
// files. Keys must be string literals or live as long as the program, since a Field and its read
// function keep only the pointer. The rows are variadic because their number differs from record
// to record.
#define FIELDS(R, ...)                                    \
  template <>                                             \
  const std::vector<Field<R>>& fieldsOf<R>() {            \
    static const std::vector<Field<R>> f = {__VA_ARGS__}; \
    return f;                                             \
  }                                                       \
  JSON_FUNCTIONS(R)

// The omit mark affects writing only: an empty hint is dropped, while an empty message is still
// written. What counts as empty follows from the member's type: "", false, 0, a zero time, an
// unset or empty list, an optional without a value. An optional number holding 0 is therefore
// written, while a plain 0 under omit disappears. A record held directly is never empty, so omit
// has no effect on it unless it is wrapped in an optional. Changing a member's type can thus
// change the JSON without touching this table.
FIELDS(ErrorInfo, field<ErrorInfo>("code", &ErrorInfo::Code),
       field<ErrorInfo>("message", &ErrorInfo::Message),
       field<ErrorInfo>("message_en", &ErrorInfo::MessageEN, omit),
       field<ErrorInfo>("hint", &ErrorInfo::Hint, omit),
       field<ErrorInfo>("hint_en", &ErrorInfo::HintEN, omit))

FIELDS(ErrorDetail, field<ErrorDetail>("location", &ErrorDetail::Location, omit),
       field<ErrorDetail>("message", &ErrorDetail::Message),
       field<ErrorDetail>("value", &ErrorDetail::Value, omit))

FIELDS(ErrorBody, field<ErrorBody>("status", &ErrorBody::Status), field<ErrorBody>("code", &ErrorBody::Code),
       field<ErrorBody>("message", &ErrorBody::Message),
       field<ErrorBody>("message_en", &ErrorBody::MessageEN, omit),
       field<ErrorBody>("suggestion", &ErrorBody::Suggestion, omit),
       field<ErrorBody>("suggestion_en", &ErrorBody::SuggestionEN, omit),
       field<ErrorBody>("details", &ErrorBody::Details, omit))

FIELDS(User, field<User>("id", &User::ID), field<User>("email", &User::Email),
       field<User>("name", &User::Name), field<User>("locale", &User::Locale),
       field<User>("status", &User::Status), field<User>("is_platform_admin", &User::IsPlatformAdmin),
       field<User>("created_at", &User::CreatedAt), field<User>("last_login_at", &User::LastLoginAt, omit))

FIELDS(Org, field<Org>("id", &Org::ID), field<Org>("name", &Org::Name), field<Org>("slug", &Org::Slug),
       field<Org>("status", &Org::Status), field<Org>("is_personal", &Org::IsPersonal),
       field<Org>("role", &Org::Role, omit), field<Org>("cell_id", &Org::CellID),
       field<Org>("created_at", &Org::CreatedAt), field<Org>("suspended_at", &Org::SuspendedAt, omit),
       field<Org>("suspended_reason", &Org::SuspendedReason, omit))

FIELDS(Me, field<Me>("user", &Me::User), field<Me>("orgs", &Me::Orgs),
       field<Me>("invitations", &Me::Invitations), field<Me>("is_admin", &Me::IsAdmin),
       field<Me>("is_support", &Me::IsSupport), field<Me>("environment", &Me::Environment),
       field<Me>("view_as_org", &Me::ViewAsOrg, omit))

FIELDS(GitHubInstallation, field<GitHubInstallation>("id", &GitHubInstallation::ID),
       field<GitHubInstallation>("account_login", &GitHubInstallation::AccountLogin),
       field<GitHubInstallation>("account_type", &GitHubInstallation::AccountType),
       field<GitHubInstallation>("suspended", &GitHubInstallation::Suspended),
       field<GitHubInstallation>("created_at", &GitHubInstallation::CreatedAt))

// The App keys, shared by App and AppDetail (which carries them at the top level).
template <class R>
std::vector<Field<R>> appFields() {
  // The table is generated per R because the functions in Field<App> take an App and those in
  // Field<AppDetail> an AppDetail, so one vector cannot serve both. The member pointers still name
  // App: field accepts a member of a base, and its constraint rejects an R that is not App or
  // derived from it. A row added here reaches both records, in writing and in reading. Seven of
  // the 29 rows are marked omit, so with all of those empty an App is written with 22 keys.
  return {field<R>("id", &App::ID),
          field<R>("org_id", &App::OrgID),
          field<R>("project_id", &App::ProjectID),
          field<R>("name", &App::Name),
          field<R>("source_type", &App::SourceType),
          field<R>("repo", &App::Repo, omit),
          field<R>("branch", &App::Branch, omit),
          field<R>("github_installation_id", &App::GitHubInstallationID, omit),
          field<R>("image", &App::Image, omit),
          field<R>("template", &App::Template, omit),
          field<R>("auto_deploy", &App::AutoDeploy),
          field<R>("root_dir", &App::RootDir),
          field<R>("build_command", &App::BuildCommand),
          field<R>("start_command", &App::StartCommand),
          field<R>("port", &App::Port),
          field<R>("health_path", &App::HealthPath),
          field<R>("hostname", &App::Hostname),
          field<R>("url", &App::URL),
          field<R>("size", &App::Size),
          field<R>("cpu_millis", &App::CPUMillis),
          field<R>("memory_mb", &App::MemoryMB),
          field<R>("min_instances", &App::MinInstances),
          field<R>("max_instances", &App::MaxInstances),
          field<R>("status", &App::Status),
          field<R>("takedown_reason", &App::TakedownReason, omit),
          field<R>("framework", &App::Framework),
          field<R>("current_deployment_id", &App::CurrentDeploymentID, omit),
          field<R>("created_at", &App::CreatedAt),
          field<R>("updated_at", &App::UpdatedAt)};
}

// Spelled out instead of using FIELDS because the rows come from appFields rather than from a list
// written in place. It has to stay above JSON_FUNCTIONS(App), which uses it.
template <>
const std::vector<Field<App>>& fieldsOf<App>() {
  // The vector appFields returns is a temporary; keeping it in a static makes the returned
  // reference valid and spares rebuilding 29 rows, each with three function objects, on every
  // call.
  static const std::vector<Field<App>> f = appFields<App>();
  return f;
}

// Shared and added keys sit side by side in one object, with no nested app key. The table has 34
// rows, nine of them marked omit, so at least 25 keys are written. Because unknown keys are passed
// over, the same JSON can also be read into a plain App, which simply ignores the five added ones.
template <>
const std::vector<Field<AppDetail>>& fieldsOf<AppDetail>() {
  // The lambda runs once, as the initialiser of the static, so the table is complete before any
  // caller sees it. Appending in the function body instead would add the five rows again on each
  // call and change a vector that other threads may be reading.
  static const std::vector<Field<AppDetail>> f = [] {
    // A separate vector from the one behind fieldsOf<App>, so the rows appended below do not leak
    // into App.
    auto all = appFields<AppDetail>();
    // Appended rows are written after the shared ones and also read after them, since readFields
    // walks the table and not the document. If both port and domains have a wrong type, the error
    // is about port, whatever their order in the JSON. The walk stops there, with the earlier
    // members already set, so a record that failed to decode is only partly filled.
    all.push_back(field<AppDetail>("project_name", &AppDetail::ProjectName));
    // Both deployments are left out when empty, and an absent key leaves the member untouched on
    // reading, so an optional in a fresh record stays unset through a round trip.
    all.push_back(field<AppDetail>("current_deployment", &AppDetail::CurrentDeployment, omit));
    all.push_back(field<AppDetail>("latest_deployment", &AppDetail::LatestDeployment, omit));
    // Left unmarked, these two keys are present even when there is nothing to list: the list codec
    // writes an empty list as [] and an unset one as null, and reads the two back as different
    // values.
    all.push_back(field<AppDetail>("domains", &AppDetail::Domains));
    all.push_back(field<AppDetail>("database_ids", &AppDetail::DatabaseIDs));
    return all;
  }();
  return f;
}

// AppDetail needs functions of its own: with App's alone, a call on an AppDetail would still
// compile through its base and silently lose the five added keys. In this table and those below, a
// nested record is handled through its own toJSON and fromJSON when a row runs, not when the table
// is built, so tables may stand in any order. Errors name only the innermost key, so a bad port
// inside app is reported as port. In request records the mark decides what the server sees:
// redirect_www is dropped when false, while apply is sent either way.
JSON_FUNCTIONS(App)
JSON_FUNCTIONS(AppDetail)

FIELDS(Build, field<Build>("id", &Build::ID), field<Build>("app_id", &Build::AppID),
       field<Build>("status", &Build::Status), field<Build>("strategy", &Build::Strategy),
       field<Build>("framework", &Build::Framework), field<Build>("commit_sha", &Build::CommitSHA),
       field<Build>("commit_message", &Build::CommitMessage),
       field<Build>("image_digest", &Build::ImageDigest),
       field<Build>("duration_ms", &Build::DurationMS, omit), field<Build>("scan", &Build::Scan, omit),
       field<Build>("error", &Build::Error, omit), field<Build>("created_at", &Build::CreatedAt),
       field<Build>("started_at", &Build::StartedAt, omit),
       field<Build>("finished_at", &Build::FinishedAt, omit))

FIELDS(Deployment, field<Deployment>("id", &Deployment::ID), field<Deployment>("app_id", &Deployment::AppID),
       field<Deployment>("build_id", &Deployment::BuildID, omit),
       field<Deployment>("build", &Deployment::Build, omit), field<Deployment>("status", &Deployment::Status),
       field<Deployment>("trigger", &Deployment::Trigger),
       field<Deployment>("image", &Deployment::Image, omit),
       field<Deployment>("rollback_of", &Deployment::RollbackOf, omit),
       field<Deployment>("url", &Deployment::URL, omit),
       field<Deployment>("config", &Deployment::Config, omit),
       field<Deployment>("error", &Deployment::Error, omit),
       field<Deployment>("created_by", &Deployment::CreatedBy, omit),
       field<Deployment>("created_at", &Deployment::CreatedAt),
       field<Deployment>("started_at", &Deployment::StartedAt, omit),
       field<Deployment>("finished_at", &Deployment::FinishedAt, omit))

FIELDS(DNSRecord, field<DNSRecord>("type", &DNSRecord::Type), field<DNSRecord>("name", &DNSRecord::Name),
       field<DNSRecord>("value", &DNSRecord::Value), field<DNSRecord>("values", &DNSRecord::Values, omit),
       field<DNSRecord>("purpose", &DNSRecord::Purpose))

FIELDS(DomainInstructions, field<DomainInstructions>("records", &DomainInstructions::Records),
       field<DomainInstructions>("notes", &DomainInstructions::Notes))

FIELDS(Domain, field<Domain>("id", &Domain::ID), field<Domain>("app_id", &Domain::AppID),
       field<Domain>("hostname", &Domain::Hostname), field<Domain>("kind", &Domain::Kind),
       field<Domain>("redirect_to", &Domain::RedirectTo, omit),
       field<Domain>("dns_status", &Domain::DNSStatus), field<Domain>("dns_message", &Domain::DNSMessage),
       field<Domain>("dns_checked_at", &Domain::DNSCheckedAt, omit),
       field<Domain>("cert_status", &Domain::CertStatus), field<Domain>("cert_message", &Domain::CertMessage),
       field<Domain>("instructions", &Domain::Instructions), field<Domain>("created_at", &Domain::CreatedAt))

FIELDS(AppSourceInput, field<AppSourceInput>("type", &AppSourceInput::Type),
       field<AppSourceInput>("template", &AppSourceInput::Template, omit),
       field<AppSourceInput>("image", &AppSourceInput::Image, omit),
       field<AppSourceInput>("repo", &AppSourceInput::Repo, omit),
       field<AppSourceInput>("branch", &AppSourceInput::Branch, omit),
       field<AppSourceInput>("installation_id", &AppSourceInput::InstallationID, omit),
       field<AppSourceInput>("upload_id", &AppSourceInput::UploadID, omit))

FIELDS(CreateAppInput, field<CreateAppInput>("name", &CreateAppInput::Name),
       field<CreateAppInput>("source", &CreateAppInput::Source),
       field<CreateAppInput>("port", &CreateAppInput::Port, omit))

FIELDS(CreateAppResult, field<CreateAppResult>("app", &CreateAppResult::App),
       field<CreateAppResult>("deployment", &CreateAppResult::Deployment, omit))

FIELDS(DeployInput, field<DeployInput>("ref", &DeployInput::Ref, omit),
       field<DeployInput>("upload_id", &DeployInput::UploadID, omit))

FIELDS(RollbackInput, field<RollbackInput>("deployment_id", &RollbackInput::DeploymentID))

FIELDS(BuildLogLine, field<BuildLogLine>("seq", &BuildLogLine::Seq),
       field<BuildLogLine>("stage", &BuildLogLine::Stage), field<BuildLogLine>("line", &BuildLogLine::Line),
       field<BuildLogLine>("time", &BuildLogLine::Time))

FIELDS(BuildLogsEvent, field<BuildLogsEvent>("lines", &BuildLogsEvent::Lines),
       field<BuildLogsEvent>("next_seq", &BuildLogsEvent::NextSeq),
       field<BuildLogsEvent>("done", &BuildLogsEvent::Done),
       field<BuildLogsEvent>("status", &BuildLogsEvent::Status))

FIELDS(UploadInput, field<UploadInput>("filename", &UploadInput::Filename),
       field<UploadInput>("size", &UploadInput::Size))

FIELDS(UploadTicket, field<UploadTicket>("upload_id", &UploadTicket::UploadID),
       field<UploadTicket>("url", &UploadTicket::URL), field<UploadTicket>("method", &UploadTicket::Method),
       field<UploadTicket>("content_type", &UploadTicket::ContentType),
       field<UploadTicket>("expires_at", &UploadTicket::ExpiresAt),
       field<UploadTicket>("max_size", &UploadTicket::MaxSize))

FIELDS(Detection, field<Detection>("framework", &Detection::Framework),
       field<Detection>("language", &Detection::Language), field<Detection>("strategy", &Detection::Strategy),
       field<Detection>("build_command", &Detection::BuildCommand),
       field<Detection>("start_command", &Detection::StartCommand),
       field<Detection>("port", &Detection::Port), field<Detection>("root_dir", &Detection::RootDir),
       field<Detection>("notes", &Detection::Notes))

FIELDS(UploadResult, field<UploadResult>("upload_id", &UploadResult::UploadID),
       field<UploadResult>("status", &UploadResult::Status),
       field<UploadResult>("size_bytes", &UploadResult::SizeBytes),
       field<UploadResult>("sha256", &UploadResult::SHA256),
       field<UploadResult>("detection", &UploadResult::Detection, omit),
       field<UploadResult>("error", &UploadResult::Error, omit))

FIELDS(EnvVar, field<EnvVar>("key", &EnvVar::Key), field<EnvVar>("value", &EnvVar::Value),
       field<EnvVar>("is_secret", &EnvVar::IsSecret), field<EnvVar>("source", &EnvVar::Source),
       field<EnvVar>("updated_at", &EnvVar::UpdatedAt))

FIELDS(EnvInput, field<EnvInput>("key", &EnvInput::Key), field<EnvInput>("value", &EnvInput::Value))

FIELDS(SetEnvInput, field<SetEnvInput>("vars", &SetEnvInput::Vars),
       field<SetEnvInput>("apply", &SetEnvInput::Apply))

FIELDS(ImportEnvInput, field<ImportEnvInput>("content", &ImportEnvInput::Content),
       field<ImportEnvInput>("apply", &ImportEnvInput::Apply))

FIELDS(EnvResult, field<EnvResult>("vars", &EnvResult::Vars),
       field<EnvResult>("deployment", &EnvResult::Deployment, omit))

FIELDS(AddDomainInput, field<AddDomainInput>("hostname", &AddDomainInput::Hostname),
       field<AddDomainInput>("redirect_www", &AddDomainInput::RedirectWWW, omit))

FIELDS(DBConnection, field<DBConnection>("host", &DBConnection::Host),
       field<DBConnection>("port", &DBConnection::Port),
       field<DBConnection>("database", &DBConnection::Database),
       field<DBConnection>("user", &DBConnection::User),
       field<DBConnection>("password", &DBConnection::Password),
       field<DBConnection>("internal_url", &DBConnection::InternalURL),
       field<DBConnection>("external_url", &DBConnection::ExternalURL, omit))

FIELDS(Attachment, field<Attachment>("app_id", &Attachment::AppID),
       field<Attachment>("app_name", &Attachment::AppName), field<Attachment>("env_var", &Attachment::EnvVar))

FIELDS(Database, field<Database>("id", &Database::ID), field<Database>("org_id", &Database::OrgID),
       field<Database>("name", &Database::Name), field<Database>("kind", &Database::Kind),
       field<Database>("status", &Database::Status),
       field<Database>("status_message", &Database::StatusMessage),
       field<Database>("size_bytes", &Database::SizeBytes),
       field<Database>("size_limit_mb", &Database::SizeLimitMB),
       field<Database>("external_access", &Database::ExternalAccess),
       field<Database>("allowlist", &Database::Allowlist), field<Database>("read_only", &Database::ReadOnly),
       field<Database>("attachments", &Database::Attachments),
       field<Database>("connection", &Database::Connection, omit),
       field<Database>("restored_from", &Database::RestoredFrom, omit),
       field<Database>("restore_target_time", &Database::RestoreTargetTime, omit),
       field<Database>("created_at", &Database::CreatedAt))

FIELDS(CreateDatabaseInput, field<CreateDatabaseInput>("name", &CreateDatabaseInput::Name),
       field<CreateDatabaseInput>("attach_to", &CreateDatabaseInput::AttachTo, omit))

FIELDS(LogLine, field<LogLine>("time", &LogLine::Time), field<LogLine>("message", &LogLine::Message),
       field<LogLine>("pod", &LogLine::Pod, omit), field<LogLine>("stream", &LogLine::Stream, omit),
       field<LogLine>("deployment_id", &LogLine::DeploymentID, omit))

#undef FIELDS

}  // namespace tavro::api
