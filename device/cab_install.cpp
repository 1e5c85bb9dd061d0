#include "cab_install.h"

#include <expat.h>
#include <libgcab.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "device.h"
#include "files/files.h"
#include "registry/registry.h"
#include "settings.h"
#include "util/utf.h"

namespace cab {

namespace {

constexpr size_t kMaxDocumentBytes = 1u << 20;
constexpr size_t kMaxDepth = 16;

std::string Q(const std::string& s) { return "\"" + s + "\""; }

// ---------------------------------------------------------------- the document

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The short name a CE cabinet stores a file under: six letters of the name, ~1, and the
// file's number as the extension.
std::string ShortName(const std::string& name, int number) {
  std::string stem;
  for (char c : name) {
    if (c == '.') break;
    if (stem.size() < 6) stem += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  char ext[8];
  std::snprintf(ext, sizeof ext, ".%03d", number);
  return stem + "~1" + ext;
}

RegValue Integer(std::string name, DWORD n) { return {std::move(name), true, {}, n}; }
RegValue String(std::string name, std::string text) { return {std::move(name), false, std::move(text), 0}; }

// A framework value's default as the table writes it: "none" ships nothing.
void AddDefault(RegKey* key, const char* name, const char* type, const char* def) {
  if (std::strcmp(def, "none") == 0) return;
  if (std::strcmp(type, "REG_DWORD") == 0) {
    key->values.push_back(Integer(name, static_cast<DWORD>(std::stoul(def))));
  } else {
    key->values.push_back(String(name, def));
  }
}

}  // namespace

Document ServiceDocument() {
  Document doc;
  doc.app_name = "Talvorin";
  doc.install_dir = "%CE1%\\Talvorin";
  doc.folders = {"%CE2%"};
  doc.files = {{"%CE2%", kServiceDll, ShortName(kServiceDll, 1)}, {"%CE2%", kKestraneDll, ShortName(kKestraneDll, 2)}};

  RegKey service{"HKLM\\" TALVORIN_SERVICE_KEY, {}};
  service.values = {String("Dll", kServiceDll), String("Prefix", kServicePrefix), Integer("Index", kServiceIndex),
                    Integer("Order", kServiceOrder)};
#define TALVORIN_PACKAGE_DEFAULT(name, type, def, ...) AddDefault(&service, #name, type, def);
  TALVORIN_SERVICE_VALUES(TALVORIN_PACKAGE_DEFAULT)
#undef TALVORIN_PACKAGE_DEFAULT
#define TALVORIN_PACKAGE_SETTING(name, def, ...) service.values.push_back(Integer(#name, def));
  TALVORIN_SETTINGS(TALVORIN_PACKAGE_SETTING)
#undef TALVORIN_PACKAGE_SETTING
  doc.keys.push_back(std::move(service));

  RegKey user{"HKCU\\" TALVORIN_USER_KEY, {}};
#define TALVORIN_PACKAGE_DEFAULT(name, type, def, ...) AddDefault(&user, #name, type, def);
  TALVORIN_USER_VALUES(TALVORIN_PACKAGE_DEFAULT)
#undef TALVORIN_PACKAGE_DEFAULT
  doc.keys.push_back(std::move(user));
  return doc;
}

std::string DocumentXml(const Document& doc) {
  size_t values = 0;
  for (const RegKey& k : doc.keys) values += k.values.size();
  std::ostringstream x;
  auto parm = [&](const char* indent, const std::string& name, const std::string& value, const char* extra = "") {
    x << indent << "<parm name=\"" << Escape(name) << "\" value=\"" << Escape(value) << "\"" << extra << "/>\n";
  };
  x << "<wap-provisioningdoc>\n";
  x << "  <characteristic type=\"Install\">\n";
  parm("    ", "InstallPhase", "install");
  parm("    ", "AppName", doc.app_name);
  parm("    ", "InstallDir", doc.install_dir, " translation=\"install\"");
  parm("    ", "NumDirs", std::to_string(doc.folders.size()));
  parm("    ", "NumFiles", std::to_string(doc.files.size()));
  parm("    ", "NumRegKeys", std::to_string(doc.keys.size()));
  parm("    ", "NumRegVals", std::to_string(values));
  parm("    ", "NumShortcuts", "0");
  x << "  </characteristic>\n";
  x << "  <characteristic type=\"FileOperation\">\n";
  for (const std::string& folder : doc.folders) {
    x << "    <characteristic type=\"" << Escape(folder) << "\" translation=\"install\">\n";
    x << "      <characteristic type=\"MakeDir\"/>\n";
    for (const FileEntry& f : doc.files) {
      if (f.folder != folder) continue;
      x << "      <characteristic type=\"" << Escape(f.name) << "\" translation=\"install\">\n";
      x << "        <characteristic type=\"Extract\">\n";
      parm("          ", "Source", f.source);
      x << "        </characteristic>\n";
      x << "      </characteristic>\n";
    }
    x << "    </characteristic>\n";
  }
  x << "  </characteristic>\n";
  x << "  <characteristic type=\"Registry\">\n";
  for (const RegKey& k : doc.keys) {
    x << "    <characteristic type=\"" << Escape(k.path) << "\">\n";
    for (const RegValue& v : k.values)
      parm("      ", v.name, v.integer ? std::to_string(v.number) : v.text,
           v.integer ? " datatype=\"integer\"" : " datatype=\"string\"");
    x << "    </characteristic>\n";
  }
  x << "  </characteristic>\n";
  x << "</wap-provisioningdoc>\n";
  return x.str();
}

// ---------------------------------------------------------------- reading the document

namespace {

struct Element {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::vector<std::unique_ptr<Element>> children;
  int line = 0;
};

struct ParseState {
  XML_Parser parser = nullptr;
  std::unique_ptr<Element> root;
  std::vector<Element*> open;
  std::string error;
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* st = static_cast<ParseState*>(data);
  if (!st->error.empty()) return;
  auto e = std::make_unique<Element>();
  e->name = name;
  e->line = static_cast<int>(XML_GetCurrentLineNumber(st->parser));
  for (int i = 0; attrs[i]; i += 2) e->attrs[attrs[i]] = attrs[i + 1];
  Element* raw = e.get();
  if (st->open.size() >= kMaxDepth) {
    st->error = "line " + std::to_string(e->line) + ": characteristics nested deeper than the installer goes";
    XML_StopParser(st->parser, XML_FALSE);
    return;
  }
  if (st->open.empty()) {
    st->root = std::move(e);
  } else {
    st->open.back()->children.push_back(std::move(e));
  }
  st->open.push_back(raw);
}

void OnEnd(void* data, const XML_Char*) {
  auto* st = static_cast<ParseState*>(data);
  if (!st->open.empty()) st->open.pop_back();
}

void OnText(void* data, const XML_Char* s, int len) {
  auto* st = static_cast<ParseState*>(data);
  for (int i = 0; i < len; ++i) {
    if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n') continue;
    if (st->error.empty() && !st->open.empty())
      st->error = "line " + std::to_string(XML_GetCurrentLineNumber(st->parser)) + ": text inside <" +
                  st->open.back()->name + ">, where the installer takes only characteristics and parms";
    XML_StopParser(st->parser, XML_FALSE);
    return;
  }
}

// A document may not define entities: the installer reads what it says, nothing expanded.
void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* st = static_cast<ParseState*>(data);
  st->error = "a document type declaration, which the installer does not take";
  XML_StopParser(st->parser, XML_FALSE);
}

std::string Where(const Element& e) { return "line " + std::to_string(e.line) + ": "; }

std::string Type(const Element& e) {
  auto it = e.attrs.find("type");
  return it == e.attrs.end() ? std::string() : it->second;
}

bool CheckAttrs(const Element& e, std::initializer_list<const char*> allowed, std::string* error) {
  for (const auto& [name, value] : e.attrs) {
    bool ok = false;
    for (const char* a : allowed) ok = ok || name == a;
    if (name == "translation" && value != "install" && value != "filesystem") {
      *error = Where(e) + "translation " + Q(value) + " is not one the installer knows (install, filesystem)";
      return false;
    }
    if (!ok) {
      *error = Where(e) + "<" + e.name + "> has an attribute " + Q(name) + " the installer does not know";
      return false;
    }
  }
  return true;
}

bool ExpectCharacteristic(const Element& e, std::string* error) {
  if (e.name != "characteristic") {
    *error = Where(e) + "<" + e.name + "> where the installer expects a characteristic";
    return false;
  }
  if (!CheckAttrs(e, {"type", "translation"}, error)) return false;
  if (Type(e).empty()) {
    *error = Where(e) + "a characteristic without a type";
    return false;
  }
  return true;
}

bool ExpectParm(const Element& e, std::string* error) {
  if (e.name != "parm") {
    *error = Where(e) + "<" + e.name + "> where the installer expects a parm";
    return false;
  }
  if (!CheckAttrs(e, {"name", "value", "datatype", "translation"}, error)) return false;
  if (!e.attrs.count("name") || !e.attrs.count("value")) {
    *error = Where(e) + "a parm needs a name and a value";
    return false;
  }
  if (!e.children.empty()) {
    *error = Where(e) + "a parm holds nothing";
    return false;
  }
  return true;
}

bool Number(const std::string& text, DWORD* out) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > 0xFFFFFFFFull) return false;
  *out = static_cast<DWORD>(n);
  return true;
}

// A name the installer writes below its folder: never a path of its own.
bool PlainName(const std::string& name) {
  if (name.empty() || name.size() >= MAX_PATH) return false;
  if (name.find_first_of("\\/:<>\"|?*") != std::string::npos) return false;
  if (name.find_first_not_of('.') == std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 0x20) return false;
  return true;
}

}  // namespace

bool ParseDocument(const std::string& xml, Document* doc, std::string* error) {
  *doc = Document{};
  if (xml.size() > kMaxDocumentBytes) {
    *error = "the provisioning document is larger than the installer reads (" + std::to_string(kMaxDocumentBytes) +
             " bytes)";
    return false;
  }
  ParseState st;
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"),
                                                                                   XML_ParserFree);
  if (!parser) {
    *error = "cannot make an XML parser";
    return false;
  }
  st.parser = parser.get();
  XML_SetUserData(st.parser, &st);
  XML_SetElementHandler(st.parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(st.parser, OnText);
  XML_SetStartDoctypeDeclHandler(st.parser, OnDoctype);
  if (XML_Parse(st.parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
    if (st.error.empty())
      st.error = "line " + std::to_string(XML_GetCurrentLineNumber(st.parser)) + ": " +
                 XML_ErrorString(XML_GetErrorCode(st.parser));
    *error = "the provisioning document is not well-formed XML: " + st.error;
    return false;
  }
  if (!st.error.empty()) {
    *error = "the provisioning document: " + st.error;
    return false;
  }
  const Element& root = *st.root;
  auto fail = [&](const std::string& why) {
    *error = "the provisioning document: " + why;
    return false;
  };
  if (root.name != "wap-provisioningdoc") return fail(Where(root) + "<" + root.name + "> is not a wap-provisioningdoc");
  if (!root.attrs.empty()) return fail(Where(root) + "the wap-provisioningdoc takes no attribute");

  std::map<std::string, DWORD> counts;
  bool have_install = false;
  std::string err;
  size_t dirs = 0;
  for (const auto& top : root.children) {
    if (!ExpectCharacteristic(*top, &err)) return fail(err);
    const std::string type = Type(*top);
    if (type == "Install") {
      if (have_install) return fail(Where(*top) + "a second Install characteristic");
      have_install = true;
      for (const auto& p : top->children) {
        if (!ExpectParm(*p, &err)) return fail(err);
        const std::string& name = p->attrs.at("name");
        const std::string& value = p->attrs.at("value");
        if (name == "InstallPhase") {
          if (value != "install") return fail(Where(*p) + "InstallPhase " + Q(value) + ": only install is supported");
        } else if (name == "AppName") {
          doc->app_name = value;
        } else if (name == "InstallDir") {
          doc->install_dir = value;
        } else if (name == "NumDirs" || name == "NumFiles" || name == "NumRegKeys" || name == "NumRegVals" ||
                   name == "NumShortcuts") {
          DWORD n = 0;
          if (!Number(value, &n)) return fail(Where(*p) + name + " " + Q(value) + " is not a count");
          counts[name] = n;
        } else {
          return fail(Where(*p) + "the Install parm " + Q(name) + " is not one the installer supports");
        }
      }
    } else if (type == "FileOperation") {
      for (const auto& folder : top->children) {
        if (!ExpectCharacteristic(*folder, &err)) return fail(err);
        const std::string path = Type(*folder);
        doc->folders.push_back(path);
        for (const auto& item : folder->children) {
          if (!ExpectCharacteristic(*item, &err)) return fail(err);
          const std::string what = Type(*item);
          if (what == "MakeDir") {
            if (!item->children.empty()) return fail(Where(*item) + "MakeDir holds nothing");
            ++dirs;
            continue;
          }
          if (what == "Copy" || what == "Delete" || what == "Rename" || what == "Shortcut")
            return fail(Where(*item) + "the FileOperation characteristic " + Q(what) +
                        " is not one the installer supports (MakeDir and files with Extract)");
          if (!PlainName(what)) return fail(Where(*item) + "the file " + Q(what) + " leaves its folder " + Q(path));
          if (item->children.size() != 1) return fail(Where(*item) + "the file " + Q(what) + " needs one Extract");
          const Element& extract = *item->children[0];
          if (!ExpectCharacteristic(extract, &err)) return fail(err);
          if (Type(extract) != "Extract")
            return fail(Where(extract) + "the file characteristic " + Q(Type(extract)) +
                        " is not one the installer supports (Extract)");
          std::optional<std::string> source;
          for (const auto& p : extract.children) {
            if (!ExpectParm(*p, &err)) return fail(err);
            if (p->attrs.at("name") != "Source")
              return fail(Where(*p) + "the Extract parm " + Q(p->attrs.at("name")) +
                          " is not one the installer supports (Source)");
            source = p->attrs.at("value");
          }
          if (!source) return fail(Where(extract) + "Extract for " + Q(what) + " names no Source");
          if (!PlainName(*source)) return fail(Where(extract) + "the Source " + Q(*source) + " leaves the cabinet");
          doc->files.push_back({path, what, *source});
        }
      }
    } else if (type == "Registry") {
      for (const auto& key : top->children) {
        if (!ExpectCharacteristic(*key, &err)) return fail(err);
        RegKey k{Type(*key), {}};
        for (const auto& p : key->children) {
          if (p->name == "characteristic")
            return fail(Where(*p) + "a key inside " + Q(k.path) + ": the installer takes each key by its full path");
          if (!ExpectParm(*p, &err)) return fail(err);
          RegValue v;
          v.name = p->attrs.at("name");
          const std::string& value = p->attrs.at("value");
          auto dt = p->attrs.find("datatype");
          const std::string datatype = dt == p->attrs.end() ? "string" : dt->second;
          if (datatype == "integer") {
            v.integer = true;
            if (!Number(value, &v.number))
              return fail(Where(*p) + Q(v.name) + " " + Q(value) + " is not an integer of 32 bits");
          } else if (datatype == "string") {
            v.text = value;
          } else {
            return fail(Where(*p) + "the datatype " + Q(datatype) + " of " + Q(v.name) +
                        " is not one the installer supports (string, integer)");
          }
          k.values.push_back(std::move(v));
        }
        doc->keys.push_back(std::move(k));
      }
    } else {
      return fail(Where(*top) + "the characteristic " + Q(type) +
                  " is not one the installer supports (Install, FileOperation, Registry)");
    }
  }
  if (!have_install) return fail("no Install characteristic");
  size_t values = 0;
  for (const RegKey& k : doc->keys) values += k.values.size();
  const std::pair<const char*, size_t> held[] = {{"NumDirs", dirs},
                                                 {"NumFiles", doc->files.size()},
                                                 {"NumRegKeys", doc->keys.size()},
                                                 {"NumRegVals", values},
                                                 {"NumShortcuts", 0}};
  for (const auto& [name, n] : held) {
    auto it = counts.find(name);
    if (it == counts.end()) return fail("the Install characteristic lacks " + std::string(name));
    if (it->second != n)
      return fail(std::string(name) + " says " + std::to_string(it->second) + ", the document holds " +
                  std::to_string(n));
  }
  return true;
}

// ---------------------------------------------------------------- the cabinet

namespace {

template <class T>
struct GUnref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

struct ErrorGuard {
  GError* e = nullptr;
  ~ErrorGuard() {
    if (e) g_error_free(e);
  }
  std::string text() const { return e ? e->message : "unknown error"; }
};

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// What libgcab leaves to its reader: the cabinet's length against its header, and each
// file's entry (a plain name, a size within reason).
bool CheckHeader(const std::string& bytes, std::map<std::string, uint32_t>* sizes, std::string* error) {
  constexpr size_t kHeader = 36;
  if (bytes.size() < kHeader || bytes.compare(0, 4, "MSCF") != 0) {
    *error = "not a cabinet (no MSCF header)";
    return false;
  }
  const uint32_t said = Le32(bytes, 8);
  if (bytes.size() < said) {
    *error = "the cabinet is truncated: its header says " + std::to_string(said) + " bytes, the file holds " +
             std::to_string(bytes.size());
    return false;
  }
  if (bytes.size() > said) {
    *error = "the file holds " + std::to_string(bytes.size()) + " bytes, more than the " + std::to_string(said) +
             " its cabinet header says";
    return false;
  }
  const uint16_t flags = Le16(bytes, 30);
  if (flags & 0x3) {
    *error = "a cabinet of a set (with a previous or next one), which the installer does not support";
    return false;
  }
  // Each folder's data, as its blocks say, and where each file lies in it.
  const uint16_t folder_count = Le16(bytes, 26);
  size_t folder_at = kHeader;
  size_t folder_reserve = 0, data_reserve = 0;
  if (flags & 0x4) {
    folder_reserve = static_cast<unsigned char>(bytes[kHeader + 2]);
    data_reserve = static_cast<unsigned char>(bytes[kHeader + 3]);
    folder_at += 4 + Le16(bytes, kHeader);
  }
  std::vector<uint64_t> folder_bytes;
  for (uint16_t f = 0; f < folder_count; ++f, folder_at += 8 + folder_reserve) {
    if (folder_at + 8 > bytes.size()) {
      *error = "the cabinet's folders run past its end";
      return false;
    }
    size_t block = Le32(bytes, folder_at);
    const uint16_t blocks = Le16(bytes, folder_at + 4);
    uint64_t total = 0;
    for (uint16_t b = 0; b < blocks; ++b) {
      if (block + 8 + data_reserve > bytes.size()) {
        *error = "the cabinet is truncated: a data block runs past its end";
        return false;
      }
      total += Le16(bytes, block + 6);
      block += 8 + data_reserve + Le16(bytes, block + 4);
    }
    folder_bytes.push_back(total);
  }
  std::vector<uint64_t> folder_end(folder_count, 0);
  std::vector<std::string> folder_last(folder_count);
  size_t at = Le32(bytes, 16);
  const uint16_t count = Le16(bytes, 28);
  for (uint16_t i = 0; i < count; ++i) {
    if (at + 16 >= bytes.size()) {
      *error = "the cabinet's file entries run past its end";
      return false;
    }
    const uint32_t size = Le32(bytes, at);
    const size_t name_at = at + 16;
    const size_t end = bytes.find('\0', name_at);
    if (end == std::string::npos) {
      *error = "the cabinet's file entries run past its end";
      return false;
    }
    std::string name = bytes.substr(name_at, end - name_at);
    if (!PlainName(name)) {
      *error = "the cabinet's file " + Q(name) + " leaves its folder";
      return false;
    }
    if (size > kMaxCabinetBytes) {
      *error = "the cabinet's file " + Q(name) + " says " + std::to_string(size) + " bytes, more than the installer takes";
      return false;
    }
    const uint32_t offset = Le32(bytes, at + 4);
    const uint16_t folder = Le16(bytes, at + 8);
    if (folder >= folder_count) {
      *error = "the cabinet's file " + Q(name) + " is in a folder the cabinet does not have";
      return false;
    }
    if (offset < folder_end[folder]) {
      *error = "the cabinet's file " + Q(folder_last[folder]) + " is larger than the cabinet says: it runs into " +
               Q(name);
      return false;
    }
    if (offset > folder_end[folder]) {
      *error = "the cabinet's file " + Q(name) + " does not start where the one before it ends";
      return false;
    }
    if (offset + static_cast<uint64_t>(size) > folder_bytes[folder]) {
      *error = "the cabinet's file " + Q(name) + " is larger than the cabinet says: its " + std::to_string(size) +
               " bytes run past its folder's " + std::to_string(folder_bytes[folder]);
      return false;
    }
    folder_end[folder] = offset + static_cast<uint64_t>(size);
    folder_last[folder] = name;
    if (!sizes->emplace(name, size).second) {
      *error = "the cabinet holds " + Q(name) + " twice";
      return false;
    }
    at = end + 1;
  }
  for (uint16_t f = 0; f < folder_count; ++f) {
    if (folder_end[f] != folder_bytes[f]) {
      *error = "the cabinet's folder " + std::to_string(f) + " holds " + std::to_string(folder_bytes[f]) +
               " bytes, its files " + std::to_string(folder_end[f]);
      return false;
    }
  }
  return true;
}

}  // namespace

bool ReadCabinet(const std::string& path, std::map<std::string, std::string>* files, std::string* error) {
  files->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  const auto length = static_cast<uint64_t>(in.tellg());
  if (length > kMaxCabinetBytes) {
    *error = "the cabinet is larger than the installer takes (" + std::to_string(kMaxCabinetBytes) + " bytes)";
    return false;
  }
  in.seekg(0);
  std::string bytes(static_cast<size_t>(length), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::map<std::string, uint32_t> sizes;
  if (!CheckHeader(bytes, &sizes, error)) return false;

  GPtr<GCabCabinet> cabinet(gcab_cabinet_new());
  GBytes* blob = g_bytes_new(bytes.data(), bytes.size());
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(blob));
  g_bytes_unref(blob);
  ErrorGuard ge;
  if (!gcab_cabinet_load(cabinet.get(), stream.get(), nullptr, &ge.e)) {
    *error = "the cabinet cannot be read: " + ge.text();
    return false;
  }
  // Into memory: nothing reaches a folder before the whole cabinet has been read.
  if (!gcab_cabinet_extract(cabinet.get(), nullptr, nullptr, nullptr, nullptr, nullptr, &ge.e)) {
    *error = "the cabinet cannot be extracted: " + ge.text();
    return false;
  }
  GPtrArray* folders = gcab_cabinet_get_folders(cabinet.get());
  for (guint i = 0; i < folders->len; ++i) {
    GSList* list = gcab_folder_get_files(static_cast<GCabFolder*>(g_ptr_array_index(folders, i)));
    bool ok = true;
    for (GSList* l = list; l && ok; l = l->next) {
      auto* file = static_cast<GCabFile*>(l->data);
      const std::string name = gcab_file_get_name(file);
      GBytes* data = gcab_file_get_bytes(file);
      gsize n = 0;
      const char* p = data ? static_cast<const char*>(g_bytes_get_data(data, &n)) : nullptr;
      auto said = sizes.find(name);
      if (said == sizes.end() || !p || n != said->second) {
        *error = "the cabinet's file " + Q(name) + " is not the " +
                 (said == sizes.end() ? std::string("size") : std::to_string(said->second) + " bytes") +
                 " its entry says";
        ok = false;
        break;
      }
      (*files)[name] = std::string(p, n);
    }
    g_slist_free(list);
    if (!ok) return false;
  }
  if (files->size() != sizes.size()) {
    *error = "the cabinet's folders do not hold every file its entries name";
    return false;
  }
  return true;
}

bool WriteCabinet(const std::string& path, const std::string& document,
                  const std::vector<std::pair<std::string, std::string>>& inputs, std::string* error) {
  GPtr<GCabCabinet> cabinet(gcab_cabinet_new());
  GCabFolder* folder = gcab_folder_new(GCAB_COMPRESSION_MSZIP);
  ErrorGuard ge;
  // One date for every file (the service's own epoch, not the build's), so that a build
  // gives the same bytes each time.
  GDateTime* when = g_date_time_new_utc(2026, 12, 22, 9, 0, 0);
  auto add = [&](const std::string& name, const std::string& content) {
    GBytes* bytes = g_bytes_new(content.data(), content.size());
    GCabFile* file = gcab_file_new_with_bytes(name.c_str(), bytes);
    g_bytes_unref(bytes);
    gcab_file_set_date_time(file, when);
    const bool ok = gcab_folder_add_file(folder, file, FALSE, nullptr, &ge.e);
    g_object_unref(file);
    return ok;
  };
  bool ok = add(kDocumentName, document);
  for (const auto& [name, host] : inputs) {
    if (!ok) break;
    std::ifstream in(host, std::ios::binary);
    if (!in) {
      *error = "cannot read " + host;
      ok = false;
      break;
    }
    std::ostringstream content;
    content << in.rdbuf();
    ok = add(name, content.str());
  }
  g_date_time_unref(when);
  if (ok) ok = gcab_cabinet_add_folder(cabinet.get(), folder, &ge.e);
  g_object_unref(folder);
  if (!ok) {
    if (error->empty()) *error = "cannot make the cabinet: " + ge.text();
    return false;
  }
  GPtr<GFile> out(g_file_new_for_path(path.c_str()));
  GPtr<GFileOutputStream> stream(
      g_file_replace(out.get(), nullptr, FALSE, G_FILE_CREATE_REPLACE_DESTINATION, nullptr, &ge.e));
  if (!stream) {
    *error = "cannot write " + path + ": " + ge.text();
    return false;
  }
  if (!gcab_cabinet_write_simple(cabinet.get(), G_OUTPUT_STREAM(stream.get()), nullptr, nullptr, nullptr, &ge.e) ||
      !g_output_stream_close(G_OUTPUT_STREAM(stream.get()), nullptr, &ge.e)) {
    *error = "cannot write " + path + ": " + ge.text();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- installing

namespace {

// A folder of the document on the device: a known one, then plain names.
bool DeviceFolder(const std::string& text, const std::string& install_dir, std::u16string* out, std::string* error,
                  int depth = 0) {
  static const std::pair<const char*, const char*> kFolders[] = {{"%CE1%", "\\Program Files"}, {"%CE2%", "\\Windows"}};
  std::string rest;
  std::u16string base;
  bool known = false;
  for (const auto& [macro, folder] : kFolders) {
    if (text.compare(0, std::strlen(macro), macro) == 0) {
      base = sim::FromUtf8(folder);
      rest = text.substr(std::strlen(macro));
      known = true;
    }
  }
  constexpr char kInstallDir[] = "%InstallDir%";
  if (!known && depth == 0 && text.compare(0, sizeof kInstallDir - 1, kInstallDir) == 0) {
    if (!DeviceFolder(install_dir, install_dir, &base, error, 1)) return false;
    rest = text.substr(sizeof kInstallDir - 1);
    known = true;
  }
  if (!known) {
    *error = "the folder " + Q(text) + " leaves the folders the installer writes (%CE1%, %CE2%, %InstallDir%)";
    return false;
  }
  size_t at = 0;
  while (at < rest.size()) {
    if (rest[at] != '\\') {
      *error = "the folder " + Q(text) + " is not a known folder followed by names";
      return false;
    }
    size_t end = rest.find('\\', at + 1);
    if (end == std::string::npos) end = rest.size();
    const std::string name = rest.substr(at + 1, end - at - 1);
    if (!PlainName(name)) {
      *error = "the folder " + Q(text) + " leaves its folder";
      return false;
    }
    base += u'\\';
    base += sim::FromUtf8(name);
    at = end;
  }
  *out = base;
  return true;
}

struct KeyName {
  HKEY root;
  std::u16string sub;
  std::u16string full;
};

bool ParseKeyName(const std::string& text, KeyName* out, std::string* error) {
  const size_t slash = text.find('\\');
  const std::string root = text.substr(0, slash);
  if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
    out->root = HKEY_LOCAL_MACHINE;
  } else if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
    out->root = HKEY_CURRENT_USER;
  } else {
    *error = "the registry key " + Q(text) + " is not under HKLM or HKCU";
    return false;
  }
  out->sub = slash == std::string::npos ? std::u16string() : sim::FromUtf8(text.substr(slash + 1));
  if (out->sub.empty() || out->sub.back() == u'\\' || out->sub.find(u"\\\\") != std::u16string::npos) {
    *error = "the registry key " + Q(text) + " has an empty name in it";
    return false;
  }
  out->full = sim::FromUtf8(text);
  return true;
}

std::vector<BYTE> ValueBytes(const RegValue& v) {
  std::vector<BYTE> data;
  if (v.integer) {
    for (int b = 0; b < 4; ++b) data.push_back(static_cast<BYTE>(v.number >> (8 * b)));
    return data;
  }
  for (char16_t c : sim::FromUtf8(v.text)) {
    data.push_back(static_cast<BYTE>(c & 0xFF));
    data.push_back(static_cast<BYTE>(c >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

std::optional<std::string> ReadHost(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool InstallCabinet(sim::Device& device, const std::string& path, std::string* summary, std::string* error) {
  std::map<std::string, std::string> contents;
  if (!ReadCabinet(path, &contents, error)) return false;
  auto doc_it = contents.find(kDocumentName);
  if (doc_it == contents.end()) {
    *error = "the cabinet holds no " + std::string(kDocumentName);
    return false;
  }
  Document doc;
  if (!ParseDocument(doc_it->second, &doc, error)) return false;

  // Everything is checked and placed before the first write.
  sim::FileSystem& fs = device.files();
  std::vector<std::u16string> folders;
  if (!doc.install_dir.empty()) {
    std::u16string dir;
    if (!DeviceFolder(doc.install_dir, doc.install_dir, &dir, error)) return false;
    folders.push_back(dir);
  }
  for (const std::string& f : doc.folders) {
    std::u16string dir;
    if (!DeviceFolder(f, doc.install_dir, &dir, error)) return false;
    folders.push_back(dir);
  }
  struct Placed {
    std::u16string ce_path;
    const std::string* bytes;
  };
  std::vector<Placed> placed;
  std::set<std::u16string> targets;
  for (const FileEntry& f : doc.files) {
    std::u16string dir;
    if (!DeviceFolder(f.folder, doc.install_dir, &dir, error)) return false;
    auto it = contents.find(f.source);
    if (it == contents.end() || f.source == kDocumentName) {
      *error = "the document's Source " + Q(f.source) + " for " + Q(f.name) + " is not in the cabinet";
      return false;
    }
    Placed p{dir + u"\\" + sim::FromUtf8(f.name), &it->second};
    sim::ResolvedPath r;
    DWORD code = 0;
    if (!fs.Resolve(p.ce_path, &r, &code)) {
      *error = "the file " + sim::Quoted(p.ce_path) + " cannot be named on the device (error " + std::to_string(code) +
               ")";
      return false;
    }
    if (r.is_dir) {
      *error = sim::Quoted(p.ce_path) + " is a folder on the device";
      return false;
    }
    if (!targets.insert(sim::Folded(p.ce_path)).second) {
      *error = "the document installs " + sim::Quoted(p.ce_path) + " twice";
      return false;
    }
    placed.push_back(p);
  }
  std::vector<std::pair<KeyName, const RegValue*>> values;
  for (const RegKey& k : doc.keys) {
    KeyName key;
    if (!ParseKeyName(k.path, &key, error)) return false;
    for (const RegValue& v : k.values) {
      if (v.name.empty() || ValueBytes(v).size() > sim::Registry::kMaxDataBytes) {
        *error = "the registry value " + Q(v.name) + " of " + Q(k.path) + " is not one the registry can hold";
        return false;
      }
      values.push_back({key, &v});
    }
  }

  // What was there before, to put back should a write fail half-way.
  struct OldFile {
    std::u16string ce_path;
    std::optional<std::string> bytes;
  };
  struct OldValue {
    std::u16string key, name;
    bool key_existed;
    std::u16string created;  // the outermost key this write makes, or empty
    bool existed;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::vector<OldFile> old_files;
  std::vector<OldValue> old_values;
  std::vector<std::u16string> made_folders;
  sim::Registry& reg = device.registry();
  auto undo = [&] {
    for (auto it = old_values.rbegin(); it != old_values.rend(); ++it) {
      std::string ignored;
      if (it->existed) {
        reg.PutValue(it->key, it->name, it->type, it->data, &ignored);
      } else if (!it->created.empty()) {
        // The key was new: it goes from the first name that was not there, with every
        // value in it (all this install's).
        KeyName kn;
        if (ParseKeyName(sim::ToUtf8(it->created), &kn, &ignored)) RegDeleteKeyW(kn.root, kn.sub.c_str());
      } else if (it->key_existed) {
        KeyName kn;
        HKEY h = nullptr;
        if (ParseKeyName(sim::ToUtf8(it->key), &kn, &ignored) &&
            RegOpenKeyExW(kn.root, kn.sub.c_str(), 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS) {
          RegDeleteValueW(h, it->name.c_str());
          RegCloseKey(h);
        }
      }
    }
    for (auto it = old_files.rbegin(); it != old_files.rend(); ++it) {
      std::string ignored;
      std::u16string done;
      if (it->bytes) {
        fs.InstallContent(it->ce_path, *it->bytes, &ignored);
      } else {
        fs.Delete(it->ce_path, &done);
      }
    }
    for (auto it = made_folders.rbegin(); it != made_folders.rend(); ++it) {
      std::u16string done;
      fs.RemoveFolder(*it, &done);
    }
  };

  for (const std::u16string& dir : folders) {
    // Each folder on the way, as MakeDir makes it.
    std::u16string prefix;
    size_t at = 0;
    while (at < dir.size()) {
      size_t end = dir.find(u'\\', at + 1);
      if (end == std::u16string::npos) end = dir.size();
      prefix = dir.substr(0, end);
      at = end;
      sim::ResolvedPath r;
      DWORD code = 0;
      if (!fs.Resolve(prefix, &r, &code)) {
        undo();
        *error = "cannot name the folder " + sim::Quoted(prefix) + " (error " + std::to_string(code) + ")";
        return false;
      }
      if (r.exists && r.is_dir) continue;
      std::u16string done;
      const DWORD rc = fs.MakeFolder(prefix, &done);
      if (rc != 0) {
        undo();
        *error = "cannot make the folder " + sim::Quoted(prefix) + " (error " + std::to_string(rc) + ")";
        return false;
      }
      made_folders.push_back(prefix);
    }
  }
  for (const Placed& p : placed) {
    std::string host;
    DWORD code = 0;
    OldFile old{p.ce_path, std::nullopt};
    if (fs.HostPath(p.ce_path, &host, &code)) old.bytes = ReadHost(host);
    old_files.push_back(old);
    std::string why;
    if (!fs.InstallContent(p.ce_path, *p.bytes, &why)) {
      undo();
      *error = "cannot install " + sim::Quoted(p.ce_path) + ": " + why + "; nothing of the package is left";
      return false;
    }
  }
  for (const auto& [key, v] : values) {
    OldValue old{key.full, sim::FromUtf8(v->name), reg.KeyExists(key.full), {}, false, 0, {}};
    old.existed = reg.GetValue(key.full, old.name, &old.type, &old.data);
    for (size_t at = key.full.find(u'\\'); !old.key_existed && at != std::u16string::npos;
         at = key.full.find(u'\\', at + 1)) {
      const size_t end = key.full.find(u'\\', at + 1);
      const std::u16string prefix = key.full.substr(0, end);
      if (!reg.KeyExists(prefix)) {
        old.created = prefix;
        break;
      }
    }
    old_values.push_back(old);
    std::string why;
    if (!reg.PutValue(key.full, old.name, v->integer ? REG_DWORD : REG_SZ, ValueBytes(*v), &why)) {
      undo();
      *error = "cannot set " + sim::ToUtf8(key.full) + " " + Q(v->name) + ": " + why + "; nothing of the package is left";
      return false;
    }
  }
  for (const Placed& p : placed)
    device.trace().Add("files", "install.file",
                       "installed " + sim::Quoted(p.ce_path) + " (" + std::to_string(p.bytes->size()) + " bytes)",
                       {{"path", sim::ToUtf8(p.ce_path)}});
  *summary = "installed " + doc.app_name + ": " + std::to_string(placed.size()) + " file" +
             (placed.size() == 1 ? "" : "s") + ", " + std::to_string(doc.keys.size()) + " registry key" +
             (doc.keys.size() == 1 ? "" : "s") + " with " + std::to_string(values.size()) + " value" +
             (values.size() == 1 ? "" : "s");
  return true;
}

}  // namespace cab
