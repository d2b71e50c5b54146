// Playback kinds: plain, taps, offsets and chorus; reverse and the scrambler.

#include "engines/delay/DelayInternals.h"

namespace talvex
{
using namespace delay;

void DelayEngine::readPlayback (const float (&positions)[2][maxChunk], const bool (&held)[2],
                                const float (&plain)[2][maxChunk], float (&outRead)[2][maxChunk],
                                float (&fbRead)[2][maxChunk], int n) noexcept
{
    const auto& row = *profile;
    const float fade = modeGain;
    for (int c = 0; c < 2; ++c)
    {
        std::copy (plain[c], plain[c] + n, fbRead[c]);
        std::copy (plain[c], plain[c] + n, outRead[c]);
    }

    const auto reverseWindow = [this] (float position)
    { return std::clamp (position, 64.0f, (maxDelaySamples - 4.0f) * 0.5f); };

    switch (static_cast<DelayPlayback> (row.playback))
    {
        case DelayPlayback::reverse:
        case DelayPlayback::stereoReverse:
        {
            // Stereo reverse: each side plays the other side's line backwards.
            const bool swap = row.playback == (int)DelayPlayback::stereoReverse;
            for (int c = 0; c < 2; ++c)
            {
                const int source = swap ? 1 - c : c;
                float windows[maxChunk];
                float phases[maxChunk];
                float phase = channels[c].reversePhase;
                float window = -1.0f, step = 0.0f; // one division per window, not per sample
                for (int j = 0; j < n; ++j)
                {
                    windows[j] = reverseWindow (positions[source][j]);
                    if (windows[j] != window)
                    {
                        window = windows[j];
                        step = 1.0f / window;
                    }
                    phase = wrapUnit (phase + step);
                    phases[j] = phase;
                }
                channels[c].reversePhase = phase;
                for (int j = 0; j < n; ++j)
                    outRead[c][j] = readReverse (phases[j], channels[source].line, windows[j], j);
            }
            return;
        }

        case DelayPlayback::scrambler:
        {
            auto& s = scrambler;
            for (int j = 0; j < n; ++j)
            {
                const float segmentLength = std::max (0.25f * positions[0][j], s.minSegment);
                s.counter += 1.0f;
                if (s.counter >= segmentLength)
                {
                    s.previousSegment = s.currentSegment;
                    const uint32_t r = xorshift32 (s.rng);
                    s.counter = 0.0f;
                    // 1 to 3 segments on, so never the same segment twice in a row.
                    s.currentSegment = (s.previousSegment + 1 + (int)(r % 3u)) % 4;
                    s.crossfade = 0.0f;
                }
                s.crossfade = std::min (s.crossfade + s.crossfadeStep, 1.0f);

                const float previousOffset = (float)s.previousSegment * segmentLength;
                const float currentOffset = (float)s.currentSegment * segmentLength;
                for (int c = 0; c < 2; ++c)
                {
                    outRead[c][j] =
                        readScrambled (channels[c], positions[c][j], previousOffset, currentOffset, j);
                    fbRead[c][j] = plain[c][j] + (outRead[c][j] - plain[c][j]) * fade;
                }
            }
            return;
        }

        case DelayPlayback::normal:
        default:
            break;
    }

    const auto readAt = [this, &positions, &held, n] (int c, auto&& delayOf, float* out)
    {
        const auto& line = channels[c].line;
        if (held[c])
            kernels->readCubicRun (line, delayOf (positions[c][0]), out, n);
        else
            for (int j = 0; j < n; ++j)
                out[j] = line.readCubic (delayOf (positions[c][j]) - (float)j);
    };

    for (int c = 0; c < 2; ++c)
    {
        const auto& ch = channels[c];
        if (ch.tapCount > 0)
        {
            std::fill (outRead[c], outRead[c] + n, 0.0f);
            for (int k = 0; k < ch.tapCount; ++k)
            {
                const float fraction = ch.tapPosition[k];
                float tap[maxChunk];
                readAt (
                    c, [&] (float d) { return std::clamp (d * fraction, 1.0f, maxDelaySamples); }, tap);
                for (int j = 0; j < n; ++j)
                    outRead[c][j] += ch.tapWeight[k] * tap[j];
            }
        }
        else if (ch.offsetSamples > 0.0f)
        {
            readAt (
                c, [&] (float d) { return std::clamp (d + ch.offsetSamples, 1.0f, maxDelaySamples); },
                outRead[c]);
        }
    }

    if (row.chorusDepth > 0.0f)
    {
        const float fs = sampleRateFloat;
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[c];
            float sweep[maxChunk];
            kernels->lfoRun (ch.chorusLfo, sweep, n);

            float delays[maxChunk];
            for (int j = 0; j < n; ++j)
            {
                // 5 ms plus 0.5 * depth * (1 + sweep) ms behind the plain read.
                const float d = std::min (
                    std::max (positions[c][j] + (0.005f + 0.0005f * row.chorusDepth * (1.0f + sweep[j])) * fs,
                              1.0f),
                    maxDelaySamples);
                delays[j] = d - (float)j;
            }
            float chorusRead[maxChunk];
            kernels->readCubicAt (ch.line, delays, chorusRead, n);
            for (int j = 0; j < n; ++j)
            {
                const float mix = (chorusRead[j] + plain[c][j]) * 0.5f;
                fbRead[c][j] = plain[c][j] + (mix - plain[c][j]) * fade;
                outRead[c][j] = 1.3f * mix;
            }
        }
    }
}

float DelayEngine::readReverse (float phase, const DelayLine& line, float window, int ahead) const noexcept
{
    const auto heads = crossfadedHeads (phase);
    const float a = line.readCubic (1.0f + 2.0f * heads.otherPhase * window - (float)ahead);
    const float b = line.readCubic (1.0f + 2.0f * heads.phase * window - (float)ahead);
    return b * heads.weight + a * (1.0f - heads.weight);
}

float DelayEngine::readScrambled (const DelayChannel& ch, float position, float previousOffset,
                                  float currentOffset, int ahead) const noexcept
{
    const float a = ch.line.readCubic (position + currentOffset - (float)ahead);
    if (scrambler.crossfade >= 1.0f)
        return a;
    const float b = ch.line.readCubic (position + previousOffset - (float)ahead);
    return b + (a - b) * scrambler.crossfade;
}
} // namespace talvex
