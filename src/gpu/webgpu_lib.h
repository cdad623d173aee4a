// The WebGPU library, opened at run time.
//
// Commands that draw nothing must run on machines without a GPU stack, so
// libwebgpu_wrapper.so is not linked: `load_api` opens it with dlopen and
// looks up every function morvane calls. Where it looks, in order:
//   1. the file named by MORVANE_WEBGPU_LIB (authoritative when set);
//   2. the npm package installed in the source tree at build time
//      (node_modules/bun-webgpu-linux-x64/libwebgpu_wrapper.so);
//   3. "libwebgpu_wrapper.so" on the dynamic loader's search path.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "gpu/webgpu_api.h"

namespace morvane::gpu {

// Environment variable read by load_api. When it is set and non-empty it overrides both other
// candidates, and a value that is not a regular file is reported as an error rather than falling
// back to them.
inline constexpr const char* kWebgpuLibVar = "MORVANE_WEBGPU_LIB";
// Used twice: appended to the build-time modules directory, and passed bare to dlopen as the last
// candidate.
inline constexpr const char* kWebgpuLibName = "libwebgpu_wrapper.so";

// Every function morvane uses: X(name without the "wgpu" prefix, return
// type, parameter list).
#define MORVANE_WGPU_FUNCTIONS(X)                                                                        \
  X(CreateInstance, WGPUInstance, (const void* descriptor))                                              \
  X(InstanceRequestAdapter, WGPUFuture,                                                                  \
    (WGPUInstance, const WGPURequestAdapterOptions*, WGPURequestAdapterCallbackInfo))                    \
  X(InstanceProcessEvents, void, (WGPUInstance))                                                         \
  X(InstanceRelease, void, (WGPUInstance))                                                               \
  X(AdapterGetInfo, WGPUStatus, (WGPUAdapter, WGPUAdapterInfo*))                                         \
  X(AdapterInfoFreeMembers, void, (WGPUAdapterInfo))                                                     \
  X(AdapterGetLimits, WGPUStatus, (WGPUAdapter, WGPULimits*))                                            \
  X(AdapterGetFeatures, void, (WGPUAdapter, WGPUSupportedFeatures*))                                     \
  X(SupportedFeaturesFreeMembers, void, (WGPUSupportedFeatures))                                         \
  X(AdapterRequestDevice, WGPUFuture,                                                                    \
    (WGPUAdapter, const WGPUDeviceDescriptor*, WGPURequestDeviceCallbackInfo))                           \
  X(AdapterRelease, void, (WGPUAdapter))                                                                 \
  X(DeviceGetQueue, WGPUQueue, (WGPUDevice))                                                             \
  X(DeviceGetLimits, WGPUStatus, (WGPUDevice, WGPULimits*))                                              \
  X(DeviceSetLoggingCallback, void, (WGPUDevice, WGPULoggingCallbackInfo))                               \
  X(DevicePushErrorScope, void, (WGPUDevice, WGPUErrorFilter))                                           \
  X(DevicePopErrorScope, WGPUFuture, (WGPUDevice, WGPUPopErrorScopeCallbackInfo))                        \
  X(DeviceCreateBuffer, WGPUBuffer, (WGPUDevice, const WGPUBufferDescriptor*))                           \
  X(DeviceCreateTexture, WGPUTexture, (WGPUDevice, const WGPUTextureDescriptor*))                        \
  X(DeviceCreateSampler, WGPUSampler, (WGPUDevice, const WGPUSamplerDescriptor*))                        \
  X(DeviceCreateShaderModule, WGPUShaderModule, (WGPUDevice, const WGPUShaderModuleDescriptor*))         \
  X(DeviceCreateBindGroupLayout, WGPUBindGroupLayout, (WGPUDevice, const WGPUBindGroupLayoutDescriptor*)) \
  X(DeviceCreatePipelineLayout, WGPUPipelineLayout, (WGPUDevice, const WGPUPipelineLayoutDescriptor*))   \
  X(DeviceCreateComputePipeline, WGPUComputePipeline,                                                    \
    (WGPUDevice, const WGPUComputePipelineDescriptor*))                                                  \
  X(DeviceCreateBindGroup, WGPUBindGroup, (WGPUDevice, const WGPUBindGroupDescriptor*))                  \
  X(DeviceCreateCommandEncoder, WGPUCommandEncoder, (WGPUDevice, const WGPUCommandEncoderDescriptor*))   \
  X(DeviceRelease, void, (WGPUDevice))                                                                   \
  X(QueueSubmit, void, (WGPUQueue, size_t, const WGPUCommandBuffer*))                                    \
  X(QueueWriteBuffer, void, (WGPUQueue, WGPUBuffer, uint64_t, const void*, size_t))                      \
  X(QueueWriteTexture, void,                                                                             \
    (WGPUQueue, const WGPUTexelCopyTextureInfo*, const void*, size_t, const WGPUTexelCopyBufferLayout*,  \
     const WGPUExtent3D*))                                                                               \
  X(QueueOnSubmittedWorkDone, WGPUFuture, (WGPUQueue, WGPUQueueWorkDoneCallbackInfo))                    \
  X(QueueRelease, void, (WGPUQueue))                                                                     \
  X(BufferMapAsync, WGPUFuture, (WGPUBuffer, WGPUFlags, size_t, size_t, WGPUBufferMapCallbackInfo))      \
  X(BufferGetConstMappedRange, const void*, (WGPUBuffer, size_t, size_t))                                \
  X(BufferUnmap, void, (WGPUBuffer))                                                                     \
  X(BufferGetSize, uint64_t, (WGPUBuffer))                                                               \
  X(BufferDestroy, void, (WGPUBuffer))                                                                   \
  X(BufferRelease, void, (WGPUBuffer))                                                                   \
  X(TextureCreateView, WGPUTextureView, (WGPUTexture, const WGPUTextureViewDescriptor*))                 \
  X(TextureDestroy, void, (WGPUTexture))                                                                 \
  X(TextureRelease, void, (WGPUTexture))                                                                 \
  X(TextureViewRelease, void, (WGPUTextureView))                                                         \
  X(SamplerRelease, void, (WGPUSampler))                                                                 \
  X(ShaderModuleRelease, void, (WGPUShaderModule))                                                       \
  X(BindGroupLayoutRelease, void, (WGPUBindGroupLayout))                                                 \
  X(PipelineLayoutRelease, void, (WGPUPipelineLayout))                                                   \
  X(ComputePipelineRelease, void, (WGPUComputePipeline))                                                 \
  X(BindGroupRelease, void, (WGPUBindGroup))                                                             \
  X(CommandEncoderBeginComputePass, WGPUComputePassEncoder,                                              \
    (WGPUCommandEncoder, const WGPUComputePassDescriptor*))                                              \
  X(CommandEncoderCopyBufferToBuffer, void, (WGPUCommandEncoder, WGPUBuffer, uint64_t, WGPUBuffer,        \
                                             uint64_t, uint64_t))                                        \
  X(CommandEncoderCopyTextureToBuffer, void,                                                             \
    (WGPUCommandEncoder, const WGPUTexelCopyTextureInfo*, const WGPUTexelCopyBufferInfo*,                \
     const WGPUExtent3D*))                                                                               \
  X(CommandEncoderCopyBufferToTexture, void,                                                             \
    (WGPUCommandEncoder, const WGPUTexelCopyBufferInfo*, const WGPUTexelCopyTextureInfo*,                \
     const WGPUExtent3D*))                                                                               \
  X(CommandEncoderFinish, WGPUCommandBuffer, (WGPUCommandEncoder, const WGPUCommandBufferDescriptor*))   \
  X(CommandEncoderRelease, void, (WGPUCommandEncoder))                                                   \
  X(CommandBufferRelease, void, (WGPUCommandBuffer))                                                     \
  X(ComputePassEncoderSetPipeline, void, (WGPUComputePassEncoder, WGPUComputePipeline))                  \
  X(ComputePassEncoderSetBindGroup, void,                                                                \
    (WGPUComputePassEncoder, uint32_t, WGPUBindGroup, size_t, const uint32_t*))                          \
  X(ComputePassEncoderDispatchWorkgroups, void, (WGPUComputePassEncoder, uint32_t, uint32_t, uint32_t))  \
  X(ComputePassEncoderEnd, void, (WGPUComputePassEncoder))                                               \
  X(ComputePassEncoderRelease, void, (WGPUComputePassEncoder))                                           \
  X(InstanceCreateSurface, WGPUSurface, (WGPUInstance, const WGPUSurfaceDescriptor*))                    \
  X(SurfaceGetCapabilities, WGPUStatus, (WGPUSurface, WGPUAdapter, WGPUSurfaceCapabilities*))            \
  X(SurfaceCapabilitiesFreeMembers, void, (WGPUSurfaceCapabilities))                                     \
  X(SurfaceConfigure, void, (WGPUSurface, const WGPUSurfaceConfiguration*))                              \
  X(SurfaceGetCurrentTexture, void, (WGPUSurface, WGPUSurfaceTexture*))                                  \
  X(SurfacePresent, void, (WGPUSurface))                                                                 \
  X(SurfaceRelease, void, (WGPUSurface))                                                                 \
  X(DeviceCreateRenderPipeline, WGPURenderPipeline, (WGPUDevice, const WGPURenderPipelineDescriptor*))   \
  X(RenderPipelineRelease, void, (WGPURenderPipeline))                                                   \
  X(CommandEncoderBeginRenderPass, WGPURenderPassEncoder,                                                \
    (WGPUCommandEncoder, const WGPURenderPassDescriptor*))                                               \
  X(RenderPassEncoderSetPipeline, void, (WGPURenderPassEncoder, WGPURenderPipeline))                     \
  X(RenderPassEncoderSetBindGroup, void,                                                                 \
    (WGPURenderPassEncoder, uint32_t, WGPUBindGroup, size_t, const uint32_t*))                           \
  X(RenderPassEncoderDraw, void, (WGPURenderPassEncoder, uint32_t, uint32_t, uint32_t, uint32_t))        \
  X(RenderPassEncoderSetVertexBuffer, void, (WGPURenderPassEncoder, uint32_t, WGPUBuffer, uint64_t, uint64_t)) \
  X(RenderPassEncoderSetIndexBuffer, void,                                                               \
    (WGPURenderPassEncoder, WGPUBuffer, WGPUIndexFormat, uint64_t, uint64_t))                            \
  X(RenderPassEncoderDrawIndexed, void,                                                                  \
    (WGPURenderPassEncoder, uint32_t, uint32_t, uint32_t, int32_t, uint32_t))                            \
  X(RenderPassEncoderEnd, void, (WGPURenderPassEncoder))                                                 \
  X(RenderPassEncoderRelease, void, (WGPURenderPassEncoder))

namespace wgpu {
// The loaded function table. Read-only once loaded; shared by every object
// made through it.
struct Api {
// Turns each MORVANE_WGPU_FUNCTIONS entry into a function-pointer member, so X(BufferUnmap, void,
// (WGPUBuffer)) becomes void(*BufferUnmap)(WGPUBuffer) = nullptr. resolve fills the same names
// from dlsym on the wgpu-prefixed symbols, so adding a function takes one new entry in the list,
// and both the field and its lookup follow from it.
#define MORVANE_WGPU_FIELD(name, ret, params) ret(*name) params = nullptr;
  // load_api returns the table only after every entry has resolved, so a caller holding the
  // shared_ptr can call any member without a null check. A field declared outside the list would
  // stay null.
  MORVANE_WGPU_FUNCTIONS(MORVANE_WGPU_FIELD)
#undef MORVANE_WGPU_FIELD

  std::string path;  // the file the functions came from
};
}  // namespace wgpu

using wgpu::Api;

// Opens the library and resolves every function, or says what is missing
// and how to install it.
std::variant<std::shared_ptr<const Api>, std::string> load_api();

// The candidate files in lookup order (for messages and tests).
std::string describe_lookup();

}  // namespace morvane::gpu
