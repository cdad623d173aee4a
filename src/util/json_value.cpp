/*
 * Implements the JSON value types. CompactString keeps short text inline and longer text in one
 * heap block. Value is two words: a payload word and a meta word that packs the type, the number
 * kind and a clamped source position. Arrays and objects own a lazily allocated vector, and the
 * const accessors return a shared empty vector while none exists. Every owning member funnels
 * through release(), which frees by type and zeroes both words. Lookups walk members from the
 * back, which is how JSON Pointer resolution and sort_keys treat duplicate keys.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "util/json.h"

namespace morvane::json {
namespace {

// A heap string: its length, then exactly that many bytes.
struct StringBlock {
  std::size_t size;
  // The bytes start right after the header, so one allocation of sizeof(StringBlock) plus the size
  // holds both.
  char* chars() { return reinterpret_cast<char*>(this + 1); }
};

// One reference token of a JSON Pointer with its escapes undone, or false
// when the token holds a "~" that is not "~0" or "~1".
bool unescape_token(std::string_view token, std::string& out) {
  out.clear();
  for (std::size_t k = 0; k < token.size(); ++k) {
    if (token[k] != '~') {
      out += token[k];
      continue;
    }
    // A "~" as the last character has no escape code, so the whole pointer fails.
    if (k + 1 >= token.size()) return false;
    const char next = token[++k];
    if (next == '0') out += '~';
    else if (next == '1') out += '/';
    else return false;
  }
  return true;
}

const Value* array_index(const Value& v, std::string_view token) {
  // Rejects "", "-" and leading zeros such as "01", so each index has one spelling. "0" alone is
  // allowed.
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
  if (!std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) return nullptr;
  std::size_t index = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
  if (ec != std::errc{} || end != token.data() + token.size() || index >= v.items().size()) return nullptr;
  return &v.items()[index];
}

template <class T>
T* copy_of(const T* block) {
  return block ? new T(*block) : nullptr;
}

}  // namespace

std::string Error::text() const {
  // A line of 0 means no position was recorded, so only the message is returned.
  if (pos.line == 0) return message;
  return fmt::format("{} at line {} column {}", message, pos.line, pos.column);
}

// --- CompactString -------------------------------------------------------------

CompactString::CompactString(std::string_view s) {
  if (s.size() <= kInlineMax) {
    set_inline_length(s.size());
    if (!s.empty()) std::memcpy(raw_ + kChars, s.data(), s.size());
    return;
  }
  // Guards the size addition below against wrapping before the allocation.
  if (s.size() > std::numeric_limits<std::size_t>::max() - sizeof(StringBlock)) throw std::bad_alloc();
  auto* block = static_cast<StringBlock*>(::operator new(sizeof(StringBlock) + s.size()));
  block->size = s.size();
  std::memcpy(block->chars(), s.data(), s.size());
  // A heap string keeps the block pointer in the first pointer-sized bytes of raw_. view() and
  // release() copy it back out the same way.
  std::memcpy(raw_, &block, sizeof block);
}

CompactString::CompactString(CompactString&& other) noexcept {
  std::memcpy(raw_, other.raw_, sizeof raw_);
  // Leaves the source as an empty inline string so its destructor frees nothing. The block now
  // belongs to this object.
  other.set_inline_length(0);
}

CompactString& CompactString::operator=(const CompactString& other) {
  // Copies into a temporary and moves it in, so a failing allocation leaves this string unchanged.
  if (this != &other) *this = CompactString(other);
  return *this;
}

CompactString& CompactString::operator=(CompactString&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_inline_length(0);
  }
  return *this;
}

std::string_view CompactString::view() const {
  // The inline length is stored in the tag byte above its lowest bit, so it is recovered with a
  // right shift by one.
  if (is_inline()) return {reinterpret_cast<const char*>(raw_ + kChars), static_cast<std::size_t>(raw_[kTag] >> 1)};
  StringBlock* block = nullptr;
  std::memcpy(&block, raw_, sizeof block);
  return {block->chars(), block->size};
}

void CompactString::release() noexcept {
  if (is_inline()) return;
  StringBlock* block = nullptr;
  std::memcpy(&block, raw_, sizeof block);
  ::operator delete(block);
  // Resets to an empty inline string so that a second release or a later view sees no dangling
  // block.
  set_inline_length(0);
}

// --- Value -----------------------------------------------------------------------

static_assert(sizeof(Value) == 16, "a value is two words");
static_assert(sizeof(CompactString) == sizeof(void*), "a compact string is one word");

// meta_ is copied whole, so the copy keeps the type, kind and position. Only owned payloads are
// duplicated, and a null items_ or members_ stays null.
Value::Value(const Value& other) : bits_(0), meta_(other.meta_) {
  switch (other.type()) {
    case Type::string: new (&string_) CompactString(other.string_); break;
    case Type::array: items_ = copy_of(other.items_); break;
    case Type::object: members_ = copy_of(other.members_); break;
    default: bits_ = other.bits_; break;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Moved out before releasing: `other` may live inside this value.
    const uint64_t bits = other.bits_, meta = other.meta_;
    other.bits_ = 0;
    other.meta_ = 0;
    release();
    bits_ = bits;
    meta_ = meta;
  }
  return *this;
}

void Value::release() noexcept {
  switch (type()) {
    case Type::string: string_.~CompactString(); break;
    case Type::array: delete items_; break;
    case Type::object: delete members_; break;
    default: break;
  }
  // Both words at zero is the state a moved-from value is left in.
  bits_ = 0;
  meta_ = 0;
}

Value Value::boolean(bool b) {
  Value v(Type::boolean, Number::Kind::unsigned_int);
  v.bool_ = b;
  return v;
}

Value Value::integer(uint64_t u) {
  Value v(Type::number, Number::Kind::unsigned_int);
  v.bits_ = u;
  return v;
}

Value Value::integer(int64_t i) {
  // A non-negative int64 is stored with the unsigned kind. So integer(int64_t{5}) and
  // integer(uint64_t{5}) have the same kind and bits, and compare equal.
  if (i >= 0) return integer(static_cast<uint64_t>(i));
  Value v(Type::number, Number::Kind::negative_int);
  v.i_ = i;
  return v;
}

Value Value::f32(float f) {
  Value v(Type::number, Number::Kind::f32);
  v.d_ = static_cast<double>(f);
  return v;
}

Value Value::f64(double d) {
  Value v(Type::number, Number::Kind::f64);
  v.d_ = d;
  return v;
}

Value Value::string(std::string_view s) {
  Value v;
  new (&v.string_) CompactString(s);
  v.meta_ = static_cast<uint64_t>(Type::string);
  return v;
}

Value Value::array() { return Value(Type::array, Number::Kind::unsigned_int); }
Value Value::object() { return Value(Type::object, Number::Kind::unsigned_int); }

Value Value::array(std::vector<Value> items) {
  Value v = array();
  // An empty vector argument allocates nothing. items() and members() create storage on first
  // mutable use.
  if (!items.empty()) v.items_ = new std::vector<Value>(std::move(items));
  return v;
}

Value Value::object(std::vector<Member> members) {
  Value v = object();
  if (!members.empty()) v.members_ = new std::vector<Member>(std::move(members));
  return v;
}

Pos Value::pos() const {
  return Pos{static_cast<uint32_t>(meta_ >> kLineShift),
             static_cast<uint32_t>((meta_ >> kColumnShift) & ((uint64_t{1} << kColumnBits) - 1))};
}

void Value::set_pos(Pos p) {
  // Values too large for their bit field are clamped to the field's maximum rather than wrapped
  // into neighbouring bits.
  const uint64_t line = std::min<uint64_t>(p.line, (uint64_t{1} << kLineBits) - 1);
  const uint64_t column = std::min<uint64_t>(p.column, (uint64_t{1} << kColumnBits) - 1);
  // The bits below kColumnShift hold the type and kind and are kept. Only the column and line
  // fields are replaced.
  meta_ = (meta_ & ((uint64_t{1} << kColumnShift) - 1)) | (column << kColumnShift) | (line << kLineShift);
}

Number Value::number() const {
  if (type() != Type::number) return Number{};
  switch (kind()) {
    // Each case fills its own field plus a double approximation. The other integer field is left
    // at zero so that operator== can compare all fields.
    case Number::Kind::unsigned_int: return Number{Number::Kind::unsigned_int, bits_, 0, static_cast<double>(bits_)};
    case Number::Kind::negative_int: return Number{Number::Kind::negative_int, 0, i_, static_cast<double>(i_)};
    case Number::Kind::f32: return Number{Number::Kind::f32, 0, 0, d_};
    case Number::Kind::f64: return Number{Number::Kind::f64, 0, 0, d_};
  }
  return Number{};
}

const std::vector<Value>& Value::items() const {
  static const std::vector<Value> kNone;
  return is_array() && items_ ? *items_ : kNone;
}

const std::vector<Member>& Value::members() const {
  static const std::vector<Member> kNone;
  return is_object() && members_ ? *members_ : kNone;
}

std::vector<Value>& Value::items() {
  // Calling the mutable accessor on a non-array turns the value into an empty array, discarding
  // what it held.
  if (!is_array()) *this = array();
  if (!items_) items_ = new std::vector<Value>;
  return *items_;
}

std::vector<Member>& Value::members() {
  if (!is_object()) *this = object();
  if (!members_) members_ = new std::vector<Member>;
  return *members_;
}

const Value* Value::find(std::string_view key) const {
  const std::vector<Member>& all = members();
  // Searches from the back, so with duplicate keys the last one added or parsed is the one found.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

Value& Value::push(Value v) {
  std::vector<Value>& all = items();
  all.push_back(std::move(v));
  // The returned reference stays valid only until the vector next grows.
  return all.back();
}

Value& Value::add(CompactString key, Value v) {
  std::vector<Member>& all = members();
  all.push_back(Member{std::move(key), Pos{}, std::move(v)});
  return all.back().value;
}

// Resolves a JSON Pointer. For example, "/a~1b/0" takes member "a/b" and then its item 0. An empty
// pointer names this value, and any missing step, malformed escape or bad index gives null.
const Value* Value::pointer(std::string_view ptr) const {
  if (ptr.empty()) return this;
  if (ptr.front() != '/') return nullptr;
  const Value* at = this;
  std::string token;
  while (!ptr.empty()) {
    ptr.remove_prefix(1);  // the "/"
    const std::size_t slash = ptr.find('/');
    const std::string_view raw = ptr.substr(0, slash);
    // Keeps the leading "/" of the remaining tokens so that the next pass strips it. A trailing
    // "/" leaves one empty token to resolve.
    ptr = slash == std::string_view::npos ? std::string_view{} : ptr.substr(slash);
    if (!unescape_token(raw, token)) return nullptr;
    if (at->is_object()) at = at->find(token);
    else if (at->is_array()) at = array_index(*at, token);
    else return nullptr;
    if (!at) return nullptr;
  }
  return at;
}

bool Value::operator==(const Value& other) const {
  if (type() != other.type()) return false;
  switch (type()) {
    case Type::null: return true;
    case Type::boolean: return bool_ == other.bool_;
    case Type::number: {
      const Number a = number(), b = other.number();
      // NaN is treated as equal to NaN so that a value equals itself. Kinds must match, so 1.0 as
      // f64 differs from integer 1.
      return a.kind == b.kind && a.u == b.u && a.i == b.i && (a.d == b.d || (std::isnan(a.d) && std::isnan(b.d)));
    }
    case Type::string: return string_.view() == other.string_.view();
    case Type::array: return items() == other.items();
    case Type::object: return members() == other.members();
  }
  return false;
}

void sort_keys(Value& v) {
  if (v.is_array()) {
    for (Value& item : v.items()) sort_keys(item);
  } else if (v.is_object()) {
    // Keys compare as unsigned bytes (char_traits<char>), which is the
    // ascending byte order the documents promise.
    std::stable_sort(v.members().begin(), v.members().end(),
                     [](const Member& a, const Member& b) { return a.key < b.key.view(); });
    for (Member& m : v.members()) sort_keys(m.value);
  }
}

}  // namespace morvane::json
