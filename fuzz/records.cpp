// Answers as the client decodes them: the first JSON value of a body, then a record of the type the
// input's first byte chooses (every record type), and the error-body reader. Decoding never throws
// and never crashes; a document deeper than the nesting limit is refused; a decoded record written
// back decodes to the same JSON; the heap held at the peak stays proportional to the input.
#include <sanitizer/allocator_interface.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "api/records.hpp"
#include "api/sse.hpp"
#include "base/json.hpp"

namespace {

// The heap bytes held while a step runs, at their peak: the sanitizer's allocator reports every
// allocation and release (one thread runs the steps).
bool metering = false;
size_t live = 0, peak = 0;

void onAlloc(const volatile void*, size_t size) {
  if (!metering) return;
  live += size;
  peak = std::max(peak, live);
}

void onFree(const volatile void* p) {
  if (!metering || !p) return;
  size_t size = __sanitizer_get_allocated_size(const_cast<const void*>(p));
  live = live > size ? live - size : 0;
}

[[maybe_unused]] const int kHooks = __sanitizer_install_malloc_and_free_hooks(onAlloc, onFree);

using tavro::Json;

size_t depth(const Json& root) {
  size_t deepest = 0;
  std::vector<std::pair<const Json*, size_t>> todo{{&root, 1}};
  while (!todo.empty()) {
    auto [j, d] = todo.back();
    todo.pop_back();
    deepest = std::max(deepest, d);
    if (j->is_structured())
      for (const auto& child : *j) todo.emplace_back(&child, d + 1);
  }
  return deepest;
}

template <class R>
void decode(const Json& j) {
  R record;
  if (tavro::api::fromJSON(record, j)) return;
  Json back = tavro::api::toJSON(record);
  (void)tavro::writeJSON(back);
  R again;
  if (tavro::api::fromJSON(again, back) || tavro::api::toJSON(again) != back) std::abort();
}

using Decode = void (*)(const Json&);
namespace api = tavro::api;
const Decode kDecoders[] = {
    decode<tavro::ErrorInfo>,
    decode<tavro::ErrorDetail>,
    decode<api::ErrorBody>,
    decode<api::User>,
    decode<api::Org>,
    decode<api::Me>,
    decode<api::GitHubInstallation>,
    decode<api::App>,
    decode<api::Build>,
    decode<api::Deployment>,
    decode<api::DNSRecord>,
    decode<api::DomainInstructions>,
    decode<api::Domain>,
    decode<api::AppDetail>,
    decode<api::AppSourceInput>,
    decode<api::CreateAppInput>,
    decode<api::CreateAppResult>,
    decode<api::DeployInput>,
    decode<api::RollbackInput>,
    decode<api::BuildLogLine>,
    decode<api::BuildLogsEvent>,
    decode<api::UploadInput>,
    decode<api::UploadTicket>,
    decode<api::Detection>,
    decode<api::UploadResult>,
    decode<api::EnvVar>,
    decode<api::EnvInput>,
    decode<api::SetEnvInput>,
    decode<api::ImportEnvInput>,
    decode<api::EnvResult>,
    decode<api::AddDomainInput>,
    decode<api::DBConnection>,
    decode<api::Attachment>,
    decode<api::Database>,
    decode<api::CreateDatabaseInput>,
    decode<api::LogLine>,
};

// Generous for records that hold many fields per byte of input ({} is a whole record), and far
// below what a quadratic or exponential blow-up takes.
size_t heapBound(size_t inputSize) {
  return (1u << 20) + 512 * inputSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t which = data[0] % std::size(kDecoders);
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  live = peak = 0;
  metering = true;
  try {
    if (auto value = tavro::parseFirstJSON(text)) {
      if (depth(*value) > static_cast<size_t>(tavro::kMaxJSONDepth) + 1) std::abort();
      kDecoders[which](*value);
    }
    (void)tavro::parseJSON(text);
    (void)tavro::api::apiErrorFromBody(text);
    tavro::sys::HttpResponse response;
    response.status = 400 + data[0] % 200;
    response.body = tavro::api::stringBody(text, 1 + data[0]);
    (void)tavro::api::readAPIError(response);
  } catch (...) {
    std::abort();  // decoding never throws
  }
  metering = false;
  if (peak > heapBound(size)) std::abort();
  return 0;
}
