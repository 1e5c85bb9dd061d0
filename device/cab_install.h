// The service as a cabinet file, and the handset's installer that carries one out.
//
// A cabinet holds the modules under short numbered names and `_setup.xml`, a provisioning
// document (`wap-provisioningdoc`) whose characteristics the installer knows:
//   Install        parms InstallPhase (install), AppName, InstallDir, NumDirs, NumFiles,
//                  NumRegKeys, NumRegVals, NumShortcuts (0: no shortcut is supported)
//   FileOperation  a folder per characteristic (%CE1% \Program Files, %CE2% \Windows,
//                  %InstallDir%, each with plain names below it), holding MakeDir and
//                  files, each with Extract and its parm Source (a name in the cabinet)
//   Registry       a key per characteristic (HKLM\... or HKCU\...) of parms with datatype
//                  string (REG_SZ) or integer (REG_DWORD)
// Anything else is refused by name. An install checks the whole cabinet and document
// before it writes anything; a write that fails puts back what it had changed.
//
// How to use it:
//  1) ServiceDocument() is what the package ships: the modules and the registry values
//     the services host and the service read, from the one settings table.
//  2) WriteCabinet(out, DocumentXml(doc), modules) writes the cabinet.
//  3) InstallCabinet(device, path, &summary, &error) installs one on a handset.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {
class Device;
}

namespace cab {

// What the services host needs under HKLM\Services\Talvorin to load the service.
inline constexpr char kServiceDll[] = "Talvorin.dll";
inline constexpr char kServicePrefix[] = "AP1";
inline constexpr DWORD kServiceIndex = 0;
// Late among the services the host starts: the radio layer and the shell come first.
inline constexpr DWORD kServiceOrder = 90;
inline constexpr char kKestraneDll[] = "Kestrane.dll";
inline constexpr char kDocumentName[] = "_setup.xml";
// A cabinet larger than this, or a file in one, is not a package for this handset.
inline constexpr uint32_t kMaxCabinetBytes = 64u << 20;

struct RegValue {
  std::string name;
  bool integer = false;  // datatype integer (REG_DWORD), else string (REG_SZ)
  std::string text;      // a string's text
  DWORD number = 0;      // an integer's value
};

struct RegKey {
  std::string path;  // as the document writes it: HKLM\Services\Talvorin
  std::vector<RegValue> values;
};

struct FileEntry {
  std::string folder;  // as the document writes it: %CE2%
  std::string name;    // Talvorin.dll
  std::string source;  // its name in the cabinet: TALVOR~1.001
};

struct Document {
  std::string app_name;
  std::string install_dir;           // %CE1%\Talvorin
  std::vector<std::string> folders;  // the FileOperation folders, in order, each with MakeDir
  std::vector<FileEntry> files;
  std::vector<RegKey> keys;
};

Document ServiceDocument();
std::string DocumentXml(const Document& doc);
// Reads a document as the installer does: false, with what it refuses and where, for one
// that is not well-formed XML or holds anything the installer does not know.
bool ParseDocument(const std::string& xml, Document* doc, std::string* error);

// The cabinet's files by name, as extracted; false with why for a cabinet that is not
// whole and sound.
bool ReadCabinet(const std::string& path, std::map<std::string, std::string>* files, std::string* error);
// The document and the files (name in the cabinet -> host path), compressed, with a fixed
// date so that the same inputs give the same bytes.
bool WriteCabinet(const std::string& path, const std::string& document,
                  const std::vector<std::pair<std::string, std::string>>& files, std::string* error);

// Installs the cabinet at host path on the device's files and registry; summary says
// what it put there. Runs on the device's driver.
bool InstallCabinet(sim::Device& device, const std::string& path, std::string* summary, std::string* error);

}  // namespace cab
