/*
 * Reads the draft switches from the command line. --draft sets the draft variable through enable
 * before warn_if_active checks it. --quality takes its tier from the word after its first
 * occurrence, and --clay anywhere turns clay on.
 */
#include "cli/draft_args.h"

namespace morvane::draft {

std::optional<std::string> init(const cli::Args& args) {
  if (cli::has_flag(args, "--draft")) {
    if (auto err = enable()) return err;
  }
  warn_if_active();
  return std::nullopt;
}

Tier tier_from_argv(const cli::Args& args) {
  auto at = cli::find_flag(args, "--quality");
  if (!at) return kDraftTier;
  const std::string* word = cli::positional(args, *at, 1);
  if (word && *word == "preview") return kPreviewTier;
  if (word && *word == "final") return kFinalTier;
  return kDraftTier;
}

bool clay_on(const cli::Args& args) { return cli::has_flag(args, "--clay"); }

}  // namespace morvane::draft
