/*
 * Serves the program's two texts about itself: the short help kept here as a constant, and the
 * full manual read through embedded::manual_txt_text. The print functions write either text
 * unchanged to standard output, and the getters hand the same views to callers that use them
 * otherwise.
 */
#include "cli/manual.h"

#include <cstdio>

namespace morvane::embedded {
std::string_view manual_txt_text();
}

namespace morvane::manual {
namespace {

// A string_view need not end in a null, so fwrite with its size, not fputs, writes it whole; the
// flush sends the text out at once.
void write_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The download line pads the address to 35 columns like the command lines.
constexpr std::string_view kHelp =
    "morvane 0.3.0 — a CLI-native spectral path tracer. Scenes are programs.\n"
    "\n"
    "USAGE\n"
    "  morvane --view [file.scene]        live viewport, hot-reloads on save\n"
    "  morvane --scene-new <recipe> <f>   write a starting scene file\n"
    "  morvane --render-scene <f> <out.png> [spp] [w h]\n"
    "                                     the final frame, headless\n"
    "\n"
    "RECIPES\n"
    "  blank petrol emerald gem slab carabiner tide mark can jelly tire avatar\n"
    "\n"
    "GETTING STARTED\n"
    "  morvane --scene-new tire work.scene\n"
    "  morvane --view work.scene          # edit work.scene, the view follows\n"
    "\n"
    "MORE\n"
    "  morvane --help-ai                  full manual (scene format, socket, modes)\n"
    "  https://morvane.dev/releases       releases and docs\n"
    "\n"
    "Renders on any GPU: Metal on macOS, Vulkan on Linux, DX12 on Windows.\n";

}  // namespace

std::string_view help_text() { return kHelp; }
std::string_view manual_text() { return embedded::manual_txt_text(); }

void print_help() { write_stdout(kHelp); }
void print() { write_stdout(manual_text()); }

}  // namespace morvane::manual
