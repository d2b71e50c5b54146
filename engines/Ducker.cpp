#include "engines/Ducker.h"

#include <algorithm>

namespace talvex
{
void Ducker::prepare (double newSampleRate) noexcept { sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0; }

void Ducker::reset() noexcept
{
    gain = 1.0f;
    envelope = 0.0f;
    gainReductionDb = 0.0f;
}

void Ducker::setParameters (float newAmount, float newShape) noexcept
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    shape = std::clamp (newShape, 0.0f, 1.0f);
}

void Ducker::process (const float*, const float*, float*, float*, int) noexcept {}
} // namespace talvex
