/*
 * Builds the WGSL module texts from the embedded pieces declared below. The prelude, cloud, prism
 * and present texts are handed out as views of the stored text; the gem, burst, photon and tracer
 * sources are new strings that join the prelude with their own parts through append.
 */
#include "shaders/sources.h"

namespace morvane::embedded {
std::string_view prelude_wgsl_text();
std::string_view gem_studio_wgsl_text();
std::string_view gem_materials_wgsl_text();
std::string_view gem_wgsl_text();
std::string_view cloud_wgsl_text();
std::string_view burst_wgsl_text();
std::string_view burst_passes_wgsl_text();
std::string_view solid_wgsl_text();
std::string_view photon_wgsl_text();
std::string_view tracer_wgsl_text();
std::string_view prism_wgsl_text();
std::string_view present_wgsl_text();
}  // namespace morvane::embedded

namespace morvane::shaders {
namespace {

// Ends each part on a line feed unless it already ends on one, so the next part always starts on a
// line of its own: "a;" then "b;" gives two lines; an empty first part adds nothing.
void append(std::string& out, std::string_view part) {
  out += part;
  if (!out.empty() && out.back() != '\n') out += '\n';
}

}  // namespace

std::string_view prelude() { return embedded::prelude_wgsl_text(); }

std::string gem_source() {
  std::string out;
  append(out, prelude());
  append(out, embedded::gem_studio_wgsl_text());
  append(out, embedded::gem_materials_wgsl_text());
  append(out, embedded::gem_wgsl_text());
  return out;
}

std::string_view cloud_source() { return embedded::cloud_wgsl_text(); }

std::string burst_source() {
  std::string out;
  append(out, prelude());
  append(out, embedded::burst_wgsl_text());
  append(out, embedded::burst_passes_wgsl_text());
  return out;
}

std::string photon_source() {
  std::string out;
  append(out, prelude());
  append(out, embedded::solid_wgsl_text());
  append(out, embedded::photon_wgsl_text());
  return out;
}

std::string tracer_source() {
  std::string out;
  append(out, prelude());
  append(out, embedded::solid_wgsl_text());
  append(out, embedded::tracer_wgsl_text());
  return out;
}

std::string_view prism_source() { return embedded::prism_wgsl_text(); }

std::string_view present_source() { return embedded::present_wgsl_text(); }

}  // namespace morvane::shaders
