// The reverb engine: the early-reflection patterns and the early and swell taps on the pre-delay lines.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

void ReverbEngine::generateEarlyReflections (const ReverbModeProfile& row,
                                             EarlyReflectionPattern& pattern) noexcept
{
    const int n = std::clamp (row.erTaps, 1, maxEarlyTaps);
    const float taps = (float)n;
    pattern.numTaps = n;
    for (int c = 0; c < 2; ++c)
    {
        std::uint32_t state =
            nonZeroSeed ((std::uint32_t)row.erSeed * 2654435761u + 1u + 40503u * (std::uint32_t)c);
        float energy = 0.0f;
        for (int j = 0; j < n; ++j)
        {
            const float r = xorshiftUnit (state);
            // Evenly spaced taps, each jittered by up to 0.4 of a slot.
            const float t = std::clamp (((float)j + 0.5f + 0.8f * r - 0.4f) / taps, 0.0f, 1.0f);
            const float a = xorshiftUnit (state);
            const float b = xorshiftUnit (state);
            const float cDraw = xorshiftUnit (state);
            bool negate = cDraw < 0.5f;
            bool cross = false;
            float g = 1.0f;
            float pos = t;
            switch (row.erPattern)
            {
                case 0:
                    pos = std::pow (t, 0.7f);
                    g = (0.6f + 0.4f * a) - t * (0.39f + 0.26f * a);
                    cross = b < 0.35f;
                    break;
                case 1:
                    pos = std::pow (t, 1.8f);
                    g = std::exp (-2.5f * t) * (0.6f + 0.4f * a);
                    cross = b < 0.3f;
                    break;
                case 2:
                    g = std::exp (-2.0f * t) * (0.7f + 0.3f * a);
                    cross = b < 0.5f;
                    break;
                case 3:
                    pos = std::pow (t, 0.8f);
                    g = std::sin (2.5132742f * t + 0.47123894f) * (0.6f + 0.4f * a);
                    cross = b < 0.4f;
                    break;
                case 4:
                    pos = std::clamp (((float)j + 0.5f + 0.4f * (a - 0.5f)) / taps, 0.0f, 1.0f);
                    g = std::exp (-1.2f * pos) * (b + 1.0f) * 0.5f;
                    cross = (j + c) % 2 == 1;
                    break;
                case 5:
                    pos = a;
                    g = 0.7f * b + 0.3f;
                    cross = xorshiftUnit (state) < 0.5f;
                    break;
                case 6:
                    // A regular comb-like pattern, the right channel offset by 0.15 of a slot.
                    pos = n > 1 ? ((float)j + 0.15f * (float)c) / (taps - 1.0f) : 0.0f;
                    g = std::pow (0.88f, (float)j);
                    cross = j % 2 == 1;
                    negate = false;
                    break;
                default:
                    break;
            }
            pattern.delayMs[c][j] = row.erStartMs + row.erSpreadMs * std::clamp (pos, 0.0f, 1.0f);
            pattern.gain[c][j] = negate ? -g : g;
            pattern.source[c][j] = cross ? 1 - c : c;
            energy += g * g;
        }
        const float norm = 1.0f / std::sqrt (std::max (energy, 1.0e-6f));
        for (int j = 0; j < n; ++j)
            pattern.gain[c][j] *= norm;
        for (int j = n; j < maxEarlyTaps; ++j)
        {
            pattern.delayMs[c][j] = 0.0f;
            pattern.gain[c][j] = 0.0f;
            pattern.source[c][j] = c;
        }
    }
}

void ReverbEngine::updateTapPositions (float preDelay, float size, float depth) noexcept
{
    tapsValid = true;
    tapKeyPreDelay = preDelay;
    tapKeySize = size;
    tapKeyDepth = depth;

    // Depth widens the spacing from 0.7 to 1.3 times, size from 0.5 to 2 times.
    const float erScale = (0.7f + 0.6f * depth) * size * samplesPerMs;
    const int numTaps = pattern->numTaps;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < numTaps; ++j)
        {
            const float d = erScale * pattern->delayMs[c][j] + preDelay;
            const int whole = (int)d;
            earlyTapWhole[c][j] = whole;
            earlyTapFraction[c][j] = d - (float)whole;
        }

    const float lateStart = (size * profile->lateStartMs + 25.0f * depth) * samplesPerMs + preDelay;
    for (int k = 0; k < swellTapCount; ++k)
    {
        const float d = lateStart + swellDelay[k];
        const int whole = (int)d;
        swellTapWhole[k] = whole;
        swellTapFraction[k] = d - (float)whole;
    }
}

void ReverbEngine::gatherRuns (int firstWrite, int fresh) noexcept
{
    // Each tap reads a run of consecutive samples: run[m] is the slot written at the chunk's
    // sample m minus the tap's whole delay. A run that wraps around the end of the line, or that
    // reaches slots written before the last clear (m - whole < -fresh, which read as zero), is
    // copied; the kernels may read to the end of a chunk.
    const int preMask = preDelayLines[0].mask;
    auto start = [&] (const float* data, int whole, const float*& run, float* copy)
    {
        const int first = (firstWrite - whole) & preMask;
        const int stale = whole - fresh; // run[m] for m below this predates the clear
        if (first >= 1 && first + maxChunk - 1 <= preMask && stale <= -1)
        {
            run = data + first;
            return;
        }
        for (int m = -1; m < maxChunk; ++m)
            copy[m + 1] = m < stale ? 0.0f : data[(first + m) & preMask];
        run = copy + 1;
    };
    for (int c = 0; c < 2; ++c)
    {
        auto& early = tapRuns[c];
        early.count = pattern->numTaps;
        for (int j = 0; j < early.count; ++j)
        {
            start (earlyTapData[c][j], earlyTapWhole[c][j], early.run[j], runCopies[c][j]);
            early.gain[j] = pattern->gain[c][j];
            early.fraction[j] = earlyTapFraction[c][j];
        }
        auto& swell = swellRuns[c];
        swell.count = swellTapCount;
        for (int t = 0; t < swellTapCount; ++t)
        {
            start (preDelayLines[c].buffer.data(), swellTapWhole[t], swell.run[t],
                   runCopies[c][maxEarlyTaps + t]);
            swell.gain[t] = swellGain[t];
            swell.fraction[t] = swellTapFraction[t];
        }
    }
}

void ReverbEngine::readEarlyAndSwell (int count) noexcept
{
    const int preMask = preDelayLines[0].mask;
    const int lastWrite = preDelayLines[0].writeIndex;
    const int firstWrite = (lastWrite - (count - 1)) & preMask; // write position of the chunk's first sample
    const float* const preData[2] = { preDelayLines[0].buffer.data(), preDelayLines[1].buffer.data() };
    const int numTaps = pattern->numTaps;
    // A slot written at the chunk's sample m holds input only when m >= -fresh (FreshCount).
    const int fresh = preDelayFresh.writtenThrough() ? preMask + 1 : chunkPreDelayFresh;

    bool still = count >= 4; // runs are worth their set-up from a few samples on
    for (int k = 1; still && k < count; ++k)
        still = still && chunk.preDelay[k] == chunk.preDelay[0] && chunk.size[k] == chunk.size[0] &&
                chunk.depth[k] == chunk.depth[0];

    if (still)
    {
        // Fixed read positions.
        if (!tapsValid || chunk.preDelay[0] != tapKeyPreDelay || chunk.size[0] != tapKeySize ||
            chunk.depth[0] != tapKeyDepth)
            updateTapPositions (chunk.preDelay[0], chunk.size[0], chunk.depth[0]);
        gatherRuns (firstWrite, fresh);
        for (int c = 0; c < 2; ++c)
        {
            kernels->sumTaps (tapRuns[c], count, chunk.early[c]);
            kernels->sumTaps (swellRuns[c], count, chunk.swell[c]);
        }
        return;
    }

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < count; ++k)
            chunk.early[c][k] = chunk.swell[c][k] = 0.0f;
    for (int k = 0; k < count; ++k)
    {
        if (!tapsValid || chunk.preDelay[k] != tapKeyPreDelay || chunk.size[k] != tapKeySize ||
            chunk.depth[k] != tapKeyDepth)
            updateTapPositions (chunk.preDelay[k], chunk.size[k], chunk.depth[k]);
        const int write = (firstWrite + k) & preMask;
        // The two slots a tap of this whole delay reads, zero where they predate the last clear.
        auto lerp = [&] (const float* data, int whole, float fraction)
        {
            const int index = (write - whole) & preMask;
            const float a = k - whole >= -fresh ? data[index] : 0.0f;
            const float b = k - whole - 1 >= -fresh ? data[(index - 1) & preMask] : 0.0f;
            return a + (b - a) * fraction;
        };
        for (int j = 0; j < numTaps; ++j)
            for (int c = 0; c < 2; ++c)
                chunk.early[c][k] += pattern->gain[c][j] *
                                     lerp (earlyTapData[c][j], earlyTapWhole[c][j], earlyTapFraction[c][j]);
        for (int t = 0; t < swellTapCount; ++t)
            for (int c = 0; c < 2; ++c)
                chunk.swell[c][k] += swellGain[t] * lerp (preData[c], swellTapWhole[t], swellTapFraction[t]);
    }
}
} // namespace talvex
