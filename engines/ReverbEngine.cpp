#include "engines/ReverbEngine.h"

namespace talvex
{
ReverbEngine::ReverbEngine() = default;
ReverbEngine::~ReverbEngine() = default;

void ReverbEngine::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    prepared = true;
    reset();
}

void ReverbEngine::reset() noexcept {}
void ReverbEngine::softReset() noexcept {}
void ReverbEngine::setParameters (const ReverbParameters& newParameters) noexcept { parameters = newParameters; }
void ReverbEngine::process (float*, float*, int) noexcept {}
} // namespace talvex
