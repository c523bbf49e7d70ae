// The Secret Service through libsecret, loaded at run time: its few calls are declared here with
// the library's own layouts, so neither its headers nor its library are needed to build or start.
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <stop_token>

#include "sys/credentials.hpp"

namespace tavro::sys {
namespace {

struct GErrorLayout {
  unsigned domain;
  int code;
  char* message;
};

struct SchemaAttribute {
  const char* name;
  int type;  // 0: a string
};

struct SchemaLayout {
  const char* name;
  int flags;
  SchemaAttribute attributes[32];
  int reserved;
  void* reserved1;
  void* reserved2;
  void* reserved3;
  void* reserved4;
  void* reserved5;
  void* reserved6;
  void* reserved7;
};

using StoreFn = int (*)(const SchemaLayout*, const char*, const char*, const char*, void*, GErrorLayout**,
                        ...);
using LookupFn = char* (*)(const SchemaLayout*, void*, GErrorLayout**, ...);
using ClearFn = int (*)(const SchemaLayout*, void*, GErrorLayout**, ...);
using SearchFn = void* (*)(const SchemaLayout*, int, void*, GErrorLayout**, ...);
using FreeFn = void (*)(char*);
using ErrorFreeFn = void (*)(GErrorLayout*);
using ListFreeFn = void (*)(void*, void (*)(void*));
using UnrefFn = void (*)(void*);
using NewCancellableFn = void* (*)();
using CancelFn = void (*)(void*);

struct Library {
  StoreFn store = nullptr;
  LookupFn lookup = nullptr;
  ClearFn clear = nullptr;
  FreeFn freePassword = nullptr;
  ErrorFreeFn freeError = nullptr;
  UnrefFn unref = nullptr;
  NewCancellableFn newCancellable = nullptr;
  CancelFn cancel = nullptr;
  // Only to tell a locked entry from a missing one; a libsecret without them still reads and writes.
  SearchFn search = nullptr;
  ListFreeFn freeList = nullptr;
  std::string missing;  // why it cannot be used
};

const Library& library() {
  static const Library loaded = [] {
    Library l;
    void* handle = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      l.missing = "libsecret (libsecret-1.so.0) is not installed";
      return l;
    }
    l.store = reinterpret_cast<StoreFn>(dlsym(handle, "secret_password_store_sync"));
    l.lookup = reinterpret_cast<LookupFn>(dlsym(handle, "secret_password_lookup_sync"));
    l.clear = reinterpret_cast<ClearFn>(dlsym(handle, "secret_password_clear_sync"));
    l.freePassword = reinterpret_cast<FreeFn>(dlsym(handle, "secret_password_free"));
    l.freeError = reinterpret_cast<ErrorFreeFn>(dlsym(handle, "g_error_free"));
    l.search = reinterpret_cast<SearchFn>(dlsym(handle, "secret_password_search_sync"));
    l.freeList = reinterpret_cast<ListFreeFn>(dlsym(handle, "g_list_free_full"));
    l.unref = reinterpret_cast<UnrefFn>(dlsym(handle, "g_object_unref"));
    l.newCancellable = reinterpret_cast<NewCancellableFn>(dlsym(handle, "g_cancellable_new"));
    l.cancel = reinterpret_cast<CancelFn>(dlsym(handle, "g_cancellable_cancel"));
    if (!l.store || !l.lookup || !l.clear || !l.freePassword || !l.freeError || !l.unref ||
        !l.newCancellable || !l.cancel)
      l.missing = "libsecret-1.so.0 lacks the calls tavro uses";
    return l;
  }();
  return loaded;
}

const SchemaLayout& schema() {
  static const SchemaLayout s = [] {
    SchemaLayout layout{};
    layout.name = "com.ferrowave.tavro.Token";
    layout.attributes[0] = {"service", 0};
    layout.attributes[1] = {"server", 0};
    return layout;
  }();
  return s;
}

Error unavailable(const Library& l) {
  return newError("the Secret Service cannot be used: " + l.missing);
}

// The service's own words: no service running, a refusal.
Error failure(const Library& l, GErrorLayout* error) {
  std::string text = error && error->message ? error->message : "no reason given";
  if (error) l.freeError(error);
  return newError(text);
}

// A GCancellable cancelled when the run is: a call waiting on the service (an unlock prompt nobody
// answers) ends at the first Ctrl-C. A service whose start hangs is the exception: libsecret sets up
// its connection in a worker thread that does not watch it, so D-Bus's own timeout (25 s) ends that.
class Cancellation {
 public:
  Cancellation(const Library& l, const Context& ctx)
      : handle_(l.newCancellable(), l.unref), watch_(ctx.token(), Cancel{&l, handle_.get()}) {}
  void* handle() const { return handle_.get(); }

 private:
  struct Cancel {
    const Library* l;
    void* handle;
    void operator()() const { l->cancel(handle); }
  };
  std::unique_ptr<void, UnrefFn> handle_;
  std::stop_callback<Cancel> watch_;  // after the handle, so it is gone before the handle is
};

// A call that ended because the run was cancelled reports the cancellation, not the service's words.
Error failure(const Library& l, GErrorLayout* error, const Context& ctx) {
  if (ctx.done()) {
    if (error) l.freeError(error);
    return ctx.err();
  }
  return failure(l, error);
}

}  // namespace

CredentialStoreName credentialStoreName() {
  return {"Secret Service", "the Secret Service"};
}

Result<std::optional<std::string>> readCredential(const Context& ctx, const std::string& name) {
  const Library& l = library();
  if (!l.missing.empty()) return fail(unavailable(l));
  Cancellation cancellation(l, ctx);
  GErrorLayout* error = nullptr;
  char* secret =
      l.lookup(&schema(), cancellation.handle(), &error, "service", "tavro", "server", name.c_str(), nullptr);
  if (error || ctx.done()) {
    if (secret) l.freePassword(secret);
    return fail(failure(l, error, ctx));
  }
  if (!secret) return std::optional<std::string>();
  std::string copy = secret;
  l.freePassword(secret);  // libsecret wipes it
  return std::optional<std::string>(std::move(copy));
}

Error writeCredential(const Context& ctx, const std::string& name, const std::string& secret) {
  const Library& l = library();
  if (!l.missing.empty()) return unavailable(l);
  Cancellation cancellation(l, ctx);
  GErrorLayout* error = nullptr;
  std::string label = "tavro token for " + name;
  int saved = l.store(&schema(), "default", label.c_str(), secret.c_str(), cancellation.handle(), &error,
                      "service", "tavro", "server", name.c_str(), nullptr);
  if (error || !saved) return failure(l, error, ctx);
  return {};
}

Error deleteCredential(const Context& ctx, const std::string& name) {
  const Library& l = library();
  if (!l.missing.empty()) return unavailable(l);
  Cancellation cancellation(l, ctx);
  GErrorLayout* error = nullptr;
  l.clear(&schema(), cancellation.handle(), &error, "service", "tavro", "server", name.c_str(), nullptr);
  if (error) return failure(l, error, ctx);
  return {};
}

// A lookup gives nothing both for a missing entry and for one in a locked collection whose unlock
// prompt was dismissed or could not be shown; a search without unlocking finds the locked one.
bool credentialLocked(const Context& ctx, const std::string& name) {
  const Library& l = library();
  if (!l.missing.empty() || !l.search || !l.freeList) return false;
  Cancellation cancellation(l, ctx);
  GErrorLayout* error = nullptr;
  constexpr int kFirstMatchOnly = 0;
  void* found = l.search(&schema(), kFirstMatchOnly, cancellation.handle(), &error, "service", "tavro",
                         "server", name.c_str(), nullptr);
  if (error) l.freeError(error);
  if (!found) return false;
  l.freeList(found, l.unref);
  return true;
}

}  // namespace tavro::sys
