// Sending a folder (as a zip) or a single HTML page to the platform before a deploy.
#pragma once

#include <optional>
#include <string>

#include "api/client.hpp"
#include "frame/app.hpp"

namespace tavro {

// Packs and uploads `path` (a folder, or one HTML file) for the app; returns the upload's ID.
Result<std::string> uploadSource(app& a, const Context& ctx, api::Client& client,
                                 const api::AppDetail& detail, const std::string& path);
Result<std::string> uploadPage(app& a, const Context& ctx, api::Client& client, const api::AppDetail& detail,
                               const std::string& path, int64_t size);
void printDetection(app& a, const std::optional<api::Detection>& detection);
bool isHTMLFile(const std::string& path);

// The file name an upload is announced under: "My Site (v2)" gives "My-Site--v2.zip".
std::string uploadName(const std::string& folder);

}  // namespace tavro
