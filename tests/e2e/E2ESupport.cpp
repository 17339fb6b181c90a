#include "tests/e2e/E2ESupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

bool Alive(pid_t pid) {
  const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::set<pid_t> ProcessesOf(const std::string& exe,
                            const std::function<bool(const std::string& procDir)>& keep) {
  std::set<pid_t> out;
  std::error_code ec;
  for (auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path() / "exe", linkError) != exe) continue;
    const pid_t pid = pid_t(std::stoi(name));
    if (!Alive(pid) || (keep && !keep(entry.path().string()))) continue;
    out.insert(pid);
  }
  return out;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in,
            int out, int err) {
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in >= 0) posix_spawn_file_actions_adddup2(&fa, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&fa, out, 1);
  if (err >= 0) posix_spawn_file_actions_adddup2(&fa, err, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& env,
                                         const std::set<std::string>& drop) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    std::string key = s.substr(0, s.find('='));
    if (!env.count(key) && !drop.count(key)) out.push_back(s);
  }
  for (auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

namespace {

pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int stdoutFd, int stderrFd) {
  return e2e::Spawn(argv, EnvironmentWith(env), -1, stdoutFd, stderrFd);
}

}  // namespace

Xvfb::Xvfb(int width, int height) {
  Start({"-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24"}, "Xvfb", "");
}

Xvfb::Xvfb(const std::vector<std::string>& screenArgs, const std::string& program,
           const std::string& hostDisplay) {
  Start(screenArgs, program, hostDisplay);
}

void Xvfb::Start(const std::vector<std::string>& screenArgs, const std::string& program,
                 const std::string& hostDisplay) {
  int fds[2];
  if (pipe(fds) != 0) return;
  int devnull = open("/dev/null", O_WRONLY);
  // The write end stays open in the child: Xvfb writes its display number there.
  std::vector<std::string> argv = {program, "-displayfd", std::to_string(fds[1])};
  argv.insert(argv.end(), screenArgs.begin(), screenArgs.end());
  argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset"});
  std::map<std::string, std::string> env;
  if (!hostDisplay.empty()) env["DISPLAY"] = hostDisplay;
  pid_ = Spawn(argv, env, devnull, devnull);
  close(fds[1]);
  if (devnull >= 0) close(devnull);
  if (pid_ <= 0) {
    close(fds[0]);
    return;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 200) > 0) {
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, size_t(n));
      if (number.find('\n') != std::string::npos) break;
    }
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() { Kill(); }

void Xvfb::Kill() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }
}

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env) {
  char tmpl[] = "/tmp/noxel-e2e-stderr-XXXXXX";
  int fd = mkstemp(tmpl);
  stderrPath_ = tmpl;
  char outTmpl[] = "/tmp/noxel-e2e-stdout-XXXXXX";
  int outFd = mkstemp(outTmpl);
  stdoutPath_ = outTmpl;
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = Spawn(argv, env, outFd, fd);
  if (fd >= 0) close(fd);
  if (outFd >= 0) close(outFd);
}

Child::~Child() {
  if (Running()) {
    kill(pid_, SIGKILL);
    Wait(5000);
  }
  unlink(stderrPath_.c_str());
  unlink(stdoutPath_.c_str());
}

std::optional<int> Child::Wait(int timeoutMs) {
  if (status_) return status_;
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      signal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

bool Child::EndsKilledBy(int sig, int timeoutMs) {
  return Wait(timeoutMs).has_value() && signal_ == sig;
}

bool Child::Running() { return pid_ > 0 && !Wait(0); }

void Child::Signal(int sig) {
  if (Running()) kill(pid_, sig);
}

namespace {
std::string ReadWhole(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
}  // namespace

std::string Child::Stderr() const { return ReadWhole(stderrPath_); }
std::string Child::Stdout() const { return ReadWhole(stdoutPath_); }

XConnection::XConnection(const std::string& display) {
  c_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c_)) return;
  screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
}

XConnection::~XConnection() {
  if (c_) xcb_disconnect(c_);
}

std::vector<XConnection::TopWindow> XConnection::MappedTopWindows() {
  std::vector<TopWindow> out;
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
      xcb_query_tree_reply(c_, xcb_query_tree(c_, Root()), nullptr), &free);
  if (!tree) return out;
  xcb_window_t* kids = xcb_query_tree_children(tree.get());
  int n = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < n; ++i) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attr(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, kids[i]), nullptr),
        &free);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geo(
        xcb_get_geometry_reply(c_, xcb_get_geometry(c_, kids[i]), nullptr), &free);
    if (!attr || !geo || attr->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    out.push_back(
        {kids[i], bool(attr->override_redirect), geo->x, geo->y, geo->width, geo->height});
  }
  return out;
}

xcb_window_t XConnection::CreateHostWindow(int x, int y, int w, int h) {
  xcb_window_t id = xcb_generate_id(c_);
  uint32_t values[] = {screen_->white_pixel};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, Root(), int16_t(x), int16_t(y), uint16_t(w),
                    uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                    XCB_CW_BACK_PIXEL, values);
  xcb_map_window(c_, id);
  free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // a round trip
  return id;
}

void XConnection::ResizeWindow(xcb_window_t w, int width, int height) {
  const uint32_t values[] = {uint32_t(width), uint32_t(height)};
  xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  xcb_flush(c_);
}

std::vector<xcb_window_t> XConnection::Children(xcb_window_t w) {
  std::vector<xcb_window_t> out;
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
      xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr), &free);
  if (!tree) return out;
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  out.assign(kids, kids + xcb_query_tree_children_length(tree.get()));
  return out;
}

void XConnection::DestroyWindow(xcb_window_t w) {
  xcb_destroy_window(c_, w);
  xcb_flush(c_);
}

std::vector<uint32_t> XConnection::Grab(xcb_window_t w, int x, int y, int width, int height) {
  std::vector<uint32_t> out;
  std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> img(
      xcb_get_image_reply(c_,
                          xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(x), int16_t(y),
                                        uint16_t(width), uint16_t(height), ~0u),
                          nullptr),
      &free);
  if (!img) return out;
  const uint8_t* data = xcb_get_image_data(img.get());
  int len = xcb_get_image_data_length(img.get());
  int stride = height ? len / height : 0;
  out.resize(size_t(width) * size_t(height));
  for (int yy = 0; yy < height; ++yy)
    for (int xx = 0; xx < width; ++xx) {
      uint32_t v;
      std::memcpy(&v, data + size_t(yy) * size_t(stride) + size_t(xx) * 4, 4);
      out[size_t(yy) * size_t(width) + size_t(xx)] = v & 0xFFFFFF;
    }
  return out;
}

void XConnection::SendDeleteRequest(xcb_window_t w) {
  auto atom = [this](const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr),
        &free);
    return r ? r->atom : xcb_atom_t(XCB_NONE);
  };
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = atom("WM_PROTOCOLS");
  ev.data.data32[0] = atom("WM_DELETE_WINDOW");
  ev.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  xcb_flush(c_);
}

void XConnection::WarpPointer(int x, int y) {
  xcb_warp_pointer(c_, XCB_NONE, Root(), 0, 0, 0, 0, int16_t(x), int16_t(y));
  free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool WaitForFullScreenWindow(XConnection& conn, int timeoutMs) {
  return WaitFor(
      [&conn] {
        for (auto& w : conn.MappedTopWindows())
          if (w.overrideRedirect && w.width == conn.Width() && w.height == conn.Height())
            return true;
        return false;
      },
      timeoutMs);
}

bool Run(const std::string& display, const std::vector<std::string>& argv) {
  int devnull = open("/dev/null", O_WRONLY);
  pid_t pid = Spawn(argv, {{"DISPLAY", display}}, devnull, devnull);
  if (devnull >= 0) close(devnull);
  if (pid <= 0) return false;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

std::ostream& operator<<(std::ostream& os, const ScreenCheck& c) {
  return os << "colourful show pixels " << c.colourful << ", credit-line pixels " << c.creditWhite
            << " of " << c.creditArea << ", banner pixels " << c.bannerWhite;
}

namespace {
bool WhiteIsh(uint32_t p) {
  return (p >> 16) >= 0xC0 && ((p >> 8) & 0xFF) >= 0xC0 && (p & 0xFF) >= 0xC0;
}
}  // namespace

ScreenCheck CheckScreen(const std::vector<uint32_t>& px, int w, int h) {
  ScreenCheck c;
  if (px.size() != size_t(w) * size_t(h)) return c;
  const int stripY = h - 60;
  c.creditArea = 45 * stripY;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
      int r = int(p >> 16), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
      if (y >= stripY) {
        c.bannerWhite += WhiteIsh(p);
      } else if (x < 45) {
        c.creditWhite += WhiteIsh(p);
      } else if (std::max({r, g, b}) - std::min({r, g, b}) > 40) {
        ++c.colourful;
      }
    }
  }
  return c;
}

std::string SaveScreenshot(const std::vector<uint32_t>& px, int w, int h, const std::string& name) {
  std::string path = std::string(NOXEL_BINARY_DIR) + "/" + name + ".ppm";
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << w << " " << h << "\n255\n";
  for (uint32_t p : px) {
    char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
    f.write(rgb, 3);
  }
  return path;
}

HostHome::HostHome(const std::string& banner) {
  namespace fs = std::filesystem;
  fs::path home = dir_.Path();
  fs::create_directories(home / "pictures");
  fs::create_directories(home / ".config/noxel");
  for (auto& e : fs::directory_iterator(SourceDir() + "/demo/pictures"))
    fs::copy_file(e.path(), home / "pictures" / e.path().filename());
  std::ofstream(home / ".config/noxel/user.reg")
      << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\""
      << (home / "pictures").string() << "/\"\n\"SSST\"=\"2\"\n\"SSSP\"=\"0\"\n\"SSTX\"=\""
      << banner << "\"\n\"SSMT\"=\"1\"\n";
}

void HostHome::Write(const std::string& name, const std::string& content) const {
  std::ofstream(dir_.Path() / name) << content;
}

void HostHome::GiveTo(uid_t uid) const {
  namespace fs = std::filesystem;
  chmod(dir_.Str().c_str(), 0755);
  for (auto& e : fs::recursive_directory_iterator(dir_.Path()))
    if (lchown(e.path().c_str(), uid, uid) != 0) ADD_FAILURE() << "chown " << e.path();
  if (chown(dir_.Str().c_str(), uid, uid) != 0) ADD_FAILURE() << "chown " << dir_.Str();
}

std::string SaverPath() { return std::string(NOXEL_BINARY_DIR) + "/app/noxel-saver"; }
std::string SourceDir() { return NOXEL_SOURCE_DIR; }

}  // namespace e2e
