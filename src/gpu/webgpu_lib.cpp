/*
 * Finds and opens the WebGPU shared library at run time and fills a function table from it.
 * load_api tries the environment variable's path first, then a path built from a compile-time
 * modules directory, then the bare library name through the dynamic loader. The first library that
 * opens goes to resolve, which looks up each listed function with dlsym. Every failure comes back
 * as a message string in the variant, not as an exception, and describe_lookup renders the same
 * search order for those messages.
 */
#include "gpu/webgpu_lib.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

namespace morvane::gpu {
namespace {

#ifndef MORVANE_NODE_MODULES
// An empty default means there is no build-time directory, so baked_path returns empty and that
// candidate is skipped.
#define MORVANE_NODE_MODULES ""
#endif

constexpr const char* kInstallHint =
    "run scripts/setup.sh (it installs the npm package bun-webgpu-linux-x64), or set MORVANE_WEBGPU_LIB "
    "to the path of libwebgpu_wrapper.so";

std::string baked_path() {
  std::string modules = MORVANE_NODE_MODULES;
  if (modules.empty()) return {};
  return modules + "/bun-webgpu-linux-x64/" + kWebgpuLibName;
}

std::optional<std::string> env_path() {
  const char* v = std::getenv(kWebgpuLibVar);
  // An unset variable and an empty one both count as absent, so setting it to an empty value falls
  // through to the other candidates.
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

bool is_file(const std::string& path) {
  std::error_code ec;
  // The error_code overload keeps a permission or missing-directory failure from throwing, and
  // such a path reads as not a file.
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string last_dl_error() {
  const char* e = dlerror();
  // dlerror returns null when no error is pending, so a fallback text keeps the message readable.
  return e ? e : "unknown error";
}

// RTLD_NODELETE: the library starts threads and registers handlers that
// must not be unmapped under them; it stays for the life of the process.
void* open_library(const std::string& name) { return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }

std::variant<std::shared_ptr<const Api>, std::string> resolve(void* handle, std::string path) {
  auto api = std::make_shared<Api>();
  api->path = std::move(path);
// Each expansion casts the dlsym result to that entry's function-pointer type, and the first
// missing symbol ends resolution with a message naming it.
#define MORVANE_WGPU_RESOLVE(name, ret, params)                                                   \
  api->name = reinterpret_cast<ret(*) params>(dlsym(handle, "wgpu" #name));                        \
  if (api->name == nullptr)                                                                       \
    return "WebGPU library " + api->path + " lacks the function wgpu" #name                        \
           " (morvane needs the build in bun-webgpu-linux-x64 0.1.7; run scripts/setup.sh)";
  using namespace wgpu;
  MORVANE_WGPU_FUNCTIONS(MORVANE_WGPU_RESOLVE)
#undef MORVANE_WGPU_RESOLVE
  return std::shared_ptr<const Api>(std::move(api));
}

}  // namespace

std::string describe_lookup() {
  std::string out;
  // When the variable is set it is the only candidate, which matches load_api: that function never
  // falls back from an explicit path.
  if (auto env = env_path()) return std::string(kWebgpuLibVar) + "=" + *env;
  std::string baked = baked_path();
  if (!baked.empty()) out = baked + ", then ";
  return out + kWebgpuLibName + " on the library search path";
}

std::variant<std::shared_ptr<const Api>, std::string> load_api() {
  if (auto env = env_path()) {
    // A name without a slash would make dlopen search the loader path, so it is anchored to the
    // current directory; libx.so becomes ./libx.so, and that path is the one checked and opened.
    std::string path = env->find('/') == std::string::npos ? "./" + *env : *env;
    if (!is_file(path))
      return "WebGPU library not found: " + std::string(kWebgpuLibVar) + " names " + *env +
             ", which is not a file (unset it to use the library scripts/setup.sh installs)";
    void* handle = open_library(path);
    if (handle == nullptr) return "WebGPU library " + *env + " could not be loaded: " + last_dl_error();
    return resolve(handle, path);
  }
  std::string baked = baked_path();
  if (is_file(baked)) {
    void* handle = open_library(baked);
    if (handle == nullptr) return "WebGPU library " + baked + " could not be loaded: " + last_dl_error();
    return resolve(handle, baked);
  }
  // There is no file check here because dlopen itself searches the loader's path for the bare
  // name.
  if (void* handle = open_library(kWebgpuLibName)) return resolve(handle, kWebgpuLibName);
  return "WebGPU library not found: looked for " + describe_lookup() + "; " + kInstallHint;
}

}  // namespace morvane::gpu
