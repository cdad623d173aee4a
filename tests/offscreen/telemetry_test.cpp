/*
 * Checks the render telemetry log from writing to reading. line() turns a Timer's command, scene
 * and tier, plus a frame count, note, duration and timestamp, into one newline-ended JSON object
 * with escaped strings. Timer::start(...).done(...) appends such a line to the file kLog.
 * summarize() turns log text back into a session report, skipping blank and non-JSON lines.
 * report() does the same for kLog on disk, or says why it cannot read it. The tests pin exact
 * text, so any change to the line or report format must update them.
 */
#include "offscreen/telemetry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace morvane::telemetry {
namespace {

TEST(TelemetryLine, FieldsAndEscaping) {
  // The quote and backslash in the scene, and the backslash and tab in the tier, must come out
  // escaped in the JSON line below.
  Timer t{"reel-shot", "scenes/a \"b\".json", "dr\\aft\t", {}};
  // With 0 frames the line says ok false; the note is written as given, and the line ends with a
  // newline so later lines append cleanly.
  EXPECT_EQ(line(t, 0, "renders/scene-lathe", 1234, 1700000000),
            R"({"ts":1700000000,"cmd":"reel-shot","scene":"scenes/a \"b\".json","tier":"dr\\aft\t","frames":0,"ms":1234,"ok":false,"note":"renders/scene-lathe"})"
            "\n");
  // Parsing the line back shows the newline and control byte in the note are escaped into valid
  // JSON, and that 3 frames give ok true.
  auto parsed = nlohmann::json::parse(line(t, 3, "a\nb\x01", 5, 0));
  EXPECT_EQ(parsed["ok"], true);
  EXPECT_EQ(parsed["note"], "a\nb\x01");
}

TEST(TelemetryLog, DoneAppendsWholeLines) {
  testing::InTempDir dir;
  // Each done() appends one whole line; the second call adds to the file rather than replacing the
  // first line.
  Timer::start("reel", "s.json", "final").done(12, "");
  Timer::start("reel-shot", "s.json", "draft").done(0, "renders/scene-x");
  std::ifstream in(kLog);
  std::string a, b, extra;
  ASSERT_TRUE(std::getline(in, a));
  ASSERT_TRUE(std::getline(in, b));
  EXPECT_FALSE(std::getline(in, extra));
  EXPECT_EQ(nlohmann::json::parse(a)["frames"], 12);
  EXPECT_EQ(nlohmann::json::parse(b)["ok"], false);
}

TEST(SessionReport, SummaryTiersAndSlowest) {
  // Four lines count as renders: the corrupt and blank lines are skipped. The last line still
  // counts even though it lacks cmd, tier and ok and has a negative frame count and a string ms.
  const char* log =
      R"({"ts":1,"cmd":"reel","scene":"a.json","tier":"final","frames":60,"ms":90000,"ok":true,"note":""})" "\n"
      R"({"ts":2,"cmd":"reel-shot","scene":"b.json","tier":"draft","frames":0,"ms":1500,"ok":false,"note":"x"})" "\n"
      "this line is corrupt\n"
      "\n"
      R"({"ts":3,"cmd":"reel-shot","scene":"b.json","tier":"draft","frames":30,"ms":12000,"ok":true,"note":"x"})" "\n"
      R"({"ts":4,"frames":-2,"ms":"soon"})" "\n";
  // Traced: 90000 + 1500 + 12000 + 0 ms = 103.5 s; frames 60 + 30 = 90, with the -2 shown as 0;
  // 103500 / 90 = 1150 ms per frame. Only the ok false line counts as failed, and the missing
  // tier, shown as ?, gets no tier row.
  EXPECT_EQ(summarize(log),
            "session-report (4 renders, 103.5s total)\n"
            "  90 frames, 1150 ms/frame avg\n"
            "  ⚠ 1 failed render(s)\n"
            "  tier draft      2 runs  13.5s\n"
            "  tier final      1 runs  90.0s\n"
            "  slowest:\n"
            "     90000ms  reel final 60f  a.json\n"
            "     12000ms  reel-shot draft 30f  b.json\n"
            "      1500ms  reel-shot draft 0f  b.json\n"
            "         0ms  ? ? 0f  \n");
}

TEST(SessionReport, SlowestKeepsFiveInStableOrder) {
  std::string log;
  // Seven runs in one tier, each of 10 ms except c3 at 50 ms.
  for (int i = 0; i < 7; ++i)
    log += R"({"cmd":"c)" + std::to_string(i) + R"(","tier":"preview","frames":1,"ms":)" +
           std::to_string(i == 3 ? 50 : 10) + "}\n";
  std::string out = summarize(log);
  // 6 x 10 + 50 = 110 ms in total, printed as 0.1s.
  EXPECT_NE(out.find("  tier preview    7 runs  0.1s\n"), std::string::npos) << out;
  // After the 50 ms run, the tied runs keep their log order and only five entries are listed, so
  // c5 and c6 fall off.
  EXPECT_NE(out.find("  slowest:\n"
                     "        50ms  c3 preview 1f  \n"
                     "        10ms  c0 preview 1f  \n"
                     "        10ms  c1 preview 1f  \n"
                     "        10ms  c2 preview 1f  \n"
                     "        10ms  c4 preview 1f  \n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("c5"), std::string::npos);
}

TEST(SessionReport, EmptyAndMissingLogs) {
  // With no line that parses, the report is the empty-log message, not a summary of zeros.
  EXPECT_EQ(summarize("\nnot json\n"), "session-report: empty log\n");
  testing::InTempDir dir;
  // A missing log gives the system's error text in parentheses.
  EXPECT_EQ(report(), "session-report: no telemetry yet (No such file or directory)\n");
  // A folder (or a pipe) by the log's name is named with the reason.
  std::filesystem::create_directories(kLog);
  EXPECT_EQ(report(), std::string("session-report: cannot read ") + kLog + ": is a folder, not a file\n");
}

}  // namespace
}  // namespace morvane::telemetry
