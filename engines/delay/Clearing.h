#pragma once

// Clearing the delay's lines without touching their memory. A soft reset takes as long as zeroing
// both main lines a few floats per processed sample would (the output stays silent meanwhile), but
// it writes nothing: from the clear on each line counts the samples written into it since, and its
// reads take every older slot as zero, which is what the zeroed line would hold. Once a line has
// been written through, every slot is younger than the clear and the reads go back to their plain
// path. The pitch shifter's lines are cleared the same way when a row is loaded.

#include "engines/DspBlocks.h"

namespace talvex::delay
{
using talvex::ClearCountdown; // engines/DspBlocks.h; a line's reach is its size
using talvex::FreshCount;
} // namespace talvex::delay
