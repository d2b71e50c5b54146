#pragma once

namespace talvex
{
/** Lowers the wet signal while the dry signal is loud: an instant-attack peak envelope of the
    dry pair sets a target reduction of up to 24 dB × amount, reached with an attack and a
    release time taken from the shape.
    Audio thread (setParameters, process): no locks, no allocation. */
class Ducker
{
public:
    /** Stores the rate (not > 0 counts as 48000) and computes the coefficients. */
    void prepare (double newSampleRate) noexcept;
    /** Gain 1, envelope 0, no reduction. */
    void reset() noexcept;
    /** amount and shape 0 … 1, clamped again here (NaN gives 0). shape 0 is slow
        (50 ms attack, 800 ms release), 1 is fast (1 ms, 40 ms). */
    void setParameters (float newAmount, float newShape) noexcept;
    /** Scales the wet pair in place; the dry pair is only read. */
    void process (const float* dryLeft, const float* dryRight, float* wetLeft, float* wetRight,
                  int numSamples) noexcept;
    /** The current gain reduction in dB, 0 or negative. */
    float getGainReductionDb() const noexcept { return gainReductionDb; }

private:
    void updateCoefficients() noexcept;
    /** The envelope after numSamples of the dry pair, not yet repaired; nothing else changes. */
    float followEnvelopeOnly (float env, const float* dryLeft, const float* dryRight,
                              int numSamples) const noexcept;

    double sampleRate = 48000.0;
    float amount = 0.0f;
    float shape = 0.5f;
    float envelope = 0.0f;
    float gain = 1.0f;
    // 0 until prepare: the envelope release and the gain then follow their targets at once.
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float envReleaseCoef = 0.0f;
    float gainReductionDb = 0.0f;
};
} // namespace talvex
