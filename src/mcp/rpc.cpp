/*
 * Turns raw input bytes into bounded lines, vets each line as a JSON-RPC 2.0 message, and builds
 * the text of outgoing messages. LineReader keeps only the unfinished tail of a line between feed
 * calls and stops keeping a line once it passes the limit. classify first runs a cheap
 * bracket-depth scan, so a deeply nested line is refused before the JSON parser builds any tree.
 * Only then does it check the id, the version tag, the method and the params, in that order.
 */
#include "mcp/rpc.h"

namespace morvane::rpc {
namespace {

// Deeper nesting than any message of the protocol needs is refused before
// parsing, so that a line of a million brackets costs one scan.
constexpr int kMaxDepth = 64;

// Brackets count only outside string literals; inside a string a backslash escapes just the next
// character, so an escaped quote does not end the string. Only a depth above kMaxDepth at some
// point causes refusal; everything else is left to the parser.
bool too_deep(std::string_view line) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : line) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// An indent of -1 gives the whole message on one line, which the one-message-per-line framing
// needs; false keeps non-ASCII text as UTF-8, and replace swaps invalid sequences instead of
// throwing.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

void LineReader::feed(std::string_view bytes, std::vector<Line>& out) {
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, nl);
    if (!skipping_) {
      // The size check comes before the append, so pending_ never holds more than limit_ bytes;
      // once skipping, the rest of that line is ignored until its line feed arrives.
      if (pending_.size() + piece.size() > limit_) {
        skipping_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
      } else {
        pending_.append(piece);
      }
    }
    // Without a line feed the piece stays pending, to be completed by a later feed or by finish.
    if (nl == std::string_view::npos) return;
    if (skipping_) out.push_back({{}, true});
    else out.push_back({std::move(pending_), false});
    // Cleared after the move because a moved-from string is left in an unspecified state.
    pending_.clear();
    skipping_ = false;
    bytes.remove_prefix(nl + 1);
  }
}

std::optional<LineReader::Line> LineReader::finish() {
  std::optional<Line> last;
  // An overlong last line is still reported once; an empty unterminated tail yields nothing.
  if (skipping_) last = Line{{}, true};
  else if (!pending_.empty()) last = Line{std::move(pending_), false};
  pending_.clear();
  skipping_ = false;
  return last;
}

std::variant<Request, Failure> classify(std::string_view line) {
  // Drops a trailing carriage return, so CRLF-terminated lines parse the same as bare line feeds.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (too_deep(line)) return Failure{nullptr, kParseError, "Parse error: nested deeper than 64 levels"};
  // With false as the third argument, parse returns a discarded value on bad input instead of
  // throwing.
  Json msg = Json::parse(line, nullptr, false);
  if (msg.is_discarded()) return Failure{nullptr, kParseError, "Parse error: the line is not JSON"};
  if (!msg.is_object()) return Failure{nullptr, kInvalidRequest, "Invalid Request: a message is a JSON object"};

  // The id is read before the version check, so every later failure can echo it back; an id of the
  // wrong type makes the failure carry null.
  Json id = nullptr;
  const bool has_id = msg.contains("id");
  if (has_id) {
    const Json& given = msg["id"];
    if (!given.is_string() && !given.is_number_integer())
      return Failure{nullptr, kInvalidRequest, "Invalid Request: id must be a string or an integer"};
    id = given;
  }
  if (msg.value("jsonrpc", Json()) != "2.0")
    return Failure{id, kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\""};
  if (!msg.contains("method")) {
    // A client's answer (to nothing we asked): noted, never answered.
    if (msg.contains("result") || msg.contains("error")) return Request{id, true, {}, nullptr};
    return Failure{id, kInvalidRequest, "Invalid Request: method is missing"};
  }
  if (!msg["method"].is_string()) return Failure{id, kInvalidRequest, "Invalid Request: method must be a string"};
  Request r{id, !has_id, msg["method"].get<std::string>(), nullptr};
  if (msg.contains("params")) {
    if (!msg["params"].is_object())
      return Failure{id, kInvalidRequest, "Invalid Request: params must be an object"};
    r.params = std::move(msg["params"]);
  }
  return r;
}

std::string result_line(const Json& id, const Json& result) {
  Json msg = {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
  return dump(msg);
}

std::string error_line(const Json& id, int code, std::string_view message, const Json& data) {
  Json error = {{"code", code}, {"message", std::string(message)}};
  if (!data.is_null()) error["data"] = data;
  Json msg = {{"jsonrpc", "2.0"}, {"id", id}, {"error", error}};
  return dump(msg);
}

std::string notification_line(std::string_view method, const Json& params) {
  Json msg = {{"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", params}};
  return dump(msg);
}

}  // namespace morvane::rpc
