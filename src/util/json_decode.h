// The typed JSON decoder and encoder for records: op files, scene
// documents, socket lines and motion files all read through it, so they all
// accept the same forms and fail with the same messages.
//
// A record type T is described once by specialising json::Record<T>:
//
//   template <> struct json::Record<Cube> {
//     static constexpr std::string_view name = "Cube";
//     static auto fields() {
//       return std::tuple{json::field("size", &Cube::size), json::field("mat", &Cube::mat, 0u)};
//     }
//   };
//
// Reading a record accepts
//   - an object: members in any order; unknown keys are skipped; a repeated
//     known key is "duplicate field `size`";
//   - an array: the fields' values in declared order; trailing fields that
//     have defaults may be left off.
// A field without a default is required ("missing field `size`"), except a
// std::optional member, which is simply empty when absent (or null).
// Numbers: u32 takes only whole, non-negative literals up to 4294967295
// ("1.0" and "-1" are refused); f32 takes any number, narrowed from double.
// Every error names the line and column of the value it is about.
//
// Writing a record gives an object with every field in declared order
// (defaulted fields included; empty optionals left out).
//
// Other types join by specialising json::Codec<T> with
//   static std::optional<Error> decode(const Value&, T&);
//   static Value encode(const T&);
//   static std::string expected();   // "u32", "an array", ... for messages
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "util/json.h"

namespace morvane::json {

template <class T>
struct Record;

template <class T>
struct Codec;

template <class T, class M>
struct Field {
  std::string_view name;
  M T::*member;
  std::optional<M> fallback;  // empty: the field is required
};

template <class T, class M>
Field<T, M> field(std::string_view name, M T::*member) {
  return Field<T, M>{name, member, std::nullopt};
}

template <class T, class M, class D>
Field<T, M> field(std::string_view name, M T::*member, D fallback) {
  return Field<T, M>{name, member, M(std::move(fallback))};
}

// "invalid type: {what v is}, expected {expected}" at v.
Error invalid_type(const Value& v, std::string_view expected);
Error missing_field(std::string_view name, Pos at);
Error duplicate_field(std::string_view name, Pos at);

// --- Scalars -----------------------------------------------------------------

template <>
struct Codec<bool> {
  static std::optional<Error> decode(const Value& v, bool& out);
  static Value encode(bool b) { return Value::boolean(b); }
  static std::string expected() { return "a boolean"; }
};

template <>
struct Codec<uint32_t> {
  static std::optional<Error> decode(const Value& v, uint32_t& out);
  static Value encode(uint32_t u) { return Value::integer(uint64_t{u}); }
  static std::string expected() { return "u32"; }
};

template <>
struct Codec<float> {
  static std::optional<Error> decode(const Value& v, float& out);
  static Value encode(float f) { return Value::f32(f); }
  static std::string expected() { return "f32"; }
};

template <>
struct Codec<double> {
  static std::optional<Error> decode(const Value& v, double& out);
  static Value encode(double d) { return Value::f64(d); }
  static std::string expected() { return "f64"; }
};

template <>
struct Codec<std::string> {
  static std::optional<Error> decode(const Value& v, std::string& out);
  static Value encode(const std::string& s) { return Value::string(s); }
  static std::string expected() { return "a string"; }
};

// A raw value: anything is accepted and kept as it was.
template <>
struct Codec<Value> {
  static std::optional<Error> decode(const Value& v, Value& out) {
    out = v;
    return std::nullopt;
  }
  static Value encode(const Value& v) { return v; }
  static std::string expected() { return "any value"; }
};

// --- Containers ----------------------------------------------------------------

template <class T>
struct Codec<std::vector<T>> {
  static std::optional<Error> decode(const Value& v, std::vector<T>& out) {
    if (!v.is_array()) return invalid_type(v, expected());
    out.clear();
    out.reserve(v.items().size());
    for (const Value& item : v.items()) {
      T element{};
      if (auto err = Codec<T>::decode(item, element)) return err;
      out.push_back(std::move(element));
    }
    return std::nullopt;
  }
  static Value encode(const std::vector<T>& list) {
    Value v = Value::array();
    v.items().reserve(list.size());
    for (const T& element : list) v.push(Codec<T>::encode(element));
    return v;
  }
  static std::string expected() { return "an array"; }
};

// An array of exactly N values.
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static std::optional<Error> decode(const Value& v, std::array<T, N>& out) {
    if (!v.is_array()) return invalid_type(v, expected());
    if (v.items().size() != N)
      return Error{"invalid length " + std::to_string(v.items().size()) + ", expected " + expected(), v.pos()};
    for (std::size_t k = 0; k < N; ++k)
      if (auto err = Codec<T>::decode(v.items()[k], out[k])) return err;
    return std::nullopt;
  }
  static Value encode(const std::array<T, N>& a) {
    Value v = Value::array();
    for (const T& element : a) v.push(Codec<T>::encode(element));
    return v;
  }
  static std::string expected() { return "an array of " + std::to_string(N) + " (" + Codec<T>::expected() + ")"; }
};

// null reads as empty.
template <class T>
struct Codec<std::optional<T>> {
  static std::optional<Error> decode(const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    T inner{};
    if (auto err = Codec<T>::decode(v, inner)) return err;
    out = std::move(inner);
    return std::nullopt;
  }
  static Value encode(const std::optional<T>& o) { return o ? Codec<T>::encode(*o) : Value(); }
  static std::string expected() { return Codec<T>::expected() + " or null"; }
};

// A free-form object; a repeated key keeps its last value. Written with the
// keys in ascending byte order.
template <class T>
struct Codec<std::map<std::string, T>> {
  static std::optional<Error> decode(const Value& v, std::map<std::string, T>& out) {
    if (!v.is_object()) return invalid_type(v, expected());
    out.clear();
    for (const Member& m : v.members()) {
      T element{};
      if (auto err = Codec<T>::decode(m.value, element)) return err;
      out.insert_or_assign(std::string(m.key), std::move(element));
    }
    return std::nullopt;
  }
  static Value encode(const std::map<std::string, T>& map) {
    Value v = Value::object();
    for (const auto& [key, element] : map) v.add(key, Codec<T>::encode(element));
    return v;
  }
  static std::string expected() { return "an object"; }
};

// --- Records -----------------------------------------------------------------

namespace detail {

template <class>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class Tuple, class F>
void for_each_field(const Tuple& fields, F&& f) {
  std::apply([&](const auto&... each) {
    std::size_t k = 0;
    (f(each, k++), ...);
  }, fields);
}

}  // namespace detail

template <class T>
concept IsRecord = requires { Record<T>::fields(); Record<T>::name; };

template <IsRecord T>
struct Codec<T> {
  static std::optional<Error> decode(const Value& v, T& out) {
    const auto fields = Record<T>::fields();
    constexpr std::size_t kCount = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
    std::array<bool, kCount> seen{};
    std::optional<Error> err;
    if (v.is_object()) {
      for (const Member& m : v.members()) {
        detail::for_each_field(fields, [&](const auto& f, std::size_t k) {
          if (err || f.name != m.key) return;
          if (seen[k]) {
            err = duplicate_field(f.name, m.key_pos);
            return;
          }
          seen[k] = true;
          err = decode_member(m.value, out.*(f.member));
        });
        if (err) return err;
      }
    } else if (v.is_array()) {
      const std::size_t given = v.items().size();
      if (given > kCount)
        return Error{"invalid length " + std::to_string(given) + ", expected at most " + std::to_string(kCount) +
                         " fields of " + std::string(Record<T>::name),
                     v.pos()};
      detail::for_each_field(fields, [&](const auto& f, std::size_t k) {
        if (err || k >= given) return;
        seen[k] = true;
        err = decode_member(v.items()[k], out.*(f.member));
      });
      if (err) return err;
    } else {
      return invalid_type(v, expected());
    }
    detail::for_each_field(fields, [&](const auto& f, std::size_t k) {
      if (err || seen[k]) return;
      using M = std::remove_reference_t<decltype(out.*(f.member))>;
      if (f.fallback) out.*(f.member) = *f.fallback;
      else if constexpr (detail::is_optional<M>) (out.*(f.member)).reset();
      else err = missing_field(f.name, v.pos());
    });
    return err;
  }

  static Value encode(const T& record) {
    Value v = Value::object();
    detail::for_each_field(Record<T>::fields(), [&](const auto& f, std::size_t) {
      using M = std::remove_cvref_t<decltype(record.*(f.member))>;
      const M& member = record.*(f.member);
      if constexpr (detail::is_optional<M>) {
        if (!member) return;
      }
      v.add(std::string(f.name), Codec<M>::encode(member));
    });
    return v;
  }

  static std::string expected() { return "`" + std::string(Record<T>::name) + "` as an object or an array"; }

 private:
  template <class M>
  static std::optional<Error> decode_member(const Value& v, M& member) {
    return Codec<M>::decode(v, member);
  }
};

// --- Entry points ------------------------------------------------------------

template <class T>
std::variant<T, Error> decode(const Value& v) {
  T out{};
  if (auto err = Codec<T>::decode(v, out)) return *err;
  return out;
}

// Parse and decode in one step.
template <class T>
std::variant<T, Error> parse_as(std::string_view text) {
  auto parsed = parse(text);
  if (auto* err = std::get_if<Error>(&parsed)) return *err;
  return decode<T>(std::get<Value>(parsed));
}

template <class T>
Value encode(const T& value) {
  return Codec<T>::encode(value);
}

}  // namespace morvane::json
