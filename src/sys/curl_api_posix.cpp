#include "sys/curl_api_posix.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace tavro::sys {
namespace {

template <class F>
bool bind(void* lib, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
  return slot != nullptr;
}

Result<const CurlApi*> load() {
  static CurlApi api;
  void* lib = nullptr;
  for (const char* name : {"libcurl.so.4", "libcurl.so"}) {
    if ((lib = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
  }
  if (!lib) {
    const char* why = dlerror();
    return fail(newError(std::string("cannot load libcurl: ") + (why ? why : "not found")));
  }
  bool ok =
      bind(lib, "curl_global_init", api.global_init) && bind(lib, "curl_easy_init", api.easy_init) &&
      bind(lib, "curl_easy_setopt", api.easy_setopt) && bind(lib, "curl_easy_getinfo", api.easy_getinfo) &&
      bind(lib, "curl_easy_pause", api.easy_pause) && bind(lib, "curl_easy_cleanup", api.easy_cleanup) &&
      bind(lib, "curl_easy_strerror", api.easy_strerror) && bind(lib, "curl_multi_init", api.multi_init) &&
      bind(lib, "curl_multi_add_handle", api.multi_add_handle) &&
      bind(lib, "curl_multi_remove_handle", api.multi_remove_handle) &&
      bind(lib, "curl_multi_perform", api.multi_perform) && bind(lib, "curl_multi_poll", api.multi_poll) &&
      bind(lib, "curl_multi_wakeup", api.multi_wakeup) &&
      bind(lib, "curl_multi_info_read", api.multi_info_read) &&
      bind(lib, "curl_multi_cleanup", api.multi_cleanup) && bind(lib, "curl_share_init", api.share_init) &&
      bind(lib, "curl_share_setopt", api.share_setopt) &&
      bind(lib, "curl_share_cleanup", api.share_cleanup) &&
      bind(lib, "curl_slist_append", api.slist_append) &&
      bind(lib, "curl_slist_free_all", api.slist_free_all);
  if (!ok) return fail(newError("cannot load libcurl: a function is missing (7.68 or later is needed)"));
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail(newError("cannot initialise libcurl"));
  return &api;
}

}  // namespace

Result<const CurlApi*> curlApi() {
  static std::once_flag once;
  static Result<const CurlApi*> loaded = fail(newError("not loaded"));
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace tavro::sys
