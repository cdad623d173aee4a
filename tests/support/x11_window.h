// What a user's X server sees of a program window, for window tests on a
// private Xvfb: the pixels on screen, and the window manager's close
// request (the title bar's close button).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace morvane::testing {

class XConnection {
 public:
  explicit XConnection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~XConnection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  bool open() const { return display_ != nullptr; }

  // The 8-bit RGB of one pixel of the window's contents as shown.
  std::optional<std::array<int, 3>> pixel(unsigned long window, int x, int y) const {
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const unsigned long p = XGetPixel(image, 0, 0);
    const auto channel = [&](unsigned long mask) {
      int shift = 0;
      while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
      }
      return static_cast<int>((p >> shift) & mask);
    };
    std::array<int, 3> rgb{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
    XDestroyImage(image);
    return rgb;
  }

  // The window's size as the server has it.
  std::optional<std::array<int, 2>> size(unsigned long window) const {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display_, window, &a) == 0) return std::nullopt;
    return std::array<int, 2>{a.width, a.height};
  }

  // Asks the window to close, as a window manager does when its close
  // button is pressed (WM_DELETE_WINDOW).
  void request_close(unsigned long window) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &e);
    XFlush(display_);
  }

 private:
  Display* display_ = nullptr;
};

}  // namespace morvane::testing
