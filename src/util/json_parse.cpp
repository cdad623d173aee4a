/*
 * Parses JSON text into a Value tree with a recursive-descent Parser that tracks line and column,
 * so every value and every error carries a position. parse() makes one Parser per call. run()
 * skips whitespace, reads exactly one value and refuses anything but whitespace after it. Open
 * containers collect their children on two shared deque stacks and move them into exactly sized
 * vectors when they close. Strings accumulate in the single scratch buffer chars_, which each
 * string read clears, so callers copy it out before reading the next string. The first failure
 * stops parsing and is kept in error_.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>

#include "util/json.h"
#include "util/json_utf8.h"

namespace morvane::json {
namespace {

// The power of ten of a valid JSON number literal's leading digit (1e400
// and 1000 give 400 and 3, 0.001 gives -3), saturating; tells an overflow
// from an underflow when the literal does not fit a double.
int64_t decimal_exponent(std::string_view literal) {
  // The literal has already passed parse_number, so it holds at least one digit and front() is
  // safe. A leading minus does not affect the exponent.
  std::size_t k = literal.front() == '-' ? 1 : 0;
  int64_t magnitude = 0;
  bool found = false;
  int64_t int_digits = 0;
  // Integer digits are counted from the first non-zero one: 1000 gives four digits and magnitude
  // 3. The leading zero of 0.001 leaves found false.
  for (; k < literal.size() && literal[k] >= '0' && literal[k] <= '9'; ++k) {
    if (found || literal[k] != '0') {
      found = true;
      ++int_digits;
    }
  }
  if (found) magnitude = int_digits - 1;
  if (k < literal.size() && literal[k] == '.') {
    // Until the first non-zero digit appears, each fraction digit lowers the magnitude by one. For
    // 0.001 it steps through -1, -2 and -3 and stops at the 1.
    for (++k; k < literal.size() && literal[k] >= '0' && literal[k] <= '9'; ++k) {
      if (!found) {
        --magnitude;
        if (literal[k] != '0') found = true;
      }
    }
  }
  // An all-zero mantissa has no leading digit. The minimum int64 keeps it from ever counting as an
  // overflow.
  if (!found) return std::numeric_limits<int64_t>::min();  // zero
  int64_t exponent = 0;
  if (k < literal.size() && (literal[k] == 'e' || literal[k] == 'E')) {
    ++k;
    const bool minus = k < literal.size() && literal[k] == '-';
    if (k < literal.size() && (literal[k] == '+' || literal[k] == '-')) ++k;
    // The exponent is capped at 2^40, which keeps exponent * 10 within int64 for any number of
    // exponent digits while staying far beyond any double's range.
    for (; k < literal.size(); ++k) exponent = std::min<int64_t>(exponent * 10 + (literal[k] - '0'), int64_t{1} << 40);
    if (minus) exponent = -exponent;
  }
  // 1.5e-7 gives 0 + (-7) = -7, a value below one, so an out-of-range result for it is an
  // underflow.
  return magnitude + exponent;
}

// Writes a code point as 1 to 4 UTF-8 bytes. For example, U+00E9 becomes 0xC3 0xA9. cp is at most
// 0x10FFFF after surrogate pairing, so the last branch covers everything else.
void append_utf8(std::string& s, uint32_t cp) {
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

// Moves the finished stretch [mark, end) of a scratch stack into a vector
// of exactly that size, and drops it from the stack.
template <class T>
std::vector<T> take_from(std::deque<T>& stack, std::size_t mark) {
  // The stretch is moved element by element and then erased, so the stack shrinks back to mark and
  // the enclosing container's children below it stay in place.
  std::vector<T> out;
  out.reserve(stack.size() - mark);
  const auto first = stack.begin() + static_cast<std::ptrdiff_t>(mark);
  for (auto it = first; it != stack.end(); ++it) out.push_back(std::move(*it));
  stack.erase(first, stack.end());
  return out;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {
    // A UTF-8 byte order mark is skipped. Like any multi-byte character it advances the column by
    // one, so text after it starts at column 2.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") advance(3);
  }

  std::variant<Value, Error> run() {
    skip_ws();
    Value v;
    // On failure, error_ already holds the message and position recorded by fail.
    if (!parse_value(v, 0)) return error_;
    skip_ws();
    // Only whitespace may follow the top-level value: "1 2" fails with trailing characters at the
    // 2.
    if (i_ < text_.size()) {
      fail("trailing characters");
      return error_;
    }
    return v;
  }

 private:
  std::string_view text_;
  // i_ is a byte offset into text_, and pos_ is the 1-based line and column of the byte at i_.
  std::size_t i_ = 0;
  Pos pos_{1, 1};
  // error_ is meaningful only after some parse step has returned false.
  Error error_;
  // The items and members of the containers still open, innermost last.
  // A container is moved out into an exactly sized vector when it closes,
  // so the tree carries no growth slack; a deque grows without copying.
  std::deque<Value> open_items_;
  std::deque<Member> open_members_;
  std::string chars_;  // the string being read

  bool at_end() const { return i_ >= text_.size(); }
  // Precondition: !at_end(). string_view indexing is unchecked, and each caller tests at_end
  // first.
  char peek() const { return text_[i_]; }

  // Moves over n bytes, keeping line and column (continuation bytes of a
  // UTF-8 sequence do not start a new column).
  void advance(std::size_t n = 1) {
    // Bytes of the form 10xxxxxx are UTF-8 continuation bytes, so a two-byte é adds one column. n
    // is clipped at the end of the text.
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

  // fail always returns false, so callers can write return fail(...) in one step.
  bool fail(std::string message) { return fail_at(std::move(message), pos_); }
  bool fail_at(std::string message, Pos p) {
    error_ = Error{std::move(message), p};
    return false;
  }

  // Whitespace and digits are single-byte characters: they move the column
  // by one each without going through advance().
  void skip_ws() {
    for (; i_ < text_.size(); ++i_) {
      const char c = text_[i_];
      if (c == '\n') {
        ++pos_.line;
        pos_.column = 1;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_.column;
      } else {
        break;
      }
    }
  }

  bool parse_value(Value& out, int depth) {
    if (at_end()) return fail("EOF while parsing a value");
    // start is taken before anything is consumed, so each value is positioned at its first
    // character, such as the opening brace of an object.
    const Pos start = pos_;
    const char c = peek();
    bool ok = false;
    switch (c) {
      case '{': ok = parse_object(out, depth); break;
      case '[': ok = parse_array(out, depth); break;
      case '"': {
        ok = parse_string();
        // chars_ is reused by the next string, so its contents are copied into the Value here.
        if (ok) out = Value::string(chars_);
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
    // Positions are set only on success; a failed value leaves out as it was.
    if (ok) out.set_pos(start);
    return ok;
  }

  bool parse_word(std::string_view word, Value v, Value& out) {
    for (char w : word) {
      if (at_end()) return fail("EOF while parsing a value");
      // "nul" followed by x fails at the x with the same message as an unknown first character. A
      // word cut short by the end of the text gives the EOF message instead.
      if (peek() != w) return fail("expected value");
      advance();
    }
    out = std::move(v);
    return true;
  }

  void skip_digits() {
    for (; i_ < text_.size() && text_[i_] >= '0' && text_[i_] <= '9'; ++i_) ++pos_.column;
  }

  bool parse_number(Value& out) {
    const std::size_t begin = i_;
    const Pos start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (at_end()) return fail("EOF while parsing a value");
    // Leading zeros are forbidden: "0" and "0.5" pass, but "01" fails as invalid number.
    if (peek() == '0') {
      advance();
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail("invalid number");
    } else if (peek() >= '1' && peek() <= '9') {
      skip_digits();
    } else {
      return fail("invalid number");
    }
    bool integer = true;
    if (!at_end() && peek() == '.') {
      integer = false;
      advance();
      // A dot must be followed by at least one digit, so "1." is refused.
      if (at_end() || peek() < '0' || peek() > '9') return fail(at_end() ? "EOF while parsing a value" : "invalid number");
      skip_digits();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integer = false;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      // An exponent needs a digit after its optional sign, so "1e" and "1e+" are refused.
      if (at_end() || peek() < '0' || peek() > '9') return fail(at_end() ? "EOF while parsing a value" : "invalid number");
      skip_digits();
    }
    const std::string_view literal = text_.substr(begin, i_ - begin);
    // A literal with no fraction and no exponent tries the exact 64-bit path first. Only one that
    // does not fit, such as 18446744073709551616, falls through to double.
    if (integer && integer_value(literal, negative, out)) return true;
    double d = 0;
    // from_chars must consume the whole literal. A range error is not a syntax error here and is
    // handled below.
    auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), d);
    if (end != literal.data() + literal.size() || (ec != std::errc{} && ec != std::errc::result_out_of_range))
      return fail_at("invalid number", start);
    // 1e400 has decimal exponent 400 > 0 and fails. 1e-400 has -400 and becomes zero with its sign
    // kept, so -1e-400 reads as -0.0.
    if (ec == std::errc::result_out_of_range || !std::isfinite(d)) {
      // Overflow has no value to stand for; underflow reads as zero.
      if (ec != std::errc::result_out_of_range || decimal_exponent(literal) > 0)
        return fail_at("number out of range", start);
      d = negative ? -0.0 : 0.0;
    }
    out = Value::f64(d);
    return true;
  }

  // An integer literal that fits 64 bits, exactly; false when it is too
  // large and has to be read as a floating-point number.
  static bool integer_value(std::string_view literal, bool negative, Value& out) {
    // from_chars for an unsigned type does not accept a minus sign, so the sign is stripped and
    // applied afterwards.
    const std::string_view digits = negative ? literal.substr(1) : literal;
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // More than 20 digits, or a value above 18446744073709551615, gives a range error here, and
    // the literal is then read as a double.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return false;
    if (!negative) {
      out = Value::integer(magnitude);
      return true;
    }
    // "-0" is the integer 0; -2^63 is the one magnitude without a positive
    // int64 counterpart.
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    if (magnitude < kMinMagnitude) {
      // Here the magnitude is below 2^63, so negating it as int64 cannot overflow.
      out = Value::integer(-static_cast<int64_t>(magnitude));
      return true;
    }
    // -9223372036854775808 has magnitude exactly 2^63 and is stored as the int64 minimum.
    // -9223372036854775809 returns false and is read as a double.
    if (magnitude == kMinMagnitude) {
      out = Value::integer(std::numeric_limits<int64_t>::min());
      return true;
    }
    return false;
  }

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
      // Each digit shifts the result one hex place: "00e9" builds 0, 0, 14 and then 233.
      out = out * 16 + digit;
      advance();
    }
    return true;
  }

  bool parse_escape() {
    advance();  // the backslash
    if (at_end()) return fail("EOF while parsing a string");
    const char c = peek();
    const Pos at = pos_;
    switch (c) {
      case '"': chars_ += '"'; break;
      case '\\': chars_ += '\\'; break;
      case '/': chars_ += '/'; break;
      case 'b': chars_ += '\b'; break;
      case 'f': chars_ += '\f'; break;
      case 'n': chars_ += '\n'; break;
      case 'r': chars_ += '\r'; break;
      case 't': chars_ += '\t'; break;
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
        append_utf8(chars_, cp);
        // This returns before the advance below, because parse_hex4 has already moved past the
        // digits.
        return true;
      }
      default: return fail("invalid escape");
    }
    // This steps over the single escape letter.
    advance();
    return true;
  }

  // Reads a string literal into chars_.
  bool parse_string() {
    chars_.clear();
    advance();  // the opening quote
    while (true) {
      // A run of plain ASCII is copied at once; it holds no line break.
      const std::size_t run = i_;
      while (i_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[i_]);
        // Control bytes and every byte from 0x80 up end the run, so the run holds no newline and
        // the column can be moved by its byte count alone.
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
        ++i_;
      }
      chars_.append(text_.substr(run, i_ - run));
      pos_.column += static_cast<uint32_t>(i_ - run);
      if (at_end()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return true;
      }
      if (c == '\\') {
        if (!parse_escape()) return false;
        continue;
      }
      // Raw control bytes, a literal newline included, are refused; they must be written as
      // escapes.
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      // Any other byte starts a multi-byte UTF-8 sequence. Zero from utf8_length marks it as
      // malformed; otherwise the whole sequence is copied.
      const std::size_t n = detail::utf8_length(text_, i_);
      if (n == 0) return fail("invalid UTF-8 in string");
      chars_.append(text_.substr(i_, n));
      advance(n);
    }
  }

  bool parse_array(Value& out, int depth) {
    // depth counts the enclosing containers. The check comes before the bracket is consumed, so
    // the error points at the bracket that goes too deep.
    if (depth + 1 > kMaxDepth) return fail("recursion limit exceeded");
    advance();  // '['
    skip_ws();
    if (at_end()) return fail("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      out = Value::array();
      return true;
    }
    // mark is where this array's items begin on the shared stack. Nested arrays push above it and
    // take their own stretch away before this one closes.
    const std::size_t mark = open_items_.size();
    while (true) {
      skip_ws();
      // References into a deque stay valid while nested containers grow and
      // shrink it beyond this element.
      Value& item = open_items_.emplace_back();
      if (!parse_value(item, depth + 1)) return false;
      skip_ws();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ',') {
        advance();
        skip_ws();
        // A comma must be followed by another value, so [1,] fails with trailing comma.
        if (!at_end() && peek() == ']') return fail("trailing comma");
        continue;
      }
      if (peek() == ']') {
        advance();
        out = Value::array(take_from(open_items_, mark));
        return true;
      }
      return fail("expected `,` or `]`");
    }
  }

  bool parse_object(Value& out, int depth) {
    if (depth + 1 > kMaxDepth) return fail("recursion limit exceeded");
    advance();  // '{'
    skip_ws();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      out = Value::object();
      return true;
    }
    const std::size_t mark = open_members_.size();
    while (true) {
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      // After a comma the next token must be a key, so {"a":1,} reports trailing comma. The first
      // pass cannot see } here, because the empty object was handled above.
      if (peek() != '"') return fail(peek() == '}' ? "trailing comma" : "key must be a string");
      const Pos key_pos = pos_;
      if (!parse_string()) return false;
      // The key is copied out of chars_ before the value is parsed, because a string value would
      // overwrite the buffer. Repeated keys are all kept, in text order.
      Member& m = open_members_.emplace_back(Member{CompactString(chars_), key_pos, Value()});
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      advance();
      skip_ws();
      // The value is parsed straight into the member's slot on the deque; the reference stays
      // valid while nested objects push and pop above it.
      if (!parse_value(m.value, depth + 1)) return false;
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == ',') {
        advance();
        continue;
      }
      if (peek() == '}') {
        advance();
        out = Value::object(take_from(open_members_, mark));
        return true;
      }
      return fail("expected `,` or `}`");
    }
  }
};

}  // namespace

// Each call uses a fresh Parser, so no state carries over between calls.
std::variant<Value, Error> parse(std::string_view text) { return Parser(text).run(); }

}  // namespace morvane::json
