// The JSON reader, writer and typed record decoder that every file format of
// the program goes through.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"
#include "util/json_decode.h"
#include "util/json_support.h"

namespace morvane {
namespace {

using testing::parse_error;
using testing::parse_ok;

// Parsing then writing compactly must give back every input byte for byte. So the parser keeps
// integer kinds, exponent spelling, member order and repeated keys, and the writer re-escapes
// quote, backslash, newline, tab and control characters as they came. The largest u64 and the
// smallest i64 round-trip as integers, not doubles.
TEST(JsonParse, ValidTextsReadBackToTheSameCompactText) {
  const std::vector<std::string> texts = {
      "null", "true", "false", "0", "-7", "18446744073709551615", "-9223372036854775808", "1.5", "-0.25",
      "1e+20", "\"\"", "\"a\\\"b\\\\c\\n\\t\\u0001\"", "[]", "{}", "[1,[2,[3]],{\"a\":{}}]",
      "{\"b\":1,\"a\":2,\"b\":3}",  // repeated keys are kept in text order
      "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x92\x8E\"",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(json::write_compact(parse_ok(text)), text);
  }
}

TEST(JsonParse, WhitespaceEscapesAndByteOrderMark) {
  const json::Value v = parse_ok("\xEF\xBB\xBF \r\n\t{ \"k\" : [ \"\\u00e9\\ud83d\\udc8e\\/\" ] } \n");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.find("k")->items()[0].str(), "\xC3\xA9\xF0\x9F\x92\x8E/");
}

TEST(JsonParse, NumbersKeepTheirForm) {
  struct Case {
    const char* text;
    json::Number::Kind kind;
    double value;
  };
  // Kind records how the literal was written, not its size. "-0" stays an unsigned integer, any
  // fraction or exponent gives f64 even when the value is whole, and underflow to zero is accepted
  // rather than reported as out of range.
  const std::vector<Case> cases = {
      {"42", json::Number::Kind::unsigned_int, 42},
      {"-0", json::Number::Kind::unsigned_int, 0},
      {"-42", json::Number::Kind::negative_int, -42},
      {"42.0", json::Number::Kind::f64, 42},
      {"4e1", json::Number::Kind::f64, 40},
      {"1e-400", json::Number::Kind::f64, 0},
      {"-0.0000000000001e-320", json::Number::Kind::f64, 0},
      // Past 64 bits an integer literal is read as a double.
      {"36893488147419103232", json::Number::Kind::f64, 36893488147419103232.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const json::Value v = parse_ok(c.text);
    EXPECT_EQ(v.number().kind, c.kind);
    // d holds the value as a double for every kind, so the integer cases compare through it as
    // well.
    EXPECT_EQ(v.number().d, c.value);
  }
}

TEST(JsonParse, ErrorsNameWhatAndWhere) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Each error names the problem and a 1-based line and column. At EOF the column is one past the
  // last character, so "[1,2" reports column 5. A number out of range points at its first
  // character, as in "[0, -12.5E+308]" at column 5. A malformed number points at the offending
  // character, as "01" does at column 2. In the last case two multi-byte characters count as one
  // column each, which puts @ at column 8.
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   ", "EOF while parsing a value at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,2", "EOF while parsing a list at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 4"},
      {"nul!", "expected value at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 1"},
      {"[0, -12.5E+308]", "number out of range at line 1 column 5"},
      {"10000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000",
       "number out of range at line 1 column 1"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 3"},
      {"\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 3"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xC3\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},  // an encoded surrogate
      {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},      // an overlong form
      {"NaN", "expected value at line 1 column 1"},
      // Lines count from 1; columns count characters, not bytes.
      {"[\n  1,\n  @]", "expected value at line 3 column 3"},
      {"[\"\xC3\xA9\xE2\x82\xAC\", @]", "expected value at line 1 column 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // parse_error returns "(parsed)" on success, so a text that wrongly parses shows up as that
    // mismatch.
    EXPECT_EQ(parse_error(c.text), c.error);
  }
}

// kMaxDepth nested arrays parse. With a limit of 512, the error at column 513 shows that the
// bracket opening one level too many is refused as soon as it opens, and the rest of the 100000
// brackets are never read.
TEST(JsonParse, NestingIsBoundedSoHostileFilesCannotExhaustTheStack) {
  const std::string deep_ok = std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']');
  EXPECT_TRUE(parse_ok(deep_ok).is_array());
  const std::string too_deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(parse_error(too_deep), "recursion limit exceeded at line 1 column 513");
}

TEST(JsonParse, ValuesRememberWhereTheyStood) {
  const json::Value v = parse_ok("{\n  \"a\": [10,\n    {\"b\": true}]\n}");
  EXPECT_EQ(v.pos(), (json::Pos{1, 1}));
  EXPECT_EQ(v.members()[0].key_pos, (json::Pos{2, 3}));
  const json::Value& a = *v.find("a");
  EXPECT_EQ(a.pos(), (json::Pos{2, 8}));
  EXPECT_EQ(a.items()[0].pos(), (json::Pos{2, 9}));
  EXPECT_EQ(a.items()[1].find("b")->pos(), (json::Pos{3, 11}));
}

// The pretty writer indents two spaces per level and puts ": " after each key. It writes empty
// containers as [] and {} and ends without a newline. The compact writer adds no whitespace. Both
// keep members in insertion order.
TEST(JsonWrite, PrettyTextUsesTwoSpacesAndKeepsMemberOrder) {
  json::Value v = json::Value::object();
  v.add("z", json::Value::integer(uint64_t{1}));
  // add returns a reference to the stored value, so the list can be filled in place after it is
  // added.
  json::Value& list = v.add("list", json::Value::array());
  list.push(json::Value::f32(0.5f));
  list.push(json::Value::array());
  list.push(json::Value::object());
  v.add("s", json::Value::string("q\"\\"));
  EXPECT_EQ(json::write_pretty(v),
            "{\n"
            "  \"z\": 1,\n"
            "  \"list\": [\n"
            "    0.5,\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"s\": \"q\\\"\\\\\"\n"
            "}");
  EXPECT_EQ(json::write_compact(v), "{\"z\":1,\"list\":[0.5,[],{}],\"s\":\"q\\\"\\\\\"}");
}

TEST(JsonWrite, NumberSpellings) {
  struct Case {
    json::Value v;
    const char* text;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Floats are written in the shortest text that reads back to the same value at their own width.
  // An f32 0.1 therefore gives "0.1", but widened to f64 it shows all its digits. Whole floats
  // keep a ".0". An infinite f64 becomes null, while an infinite f32 keeps its sign as ±1e39,
  // which the decoder narrows back to infinity.
  const std::vector<Case> cases = {
      {json::Value::f32(0.1f), "0.1"},                  // shortest text of the f32
      {json::Value::f64(0.1f), "0.10000000149011612"},  // the f32 widened to double
      {json::Value::f64(0.03), "0.03"},
      {json::Value::f32(1.0f), "1.0"},  // a float keeps a float's spelling
      {json::Value::f64(-8.0), "-8.0"},
      {json::Value::f32(-0.0f), "-0.0"},
      {json::Value::f32(3e38f), "3e+38"},
      {json::Value::f32(nan), "null"},  // JSON has no NaN or infinity
      {json::Value::f64(-inf), "null"},
      {json::Value::f32(inf), "1e39"},  // reads back as an infinite f32
      {json::Value::f32(-inf), "-1e39"},
      {json::Value::integer(uint64_t{4294967295u}), "4294967295"},
      {json::Value::integer(int64_t{-3}), "-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json::write_compact(c.v), c.text);
  }
}

TEST(JsonWrite, StringsAreEscapedAndAlwaysValidUtf8) {
  EXPECT_EQ(json::write_compact(json::Value::string("a\x01\x1f\b\f\n\r\t\x7f")),
            "\"a\\u0001\\u001f\\b\\f\\n\\r\\t\x7f\"");
  // Invalid bytes become U+FFFD, one per broken sequence.
  EXPECT_EQ(json::write_compact(json::Value::string("x\xFFy\xE2\x82z")), "\"x\xEF\xBF\xBDy\xEF\xBF\xBDz\"");
}

// A truncated sequence, which could still have been valid, gives a single replacement. An overlong
// pair, a surrogate or a code point above the maximum gives one replacement per byte, because its
// second byte already rules it out and each byte is then judged alone.
TEST(JsonWrite, LossyUtf8ReplacesEachBrokenSequenceOnce) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xC3", r},
      {"\xE2\x82", r},             // a truncated three-byte sequence
      {"\xF0\x9F\x92", r},         // a truncated four-byte sequence
      {"\xC0\x80", r + r},         // overlong: neither byte can start anything
      {"\xED\xA0\x80", r + r + r},  // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"a\x80" "b", "a" + r + "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::lossy_utf8(c.in), c.out);
}

// The empty pointer is the whole document. Each "/"-separated token is an object key or a decimal
// array index, and ~1 and ~0 stand for "/" and "~". An index with a leading zero, a sign, "-" or a
// position past the end fails, as do unknown escapes and stepping into a scalar. "/a/2/" names the
// empty key.
TEST(JsonPointer, ResolvesObjectKeysArrayIndicesAndEscapes) {
  const json::Value v = parse_ok(R"({"a":[10,20,{"b/c":1,"m~n":2,"":3}],"x":{"y":null}})");
  struct Case {
    const char* pointer;
    std::optional<std::string> found;  // compact text of the value
  };
  const std::vector<Case> cases = {
      {"", json::write_compact(v)},
      {"/a/1", "20"},
      {"/a/2/b~1c", "1"},
      {"/a/2/m~0n", "2"},
      {"/a/2/", "3"},
      {"/x/y", "null"},
      {"/a/01", std::nullopt},  // no leading zeros
      {"/a/-", std::nullopt},
      {"/a/3", std::nullopt},
      {"/a/+1", std::nullopt},
      {"/a/2/m~2n", std::nullopt},  // not an escape
      {"/x/y/z", std::nullopt},
      {"a", std::nullopt},  // a pointer starts with "/"
      {"/missing", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    const json::Value* found = v.pointer(c.pointer);
    // This is an ASSERT so that an unexpected null never reaches the dereference below.
    ASSERT_EQ(found != nullptr, c.found.has_value());
    if (found) {
      EXPECT_EQ(json::write_compact(*found), *c.found);
    }
  }
}

TEST(JsonPointer, RepeatedKeysResolveToTheLastOne) {
  // The parsed tree keeps both "k" members in text order, yet lookup picks the later one.
  EXPECT_EQ(json::write_compact(*parse_ok(R"({"k":1,"k":2})").pointer("/k")), "2");
}

// sort_keys orders members by their raw key bytes. So "B" comes before the lowercase keys, "_"
// before "z", and the key starting with a byte above 0x7F comes last. It sorts objects nested in
// objects and in arrays, but leaves the order of array elements alone.
TEST(JsonSortKeys, AscendingByteOrderAtEveryDepth) {
  json::Value v = parse_ok("{\"b\":1,\"\xC3\xA9\":2,\"B\":3,\"a\":{\"z\":1,\"_\":2},\"aa\":[{\"y\":1,\"x\":2}]}");
  json::sort_keys(v);
  EXPECT_EQ(json::write_compact(v),
            "{\"B\":3,\"a\":{\"_\":2,\"z\":1},\"aa\":[{\"x\":2,\"y\":1}],\"b\":1,\"\xC3\xA9\":2}");
}

// --- The typed decoder ---------------------------------------------------------

struct Part {
  // Part covers each field kind the decoder handles: a strict u32, an f32 with a default, a
  // required string, an optional that may be absent or null, a vector that defaults to empty, and
  // a fixed array with a non-zero default. The defaulted operator== lets whole records be
  // compared.
  uint32_t id = 0;
  float weight = 0;
  std::string name;
  std::optional<float> note;
  std::vector<uint32_t> tags;
  std::array<float, 3> at{};
  bool operator==(const Part&) const = default;
};

}  // namespace

// The Record specialisation gives the name used in error texts and lists the fields in order. That
// order is also the position each field takes in array-form input. A third argument to field is
// its default. The errors below show that id and name, with neither a default nor an optional
// type, are required.
template <>
struct json::Record<Part> {
  static constexpr std::string_view name = "Part";
  static auto fields() {
    return std::tuple{json::field("id", &Part::id),     json::field("weight", &Part::weight, 2.5f),
                      json::field("name", &Part::name), json::field("note", &Part::note),
                      json::field("tags", &Part::tags, std::vector<uint32_t>{}),
                      json::field("at", &Part::at, std::array<float, 3>{1, 2, 3})};
  }
};

namespace {

// The decoder's error text, or "(decoded)" when both parsing and decoding succeed.
std::string decode_error(std::string_view text) {
  auto r = json::parse_as<Part>(text);
  if (auto* err = std::get_if<json::Error>(&r)) return err->text();
  return "(decoded)";
}

Part decode_ok(std::string_view text) {
  auto r = json::parse_as<Part>(text);
  // On failure a default Part is returned after the failure is recorded, so the comparison that
  // follows also fails instead of the test stopping here.
  if (auto* err = std::get_if<json::Error>(&r)) {
    ADD_FAILURE() << err->text();
    return {};
  }
  return std::get<Part>(r);
}

TEST(JsonDecode, ObjectsArraysAndExtraKeysGiveTheSameRecord) {
  const Part want{7, 0.5f, "hub", std::nullopt, {1, 2}, {1, 2, 3}};
  // Key order and unknown keys, however deeply nested, do not change the record. In array form
  // fields go by position and a shorter array leaves the rest at their defaults. Five items
  // therefore omit at, which becomes {1,2,3}, and null for note gives nullopt.
  const std::vector<std::string> texts = {
      R"({"id":7,"weight":0.5,"name":"hub","tags":[1,2]})",
      R"({"tags":[1,2],"name":"hub","weight":0.5,"id":7})",
      R"({"id":7,"unknown":{"deep":[1,{"x":"y"}]},"weight":0.5,"name":"hub","tags":[1,2],"extra":null})",
      R"([7,0.5,"hub",null,[1,2]])",
      R"([7,0.5,"hub",null,[1,2],[1,2,3]])",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode_ok(text), want);
  }
}

TEST(JsonDecode, DefaultsAndOptionals) {
  // weight, tags and at take their declared defaults when missing. note accepts an integer and
  // reads null as absent.
  const Part p = decode_ok(R"({"id":1,"name":"n"})");
  EXPECT_EQ(p.weight, 2.5f);
  EXPECT_EQ(p.note, std::nullopt);
  EXPECT_TRUE(p.tags.empty());
  EXPECT_EQ(p.at, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(decode_ok(R"({"id":1,"name":"n","note":4})").note, 4.0f);
  EXPECT_EQ(decode_ok(R"({"id":1,"name":"n","note":null})").note, std::nullopt);
}

// u32 takes the full range up to 4294967295. f32 takes any JSON number and rounds to the nearest
// float, so 16777217 becomes 16777216. 1e39 overflows to infinity and 1e-50 underflows to zero,
// and neither is an error.
TEST(JsonDecode, NumbersAreStrictForU32AndNarrowedForF32) {
  EXPECT_EQ(decode_ok(R"({"id":4294967295,"name":""})").id, 4294967295u);
  EXPECT_EQ(decode_ok(R"({"id":0,"name":"","weight":0.1})").weight, 0.1f);
  EXPECT_EQ(decode_ok(R"({"id":0,"name":"","weight":16777217})").weight, 16777216.0f);
  EXPECT_EQ(decode_ok(R"({"id":0,"name":"","weight":-3})").weight, -3.0f);
  EXPECT_EQ(decode_ok(R"({"id":0,"name":"","weight":1e39})").weight, std::numeric_limits<float>::infinity());
  EXPECT_EQ(decode_ok(R"({"id":0,"name":"","weight":1e-50})").weight, 0.0f);
}

TEST(JsonDecode, ErrorsNameTheFieldOrValueAndWhereItIs) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Missing fields are reported at the object's position and duplicates at the repeated key. Type
  // and value errors point at the offending value. A float is shown in float spelling, so 1e2
  // appears as "100.0". The key " weight" with a leading space is simply unknown, so only the real
  // weight's true at column 40 is reported.
  const std::vector<Case> cases = {
      {R"({"name":"n"})", "missing field `id` at line 1 column 1"},
      {"{\"id\":1,\n \"weight\":1}", "missing field `name` at line 1 column 1"},
      {R"([1])", "missing field `name` at line 1 column 1"},
      {R"({"id":1,"name":"a","id":2})", "duplicate field `id` at line 1 column 20"},
      {"{\"id\":1,\n\"name\":\"a\",\n\"name\":\"b\"}", "duplicate field `name` at line 3 column 1"},
      {R"({"id":1.0,"name":""})", "invalid type: floating point `1.0`, expected u32 at line 1 column 7"},
      {R"({"id":1e2,"name":""})", "invalid type: floating point `100.0`, expected u32 at line 1 column 7"},
      {R"({"id":-1,"name":""})", "invalid value: integer `-1`, expected u32 at line 1 column 7"},
      {R"({"id":4294967296,"name":""})", "invalid value: integer `4294967296`, expected u32 at line 1 column 7"},
      {R"({"id":"7","name":""})", "invalid type: string \"7\", expected u32 at line 1 column 7"},
      {R"({"id":1,"name":""," weight":0,"weight":true})",
       "invalid type: boolean `true`, expected f32 at line 1 column 40"},
      {R"({"id":1,"name":5})", "invalid type: integer `5`, expected a string at line 1 column 16"},
      {R"({"id":1,"name":"","tags":[1,-2]})", "invalid value: integer `-2`, expected u32 at line 1 column 29"},
      {R"({"id":1,"name":"","tags":{}})", "invalid type: object, expected an array at line 1 column 26"},
      {R"({"id":1,"name":"","at":[1,2]})", "invalid length 2, expected an array of 3 (f32) at line 1 column 24"},
      {R"({"id":1,"name":"","at":[1,2,"3"]})", "invalid type: string \"3\", expected f32 at line 1 column 29"},
      {R"({"id":1,"name":"","note":[]})", "invalid type: array, expected f32 at line 1 column 26"},
      {R"([1,2,"n",null,[],[0,0,0],9])", "invalid length 7, expected at most 6 fields of Part at line 1 column 1"},
      {R"("Part")", "invalid type: string \"Part\", expected `Part` as an object or an array at line 1 column 1"},
      {"{\"id\":1,\"name\":\"\",\"weight\":}", "expected value at line 1 column 28"},  // parse errors pass through
  };
  // A text that decodes without error shows up here as "(decoded)".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_error(c.text), c.error);
  }
}

TEST(JsonDecode, WritesEveryFieldInDeclaredOrderAndReadsItBack) {
  const Part p{3, 0.1f, "rim", 2.0f, {5}, {0, -1, 0.25f}};
  // encode writes every field in declaration order, with f32 values in their shortest spelling,
  // and the text decodes back to an equal record.
  const std::string text = json::write_compact(json::encode(p));
  EXPECT_EQ(text, R"({"id":3,"weight":0.1,"name":"rim","note":2.0,"tags":[5],"at":[0.0,-1.0,0.25]})");
  EXPECT_EQ(decode_ok(text), p);
  // An empty optional is left out, a defaulted field is not.
  EXPECT_EQ(json::write_compact(json::encode(Part{})),
            R"({"id":0,"weight":0.0,"name":"","tags":[],"at":[0.0,0.0,0.0]})");
}

TEST(JsonDecode, FreeFormMapsKeepTheLastRepeatedKeyAndWriteSorted) {
  using Map = std::map<std::string, std::string>;
  // A std::map decodes as a free-form object in which a repeated key overwrites the earlier one.
  // Encoding then follows the map's sorted key order, not the input's.
  auto r = json::parse_as<Map>(R"({"b":"1","a":"2","b":"3"})");
  ASSERT_TRUE(std::holds_alternative<Map>(r));
  const Map& m = std::get<Map>(r);
  EXPECT_EQ(m.at("b"), "3");
  EXPECT_EQ(json::write_compact(json::encode(m)), R"({"a":"2","b":"3"})");
}

}  // namespace
}  // namespace morvane
