// talvorin-package: writes the service's cabinet, or its provisioning document alone.
//   talvorin-package OUT.cab TALVORIN.DLL KESTRANE.DLL
//   talvorin-package --document     (prints _setup.xml)
#include <cstdio>
#include <cstring>
#include <string>

#include "cab_install.h"

int main(int argc, char** argv) {
  const cab::Document doc = cab::ServiceDocument();
  if (argc == 2 && std::strcmp(argv[1], "--document") == 0) {
    std::fputs(cab::DocumentXml(doc).c_str(), stdout);
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: talvorin-package OUT.cab TALVORIN.DLL KESTRANE.DLL | --document\n");
    return 2;
  }
  // The document names each module's place in the cabinet; the arguments say where it is now.
  std::vector<std::pair<std::string, std::string>> files;
  for (const cab::FileEntry& f : doc.files) {
    const char* host = f.name == cab::kServiceDll ? argv[2] : f.name == cab::kKestraneDll ? argv[3] : nullptr;
    if (!host) {
      std::fprintf(stderr, "talvorin-package: no module given for %s\n", f.name.c_str());
      return 1;
    }
    files.push_back({f.source, host});
  }
  std::string error;
  if (!cab::WriteCabinet(argv[1], cab::DocumentXml(doc), files, &error)) {
    std::fprintf(stderr, "talvorin-package: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
