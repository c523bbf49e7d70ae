// What an upload's files say about the app, as the platform's detection answers it: the framework
// and a start command that exists in the folder, or nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace tavro::emulator {

struct UploadFiles {
  std::vector<std::string> names;
  // The content of a small file by its name; nothing when it is missing or too large.
  std::function<std::optional<std::string>(const std::string&)> read;
};

// The detection record, or null when nothing is recognised.
Json detect(const UploadFiles& files);

// What the detection recognises, for the hint of a build that recognised nothing.
extern const char* const kRecognisedID;
extern const char* const kRecognisedEN;

}  // namespace tavro::emulator
