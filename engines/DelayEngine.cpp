#include "engines/DelayEngine.h"

namespace talvex
{
DelayEngine::DelayEngine() = default;
DelayEngine::~DelayEngine() = default;

void DelayEngine::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    prepared = true;
    reset();
}

void DelayEngine::reset() noexcept {}
void DelayEngine::softReset() noexcept {}
void DelayEngine::setParameters (const DelayParameters& newParameters) noexcept { parameters = newParameters; }
void DelayEngine::process (float*, float*, int) noexcept {}
} // namespace talvex
