// __path: the Windows installer's way of putting tavro's folder in the user's PATH and taking it out.
#include "commands/commands.hpp"
#include "sys/user_path.hpp"

namespace tavro {

cli::Command installPathCmd(app&) {
  cli::Command c;
  c.use = "__path add|remove <folder>";
  c.shortDesc = {"Tambah atau hapus folder di PATH pengguna (untuk installer Windows)",
                 "Add or remove a folder in the user's PATH (for the Windows installer)"};
  c.hidden = true;
  c.args = cli::exactArgs(2);
  c.run = [](cli::Command&, const cli::Args& args) -> Error {
    if (args[0] != "add" && args[0] != "remove")
      return usageErrf<std::string>({"harus add atau remove, bukan %s", "must be add or remove, not %s"},
                                    args[0]);
    return sys::setUserPathEntry(args[1], args[0] == "add");
  };
  return c;
}

}  // namespace tavro
