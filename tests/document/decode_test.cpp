// Reading scene documents: the fields with their defaults, both record
// forms, and every error a user can meet, with its exact text.
#include "document/document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace morvane::document {
namespace {

// The smallest document that reads: meta.name, a model, and one shot with an id and camera keys.
// Every other field takes its default.
constexpr const char* kMinimal =
    R"({"meta":{"name":"demo"},"model":{"builtin":"gem"},"shots":[{"id":"a","camera":{"keys":[{"t":0,"yaw":1.2},{"t":1,"yaw":2.0}]}}]})";

// Parses under the name "doc.json". On an error it records a failure and returns a default Scene,
// so the test's own checks go on to fail instead of crashing.
Scene parse_ok(std::string_view text) {
  auto parsed = Scene::parse(text, "doc.json");
  if (auto* err = std::get_if<std::string>(&parsed)) {
    ADD_FAILURE() << *err;
    return {};
  }
  return std::get<Scene>(std::move(parsed));
}

// A document whose one shot is `shot`.
std::string with_shot(std::string_view shot) {
  // Places `shot` verbatim in the shots array with an empty model; it can also be several
  // comma-separated shots.
  return std::string(R"({"meta":{"name":"demo"},"model":{},"shots":[)") + std::string(shot) + "]}";
}

// Defaults of the minimal document: 30 fps, 3-second shots, "in_out" easing, and no key distance.
// find_shot returns a pointer into shots, or nullptr for an unknown id.
TEST(Decode, TheMinimalDocumentAndItsDefaults) {
  const Scene s = parse_ok(kMinimal);
  EXPECT_EQ(s.meta.name, "demo");
  EXPECT_EQ(s.meta.fps, 30u);
  EXPECT_EQ(s.model.builtin, "gem");
  EXPECT_FALSE(s.model.ops || s.model.glb || s.model.instances);
  EXPECT_FALSE(s.style || s.format || s.world || s.hud || s.links || s.style_inline || s.format_inline);
  ASSERT_EQ(s.shots.size(), 1u);
  const Shot& shot = s.shots[0];
  EXPECT_EQ(shot.id, "a");
  EXPECT_EQ(shot.dur, 3.0f);
  EXPECT_EQ(shot.camera.ease, "in_out");
  ASSERT_EQ(shot.camera.keys.size(), 2u);
  EXPECT_EQ(shot.camera.keys[1].yaw, 2.0f);
  EXPECT_FALSE(shot.camera.keys[1].distance);
  EXPECT_FALSE(shot.dof || shot.animate || shot.motion_blur || shot.burst);
  EXPECT_EQ(s.find_shot("a"), &s.shots[0]);
  EXPECT_EQ(s.find_shot("b"), nullptr);
}

// Unknown fields such as "morv" and "unknown" are ignored. A repeated key inside the style_inline
// map keeps its last value, while a repeated record field is an error (see below). Omitted record
// fields take defaults: links with only a mode shows markers without hub, scale 1, blur samples 8,
// burst ground 0.
TEST(Decode, OptionalRecordsTakeTheirDefaults) {
  const Scene s = parse_ok(
      R"({"meta":{"name":"x","fps":24},"model":{"instances":[{"glb":"a.glb","pivot":"hub"},)"
      R"({"glb":"b.glb","pivot":[1,2,3],"vis":[0.2,0.6],"scale":2}]},"links":{"mode":"m"},"world":"battleground",)"
      R"("style_inline":{"exposure":"2","exposure":"3"},"morv":1,"unknown":{"deep":[1]},)"
      R"("shots":[{"id":"a","camera":{"keys":[]},"motion_blur":{"shutter":0.5},)"
      R"("burst":{"center":[],"params":[]},"animate":{"lugs":[{"t":0,"v":4}]}}]})");
  EXPECT_EQ(s.meta.fps, 24u);
  ASSERT_TRUE(s.links);
  EXPECT_TRUE(s.links->markers);
  EXPECT_FALSE(s.links->hub);
  EXPECT_EQ(s.world, "battleground");
  EXPECT_EQ(s.style_inline->at("exposure"), "3");  // a repeated key keeps its last value
  const auto& inst = *s.model.instances;
  ASSERT_EQ(inst.size(), 2u);
  EXPECT_EQ(inst[0].scale, 1.0f);
  EXPECT_EQ(std::get<std::string>(*inst[0].pivot), "hub");
  // A pivot may be a name or a 3-vector, held as the two alternatives of one variant.
  EXPECT_EQ(std::get<V3>(*inst[1].pivot), (V3{1, 2, 3}));
  EXPECT_EQ(inst[1].vis, (V2{0.2f, 0.6f}));
  EXPECT_EQ(inst[1].scale, 2.0f);
  const Shot& shot = s.shots[0];
  EXPECT_EQ(shot.motion_blur->samples, 8u);
  EXPECT_EQ(shot.motion_blur->shutter, 0.5f);
  EXPECT_EQ(shot.burst->ground, 0.0f);
  EXPECT_TRUE(shot.animate->lugs);
  EXPECT_FALSE(shot.animate->arc);
}

// Records may also be positional arrays. From the checks, a camera key [0, 5.0, 1.0] is read as t,
// distance, yaw, a shot ["a", 2.5, camera, dof] in that order, and dof [0.1] gives only the
// aperture.
TEST(Decode, RecordsMayBeArraysOfTheirFieldsInOrder) {
  // meta, model, format, style, world, hud, links, style_inline, format_inline, shots
  const Scene s = parse_ok(
      R"([["demo", 12], [null, [{"Cube": [1.0, 8]}]], "tall", null, null, null, null, null, null,)"
      R"( [["a", 2.5, ["linear", [[0, 5.0, 1.0]]], [0.1]]]])");
  EXPECT_EQ(s.meta.fps, 12u);
  EXPECT_EQ(s.format, "tall");
  ASSERT_TRUE(s.model.ops);
  EXPECT_EQ(s.model.ops->size(), 1u);
  const Shot& shot = s.shots.at(0);
  EXPECT_EQ(shot.dur, 2.5f);
  EXPECT_EQ(shot.camera.ease, "linear");
  EXPECT_EQ(shot.camera.keys.at(0).distance, 5.0f);
  EXPECT_EQ(shot.camera.keys.at(0).yaw, 1.0f);
  EXPECT_EQ(shot.dof->aperture, 0.1f);
  EXPECT_FALSE(shot.dof->focus);
}

// Each error is "parse doc.json: {message} at line 1 column {c}", c being
// where `anchor` starts in the text (its last occurrence when `last`).
TEST(Decode, EveryErrorNamesWhatAndWhere) {
  struct Case {
    std::string text;
    std::string message;
    std::string anchor;
    bool last = false;
  };
  // The message forms are: a missing field points at the object's opening brace; a duplicate field
  // points at its second key; a type or range error points at the value. Names and shot ids that
  // could not name a folder are refused. Dur values beyond 3600 are refused, and 1e39 overflows to
  // inf. Shutter must be finite, samples at most 64, and fps 1 to 1000. The positional form has
  // the same checks.
  const Case cases[] = {
      {"{}", "missing field `meta`", "{"},
      {R"({"meta":{"name":"a"},"shots":[]})", "missing field `model`", "{"},
      {R"({"meta":{"name":"a"},"model":{}})", "missing field `shots`", "{"},
      {R"({"meta":{},"model":{},"shots":[]})", "missing field `name`", "{},"},
      {with_shot(R"({"camera":{"keys":[]}})"), "missing field `id`", R"({"camera")"},
      {with_shot(R"({"id":"a"})"), "missing field `camera`", R"({"id")"},
      {with_shot(R"({"id":"a","camera":{}})"), "missing field `keys`", "{}}", true},
      {with_shot(R"({"id":"a","camera":{"keys":[{"yaw":1}]}})"), "missing field `t`", R"({"yaw")"},
      {with_shot(R"({"id":"a","camera":{"keys":[]},"motion_blur":{}})"), "missing field `shutter`", "{}}", true},
      {with_shot(R"({"id":"a","camera":{"keys":[]},"burst":{"center":[]}})"), "missing field `params`",
       R"({"center")"},
      {R"({"meta":{"name":"a"},"model":{"instances":[{"pos":[0,0,0]}]},"shots":[]})", "missing field `glb`",
       R"({"pos")"},
      {R"({"meta":{"name":"a","name":"b"},"model":{},"shots":[]})", "duplicate field `name`", R"("name")", true},
      {with_shot(R"({"id":"a","id":"b","camera":{"keys":[]}})"), "duplicate field `id`", R"("id")", true},
      {with_shot(R"({"id":"a","dur":"long","camera":{"keys":[]}})"), "invalid type: string \"long\", expected f32",
       R"("long")"},
      {R"({"meta":{"name":7},"model":{},"shots":[]})", "invalid type: integer `7`, expected a string", "7"},
      {R"({"meta":{"name":"a","fps":1.5},"model":{},"shots":[]})", "invalid type: floating point `1.5`, expected u32",
       "1.5"},
      {R"({"meta":{"name":"a","fps":-1},"model":{},"shots":[]})", "invalid value: integer `-1`, expected u32", "-1"},
      {with_shot(R"({"id":"a","camera":{"keys":[{"t":0,"target":[1,2]}]}})"),
       "invalid length 2, expected an array of 3 (f32)", "[1,2]"},
      {R"({"meta":{"name":"a"},"model":{"instances":[{"glb":"a","pivot":{"x":1}}]},"shots":[]})",
       "data did not match any variant of untagged enum Pivot", R"({"x")"},
      {R"({"meta":{"name":"a"},"model":{"instances":[{"glb":"a","pivot":[1,2]}]},"shots":[]})",
       "data did not match any variant of untagged enum Pivot", "[1,2]"},
      {R"({"meta":{"name":"a"},"model":{},"shots":{}})", "invalid type: object, expected an array", "{}}", true},
      {R"({"meta":{"name":"a"},"model":{"ops":[{"Cube":{"size":1}}]},"shots":[]})", "missing field `mat`",
       R"({"size")"},
      // Values beyond what a reel can be made of.
      {R"({"meta":{"name":""},"model":{},"shots":[]})", R"(meta.name "" cannot name a folder: it is empty)",
       R"("")"},
      {R"({"meta":{"name":"a/b"},"model":{},"shots":[]})",
       R"(meta.name "a/b" cannot name a folder: it contains '/')", R"("a/b")"},
      {R"({"meta":{"name":"a\\b"},"model":{},"shots":[]})",
       R"(meta.name "a\\b" cannot name a folder: it contains '\')", R"("a\\b")"},
      {R"({"meta":{"name":".."},"model":{},"shots":[]})",
       R"(meta.name ".." cannot name a folder: ".." names no folder of its own)", R"("..")"},
      {R"({"meta":{"name":"."},"model":{},"shots":[]})",
       R"(meta.name "." cannot name a folder: "." names no folder of its own)", R"(".")"},
      {R"({"meta":{"name":"a\u001bb"},"model":{},"shots":[]})",
       R"(meta.name "a\u001bb" cannot name a folder: it contains a control character)", R"("a\u001bb")"},
      {R"({"meta":{"name":"a\nb"},"model":{},"shots":[]})",
       R"(meta.name "a\nb" cannot name a folder: it contains a control character)", R"("a\nb")"},
      // Shot ids name their frame folder ("renders/scene-{id}") by the same rule.
      {with_shot(R"({"id":"/../../../x","camera":{"keys":[]}})"),
       R"(shot id "/../../../x" cannot name a folder: it contains '/')", R"("/../)"},
      {with_shot(R"({"id":"..","camera":{"keys":[]}})"),
       R"(shot id ".." cannot name a folder: ".." names no folder of its own)", R"("..")"},
      {with_shot(R"({"id":"","camera":{"keys":[]}})"), R"(shot id "" cannot name a folder: it is empty)", R"("")"},
      {with_shot(R"({"id":"a\\b","camera":{"keys":[]}})"),
       R"(shot id "a\\b" cannot name a folder: it contains '\')", R"("a\\b")"},
      {with_shot(R"({"id":"a\u001b[2Jb","camera":{"keys":[]}})"),
       R"(shot id "a\u001b[2Jb" cannot name a folder: it contains a control character)", R"("a\u001b)"},
      {with_shot(R"(["x\ny",1,{"keys":[]}])"),
       R"(shot id "x\ny" cannot name a folder: it contains a control character)", R"("x\ny")"},
      {R"(["ok",{},[]])", "invalid type: string \"ok\", expected `Meta` as an object or an array", R"("ok")"},
      {R"({"meta":{"name":"a","fps":0},"model":{},"shots":[]})", "meta.fps 0 is not a frame rate from 1 to 1000",
       "0}"},
      {R"({"meta":{"name":"a","fps":1001},"model":{},"shots":[]})",
       "meta.fps 1001 is not a frame rate from 1 to 1000", "1001"},
      {with_shot(R"({"id":"a","dur":-1,"camera":{"keys":[]}})"),
       "shot 'a': dur -1 is not a length from 0 to 3600 seconds", "-1"},
      {with_shot(R"({"id":"a","dur":3600.5,"camera":{"keys":[]}})"),
       "shot 'a': dur 3600.5 is not a length from 0 to 3600 seconds", "3600.5"},
      {with_shot(R"({"id":"a","dur":1e39,"camera":{"keys":[]}})"),
       "shot 'a': dur inf is not a length from 0 to 3600 seconds", "1e39"},
      {with_shot(R"(["a",-2,{"keys":[]}])"), "shot 'a': dur -2 is not a length from 0 to 3600 seconds", "-2"},
      {with_shot(R"({"id":"a","camera":{"keys":[]},"motion_blur":{"shutter":-1e40}})"),
       "shot 'a': motion_blur.shutter -inf is not a finite fraction of a frame", "-1e40"},
      {with_shot(R"({"id":"a","camera":{"keys":[]},"motion_blur":{"shutter":0.5,"samples":65}})"),
       "shot 'a': motion_blur.samples 65 is more than 64 sub-frames", "65"},
      {with_shot(R"({"id":"a","camera":{"keys":[]},"motion_blur":[0.5,4294967295]})"),
       "shot 'a': motion_blur.samples 4294967295 is more than 64 sub-frames", "4294967295"},
  };
  for (const Case& c : cases) {
    // Columns count from 1 while find counts from 0, hence at + 1. For example, "{}" reports
    // column 1. `last` picks the final occurrence, for anchors that also appear earlier in the
    // text.
    const std::size_t at = c.last ? c.text.rfind(c.anchor) : c.text.find(c.anchor);
    ASSERT_NE(at, std::string::npos) << c.text;
    const std::string want = "parse doc.json: " + c.message + " at line 1 column " + std::to_string(at + 1);
    auto parsed = Scene::parse(c.text, "doc.json");
    // Every case must fail; a Scene here means a check let the value through.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_EQ(std::get<std::string>(parsed), want) << c.text;
  }
}

// The limits are inclusive: fps 1000, dur 0 and 3600, and 64 samples. A negative shutter of -3
// passes because only finiteness is checked. Dots inside a name and non-ASCII letters are allowed.
TEST(Decode, LimitsAtTheirEdgesAreAccepted) {
  const Scene s = parse_ok(
      R"({"meta":{"name":"a..b","fps":1000},"model":{},"shots":[{"id":"a","dur":0,"camera":{"keys":[]}},)"
      R"({"id":"b","dur":3600,"camera":{"keys":[]},"motion_blur":{"shutter":-3,"samples":64}}]})");
  EXPECT_EQ(s.shots[1].motion_blur->samples, 64u);
  const Scene names = parse_ok(R"({"meta":{"name":"my reel (v2) ü"},"model":{},"shots":[]})");
  EXPECT_EQ(names.meta.name, "my reel (v2) ü");
}

TEST(Decode, SyntaxErrorsCarryTheReadersPlace) {
  // The reader fails at the '}' where a value should be; on the second line it is the 12th
  // character, after two spaces, the brace, "name", the colon and a space.
  auto parsed = Scene::parse("{\"meta\":\n  {\"name\": }", "doc.json");
  const std::string err = std::get<std::string>(parsed);
  EXPECT_TRUE(err.starts_with("parse doc.json: ")) << err;
  EXPECT_TRUE(err.ends_with(" at line 2 column 12")) << err;
}

// Read errors carry the path and the system's message. A parse error from load uses the file path
// in place of a name.
TEST(Load, ReadErrorsNameThePath) {
  testing::TempDir dir;
  const std::string missing = dir.file("missing.json");
  EXPECT_EQ(std::get<std::string>(Scene::load(missing)), "read " + missing + ": No such file or directory");
  const std::string folder = dir.path().string();
  const std::string err = std::get<std::string>(Scene::load(folder));
  EXPECT_TRUE(err.starts_with("read " + folder + ": ")) << err;

  const std::string good = dir.file("good.json");
  std::ofstream(good) << kMinimal;
  auto loaded = Scene::load(good);
  ASSERT_TRUE(std::holds_alternative<Scene>(loaded)) << std::get<std::string>(loaded);
  const std::string bad = dir.file("bad.json");
  std::ofstream(bad) << "{}";
  EXPECT_EQ(std::get<std::string>(Scene::load(bad)), "parse " + bad + ": missing field `meta` at line 1 column 1");
}

// shot_frames gives at least one frame: 3.0 s at 12 fps is 36, 0.01 s gives 0.12 and is raised to
// 1, and 0 fps gives 1.
TEST(ReelSize, FramesPerShotAndTheLimits) {
  Scene s = parse_ok(with_shot(R"({"id":"a","dur":3.0,"camera":{"keys":[]}},{"id":"b","dur":0.01,"camera":{"keys":[]}})"));
  EXPECT_EQ(shot_frames(s.shots[0], 12), 36u);
  EXPECT_EQ(shot_frames(s.shots[1], 12), 1u);
  EXPECT_EQ(shot_frames(s.shots[0], 0), 1u);
  EXPECT_EQ(check_reel_size(s, 12), std::nullopt);

  s.shots[0].dur = 3600.0f;
  // 3600 s at 27 fps is 97200 frames, plus shot b's one frame, which stays under 100000; at 30 fps
  // this gives 108001.
  EXPECT_EQ(check_reel_size(s, 27), std::nullopt);  // 97200 + 1 frames
  EXPECT_EQ(check_reel_size(s, 30), "reel demo: 108001 frames at 30 fps are more than the limit of 100000");
  // The frame count is far above 2^32 and is reported whole, so it is not computed in 32 bits.
  EXPECT_EQ(check_reel_size(s, 4294967295u),
            "reel demo: 15461925215272 frames at 4294967295 fps are more than the limit of 100000");
  s.shots[0].dur = 1000.0f;
  s.shots[0].motion_blur = MotionBlur{0.5f, 64};
  // Blur sub-frames count toward a separate limit: 1000 s × 24 fps × 64 sub-frames = 1536000, plus
  // shot b's one unblurred frame.
  EXPECT_EQ(check_reel_size(s, 24),
            "reel demo: 1536001 traced frames (motion blur sub-frames included) at 24 fps are more than the limit "
            "of 1000000");
  // check_shot_size takes a frame count: 15625 × 64 is exactly 1000000 traced frames and passes,
  // while 15626 is over.
  EXPECT_EQ(check_shot_size(s.shots[0], 15625), std::nullopt);
  EXPECT_EQ(check_shot_size(s.shots[0], 15626),
            "shot 'a': 15626 frames of 64 sub-frames each are more than the limit of 1000000 traced frames");
  EXPECT_EQ(check_shot_size(s.shots[1], 100001), "shot 'b': 100001 frames are more than the limit of 100000");
}

}  // namespace
}  // namespace morvane::document

namespace morvane::document {
namespace {

// Every single-byte change of a document that uses every record either
// reads or gives a "parse" error: nothing slips past the value checks.
TEST(Decode, DamagedDocumentsGiveErrorsNotSurprises) {
  // One document using instances, animation, style_inline, dof, positional motion_blur, burst and
  // shot animation, so that a damaged byte can land in each of them.
  const std::string doc =
      R"({"meta":{"name":"n","fps":24},"model":{"instances":[{"glb":"a.glb","pos":[1,2,3],"rot":[0,90,0],)"
      R"("animate":{"quat":[{"t":0,"v":[0,0,0,1]}]},"vis":[0,1],"pivot":"p"}]},"style_inline":{"a":"b"},)"
      R"("shots":[{"id":"a","dur":2,"camera":{"keys":[{"t":0,"eye":[0,0,5]}]},"dof":{"focus":3},)"
      R"("motion_blur":[0.5,4],"burst":{"center":[{"t":0,"v":[0,0,0]}],"params":[]},"animate":{"arc":[[0,1]]}}]})";
  ASSERT_TRUE(std::holds_alternative<Scene>(Scene::parse(doc, "d")));
  // Digits, signs, exponent and structural characters, a letter, a control byte and a space. These
  // are the changes most likely to keep the text valid JSON with different values.
  const char replacements[] = {'0', '9', '-', '.', 'e', '"', '[', ']', '{', '}', ',', ':', 'x', '\x01', ' '};
  std::size_t read = 0;
  // Each byte gets every replacement: doc.size() × 15 parses in all.
  for (std::size_t at = 0; at < doc.size(); ++at)
    for (char r : replacements) {
      std::string damaged = doc;
      damaged[at] = r;
      auto parsed = Scene::parse(damaged, "d");
      if (const auto* err = std::get_if<std::string>(&parsed)) {
        // Every failure, syntax or value, comes out with the same "parse d: " prefix.
        EXPECT_TRUE(err->starts_with("parse d: ")) << *err;
        continue;
      }
      const Scene& s = std::get<Scene>(parsed);
      ++read;
      // Whatever was read passed the checks.
      EXPECT_FALSE(s.meta.name.empty());
      for (const Shot& shot : s.shots) {
        EXPECT_TRUE(shot.dur >= 0.0f && shot.dur <= kMaxShotSeconds) << damaged;
        if (shot.motion_blur) {
          EXPECT_LE(shot.motion_blur->samples, kMaxBlurSamples) << damaged;
        }
      }
    }
  // Requires many damaged texts to read successfully, so the checks above actually ran on parsed
  // scenes rather than only on errors.
  EXPECT_GT(read, 100u);
}

}  // namespace
}  // namespace morvane::document
