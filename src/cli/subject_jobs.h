// Pieces of the studio-subject films that are worth testing on their own.
#pragma once

#include <cstdint>

#include "mark/mark.h"
#include "offscreen/film.h"

namespace morvane::cli {

// The mark film's frame i: the build frame's record, pulled back so the
// 4.9-unit mark fits a w x h picture when both are non-zero (distance =
// focus = max(2.45 / k, 2.45 / ((w / h) k)), k = tan(fov_y / 2)); a frame
// whose mesh is empty is skipped with the warning "mark build: frame {} is
// empty, skipped".
offscreen::FilmFrame mark_film_frame(const mark::Frame& frame, uint32_t index, uint32_t width, uint32_t height);

}  // namespace morvane::cli
