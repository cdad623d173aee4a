/*
 * Turns text into a tree of `Value`s and back. `parse` runs one `Parser` over the text; its
 * recursive `parse_*` methods walk the bytes, keep the line and column up to date, and record the
 * start position on every value they build. The first failure is stored in `error_` and returned
 * from `run`; every `parse_*` returns false so the failure passes straight up through the
 * recursion. The writers walk the tree the same way. `write_string` repairs invalid UTF-8 through
 * `lossy_utf8` before escaping, and `pointer` resolves each token through `find` or `array_index`.
 */
#include "util/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace morvane::json {
namespace {

// --- UTF-8 -----------------------------------------------------------------

// Length of the well-formed UTF-8 sequence starting at text[i] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0 when the bytes
// there are not one. `prefix` receives the length of the longest valid
// prefix of a broken sequence (at least 1), which is the stretch one
// replacement character stands for.
std::size_t utf8_length(std::string_view text, std::size_t i, std::size_t* prefix = nullptr) {
  auto byte = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(text[k]); };
  const unsigned b0 = byte(i);
  // ASCII is always a complete one-byte sequence.
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // The first byte narrows the range of the second. E0 needs A0–BF, which refuses overlong forms.
  // ED needs 80–9F, which keeps out surrogates. F0 needs 90–BF, and F4 needs 80–8F, which keeps
  // out everything above U+10FFFF. Lead bytes 80–C1 and F5–FF start no sequence at all.
  unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    if (prefix) *prefix = 1;
    return 0;
  }
  // Stops at the end of the text as well. A sequence cut short, such as E2 82 as the last two
  // bytes, leaves k at 2, and that becomes the prefix.
  std::size_t k = 1;
  for (; k < need && i + k < text.size(); ++k) {
    const unsigned b = byte(i + k);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) break;
  }
  // E0 80 fails the second-byte check, so k stays 1 and the result is 0 with a prefix of 1.
  if (k == need) return need;
  if (prefix) *prefix = k;
  return 0;
}

// --- Writer ----------------------------------------------------------------

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // The writer always emits valid UTF-8, even when a string was built from arbitrary bytes.
  const std::string repaired = lossy_utf8(s);
  for (char ch : repaired) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Pretty output indents two spaces per level.
void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// `depth` only sets the indentation. For example, [1,2] in pretty form is "[", a newline, "  1,",
// a newline, "  2", a newline, then "]".
void write_value(std::string& out, const Value& v, bool pretty, int depth) {
  switch (v.type()) {
    case Type::null: out += "null"; return;
    case Type::boolean: out += v.as_bool() ? "true" : "false"; return;
    case Type::number: out += number_text(v.number()); return;
    case Type::string: write_string(out, v.str()); return;
    case Type::array: {
      if (v.items().empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const Value& item : v.items()) {
        if (!first) out += ',';
        first = false;
        // In pretty form each element starts on its own line, one level deeper than the bracket.
        // The closing bracket then returns to the container's own level.
        if (pretty) {
          out += '\n';
          indent(out, depth + 1);
        }
        write_value(out, item, pretty, depth + 1);
      }
      if (pretty) {
        out += '\n';
        indent(out, depth);
      }
      out += ']';
      return;
    }
    case Type::object: {
      if (v.members().empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const Member& m : v.members()) {
        if (!first) out += ',';
        first = false;
        if (pretty) {
          out += '\n';
          indent(out, depth + 1);
        }
        write_string(out, m.key);
        out += pretty ? ": " : ":";
        write_value(out, m.value, pretty, depth + 1);
      }
      if (pretty) {
        out += '\n';
        indent(out, depth);
      }
      out += '}';
      return;
    }
  }
}

// Formats a finite float or double with std::to_chars in its shortest form that reads back to the
// same value.
template <typename F>
std::string float_text(F v) {
  // JSON has no spelling for NaN or infinity; null is what readers expect.
  if (!std::isfinite(v)) return "null";
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  // The text is cut at the end that `to_chars` reports.
  std::string s(buf.data(), ec == std::errc{} ? end : buf.data());
  // A float keeps a float's spelling ("1.0", not "1") so that it reads back
  // as what it was.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// --- Parser ----------------------------------------------------------------

// The power of ten of a valid JSON number literal's leading digit (1e400
// and 1000 give 400 and 3, 0.001 gives -3), saturating; tells an overflow
// from an underflow when the literal does not fit a double.
int64_t decimal_exponent(std::string_view literal) {
  // Works on a literal the parser has already checked, so every character it reads is a sign, a
  // digit, '.', 'e' or 'E'.
  std::size_t k = literal.front() == '-' ? 1 : 0;
  int64_t magnitude = 0;
  bool found = false;
  int64_t int_digits = 0;
  for (; k < literal.size() && literal[k] >= '0' && literal[k] <= '9'; ++k) {
    if (found || literal[k] != '0') {
      found = true;
      ++int_digits;
    }
  }
  // Leading zeros of the integer part are skipped. "1000" has four significant integer digits,
  // which gives magnitude 3.
  if (found) magnitude = int_digits - 1;
  // Only fraction digits up to the first nonzero one lower the magnitude. For "0.001" that is -1,
  // then -2, then -3.
  if (k < literal.size() && literal[k] == '.') {
    for (++k; k < literal.size() && literal[k] >= '0' && literal[k] <= '9'; ++k) {
      if (!found) {
        --magnitude;
        if (literal[k] != '0') found = true;
      }
    }
  }
  // A literal with no nonzero digit is zero, so the lowest value keeps it from ever counting as an
  // overflow.
  if (!found) return std::numeric_limits<int64_t>::min();  // zero
  int64_t exponent = 0;
  if (k < literal.size() && (literal[k] == 'e' || literal[k] == 'E')) {
    ++k;
    const bool minus = k < literal.size() && literal[k] == '-';
    if (k < literal.size() && (literal[k] == '+' || literal[k] == '-')) ++k;
    // Clamping at 2^40 after each digit keeps exponent * 10 well inside int64, however long the
    // exponent is.
    for (; k < literal.size(); ++k) exponent = std::min<int64_t>(exponent * 10 + (literal[k] - '0'), int64_t{1} << 40);
    if (minus) exponent = -exponent;
  }
  return magnitude + exponent;
}

// Holds a cursor into the text and the current position. It is used once per `parse` call.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") advance(3);
  }

  // Only whitespace may follow the single top-level value.
  std::variant<Value, Error> run() {
    skip_ws();
    Value v;
    if (!parse_value(v, 0)) return error_;
    skip_ws();
    if (i_ < text_.size()) {
      fail("trailing characters");
      return error_;
    }
    return v;
  }

 private:
  std::string_view text_;
  std::size_t i_ = 0;
  // Line and column of `text_[i_]`, both counted from 1.
  Pos pos_{1, 1};
  // Set by the first `fail`. No later step runs after a failure, so it is never overwritten.
  Error error_;

  bool at_end() const { return i_ >= text_.size(); }
  char peek() const { return text_[i_]; }

  // Moves over n bytes, keeping line and column (continuation bytes of a
  // UTF-8 sequence do not start a new column).
  void advance(std::size_t n = 1) {
    // Stops at the end of the text, even when n asks for more.
    for (std::size_t k = 0; k < n && i_ < text_.size(); ++k, ++i_) {
      const auto c = static_cast<unsigned char>(text_[i_]);
      if (c == '\n') {
        ++pos_.line;
        pos_.column = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++pos_.column;
      }
    }
  }

  // Always returns false, so callers can write `return fail(...)`.
  bool fail(std::string message) { return fail_at(std::move(message), pos_); }
  // Used where the error should point at an earlier place, such as the start of a number or the
  // letter of an escape.
  bool fail_at(std::string message, Pos p) {
    error_ = Error{std::move(message), p};
    return false;
  }

  void skip_ws() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      advance();
    }
  }

  bool parse_value(Value& out, int depth) {
    if (at_end()) return fail("EOF while parsing a value");
    // Taken before any character is consumed, so every value's position is where its first
    // character stands.
    const Pos start = pos_;
    const char c = peek();
    bool ok = false;
    switch (c) {
      case '{': ok = parse_object(out, depth); break;
      case '[': ok = parse_array(out, depth); break;
      case '"': {
        std::string s;
        ok = parse_string(s);
        if (ok) out = Value::string(std::move(s));
        break;
      }
      case 't': ok = parse_word("true", Value::boolean(true), out); break;
      case 'f': ok = parse_word("false", Value::boolean(false), out); break;
      case 'n': ok = parse_word("null", Value(), out); break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          ok = parse_number(out);
        } else {
          return fail("expected value");
        }
    }
    if (ok) out.set_pos(start);
    return ok;
  }

  // Checks the word letter by letter. "tru" at the end fails as EOF, and "trux" fails as "expected
  // value".
  bool parse_word(std::string_view word, Value v, Value& out) {
    for (char w : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() != w) return fail("expected value");
      advance();
    }
    out = std::move(v);
    return true;
  }

  // Checks the RFC 8259 grammar while advancing, then converts the whole literal. "01", "1.", "1e"
  // and a lone "-" are refused, and a leading '+' never gets here.
  bool parse_number(Value& out) {
    const std::size_t begin = i_;
    const Pos start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() == '0') {
      advance();
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail("invalid number");
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    } else {
      return fail("invalid number");
    }
    bool integer = true;
    if (!at_end() && peek() == '.') {
      integer = false;
      advance();
      if (at_end() || peek() < '0' || peek() > '9') return fail(at_end() ? "EOF while parsing a value" : "invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integer = false;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end() || peek() < '0' || peek() > '9') return fail(at_end() ? "EOF while parsing a value" : "invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    const std::string_view literal = text_.substr(begin, i_ - begin);
    // Literals without a fraction or exponent are tried as exact 64-bit integers first.
    if (integer) {
      // The sign is left out so that from_chars reads the magnitude as unsigned. It also fails on
      // 2^64 and above, which sends those to the double path.
      const std::string_view digits = negative ? literal.substr(1) : literal;
      uint64_t magnitude = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      if (ec == std::errc{} && end == digits.data() + digits.size()) {
        if (!negative) {
          out = Value::integer(magnitude);
          return true;
        }
        // "-0" is the integer 0; -2^63 is the one magnitude without a
        // positive int64 counterpart.
        constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
        // "-0" has magnitude 0 and goes through `integer(int64_t)`, which stores it as the
        // unsigned 0.
        if (magnitude < kMinMagnitude) {
          out = Value::integer(-static_cast<int64_t>(magnitude));
          return true;
        }
        if (magnitude == kMinMagnitude) {
          out = Value::integer(std::numeric_limits<int64_t>::min());
          return true;
        }
      }
      // Too large for 64 bits: continue as a floating-point number.
    }
    // The whole literal, sign included, is read as a double. "-9223372036854775809" arrives here
    // because its magnitude exceeds 2^63.
    double d = 0;
    auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), d);
    if (end != literal.data() + literal.size() || (ec != std::errc{} && ec != std::errc::result_out_of_range))
      return fail_at("invalid number", start);
    // std::from_chars reports result_out_of_range both for too-large and for too-small values, and
    // `decimal_exponent` tells the two apart. 1e400 gives 400 and is refused. -1e-400 gives -400
    // and reads as -0.0.
    if (ec == std::errc::result_out_of_range || !std::isfinite(d)) {
      // Overflow has no value to stand for; underflow reads as zero.
      if (ec != std::errc::result_out_of_range || decimal_exponent(literal) > 0)
        return fail_at("number out of range", start);
      d = negative ? -0.0 : 0.0;
    }
    out = Value::f64(d);
    return true;
  }

  // Reads exactly four hex digits in either case, most significant first.
  bool parse_hex4(uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = peek();
      uint32_t digit = 0;
      if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
      else return fail("invalid escape");
      out = out * 16 + digit;
      advance();
    }
    return true;
  }

  static void append_utf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool parse_escape(std::string& s) {
    advance();  // the backslash
    if (at_end()) return fail("EOF while parsing a string");
    const char c = peek();
    // The letter after the backslash, used as the error position for surrogate problems.
    const Pos at = pos_;
    switch (c) {
      case '"': s += '"'; break;
      case '\\': s += '\\'; break;
      case '/': s += '/'; break;
      case 'b': s += '\b'; break;
      case 'f': s += '\f'; break;
      case 'n': s += '\n'; break;
      case 'r': s += '\r'; break;
      case 't': s += '\t'; break;
      case 'u': {
        advance();
        uint32_t cp = 0;
        if (!parse_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at("lone trailing surrogate in hex escape", at);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (text_.substr(i_, 2) != "\\u") return fail_at("lone leading surrogate in hex escape", at);
          advance(2);
          uint32_t low = 0;
          if (!parse_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail_at("lone leading surrogate in hex escape", at);
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        // Returns without the final advance, because `parse_hex4` has already moved past the
        // digits.
        append_utf8(s, cp);
        return true;
      }
      default: return fail("invalid escape");
    }
    // Moves past the single escape letter.
    advance();
    return true;
  }

  // Escapes are decoded. Raw bytes must form well-formed UTF-8 and are copied as they are, so the
  // result is always valid UTF-8.
  bool parse_string(std::string& s) {
    advance();  // the opening quote
    while (true) {
      if (at_end()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return true;
      }
      if (c == '\\') {
        if (!parse_escape(s)) return false;
        continue;
      }
      // Raw bytes below 0x20 are not allowed; the text must use an escape.
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      const std::size_t n = utf8_length(text_, i_);
      if (n == 0) return fail("invalid UTF-8 in string");
      s.append(text_.substr(i_, n));
      advance(n);
    }
  }

  bool parse_array(Value& out, int depth) {
    // The depth is checked before the bracket is consumed. The outermost container has depth 0, so
    // 512 nested containers are read and the 513th is refused.
    if (depth + 1 > kMaxDepth) return fail("recursion limit exceeded");
    advance();  // '['
    out = Value::array();
    skip_ws();
    if (at_end()) return fail("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      return true;
    }
    while (true) {
      skip_ws();
      Value item;
      if (!parse_value(item, depth + 1)) return false;
      out.items().push_back(std::move(item));
      skip_ws();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ',') {
        advance();
        skip_ws();
        // After a comma another value must follow, so "[1,]" is refused. "[]" is accepted by the
        // empty check above.
        if (!at_end() && peek() == ']') return fail("trailing comma");
        continue;
      }
      if (peek() == ']') {
        advance();
        return true;
      }
      return fail("expected `,` or `]`");
    }
  }

  bool parse_object(Value& out, int depth) {
    if (depth + 1 > kMaxDepth) return fail("recursion limit exceeded");
    advance();  // '{'
    out = Value::object();
    skip_ws();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      return true;
    }
    while (true) {
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      // A '}' right after a comma means the object ended with a comma.
      if (peek() != '"') return fail(peek() == '}' ? "trailing comma" : "key must be a string");
      Member m;
      // The key's position is its opening quote. It is kept apart from the value's position for
      // messages about the key itself.
      m.key_pos = pos_;
      if (!parse_string(m.key)) return false;
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      advance();
      skip_ws();
      if (!parse_value(m.value, depth + 1)) return false;
      // Repeated keys are all kept in text order. `find` later takes the last one.
      out.members().push_back(std::move(m));
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == ',') {
        advance();
        continue;
      }
      if (peek() == '}') {
        advance();
        return true;
      }
      return fail("expected `,` or `}`");
    }
  }
};

// One reference token of a JSON Pointer with its escapes undone, or false
// when the token holds a "~" that is not "~0" or "~1".
bool unescape_token(std::string_view token, std::string& out) {
  // Undoes the escapes left to right, one pair at a time. "~01" becomes "~1", not "/".
  out.clear();
  for (std::size_t k = 0; k < token.size(); ++k) {
    if (token[k] != '~') {
      out += token[k];
      continue;
    }
    if (k + 1 >= token.size()) return false;
    const char next = token[++k];
    if (next == '0') out += '~';
    else if (next == '1') out += '/';
    else return false;
  }
  return true;
}

// Returns the element named by a pointer token, or nullptr. "0" is accepted, but "01", "-", an
// empty token and anything past the end are not. A number too large for size_t fails in
// from_chars.
const Value* array_index(const Value& v, std::string_view token) {
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
  if (!std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) return nullptr;
  std::size_t index = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
  if (ec != std::errc{} || end != token.data() + token.size() || index >= v.items().size()) return nullptr;
  return &v.items()[index];
}

}  // namespace

std::string Error::text() const {
  if (pos.line == 0) return message;
  return fmt::format("{} at line {} column {}", message, pos.line, pos.column);
}

Value Value::boolean(bool b) {
  Value v;
  v.type_ = Type::boolean;
  v.bool_ = b;
  return v;
}

// `d` is a rounded copy above 2^53. The exact value stays in `u`.
Value Value::integer(uint64_t u) {
  Value v;
  v.type_ = Type::number;
  v.number_ = Number{Number::Kind::unsigned_int, u, 0, static_cast<double>(u)};
  return v;
}

// Non-negative values share the unsigned kind, so integer(int64_t{5}) equals integer(uint64_t{5}).
Value Value::integer(int64_t i) {
  if (i >= 0) return integer(static_cast<uint64_t>(i));
  Value v;
  v.type_ = Type::number;
  v.number_ = Number{Number::Kind::negative_int, 0, i, static_cast<double>(i)};
  return v;
}

// Widening to double is exact, so `number_text` can narrow back to the same float.
Value Value::f32(float f) {
  Value v;
  v.type_ = Type::number;
  v.number_ = Number{Number::Kind::f32, 0, 0, static_cast<double>(f)};
  return v;
}

Value Value::f64(double d) {
  Value v;
  v.type_ = Type::number;
  v.number_ = Number{Number::Kind::f64, 0, 0, d};
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.type_ = Type::string;
  v.string_ = std::move(s);
  return v;
}

Value Value::array() { return array(std::vector<Value>{}); }
Value Value::object() { return object(std::vector<Member>{}); }

Value Value::array(std::vector<Value> items) {
  Value v;
  v.type_ = Type::array;
  v.items_ = std::move(items);
  return v;
}

Value Value::object(std::vector<Member> members) {
  Value v;
  v.type_ = Type::object;
  v.members_ = std::move(members);
  return v;
}

// Scans from the end so that the last of repeated keys wins.
const Value* Value::find(std::string_view key) const {
  if (type_ != Type::object) return nullptr;
  for (auto it = members_.rbegin(); it != members_.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

// The returned reference lives in the items vector. It becomes invalid after the next append,
// because the vector may move its storage.
Value& Value::push(Value v) {
  items_.push_back(std::move(v));
  return items_.back();
}

Value& Value::add(std::string key, Value v) {
  members_.push_back(Member{std::move(key), Pos{}, std::move(v)});
  return members_.back().value;
}

// Each step consumes one "/" and the token after it. "/a/0" first looks up key "a", then index 0
// of that value. "/" looks up the empty key.
const Value* Value::pointer(std::string_view ptr) const {
  if (ptr.empty()) return this;
  if (ptr.front() != '/') return nullptr;
  const Value* at = this;
  std::string token;
  while (!ptr.empty()) {
    ptr.remove_prefix(1);  // the "/"
    const std::size_t slash = ptr.find('/');
    const std::string_view raw = ptr.substr(0, slash);
    // The rest keeps its leading "/" for the next round. It is empty after the last token.
    ptr = slash == std::string_view::npos ? std::string_view{} : ptr.substr(slash);
    if (!unescape_token(raw, token)) return nullptr;
    // A token can only descend into a container. Reaching a scalar with tokens left gives nullptr.
    if (at->is_object()) at = at->find(token);
    else if (at->is_array()) at = array_index(*at, token);
    else return nullptr;
    if (!at) return nullptr;
  }
  return at;
}

bool Value::operator==(const Value& other) const {
  if (type_ != other.type_) return false;
  switch (type_) {
    case Type::null: return true;
    case Type::boolean: return bool_ == other.bool_;
    case Type::number:
      // NaN counts as equal to NaN here, so a tree equals its copy. 0.0 and -0.0 also compare
      // equal. Positions are not compared.
      return number_.kind == other.number_.kind && number_.u == other.number_.u && number_.i == other.number_.i &&
             (number_.d == other.number_.d || (std::isnan(number_.d) && std::isnan(other.number_.d)));
    case Type::string: return string_ == other.string_;
    case Type::array: return items_ == other.items_;
    case Type::object: return members_ == other.members_;
  }
  return false;
}

std::variant<Value, Error> parse(std::string_view text) { return Parser(text).run(); }

std::string write_compact(const Value& v) {
  std::string out;
  write_value(out, v, false, 0);
  return out;
}

std::string write_pretty(const Value& v) {
  std::string out;
  write_value(out, v, true, 0);
  return out;
}

// The sort is stable, so repeated keys keep their order, and `find` still picks the same last
// member afterwards.
void sort_keys(Value& v) {
  if (v.is_array()) {
    for (Value& item : v.items()) sort_keys(item);
  } else if (v.is_object()) {
    // std::string compares as unsigned bytes (char_traits<char>), which is
    // the ascending byte order the documents promise.
    std::stable_sort(v.members().begin(), v.members().end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    for (Member& m : v.members()) sort_keys(m.value);
  }
}

// Each invalid stretch is replaced by one U+FFFD. E2 82 followed by "A" becomes U+FFFD then "A".
std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t prefix = 1;
    const std::size_t n = utf8_length(text, i, &prefix);
    if (n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Skips the longest valid prefix, at least one byte, so the loop always moves forward.
      i += prefix;
    }
  }
  return out;
}

// Integers are written exactly from `u` or `i`. Floats are written from `d`.
std::string number_text(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_int: return std::to_string(n.u);
    case Number::Kind::negative_int: return std::to_string(n.i);
    case Number::Kind::f32:
      // An infinite f32 is written as a number beyond the f32 range, which
      // reads back as that infinity; only NaN has no spelling.
      if (std::isinf(n.d)) return n.d > 0 ? "1e39" : "-1e39";
      // Narrowing an f32's stored double is exact, so the shortest float text is reproduced.
      return float_text(static_cast<float>(n.d));
    case Number::Kind::f64: return float_text(n.d);
  }
  return "null";
}

// Builds the short text that messages show for a value.
std::string describe(const Value& v) {
  switch (v.type()) {
    case Type::null: return "null";
    case Type::boolean: return fmt::format("boolean `{}`", v.as_bool() ? "true" : "false");
    case Type::number:
      return fmt::format("{} `{}`", v.number().is_integer() ? "integer" : "floating point", number_text(v.number()));
    case Type::string: {
      std::string quoted;
      // Only the first 40 bytes are kept. A multi-byte character cut there is turned into U+FFFD
      // by `write_string`.
      write_string(quoted, v.str().size() > 40 ? v.str().substr(0, 40) + "..." : v.str());
      return "string " + quoted;
    }
    case Type::array: return "array";
    case Type::object: return "object";
  }
  return "value";
}

}  // namespace morvane::json
