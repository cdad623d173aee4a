// JSON documents: a value tree that remembers where each value stood in the
// text, a strict parser whose errors carry line and column, a writer for
// compact and pretty text, and JSON Pointer look-up.
//
// Objects keep their members in text order, repeated keys included, so the
// typed decoder (json_decode.h) can report a "duplicate field". Look-ups by
// key take the last occurrence, as a map-building reader would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvane::json {

// 1-based line and column (columns count characters, not bytes). A value
// built by code has line 0.
struct Pos {
  uint32_t line = 0;
  uint32_t column = 0;
  bool operator==(const Pos&) const = default;
};

// A message with the place in the text it is about.
struct Error {
  std::string message;
  Pos pos;
  // "message at line L column C", or just the message for built values.
  std::string text() const;
};

// A JSON number keeps the form it was read or built in: integer literals
// stay exact (a u32 field must not accept 1.5 or 1e3), and a number built
// from an f32 is written as the shortest text of that f32.
struct Number {
  enum class Kind : uint8_t { unsigned_int, negative_int, f32, f64 };
  Kind kind = Kind::unsigned_int;
  uint64_t u = 0;  // unsigned_int
  int64_t i = 0;   // negative_int
  double d = 0;    // every kind: the value as a double
  bool is_integer() const { return kind == Kind::unsigned_int || kind == Kind::negative_int; }
};

enum class Type : uint8_t { null, boolean, number, string, array, object };

struct Member;

class Value {
 public:
  Value() = default;
  static Value boolean(bool b);
  static Value integer(uint64_t u);
  static Value integer(int64_t i);
  static Value f32(float f);
  static Value f64(double d);
  static Value string(std::string s);
  // Empty ones are overloads, not default arguments: Member is incomplete
  // here, and clang refuses a defaulted vector of it.
  static Value array();
  static Value array(std::vector<Value> items);
  static Value object();
  static Value object(std::vector<Member> members);

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::null; }
  bool is_array() const { return type_ == Type::array; }
  bool is_object() const { return type_ == Type::object; }
  Pos pos() const { return pos_; }
  void set_pos(Pos p) { pos_ = p; }

  // Accessors; calling one for another type is a programming error and
  // returns an empty or zero value.
  bool as_bool() const { return bool_; }
  const Number& number() const { return number_; }
  const std::string& str() const { return string_; }
  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }

  // The last member named key, or nullptr (also for non-objects).
  const Value* find(std::string_view key) const;

  // Append to an array / an object (the value must have that type).
  Value& push(Value v);
  Value& add(std::string key, Value v);

  // RFC 6901 JSON Pointer: "" is the value itself; every other pointer
  // starts with "/", "~1" stands for "/" and "~0" for "~"; array indices are
  // decimal without leading zeros. nullptr when it resolves to nothing.
  const Value* pointer(std::string_view ptr) const;

  // Structural equality; positions are ignored and numbers compare by kind
  // and value.
  bool operator==(const Value& other) const;

 private:
  Type type_ = Type::null;
  bool bool_ = false;
  Number number_;
  Pos pos_;
  std::string string_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

struct Member {
  std::string key;
  Pos key_pos;
  Value value;
  bool operator==(const Member& other) const { return key == other.key && value == other.value; }
};

// Objects nested deeper than this are refused by the parser, so a hostile
// file cannot exhaust the stack of the recursive readers.
inline constexpr int kMaxDepth = 512;

// Parses one JSON text (RFC 8259, UTF-8; a leading byte-order mark is
// skipped). Anything but whitespace after the value is an error.
std::variant<Value, Error> parse(std::string_view text);

// Numbers: integers in decimal; an f32 as the shortest text that reads back
// to it, an f64 likewise, both with ".0" when they would look like integers;
// an infinite f32 as 1e39 or -1e39 (which read back as that f32); NaN and an
// infinite f64 as null.
//
// Compact text without whitespace; members in stored order.
std::string write_compact(const Value& v);
// Pretty text with two-space indentation, ": " after keys, no trailing
// newline; empty arrays and objects are written "[]" and "{}".
std::string write_pretty(const Value& v);

// Sorts the members of every object (recursively) in ascending byte order of
// their keys; members with equal keys keep their order.
void sort_keys(Value& v);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// Short description of a value for messages: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "array", "object".
std::string describe(const Value& v);

// The text the writer uses for a number.
std::string number_text(const Number& n);

}  // namespace morvane::json
