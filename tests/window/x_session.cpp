/*
 * Runs a private Xvfb server and drives the windows on it as a user would, for tests that need a
 * real X display. XSession::start launches the server, learns its display number through a pipe
 * and opens the one connection that the later calls share. A test then gets a window id from
 * findWindow and passes it to the calls that photograph, focus, close or check that window. Key
 * presses carry no window id, so focus has to come before pressKey.
 */
#include "x_session.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

namespace velmora_test {

namespace {

// Bounds the wait for Xvfb to report its display number; pollInterval is the pause between two
// looks in findWindow.
constexpr auto startTimeout = std::chrono::seconds(10);
constexpr auto pollInterval = std::chrono::milliseconds(20);
// Xvfb's screen: a small desktop of the PC era.
constexpr const char* screenGeometry = "1024x768x24";

// Collects bytes up to the newline, so "99\n" gives "99". End of file, as when the server exits
// early, gives nullopt at once, and so does a read error.
std::optional<std::string> readDisplayNumber(int fd) {
  std::string number;
  const auto giveUpAt = std::chrono::steady_clock::now() + startTimeout;
  while (std::chrono::steady_clock::now() < giveUpAt) {
    pollfd ready{fd, POLLIN, 0};
    // The short wait lets the loop come back to check the deadline even when nothing arrives.
    if (poll(&ready, 1, 100) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return number;
    number += c;
  }
  return std::nullopt;
}

// Counts the zero bits below a colour mask: 0xff0000 gives 16, 0xff00 gives 8. The test for a zero
// mask keeps the loop from running forever, and the result is then 0.
int shiftOf(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

struct XSession::Connection {
  Display* display = nullptr;
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

// On failure returns null with the reason in whyNot; the half-built session is destroyed on the
// way out, along with whatever it already holds.
std::unique_ptr<XSession> XSession::start(std::string& whyNot) {
  if (!ChildProcess::find("Xvfb")) {
    whyNot = "Xvfb is not installed (tools/install-deps installs it)";
    return nullptr;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    whyNot = "cannot make a pipe";
    return nullptr;
  }
  std::unique_ptr<XSession> session(new XSession);
  session->server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screenGeometry,
                               "-nolisten", "tcp", "-noreset"},
      ChildProcess::Options{{}, {}, fds[1]});
  // Our copy of the write end must go before reading: while it is open, the read end cannot report
  // end of file if Xvfb dies.
  close(fds[1]);
  const auto number = readDisplayNumber(fds[0]);
  close(fds[0]);
  if (!number) {
    whyNot = "Xvfb did not start: " + session->server_->errorOutput();
    return nullptr;
  }
  // A reported "99" becomes the display name ":99".
  session->displayName_ = ":" + *number;
  session->connection_ = std::make_unique<Connection>();
  session->connection_->display = XOpenDisplay(session->displayName_.c_str());
  // Windows come and go while the program starts (SDL opens and closes some of its
  // own): one that vanishes between listing and asking is no error of the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (!session->connection_->display) {
    whyNot = "cannot connect to Xvfb on " + session->displayName_;
    return nullptr;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  // pressKey relies on this extension for its fake key events.
  if (!XTestQueryExtension(session->connection_->display, &event, &error, &major, &minor)) {
    whyNot = "Xvfb has no XTEST extension";
    return nullptr;
  }
  return session;
}

// Defaulted here because destroying the connection needs the complete Connection type.
XSession::~XSession() = default;

// Looks among the root's direct children for a viewable window with exactly this title. The
// deadline is checked after each look, so a zero timeout still looks once.
std::optional<XSession::WindowId> XSession::findWindow(const std::string& title, std::chrono::milliseconds timeout) {
  Display* display = connection_->display;
  const auto giveUpAt = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<WindowId> found;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display, children[i], &name) && name) {
          if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
              attributes.map_state == IsViewable)
            found = children[i];
          XFree(name);
        }
      }
      if (children) XFree(children);
    }
    if (found || std::chrono::steady_clock::now() >= giveUpAt) return found;
    std::this_thread::sleep_for(pollInterval);
  }
}

// Counts unmapped windows too, unlike findWindow, so a hidden window still exists here.
bool XSession::windowExists(WindowId window) {
  Display* display = connection_->display;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  bool exists = false;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) exists = exists || children[i] == window;
    if (children) XFree(children);
  }
  return exists;
}

// Gives one 0xRRGGBB value per pixel, row by row from the top. If the image cannot be fetched, the
// size is set but pixels stays empty.
Screenshot XSession::capture(WindowId window) {
  Display* display = connection_->display;
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  Screenshot shot{attributes.width, attributes.height, {}};
  if (!image) return shot;
  const int red = shiftOf(image->red_mask), green = shiftOf(image->green_mask), blue = shiftOf(image->blue_mask);
  shot.pixels.reserve(static_cast<std::size_t>(shot.width * shot.height));
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // With the usual 8-bit masks, green in 0x123456 is masked to 0x3400, shifted down to 0x34,
      // then put back at bit 8.
      shot.pixels.push_back(static_cast<std::uint32_t>(((pixel & image->red_mask) >> red) << 16 |
                                                       ((pixel & image->green_mask) >> green) << 8 |
                                                       ((pixel & image->blue_mask) >> blue)));
    }
  }
  XDestroyImage(image);
  return shot;
}

void XSession::focus(WindowId window) {
  XSetInputFocus(connection_->display, window, RevertToParent, CurrentTime);
  // Waits until the server has handled the request, so that keys pressed next go to this window.
  XSync(connection_->display, False);
}

// For "A" the plain level holds "a" and the shifted level "A", so Shift goes down before the key
// and up after it; "a" needs no Shift.
void XSession::pressKey(const std::string& keyName) {
  Display* display = connection_->display;
  const KeySym symbol = XStringToKeysym(keyName.c_str());
  const KeyCode code = XKeysymToKeycode(display, symbol);
  // Upper-case letters and the like sit on the key's shifted level.
  const bool shifted =
      XkbKeycodeToKeysym(display, code, 0, 0) != symbol && XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  XSync(display, False);
}

// Sends the message a window manager sends when the user clicks the close button. The program
// decides what to do with it, so the window may still be there on return; windowExists tells.
void XSession::askToClose(WindowId window) {
  Display* display = connection_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 means the data is read as longs, matching the use of data.l below.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

}  // namespace velmora_test
