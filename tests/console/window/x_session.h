#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_folder.h"

namespace velmora_test {

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row after row

  // Black outside the picture, and everywhere in a shot the server could not take
  // (a window being mapped, resized or closed).
  std::uint32_t at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height || pixels.empty()) return 0;
    return pixels[static_cast<std::size_t>(y * width + x)];
  }
};

// A private X server (Xvfb on a display of its own choosing) and a client
// connection to it that finds windows, types keys through XTEST, takes
// screenshots and asks windows to close as a window manager would.
class XSession {
 public:
  using WindowId = unsigned long;

  // Nothing, with the reason in `whyNot`, when no X server can be started here.
  // The screen is WIDTHxHEIGHTxDEPTH.
  static std::unique_ptr<XSession> start(std::string& whyNot, const std::string& screen = "1024x768x24");
  ~XSession();

  const std::string& displayName() const { return displayName_; }
  pid_t serverPid() const { return server_->pid(); }
  int screenWidth() const;
  int screenHeight() const;

  // Openbox with a configuration of its own that binds no keys, running once
  // it manages the screen; false with the reason when it cannot be had.
  bool startWindowManager(std::string& whyNot);

  // A shown window with this title, a program's own window inside a window
  // manager's frame too, waiting up to `timeout` for it.
  std::optional<WindowId> findWindow(const std::string& title, std::chrono::milliseconds timeout);
  bool windowExists(WindowId window);
  Screenshot capture(WindowId window);
  // The window's size, and whether its _NET_WM_STATE says full screen.
  struct WindowShape {
    int width = 0;
    int height = 0;
    bool fullScreen = false;
    friend bool operator==(const WindowShape&, const WindowShape&) = default;
  };
  WindowShape shapeOf(WindowId window);
  void focus(WindowId window);
  // Presses and releases the key of an X key name ("a", "S", "Return", "Left"),
  // with Shift held where the key needs it, and the modifier keys given
  // ("Alt_L") held around it.
  void pressKey(const std::string& keyName, const std::vector<std::string>& heldKeys = {});
  void askToClose(WindowId window);
  // Ends the X server as the end of a desktop session does, breaking its
  // clients' connections; this session's own is closed first, and nothing of
  // the session may be used after. False if the server would not end.
  bool stopServer();

 private:
  XSession() = default;

  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> windowManager_;
  std::optional<ScratchFolder> windowManagerHome_;
  std::string displayName_;
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace velmora_test
