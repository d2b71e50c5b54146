#pragma once

namespace talvex
{
/** Lowers the wet signal by the level of the dry signal.
    Audio thread (setParameters, process): no locks, no allocation. */
class Ducker
{
public:
    /** Stores the rate (not > 0 counts as 48000) and computes the coefficients. */
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    /** amount and shape 0 … 1, clamped again here. */
    void setParameters (float amount, float shape) noexcept;
    void process (const float* dryLeft, const float* dryRight, float* wetLeft, float* wetRight,
                  int numSamples) noexcept;
    /** The current gain reduction in dB, 0 or negative. */
    float getGainReductionDb() const noexcept { return gainReductionDb; }

private:
    double sampleRate = 48000.0;
    float amount = 0.0f;
    float shape = 0.5f;
    float envelope = 0.0f;
    float gain = 1.0f;
    float gainReductionDb = 0.0f;
};
} // namespace talvex
