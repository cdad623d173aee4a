// The agent server's framing: lines cut from a byte stream under a length
// limit, and each line classified as a request, a notification or an error
// with the code JSON-RPC gives it.
#include "mcp/rpc.h"

#include <gtest/gtest.h>

namespace morvane::rpc {
namespace {

// Feeds the chunks in order to one reader, which keeps a partial line between calls, and collects
// every line it emits.
std::vector<LineReader::Line> feed_all(LineReader& r, std::initializer_list<std::string_view> chunks) {
  std::vector<LineReader::Line> out;
  for (std::string_view c : chunks) r.feed(c, out);
  return out;
}

TEST(LineReader, CutsLinesAcrossChunksAndKeepsTheLastOneWithoutLineFeed) {
  LineReader r(100);
  // "abc" spans two chunks, two line feeds in a row give an empty line, and "f" has no line feed,
  // so only finish returns it.
  auto lines = feed_all(r, {"ab", "c\nde\n", "\nf"});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "abc");
  EXPECT_EQ(lines[1].text, "de");
  EXPECT_EQ(lines[2].text, "");
  auto last = r.finish();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, "f");
  // finish hands over the pending text once, so a second call returns nothing.
  EXPECT_FALSE(r.finish());
}

TEST(LineReader, AnOverlongLineIsReportedOnceAndTheNextLineReadsWhole) {
  LineReader r(8);
  // The long line arrives in pieces, none of them kept.
  auto lines = feed_all(r, {"0123456", "789abc", "defgh", "\nok\n"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].overlong);
  EXPECT_TRUE(lines[0].text.empty());
  EXPECT_EQ(lines[1].text, "ok");
  // Exactly the limit is still a line; an unfinished long line is reported
  // at the end of the stream.
  lines = feed_all(r, {"12345678\n", "123456789"});
  // "12345678" is exactly 8 characters and is kept; the unterminated 9-character text is left for
  // finish.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "12345678");
  auto last = r.finish();
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->overlong);
}

// Anything that is not valid JSON is a parse error with a null id. Valid JSON that breaks the
// request shape is an invalid request, and it carries the id when the id is a number or string.
TEST(Classify, ErrorsCarryTheCodeAndTheIdWhenItCouldBeRead) {
  struct Case {
    std::string line;
    int code;
    Json id;
  };
  // Not JSON, a truncated object, invalid UTF-8 and 100 nested arrays all count as parse errors.
  // An object-valued id reads as null.
  const Case cases[] = {
      {"not json", kParseError, nullptr},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,", kParseError, nullptr},
      {"\xff\xfe{}", kParseError, nullptr},
      {std::string(100, '[') + std::string(100, ']'), kParseError, nullptr},
      {"[1,2]", kInvalidRequest, nullptr},
      {"{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"ping\"}", kInvalidRequest, nullptr},
      {"{\"jsonrpc\":\"1.0\",\"id\":7,\"method\":\"ping\"}", kInvalidRequest, 7},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"a\"}", kInvalidRequest, "a"},
      {"{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":3}", kInvalidRequest, 8},
      {"{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"x\",\"params\":[1]}", kInvalidRequest, 9},
  };
  for (const Case& c : cases) {
    auto r = classify(c.line);
    const auto* f = std::get_if<Failure>(&r);
    ASSERT_TRUE(f) << c.line;
    EXPECT_EQ(f->code, c.code) << c.line;
    EXPECT_EQ(f->id, c.id) << c.line;
  }
}

TEST(Classify, RequestsNotificationsAndAnswers) {
  // A trailing carriage return is accepted, and params stays available as JSON.
  auto r = classify("{\"jsonrpc\":\"2.0\",\"id\":\"x\",\"method\":\"tools/call\",\"params\":{\"name\":\"a\"}}\r");
  ASSERT_TRUE(std::holds_alternative<Request>(r));
  const Request& req = std::get<Request>(r);
  EXPECT_EQ(req.id, "x");
  EXPECT_FALSE(req.notification);
  EXPECT_EQ(req.method, "tools/call");
  EXPECT_EQ(req.params["name"], "a");

  // A message without an id is classified as a notification.
  auto n = classify("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}");
  ASSERT_TRUE(std::holds_alternative<Request>(n));
  EXPECT_TRUE(std::get<Request>(n).notification);

  // A reply with a result and no method still classifies as a Request, with an empty method.
  auto a = classify("{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}");
  ASSERT_TRUE(std::holds_alternative<Request>(a));
  EXPECT_TRUE(std::get<Request>(a).method.empty());
}

TEST(Lines, AnswersAreOneLineOfValidJsonEvenForBadUtf8) {
  // The invalid byte and the line feed in the message must not break the single-line JSON answer.
  const std::string line = error_line(4, kInvalidParams, "bad \xff byte\nand a line feed");
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const Json parsed = Json::parse(line);
  EXPECT_EQ(parsed["id"], 4);
  EXPECT_EQ(parsed["error"]["code"], kInvalidParams);
  EXPECT_EQ(Json::parse(result_line("r", {{"a", 1}}))["result"]["a"], 1);
  EXPECT_EQ(Json::parse(notification_line("notifications/progress", {{"progress", 2}}))["params"]["progress"], 2);
}

}  // namespace
}  // namespace morvane::rpc
