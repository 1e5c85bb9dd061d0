// Headless Chromium as a child process: the page goes to a temporary folder, the
// screenshot comes back to one file there, and only then replaces the one asked for.
#include "screen_picture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace scenario {

namespace {

namespace fs = std::filesystem;

std::string FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + program;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

// The last lines of what Chromium printed, for a failure's message.
std::string Tail(const fs::path& log) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line.find("dbus") == std::string::npos) lines.push_back(line);
  std::string out;
  for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) out += "\n  " + lines[i];
  return out;
}

// A temporary folder that goes with its contents.
struct TempDir {
  fs::path path;
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

bool RenderPicture(const std::string& page, SIZE size, const std::string& png_path, std::string* error) {
  const std::string chromium = FindOnPath("chromium");
  if (chromium.empty()) {
    *error =
        "chromium is not installed (no `chromium` on PATH): install the Debian package chromium "
        "(scripts/bootstrap chromium)";
    return false;
  }
  std::string tmpl = (fs::temp_directory_path() / "talvorin-screen-XXXXXX").string();
  TempDir dir;
  if (!mkdtemp(tmpl.data())) {
    *error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  dir.path = tmpl;
  const fs::path html = dir.path / "screen.html", shot = dir.path / "screen.png", log = dir.path / "chromium.log";
  {
    std::ofstream out(html, std::ios::binary);
    out << page;
    if (!out.flush()) {
      *error = "cannot write " + html.string();
      return false;
    }
  }
  std::vector<std::string> args = {
      chromium,
      "--headless",
      "--disable-gpu",
      "--hide-scrollbars",
      "--force-device-scale-factor=1",
      "--window-size=" + std::to_string(size.cx) + "," + std::to_string(size.cy),
      "--screenshot=" + shot.string(),
      "--user-data-dir=" + (dir.path / "profile").string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-extensions",
      "--disable-sync",
      "--disable-background-networking",
      "--disable-component-update",
      "--host-resolver-rules=MAP * ~NOTFOUND",
  };
  // Chromium will not start its sandbox as root; a page of our own making needs none.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("file://" + html.string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("cannot start chromium: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_RDONLY);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    if (null >= 0) dup2(null, 0);
    setpgid(0, 0);  // its own group, so that a time-out ends its helpers too
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  bool ended = false;
  // Polled, with a bound: a browser that hangs must not hang the handset's program.
  for (int waited_ms = 0; waited_ms < kPictureTimeoutS * 1000; waited_ms += 20) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {
      ended = r == pid;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    *error = "chromium did not finish within " + std::to_string(kPictureTimeoutS) + " s" + Tail(log);
    return false;
  }
  std::error_code ec;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(shot, ec) || fs::file_size(shot, ec) == 0) {
    *error = "chromium made no picture (" +
             (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status)) : std::string("killed")) + ")" +
             Tail(log);
    return false;
  }
  fs::copy_file(shot, png_path, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    *error = "cannot write " + png_path + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace scenario
