// Choosing the app for a folder on a terminal, where a command needs one and none is named or
// linked: the organization's apps numbered, and last a new app named after the folder.
#pragma once

#include <string>

#include "frame/app.hpp"

namespace tavro {

// The ID of the app picked, or of the one made (for uploads) when the last entry is chosen.
// `folder` is the project folder the new app would be named after.
Result<std::string> pickOrCreateApp(app& a, const Context& ctx, const std::string& folder);

// An app name made of a folder's name: lower-case ASCII letters, digits and single dashes
// ("My Site_2" → "my-site-2"); "app" when nothing is left.
std::string appNameFor(const std::string& folder);

}  // namespace tavro
