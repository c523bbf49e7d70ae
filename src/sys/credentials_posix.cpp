// The Secret Service, spoken over the session bus by the D-Bus client linked in: no library is
// loaded, so the program stays one static file. Items carry the attributes libsecret gives a
// password of the schema com.ferrowave.tavro.Token (its name under xdg:schema, then service and
// server), so tokens saved by earlier builds are found, and other tools see them as before.
#include <string>
#include <vector>

#include "sys/credentials.hpp"
#include "sys/dbus_posix.hpp"

namespace tavro::sys {
namespace {

using dbus::Connection;
using dbus::Message;
using dbus::Value;

constexpr const char* kService = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kDefaultCollection = "/org/freedesktop/secrets/aliases/default";

Value attributes(const std::string& name) {
  return Value::stringDict(
      {{"xdg:schema", "com.ferrowave.tavro.Token"}, {"service", "tavro"}, {"server", name}});
}

Message serviceCall(std::string member, std::vector<Value> body) {
  return dbus::methodCall(kService, kServicePath, kServiceInterface, std::move(member), std::move(body));
}

std::vector<std::string> paths(const Value& array) {
  std::vector<std::string> out;
  for (const Value& v : array.items) out.push_back(v.str);
  return out;
}

Value pathArray(const std::vector<std::string>& items) {
  std::vector<Value> values;
  for (const std::string& p : items) values.push_back(Value::path(p));
  return Value::array("o", std::move(values));
}

Error unexpectedAnswer() {
  return newError("the Secret Service gave an answer tavro does not understand");
}

// A conversation with the service over one connection.
class Service {
 public:
  static Result<Service> open(const Context& ctx) {
    auto c = Connection::openSession(ctx, processGetenv());
    if (!c) return fail(c.error());
    return Service(ctx, std::move(*c));
  }

  // The items matching `name`, unlocked and locked.
  Result<std::pair<std::vector<std::string>, std::vector<std::string>>> search(const std::string& name) {
    auto reply = bus_.call(ctx_, serviceCall("SearchItems", {attributes(name)}));
    if (!reply) return fail(reply.error());
    if (reply->body.size() != 2 || reply->body[0].sig != "ao" || reply->body[1].sig != "ao")
      return fail(unexpectedAnswer());
    return std::pair{paths(reply->body[0]), paths(reply->body[1])};
  }

  // Asks the service to unlock `objects`, showing its prompt when it needs one. The objects it
  // unlocked: none when the prompt was dismissed or could not be shown.
  Result<std::vector<std::string>> unlock(const std::vector<std::string>& objects) {
    auto reply = bus_.call(ctx_, serviceCall("Unlock", {pathArray(objects)}));
    if (!reply) return fail(reply.error());
    if (reply->body.size() != 2 || reply->body[0].sig != "ao" || reply->body[1].sig != "o")
      return fail(unexpectedAnswer());
    std::vector<std::string> unlocked = paths(reply->body[0]);
    if (reply->body[1].str == "/") return unlocked;
    auto prompted = prompt(reply->body[1].str);
    if (!prompted) return fail(prompted.error());
    if (!*prompted) return unlocked;
    const Value& result = **prompted;
    if (result.sig == "v" && !result.items.empty() && result.items[0].sig == "ao")
      for (const std::string& p : paths(result.items[0])) unlocked.push_back(p);
    return unlocked;
  }

  // Shows a prompt and waits for its answer: the result, or none when it was dismissed. Cancelled,
  // the prompt is dismissed so that it does not stay on the screen.
  Result<std::optional<Value>> prompt(const std::string& path) {
    std::string rule =
        "type='signal',interface='org.freedesktop.Secret.Prompt',member='Completed',path='" + path + "'";
    auto added = bus_.call(ctx_, dbus::methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "AddMatch", {Value::string(rule)}));
    if (!added) return fail(added.error());
    auto shown = bus_.call(ctx_, dbus::methodCall(kService, path, "org.freedesktop.Secret.Prompt", "Prompt",
                                                  {Value::string("")}));
    if (!shown) return fail(shown.error());
    auto completed = bus_.waitSignal(ctx_, path, "Completed");
    if (!completed) {
      if (ctx_.done()) [[maybe_unused]]
        Error ignored =
            bus_.send(dbus::methodCall(kService, path, "org.freedesktop.Secret.Prompt", "Dismiss"));
      return fail(completed.error());
    }
    if (completed->body.size() != 2 || completed->body[0].sig != "b") return fail(unexpectedAnswer());
    if (completed->body[0].num) return std::optional<Value>();
    return std::optional<Value>(completed->body[1]);
  }

  // A session in which secrets travel as they are (the bus is the user's own socket).
  Result<std::string> session() {
    if (!session_.empty()) return session_;
    auto reply = bus_.call(
        ctx_, serviceCall("OpenSession", {Value::string("plain"), Value::variant(Value::string(""))}));
    if (!reply) return fail(reply.error());
    if (reply->body.size() != 2 || reply->body[1].sig != "o") return fail(unexpectedAnswer());
    session_ = reply->body[1].str;
    return session_;
  }

  Result<std::string> secretOf(const std::string& item) {
    auto s = session();
    if (!s) return fail(s.error());
    auto reply = bus_.call(ctx_, dbus::methodCall(kService, item, "org.freedesktop.Secret.Item", "GetSecret",
                                                  {Value::path(*s)}));
    if (!reply) return fail(reply.error());
    if (reply->body.size() != 1 || reply->body[0].sig != "(oayays)") return fail(unexpectedAnswer());
    return reply->body[0].items.at(2).str;
  }

  // Creates or replaces the item for `name` in the default collection, unlocking it when it is locked.
  Error store(const std::string& name, const std::string& secret) {
    auto s = session();
    if (!s) return s.error();
    Value properties =
        Value::array("{sv}", {Value::dictEntry(Value::string("org.freedesktop.Secret.Item.Label"),
                                               Value::variant(Value::string("tavro token for " + name))),
                              Value::dictEntry(Value::string("org.freedesktop.Secret.Item.Attributes"),
                                               Value::variant(attributes(name)))});
    Value value = Value::structure(
        {Value::path(*s), Value::bytes(""), Value::bytes(secret), Value::string("text/plain")});
    auto create = [&] {
      return bus_.call(ctx_,
                       dbus::methodCall(kService, kDefaultCollection, "org.freedesktop.Secret.Collection",
                                        "CreateItem", {properties, value, Value::boolean(true)}));
    };
    auto reply = create();
    if (!reply && reply.error().text().starts_with("org.freedesktop.Secret.Error.NoSuchObject")) {
      if (Error e = createDefaultCollection()) return e;
      reply = create();
    }
    if (!reply && reply.error().text().starts_with("org.freedesktop.Secret.Error.IsLocked")) {
      auto unlocked = unlock({kDefaultCollection});
      if (!unlocked) return unlocked.error();
      if (unlocked->empty()) return newError("the collection is locked and was not unlocked");
      reply = create();
    }
    if (!reply) return reply.error();
    if (reply->body.size() != 2 || reply->body[1].sig != "o") return unexpectedAnswer();
    return promptIfAsked(reply->body[1].str);
  }

  // A change the service answered with a prompt to show ("/" when it needs none): shown and waited
  // for; dismissed, it is an error.
  Error promptIfAsked(const std::string& promptPath) {
    if (promptPath == "/") return Error();
    auto prompted = prompt(promptPath);
    if (!prompted) return prompted.error();
    if (!*prompted) return newError("the prompt was dismissed");
    return Error();
  }

  // A keyring with no default collection gets one, as its own tools would make it (it may prompt
  // for the new collection's password).
  Error createDefaultCollection() {
    Value properties =
        Value::array("{sv}", {Value::dictEntry(Value::string("org.freedesktop.Secret.Collection.Label"),
                                               Value::variant(Value::string("Default keyring")))});
    auto reply = bus_.call(ctx_, serviceCall("CreateCollection", {properties, Value::string("default")}));
    if (!reply) return reply.error();
    if (reply->body.size() != 2 || reply->body[1].sig != "o") return unexpectedAnswer();
    return promptIfAsked(reply->body[1].str);
  }

  Error remove(const std::string& item) {
    auto reply = bus_.call(ctx_, dbus::methodCall(kService, item, "org.freedesktop.Secret.Item", "Delete"));
    if (!reply) return reply.error();
    if (reply->body.size() != 1 || reply->body[0].sig != "o") return unexpectedAnswer();
    return promptIfAsked(reply->body[0].str);
  }

 private:
  Service(const Context& ctx, Connection bus) : ctx_(ctx), bus_(std::move(bus)) {}

  Context ctx_;
  Connection bus_;
  std::string session_;
};

// Ends a failed call with the run's own error when the run was cancelled: whatever the bus said
// then is not the news.
Error orCancelled(const Context& ctx, Error e) {
  if (e && ctx.done()) return ctx.err();
  return e;
}

Result<std::optional<std::string>> read(const Context& ctx, const std::string& name) {
  auto service = Service::open(ctx);
  if (!service) return fail(service.error());
  auto found = service->search(name);
  if (!found) return fail(found.error());
  auto [unlocked, locked] = std::move(*found);
  if (unlocked.empty() && !locked.empty()) {
    auto opened = service->unlock({locked.front()});
    if (!opened) return fail(opened.error());
    unlocked = std::move(*opened);
  }
  if (unlocked.empty()) return std::optional<std::string>();
  auto secret = service->secretOf(unlocked.front());
  if (!secret) return fail(secret.error());
  return std::optional<std::string>(std::move(*secret));
}

Error clear(const Context& ctx, const std::string& name) {
  auto service = Service::open(ctx);
  if (!service) return service.error();
  auto found = service->search(name);
  if (!found) return found.error();
  auto [unlocked, locked] = std::move(*found);
  if (!locked.empty()) {
    auto opened = service->unlock(locked);
    if (!opened) return opened.error();
    if (opened->size() < locked.size()) return newError("the collection holding it is locked");
    unlocked.insert(unlocked.end(), opened->begin(), opened->end());
  }
  for (const std::string& item : unlocked)
    if (Error e = service->remove(item)) return e;
  return Error();
}

}  // namespace

CredentialStoreName credentialStoreName() {
  return {"Secret Service", "the Secret Service"};
}

Result<std::optional<std::string>> readCredential(const Context& ctx, const std::string& name) {
  auto secret = read(ctx, name);
  if (!secret) return fail(orCancelled(ctx, secret.error()));
  return secret;
}

Error writeCredential(const Context& ctx, const std::string& name, const std::string& secret) {
  auto service = Service::open(ctx);
  if (!service) return orCancelled(ctx, service.error());
  return orCancelled(ctx, service->store(name, secret));
}

Error deleteCredential(const Context& ctx, const std::string& name) {
  return orCancelled(ctx, clear(ctx, name));
}

// A read finds nothing both for a missing entry and for one in a locked collection whose unlock
// prompt was dismissed or could not be shown; a search without unlocking finds the locked one.
bool credentialLocked(const Context& ctx, const std::string& name) {
  auto service = Service::open(ctx);
  if (!service) return false;
  auto found = service->search(name);
  return found && found->first.empty() && !found->second.empty();
}

}  // namespace tavro::sys
