// Shared by the walk hierarchy's tests: a tree built from a mesh, with a
// refused build reported as a test failure.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>

#include "gpu/gem_walk.h"

namespace morvane::gem {

inline WalkTree build(const GemMesh& mesh) {
  auto r = build_walk_tree(mesh);
  if (auto* e = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << *e;
    return {};
  }
  return std::get<WalkTree>(std::move(r));
}

}  // namespace morvane::gem
