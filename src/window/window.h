// A program window that shows images traced elsewhere: a GLFW window with
// no client API, a WebGPU surface made from its X11 handles, the device
// that draws into it, its input events, and a full-screen blit of one
// RGBA8 frame texture (scaled to the window with linear filtering). An
// owner with pipelines of its own may instead acquire the surface's
// texture, draw into it on the window's device and present it.
//
// Events are queued by the window's callbacks and handed out by
// `take_events`, so the owner handles them in one place, in order, on the
// main thread. Every call except `wake` must come from the main thread,
// and a process has at most one window at a time (GLFW is process-wide).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gpu/device.h"
#include "gpu/resources.h"

struct GLFWwindow;

namespace morvane::window {

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

// Key and button actions and modifier bits, as GLFW numbers them.
inline constexpr int kRelease = 0;
inline constexpr int kPress = 1;
inline constexpr int kRepeat = 2;
inline constexpr int kModShift = 0x0001;

struct KeyEvent {
  int key = 0;  // physical position (GLFW_KEY_*, US layout)
  int action = 0;
  int mods = 0;
};
struct ButtonEvent {
  int button = 0;  // 0 left, 1 right, 2 middle
  int action = 0;
  int mods = 0;
};
struct CursorEvent {
  double x = 0, y = 0;  // physical pixels
};
struct ScrollEvent {
  double dx = 0, dy = 0;  // lines
};
struct ResizeEvent {
  Size framebuffer;  // physical pixels
};
struct CloseEvent {};

using Event = std::variant<KeyEvent, ButtonEvent, CursorEvent, ScrollEvent, ResizeEvent, CloseEvent>;

struct WindowSpec {
  std::string title;
  double width = 760;  // logical size
  double height = 760;
  std::string device_label = "view-device";
};

// The clear colour around and behind the frame.
struct ClearColor {
  double r = 0.028, g = 0.030, b = 0.033;
};


class Window {
 public:
  // Opens the window and its device. Errors: "window: ..." when GLFW or
  // the display fail, "no GPU adapter", "request_device failed", or the
  // surface or blit error.
  static std::variant<std::unique_ptr<Window>, std::string> open(const WindowSpec& spec);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const gpu::Gpu& gpu() const;
  void set_title(std::string_view title);
  // The surface's size as last configured (each side at least 1).
  Size surface_size() const { return configured_; }
  // The drawable size in physical pixels now (may be 0 while minimised).
  Size framebuffer_size() const;

  // Delivers pending window-system events into the queue without waiting,
  // or waits up to `seconds` for one (or a `wake`).
  void poll_events();
  void wait_events(double seconds);
  std::vector<Event> take_events();
  // Thread-safe: makes a waiting `wait_events` return.
  static void wake();

  // Reconfigures the surface to max(size, 1) per side.
  gpu::MaybeError configure(Size size);
  // Uploads tightly packed RGBA8 rows as the frame (sRGB), replacing the
  // frame texture when the size changed.
  gpu::MaybeError set_frame(const uint8_t* rgba, Size size);
  // Forgets the frame, so that only the clear colour shows.
  void drop_frame();
  bool has_frame() const;
  // Clears the window, draws the frame over it and presents. A surface
  // that cannot hand out a texture this time draws nothing (not an error).
  gpu::MaybeError present(ClearColor clear = {});

  // For owners that draw into the window themselves: the surface's colour
  // format, and the surface's current texture with its view. Nothing
  // when the surface cannot hand one out this time (outdated, lost,
  // timed out): skip the frame. Give it back through `present_surface`.
  struct SurfaceFrame {
    gpu::Texture texture;
    gpu::TextureView view;
  };
  gpu::wgpu::WGPUTextureFormat surface_format() const;
  gpu::Result<std::optional<SurfaceFrame>> acquire();
  // Shows the acquired texture (after the owner submitted its drawing).
  gpu::MaybeError present_surface(SurfaceFrame frame);

  struct Impl;

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  Size configured_;
};

}  // namespace morvane::window
