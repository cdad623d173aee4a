// Op lists in JSON: every variant read and written, the defaults, and the
// messages a wrong file gets.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ops/op_json.h"

namespace morvane::ops {
namespace {

// Parses with parse_list and, on a json::Error, records a non-fatal failure carrying the decoder's
// text and returns an empty list, so the caller's comparison still runs and fails against that
// empty list.
OpList parse_ok(std::string_view text) {
  auto r = parse_list(text);
  if (auto* err = std::get_if<json::Error>(&r)) {
    ADD_FAILURE() << err->text();
    return {};
  }
  return std::get<OpList>(r);
}

// Returns the decoder's message, or the marker "(parsed)" when the text decoded, so a case that
// wrongly succeeds shows up as a mismatch with that marker.
std::string parse_error(std::string_view text) {
  auto r = parse_list(text);
  if (auto* err = std::get_if<json::Error>(&r)) return err->text();
  return "(parsed)";
}

// One of every variant, nested the way real graphs are, with values that
// are not the defaults.
OpList every_variant() {
  // One cube list reused as the child of every nesting op, so each nested op round-trips with a
  // non-empty sub-list.
  const OpList leaf = {Op{Cube{0.5f, 3}}};
  // The positions here must match kOpNames one for one: the round-trip test checks the count and
  // then each op's name by index, so a new variant needs an entry at its matching place.
  return {
      Op{Revolve{{{1.0f, -0.5f, 2}, {2.0f, 0.25f, 5}, {0.0f, 1.0f, 0}}, 48, 0.75f}},
      Op{Cube{1.0f, 0}},
      Op{Rough{9, 1.4f, 2}},
      Op{Rock{3, 0.6f, 11}},
      Op{Glb{"models/part.glb", 64, 2.0f}},
      Op{Cylinder{24, 3, 0.1f, 2.5f, 1}},
      Op{Wheel{96, 1.2f, 0.8f, 0.5f, 0.12f, 7}},
      Op{Extrude{{{0, 0}, {1, 0}, {0.5f, 0.9f}}, -0.1f, 0.1f, 0.3f, 4}},
      Op{Text{"MORVANE \"1\"\n\xC3\xA9", "plex-sans", 0.2f, 0, 0.05f, 4}},
      Op{Transform{{1, 2, 3}, {90, 0, -45}, 1.5f, leaf}},
      Op{Bevel{0.02f, leaf}},
      Op{ExtrudeNormals{0.1f, 0.05f, true, leaf}},
      Op{Subsurf{2, {Op{Bevel{0.01f, leaf}}}}},
      Op{Boolean{"difference", leaf, {Op{Rock{1, 0.3f, 0}}}}},
      Op{ArrayRadial{12, 0.125f, leaf}},
      Op{ArrayLinear{4, {0.5f, 0, 0}, leaf}},
      Op{Wrap{3.0f, {}}},
      Op{Tread{40, {0.1f, -0.2f}, 0.3f, 0.05f, 0.01f, 0.2f, 0.8f, 1.0f, 0.1f, 1.1f, 0.05f, 0.4f, 1}},
  };
}

TEST(OpJson, EveryVariantWrittenAndReadBackIsEqual) {
  const OpList ops = every_variant();
  ASSERT_EQ(ops.size(), kOpNames.size());
  for (std::size_t k = 0; k < ops.size(); ++k) EXPECT_EQ(op_name(ops[k]), kOpNames[k]);
  // Two properties: parsing the written text gives equal ops, and writing those parsed ops again
  // reproduces the same text byte for byte.
  const std::string text = write_list(ops);
  EXPECT_EQ(parse_ok(text), ops);
  EXPECT_EQ(write_list(parse_ok(text)), text);
}

TEST(OpJson, ValuesBeyondTheF32RangeSurviveTheRoundTrip) {
  // 1e39 is above the largest float (about 3.4e38), so reading saturates to +infinity, and -1e300
  // to -infinity; the round trip then requires the writer to emit infinities in a form the reader
  // accepts.
  const OpList ops = parse_ok(R"([{"Cube":{"size":1e39,"mat":0}},{"Cube":{"size":-1e300,"mat":0}}])");
  EXPECT_EQ(std::get<Cube>(ops[0].v).size, std::numeric_limits<float>::infinity());
  EXPECT_EQ(std::get<Cube>(ops[1].v).size, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse_ok(write_list(ops)), ops);
}

TEST(OpJson, WrittenPrettyWithEveryFieldInDeclaredOrder) {
  // Two-space indentation per level, every float with a fraction ("1.0" for 1), and Revolve's arc
  // written although it was only defaulted.
  EXPECT_EQ(write_list({Op{Cube{1.0f, 0}}, Op{Revolve{{{1, 0.5f, 2}}, 8, 1.0f}}}),
            "[\n"
            "  {\n"
            "    \"Cube\": {\n"
            "      \"size\": 1.0,\n"
            "      \"mat\": 0\n"
            "    }\n"
            "  },\n"
            "  {\n"
            "    \"Revolve\": {\n"
            "      \"profile\": [\n"
            "        {\n"
            "          \"s\": 1.0,\n"
            "          \"z\": 0.5,\n"
            "          \"mat\": 2\n"
            "        }\n"
            "      ],\n"
            "      \"radial\": 8,\n"
            "      \"arc\": 1.0\n"  // defaulted fields are written too
            "    }\n"
            "  }\n"
            "]\n");
  // An empty list is written on one line, unlike the multi-line layout of a non-empty one.
  EXPECT_EQ(write_list({}), "[]\n");
}

TEST(OpJson, ObjectsPositionalArraysAndUnknownKeysReadTheSame) {
  // All three texts must decode to this: named fields, positional arrays in declared field order,
  // and shuffled keys with unknown ones ("note", "w") ignored. Profile points may mix the object
  // and array forms, and Revolve's omitted arc reads as 1.0.
  const OpList want = {Op{Cylinder{8, 2, 0.5f, 1.0f, 3}}, Op{Revolve{{{1, 0, 0}, {2, 0, 1}}, 6, 1.0f}}};
  const std::vector<std::string> texts = {
      R"([{"Cylinder":{"sides":8,"rows":2,"radius":0.5,"height":1.0,"mat":3}},
          {"Revolve":{"profile":[{"s":1,"z":0,"mat":0},{"s":2,"z":0,"mat":1}],"radial":6}}])",
      R"([{"Cylinder":[8,2,0.5,1,3]},{"Revolve":[[[1,0,0],[2,0,1]],6]}])",
      R"([{"Cylinder":{"mat":3,"height":1,"note":"x","radius":0.5,"rows":2,"sides":8}},
          {"Revolve":{"radial":6,"profile":[{"s":1,"z":0,"mat":0,"w":9},[2,0,1]],"arc":1.0}}])",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_ok(text), want);
  }
}

TEST(OpJson, DefaultedFields) {
  // Each op leaves out exactly the fields the assertions read, so those values come from the
  // defaults.
  const OpList ops = parse_ok(R"([
    {"Revolve": {"profile": [], "radial": 4}},
    {"Rough": {"seed": 1, "height": 2}},
    {"Glb": {"path": "a.glb", "mat": 1}},
    {"Tread": {"lugs": 1, "vcs": [], "block_w": 1, "block_h": 1, "chamfer": 0, "r_floor": 1,
               "crown_f": 0, "r_top": 1, "crown_t": 0, "hw": 1, "mat": 0}}
  ])");
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(std::get<Revolve>(ops[0].v).arc, 1.0f);
  EXPECT_EQ(std::get<Rough>(ops[1].v).mat, 0u);
  EXPECT_EQ(std::get<Glb>(ops[2].v).norm, 0.0f);
  EXPECT_EQ(std::get<Tread>(ops[3].v).taper, 0.0f);
  // Unlike the other defaults here, reveal defaults to 1.0 rather than zero.
  EXPECT_EQ(std::get<Tread>(ops[3].v).reveal, 1.0f);
}

TEST(OpJson, AnUnknownKeyIsDroppedOnTheWayThrough) {
  // Comparing written text rather than ops shows the unknown "colour" key leaves nothing behind.
  EXPECT_EQ(write_list(parse_ok(R"([{"Cube":{"size":1,"colour":"red","mat":0}}])")),
            write_list({Op{Cube{1.0f, 0}}}));
}

TEST(OpJson, BooleanKeepsItsOperationWordAsWritten) {
  // The word is matched case-sensitively when evaluated; reading must not
  // fold its case.
  const OpList ops = parse_ok(R"([{"Boolean":{"op":"Difference","a":[],"b":[]}}])");
  EXPECT_EQ(std::get<Boolean>(ops[0].v).op, "Difference");
}

TEST(OpJson, WrongFilesGetTheDecodersMessages) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The same order as every_variant, which is the order the unknown-variant message lists the
  // names in.
  const std::string all_names =
      "`Revolve`, `Cube`, `Rough`, `Rock`, `Glb`, `Cylinder`, `Wheel`, `Extrude`, `Text`, `Transform`, `Bevel`, "
      "`ExtrudeNormals`, `Subsurf`, `Boolean`, `ArrayRadial`, `ArrayLinear`, `Wrap`, `Tread`";
  const std::vector<Case> cases = {
      // Unlike Rough, Rock has no default material.
      {R"([{"Rock":{"seed":1,"radius":1}}])", "missing field `mat` at line 1 column 10"},
      {R"([{"Rock":[1,1]}])", "missing field `mat` at line 1 column 10"},
      {"[\n  {\"Cube\": {\"size\": 1, \"size\": 2, \"mat\": 0}}\n]", "duplicate field `size` at line 2 column 24"},
      {R"([{"Cube":{"size":"1","mat":0}}])", "invalid type: string \"1\", expected f32 at line 1 column 18"},
      {R"([{"Cube":{"size":1,"mat":0.5}}])", "invalid type: floating point `0.5`, expected u32 at line 1 column 26"},
      {R"([{"Cylinder":[8,-2,1,1,0]}])", "invalid value: integer `-2`, expected u32 at line 1 column 17"},
      {R"([{"Cube":[1,0,7]}])", "invalid length 3, expected at most 2 fields of Cube at line 1 column 10"},
      {R"([{"Transform":{"translate":[0,0],"rotate":[0,0,0],"scale":1,"sub":[]}}])",
       "invalid length 2, expected an array of 3 (f32) at line 1 column 28"},
      {R"([{"ExtrudeNormals":{"amount":1,"inset":0,"checker":1,"sub":[]}}])",
       "invalid type: integer `1`, expected a boolean at line 1 column 52"},
      // Errors deep inside nested lists point at the nested value.
      {"[{\"Bevel\":{\"amount\":0.1,\"sub\":[\n  {\"Cube\":{\"size\":1}}]}}]", "missing field `mat` at line 2 column 11"},
      {R"([{"Cubes":{"size":1,"mat":0}}])", "unknown variant `Cubes`, expected one of " + all_names +
                                                 " at line 1 column 3"},
      {R"(["Cube"])",
       "the op `Cube` is written without its fields; expected {\"Cube\": {...}} at line 1 column 2"},
      {R"(["cube"])", "unknown variant `cube`, expected one of " + all_names + " at line 1 column 2"},
      {R"([{}])", "expected an object with exactly one key, the op name, found 0 keys at line 1 column 2"},
      {R"([{"Cube":{"size":1,"mat":0},"Rock":{"seed":1,"radius":1,"mat":0}}])",
       "expected an object with exactly one key, the op name, found 2 keys at line 1 column 2"},
      {R"([7])", "invalid type: integer `7`, expected an op (an object with one key naming it) at line 1 column 2"},
      {R"({"Cube":{"size":1,"mat":0}})", "invalid type: object, expected an array at line 1 column 1"},
      {R"([{"Cube":{"size":1,"mat":0}})", "EOF while parsing a list at line 1 column 29"},
  };
  // Each case is traced by its text, so a mismatched message names the input that produced it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_error(c.text), c.error);
  }
}

TEST(OpJson, OneOpOrAListFromAParsedValue) {
  // decode_op works on an already parsed value. The same single-op object is not a list, so
  // decode_list must reject it.
  auto value = std::get<json::Value>(json::parse(R"({"Cube":[2,1]})"));
  auto op = decode_op(value);
  ASSERT_TRUE(std::holds_alternative<Op>(op));
  EXPECT_EQ(std::get<Op>(op), (Op{Cube{2.0f, 1}}));
  EXPECT_TRUE(std::holds_alternative<json::Error>(decode_list(value)));
}

}  // namespace
}  // namespace morvane::ops
