// The environment variables tavro reads, in one list: the root help and the manual pages are drawn
// from it, so neither can name fewer than the program reads.
#pragma once

#include <vector>

#include "cli/text.hpp"

namespace tavro {

struct EnvironmentVariable {
  const char* names;  // one variable, or a family read together ("HTTPS_PROXY, HTTP_PROXY, NO_PROXY")
  cli::Text meaning;
  // Whether it is one of the settings that override the configuration file, which the root help's
  // first paragraph names.
  bool overridesConfigFile;
};

const std::vector<EnvironmentVariable>& environmentVariables();

// The root help's line naming the variables its paragraph about the configuration file does not.
cli::Text otherVariablesLine();

}  // namespace tavro
