// The listing commands' second names: "tavro apps list", "tavro env ls".
#include "commands/commands.hpp"

namespace tavro {

cli::Command listingForms(const cli::Command& parent) {
  cli::Command c;
  c.use = "list";
  c.aliases = {"ls"};
  c.hidden = true;
  c.shortDesc = parent.shortDesc;
  c.longDesc = parent.longDesc;
  c.args = parent.args;
  c.argumentCompletion = parent.argumentCompletion;
  c.run = parent.run;
  return c;
}

}  // namespace tavro
