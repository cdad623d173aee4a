#include "ops/eval.h"

#include "ops/primitives.h"

#include <fmt/format.h>

namespace morvane::ops {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

Evaluated from_built(Built built) {
  if (auto* err = std::get_if<std::string>(&built)) return std::move(*err);
  return std::move(std::get<Mesh>(built));
}

// The ops whose geometry this build cannot make yet stop the evaluation
// with a message instead of contributing nothing.
Evaluated not_available(const Op& op) {
  return fmt::format("the `{}` op cannot be evaluated: it is not available in this build yet", op_name(op));
}

}  // namespace

Evaluated eval_op(const Op& op) {
  return std::visit(Overloaded{
                        [](const Cube& c) -> Evaluated { return cube(c); },
                        [](const Cylinder& c) -> Evaluated { return from_built(cylinder(c)); },
                        [](const Revolve& r) -> Evaluated { return from_built(revolve(r)); },
                        [](const Extrude& e) -> Evaluated { return from_built(extrude(e)); },
                        [](const Rock& r) -> Evaluated { return rock_op(r); },
                        [&op](const auto&) -> Evaluated { return not_available(op); },
                    },
                    op.v);
}

Evaluated eval(std::span<const Op> ops) {
  Mesh out;
  for (const Op& op : ops) {
    Evaluated part = eval_op(op);
    if (auto* err = std::get_if<std::string>(&part)) return std::move(*err);
    const Mesh& p = std::get<Mesh>(part);
    if (auto err = check_size(op_name(op), count_add(out.positions.size(), p.positions.size()),
                              count_add(out.tris.size(), p.tris.size())))
      return *err;
    out.append(p);
  }
  return out;
}

}  // namespace morvane::ops
