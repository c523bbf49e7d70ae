// A deploy that stops before anything is sent: what would be uploaded, or what would be deployed.
#pragma once

#include <functional>
#include <string>

#include "api/client.hpp"
#include "frame/app.hpp"

namespace tavro {

// Collects `path` (a folder, or one HTML page) as an upload would, with the same limits, warnings and
// errors, and lists it: each file with its size, the total, and (with `showIgnored`) what the ignore
// rules left out; `--json` gives one document. Nothing is packed or sent. `announce` is called once
// the local checks have passed, before the listing.
Error dryRunUpload(
    app& a, const Context& ctx, const api::AppDetail& detail, const std::string& path, bool showIgnored,
    const std::function<void()>& announce = [] {});

// What a deploy of an app that builds from GitHub (at `ref`, or its branch) or from an image would
// start, without starting it.
Error dryRunRemote(app& a, const api::AppDetail& detail, const std::string& ref);

}  // namespace tavro
