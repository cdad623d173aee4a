// The WGSL sources carried inside the program. WGSL has no include: a
// renderer's module is the shared prelude followed by its own text.
#pragma once

#include <string>
#include <string_view>

namespace morvane::shaders {

// Constants, the random stream (pcg, rand), the Sellmeier index, the
// wavelength-to-colour fit, Fresnel, tangent frames, GGX and the direction
// samplers: shared by every tracer shader.
std::string_view prelude();

// The mesh tracer's transport, studio and surface materials, after the
// prelude. The tracer host compiles its interface (uniform block and
// bindings) in front of this text as the module "gem.wgsl".
std::string gem_source();

// The cloud renderer: its own random stream, density field and both light
// transports, in one self-contained module ("cloud.wgsl").
std::string_view cloud_source();

// The particle burst: the prelude followed by the particle kernel
// ("burst.wgsl") and the binned deposit's passes ("burst_passes.wgsl").
std::string burst_source();

// The optical bench's photon pass: the prelude, the glass solid and the
// photon kernel ("photon.wgsl").
std::string photon_source();

// The optical bench's camera pass: the prelude, the glass solid and the
// spectral camera tracer ("tracer.wgsl").
std::string tracer_source();

// The optical bench's raster preview: the glass solid as a mesh with a
// three-index stand-in for dispersion, self-contained ("prism.wgsl").
std::string_view prism_source();

// The optical bench's window view of the camera pass's accumulation:
// average, exposure and filmic curve, self-contained ("present.wgsl").
std::string_view present_source();

}  // namespace morvane::shaders
