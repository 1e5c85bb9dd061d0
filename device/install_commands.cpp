// install "FILE.cab": the handset's installer carries out a cabinet's provisioning document.
#include <filesystem>

#include "cab_module.h"
#include "commands.h"
#include "files/files.h"
#include "session.h"
#include "util/utf.h"

namespace scenario {

namespace {

// A handset that is not on yet powers on without what the device program would have put
// there for the service (its registration and both modules): what boots is the package's.
void PowerOnBare(Session& s) {
  sim::DeviceOptions& options = s.device_options();
  options.default_registry.clear();
  std::erase_if(options.rom_files, [](const sim::RomFile& rom) {
    return sim::EqualsNoCase(rom.ce_path, u"\\Windows\\Talvorin.dll") || sim::EqualsNoCase(rom.ce_path, kKestraneModule);
  });
  s.Say("the handset powers on without the service: what boots is what the package installs");
}

Action CompileInstall(const Args& args, ScriptContext& context) {
  args.Count(1, 1);
  const std::string& name = args.Text(0, "the cabinet file");
  std::string path = context.Resolve(name);
  // A missing file is the script's mistake, found before the device powers on; what the
  // cabinet holds is the installer's to judge, on the handset.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) args.Fail("cannot read " + path);
  return [name, path](Session& s) {
    if (!s.powered()) PowerOnBare(s);
    if (s.ServiceLoaded()) throw CommandError("the service is loaded: stop it before installing over it");
    std::string summary, error;
    if (!cab::InstallCabinetFromModule(s.dev(), path, &summary, &error))
      throw CommandError("cannot install " + name + ": " + error + "; nothing was written");
    s.dev().trace().Add("device", "install", summary + " from " + name, {{"cabinet", name}});
  };
}

const CommandRows kInstallRows({
    {"install", "install \"FILE.cab\"",
     "install a cabinet (found beside the script) as the handset's installer does: its files into their folders, "
     "its registry keys and values; a handset not yet on powers on without the service, so the next boot starts "
     "what the package put there",
     false, &CompileInstall, "registry and files",
     "\"FILE.cab\": a cabinet file beside the script, in double quotes, whose _setup.xml is a wap-provisioningdoc "
     "(Install, FileOperation, Registry); anything else in it is refused by name and nothing is written",
     "install \"Talvorin-sim.cab\""},
});

}  // namespace

}  // namespace scenario
