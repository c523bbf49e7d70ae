// Sending a folder (as a zip) or a single HTML page to the platform before a deploy.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "deploy/archive.hpp"
#include "frame/app.hpp"

namespace tavro {

// How an upload is packed: the temporary folder, the configuration file never packed, and the
// warning about secret-looking files before packing (their paths also go to `secrets` if given).
PackOptions uploadPackOptions(app& a, const Context& ctx, std::vector<std::string>* secrets = nullptr);
// Names the links left out of an upload, five at most.
void noteSkippedLinks(const app& a, const std::vector<std::string>& skipped);

// Packs and uploads `path` (a folder, or one HTML file) for the app; returns the upload's ID.
// `announce` is called once every local check has passed, before anything is sent.
Result<std::string> uploadSource(
    app& a, const Context& ctx, api::Client& client, const api::AppDetail& detail, const std::string& path,
    const std::function<void()>& announce = [] {});
// What is uploaded from `path`: one HTML page as it is (not empty), or a folder as a zip; anything
// else is an error.
struct SourceShape {
  bool page = false;
  int64_t size = 0;  // the page's
};
Result<SourceShape> examineSource(const std::string& path);

// Uploads one HTML page of `size` bytes.
Result<std::string> uploadPage(app& a, const Context& ctx, api::Client& client, const api::AppDetail& detail,
                               const std::string& path, int64_t size);
void printDetection(app& a, const std::optional<api::Detection>& detection);
bool isHTMLFile(const std::string& path);

// The file name an upload is announced under: "My Site (v2)" gives "My-Site--v2.zip".
std::string uploadName(const std::string& folder);

}  // namespace tavro
