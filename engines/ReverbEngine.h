#pragma once

#include "engines/EngineParameters.h"

namespace talvex
{
/** The algorithmic reverb. Allocates: constructor and prepare only.
    Audio thread (setParameters, softReset, process): no locks, no allocation. */
class ReverbEngine
{
public:
    ReverbEngine();
    ~ReverbEngine();

    /** Sizes every line for the sample rate and ends with a full reset. */
    void prepare (double sampleRate, int maximumBlockSize);
    /** Immediate silence; keeps all memory. Does nothing before prepare. */
    void reset() noexcept;
    /** Drops the old tail progressively over the next few milliseconds, then fades in. */
    void softReset() noexcept;
    /** Takes a copy, applied from the next process call on. */
    void setParameters (const ReverbParameters& newParameters) noexcept;
    /** In place; leaves only the effect signal in the buffers. */
    void process (float* left, float* right, int numSamples) noexcept;

private:
    double sampleRate = 48000.0;
    bool prepared = false;
    ReverbParameters parameters;
};
} // namespace talvex
