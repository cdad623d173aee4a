// The hero studio's subjects: any GLB model fitted into the studio (centred
// on the origin, 2.2 units across its largest side), optionally joined with
// a second model that spins about its own centre.
#pragma once

#include <string>
#include <variant>

#include <glm/vec3.hpp>

#include "gltf/import.h"
#include "gpu/gem_mesh.h"

namespace morvane::hero {

// The size of a fitted model's largest side.
inline constexpr float kFitSize = 2.2f;

// Centres the model's bounding box on the origin and scales it so its
// largest side is kFitSize (a side of at least 1e-6 is assumed, so a flat
// or point model does not divide by zero). Normals are unchanged; a model
// without vertices is left as it is.
void fit(import::Imported& model);

// A GLB file read and fitted. Errors: the reader's text, or "the model has
// no triangles" (nothing the tracer could show).
std::variant<import::Imported, std::string> load_fitted(const std::string& path);

// The same made into the tracer's mesh.
std::variant<gem::GemMesh, std::string> load(const std::string& path);

// The spin axis of a spinning subject: HERO_SPIN_AXIS ("x,y,z", three
// finite numbers of non-zero length), normalised; else +Y.
glm::vec3 spin_axis();

// A body with a second subject that spins about its own centre.
struct SpinSubject {
  import::Imported model;             // the body, then the spinning subject; fitted as one
  import::Imported::Range range;      // the spinning subject's vertices
  glm::vec3 pivot{0.0f};              // their mean position after fitting

  // The joined model with the subject turned by `angle` radians about
  // `axis` (a unit vector) through the pivot; the body untouched.
  import::Imported turned(float angle, glm::vec3 axis) const;
  // The same about spin_axis(), as the tracer's mesh.
  std::variant<gem::GemMesh, std::string> mesh_at(float angle) const;
};

// Loads both files, joins the subject to the body and fits the pair with
// one centre and one scale. Errors: "--hero body: {}" and "--hero spin:
// {}" with the reader's text; "--hero spin: the model has no triangles"
// when the pair has none.
std::variant<SpinSubject, std::string> load_with_spin(const std::string& body_path, const std::string& spin_path);

}  // namespace morvane::hero
