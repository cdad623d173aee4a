// libFuzzer target for the agent server's framing: any bytes on its input
// (in chunks of any size, lines of any length, broken UTF-8, deep nesting)
// are cut into lines under the length limit and classified, and every
// answer the server would write is one line of valid JSON.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/rpc.h"

namespace {

using namespace morvane;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

void answer_is_one_json_line(const std::string& line) {
  require(line.find('\n') == std::string::npos);
  require(!rpc::Json::parse(line, nullptr, false).is_discarded());
}

void handle(const rpc::LineReader::Line& line) {
  if (line.overlong) {
    require(line.text.empty());
    return;
  }
  require(line.text.size() <= 4096);
  auto classified = rpc::classify(line.text);
  if (auto* f = std::get_if<rpc::Failure>(&classified)) {
    require(f->code == rpc::kParseError || f->code == rpc::kInvalidRequest);
    require(f->id.is_null() || f->id.is_string() || f->id.is_number_integer());
    answer_is_one_json_line(rpc::error_line(f->id, f->code, f->message));
    return;
  }
  const rpc::Request& r = std::get<rpc::Request>(classified);
  require(r.params.is_null() || r.params.is_object());
  // The server quotes the method back in its errors and echoes the id.
  answer_is_one_json_line(rpc::error_line(r.id, rpc::kMethodNotFound, "Method not found: " + r.method));
  answer_is_one_json_line(rpc::result_line(r.id, r.params));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the chunk size, so that lines are cut across reads.
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  rpc::LineReader reader(4096);
  std::vector<rpc::LineReader::Line> lines;
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, chunk);
    bytes.remove_prefix(piece.size());
    lines.clear();
    reader.feed(piece, lines);
    for (const auto& line : lines) handle(line);
  }
  if (auto last = reader.finish()) handle(*last);
  return 0;
}
