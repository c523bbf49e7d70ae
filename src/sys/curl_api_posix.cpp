/*
 * Binds libcurl's entry points into one table and runs the library's global setup when curlApi()
 * is first called; later calls return the stored outcome, success or failure.
 */
#include "sys/curl_api_posix.hpp"

#include <mutex>

namespace tavro::sys {
namespace {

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

}  // namespace

Result<const CurlApi*> curlApi() {
  static std::once_flag once;
  // The placeholder is replaced inside call_once before a caller can read it. A failed setup is
  // kept too and not tried again.
  static Result<const CurlApi*> loaded = fail(newError("not loaded"));
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace tavro::sys
