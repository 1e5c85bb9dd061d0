// The package: its provisioning document against the settings table and the services
// host, the cabinet the build writes as gcab lists it, and the installer on a handset,
// with every bad package refused and nothing written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "cab_install.h"
#include "device.h"
#include "files/files.h"
#include "registry/registry.h"
#include "session.h"
#include "settings.h"
#include "util/utf.h"

namespace package_test {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

const cab::RegKey* FindKey(const cab::Document& doc, const std::string& path) {
  for (const cab::RegKey& k : doc.keys)
    if (k.path == path) return &k;
  return nullptr;
}

const cab::RegValue* FindValue(const cab::RegKey& key, const std::string& name) {
  for (const cab::RegValue& v : key.values)
    if (v.name == name) return &v;
  return nullptr;
}

// ---------------------------------------------------------------- the document

struct Expected {
  std::string key, name;
  bool integer;
  std::string value;
};

// What the package must ship, written out from the table's rows here rather than through
// the packager's own expansion.
std::vector<Expected> FromTable() {
  std::vector<Expected> out;
  const std::string service = "HKLM\\" TALVORIN_SERVICE_KEY;
#define ROW(name, type, def, ...)                                                               \
  if (std::string(def) != "none")                                                               \
    out.push_back({service, #name, std::string(type) == "REG_DWORD", def});
  TALVORIN_SERVICE_VALUES(ROW)
#undef ROW
#define ROW(name, def, ...) out.push_back({service, #name, true, std::to_string(def)});
  TALVORIN_SETTINGS(ROW)
#undef ROW
#define ROW(name, type, def, ...) out.push_back({"HKCU\\" TALVORIN_USER_KEY, #name, std::string(type) == "REG_DWORD", def});
  TALVORIN_USER_VALUES(ROW)
#undef ROW
  return out;
}

TEST(PackageDocument, IsWellFormedAndHoldsEveryDefaultTheServiceReadsTypedAsItReadsThem) {
  cab::Document doc;
  std::string error;
  ASSERT_TRUE(cab::ParseDocument(cab::DocumentXml(cab::ServiceDocument()), &doc, &error)) << error;
  std::set<std::pair<std::string, std::string>> expected;
  for (const Expected& e : FromTable()) {
    SCOPED_TRACE(e.key + " " + e.name);
    const cab::RegKey* key = FindKey(doc, e.key);
    ASSERT_NE(key, nullptr);
    const cab::RegValue* v = FindValue(*key, e.name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->integer, e.integer);
    EXPECT_EQ(v->integer ? std::to_string(v->number) : v->text, e.value);
    expected.insert({e.key, e.name});
  }
  // Nothing the table does not name, but the host's own registration.
  const std::set<std::string> registration = {"Dll", "Prefix", "Index", "Order"};
  for (const cab::RegKey& k : doc.keys)
    for (const cab::RegValue& v : k.values)
      EXPECT_TRUE(expected.count({k.path, v.name}) || (k.path == "HKLM\\" TALVORIN_SERVICE_KEY &&
                                                        registration.count(v.name)))
          << k.path << " " << v.name;
  // A value whose default is none is not shipped: the service then logs nothing.
  EXPECT_EQ(FindValue(*FindKey(doc, "HKLM\\" TALVORIN_SERVICE_KEY), "Log"), nullptr);
}

TEST(PackageDocument, RegistersTheServiceAsTheDeviceProgramDoesAndTheHostRequires) {
  cab::Document doc;
  std::string error;
  ASSERT_TRUE(cab::ParseDocument(cab::DocumentXml(cab::ServiceDocument()), &doc, &error)) << error;
  const cab::RegKey* key = FindKey(doc, "HKLM\\Services\\Talvorin");
  ASSERT_NE(key, nullptr);
  sim::DeviceOptions options;
  options.default_registry = scenario::DefaultRegistry();
  sim::Device dev(options);
  for (const char* name : {"Dll", "Prefix", "Index"}) {
    SCOPED_TRACE(name);
    const cab::RegValue* v = FindValue(*key, name);
    ASSERT_NE(v, nullptr);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(dev.registry().GetValue(u"HKLM\\Services\\Talvorin", sim::FromUtf8(name), &type, &data));
    EXPECT_EQ(v->integer, type == REG_DWORD);
    if (v->integer) {
      ASSERT_EQ(data.size(), 4u);
      EXPECT_EQ(v->number, static_cast<DWORD>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24));
    } else {
      std::u16string text(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2);
      while (!text.empty() && text.back() == 0) text.pop_back();
      EXPECT_EQ(v->text, sim::ToUtf8(text));
    }
  }
  EXPECT_EQ(FindValue(*key, "Prefix")->text.size(), 3u);
  EXPECT_LE(FindValue(*key, "Index")->number, 9u);
  EXPECT_TRUE(FindValue(*key, "Order")->integer);
  // The Dll it names is a file the package puts in \Windows, where the loader looks.
  bool installed = false;
  for (const cab::FileEntry& f : doc.files)
    installed = installed || (f.folder == "%CE2%" && f.name == FindValue(*key, "Dll")->text);
  EXPECT_TRUE(installed);
}

// ---------------------------------------------------------------- the built cabinet

TEST(PackageCabinet, GcabListsTheDocumentAndBothModulesAsBuilt) {
  const std::string listing = Shell(std::string(TALVORIN_GCAB) + " -l '" + TALVORIN_SIM_CAB + "'");
  std::set<std::string> names;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) names.insert(line.substr(0, line.find(' ')));
  EXPECT_EQ(names, (std::set<std::string>{"_setup.xml", "TALVOR~1.001", "KESTRA~1.002"})) << listing;

  const fs::path dir = fs::temp_directory_path() / ("package-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Shell("cd '" + dir.string() + "' && " + TALVORIN_GCAB + " -x '" + TALVORIN_SIM_CAB + "'");
  EXPECT_EQ(ReadAll((dir / "_setup.xml").string()), cab::DocumentXml(cab::ServiceDocument()));
  EXPECT_EQ(ReadAll((dir / "TALVOR~1.001").string()), ReadAll(TALVORIN_SERVICE_MODULE));
  EXPECT_EQ(ReadAll((dir / "KESTRA~1.002").string()), ReadAll(TALVORIN_KESTRANE_MODULE));
  fs::remove_all(dir);
}

// ---------------------------------------------------------------- the installer

// What a handset holds: its registry as text and every file with its bytes.
std::string Snapshot(sim::Device& dev) {
  std::string out = dev.registry().ExportText();
  const fs::path root = dev.files().host_root();
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string line = fs::relative(e.path(), root).string();
    if (e.is_regular_file()) {
      // Its size and a digest: a failure then prints a line, not a module.
      const std::string bytes = ReadAll(e.path().string());
      uint64_t h = 0xcbf29ce484222325ull;
      for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
      line += " " + std::to_string(bytes.size()) + " bytes #" + std::to_string(h);
    }
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  for (const std::string& e : entries) out += "\n" + e;
  return out;
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("package-installer-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Cabinet(const std::string& document, const std::string& name = "bad.cab") {
    const std::string path = (dir_ / name).string();
    std::string error;
    EXPECT_TRUE(cab::WriteCabinet(path, document,
                                  {{"TALVOR~1.001", TALVORIN_SERVICE_MODULE}, {"KESTRA~1.002", TALVORIN_KESTRANE_MODULE}},
                                  &error))
        << error;
    return path;
  }

  fs::path dir_;
};

TEST_F(Installer, PutsTheModulesAndTheRegistryWhereTheDocumentSays) {
  sim::Device dev;
  std::string summary, error;
  ASSERT_TRUE(cab::InstallCabinet(dev, TALVORIN_SIM_CAB, &summary, &error)) << error;
  EXPECT_EQ(summary, "installed Talvorin: 2 files, 2 registry keys with 15 values");
  std::string host;
  DWORD code = 0;
  ASSERT_TRUE(dev.files().HostPath(u"\\Windows\\Talvorin.dll", &host, &code));
  EXPECT_EQ(ReadAll(host), ReadAll(TALVORIN_SERVICE_MODULE));
  ASSERT_TRUE(dev.files().HostPath(u"\\Windows\\Kestrane.dll", &host, &code));
  EXPECT_EQ(ReadAll(host), ReadAll(TALVORIN_KESTRANE_MODULE));
  DWORD attributes = 0;
  EXPECT_EQ(dev.files().Attributes(u"\\Program Files\\Talvorin", &attributes), 0u);
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(dev.registry().GetValue(u"HKLM\\Services\\Talvorin", u"InitDelay", &type, &data));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(data, (std::vector<BYTE>{0x88, 0x13, 0, 0}));
  ASSERT_TRUE(dev.registry().GetValue(u"HKCU\\ControlPanel\\TalvorinFunction\\CDMA", u"SyncSystemTime", &type, &data));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct BadDocument {
  const char* what;
  std::string from, to;  // in the good document
  const char* refusal;   // part of the error
};

// Each is refused by what it is, and the handset is left as it was.
TEST_F(Installer, RefusesABadDocumentNamingWhatItRefusesAndWritesNothing) {
  const std::string good = cab::DocumentXml(cab::ServiceDocument());
  const BadDocument cases[] = {
      {"not XML", "<wap-provisioningdoc>", "this is <not xml", "not well-formed XML"},
      {"unclosed", "</wap-provisioningdoc>", "", "not well-formed XML"},
      {"a file with ..", "\"Kestrane.dll\"", "\"..\\Kestrane.dll\"", "the file \"..\\Kestrane.dll\" leaves its folder"},
      {"a file with a drive", "\"Kestrane.dll\"", "\"C:Kestrane.dll\"", "leaves its folder"},
      {"a file with a path", "\"Kestrane.dll\"", "\"\\Windows\\Kestrane.dll\"", "leaves its folder"},
      {"a folder with ..", "type=\"%CE2%\"", "type=\"%CE2%\\..\\..\"", "leaves its folder"},
      {"an absolute folder", "type=\"%CE2%\"", "type=\"\\Windows\"", "leaves the folders the installer writes"},
      {"a folder on a drive", "type=\"%CE2%\"", "type=\"C:\\Windows\"", "leaves the folders the installer writes"},
      {"a source with ..", "TALVOR~1.001", "..\\TALVOR~1.001", "leaves the cabinet"},
      {"an unknown characteristic", "<characteristic type=\"Registry\">", "<characteristic type=\"Clock\">",
       "the characteristic \"Clock\" is not one the installer supports"},
      {"a file operation it lacks", "<characteristic type=\"MakeDir\"/>", "<characteristic type=\"Shortcut\"/>",
       "\"Shortcut\" is not one the installer supports"},
      {"an unknown Install parm", "name=\"NumShortcuts\"", "name=\"NumShortcut\"",
       "the Install parm \"NumShortcut\" is not one the installer supports"},
      {"a datatype it lacks", "value=\"5000\" datatype=\"integer\"", "value=\"5000\" datatype=\"binary\"",
       "the datatype \"binary\" of \"InitDelay\""},
      {"an integer that is not", "value=\"5000\"", "value=\"5 s\"", "\"InitDelay\" \"5 s\" is not an integer"},
      {"a count that is wrong", "name=\"NumFiles\" value=\"2\"", "name=\"NumFiles\" value=\"3\"", "NumFiles says 3"},
      {"a source not in it", "TALVOR~1.001", "TALVOR~1.009", "\"TALVOR~1.009\" for \"Talvorin.dll\" is not in"},
      {"a root it lacks", "HKCU\\ControlPanel", "HKCR\\ControlPanel", "is not under HKLM or HKCU"},
      {"another phase", "value=\"install\"/>", "value=\"uninstall\"/>", "only install is supported"},
      {"an entity declaration", "<wap-provisioningdoc>", "<!DOCTYPE x [<!ENTITY a \"b\">]><wap-provisioningdoc>",
       "document type declaration"},
  };
  for (const BadDocument& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Cabinet(Replaced(good, c.from, c.to));
    sim::Device dev;
    const std::string before = Snapshot(dev);
    std::string summary, error;
    EXPECT_FALSE(cab::InstallCabinet(dev, path, &summary, &error));
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_EQ(Snapshot(dev), before);
  }
}

void PutLe32(std::string* bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(v >> (8 * i));
}
uint32_t GetLe32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

TEST_F(Installer, RefusesABadCabinetAndWritesNothing) {
  const std::string good = ReadAll(TALVORIN_SIM_CAB);
  // The first file entry follows the header at coffFiles; its size is its first field.
  const size_t entry = GetLe32(good, 16);
  const size_t kestrane = good.find("KESTRA~1.002");
  ASSERT_NE(kestrane, std::string::npos);
  struct Case {
    const char* what;
    std::string bytes;
    const char* refusal;
  };
  std::string larger_file = good;  // the document's entry says more than its folder holds
  PutLe32(&larger_file, entry, GetLe32(good, entry) + 1000);
  std::string last_larger = good;  // the last file's entry runs past its folder's data
  const size_t last = kestrane - 16;
  PutLe32(&last_larger, last, GetLe32(good, last) + 1);
  std::string huge_file = good;
  PutLe32(&huge_file, entry, 0x7FFFFFFF);
  std::string escaping = good;
  escaping.replace(kestrane, 12, "..\\..\\x.dll\0", 12);
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "the cabinet is truncated"},
      {"truncated in its header", good.substr(0, 20), "not a cabinet"},
      {"longer than it says", good + std::string(100, 'x'), "more than the"},
      {"a file larger than the cabinet says", larger_file, "\"_setup.xml\" is larger than the cabinet says"},
      {"the last file larger than the cabinet says", last_larger, "\"KESTRA~1.002\" is larger than the cabinet says"},
      {"a file larger than the installer takes", huge_file, "more than the installer takes"},
      {"a name that leaves its folder", escaping, "leaves its folder"},
      {"not a cabinet", std::string(4000, 'M'), "not a cabinet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (dir_ / "bad.cab").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    sim::Device dev;
    const std::string before = Snapshot(dev);
    std::string summary, error;
    EXPECT_FALSE(cab::InstallCabinet(dev, path, &summary, &error));
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_EQ(Snapshot(dev), before);
  }
}

// A write the checks could not foresee fails after the files are in: they go again, and
// the values already set, so the handset is as it was.
TEST_F(Installer, AWriteThatFailsHalfWayPutsBackWhatItChanged) {
  const std::string long_name(300, 'N');
  const std::string document =
      Replaced(cab::DocumentXml(cab::ServiceDocument()), "name=\"EnableWriteNVReg\"", "name=\"" + long_name + "\"");
  const std::string path = Cabinet(document);
  sim::DeviceOptions options;
  options.default_registry = scenario::DefaultRegistry();  // a key that was there keeps its values
  sim::Device dev(options);
  std::string error;
  ASSERT_TRUE(dev.files().InstallContent(u"\\Windows\\Kestrane.dll", "the old sibling", &error)) << error;
  const std::string before = Snapshot(dev);
  std::string summary;
  EXPECT_FALSE(cab::InstallCabinet(dev, path, &summary, &error));
  EXPECT_NE(error.find("nothing of the package is left"), std::string::npos) << error;
  EXPECT_EQ(Snapshot(dev), before);
}

}  // namespace package_test

namespace package_test {

// ---------------------------------------------------------------- the device program

struct Played {
  int status;
  std::string output;
};

Played Play(const fs::path& dir, const std::string& script) {
  const fs::path file = dir / "play.scn";
  std::ofstream(file) << script;
  FILE* p = popen(("'" + std::string(TALVORIN_SIM_PROGRAM) + "' run '" + file.string() + "' 2>&1").c_str(), "r");
  Played played{-1, {}};
  if (!p) return played;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) played.output.append(buf, n);
  const int status = pclose(p);
  played.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return played;
}

// The boot after install reads the package's registration, not the device program's:
// a package that gives the service index 3 starts it as AP13:.
TEST_F(Installer, TheBootAfterInstallStartsTheServiceFromWhatThePackagePutThere) {
  Cabinet(Replaced(Replaced(cab::DocumentXml(cab::ServiceDocument()), "name=\"Index\" value=\"0\"",
                            "name=\"Index\" value=\"3\""),
                   "name=\"InitDelay\" value=\"5000\"", "name=\"InitDelay\" value=\"0\""),
          "index3.cab");
  const Played run = Play(dir_, "install \"index3.cab\"\nboot\nexpect loaded\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("service Talvorin started as AP13:"), std::string::npos) << run.output;
}

TEST_F(Installer, ARefusedInstallEndsThePlayWithWhyAndNothingWritten) {
  std::ofstream(dir_ / "cut.cab", std::ios::binary) << ReadAll(TALVORIN_SIM_CAB).substr(0, 1000);
  const Played run = Play(dir_, "install \"cut.cab\"\nboot\n");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("ERROR line 1: cannot install cut.cab: the cabinet is truncated"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("nothing was written"), std::string::npos) << run.output;
  // A name the script gets wrong is the script's mistake, found before the handset is on.
  const Played missing = Play(dir_, "install \"none.cab\"\n");
  EXPECT_EQ(missing.status, 2) << missing.output;
  EXPECT_NE(missing.output.find("install: cannot read"), std::string::npos) << missing.output;
}

}  // namespace package_test
