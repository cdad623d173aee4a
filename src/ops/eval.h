// Evaluation of an op list into one mesh: each op builds its own partial
// mesh (nested lists first), and the partial meshes are appended in list
// order. A pure function of the list and the files it names.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "ops/mesh.h"
#include "ops/op.h"

namespace morvane::ops {

// The mesh, or the message of the op that stopped the evaluation; no partial
// mesh is ever returned. An empty list gives an empty mesh.
using Evaluated = std::variant<Mesh, std::string>;

Evaluated eval(std::span<const Op> ops);

// One op's partial mesh (indices from 0).
Evaluated eval_op(const Op& op);

}  // namespace morvane::ops
