// The draft switches as the command line gives them: --draft, --quality
// and --clay.
#pragma once

#include <optional>
#include <string>

#include "cli/args.h"
#include "offscreen/draft.h"

namespace morvane::draft {

// "--draft" anywhere sets MORVANE_DRAFT=1 for the rest of the process; when
// draft mode is then on, the warning is logged once. An error text when the
// environment cannot be set.
std::optional<std::string> init(const cli::Args& args);

// The first "--quality" decides: "preview" or "final" after it, else draft.
Tier tier_from_argv(const cli::Args& args);

// "--clay" anywhere.
bool clay_on(const cli::Args& args);

}  // namespace morvane::draft
