// The platform's records: what the API sends and receives. Their JSON keys are also the keys of
// the program's --json output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"
#include "frame/errors.hpp"

namespace tavro::api {

// A default-constructed list is nullopt, so a field nobody fills goes out as null. Assign an empty
// vector to send [], and test the optional before iterating over it.
template <class T>
using List = std::optional<std::vector<T>>;  // nullopt is written as null, an empty list as []

struct User {
  std::string ID, Email, Name, Locale, Status;
  bool IsPlatformAdmin = false;
  Time CreatedAt;
  std::optional<Time> LastLoginAt;
};

struct Org {
  std::string ID, Name, Slug, Status;
  bool IsPersonal = false;
  std::string Role, CellID;
  Time CreatedAt;
  // The optional keeps "no such time" apart from a default Time, which the plain Time fields
  // cannot do.
  std::optional<Time> SuspendedAt;
  std::string SuspendedReason;
};

struct Me {
  // The type is written with its namespace because the member takes the same name. Unqualified,
  // the name would change meaning inside the struct and the declaration would be ill-formed. The
  // same holds for Build, App, Deployment, Detection and Time members further down.
  api::User User;
  List<Org> Orgs;
  List<Json> Invitations;
  bool IsAdmin = false, IsSupport = false;
  std::string Environment, ViewAsOrg;
};

struct GitHubInstallation {
  // 64 bits wide, like App::GitHubInstallationID and AppSourceInput::InstallationID. Keep the
  // three the same width, since the ID is copied between records.
  int64_t ID = 0;
  std::string AccountLogin, AccountType;
  bool Suspended = false;
  Time CreatedAt;
};

// Numbers start at zero, flags at false and strings empty. As reading keeps the old value for an
// absent key, a fresh record cannot tell a missing Port from a Port of 0.
struct App {
  std::string ID, OrgID, ProjectID, Name, SourceType, Repo, Branch;
  int64_t GitHubInstallationID = 0;
  std::string Image, Template;
  bool AutoDeploy = false;
  std::string RootDir, BuildCommand, StartCommand;
  int32_t Port = 0;
  std::string HealthPath, Hostname, URL, Size;
  int32_t CPUMillis = 0, MemoryMB = 0, MinInstances = 0, MaxInstances = 0;
  std::string Status, TakedownReason, Framework, CurrentDeploymentID;
  Time CreatedAt, UpdatedAt;
};

struct Build {
  std::string ID, AppID, Status, Strategy, Framework, CommitSHA, CommitMessage, ImageDigest;
  int64_t DurationMS = 0;
  std::optional<Json> Scan;
  std::optional<ErrorInfo> Error;
  Time CreatedAt;
  std::optional<Time> StartedAt, FinishedAt;
};

// Refers to its build by ID and may also carry the whole record. Test Build before use even when
// BuildID is set. The optional needs a complete type, so Build has to be defined above.
struct Deployment {
  std::string ID, AppID, BuildID;
  std::optional<api::Build> Build;
  std::string Status, Trigger, Image, RollbackOf, URL;
  std::optional<Json> Config;
  std::optional<ErrorInfo> Error;
  std::string CreatedBy;
  Time CreatedAt;
  std::optional<Time> StartedAt, FinishedAt;
};

struct DNSRecord {
  std::string Type, Name, Value;
  List<std::string> Values;
  std::string Purpose;
};

struct DomainInstructions {
  List<DNSRecord> Records;
  List<std::string> Notes;
};

struct Domain {
  std::string ID, AppID, Hostname, Kind, RedirectTo, DNSStatus, DNSMessage;
  std::optional<Time> DNSCheckedAt;
  std::string CertStatus, CertMessage;
  // Held by value, so it is there for every domain, but both lists inside it can still be null.
  DomainInstructions Instructions;
  Time CreatedAt;
};

// Adds to App by inheritance, so it can be passed wherever an App is read. The JSON functions are
// plain overloads chosen by static type: through an App reference the App form is picked, and it
// knows nothing of the fields below.
struct AppDetail : App {
  std::string ProjectName;
  // The two are independent copies, and either can be absent.
  std::optional<Deployment> CurrentDeployment, LatestDeployment;
  List<Domain> Domains;
  List<std::string> DatabaseIDs;
};

struct AppSourceInput {
  std::string Type, Template, Image, Repo, Branch;
  int64_t InstallationID = 0;
  std::string UploadID;
};

struct CreateAppInput {
  std::string Name;
  AppSourceInput Source;
  int32_t Port = 0;
};

struct CreateAppResult {
  api::App App;
  std::optional<api::Deployment> Deployment;
};

struct DeployInput {
  std::string Ref, UploadID;
};

struct RollbackInput {
  std::string DeploymentID;
};

struct BuildLogLine {
  int64_t Seq = 0;
  std::string Stage, Line;
  tavro::Time Time;
};

struct BuildLogsEvent {
  List<BuildLogLine> Lines;
  // As wide as BuildLogLine::Seq, so that a line number fits here without narrowing.
  int64_t NextSeq = 0;
  bool Done = false;
  std::string Status;
};

struct UploadInput {
  std::string Filename;
  int64_t Size = 0;
};

// Client::Upload reads only URL, Method and ContentType. A URL starting with "/" is joined to the
// API's base address, an empty Method means PUT and an empty ContentType means application/zip.
struct UploadTicket {
  std::string UploadID, URL, Method, ContentType;
  Time ExpiresAt;
  int64_t MaxSize = 0;
};

struct Detection {
  std::string Framework, Language, Strategy, BuildCommand, StartCommand;
  // 64 bits here but 32 bits in App and CreateAppInput, so copying a detected port into those
  // narrows it.
  int64_t Port = 0;
  std::string RootDir;
  List<std::string> Notes;
};

struct UploadResult {
  std::string UploadID, Status;
  int64_t SizeBytes = 0;
  std::string SHA256;
  std::optional<api::Detection> Detection;
  std::optional<ErrorInfo> Error;
};

struct EnvVar {
  std::string Key, Value;
  bool IsSecret = false;
  std::string Source;
  Time UpdatedAt;
};

// The writable half of EnvVar: just the key and value, without the secret flag, source or update
// time.
struct EnvInput {
  std::string Key, Value;
};

struct SetEnvInput {
  List<EnvInput> Vars;
  // False unless the caller sets it, so applying the change has to be asked for.
  bool Apply = false;
};

struct ImportEnvInput {
  std::string Content;
  bool Apply = false;
};

struct EnvResult {
  List<EnvVar> Vars;
  std::optional<api::Deployment> Deployment;
};

struct AddDomainInput {
  std::string Hostname;
  bool RedirectWWW = false;
};

// Holds a password in plain text. Keep the whole record out of logs and traces.
struct DBConnection {
  std::string Host;
  int64_t Port = 0;
  std::string Database, User, Password, InternalURL, ExternalURL;
};

struct Attachment {
  std::string AppID, AppName, EnvVar;
};

struct Database {
  std::string ID, OrgID, Name, Kind, Status, StatusMessage;
  int64_t SizeBytes = 0;
  // In megabytes, while SizeBytes above is in bytes: convert, in 64 bits, before comparing them.
  int32_t SizeLimitMB = 0;
  bool ExternalAccess = false;
  List<std::string> Allowlist;
  bool ReadOnly = false;
  List<Attachment> Attachments;
  std::optional<DBConnection> Connection;
  std::string RestoredFrom;
  std::optional<Time> RestoreTargetTime;
  Time CreatedAt;
};

struct CreateDatabaseInput {
  std::string Name;
  List<std::string> AttachTo;
};

struct LogLine {
  tavro::Time Time;
  std::string Message, Pod, Stream, DeploymentID;
};

// The JSON error body of a refusal.
struct ErrorBody {
  int64_t Status = 0;
  std::string Code, Message, MessageEN, Suggestion, SuggestionEN;
  List<ErrorDetail> Details;
};

// Every record's JSON form (records.cpp): toJSON writes the keys in order; fromJSON keeps what the
// record held for keys that are absent and names `key` in a type error.
#define TAVRO_RECORD(R)    \
  Json toJSON(const R& r); \
  Error fromJSON(R& r, const Json& j, const char* key = "value");

// A new record needs a line here and both definitions in records.cpp; a forgotten definition shows
// up only at link time, once something calls it. Because all the declarations come before any
// definition, a record's functions can call those of the records nested in it, in whatever order
// they are defined.
TAVRO_RECORD(ErrorInfo)
TAVRO_RECORD(ErrorDetail)
TAVRO_RECORD(ErrorBody)
TAVRO_RECORD(User)
TAVRO_RECORD(Org)
TAVRO_RECORD(Me)
TAVRO_RECORD(GitHubInstallation)
TAVRO_RECORD(App)
TAVRO_RECORD(Build)
TAVRO_RECORD(Deployment)
TAVRO_RECORD(DNSRecord)
TAVRO_RECORD(DomainInstructions)
TAVRO_RECORD(Domain)
TAVRO_RECORD(AppDetail)
TAVRO_RECORD(AppSourceInput)
TAVRO_RECORD(CreateAppInput)
TAVRO_RECORD(CreateAppResult)
TAVRO_RECORD(DeployInput)
TAVRO_RECORD(RollbackInput)
TAVRO_RECORD(BuildLogLine)
TAVRO_RECORD(BuildLogsEvent)
TAVRO_RECORD(UploadInput)
TAVRO_RECORD(UploadTicket)
TAVRO_RECORD(Detection)
TAVRO_RECORD(UploadResult)
TAVRO_RECORD(EnvVar)
TAVRO_RECORD(EnvInput)
TAVRO_RECORD(SetEnvInput)
TAVRO_RECORD(ImportEnvInput)
TAVRO_RECORD(EnvResult)
TAVRO_RECORD(AddDomainInput)
TAVRO_RECORD(DBConnection)
TAVRO_RECORD(Attachment)
TAVRO_RECORD(Database)
TAVRO_RECORD(CreateDatabaseInput)
TAVRO_RECORD(LogLine)
#undef TAVRO_RECORD

}  // namespace tavro::api
