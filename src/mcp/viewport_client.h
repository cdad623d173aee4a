// The agent server's side of a live viewport's control socket: one request
// line to 127.0.0.1 and its one reply line, with a time limit and
// cancellation. The viewport is a separate process the user started; the
// server only talks to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "mcp/child.h"

namespace morvane::viewport_client {

struct Exchange {
  std::string reply;  // without its line feed
  std::string error;  // set when there is no reply
  bool cancelled = false;
};

// The longest reply line kept.
inline constexpr std::size_t kMaxReply = 1u << 20;

Exchange send(uint16_t port, std::string_view line, std::chrono::milliseconds timeout, const child::Cancel* cancel);

}  // namespace morvane::viewport_client
