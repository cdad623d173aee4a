/*
 * Turns an op list into one mesh. eval runs eval_op on each op in order and appends each partial
 * mesh to the result. eval_op picks the builder by which alternative the op's variant holds. Ops
 * that wrap nested lists evaluate those lists through on_sub, which calls back into eval, so
 * nesting is handled by recursion. The first error met at any depth becomes the result of the
 * whole evaluation.
 */
#include "ops/eval.h"

#include "ops/bevel.h"
#include "ops/boolean.h"
#include "ops/external.h"
#include "ops/extrude_normals.h"
#include "ops/placement.h"
#include "ops/primitives.h"
#include "ops/subsurf.h"
#include "ops/text.h"
#include "ops/tyre_ops.h"


namespace morvane::ops {
namespace {

// Merges the lambdas in eval_op into one visitor whose call operators std::visit chooses from by
// argument type. The deduction guide below lets it be built from lambdas without naming their
// types.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Evaluates the nested list, then hands its mesh to `then`; an error of the
// nested list stops here.
template <class F>
Evaluated on_sub(const OpList& sub, F then) {
  Evaluated m = eval(sub);
  // A nested error is passed up unchanged and `then` is never called, so an op never builds on a
  // missing mesh.
  if (std::holds_alternative<std::string>(m)) return m;
  return then(std::move(std::get<Mesh>(m)));
}

}  // namespace

Evaluated eval_op(const Op& op) {
  return std::visit(
      Overloaded{
          [](const Cube& c) -> Evaluated { return cube(c); },
          [](const Cylinder& c) -> Evaluated { return cylinder(c); },
          [](const Revolve& r) -> Evaluated { return revolve(r); },
          [](const Extrude& e) -> Evaluated { return extrude(e); },
          [](const Rock& r) -> Evaluated { return rock_op(r); },
          [](const Rough& r) -> Evaluated { return rough_op(r); },
          [](const Glb& g) -> Evaluated { return glb_op(g); },
          [](const Wheel& w) -> Evaluated { return wheel(w); },
          [](const Tread& t) -> Evaluated { return tread(t); },
          [](const Text& t) -> Evaluated { return text_mesh(t.text, t.font, t.mat, t.size, t.z0, t.z1); },
          [](const Transform& t) -> Evaluated {
            return on_sub(t.sub, [&](Mesh m) -> Evaluated { return transform(std::move(m), t.translate, t.rotate, t.scale); });
          },
          [](const ArrayRadial& a) -> Evaluated {
            return on_sub(a.sub, [&](Mesh m) { return array_radial(m, a.count, a.phase); });
          },
          [](const ArrayLinear& a) -> Evaluated {
            return on_sub(a.sub, [&](Mesh m) { return array_linear(m, a.count, a.step); });
          },
          [](const Wrap& w) -> Evaluated {
            return on_sub(w.sub, [&](Mesh m) -> Evaluated { return wrap(std::move(m), w.r); });
          },
          [](const ExtrudeNormals& e) -> Evaluated {
            return on_sub(e.sub, [&](Mesh m) { return extrude_normals(m, e.amount, e.inset, e.checker); });
          },
          [](const Bevel& b) -> Evaluated {
            return on_sub(b.sub, [&](Mesh m) { return bevel(m, b.amount); });
          },
          [](const Subsurf& s) -> Evaluated {
            return on_sub(s.sub, [&](Mesh m) { return subsurf(m, s.iters); });
          },
          [](const Boolean& b) -> Evaluated {
            // The a list is evaluated before the b list, and a failing a stops before b is
            // evaluated. The inner lambda captures the a mesh by reference, and it lives until
            // boolean returns.
            return on_sub(b.a, [&](Mesh a) {
              return on_sub(b.b, [&](Mesh other) { return boolean(b.op, a, other); });
            });
          },
      },
      op.v);
}

Evaluated eval(std::span<const Op> ops) {
  Mesh out;
  for (const Op& op : ops) {
    Evaluated part = eval_op(op);
    // Returning here drops the parts already gathered in `out`, so a failure never yields a
    // partial mesh.
    if (auto* err = std::get_if<std::string>(&part)) return std::move(*err);
    const Mesh& p = std::get<Mesh>(part);
    // The limits are checked against the running totals after this part, not against the part
    // alone. For example, two parts each below the triangle limit can still fail together. The
    // message names the op whose part would cross the limit.
    if (auto err = check_size(op_name(op), count_add(out.positions.size(), p.positions.size()),
                              count_add(out.tris.size(), p.tris.size())))
      return *err;
    out.append(p);
  }
  return out;
}

}  // namespace morvane::ops
