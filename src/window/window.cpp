/*
 * Opens one GLFW window with no client API, builds a WebGPU device and surface on its X11 handles,
 * and shows an uploaded RGBA8 image through a one-triangle blit pipeline. `open` runs its steps in
 * a fixed order: GLFW init, the window, the user pointer and callbacks, the surface and device,
 * the surface format, the blit objects, then a first `configure`. Any early return destroys the
 * partly filled Impl, and its destructor releases whatever was made. GLFW callbacks only append to
 * `Impl::events`, which `take_events` hands out after `poll_events` or `wait_events`. `set_frame`
 * keeps the frame texture while the size stays the same, and `present` (or `acquire` then
 * `present_surface`) puts one surface texture on screen per call.
 */
#include "window/window.h"

#include <array>
#include <cmath>
#include <optional>
#include <utility>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// GLFW's X11 accessors (glfw3native.h would also pull in the headers of X
// extensions the program does not use). A Window is an XID.
extern "C" {
void* glfwGetX11Display(void);
unsigned long glfwGetX11Window(GLFWwindow* window);
}

#include "gpu/commands.h"
#include "gpu/resources.h"
#include "util/num.h"

namespace morvane::window {

using namespace gpu::wgpu;

namespace {

// A full-screen triangle from the vertex index; the frame is sampled with
// its top row at the top of the window.
constexpr std::string_view kBlitWgsl = R"(
struct VsOut {
  @builtin(position) pos: vec4<f32>,
  @location(0) uv: vec2<f32>,
};

@group(0) @binding(0) var frame_tex: texture_2d<f32>;
@group(0) @binding(1) var frame_sampler: sampler;

@vertex
fn vs(@builtin(vertex_index) i: u32) -> VsOut {
  let uv = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  var out: VsOut;
  out.pos = vec4<f32>(uv * 2.0 - 1.0, 0.0, 1.0);
  out.uv = vec2<f32>(uv.x, 1.0 - uv.y);
  return out;
}

@fragment
fn fs(in: VsOut) -> @location(0) vec4<f32> {
  return textureSample(frame_tex, frame_sampler, in.uv);
}
)";

// Reads the text of GLFW's most recent error and falls back to a fixed phrase when GLFW reports
// none.
std::string glfw_error() {
  const char* text = nullptr;
  glfwGetError(&text);
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

// Move-only owner of one raw WebGPU object, released through the `Api` member function named by
// `Release`. Declaring the move operations removes copying, so each object is released once. A
// moved-from Handle has a null value and releases nothing.
template <class T, void (*Api::*Release)(T)>
struct Handle {
  const Api* api = nullptr;
  T value = nullptr;
  Handle() = default;
  Handle(const Api* a, T v) : api(a), value(v) {}
  Handle(Handle&& o) noexcept : api(o.api), value(std::exchange(o.value, nullptr)) {}
  // The self check stops `reset` from releasing the object that is about to be taken over.
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      api = o.api;
      value = std::exchange(o.value, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }
  // A null value is skipped, so resetting twice or resetting an empty Handle makes no call.
  void reset() {
    if (value != nullptr) (api->*Release)(value);
    value = nullptr;
  }
};

}  // namespace

// Everything the window owns, reached from GLFW callbacks through the window user pointer.
struct Window::Impl {
  GLFWwindow* window = nullptr;
  std::vector<Event> events;
  std::optional<gpu::Gpu> gpu;
  WGPUSurface surface = nullptr;
  WGPUTextureFormat format = WGPUTextureFormat::Undefined;
  WGPUCompositeAlphaMode alpha = WGPUCompositeAlphaMode::Auto;
  gpu::ShaderModule module;
  WGPUBindGroupLayout layout = nullptr;
  gpu::PipelineLayout pipeline_layout;
  Handle<WGPURenderPipeline, &Api::RenderPipelineRelease> pipeline;
  gpu::Sampler sampler;
  gpu::Texture frame;
  gpu::TextureView frame_view;
  gpu::BindGroup frame_group;
  // The size the frame texture was made for, compared in `set_frame` to decide whether to rebuild.
  Size frame_size;

  // Releases in dependency order: the bind group before its view and texture, the pipeline objects
  // and shader next, then the surface, then the device. After that comes the GLFW window and
  // finally GLFW itself, because the surface was made from the window's handles. `open` creates
  // Impl before `glfwInit`, so this also runs when initialisation fails.
  ~Impl() {
    frame_group = {};
    frame_view = {};
    frame = {};
    sampler = {};
    pipeline.reset();
    pipeline_layout = {};
    // The bind group layout is kept as a raw handle, so it is released by hand while the device
    // still exists.
    if (layout != nullptr) gpu->api().BindGroupLayoutRelease(layout);
    module = {};
    if (surface != nullptr) gpu->api().SurfaceRelease(surface);
    gpu.reset();
    if (window != nullptr) glfwDestroyWindow(window);
    glfwTerminate();
  }

  // Valid only after `open` has set the user pointer, which it does before installing any
  // callback.
  static Impl& of(GLFWwindow* w) { return *static_cast<Impl*>(glfwGetWindowUserPointer(w)); }
};

namespace {

// Each callback only appends an Event to the queue, so handling happens later in one place, in
// arrival order, when the owner calls `take_events`.
void install_callbacks(GLFWwindow* w) {
  glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int, int action, int mods) {
    Window::Impl::of(win).events.push_back(KeyEvent{key, action, mods});
  });
  glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int mods) {
    Window::Impl::of(win).events.push_back(ButtonEvent{button, action, mods});
  });
  glfwSetCursorPosCallback(w, [](GLFWwindow* win, double x, double y) {
    // GLFW reports screen coordinates; the scale turns them into pixels.
    float sx = 1, sy = 1;
    glfwGetWindowContentScale(win, &sx, &sy);
    Window::Impl::of(win).events.push_back(CursorEvent{x * sx, y * sy});
  });
  glfwSetScrollCallback(w, [](GLFWwindow* win, double dx, double dy) {
    Window::Impl::of(win).events.push_back(ScrollEvent{dx, dy});
  });
  glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int width, int height) {
    // GLFW sizes are signed ints; negative values clamp to 0 before the unsigned conversion.
    Window::Impl::of(win).events.push_back(
        ResizeEvent{Size{static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0))}});
  });
  glfwSetWindowCloseCallback(w, [](GLFWwindow* win) { Window::Impl::of(win).events.push_back(CloseEvent{}); });
}

// The Xlib source struct is linked to the descriptor through its chain header and sType, which is
// how WebGPU learns the surface comes from an X11 display and window.
WGPUSurface make_x11_surface(const Api& api, WGPUInstance instance, GLFWwindow* window) {
  WGPUSurfaceSourceXlibWindow source{};
  source.chain = {nullptr, static_cast<WGPUSType>(kSTypeSurfaceSourceXlibWindow)};
  source.display = glfwGetX11Display();
  source.window = static_cast<uint64_t>(glfwGetX11Window(window));
  WGPUSurfaceDescriptor desc{&source.chain, to_view("view-surface")};
  return api.InstanceCreateSurface(instance, &desc);
}

// Only the two 8-bit sRGB formats count. The frame texture is also sRGB, so sampling decodes the
// bytes and writing to an sRGB target encodes them again, and the colours come out as uploaded.
bool is_srgb(WGPUTextureFormat f) {
  return f == WGPUTextureFormat::RGBA8UnormSrgb || f == WGPUTextureFormat::BGRA8UnormSrgb;
}

// The first sRGB format the surface offers, else its first; its first
// alpha mode.
gpu::MaybeError pick_surface_format(Window::Impl& impl) {
  const Api& api = impl.gpu->api();
  WGPUSurfaceCapabilities caps{};
  // A failed query and a surface with an empty format list both end `open` with the same error.
  if (api.SurfaceGetCapabilities(impl.surface, impl.gpu->adapter_handle(), &caps) != WGPUStatus::Success ||
      caps.formatCount == 0) {
    return std::string("the window surface offers no format");
  }
  // The first format is the fallback when none of the offered formats is sRGB.
  impl.format = caps.formats[0];
  for (size_t i = 0; i < caps.formatCount; ++i) {
    if (is_srgb(caps.formats[i])) {
      impl.format = caps.formats[i];
      break;
    }
  }
  // With no alpha modes listed, `alpha` keeps its initial Auto.
  if (caps.alphaModeCount > 0) impl.alpha = caps.alphaModes[0];
  // The capability arrays are freed only after the chosen format and alpha mode have been copied
  // out.
  api.SurfaceCapabilitiesFreeMembers(caps);
  return std::nullopt;
}

gpu::MaybeError build_blit(Window::Impl& impl) {
  const gpu::Gpu& g = *impl.gpu;
  const Api& api = g.api();
  auto module = gpu::make_shader(g, "view-blit", kBlitWgsl);
  if (auto* e = std::get_if<std::string>(&module)) return *e;
  impl.module = std::get<gpu::ShaderModule>(std::move(module));

  // These two bindings must match the shader's `@binding(0)` texture and `@binding(1)` sampler. A
  // filtering sampler requires a float sample type, which this texture entry uses.
  std::array<WGPUBindGroupLayoutEntry, 2> entries{};
  entries[0].binding = 0;
  entries[0].visibility = ShaderStage::Fragment;
  entries[0].texture = {nullptr, WGPUTextureSampleType::Float, WGPUTextureViewDimension::D2, 0};
  entries[1].binding = 1;
  entries[1].visibility = ShaderStage::Fragment;
  entries[1].sampler = {nullptr, WGPUSamplerBindingType::Filtering};
  WGPUBindGroupLayoutDescriptor layout_desc{nullptr, to_view("view-blit-bgl"), entries.size(), entries.data()};
  // The creation runs inside `g.scoped`, and any error it returns aborts the build.
  auto err = g.scoped("view-blit-bgl", [&] { impl.layout = api.DeviceCreateBindGroupLayout(g.device(), &layout_desc); });
  if (err) return err;

  std::array<WGPUBindGroupLayout, 1> layouts{impl.layout};
  auto pl = gpu::make_pipeline_layout(g, "view-blit-layout", layouts);
  if (auto* e = std::get_if<std::string>(&pl)) return *e;
  impl.pipeline_layout = std::get<gpu::PipelineLayout>(std::move(pl));

  // The target uses the surface's own format, so the pipeline can draw straight into surface
  // textures.
  WGPUColorTargetState target{nullptr, impl.format, nullptr, ColorWriteMask::All};
  WGPUFragmentState fragment{nullptr, impl.module.get(), to_view("fs"), 0, nullptr, 1, &target};
  WGPURenderPipelineDescriptor desc{};
  desc.label = to_view("view-blit");
  desc.layout = impl.pipeline_layout.get();
  // The vertex stage has no buffers. The shader derives each corner from the vertex index alone.
  desc.vertex = {nullptr, impl.module.get(), to_view("vs"), 0, nullptr, 0, nullptr};
  // Culling is off, so the triangle's winding does not matter.
  desc.primitive = {nullptr, WGPUPrimitiveTopology::TriangleList, WGPUIndexFormat::Undefined, WGPUFrontFace::CCW,
                    WGPUCullMode::None, 0};
  // One sample per pixel, with every sample-mask bit set.
  desc.multisample = {nullptr, 1, 0xFFFFFFFFu, 0};
  desc.fragment = &fragment;
  err = g.scoped("view-blit", [&] {
    impl.pipeline = {&api, api.DeviceCreateRenderPipeline(g.device(), &desc)};
  });
  if (err) return err;

  gpu::SamplerSpec spec;
  spec.label = "view-blit-sampler";
  auto sampler = gpu::make_sampler(g, spec);
  if (auto* e = std::get_if<std::string>(&sampler)) return *e;
  impl.sampler = std::get<gpu::Sampler>(std::move(sampler));
  return std::nullopt;
}

// Turns a requested logical side into a window side. A NaN or infinite value falls back to 760,
// the WindowSpec default. For example, 0.4 becomes 1 and 20000 becomes 16384.
uint32_t logical_side(double v) {
  // Finite, at least one pixel, and no larger than any X screen.
  return num::saturate_cast<uint32_t>(std::clamp(std::isfinite(v) ? v : 760.0, 1.0, 16384.0));
}

}  // namespace

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

std::variant<std::unique_ptr<Window>, std::string> Window::open(const WindowSpec& spec) {
  // Impl is created before anything else, so every early return below runs its destructor and
  // undoes the steps already taken.
  auto impl = std::make_unique<Impl>();
  if (glfwInit() != GLFW_TRUE) return "window: " + glfw_error();
  // No OpenGL context is wanted, because WebGPU draws into the window through its own surface.
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  impl->window = glfwCreateWindow(static_cast<int>(logical_side(spec.width)),
                                  static_cast<int>(logical_side(spec.height)), spec.title.c_str(), nullptr, nullptr);
  if (impl->window == nullptr) return "window: " + glfw_error();
  // This must precede `install_callbacks`, because every callback finds its Impl through this
  // pointer.
  glfwSetWindowUserPointer(impl->window, impl.get());
  install_callbacks(impl->window);

  GLFWwindow* w = impl->window;
  // The callback makes the surface from the window's X11 handles on the instance that
  // `surface_device` supplies.
  auto opened = gpu::surface_device(spec.device_label, [w](const Api& api, WGPUInstance instance) {
    return make_x11_surface(api, instance, w);
  });
  if (auto* e = std::get_if<std::string>(&opened)) return *e;
  auto& sd = std::get<gpu::SurfaceDevice>(opened);
  impl->gpu = sd.gpu;
  impl->surface = sd.surface;
  if (auto e = pick_surface_format(*impl)) return *e;
  if (auto e = build_blit(*impl)) return *e;

  // Plain `new` is used because the constructor is private, which `make_unique` cannot reach.
  std::unique_ptr<Window> window(new Window(std::move(impl)));
  // The first configure uses the framebuffer size in physical pixels, which can differ from the
  // logical size by the content scale.
  if (auto e = window->configure(window->framebuffer_size())) return *e;
  return window;
}

const gpu::Gpu& Window::gpu() const { return *impl_->gpu; }

// The view is copied into a std::string to get the NUL-terminated text GLFW needs.
void Window::set_title(std::string_view title) { glfwSetWindowTitle(impl_->window, std::string(title).c_str()); }

Size Window::framebuffer_size() const {
  int w = 0, h = 0;
  glfwGetFramebufferSize(impl_->window, &w, &h);
  return Size{static_cast<uint32_t>(std::max(w, 0)), static_cast<uint32_t>(std::max(h, 0))};
}

void Window::poll_events() { glfwPollEvents(); }
void Window::wait_events(double seconds) { glfwWaitEventsTimeout(seconds); }
void Window::wake() { glfwPostEmptyEvent(); }

// The queue is swapped out for an empty one, so each event is handed out once.
std::vector<Event> Window::take_events() { return std::exchange(impl_->events, {}); }

// While the window is minimised, the framebuffer can be 0 x 0. Each side is therefore raised to 1,
// since a surface cannot be configured at zero size.
gpu::MaybeError Window::configure(Size size) {
  size.width = std::max(size.width, 1u);
  size.height = std::max(size.height, 1u);
  WGPUSurfaceConfiguration config{};
  config.device = impl_->gpu->device();
  config.format = impl_->format;
  config.usage = TextureUsage::RenderAttachment;
  config.width = size.width;
  config.height = size.height;
  config.alphaMode = impl_->alpha;
  // Fifo paces presentation to the display refresh.
  config.presentMode = WGPUPresentMode::Fifo;
  auto err = impl_->gpu->scoped("configure the window surface",
                                [&] { impl_->gpu->api().SurfaceConfigure(impl_->surface, &config); });
  if (err) return err;
  // `configured_` changes only after the configure call reported no error.
  configured_ = size;
  return std::nullopt;
}

// The texture, its view and its bind group are rebuilt only when there is no frame yet or the size
// changed. Otherwise the new pixels are just written into the existing texture.
gpu::MaybeError Window::set_frame(const uint8_t* rgba, Size size) {
  Impl& im = *impl_;
  const gpu::Gpu& g = *im.gpu;
  if (!im.frame || im.frame_size != size) {
    // The old bind group, view and texture are released before their replacements are created.
    drop_frame();
    gpu::TextureSpec spec{"view-frame", size.width, size.height, WGPUTextureFormat::RGBA8UnormSrgb,
                          TextureUsage::TextureBinding | TextureUsage::CopyDst};
    auto tex = gpu::make_texture(g, spec);
    if (auto* e = std::get_if<std::string>(&tex)) return *e;
    im.frame = std::get<gpu::Texture>(std::move(tex));
    auto view = gpu::make_view(g, im.frame);
    if (auto* e = std::get_if<std::string>(&view)) return *e;
    im.frame_view = std::get<gpu::TextureView>(std::move(view));
    std::array<WGPUBindGroupEntry, 2> entries{};
    entries[0] = {nullptr, 0, nullptr, 0, 0, nullptr, im.frame_view.get()};
    entries[1] = {nullptr, 1, nullptr, 0, 0, im.sampler.get(), nullptr};
    WGPUBindGroupDescriptor desc{nullptr, to_view("view-frame-bg"), im.layout, entries.size(), entries.data()};
    WGPUBindGroup group = nullptr;
    auto err = g.scoped("view-frame-bg", [&] { group = g.api().DeviceCreateBindGroup(g.device(), &desc); });
    // The bind group is built against the blit's layout and samples through the shared sampler.
    im.frame_group = gpu::BindGroup(g.core(), group, "view-frame-bg");
    if (err) return err;
    // `frame_size` is recorded only after every object was made. `drop_frame` reset it, so a
    // failed build retries on the next call.
    im.frame_size = size;
  }
  // The byte count is computed in `size_t` so that large frames do not overflow 32 bits. For
  // example, 640 x 480 needs 1,228,800 bytes with rows of 2,560 bytes, and `rgba` must hold at
  // least that many.
  const size_t bytes = size_t{size.width} * size.height * 4;
  return gpu::write_texture(g, im.frame, size.width, size.height, size.width * 4,
                            std::span(reinterpret_cast<const std::byte*>(rgba), bytes));
}

void Window::drop_frame() {
  impl_->frame_group = {};
  impl_->frame_view = {};
  impl_->frame = {};
  impl_->frame_size = {};
}

// This is the same bind-group test that `present` uses to decide whether to draw the blit.
bool Window::has_frame() const { return static_cast<bool>(impl_->frame_group); }

WGPUTextureFormat Window::surface_format() const { return impl_->format; }

gpu::Result<std::optional<Window::SurfaceFrame>> Window::acquire() {
  Impl& im = *impl_;
  const gpu::Gpu& g = *im.gpu;
  const Api& api = g.api();
  WGPUSurfaceTexture current{};
  api.SurfaceGetCurrentTexture(im.surface, &current);
  // Any status other than the two successes, or a null texture, means this frame is skipped. A
  // texture handed out with a failing status is released first.
  if (current.texture == nullptr || (current.status != WGPUSurfaceGetCurrentTextureStatus::SuccessOptimal &&
                                     current.status != WGPUSurfaceGetCurrentTextureStatus::SuccessSuboptimal)) {
    if (current.texture != nullptr) api.TextureRelease(current.texture);
    // The device is still polled, and an empty optional is returned rather than an error.
    if (auto err = g.poll()) return *err;
    return std::optional<SurfaceFrame>{};
  }
  // The surface texture is wrapped so it is released together with the SurfaceFrame.
  gpu::Texture texture(g.core(), current.texture, "view-surface-texture");
  auto view = gpu::make_view(g, texture);
  if (auto* e = std::get_if<std::string>(&view)) return *e;
  return std::optional<SurfaceFrame>(SurfaceFrame{std::move(texture), std::get<gpu::TextureView>(std::move(view))});
}

gpu::MaybeError Window::present_surface(SurfaceFrame frame) {
  // The texture is presented before the frame is reset, which releases the texture and its view.
  impl_->gpu->api().SurfacePresent(impl_->surface);
  frame = {};
  return impl_->gpu->poll();
}

gpu::MaybeError Window::present(ClearColor clear) {
  Impl& im = *impl_;
  const gpu::Gpu& g = *im.gpu;
  const Api& api = g.api();
  auto acquired = acquire();
  if (auto* e = std::get_if<std::string>(&acquired)) return *e;
  auto& frame = std::get<std::optional<SurfaceFrame>>(acquired);
  // With no surface texture available this time, the call draws nothing and reports success.
  if (!frame) return std::nullopt;
  auto enc = gpu::make_encoder(g, "view-enc");
  if (auto* e = std::get_if<std::string>(&enc)) return *e;
  gpu::Encoder& encoder = std::get<gpu::Encoder>(enc);

  // The render pass clears the whole surface to the clear colour, always opaque.
  WGPURenderPassEncoder pass = gpu::begin_render_pass(g, encoder, "view-blit", frame->view.get(),
                                                      {clear.r, clear.g, clear.b, 1.0});
  // With no frame uploaded, only the clear colour shows. Three vertices give the shader uv (0,0),
  // (2,0) and (0,2), a triangle that spills past the clip square and so covers the whole window.
  if (im.frame_group) {
    api.RenderPassEncoderSetPipeline(pass, im.pipeline.value);
    api.RenderPassEncoderSetBindGroup(pass, 0, im.frame_group.get(), 0, nullptr);
    api.RenderPassEncoderDraw(pass, 3, 1, 0, 0);
  }
  gpu::end_render_pass(g, pass);
  // The encoded pass must be submitted before the texture is presented.
  if (auto err = gpu::submit(g, std::move(encoder))) return err;
  return present_surface(std::move(*frame));
}

}  // namespace morvane::window
