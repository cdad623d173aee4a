/*
 * Describes every op variant to the generic JSON codec through one Record per type, which lists
 * the fields in declared order with defaults for the optional ones, and checks at compile time
 * that these names follow kOpNames. An op is decoded by looking up the name of its single key and
 * dispatching through a table of per-variant decoders indexed like OpVariant. Encoding visits the
 * held alternative and wraps its encoded fields in a one-key object named by op_name. The
 * ops-namespace functions forward to the generic decode, parse and pretty-write helpers for Op and
 * OpList.
 */
#include "ops/op_json.h"

#include <array>
#include <tuple>
#include <utility>

#include <fmt/format.h>

namespace morvane::json {

// The fields of every op in declared order, with the defaults of the ones
// that may be left out.

template <>
struct Record<ops::ProfPt> {
  // Each name must equal the kOpNames entry at the type's position in OpVariant; the static_assert
  // below enforces this.
  static constexpr std::string_view name = "ProfPt";
  static auto fields() {
    using T = ops::ProfPt;
    // The tuple order is the positional order of the array form and the order in which fields are
    // written.
    return std::tuple{field("s", &T::s), field("z", &T::z), field("mat", &T::mat)};
  }
};

template <>
struct Record<ops::Revolve> {
  static constexpr std::string_view name = "Revolve";
  static auto fields() {
    using T = ops::Revolve;
    // arc may be left out and then gets 1.0f, the same value as the struct default: a full turn.
    return std::tuple{field("profile", &T::profile), field("radial", &T::radial), field("arc", &T::arc, 1.0f)};
  }
};

template <>
struct Record<ops::Cube> {
  static constexpr std::string_view name = "Cube";
  static auto fields() {
    using T = ops::Cube;
    return std::tuple{field("size", &T::size), field("mat", &T::mat)};
  }
};

template <>
struct Record<ops::Rough> {
  static constexpr std::string_view name = "Rough";
  static auto fields() {
    using T = ops::Rough;
    // Only Rough lets mat be left out (default 0); Rock's mat below has no default and must be
    // present.
    return std::tuple{field("seed", &T::seed), field("height", &T::height), field("mat", &T::mat, 0u)};
  }
};

template <>
struct Record<ops::Rock> {
  static constexpr std::string_view name = "Rock";
  static auto fields() {
    using T = ops::Rock;
    return std::tuple{field("seed", &T::seed), field("radius", &T::radius), field("mat", &T::mat)};
  }
};

template <>
struct Record<ops::Glb> {
  static constexpr std::string_view name = "Glb";
  static auto fields() {
    using T = ops::Glb;
    // When left out, norm is 0, which by Glb's own comment means the file's triangles are not
    // refitted.
    return std::tuple{field("path", &T::path), field("mat", &T::mat), field("norm", &T::norm, 0.0f)};
  }
};

template <>
struct Record<ops::Cylinder> {
  static constexpr std::string_view name = "Cylinder";
  static auto fields() {
    using T = ops::Cylinder;
    return std::tuple{field("sides", &T::sides), field("rows", &T::rows), field("radius", &T::radius),
                      field("height", &T::height), field("mat", &T::mat)};
  }
};

template <>
struct Record<ops::Wheel> {
  static constexpr std::string_view name = "Wheel";
  static auto fields() {
    using T = ops::Wheel;
    return std::tuple{field("sides", &T::sides), field("r_outer", &T::r_outer), field("r_inner", &T::r_inner),
                      field("width", &T::width),  field("shoulder", &T::shoulder), field("mat", &T::mat)};
  }
};

template <>
struct Record<ops::Extrude> {
  static constexpr std::string_view name = "Extrude";
  static auto fields() {
    using T = ops::Extrude;
    return std::tuple{field("poly", &T::poly), field("z0", &T::z0), field("z1", &T::z1),
                      field("chamfer", &T::chamfer), field("mat", &T::mat)};
  }
};

template <>
struct Record<ops::Text> {
  static constexpr std::string_view name = "Text";
  static auto fields() {
    using T = ops::Text;
    return std::tuple{field("text", &T::text), field("font", &T::font), field("size", &T::size),
                      field("z0", &T::z0),     field("z1", &T::z1),     field("mat", &T::mat)};
  }
};

template <>
struct Record<ops::Transform> {
  static constexpr std::string_view name = "Transform";
  static auto fields() {
    using T = ops::Transform;
    // sub is an OpList, so its elements are decoded recursively through Codec<ops::Op>.
    return std::tuple{field("translate", &T::translate), field("rotate", &T::rotate), field("scale", &T::scale),
                      field("sub", &T::sub)};
  }
};

template <>
struct Record<ops::Bevel> {
  static constexpr std::string_view name = "Bevel";
  static auto fields() {
    using T = ops::Bevel;
    return std::tuple{field("amount", &T::amount), field("sub", &T::sub)};
  }
};

template <>
struct Record<ops::ExtrudeNormals> {
  static constexpr std::string_view name = "ExtrudeNormals";
  static auto fields() {
    using T = ops::ExtrudeNormals;
    return std::tuple{field("amount", &T::amount), field("inset", &T::inset), field("checker", &T::checker),
                      field("sub", &T::sub)};
  }
};

template <>
struct Record<ops::Subsurf> {
  static constexpr std::string_view name = "Subsurf";
  static auto fields() {
    using T = ops::Subsurf;
    return std::tuple{field("iters", &T::iters), field("sub", &T::sub)};
  }
};

template <>
struct Record<ops::Boolean> {
  static constexpr std::string_view name = "Boolean";
  static auto fields() {
    using T = ops::Boolean;
    return std::tuple{field("op", &T::op), field("a", &T::a), field("b", &T::b)};
  }
};

template <>
struct Record<ops::ArrayRadial> {
  static constexpr std::string_view name = "ArrayRadial";
  static auto fields() {
    using T = ops::ArrayRadial;
    return std::tuple{field("count", &T::count), field("phase", &T::phase), field("sub", &T::sub)};
  }
};

template <>
struct Record<ops::ArrayLinear> {
  static constexpr std::string_view name = "ArrayLinear";
  static auto fields() {
    using T = ops::ArrayLinear;
    return std::tuple{field("count", &T::count), field("step", &T::step), field("sub", &T::sub)};
  }
};

template <>
struct Record<ops::Wrap> {
  static constexpr std::string_view name = "Wrap";
  static auto fields() {
    using T = ops::Wrap;
    return std::tuple{field("r", &T::r), field("sub", &T::sub)};
  }
};

template <>
struct Record<ops::Tread> {
  static constexpr std::string_view name = "Tread";
  static auto fields() {
    using T = ops::Tread;
    // taper and reveal are Tread's only optional fields, and their defaults 0 and 1 match the
    // struct.
    return std::tuple{field("lugs", &T::lugs),       field("vcs", &T::vcs),
                      field("block_w", &T::block_w), field("block_h", &T::block_h),
                      field("chamfer", &T::chamfer), field("taper", &T::taper, 0.0f),
                      field("reveal", &T::reveal, 1.0f), field("r_floor", &T::r_floor),
                      field("crown_f", &T::crown_f), field("r_top", &T::r_top),
                      field("crown_t", &T::crown_t), field("hw", &T::hw),
                      field("mat", &T::mat)};
  }
};

namespace {

using ops::OpVariant;
// 18 with the current OpVariant; it sizes the decoder table and the name check.
constexpr std::size_t kVariants = std::variant_size_v<OpVariant>;

template <std::size_t... I>
constexpr bool names_match(std::index_sequence<I...>) {
  // A fold over every index: reordering OpVariant without reordering kOpNames, or the reverse,
  // fails this check at compile time.
  return ((Record<std::variant_alternative_t<I, OpVariant>>::name == ops::kOpNames[I]) && ...);
}
static_assert(names_match(std::make_index_sequence<kVariants>{}), "op names out of declaration order");

// Reads the fields of variant I into out.
template <std::size_t I>
std::optional<Error> decode_variant(const Value& fields, OpVariant& out) {
  using T = std::variant_alternative_t<I, OpVariant>;
  // The fields are decoded into a fresh alternative, so a failed decode leaves out holding what it
  // held before.
  T alternative{};
  if (auto err = Codec<T>::decode(fields, alternative)) return err;
  // emplace by index rather than by type selects exactly the alternative the name lookup chose.
  out.emplace<I>(std::move(alternative));
  return std::nullopt;
}

using Decoder = std::optional<Error> (*)(const Value&, OpVariant&);

template <std::size_t... I>
constexpr std::array<Decoder, kVariants> decoder_table(std::index_sequence<I...>) {
  // Entry k decodes alternative k, so the index from variant_index picks the matching decoder.
  return {&decode_variant<I>...};
}

constexpr auto kDecoders = decoder_table(std::make_index_sequence<kVariants>{});

// An exact, case-sensitive linear search over the 18 names; "cube" is not found.
std::optional<std::size_t> variant_index(std::string_view name) {
  for (std::size_t k = 0; k < ops::kOpNames.size(); ++k)
    if (ops::kOpNames[k] == name) return k;
  return std::nullopt;
}

Error unknown_variant(std::string_view name, Pos at) {
  std::string expected;
  for (std::size_t k = 0; k < ops::kOpNames.size(); ++k)
    expected += fmt::format("{}`{}`", k == 0 ? "" : ", ", ops::kOpNames[k]);
  return Error{fmt::format("unknown variant `{}`, expected one of {}", name, expected), at};
}

}  // namespace

std::optional<Error> Codec<ops::Op>::decode(const Value& v, ops::Op& out) {
  // A bare string is either a known name written without its fields, which gets its own hint, or
  // an unknown name.
  if (v.type() == Type::string) {
    // A bare variant name would be a unit variant; every op has fields.
    if (variant_index(v.str()))
      return Error{fmt::format("the op `{}` is written without its fields; expected {{\"{}\": {{...}}}}", v.str(), v.str()),
                   v.pos()};
    return unknown_variant(v.str(), v.pos());
  }
  if (!v.is_object()) return invalid_type(v, expected());
  // Both an empty object and one with several keys are rejected, and the message gives the count
  // found.
  if (v.members().size() != 1)
    return Error{fmt::format("expected an object with exactly one key, the op name, found {} keys", v.members().size()),
                 v.pos()};
  const Member& m = v.members().front();
  const auto index = variant_index(m.key);
  // The error points at the key, where the bad name is written, not at its value.
  if (!index) return unknown_variant(m.key, m.key_pos);
  // Codec<T> for the chosen alternative accepts the fields as an object or as a positional array.
  return kDecoders[*index](m.value, out.v);
}

Value Codec<ops::Op>::encode(const ops::Op& op) {
  // Each alternative encodes through its Record, so every field is written, defaults included, in
  // declared order.
  Value fields = std::visit([](const auto& alternative) { return json::encode(alternative); }, op.v);
  Value v = Value::object();
  // The key comes from the same kOpNames table the decoder searches, so a written op reads back as
  // the same variant.
  v.add(std::string(ops::op_name(op)), std::move(fields));
  return v;
}

std::string Codec<ops::Op>::expected() { return "an op (an object with one key naming it)"; }

}  // namespace morvane::json

namespace morvane::ops {

std::variant<Op, json::Error> decode_op(const json::Value& v) { return json::decode<Op>(v); }

std::variant<OpList, json::Error> decode_list(const json::Value& v) { return json::decode<OpList>(v); }

std::variant<OpList, json::Error> parse_list(std::string_view text) { return json::parse_as<OpList>(text); }

// write_pretty's output gets a trailing newline appended.
std::string write_list(const OpList& ops) { return json::write_pretty(json::encode(ops)) + "\n"; }

}  // namespace morvane::ops
