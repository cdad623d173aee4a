// The texts the program prints about itself: version, short help and the
// machine manual for automated agents.
#pragma once

#include <string_view>

namespace morvane::manual {

inline constexpr const char* kVersionLine = "morvane 0.3.0";

// The short help (-h, --help).
std::string_view help_text();
// The machine manual (--help-ai), carried inside the program.
std::string_view manual_text();

void print_help();
void print();

}  // namespace morvane::manual
