// Contents a hostile or careless user may hand any reader: nothing, noise,
// text in the wrong shape, numbers at and past every limit, nesting deeper
// than any stack, one endless line, broken UTF-8. Shared by the black-box
// table (the binary on disk) and the sanitized parser table (in process).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace morvane::testing {

struct HostileContent {
  std::string name;
  std::string bytes;
};

inline std::vector<HostileContent> hostile_contents() {
  std::mt19937 rng(20261213);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(rng() & 0xFF);
  std::string invalid_utf8 = "{\"ops\":[{\"Text\":{\"text\":\"\xC0\xAF\xED\xA0\x80\xF8\x88\x80\x80\x80\xFF\"}}]}\n";
  return {
      {"empty", ""},
      {"noise", noise},
      {"nul bytes", std::string(512, '\0')},
      {"byte-order mark only", "\xEF\xBB\xBF"},
      {"deep nesting", std::string(200000, '[') + std::string(200000, ']')},
      {"deep objects", [] {
         std::string s;
         for (int i = 0; i < 50000; ++i) s += "{\"a\":";
         return s + "1" + std::string(50000, '}');
       }()},
      {"one endless line", std::string(3u << 20, 'a')},
      {"numbers past every limit",
       "[1e999999, -1e999999, 1e-999999, 18446744073709551616, -9223372036854775809, "
       "340282356779733661637539395458142568448, 0.0000000000000000000000000000000000000000000001, NaN, Infinity]"},
      {"knobs past every limit",
       "recipe=gem\ncamera.fov_y=1e39\nrender.width=4294967295\nrender.height=99999999999\nrender.samples=-1\n"
       "params.subdiv=4294967295\nlight0.pos.x=nan\ngrade.exposure=inf\n"},
      {"invalid utf-8", invalid_utf8},
      {"truncated text", "{\"ops\": [{\"Rough\": {\"seed\": 3, \"hei"},
  };
}

}  // namespace morvane::testing
