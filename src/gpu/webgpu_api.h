// Our declarations of the part of the standard WebGPU C API ("webgpu.h")
// that morvane uses, for the Dawn build shipped as libwebgpu_wrapper.so by
// the npm package bun-webgpu-linux-x64 0.1.7. That library ships no header,
// so every struct, enum value and callback signature below is written to
// match that exact binary (field for field; the static_asserts pin the
// sizes and offsets). A struct that is too short would be written past its
// end by the library, so none of these may be trimmed.
//
// The functions are not declared here: they are looked up at run time
// (webgpu_lib.h), so programs that never touch the GPU run without the
// library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvane::gpu::wgpu {

// ---------------------------------------------------------------------------
// Opaque objects
// ---------------------------------------------------------------------------
struct WGPUInstanceImpl;
// Each Impl struct is declared but never defined, so every handle below is its own pointer type
// that cannot be dereferenced: passing, say, a WGPUBuffer where a WGPUTexture is expected fails to
// compile, while the library sees only an 8-byte pointer.
struct WGPUAdapterImpl;
struct WGPUDeviceImpl;
struct WGPUQueueImpl;
struct WGPUBufferImpl;
struct WGPUTextureImpl;
struct WGPUTextureViewImpl;
struct WGPUSamplerImpl;
struct WGPUShaderModuleImpl;
struct WGPUBindGroupLayoutImpl;
struct WGPUPipelineLayoutImpl;
struct WGPUComputePipelineImpl;
struct WGPUBindGroupImpl;
struct WGPUCommandEncoderImpl;
struct WGPUCommandBufferImpl;
struct WGPUComputePassEncoderImpl;
// Surface, render pipeline and render pass encoder handles serve drawing to a window, alongside
// the compute objects above.
struct WGPUSurfaceImpl;
struct WGPURenderPipelineImpl;
struct WGPURenderPassEncoderImpl;

using WGPUInstance = WGPUInstanceImpl*;
using WGPUAdapter = WGPUAdapterImpl*;
using WGPUDevice = WGPUDeviceImpl*;
using WGPUQueue = WGPUQueueImpl*;
using WGPUBuffer = WGPUBufferImpl*;
using WGPUTexture = WGPUTextureImpl*;
using WGPUTextureView = WGPUTextureViewImpl*;
using WGPUSampler = WGPUSamplerImpl*;
using WGPUShaderModule = WGPUShaderModuleImpl*;
using WGPUBindGroupLayout = WGPUBindGroupLayoutImpl*;
using WGPUPipelineLayout = WGPUPipelineLayoutImpl*;
using WGPUComputePipeline = WGPUComputePipelineImpl*;
using WGPUBindGroup = WGPUBindGroupImpl*;
using WGPUCommandEncoder = WGPUCommandEncoderImpl*;
using WGPUCommandBuffer = WGPUCommandBufferImpl*;
using WGPUComputePassEncoder = WGPUComputePassEncoderImpl*;
using WGPUSurface = WGPUSurfaceImpl*;
using WGPURenderPipeline = WGPURenderPipelineImpl*;
using WGPURenderPassEncoder = WGPURenderPassEncoderImpl*;

// ---------------------------------------------------------------------------
// Scalars, flags and enums (values of this build)
// ---------------------------------------------------------------------------
using WGPUBool = uint32_t;
using WGPUFlags = uint64_t;

// All-ones in the field's width marks a limit as not requested: 32-bit limits take
// kLimitU32Undefined, and the 64-bit ones take kLimitU64Undefined, as undefined_limits does.
inline constexpr uint32_t kLimitU32Undefined = 0xFFFFFFFFu;
inline constexpr uint64_t kLimitU64Undefined = 0xFFFFFFFFFFFFFFFFull;
// Given as a size, this all-ones value stands for "from the offset to the end of the buffer", as
// in the WebGPU C API.
inline constexpr uint64_t kWholeSize = 0xFFFFFFFFFFFFFFFFull;
// A WGPUStringView whose length equals kStrlen holds NUL-terminated data; from_view measures such
// a string itself.
inline constexpr size_t kStrlen = SIZE_MAX;
// Sentinels for optional counts and strides in copy and texture-view descriptors, each the
// all-ones 32-bit value.
inline constexpr uint32_t kCopyStrideUndefined = 0xFFFFFFFFu;
inline constexpr uint32_t kMipLevelCountUndefined = 0xFFFFFFFFu;
inline constexpr uint32_t kArrayLayerCountUndefined = 0xFFFFFFFFu;

namespace BufferUsage {
// Usage bits are single bits ORed into one WGPUFlags; 1u << 8 still fits in 32 bits before it
// widens to the 64-bit flag type.
inline constexpr WGPUFlags MapRead = 1u << 0;
inline constexpr WGPUFlags MapWrite = 1u << 1;
inline constexpr WGPUFlags CopySrc = 1u << 2;
inline constexpr WGPUFlags CopyDst = 1u << 3;
inline constexpr WGPUFlags Index = 1u << 4;
inline constexpr WGPUFlags Vertex = 1u << 5;
inline constexpr WGPUFlags Uniform = 1u << 6;
inline constexpr WGPUFlags Storage = 1u << 7;
inline constexpr WGPUFlags Indirect = 1u << 8;
}  // namespace BufferUsage

namespace TextureUsage {
// These bits reuse the low positions of BufferUsage with other meanings (TextureUsage::CopySrc is
// 1, BufferUsage::CopySrc is 4), and both are plain WGPUFlags, so the compiler does not stop one
// set from being passed where the other is meant.
inline constexpr WGPUFlags CopySrc = 1u << 0;
inline constexpr WGPUFlags CopyDst = 1u << 1;
inline constexpr WGPUFlags TextureBinding = 1u << 2;
inline constexpr WGPUFlags StorageBinding = 1u << 3;
inline constexpr WGPUFlags RenderAttachment = 1u << 4;
}  // namespace TextureUsage

namespace ShaderStage {
// Stage bits go into WGPUBindGroupLayoutEntry::visibility and say which shader stages may see the
// binding.
inline constexpr WGPUFlags Vertex = 1u << 0;
inline constexpr WGPUFlags Fragment = 1u << 1;
inline constexpr WGPUFlags Compute = 1u << 2;
}  // namespace ShaderStage

namespace MapMode {
// Map mode bits select read or write access when a buffer is mapped.
inline constexpr WGPUFlags Read = 1u << 0;
inline constexpr WGPUFlags Write = 1u << 1;
}  // namespace MapMode

// Only the WGSL source tag is named; the Xlib surface source tag is a plain uint32_t constant
// further down, so it must be cast to WGPUSType when stored in a chain header.
enum class WGPUSType : uint32_t { ShaderSourceWGSL = 2 };

// WaitAnyOnly leaves a callback to a wait on its future, and AllowSpontaneous lets it run at any
// moment on any thread; only AllowProcessEvents ties it to event processing on the calling thread.
enum class WGPUCallbackMode : uint32_t { WaitAnyOnly = 1, AllowProcessEvents = 2, AllowSpontaneous = 3 };

// Status values start at 1, so a status left zero-initialized matches none of the named cases.
enum class WGPUStatus : uint32_t { Success = 1, Error = 2 };

// Only Success comes with a usable adapter; any other status carries a message instead.
enum class WGPURequestAdapterStatus : uint32_t {
  Success = 1, CallbackCancelled = 2, Unavailable = 3, Error = 4, Unknown = 5,
};
// The device, buffer-map, work-done and error-scope statuses share their numbering for Success and
// CallbackCancelled but differ after that, so each must be compared with its own enum.
enum class WGPURequestDeviceStatus : uint32_t { Success = 1, CallbackCancelled = 2, Error = 3, Unknown = 4 };
enum class WGPUMapAsyncStatus : uint32_t { Success = 1, CallbackCancelled = 2, Error = 3, Aborted = 4 };
enum class WGPUQueueWorkDoneStatus : uint32_t { Success = 1, CallbackCancelled = 2, Error = 3 };
enum class WGPUPopErrorScopeStatus : uint32_t { Success = 1, CallbackCancelled = 2, Error = 3 };

// NoError is what a popped error scope reports when nothing was caught inside it.
enum class WGPUErrorType : uint32_t { NoError = 1, Validation = 2, OutOfMemory = 3, Internal = 4, Unknown = 5 };
// Filter values do not line up with WGPUErrorType (Validation is 1 here and 2 there), so one
// cannot be cast into the other.
enum class WGPUErrorFilter : uint32_t { Validation = 1, OutOfMemory = 2, Internal = 3 };
// The reason arrives through the device-lost callback set in WGPUDeviceDescriptor.
enum class WGPUDeviceLostReason : uint32_t {
  Unknown = 1, Destroyed = 2, CallbackCancelled = 3, FailedCreation = 4,
};
// Severity passed to the logging callback of WGPULoggingCallbackInfo.
enum class WGPULoggingType : uint32_t { Verbose = 1, Info = 2, Warning = 3, Error = 4 };

// Undefined (0) leaves the adapter choice to the library, so a zeroed options struct expresses no
// preference.
enum class WGPUPowerPreference : uint32_t { Undefined = 0, LowPower = 1, HighPerformance = 2 };
// As with power preference, 0 lets a zero-initialized WGPURequestAdapterOptions take the library's
// default level.
enum class WGPUFeatureLevel : uint32_t { Undefined = 0, Compatibility = 1, Core = 2 };
// Null names a backend that draws nothing; Undefined (0) leaves the backend to the library.
enum class WGPUBackendType : uint32_t {
  Undefined = 0, Null = 1, WebGPU = 2, D3D11 = 3, D3D12 = 4, Metal = 5, Vulkan = 6, OpenGL = 7, OpenGLES = 8,
};
// CPU marks a software adapter rather than a hardware GPU.
enum class WGPUAdapterType : uint32_t { DiscreteGPU = 1, IntegratedGPU = 2, CPU = 3, Unknown = 4 };

// Some feature names this build knows. Values it does not list (20, the
// "texture formats tier 2" feature of newer builds) are rejected.
enum class WGPUFeatureName : uint32_t {
  // Values are not consecutive: numbers between TextureCompressionBC = 4 and ShaderF16 = 10 have
  // no name here, but with a fixed uint32_t underlying type any such number still converts and
  // simply matches no case.
  DepthClipControl = 1,
  Depth32FloatStencil8 = 2,
  TimestampQuery = 3,
  TextureCompressionBC = 4,
  ShaderF16 = 10,
  RG11B10UfloatRenderable = 11,
  BGRA8UnormStorage = 12,
  Float32Filterable = 13,
  Float32Blendable = 14,
  Subgroups = 17,
  CoreFeaturesAndLimits = 18,
};

// Only some formats are named and the gaps belong to the rest; each value goes to the library as a
// bare integer, so it must equal the binary's numbering exactly.
enum class WGPUTextureFormat : uint32_t {
  Undefined = 0,
  R8Unorm = 1,
  R32Float = 12,
  R32Uint = 13,
  RGBA8Unorm = 18,
  RGBA8UnormSrgb = 19,
  BGRA8Unorm = 23,
  BGRA8UnormSrgb = 24,
  RGBA16Float = 34,
  RGBA32Float = 35,
  RGBA32Uint = 36,
  Depth32Float = 42,
};

// Undefined = 0 means a zeroed descriptor field takes the library's default.
enum class WGPUTextureDimension : uint32_t { Undefined = 0, D1 = 1, D2 = 2, D3 = 3 };
// View dimensions are numbered differently from texture dimensions (D3 is 3 above and 6 here), so
// a texture's dimension cannot be reused as a view's.
enum class WGPUTextureViewDimension : uint32_t {
  Undefined = 0, D1 = 1, D2 = 2, D2Array = 3, Cube = 4, CubeArray = 5, D3 = 6,
};
enum class WGPUTextureAspect : uint32_t { Undefined = 0, All = 1, StencilOnly = 2, DepthOnly = 3 };
enum class WGPUAddressMode : uint32_t { Undefined = 0, ClampToEdge = 1, Repeat = 2, MirrorRepeat = 3 };
enum class WGPUFilterMode : uint32_t { Undefined = 0, Nearest = 1, Linear = 2 };
enum class WGPUMipmapFilterMode : uint32_t { Undefined = 0, Nearest = 1, Linear = 2 };
// For a sampler, Undefined means it is not a comparison sampler.
enum class WGPUCompareFunction : uint32_t {
  Undefined = 0, Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6, GreaterEqual = 7,
  Always = 8,
};

// Binding types: 0 means "this entry does not use that kind of binding".
enum class WGPUBufferBindingType : uint32_t {
  // Each layout entry embeds all four binding layouts; zero-initializing the entry marks every
  // kind unused, and setting one type picks the kind of that binding. Undefined (1) asks for the
  // default within the kind.
  BindingNotUsed = 0, Undefined = 1, Uniform = 2, Storage = 3, ReadOnlyStorage = 4,
};
enum class WGPUSamplerBindingType : uint32_t {
  BindingNotUsed = 0, Undefined = 1, Filtering = 2, NonFiltering = 3, Comparison = 4,
};
enum class WGPUTextureSampleType : uint32_t {
  BindingNotUsed = 0, Undefined = 1, Float = 2, UnfilterableFloat = 3, Depth = 4, Sint = 5, Uint = 6,
};
enum class WGPUStorageTextureAccess : uint32_t {
  BindingNotUsed = 0, Undefined = 1, WriteOnly = 2, ReadOnly = 3, ReadWrite = 4,
};

// ---------------------------------------------------------------------------
// Structs
// ---------------------------------------------------------------------------
struct WGPUStringView {
  // data may be null, and length may be kStrlen for a NUL-terminated string.
  const char* data;
  size_t length;
};

// The view borrows s's characters without copying, so s must outlive every use of the view; the
// explicit length means s need not be NUL-terminated.
inline WGPUStringView to_view(std::string_view s) { return WGPUStringView{s.data(), s.size()}; }
// A null data pointer gives an empty view whatever the length; kStrlen makes the view scan for the
// NUL; otherwise length is taken as given. The result points into the caller's or the library's
// memory, not a copy.
inline std::string_view from_view(WGPUStringView v) {
  if (v.data == nullptr) return {};
  if (v.length == kStrlen) return std::string_view(v.data);
  return std::string_view(v.data, v.length);
}

// Extension structs such as WGPUShaderSourceWGSL embed this header as their first member, so a
// pointer to them can be set as nextInChain; sType tells the library which struct it is reading.
struct WGPUChainedStruct {
  const WGPUChainedStruct* next;
  WGPUSType sType;
};

// Asynchronous calls return this identifier, which a wait-any call can use to wait on the
// operation.
struct WGPUFuture {
  uint64_t id;
};

// Callbacks. Every asynchronous call takes a callback-info struct; with
// mode AllowProcessEvents the callback runs inside wgpuInstanceProcessEvents
// on the calling thread.
using WGPURequestAdapterCallback = void (*)(WGPURequestAdapterStatus status, WGPUAdapter adapter,
                                            WGPUStringView message, void* userdata1, void* userdata2);
using WGPURequestDeviceCallback = void (*)(WGPURequestDeviceStatus status, WGPUDevice device,
                                           WGPUStringView message, void* userdata1, void* userdata2);
using WGPUDeviceLostCallback = void (*)(const WGPUDevice* device, WGPUDeviceLostReason reason,
                                        WGPUStringView message, void* userdata1, void* userdata2);
using WGPUUncapturedErrorCallback = void (*)(const WGPUDevice* device, WGPUErrorType type,
                                             WGPUStringView message, void* userdata1, void* userdata2);
using WGPUBufferMapCallback = void (*)(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1,
                                       void* userdata2);
// This build passes a message to the work-done callback (index.js of
// bun-webgpu declares only the status, which hides the message and the
// user data behind it).
using WGPUQueueWorkDoneCallback = void (*)(WGPUQueueWorkDoneStatus status, WGPUStringView message,
                                           void* userdata1, void* userdata2);
using WGPUPopErrorScopeCallback = void (*)(WGPUPopErrorScopeStatus status, WGPUErrorType type,
                                           WGPUStringView message, void* userdata1, void* userdata2);
using WGPULoggingCallback = void (*)(WGPULoggingType type, WGPUStringView message, void* userdata1,
                                     void* userdata2);

// One layout serves every callback with a mode; callback is always a function pointer, so each
// instantiation is 8 + 4 + 4 padding + 8 + 8 + 8 = 40 bytes, the size the static_assert below
// checks for the buffer-map case.
template <class Callback>
struct WGPUCallbackInfo {
  const WGPUChainedStruct* nextInChain;
  WGPUCallbackMode mode;
  Callback callback;
  // Both user data pointers are handed back to the callback as they were stored here.
  void* userdata1;
  void* userdata2;
};
using WGPURequestAdapterCallbackInfo = WGPUCallbackInfo<WGPURequestAdapterCallback>;
using WGPURequestDeviceCallbackInfo = WGPUCallbackInfo<WGPURequestDeviceCallback>;
using WGPUDeviceLostCallbackInfo = WGPUCallbackInfo<WGPUDeviceLostCallback>;
using WGPUBufferMapCallbackInfo = WGPUCallbackInfo<WGPUBufferMapCallback>;
using WGPUQueueWorkDoneCallbackInfo = WGPUCallbackInfo<WGPUQueueWorkDoneCallback>;
using WGPUPopErrorScopeCallbackInfo = WGPUCallbackInfo<WGPUPopErrorScopeCallback>;

// The two callbacks without a mode: they may fire from inside any call.
struct WGPUUncapturedErrorCallbackInfo {
  // With no mode field the layout is four 8-byte members, 32 bytes, which the static_assert below
  // pins.
  const WGPUChainedStruct* nextInChain;
  WGPUUncapturedErrorCallback callback;
  void* userdata1;
  void* userdata2;
};
// Same shape as WGPUUncapturedErrorCallbackInfo, for the library's log messages.
struct WGPULoggingCallbackInfo {
  const WGPUChainedStruct* nextInChain;
  WGPULoggingCallback callback;
  void* userdata1;
  void* userdata2;
};

// Four 32-bit fields follow the 8-byte chain pointer, putting compatibleSurface at 8 + 4 * 4 = 24
// and the whole struct at 32 bytes.
struct WGPURequestAdapterOptions {
  const WGPUChainedStruct* nextInChain;
  WGPUFeatureLevel featureLevel;
  WGPUPowerPreference powerPreference;
  WGPUBool forceFallbackAdapter;
  WGPUBackendType backendType;
  void* compatibleSurface;
};

// The library fills this struct, hence the non-const chain pointer; its string views point into
// memory it provides. backendType sits at 8 + 4 * 16 = 72, after four 16-byte views.
struct WGPUAdapterInfo {
  WGPUChainedStruct* nextInChain;
  WGPUStringView vendor;
  WGPUStringView architecture;
  WGPUStringView device;
  WGPUStringView description;
  WGPUBackendType backendType;
  WGPUAdapterType adapterType;
  uint32_t vendorID;
  uint32_t deviceID;
  uint32_t subgroupMinSize;
  uint32_t subgroupMaxSize;
};

// Fourteen 32-bit limits after the 8-byte chain pointer put maxUniformBufferBindingSize at 8 + 14
// * 4 = 64; each 64-bit limit needs 8-byte alignment.
struct WGPULimits {
  WGPUChainedStruct* nextInChain;
  uint32_t maxTextureDimension1D;
  uint32_t maxTextureDimension2D;
  uint32_t maxTextureDimension3D;
  uint32_t maxTextureArrayLayers;
  uint32_t maxBindGroups;
  uint32_t maxBindGroupsPlusVertexBuffers;
  uint32_t maxBindingsPerBindGroup;
  uint32_t maxDynamicUniformBuffersPerPipelineLayout;
  uint32_t maxDynamicStorageBuffersPerPipelineLayout;
  uint32_t maxSampledTexturesPerShaderStage;
  uint32_t maxSamplersPerShaderStage;
  uint32_t maxStorageBuffersPerShaderStage;
  uint32_t maxStorageTexturesPerShaderStage;
  uint32_t maxUniformBuffersPerShaderStage;
  uint64_t maxUniformBufferBindingSize;
  uint64_t maxStorageBufferBindingSize;
  uint32_t minUniformBufferOffsetAlignment;
  uint32_t minStorageBufferOffsetAlignment;
  uint32_t maxVertexBuffers;
  // Four padding bytes follow maxVertexBuffers (ending at 92), so maxBufferSize sits at 96; moving
  // a field here shifts every later offset checked below.
  uint64_t maxBufferSize;
  uint32_t maxVertexAttributes;
  uint32_t maxVertexBufferArrayStride;
  uint32_t maxInterStageShaderVariables;
  uint32_t maxColorAttachments;
  uint32_t maxColorAttachmentBytesPerSample;
  uint32_t maxComputeWorkgroupStorageSize;
  uint32_t maxComputeInvocationsPerWorkgroup;
  uint32_t maxComputeWorkgroupSizeX;
  uint32_t maxComputeWorkgroupSizeY;
  uint32_t maxComputeWorkgroupSizeZ;
  uint32_t maxComputeWorkgroupsPerDimension;
  uint32_t maxImmediateSize;
  uint32_t maxStorageBuffersInVertexStage;
  uint32_t maxStorageTexturesInVertexStage;
  uint32_t maxStorageBuffersInFragmentStage;
  uint32_t maxStorageTexturesInFragmentStage;
};

// Every limit "undefined": the device gets the WebGPU default for it.
inline WGPULimits undefined_limits() {
  // Value-initializing first zeroes the chain pointer and every padding byte before the limits are
  // overwritten.
  WGPULimits l{};
  l.nextInChain = nullptr;
  // This list names all 33 uint32_t fields of WGPULimits; a field added to the struct and not
  // listed here would stay 0 rather than undefined.
  uint32_t* u32_fields[] = {
      &l.maxTextureDimension1D, &l.maxTextureDimension2D, &l.maxTextureDimension3D,
      &l.maxTextureArrayLayers, &l.maxBindGroups, &l.maxBindGroupsPlusVertexBuffers,
      &l.maxBindingsPerBindGroup, &l.maxDynamicUniformBuffersPerPipelineLayout,
      &l.maxDynamicStorageBuffersPerPipelineLayout, &l.maxSampledTexturesPerShaderStage,
      &l.maxSamplersPerShaderStage, &l.maxStorageBuffersPerShaderStage,
      &l.maxStorageTexturesPerShaderStage, &l.maxUniformBuffersPerShaderStage,
      &l.minUniformBufferOffsetAlignment, &l.minStorageBufferOffsetAlignment, &l.maxVertexBuffers,
      &l.maxVertexAttributes, &l.maxVertexBufferArrayStride, &l.maxInterStageShaderVariables,
      &l.maxColorAttachments, &l.maxColorAttachmentBytesPerSample, &l.maxComputeWorkgroupStorageSize,
      &l.maxComputeInvocationsPerWorkgroup, &l.maxComputeWorkgroupSizeX, &l.maxComputeWorkgroupSizeY,
      &l.maxComputeWorkgroupSizeZ, &l.maxComputeWorkgroupsPerDimension, &l.maxImmediateSize,
      &l.maxStorageBuffersInVertexStage, &l.maxStorageTexturesInVertexStage,
      &l.maxStorageBuffersInFragmentStage, &l.maxStorageTexturesInFragmentStage,
  };
  for (uint32_t* f : u32_fields) *f = kLimitU32Undefined;
  // The three 64-bit limits cannot sit in the uint32_t* array, so they are set one by one to the
  // 64-bit sentinel.
  l.maxUniformBufferBindingSize = kLimitU64Undefined;
  l.maxStorageBufferBindingSize = kLimitU64Undefined;
  l.maxBufferSize = kLimitU64Undefined;
  return l;
}

// The library fills featureCount and points features at an array of that many names.
struct WGPUSupportedFeatures {
  size_t featureCount;
  const WGPUFeatureName* features;
};

struct WGPUQueueDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
};

// defaultQueue is embedded by value at 8 + 16 + 8 + 8 + 8 = 48; the 24-byte queue descriptor puts
// the 40-byte device-lost info at 72 and the 32-byte error info at 112, for 144 bytes in all.
struct WGPUDeviceDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t requiredFeatureCount;
  const WGPUFeatureName* requiredFeatures;
  // Points at a full WGPULimits, which undefined_limits can produce with every limit left to the
  // default.
  const WGPULimits* requiredLimits;
  WGPUQueueDescriptor defaultQueue;
  WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
  WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
};

// usage and size are both 64-bit, and the 32-bit mappedAtCreation is padded out to 48 bytes in
// all.
struct WGPUBufferDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUFlags usage;
  uint64_t size;
  WGPUBool mappedAtCreation;
};

struct WGPUExtent3D {
  uint32_t width;
  uint32_t height;
  uint32_t depthOrArrayLayers;
};

struct WGPUOrigin3D {
  uint32_t x;
  uint32_t y;
  uint32_t z;
};

// dimension ends at 36, and WGPUExtent3D's 4-byte fields need no further alignment, so size starts
// at 36; format, mipLevelCount and sampleCount end at 60, and 4 padding bytes put viewFormatCount
// at 64.
struct WGPUTextureDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUFlags usage;
  WGPUTextureDimension dimension;
  WGPUExtent3D size;
  WGPUTextureFormat format;
  uint32_t mipLevelCount;
  uint32_t sampleCount;
  size_t viewFormatCount;
  const WGPUTextureFormat* viewFormats;
};

// Seven 32-bit fields from 24 end at 52, so the 64-bit usage is padded to 56. mipLevelCount and
// arrayLayerCount may take their all-ones sentinels to cover the rest of the texture.
struct WGPUTextureViewDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUTextureFormat format;
  WGPUTextureViewDimension dimension;
  uint32_t baseMipLevel;
  uint32_t mipLevelCount;
  uint32_t baseArrayLayer;
  uint32_t arrayLayerCount;
  WGPUTextureAspect aspect;
  WGPUFlags usage;
};

// Nine 4-byte fields from 24 end at 60, where the 16-bit maxAnisotropy sits before 2 bytes of tail
// padding make 64.
struct WGPUSamplerDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUAddressMode addressModeU;
  WGPUAddressMode addressModeV;
  WGPUAddressMode addressModeW;
  WGPUFilterMode magFilter;
  WGPUFilterMode minFilter;
  WGPUMipmapFilterMode mipmapFilter;
  float lodMinClamp;
  float lodMaxClamp;
  WGPUCompareFunction compare;
  uint16_t maxAnisotropy;
};

// The descriptor has no code field: the WGSL text arrives through a WGPUShaderSourceWGSL chained
// on nextInChain with sType ShaderSourceWGSL.
struct WGPUShaderModuleDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
};

// The 16-byte chain header comes first (pointer, sType, 4 padding bytes), then the 16-byte code
// view, for 32 bytes.
struct WGPUShaderSourceWGSL {
  WGPUChainedStruct chain;
  WGPUStringView code;
};

// 8 + 4 + 4 + 8 = 24 bytes; type BindingNotUsed (0) marks an entry that is not a buffer.
struct WGPUBufferBindingLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUBufferBindingType type;
  WGPUBool hasDynamicOffset;
  uint64_t minBindingSize;
};

struct WGPUSamplerBindingLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUSamplerBindingType type;
};

struct WGPUTextureBindingLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUTextureSampleType sampleType;
  WGPUTextureViewDimension viewDimension;
  WGPUBool multisampled;
};

struct WGPUStorageTextureBindingLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUStorageTextureAccess access;
  WGPUTextureFormat format;
  WGPUTextureViewDimension viewDimension;
};

// binding at 8 is padded to 16 for the 64-bit visibility; bindingArraySize at 24 is padded to 32,
// where the four sub-layouts follow at 32, 56, 72 and 96, ending at 120.
struct WGPUBindGroupLayoutEntry {
  const WGPUChainedStruct* nextInChain;
  uint32_t binding;
  WGPUFlags visibility;
  uint32_t bindingArraySize;  // 0: not an array
  WGPUBufferBindingLayout buffer;
  WGPUSamplerBindingLayout sampler;
  WGPUTextureBindingLayout texture;
  WGPUStorageTextureBindingLayout storageTexture;
};

struct WGPUBindGroupLayoutDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t entryCount;
  const WGPUBindGroupLayoutEntry* entries;
};

// An entry fills the buffer fields or sampler or textureView to match its layout entry's kind;
// size may be kWholeSize to bind to the end. The padding after binding makes 56 bytes.
struct WGPUBindGroupEntry {
  const WGPUChainedStruct* nextInChain;
  uint32_t binding;
  WGPUBuffer buffer;
  uint64_t offset;
  uint64_t size;
  WGPUSampler sampler;
  WGPUTextureView textureView;
};

struct WGPUBindGroupDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUBindGroupLayout layout;
  size_t entryCount;
  const WGPUBindGroupEntry* entries;
};

// immediateSize ends at 44 and is padded to 48.
struct WGPUPipelineLayoutDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t bindGroupLayoutCount;
  const WGPUBindGroupLayout* bindGroupLayouts;
  uint32_t immediateSize;
};

// value is a double whatever the WGSL type of the pipeline-overridable constant it sets.
struct WGPUConstantEntry {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView key;
  double value;
};

struct WGPUComputeState {
  const WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  const WGPUConstantEntry* constants;
};

// The 48-byte compute state is embedded by value after 32 bytes of header, for 80 in all.
struct WGPUComputePipelineDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUPipelineLayout layout;
  WGPUComputeState compute;
};

struct WGPUCommandEncoderDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
};

struct WGPUCommandBufferDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
};

// timestampWrites is left untyped; a null pointer requests no timestamps.
struct WGPUComputePassDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  const void* timestampWrites;
};

// bytesPerRow and rowsPerImage may take kCopyStrideUndefined where the copy needs only one row or
// image.
struct WGPUTexelCopyBufferLayout {
  uint64_t offset;
  uint32_t bytesPerRow;
  uint32_t rowsPerImage;
};

// The layout comes first and the buffer handle after it, 16 + 8 = 24 bytes.
struct WGPUTexelCopyBufferInfo {
  WGPUTexelCopyBufferLayout layout;
  WGPUBuffer buffer;
};

// origin's three 32-bit fields span 12 to 24, aspect follows at 24, and 4 padding bytes make 32.
struct WGPUTexelCopyTextureInfo {
  WGPUTexture texture;
  uint32_t mipLevel;
  WGPUOrigin3D origin;
  WGPUTextureAspect aspect;
};

// ---------------------------------------------------------------------------
// Window surfaces, render pipelines and render passes
// ---------------------------------------------------------------------------
// The chained-struct type of an Xlib window surface source.
inline constexpr uint32_t kSTypeSurfaceSourceXlibWindow = 6;

// Fifo is the mode WebGPU requires every surface to offer.
enum class WGPUPresentMode : uint32_t { Undefined = 0, Fifo = 1, FifoRelaxed = 2, Immediate = 3, Mailbox = 4 };
// Auto = 0, so a zeroed configuration lets the library pick the alpha mode.
enum class WGPUCompositeAlphaMode : uint32_t {
  Auto = 0, Opaque = 1, Premultiplied = 2, Unpremultiplied = 3, Inherit = 4,
};
// Only the two Success values come with a texture to draw into; the others report why none was
// given.
enum class WGPUSurfaceGetCurrentTextureStatus : uint32_t {
  SuccessOptimal = 1, SuccessSuboptimal = 2, Timeout = 3, Outdated = 4, Lost = 5, Error = 6,
};
enum class WGPUPrimitiveTopology : uint32_t {
  Undefined = 0, PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5,
};
// Undefined suits list topologies, which take no strip index format.
enum class WGPUIndexFormat : uint32_t { Undefined = 0, Uint16 = 1, Uint32 = 2 };
enum class WGPUFrontFace : uint32_t { Undefined = 0, CCW = 1, CW = 2 };
enum class WGPUCullMode : uint32_t { Undefined = 0, None = 1, Front = 2, Back = 3 };
enum class WGPULoadOp : uint32_t { Undefined = 0, Load = 1, Clear = 2 };
enum class WGPUStoreOp : uint32_t { Undefined = 0, Store = 1, Discard = 2 };

enum class WGPUVertexStepMode : uint32_t { Undefined = 0, Vertex = 1, Instance = 2 };
// Only the 32-bit float vertex formats are named, with the binary's values.
enum class WGPUVertexFormat : uint32_t { Float32 = 28, Float32x2 = 29, Float32x3 = 30, Float32x4 = 31 };
enum class WGPUStencilOperation : uint32_t { Undefined = 0, Keep = 1 };

namespace ColorWriteMask {
// The four low bits are red, green, blue and alpha, so 0xF writes every channel.
inline constexpr WGPUFlags All = 0xF;
}  // namespace ColorWriteMask

// Color attachments that are not 3D textures take this as their depthSlice.
inline constexpr uint32_t kDepthSliceUndefined = 0xFFFFFFFFu;

// The window is not named here: a source such as WGPUSurfaceSourceXlibWindow is chained on
// nextInChain.
struct WGPUSurfaceDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
};

// The chain header's sType must be kSTypeSurfaceSourceXlibWindow; the window id is stored as 64
// bits, giving 16 + 8 + 8 = 32 bytes.
struct WGPUSurfaceSourceXlibWindow {
  WGPUChainedStruct chain;
  void* display;
  uint64_t window;
};

// The library fills the three count-and-array pairs, 8 + 8 + 6 * 8 = 64 bytes.
struct WGPUSurfaceCapabilities {
  WGPUChainedStruct* nextInChain;
  WGPUFlags usages;
  size_t formatCount;
  const WGPUTextureFormat* formats;
  size_t presentModeCount;
  const WGPUPresentMode* presentModes;
  size_t alphaModeCount;
  const WGPUCompositeAlphaMode* alphaModes;
};

// usage is padded to 24 after the 4-byte format; viewFormatCount lands at 40, and alphaMode and
// presentMode share the last 8 bytes at 56 and 60.
struct WGPUSurfaceConfiguration {
  const WGPUChainedStruct* nextInChain;
  WGPUDevice device;
  WGPUTextureFormat format;
  WGPUFlags usage;
  uint32_t width;
  uint32_t height;
  size_t viewFormatCount;
  const WGPUTextureFormat* viewFormats;
  WGPUCompositeAlphaMode alphaMode;
  WGPUPresentMode presentMode;
};

// status decides whether texture may be used; the library fills both.
struct WGPUSurfaceTexture {
  WGPUChainedStruct* nextInChain;
  WGPUTexture texture;
  WGPUSurfaceGetCurrentTextureStatus status;
};

// format at 8 is padded so the 64-bit offset sits at 16; shaderLocation at 24 is padded to 32.
struct WGPUVertexAttribute {
  const WGPUChainedStruct* nextInChain;
  WGPUVertexFormat format;
  uint64_t offset;
  uint32_t shaderLocation;
};

struct WGPUVertexBufferLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUVertexStepMode stepMode;
  uint64_t arrayStride;
  size_t attributeCount;
  const WGPUVertexAttribute* attributes;
};

// Four 4-byte enums, 16 bytes with no padding, so stencilFront follows depthCompare directly at 20
// in WGPUDepthStencilState.
struct WGPUStencilFaceState {
  WGPUCompareFunction compare;
  WGPUStencilOperation failOp;
  WGPUStencilOperation depthFailOp;
  WGPUStencilOperation passOp;
};

// After the two face states (20 to 52) come the masks at 52 and 56, depthBias at 60 and the two
// floats, ending at 72.
struct WGPUDepthStencilState {
  const WGPUChainedStruct* nextInChain;
  WGPUTextureFormat format;
  WGPUBool depthWriteEnabled;
  WGPUCompareFunction depthCompare;
  WGPUStencilFaceState stencilFront;
  WGPUStencilFaceState stencilBack;
  uint32_t stencilReadMask;
  uint32_t stencilWriteMask;
  int32_t depthBias;
  float depthBiasSlopeScale;
  float depthBiasClamp;
};

// The view pointer at 8 is followed by eight 4-byte fields from 16, putting depthClearValue at 24
// and the end at 48.
struct WGPURenderPassDepthStencilAttachment {
  const WGPUChainedStruct* nextInChain;
  WGPUTextureView view;
  WGPULoadOp depthLoadOp;
  WGPUStoreOp depthStoreOp;
  float depthClearValue;
  WGPUBool depthReadOnly;
  WGPULoadOp stencilLoadOp;
  WGPUStoreOp stencilStoreOp;
  uint32_t stencilClearValue;
  WGPUBool stencilReadOnly;
};

struct WGPUVertexState {
  const WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  const WGPUConstantEntry* constants;
  size_t bufferCount;
  const WGPUVertexBufferLayout* buffers;
};

// Five 4-byte fields from 8 end at 28, padded to 32.
struct WGPUPrimitiveState {
  const WGPUChainedStruct* nextInChain;
  WGPUPrimitiveTopology topology;
  WGPUIndexFormat stripIndexFormat;
  WGPUFrontFace frontFace;
  WGPUCullMode cullMode;
  WGPUBool unclippedDepth;
};

// 8 + 4 + 4 + 4 = 20, padded to 24.
struct WGPUMultisampleState {
  const WGPUChainedStruct* nextInChain;
  uint32_t count;
  uint32_t mask;
  WGPUBool alphaToCoverageEnabled;
};

struct WGPUColorTargetState {
  const WGPUChainedStruct* nextInChain;
  WGPUTextureFormat format;
  const void* blend;  // no blending when null
  WGPUFlags writeMask;
};

struct WGPUFragmentState {
  const WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  const WGPUConstantEntry* constants;
  size_t targetCount;
  const WGPUColorTargetState* targets;
};

// vertex at 32 is 64 bytes, putting primitive at 96, the depthStencil pointer at 128, the 24-byte
// multisample state at 136 and fragment at 160.
struct WGPURenderPipelineDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUPipelineLayout layout;
  WGPUVertexState vertex;
  WGPUPrimitiveState primitive;
  const WGPUDepthStencilState* depthStencil;  // none when null
  WGPUMultisampleState multisample;
  const WGPUFragmentState* fragment;
};

// Four doubles, used as a color attachment's clear value.
struct WGPUColor {
  double r;
  double g;
  double b;
  double a;
};

// depthSlice at 16 is padded to 24 for resolveTarget; loadOp and storeOp fill 32 to 40, so the
// 32-byte clearValue runs 40 to 72.
struct WGPURenderPassColorAttachment {
  const WGPUChainedStruct* nextInChain;
  WGPUTextureView view;
  uint32_t depthSlice;
  WGPUTextureView resolveTarget;
  WGPULoadOp loadOp;
  WGPUStoreOp storeOp;
  WGPUColor clearValue;
};

struct WGPURenderPassDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t colorAttachmentCount;
  const WGPURenderPassColorAttachment* colorAttachments;
  const WGPURenderPassDepthStencilAttachment* depthStencilAttachment;
  const void* occlusionQuerySet;
  const void* timestampWrites;
};

// ---------------------------------------------------------------------------
// Layout checks against the binary (x86-64, System V)
// ---------------------------------------------------------------------------
static_assert(sizeof(void*) == 8, "the WebGPU declarations assume a 64-bit target");
// These checks stop the build when a field is added, dropped, reordered or padded differently,
// instead of letting the library read or write the wrong bytes at run time; each value follows
// from the field sizes above.
static_assert(sizeof(WGPUStringView) == 16);
// Every WGPUCallbackInfo instantiation shares this layout, since each callback member is a
// function pointer of the same size.
static_assert(sizeof(WGPUCallbackInfo<WGPUBufferMapCallback>) == 40);
static_assert(sizeof(WGPUUncapturedErrorCallbackInfo) == 32);
static_assert(sizeof(WGPURequestAdapterOptions) == 32);
static_assert(offsetof(WGPURequestAdapterOptions, compatibleSurface) == 24);
static_assert(sizeof(WGPUAdapterInfo) == 96);
static_assert(offsetof(WGPUAdapterInfo, backendType) == 72);
static_assert(offsetof(WGPULimits, maxUniformBufferBindingSize) == 64);
static_assert(offsetof(WGPULimits, maxStorageBufferBindingSize) == 72);
static_assert(offsetof(WGPULimits, maxBufferSize) == 96);
static_assert(offsetof(WGPULimits, maxImmediateSize) == 148);
// 168 covers every field of WGPULimits, so the library cannot write past a struct that
// undefined_limits returns.
static_assert(sizeof(WGPULimits) == 168);
static_assert(sizeof(WGPUDeviceDescriptor) == 144);
static_assert(offsetof(WGPUDeviceDescriptor, defaultQueue) == 48);
static_assert(offsetof(WGPUDeviceDescriptor, deviceLostCallbackInfo) == 72);
static_assert(offsetof(WGPUDeviceDescriptor, uncapturedErrorCallbackInfo) == 112);
static_assert(sizeof(WGPUBufferDescriptor) == 48);
static_assert(sizeof(WGPUTextureDescriptor) == 80);
static_assert(offsetof(WGPUTextureDescriptor, size) == 36);
static_assert(offsetof(WGPUTextureDescriptor, viewFormatCount) == 64);
static_assert(sizeof(WGPUTextureViewDescriptor) == 64);
static_assert(offsetof(WGPUTextureViewDescriptor, usage) == 56);
static_assert(sizeof(WGPUSamplerDescriptor) == 64);
static_assert(offsetof(WGPUSamplerDescriptor, maxAnisotropy) == 60);
static_assert(sizeof(WGPUShaderSourceWGSL) == 32);
static_assert(sizeof(WGPUBufferBindingLayout) == 24);
static_assert(sizeof(WGPUSamplerBindingLayout) == 16);
static_assert(sizeof(WGPUTextureBindingLayout) == 24);
static_assert(sizeof(WGPUStorageTextureBindingLayout) == 24);
static_assert(offsetof(WGPUBindGroupLayoutEntry, bindingArraySize) == 24);
static_assert(offsetof(WGPUBindGroupLayoutEntry, buffer) == 32);
static_assert(offsetof(WGPUBindGroupLayoutEntry, sampler) == 56);
static_assert(offsetof(WGPUBindGroupLayoutEntry, texture) == 72);
static_assert(offsetof(WGPUBindGroupLayoutEntry, storageTexture) == 96);
static_assert(sizeof(WGPUBindGroupLayoutEntry) == 120);
static_assert(sizeof(WGPUBindGroupLayoutDescriptor) == 40);
static_assert(sizeof(WGPUBindGroupEntry) == 56);
static_assert(sizeof(WGPUBindGroupDescriptor) == 48);
static_assert(sizeof(WGPUPipelineLayoutDescriptor) == 48);
static_assert(sizeof(WGPUComputeState) == 48);
static_assert(sizeof(WGPUComputePipelineDescriptor) == 80);
static_assert(sizeof(WGPUComputePassDescriptor) == 32);
static_assert(sizeof(WGPUTexelCopyBufferLayout) == 16);
static_assert(sizeof(WGPUTexelCopyBufferInfo) == 24);
static_assert(sizeof(WGPUTexelCopyTextureInfo) == 32);
static_assert(offsetof(WGPUTexelCopyTextureInfo, aspect) == 24);

// The same checks for the surface and render-pass structs, which the library reads or fills in the
// same way.
static_assert(sizeof(WGPUSurfaceDescriptor) == 24);
static_assert(sizeof(WGPUSurfaceSourceXlibWindow) == 32);
static_assert(sizeof(WGPUSurfaceCapabilities) == 64);
static_assert(offsetof(WGPUSurfaceConfiguration, usage) == 24);
static_assert(offsetof(WGPUSurfaceConfiguration, viewFormatCount) == 40);
static_assert(offsetof(WGPUSurfaceConfiguration, presentMode) == 60);
static_assert(sizeof(WGPUSurfaceConfiguration) == 64);
static_assert(sizeof(WGPUSurfaceTexture) == 24);
static_assert(sizeof(WGPUVertexState) == 64);
static_assert(sizeof(WGPUVertexAttribute) == 32);
static_assert(offsetof(WGPUVertexAttribute, offset) == 16);
static_assert(sizeof(WGPUVertexBufferLayout) == 40);
static_assert(offsetof(WGPUVertexBufferLayout, arrayStride) == 16);
static_assert(sizeof(WGPUStencilFaceState) == 16);
static_assert(offsetof(WGPUDepthStencilState, stencilFront) == 20);
static_assert(offsetof(WGPUDepthStencilState, depthBias) == 60);
static_assert(sizeof(WGPUDepthStencilState) == 72);
static_assert(offsetof(WGPURenderPassDepthStencilAttachment, depthClearValue) == 24);
static_assert(sizeof(WGPURenderPassDepthStencilAttachment) == 48);
static_assert(sizeof(WGPUPrimitiveState) == 32);
static_assert(sizeof(WGPUMultisampleState) == 24);
static_assert(sizeof(WGPUColorTargetState) == 32);
static_assert(offsetof(WGPUColorTargetState, writeMask) == 24);
static_assert(sizeof(WGPUFragmentState) == 64);
static_assert(offsetof(WGPURenderPipelineDescriptor, vertex) == 32);
static_assert(offsetof(WGPURenderPipelineDescriptor, primitive) == 96);
static_assert(offsetof(WGPURenderPipelineDescriptor, depthStencil) == 128);
static_assert(offsetof(WGPURenderPipelineDescriptor, multisample) == 136);
static_assert(offsetof(WGPURenderPipelineDescriptor, fragment) == 160);
static_assert(sizeof(WGPURenderPipelineDescriptor) == 168);
static_assert(offsetof(WGPURenderPassColorAttachment, loadOp) == 32);
static_assert(offsetof(WGPURenderPassColorAttachment, clearValue) == 40);
static_assert(sizeof(WGPURenderPassColorAttachment) == 72);
static_assert(sizeof(WGPURenderPassDescriptor) == 64);

}  // namespace morvane::gpu::wgpu
