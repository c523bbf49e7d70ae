// The Secret Service through libsecret, loaded at run time: its few calls are declared here with
// the library's own layouts, so neither its headers nor its library are needed to build or start.
#include <dlfcn.h>

#include <cstring>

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
using FreeFn = void (*)(char*);
using ErrorFreeFn = void (*)(GErrorLayout*);

struct Library {
  StoreFn store = nullptr;
  LookupFn lookup = nullptr;
  ClearFn clear = nullptr;
  FreeFn freePassword = nullptr;
  ErrorFreeFn freeError = nullptr;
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
    if (!l.store || !l.lookup || !l.clear || !l.freePassword || !l.freeError)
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

// The service's own words: no service running, a locked collection, a refusal.
Error failure(const Library& l, GErrorLayout* error, const char* what) {
  std::string text = error && error->message ? error->message : "no reason given";
  if (error) l.freeError(error);
  return newError(std::string("the Secret Service: ") + what + " failed: " + text);
}

}  // namespace

std::string credentialStoreName() {
  return "the Secret Service";
}

Result<std::optional<std::string>> readCredential(const std::string& name) {
  const Library& l = library();
  if (!l.missing.empty()) return fail(unavailable(l));
  GErrorLayout* error = nullptr;
  char* secret = l.lookup(&schema(), nullptr, &error, "service", "tavro", "server", name.c_str(), nullptr);
  if (error) return fail(failure(l, error, "reading the token"));
  if (!secret) return std::optional<std::string>();
  std::string copy = secret;
  l.freePassword(secret);  // libsecret wipes it
  return std::optional<std::string>(std::move(copy));
}

Error writeCredential(const std::string& name, const std::string& secret) {
  const Library& l = library();
  if (!l.missing.empty()) return unavailable(l);
  GErrorLayout* error = nullptr;
  std::string label = "tavro token for " + name;
  int saved = l.store(&schema(), "default", label.c_str(), secret.c_str(), nullptr, &error, "service",
                      "tavro", "server", name.c_str(), nullptr);
  if (error || !saved) return failure(l, error, "saving the token");
  return {};
}

Error deleteCredential(const std::string& name) {
  const Library& l = library();
  if (!l.missing.empty()) return unavailable(l);
  GErrorLayout* error = nullptr;
  l.clear(&schema(), nullptr, &error, "service", "tavro", "server", name.c_str(), nullptr);
  if (error) return failure(l, error, "removing the token");
  return {};
}

}  // namespace tavro::sys
