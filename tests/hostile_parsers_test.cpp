// Every reader of text the program takes from users, in process, on the
// hostile table: built under AddressSanitizer and UndefinedBehaviorSanitizer
// this fails on an out-of-bounds read or an overflow even where the answer
// looks right. Each reader must answer with a value or an error text.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "anim/anim.h"
#include "anim/leg_rig.h"
#include "document/document.h"
#include "ops/op_json.h"
#include "scene/preset.h"
#include "scene/style.h"
#include "support/hostile_inputs.h"
#include "util/json.h"
#include "view/socket.h"

namespace morvane {
namespace {

template <class Ok>
void expect_value_or_message(const std::variant<Ok, std::string>& r, std::string_view starts) {
  if (auto* err = std::get_if<std::string>(&r)) {
    EXPECT_FALSE(err->empty());
    EXPECT_EQ(err->rfind(starts, 0), 0u) << *err;
  }
}

TEST(HostileParsers, EveryReaderAnswersEveryContent) {
  const rig_import::Rigged rig = testing::leg_rig();
  for (const testing::HostileContent& c : testing::hostile_contents()) {
    SCOPED_TRACE(c.name);
    auto value = json::parse(c.bytes);
    if (auto* err = std::get_if<json::Error>(&value)) {
      EXPECT_FALSE(err->text().empty());
    }

    expect_value_or_message(scene::parse_preset(c.bytes, "h.scene"), "h.scene");

    auto ops = ops::parse_list(c.bytes);
    if (auto* err = std::get_if<json::Error>(&ops)) {
      EXPECT_FALSE(err->text().empty());
    }

    auto doc = document::Scene::parse(c.bytes, "d.json");
    expect_value_or_message(doc, "parse d.json: ");
    if (auto* scene = std::get_if<document::Scene>(&doc)) (void)document::check_reel_size(*scene, 30);

    expect_value_or_message(anim::compile(rig, c.bytes), "");

    if (auto map = presets::parse_frontmatter(c.bytes)) {
      (void)presets::style_from_map(*map);
      (void)presets::format_from_map(*map);
    }

    (void)view::looks_like_http(c.bytes);
    // Whatever a client sent, the reply that quotes it is one valid JSON line.
    const std::string reply = view::bad_json_reply(c.bytes);
    EXPECT_TRUE(std::holds_alternative<json::Value>(json::parse(reply))) << reply.substr(0, 200);
    EXPECT_EQ(reply.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace morvane
