#pragma once

// Clearing the reverb's lines without touching their memory. A clear takes as long as zeroing
// the lines a few floats per processed sample would (the fade-in starts when it ends), but it
// writes nothing: from the moment of the clear each line counts the samples written into it
// since, and its reads take every older slot as zero, which is what the zeroed line would have
// held. Once a line has been written through to every slot a read can reach, it is as good as
// cleared and the reads go back to their plain path.

#include "engines/DspBlocks.h"

namespace talvex::reverb
{
using talvex::ClearCountdown; // engines/DspBlocks.h
using talvex::FreshCount;
} // namespace talvex::reverb
