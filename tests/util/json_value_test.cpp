// The compact value tree: strings held in place or on the heap, numbers at
// the edges of each kind, positions packed beside the type, containers
// moved out of the parser's scratch, and values built, copied and moved by
// code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"
#include "util/json_decode.h"
#include "util/json_support.h"

namespace morvane {
namespace {

using testing::parse_error;
using testing::parse_ok;

// The JSON string literal for s (s holds no character that needs escaping
// other than NUL).
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += c == '\0' ? std::string("\\u0000") : std::string(1, c);
  return out + "\"";
}

// Lengths on both sides of what fits in place, with and without bytes that
// only an escape can give, as values and as keys.
TEST(JsonValueStrings, EveryLengthSurvivesParsingCopyingMovingAndWriting) {
  // The lengths 6 to 9 straddle the in-place limit; the comparison test below shows 7 bytes held
  // in place and 8 on the heap. The NUL strings check that a string read from escapes keeps its
  // exact bytes and length. The 100000-byte string forces the heap path.
  const std::vector<std::string> strings = {
      "",
      "a",
      std::string(6, 'b'),
      std::string(7, 'c'),
      std::string(8, 'd'),
      std::string(9, 'e'),
      std::string("\0\0\0\0\0\0\0", 7),
      std::string("x\0y\0z\0w\0", 8),
      "\xC3\xA9\xC3\xA9\xC3\xA9\x41",  // seven bytes, four characters
      std::string(100000, 'f'),
  };
  for (const std::string& s : strings) {
    SCOPED_TRACE(s.size());
    const std::string text = "{" + literal(s) + ":[" + literal(s) + "]}";
    const json::Value v = parse_ok(text);
    ASSERT_EQ(v.members().size(), 1u);
    EXPECT_EQ(v.members()[0].key.view(), s);
    EXPECT_EQ(v.members()[0].value.items()[0].str(), s);
    // find must match the full key, NULs included, and return the address of the stored member
    // value itself.
    EXPECT_EQ(v.find(s), &v.members()[0].value);

    json::Value copy = v;
    EXPECT_EQ(copy, v);
    json::Value moved = std::move(copy);
    EXPECT_EQ(moved.members()[0].key.view(), s);
    EXPECT_EQ(moved.members()[0].value.items()[0].str(), s);
    // The moved tree must still write the original text, escaped NULs included.
    EXPECT_EQ(json::write_compact(moved), text);

    const json::Value built = json::Value::string(s);
    EXPECT_EQ(built.str(), s);
    // A built string must equal the parsed one wherever its bytes live, and differ once a byte is
    // added.
    EXPECT_EQ(built, v.members()[0].value.items()[0]);
    EXPECT_NE(built, json::Value::string(s + "!"));
  }
}

TEST(JsonValueStrings, CompactStringsCompareAsUnsignedBytes) {
  struct Case {
    json::CompactString a;
    std::string b;
    bool less;
  };
  // Strings compare by unsigned bytes and then by length, so a prefix sorts first whatever its
  // storage. Seven bytes in place against eight on the heap compare as two heap strings would.
  // Each case also checks assignment from a CompactString and from a temporary built from
  // std::string.
  const std::vector<Case> cases = {
      {"abc", "abd", true},
      {"abcdefgh", "abcdefg", false},  // a heap string against an inline one
      {"abcdefg", "abcdefgh", true},
      {"\xC3\xA9", "z", false},  // bytes above 0x7F sort after ASCII
      {"", "a", true},
      {std::string(20, 'q'), std::string(20, 'q'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    EXPECT_EQ(c.a < c.b, c.less);
    EXPECT_EQ(c.a == c.b, c.a.view() == c.b);
    json::CompactString assigned;
    assigned = c.a;
    EXPECT_EQ(assigned, c.a);
    assigned = json::CompactString(c.b);
    EXPECT_EQ(assigned, c.b);
  }
}

TEST(JsonValueNumbers, TheEdgesOfEachKindReadAndWriteExactly) {
  struct Case {
    std::string text;
    json::Number::Kind kind;
    uint64_t u;
    int64_t i;
    double d;
    std::string written;
  };
  using K = json::Number::Kind;
  const double max = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Each kind fills only its own integer field and leaves the other at zero, while d always holds
  // the double value. One past either integer range becomes an f64, rounded to the nearest double
  // and written with ".0", so -9223372036854775809 prints as -9223372036854775808.0. The copy is
  // checked in the same way.
  const std::vector<Case> cases = {
      {"0", K::unsigned_int, 0, 0, 0, "0"},
      {"18446744073709551615", K::unsigned_int, UINT64_MAX, 0, 18446744073709551615.0, "18446744073709551615"},
      {"9223372036854775807", K::unsigned_int, INT64_MAX, 0, 9223372036854775807.0, "9223372036854775807"},
      {"-1", K::negative_int, 0, -1, -1, "-1"},
      {"-9223372036854775808", K::negative_int, 0, INT64_MIN, -9223372036854775808.0, "-9223372036854775808"},
      // One past either end of the integers is a double.
      {"-9223372036854775809", K::f64, 0, 0, -9223372036854775809.0, "-9223372036854775808.0"},
      {"18446744073709551616", K::f64, 0, 0, 18446744073709551616.0, "18446744073709551616.0"},
      {"1.7976931348623157e+308", K::f64, 0, 0, max, "1.7976931348623157e+308"},
      {"5e-324", K::f64, 0, 0, tiny, "5e-324"},
      {"-0.0", K::f64, 0, 0, -0.0, "-0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const json::Value v = parse_ok(c.text);
    const json::Value copy = v;
    for (const json::Value* each : {&v, &copy}) {
      const json::Number n = each->number();
      EXPECT_EQ(n.kind, c.kind);
      EXPECT_EQ(n.u, c.u);
      EXPECT_EQ(n.i, c.i);
      EXPECT_EQ(n.d, c.d);
      // signbit tells -0.0 from 0.0, which compare equal with ==.
      EXPECT_EQ(std::signbit(n.d), std::signbit(c.d));
    }
    EXPECT_EQ(json::write_compact(v), c.written);
  }
}

TEST(JsonValueNumbers, BuiltNumbersKeepTheirKindAndCompareByIt) {
  const float fmax = std::numeric_limits<float>::max();
  const float fmin = std::numeric_limits<float>::denorm_min();
  struct Case {
    json::Value v;
    const char* text;
  };
  // Built values keep their width. An f32 writes the shortest float text, such as "1e-45" for the
  // smallest subnormal, and reparsing that text writes it again unchanged.
  const std::vector<Case> cases = {
      {json::Value::f32(fmax), "3.4028235e+38"},
      {json::Value::f32(fmin), "1e-45"},
      {json::Value::f32(-0.0f), "-0.0"},
      {json::Value::f64(std::numeric_limits<double>::lowest()), "-1.7976931348623157e+308"},
      {json::Value::integer(INT64_MIN), "-9223372036854775808"},
      {json::Value::integer(int64_t{5}), "5"},  // a non-negative int64 is an unsigned integer
      {json::Value::integer(UINT64_MAX), "18446744073709551615"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json::write_compact(c.v), c.text);
    EXPECT_EQ(json::write_compact(parse_ok(c.text)), c.text);
  }
  // A non-negative int64 is stored as unsigned, so it equals the uint64 of the same value.
  // Integers, f32 and f64 never compare equal across kinds, even at the same numeric value. NaN
  // equals NaN, so equality does not use the floating-point ==.
  EXPECT_EQ(json::Value::integer(int64_t{5}), json::Value::integer(uint64_t{5}));
  EXPECT_NE(json::Value::f32(0.5f), json::Value::f64(0.5));
  EXPECT_NE(json::Value::integer(uint64_t{1}), json::Value::f64(1.0));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(json::Value::f32(nan), json::Value::f32(nan));
  // Another type's accessor gives zero, not the payload's bits.
  EXPECT_EQ(json::Value::string("abcdefgh").number().d, 0.0);
  // as_bool and str likewise give false and an empty string for values of another type.
  EXPECT_FALSE(json::Value::integer(uint64_t{1}).as_bool());
  EXPECT_EQ(json::Value::f64(2.0).str(), "");
}

TEST(JsonValuePositions, FarLinesAndColumnsAreKeptExactly) {
  // Positions must survive 70000 lines and 100000 columns. In far_column the key's quote sits at
  // 100002, true at 100007, and the extra "]" after the closing brace at 100012.
  const std::string far_line = std::string(70000, '\n') + "[1, \"s\"]";
  const json::Value a = parse_ok(far_line);
  EXPECT_EQ(a.pos(), (json::Pos{70001, 1}));
  EXPECT_EQ(a.items()[1].pos(), (json::Pos{70001, 5}));

  const std::string far_column = "{" + std::string(100000, ' ') + "\"k\": true}";
  const json::Value o = parse_ok(far_column);
  EXPECT_EQ(o.members()[0].key_pos, (json::Pos{1, 100002}));
  EXPECT_EQ(o.find("k")->pos(), (json::Pos{1, 100007}));
  EXPECT_EQ(parse_error(far_column + "]"), "trailing characters at line 1 column 100012");
}

TEST(JsonValuePositions, AnOutOfRangePositionNeverChangesTheValue) {
  // set_pos with values too large for the packed field must not reach the type or payload bits, so
  // the value, its type and equality stay the same. Equality here does not compare positions. The
  // reported line and column stay above 2^28 and 2^29 rather than wrapping to small numbers.
  std::vector<json::Value> values = {json::Value::string(std::string(30, 's')), json::Value::integer(INT64_MIN),
                                     json::Value::f32(-1.5f), json::Value::boolean(true),
                                     parse_ok("[[1],{\"a\":null}]")};
  for (json::Value& v : values) {
    const json::Value before = v;
    v.set_pos(json::Pos{UINT32_MAX, UINT32_MAX});
    EXPECT_EQ(v, before) << json::write_compact(before);
    EXPECT_EQ(v.type(), before.type());
    EXPECT_GT(v.pos().line, 1u << 28);
    EXPECT_GT(v.pos().column, 1u << 29);
  }
}

TEST(JsonValueObjects, ManyRepeatedKeysStayInTextOrderAndTheLastWins) {
  // Repeating "key" 5000 times between "other" members gives 10001 members, all kept in text
  // order. find, pointer and decoding into std::map all pick the final "last", while members()[2]
  // still holds the second "key" with value 1. The first "other" key starts at column 10, right
  // after {"key":0,.
  std::string text = "{";
  const int n = 5000;
  for (int k = 0; k < n; ++k) text += "\"key\":" + std::to_string(k) + ",\"other\":[],";
  text += "\"key\":\"last\"}";
  const json::Value v = parse_ok(text);
  ASSERT_EQ(v.members().size(), static_cast<std::size_t>(2 * n + 1));
  EXPECT_EQ(v.members()[2].key.view(), "key");
  EXPECT_EQ(v.members()[2].value.number().u, 1u);
  EXPECT_EQ(v.find("key")->str(), "last");
  EXPECT_EQ(*v.pointer("/key"), json::Value::string("last"));
  EXPECT_EQ(v.members()[1].key_pos, (json::Pos{1, 10}));
  EXPECT_EQ(json::write_compact(v), text);

  auto decoded = json::parse_as<std::map<std::string, json::Value>>(text);
  ASSERT_TRUE((std::holds_alternative<std::map<std::string, json::Value>>(decoded)));
  EXPECT_EQ(std::get<0>(decoded).at("key"), json::Value::string("last"));
}

TEST(JsonValueNesting, TheDeepestAllowedDocumentsParseCopyCompareAndWrite) {
  // objects nests kMaxDepth objects. mixed reaches the same depth with limit/2 pairs of array and
  // object. Both must copy, compare and write at the limit. Each {"a": is five characters long, so
  // one more opener fails at column 5*limit+1, which is 2561 for a limit of 512.
  const int limit = json::kMaxDepth;
  std::string objects;
  for (int k = 0; k < limit; ++k) objects += "{\"a\":";
  objects += "1";
  objects += std::string(static_cast<std::size_t>(limit), '}');
  std::string mixed;
  for (int k = 0; k < limit / 2; ++k) mixed += "[{\"k\":";
  mixed += "\"leaf\"";
  for (int k = 0; k < limit / 2; ++k) mixed += "}]";
  for (const std::string& text : {objects, mixed}) {
    const json::Value v = parse_ok(text);
    const json::Value copy = v;
    EXPECT_EQ(copy, v);
    EXPECT_EQ(json::write_compact(copy), text);
  }
  // The first object too many opens after 512 times `{"a":`.
  EXPECT_EQ(parse_error("{\"a\":" + objects + "}"),
            "recursion limit exceeded at line 1 column " + std::to_string(5 * limit + 1));
}

// A parse that fails half-way leaves nothing behind and does not disturb the
// next parse (the sanitized build checks for leaks and stray reads).
TEST(JsonValueNesting, FailuresInsideOpenContainersAreClean) {
  // Each text fails inside open containers that hold heap strings or nested values: at EOF, at a
  // bad literal, at an unclosed array and at an out-of-range number. The final parse checks that
  // later parses still work.
  const std::vector<std::string> texts = {
      "[1,[2,[3,{\"a\":[4,\"" + std::string(50, 'x') + "\",", "{\"a\":[{\"b\":{\"c\":[1,2,3]},\"d\":tru}]}",
      "[[[[\"" + std::string(20, 'y') + "\"]]]", "{\"" + std::string(30, 'k') + "\":[{}, {\"x\": 1e999}]}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_NE(parse_error(text), "(parsed)");
  }
  EXPECT_EQ(json::write_compact(parse_ok("[[1,[2]],{\"a\":[3]}]")), "[[1,[2]],{\"a\":[3]}]");
}

// A default Value is null, and add or push turns it into an object or an array. Built and parsed
// trees compare equal. An empty array and an empty object differ from each other and from null.
// Containers parsed empty can still be grown with push and add.
TEST(JsonValueBuilding, ValuesBuiltByCodeWriteAsParsedOnesDo) {
  json::Value doc;  // null until something is added
  doc.add("name", json::Value::string("a name longer than seven"));
  // A null member is added and then filled through the returned reference, which push turns into
  // an array in place.
  json::Value& list = doc.add("list", json::Value());
  list.push(json::Value::integer(uint64_t{1}));
  list.push(json::Value::array());
  list.items()[1].push(json::Value::boolean(false));
  // push returns a reference to the new item, so inner can be filled after it is stored.
  json::Value& inner = list.push(json::Value::object());
  inner.add(std::string(12, 'k'), json::Value());
  json::Value scalar = json::Value::f64(1.5);
  scalar.items().push_back(json::Value::string("s"));  // another type becomes an array first
  doc.add("scalar", std::move(scalar));

  const std::string text =
      R"({"name":"a name longer than seven","list":[1,[false],{"kkkkkkkkkkkk":null}],"scalar":["s"]})";
  EXPECT_EQ(json::write_compact(doc), text);
  EXPECT_EQ(doc, parse_ok(text));
  EXPECT_EQ(json::Value::array(), parse_ok("[]"));
  EXPECT_EQ(json::Value::object(std::vector<json::Member>{}), parse_ok("{}"));
  EXPECT_NE(json::Value::array(), json::Value::object());
  EXPECT_NE(json::Value(), json::Value::array());

  // Parsed empty containers grow like built ones.
  json::Value parsed = parse_ok("{\"e\":[],\"o\":{}}");
  parsed.members()[0].value.push(json::Value::integer(uint64_t{2}));
  parsed.members()[1].value.add("x", json::Value::integer(uint64_t{3}));
  EXPECT_EQ(json::write_compact(parsed), R"({"e":[2],"o":{"x":3}})");
}

// Copies are deep: changes to nested members of the copy leave the original's text as it was.
TEST(JsonValueBuilding, CopiesAreDeepAndAssignmentFromInsideIsSafe) {
  const std::string text = R"({"a":[{"b":"a long string value"},2],"c":"short"})";
  json::Value original = parse_ok(text);
  json::Value copy = original;
  copy.members()[0].value.items()[0].add("new", json::Value());
  copy.members()[1].value = json::Value::string("changed in the copy only");
  EXPECT_EQ(json::write_compact(original), text);
  EXPECT_NE(copy, original);

  // A value replaced by one of its own descendants, by copy and by move.
  json::Value by_copy = original;
  // Assigning a value from one of its own descendants must take hold of the source before the old
  // tree is released, or it would read freed memory. The same holds for move and self-assignment.
  by_copy = by_copy.members()[0].value.items()[0];
  EXPECT_EQ(json::write_compact(by_copy), R"({"b":"a long string value"})");
  json::Value by_move = original;
  by_move = std::move(by_move.members()[0].value);
  EXPECT_EQ(json::write_compact(by_move), R"([{"b":"a long string value"},2])");
  json::Value& self = by_move;
  by_move = self;
  EXPECT_EQ(json::write_compact(by_move), R"([{"b":"a long string value"},2])");

  // Members and items keep their values when their vector reallocates.
  json::Value grown = json::Value::object();
  // A hundred adds force the member vector to reallocate, and find and members() must still give
  // the right keys and values.
  for (int k = 0; k < 100; ++k) grown.add("key number " + std::to_string(k), json::Value::string(std::string(k, 'v')));
  EXPECT_EQ(grown.find("key number 99")->str(), std::string(99, 'v'));
  EXPECT_EQ(grown.members()[3].key.view(), "key number 3");
}

}  // namespace
}  // namespace morvane
