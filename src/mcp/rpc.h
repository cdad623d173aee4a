// JSON-RPC 2.0 over a byte stream, one message per line: the bounded line
// reader, the classification of a line into request, notification or
// error, and the answers' text. Nothing here knows about tools.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvane::rpc {

using Json = nlohmann::ordered_json;

// The error codes of JSON-RPC 2.0, and the one the agent protocol adds for
// a resource it does not know.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kResourceNotFound = -32002;

// Splits a byte stream into lines of at most `limit` bytes. A longer line is
// dropped as it arrives (its bytes are never kept) and reported once, when
// its end arrives, as an overlong line; so a client that sends megabytes
// without a line feed costs the server nothing but the reading.
class LineReader {
 public:
  explicit LineReader(std::size_t limit) : limit_(limit) {}

  struct Line {
    std::string text;
    bool overlong = false;  // the text is empty then
  };
  // Appends bytes and moves every complete line into `out`.
  void feed(std::string_view bytes, std::vector<Line>& out);
  // At the end of the stream: the last line when it had no line feed.
  std::optional<Line> finish();

 private:
  std::size_t limit_;
  std::string pending_;
  bool skipping_ = false;
};

// One incoming line, classified.
struct Request {
  Json id;  // a string or a number; null for a notification
  bool notification = false;
  std::string method;
  Json params;  // an object, or null when absent
};
struct Failure {
  Json id;  // null when the line's id could not be read
  int code = kInvalidRequest;
  std::string message;
};
// A response from the client (the server sends no requests, so it is only
// noted) reads as a notification without a method.
std::variant<Request, Failure> classify(std::string_view line);

// The lines sent back, without the line feed. Invalid UTF-8 in any text is
// replaced, so that the answer is always valid JSON.
std::string result_line(const Json& id, const Json& result);
std::string error_line(const Json& id, int code, std::string_view message, const Json& data = nullptr);
std::string notification_line(std::string_view method, const Json& params);

}  // namespace morvane::rpc
