// A device and direct access to the host side of its files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device.h"
#include "files/files.h"

class DeviceFiles : public ::testing::Test {
 protected:
  std::string Host(const std::string& relative) { return dev_.files().host_root() + relative; }
  void PutHost(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(Host(relative)).parent_path());
    std::ofstream(Host(relative), std::ios::binary) << bytes;
  }
  std::string HostBytes(const std::string& relative) {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  HANDLE Open(const char16_t* path, DWORD access, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE,
              DWORD disposition = OPEN_EXISTING) {
    return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  std::string ReadAll(HANDLE h) {
    char buf[256];
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    return std::string(buf, n);
  }
  void Write(HANDLE h, const std::string& bytes) {
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    EXPECT_EQ(n, bytes.size());
  }

  sim::Device dev_;
};
