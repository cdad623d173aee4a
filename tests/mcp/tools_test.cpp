// The tool table: every call's arguments are checked against the schema
// tools/list shows, and a mismatch names the field.
#include "mcp/tools.h"

#include <gtest/gtest.h>

#include "mcp/server.h"

namespace morvane::tools {
namespace {

// check_arguments returns an error text when a call's arguments do not fit the tool's schema, and
// the text must quote the offending field. It covers missing, wrongly typed and empty values,
// unknown fields, case-sensitive names, whole-number spp (4.0 passes, 4.5 and 0 do not), nested
// knob and command fields, and needing exactly one of ops and ops_file.
TEST(Arguments, MismatchesNameTheField) {
  struct Case {
    const char* tool;
    Json args;
    const char* named;  // nullptr: accepted
  };
  const Case cases[] = {
      {"get_scene", {{"path", "a.scene"}}, nullptr},
      {"get_scene", Json::object(), "'path'"},
      {"get_scene", {{"path", 5}}, "'path'"},
      {"get_scene", {{"path", ""}}, "'path'"},
      {"get_scene", {{"path", "a"}, {"extra", 1}}, "'extra'"},
      {"new_scene", {{"recipe", "gem"}, {"path", "a"}}, nullptr},
      {"new_scene", {{"recipe", "Gem"}, {"path", "a"}}, "'recipe'"},
      {"render_still", {{"scene", "a"}, {"spp", 4.0}}, nullptr},
      {"render_still", {{"scene", "a"}, {"spp", 4.5}}, "'spp'"},
      {"render_still", {{"scene", "a"}, {"spp", 0}}, "'spp'"},
      {"render_still", {{"scene", "a"}, {"width", 8}}, "'width'"},
      {"set_scene_knobs", {{"path", "a"}, {"knobs", {{"camera.yaw", 1}, {"glass", "N-BK7"}}}}, nullptr},
      {"set_scene_knobs", {{"path", "a"}, {"knobs", {{"camera.yaw", Json::array()}}}}, "'knobs.camera.yaw'"},
      {"export_glb", {{"out", "a.glb"}, {"ops", Json::array()}}, nullptr},
      {"export_glb", {{"out", "a.glb"}}, "'ops' or 'ops_file'"},
      {"export_glb", {{"out", "a.glb"}, {"ops", Json::array()}, {"ops_file", "b"}}, "'ops' or 'ops_file'"},
      {"viewport_command", {{"command", {{"cmd", "ping"}}}, {"port", 70000}}, "'port'"},
      {"viewport_command", {{"command", {{"path", "x"}}}}, "'command.cmd'"},
  };
  for (const Case& c : cases) {
    auto err = check_arguments(c.tool, c.args);
    if (!c.named) {
      // gtest streams the message only when the check fails, so *err is read only when an error
      // exists.
      EXPECT_FALSE(err) << c.tool << " " << c.args.dump() << ": " << *err;
      continue;
    }
    ASSERT_TRUE(err) << c.tool << " " << c.args.dump();
    EXPECT_NE(err->find(c.named), std::string::npos) << *err;
  }
}

TEST(Table, EveryToolHasSchemasAndAOneLineDescription) {
  // The table holds ten tools, each with object input and output schemas and a one-line
  // description, and known() agrees with the listed names.
  ASSERT_EQ(list().size(), 10u);
  for (const Json& t : list()) {
    EXPECT_EQ(t["inputSchema"]["type"], "object") << t["name"];
    EXPECT_EQ(t["outputSchema"]["type"], "object") << t["name"];
    EXPECT_EQ(t["description"].get<std::string>().find('\n'), std::string::npos) << t["name"];
    EXPECT_TRUE(known(t["name"].get<std::string>()));
  }
  EXPECT_FALSE(known("render"));
}

TEST(Negotiation, ASpokenRevisionIsKeptAnyOtherGetsTheNewest) {
  // A revision the server speaks is echoed back, and an unknown or empty request gets the newest
  // one.
  EXPECT_EQ(server::negotiate("2025-06-18"), "2025-06-18");
  EXPECT_EQ(server::negotiate("2024-11-05"), "2024-11-05");
  EXPECT_EQ(server::negotiate("2031-01-01"), "2025-11-25");
  EXPECT_EQ(server::negotiate(""), "2025-11-25");
}

}  // namespace
}  // namespace morvane::tools
