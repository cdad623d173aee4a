// The concrete displacement map of the slab: a tileable grey height field
// of poured concrete. Most of the surface sits near 0.85 (the level the
// slab generator treats as flat), with soft waviness, aggregate a little
// proud of the paste, fine sand grain, and air pores and trowel scars
// sunk below it.
#pragma once

#include "maps.h"

namespace morvane::matgen {

// One grey channel, named "concrete-disp".
Map concrete_displacement(const Window& w);

}  // namespace morvane::matgen
