#include "sys/curl_api_posix.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace tavro::sys {
namespace {

#ifndef TAVRO_STATIC_CURL
template <class F>
bool bind(void* lib, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
  return slot != nullptr;
}
#endif

#ifdef TAVRO_STATIC_CURL
// Linked in: the functions are the library's own.
Result<const CurlApi*> load() {
  static const CurlApi api{
      &curl_global_init,      &curl_easy_init,           &curl_easy_setopt,   &curl_easy_getinfo,
      &curl_easy_pause,       &curl_easy_cleanup,        &curl_easy_strerror, &curl_multi_init,
      &curl_multi_add_handle, &curl_multi_remove_handle, &curl_multi_perform, &curl_multi_poll,
      &curl_multi_wakeup,     &curl_multi_info_read,     &curl_multi_cleanup, &curl_share_init,
      &curl_share_setopt,     &curl_share_cleanup,       &curl_slist_append,  &curl_slist_free_all};
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail(newError("cannot initialise libcurl"));
  return &api;
}
#else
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
#endif

}  // namespace

Result<const CurlApi*> curlApi() {
  static std::once_flag once;
  static Result<const CurlApi*> loaded = fail(newError("not loaded"));
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace tavro::sys
