// The reverb engine: the twelve line modulators.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

void ReverbEngine::renormaliseOscillators() noexcept
{
    // Keeps each rotating pair on the unit circle.
    for (int i = 0; i < numModulators; ++i)
    {
        const float g = 1.5f - 0.5f * (modulators.sine[i] * modulators.sine[i] +
                                       modulators.cosine[i] * modulators.cosine[i]);
        modulators.sine[i] *= g;
        modulators.cosine[i] *= g;
    }
}
} // namespace talvex
