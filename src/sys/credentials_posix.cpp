// The Secret Service through libsecret, loaded at run time: its few calls are declared here with
// the library's own layouts, so neither its headers nor its library are needed to build or start.
#include <dlfcn.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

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

// GLib's own diagnostics (a libsecret assertion after a dismissed prompt, for one) are not the user's
// news: what went wrong comes back as an error. A program, not a library, sets GLib's one writer.
using LogWriterFn = int (*)(int level, const void* fields, size_t count, void* data);
using SetWriterFn = void (*)(LogWriterFn, void*, void (*)(void*));

int discardLogMessage(int, const void*, size_t, void*) {
  constexpr int kHandled = 1;
  return kHandled;
}

void silenceGLib(void* handle) {
  if (auto set = reinterpret_cast<SetWriterFn>(dlsym(handle, "g_log_set_writer_func")))
    set(discardLogMessage, nullptr, nullptr);
}

// Never destroyed: a call abandoned by a cancelled run may still be using it while the process ends.
const Library& library() {
  static const Library& loaded = *new Library([] {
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
    silenceGLib(handle);
    if (!l.store || !l.lookup || !l.clear || !l.freePassword || !l.freeError || !l.unref ||
        !l.newCancellable || !l.cancel)
      l.missing = "libsecret-1.so.0 lacks the calls tavro uses";
    return l;
  }());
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

// What one call to the service gave: the service's error, or its answer.
struct Answer {
  Error error;
  std::optional<std::string> secret;
  bool found = false;
};

// One call to the service, made on a thread of its own so that the run's cancellation ends the wait
// at once: the call may wait on an unlock prompt nobody answers or on a service whose start hangs,
// and libsecret does not always give up when its GCancellable is cancelled (a dismissed prompt can
// leave its task unfinished). The GCancellable is still cancelled, so a prompt is dismissed; a call
// that outlives the run is left to end on its own or with the process.
template <class Call>
Result<Answer> askService(const Library& l, const Context& ctx, Call call) {
  struct Shared {
    const Library* l;
    void* cancellable;
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    Answer answer;
    ~Shared() { l->unref(cancellable); }
  };
  auto shared = std::make_shared<Shared>(&l, l.newCancellable());
  std::thread([shared, call] {
    Answer answer = call(shared->cancellable);
    std::lock_guard lock(shared->m);
    shared->answer = std::move(answer);
    shared->finished = true;
    shared->cv.notify_all();
  }).detach();
  auto wake = [shared] {
    shared->l->cancel(shared->cancellable);
    std::lock_guard lock(shared->m);
    shared->cv.notify_all();
  };
  std::stop_callback<decltype(wake)> watch(ctx.token(), wake);
  std::unique_lock lock(shared->m);
  shared->cv.wait(lock, [&] { return shared->finished || ctx.done(); });
  // Cancelled: whatever the service said (most likely "operation was cancelled") is not the news.
  if (ctx.done() && (!shared->finished || shared->answer.error)) return fail(ctx.err());
  return std::move(shared->answer);
}

// An answer that is the service's error.
Answer failed(const Library& l, GErrorLayout* error) {
  return Answer{failure(l, error), std::nullopt, false};
}

}  // namespace

CredentialStoreName credentialStoreName() {
  return {"Secret Service", "the Secret Service"};
}

Result<std::optional<std::string>> readCredential(const Context& ctx, const std::string& name) {
  const Library& l = library();
  if (!l.missing.empty()) return fail(unavailable(l));
  auto answer = askService(l, ctx, [&l, name](void* cancellable) {
    GErrorLayout* error = nullptr;
    char* secret =
        l.lookup(&schema(), cancellable, &error, "service", "tavro", "server", name.c_str(), nullptr);
    if (error) {
      if (secret) l.freePassword(secret);
      return failed(l, error);
    }
    Answer found;
    if (secret) {
      found.secret = std::string(secret);
      l.freePassword(secret);  // libsecret wipes it
    }
    return found;
  });
  if (!answer) return fail(answer.error());
  if (answer->error) return fail(answer->error);
  return std::move(answer->secret);
}

Error writeCredential(const Context& ctx, const std::string& name, const std::string& secret) {
  const Library& l = library();
  if (!l.missing.empty()) return unavailable(l);
  auto answer = askService(l, ctx, [&l, name, secret](void* cancellable) {
    GErrorLayout* error = nullptr;
    std::string label = "tavro token for " + name;
    int saved = l.store(&schema(), "default", label.c_str(), secret.c_str(), cancellable, &error, "service",
                        "tavro", "server", name.c_str(), nullptr);
    if (error || !saved) return failed(l, error);
    return Answer{};
  });
  if (!answer) return answer.error();
  return answer->error;
}

Error deleteCredential(const Context& ctx, const std::string& name) {
  const Library& l = library();
  if (!l.missing.empty()) return unavailable(l);
  auto answer = askService(l, ctx, [&l, name](void* cancellable) {
    GErrorLayout* error = nullptr;
    l.clear(&schema(), cancellable, &error, "service", "tavro", "server", name.c_str(), nullptr);
    if (error) return failed(l, error);
    return Answer{};
  });
  if (!answer) return answer.error();
  return answer->error;
}

// A lookup gives nothing both for a missing entry and for one in a locked collection whose unlock
// prompt was dismissed or could not be shown; a search without unlocking finds the locked one.
bool credentialLocked(const Context& ctx, const std::string& name) {
  const Library& l = library();
  if (!l.missing.empty() || !l.search || !l.freeList) return false;
  auto answer = askService(l, ctx, [&l, name](void* cancellable) {
    GErrorLayout* error = nullptr;
    constexpr int kFirstMatchOnly = 0;
    void* list = l.search(&schema(), kFirstMatchOnly, cancellable, &error, "service", "tavro", "server",
                          name.c_str(), nullptr);
    if (error) l.freeError(error);
    Answer answer;
    answer.found = list != nullptr;
    if (list) l.freeList(list, l.unref);
    return answer;
  });
  return answer && answer->found;
}

}  // namespace tavro::sys
