// JSON documents: a value tree that remembers where each value stood in the
// text, a strict parser whose errors carry line and column, a writer for
// compact and pretty text, and JSON Pointer look-up.
//
// Objects keep their members in text order, repeated keys included, so the
// typed decoder (json_decode.h) can report a "duplicate field". Look-ups by
// key take the last occurrence, as a map-building reader would.
#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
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

// A string in one machine word: up to seven bytes live in the word itself,
// longer ones in a single heap block of exactly their size. Keys and string
// values of a parsed document are mostly short, and a std::string costs four
// words even when empty.
class CompactString {
 public:
  CompactString() noexcept { set_inline_length(0); }
  CompactString(std::string_view s);
  CompactString(const std::string& s) : CompactString(std::string_view(s)) {}
  CompactString(const char* s) : CompactString(std::string_view(s)) {}
  CompactString(const CompactString& other) : CompactString(other.view()) {}
  CompactString(CompactString&& other) noexcept;
  CompactString& operator=(const CompactString& other);
  CompactString& operator=(CompactString&& other) noexcept;
  ~CompactString() { release(); }

  std::string_view view() const;
  operator std::string_view() const { return view(); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }

  // Byte-wise, as std::string compares (ascending unsigned bytes). One
  // template for every kind of text, so no comparison needs a conversion
  // that could make another overload as good.
  template <class Text>
    requires std::is_convertible_v<const Text&, std::string_view>
  friend bool operator==(const CompactString& a, const Text& b) {
    return a.view() == std::string_view(b);
  }
  template <class Text>
    requires std::is_convertible_v<const Text&, std::string_view>
  friend std::strong_ordering operator<=>(const CompactString& a, const Text& b) {
    return a.view() <=> std::string_view(b);
  }

 private:
  static constexpr std::size_t kInlineMax = sizeof(void*) - 1;
  // The tag byte holds the word's lowest address bits: odd for an inline
  // string (its length shifted left by one, plus one), even for a pointer
  // (heap blocks are at least two-byte aligned).
  static constexpr std::size_t kTag = std::endian::native == std::endian::little ? 0 : sizeof(void*) - 1;
  static constexpr std::size_t kChars = kTag == 0 ? 1 : 0;

  bool is_inline() const { return (raw_[kTag] & 1u) != 0; }
  void set_inline_length(std::size_t n) { raw_[kTag] = static_cast<unsigned char>((n << 1) | 1u); }
  void release() noexcept;

  alignas(void*) unsigned char raw_[sizeof(void*)];
};

struct Member;

// A JSON value in two words: the payload (a boolean, a number, a compact
// string, or a pointer to the items or members of a container) and one
// word packing the type, the number kind and the position. Containers
// built by the parser are sized exactly to their contents.
class Value {
 public:
  Value() noexcept : bits_(0) {}
  Value(const Value& other);
  Value(Value&& other) noexcept : bits_(other.bits_), meta_(other.meta_) {
    other.bits_ = 0;
    other.meta_ = 0;
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { release(); }

  static Value boolean(bool b);
  static Value integer(uint64_t u);
  static Value integer(int64_t i);
  static Value f32(float f);
  static Value f64(double d);
  static Value string(std::string_view s);
  // Empty ones are overloads, not default arguments: Member is incomplete
  // here, and clang refuses a defaulted vector of it.
  static Value array();
  static Value array(std::vector<Value> items);
  static Value object();
  static Value object(std::vector<Member> members);

  Type type() const { return static_cast<Type>(meta_ & kTypeMask); }
  bool is_null() const { return type() == Type::null; }
  bool is_array() const { return type() == Type::array; }
  bool is_object() const { return type() == Type::object; }
  // Lines past 2^29 - 1 and columns past 2^30 - 1 read as that limit; the
  // program reads no JSON file large enough to reach it.
  Pos pos() const;
  void set_pos(Pos p);

  // Accessors; calling one for another type is a programming error and
  // returns an empty or zero value.
  bool as_bool() const { return type() == Type::boolean && bool_; }
  Number number() const;
  std::string_view str() const { return type() == Type::string ? string_.view() : std::string_view{}; }
  const std::vector<Value>& items() const;
  const std::vector<Member>& members() const;
  // The mutable accessors make a value of another type an empty array or
  // object first, so what is added through them is never lost.
  std::vector<Value>& items();
  std::vector<Member>& members();

  // The last member named key, or nullptr (also for non-objects).
  const Value* find(std::string_view key) const;

  // Append to an array / an object (a value of another type becomes an
  // empty one first).
  Value& push(Value v);
  Value& add(CompactString key, Value v);

  // RFC 6901 JSON Pointer: "" is the value itself; every other pointer
  // starts with "/", "~1" stands for "/" and "~0" for "~"; array indices are
  // decimal without leading zeros. nullptr when it resolves to nothing.
  const Value* pointer(std::string_view ptr) const;

  // Structural equality; positions are ignored and numbers compare by kind
  // and value.
  bool operator==(const Value& other) const;

 private:
  static constexpr uint64_t kTypeMask = 7;
  static constexpr unsigned kKindShift = 3;
  static constexpr uint64_t kKindMask = 3;
  static constexpr unsigned kColumnShift = 5;
  static constexpr unsigned kColumnBits = 30;
  static constexpr unsigned kLineShift = kColumnShift + kColumnBits;
  static constexpr unsigned kLineBits = 64 - kLineShift;

  Value(Type type, Number::Kind kind) noexcept
      : bits_(0), meta_(static_cast<uint64_t>(type) | (static_cast<uint64_t>(kind) << kKindShift)) {}
  Number::Kind kind() const { return static_cast<Number::Kind>((meta_ >> kKindShift) & kKindMask); }
  void release() noexcept;

  // Which member is live follows from the type (and the number kind). A
  // container's pointer may be null for an empty one.
  union {
    uint64_t bits_;
    bool bool_;
    int64_t i_;
    double d_;
    std::vector<Value>* items_;
    std::vector<Member>* members_;
    CompactString string_;
  };
  uint64_t meta_ = 0;
};

struct Member {
  CompactString key;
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
