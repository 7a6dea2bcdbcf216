/*
 * Starts a private X server and drives the windows on it through one Xlib connection. start()
 * launches Xvfb, learns its display number from a pipe and connects; the window methods then share
 * that connection, and startWindowManager() can add openbox to the same display. Waiting is done
 * by looking again until a deadline on the steady clock. Since start() installs an error handler
 * that ignores errors, requests about vanished windows show their failure in return values.
 * Methods that send input or messages end in XSync, so the server has processed them on return.
 */
#include "x_session.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace velmora_test {

namespace {

// Applies to each wait separately: for the display number, for openbox to come up and for the
// server to exit.
constexpr auto startTimeout = std::chrono::seconds(10);
constexpr auto pollInterval = std::chrono::milliseconds(20);
// The program's own window sits in the window manager's frame, a level or two below the root.
constexpr int frameDepth = 3;
// No key bindings, so that every key reaches the program as the test types it.
constexpr const char* windowManagerConfig =
    "<?xml version=\"1.0\"?>\n"
    "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
    "  <focus><focusNew>yes</focusNew></focus>\n"
    "  <keyboard></keyboard>\n"
    "  <mouse></mouse>\n"
    "</openbox_config>\n";

// Xvfb writes its display number and a newline to the pipe once it is up, so "99\n" gives "99".
// Nothing comes back when the pipe ends before the newline or the time runs out.
std::optional<std::string> readDisplayNumber(int fd) {
  std::string number;
  const auto giveUpAt = std::chrono::steady_clock::now() + startTimeout;
  while (std::chrono::steady_clock::now() < giveUpAt) {
    pollfd ready{fd, POLLIN, 0};
    // Short waits let the loop look at the deadline again; a timeout and an interrupted poll both
    // just go round once more.
    if (poll(&ready, 1, 100) <= 0) continue;
    char c = 0;
    // A read of zero bytes means that no process holds the write end any more, so a server that
    // died is noticed at once.
    if (read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return number;
    number += c;
  }
  return std::nullopt;
}

// One colour channel of an X pixel as 0 to 255, whatever its width on the screen.
std::uint32_t channelOf(unsigned long pixel, unsigned long mask) {
  // Without this, the search for the lowest set bit below would never end.
  if (!mask) return 0;
  int shift = 0;
  while (!(mask >> shift & 1)) ++shift;
  // The channel's largest value, which scales to 255. With mask 0xF800 the shift is 11 and top is
  // 31, so 31 becomes 255 and 16 becomes 16 * 255 / 31 = 131.
  const unsigned long top = mask >> shift;
  return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / top);
}

// Searches depth first: each child is tried, then the windows beneath it while `depth` allows, and
// a depth of 1 stops at the children. XQueryTree lists the lowest in the stack first, so among
// siblings with the same title the lower one wins.
std::optional<Window> findShown(Display* display, Window parent, const std::string& title, int depth) {
  Window root = 0, grandparent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<Window> found;
  if (!XQueryTree(display, parent, &root, &grandparent, &children, &count)) return found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(display, children[i], &name) && name) {
      // IsViewable asks that the window and all its ancestors are mapped, so a window in a frame
      // not yet shown does not count.
      if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
    if (!found && depth > 1) found = findShown(display, children[i], title, depth - 1);
  }
  if (children) XFree(children);
  return found;
}

// The atoms of a window's property that holds a list of them.
std::vector<Atom> atomsOf(Display* display, Window window, const char* property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> atoms;
  // Reads at most 64 atoms. A property that is not set leaves the list empty, which
  // startWindowManager() and shapeOf() rely on.
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands out 32-bit items as an array of longs, even where a long has 64 bits, so the data
    // can be read as Atoms directly.
    if (format == 32) atoms.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
    XFree(data);
  }
  return atoms;
}

}  // namespace

struct XSession::Connection {
  Display* display = nullptr;
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

std::unique_ptr<XSession> XSession::start(std::string& whyNot, const std::string& screen) {
  if (!ChildProcess::find("Xvfb")) {
    whyNot = "Xvfb is not installed (tools/install-deps installs it)";
    return nullptr;
  }
  int fds[2];
  // Close-on-exec keeps the pipe out of other programs started meanwhile; a stray copy of the
  // write end would hide the server's death from readDisplayNumber(). The server's own end is
  // therefore named to ChildProcess as well as to Xvfb.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    whyNot = "cannot make a pipe";
    return nullptr;
  }
  std::unique_ptr<XSession> session(new XSession);
  session->server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                               "-nolisten", "tcp", "-noreset"},
      ChildProcess::Options{{}, {}, fds[1]});
  // Must come before the reading: while this process holds a write end itself, the pipe never
  // reports its end.
  close(fds[1]);
  const auto number = readDisplayNumber(fds[0]);
  close(fds[0]);
  if (!number) {
    whyNot = "Xvfb did not start: " + session->server_->output();
    return nullptr;
  }
  session->displayName_ = ":" + *number;
  session->connection_ = std::make_unique<Connection>();
  // The result is tested after the handler is set. That handler serves the whole process, not just
  // this connection, and replaces Xlib's own, which would end the test program.
  session->connection_->display = XOpenDisplay(session->displayName_.c_str());
  // Windows come and go while the program starts (SDL opens and closes some of its
  // own): one that vanishes between listing and asking is no error of the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (!session->connection_->display) {
    whyNot = "cannot connect to Xvfb on " + session->displayName_;
    return nullptr;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  // pressKey() depends on XTEST, so its absence is reported here with a reason.
  if (!XTestQueryExtension(session->connection_->display, &event, &error, &major, &minor)) {
    whyNot = "Xvfb has no XTEST extension";
    return nullptr;
  }
  return session;
}

// Openbox goes before the folder that holds its configuration and home. The server goes last,
// because server_ is the first member declared and members are destroyed in reverse.
XSession::~XSession() {
  connection_.reset();
  windowManager_.reset();
  windowManagerHome_.reset();
}

int XSession::screenWidth() const { return DisplayWidth(connection_->display, DefaultScreen(connection_->display)); }

int XSession::screenHeight() const {
  return DisplayHeight(connection_->display, DefaultScreen(connection_->display));
}

bool XSession::startWindowManager(std::string& whyNot) {
  if (!ChildProcess::find("openbox")) {
    whyNot = "openbox is not installed (tools/install-deps installs it)";
    return false;
  }
  try {
    windowManagerHome_.emplace("velmora-openbox");
  } catch (const std::runtime_error&) {
    whyNot = "cannot make a folder for openbox";
    return false;
  }
  const auto config = windowManagerHome_->path() / "rc.xml";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openbox reads it.
  std::ofstream(config) << windowManagerConfig;
  const std::string home = windowManagerHome_->path().string();
  // The home and XDG folders all lead to the scratch folder, which keeps the settings of whoever
  // runs the tests out of it.
  windowManager_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"openbox", "--sm-disable", "--config-file", config.string()},
      ChildProcess::Options{{"DISPLAY=" + displayName_, "HOME=" + home, "XDG_CONFIG_HOME=" + home,
                             "XDG_CACHE_HOME=" + home, "XDG_DATA_HOME=" + home},
                            {"XDG_CONFIG_DIRS", "SESSION_MANAGER"}});
  Display* display = connection_->display;
  const auto giveUpAt = std::chrono::steady_clock::now() + startTimeout;
  // A window manager lists the hints it supports in this property of the root window, so a filled
  // list shows that it is running.
  while (atomsOf(display, DefaultRootWindow(display), "_NET_SUPPORTED").empty()) {
    if (windowManager_->waitForExit(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() >= giveUpAt) {
      whyNot = "openbox did not start: " + windowManager_->output();
      return false;
    }
    std::this_thread::sleep_for(pollInterval);
  }
  return true;
}

// Looks at least once, even with a timeout of zero, and once more after the last pause, so it can
// overrun `timeout` slightly.
std::optional<XSession::WindowId> XSession::findWindow(const std::string& title, std::chrono::milliseconds timeout) {
  Display* display = connection_->display;
  const auto giveUpAt = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::optional<WindowId> found = findShown(display, DefaultRootWindow(display), title, frameDepth);
    if (found || std::chrono::steady_clock::now() >= giveUpAt) return found;
    std::this_thread::sleep_for(pollInterval);
  }
}

bool XSession::windowExists(WindowId window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(connection_->display, window, &attributes) != 0;
}

// A window that is gone gives zero sizes and no full screen.
XSession::WindowShape XSession::shapeOf(WindowId window) {
  Display* display = connection_->display;
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  bool full = false;
  for (const Atom atom : atomsOf(display, window, "_NET_WM_STATE")) full = full || atom == fullScreen;
  return {attributes.width, attributes.height, full};
}

Screenshot XSession::capture(WindowId window) {
  Display* display = connection_->display;
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  Screenshot shot{attributes.width, attributes.height, {}};
  // The size stays without pixels, for example when the window is not mapped.
  if (!image) return shot;
  shot.pixels.reserve(static_cast<std::size_t>(shot.width * shot.height));
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      shot.pixels.push_back(channelOf(pixel, image->red_mask) << 16 | channelOf(pixel, image->green_mask) << 8 |
                            channelOf(pixel, image->blue_mask));
    }
  }
  XDestroyImage(image);
  return shot;
}

// Call this before pressKey(), whose keys go to whatever window has the focus.
void XSession::focus(WindowId window) {
  XSetInputFocus(connection_->display, window, RevertToParent, CurrentTime);
  XSync(connection_->display, False);
}

void XSession::pressKey(const std::string& keyName, const std::vector<std::string>& heldKeys) {
  Display* display = connection_->display;
  std::vector<KeyCode> held;
  for (const auto& name : heldKeys) held.push_back(XKeysymToKeycode(display, XStringToKeysym(name.c_str())));
  for (const KeyCode code : held) XTestFakeKeyEvent(display, code, True, CurrentTime);
  const KeySym symbol = XStringToKeysym(keyName.c_str());
  // "s" and "S" share one key code. For "S" level 0 holds "s" and level 1 holds "S", so Shift is
  // needed; "Return" matches level 0 and goes without.
  const KeyCode code = XKeysymToKeycode(display, symbol);
  // Upper-case letters and the like sit on the key's shifted level.
  const bool shifted =
      XkbKeycodeToKeysym(display, code, 0, 0) != symbol && XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  // Released in reverse, so "S" with Alt_L held runs Alt down, Shift down, key down, key up, Shift
  // up, Alt up.
  for (auto release = held.rbegin(); release != held.rend(); ++release)
    XTestFakeKeyEvent(display, *release, False, CurrentTime);
  XSync(display, False);
}

bool XSession::stopServer() {
  // Xlib ends the process when a server disappears under an open connection, so this has to be
  // closed before the signal.
  connection_.reset();
  windowManager_.reset();
  kill(server_->pid(), SIGTERM);
  return server_->waitForExit(startTimeout).has_value();
}

// Only a request: the program decides what to do with it, so the window may well still exist on
// return.
void XSession::askToClose(WindowId window) {
  Display* display = connection_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

}  // namespace velmora_test
