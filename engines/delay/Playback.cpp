// Playback kinds: plain, taps, offsets and chorus; reverse and the scrambler.

#include "engines/delay/DelayInternals.h"

namespace talvex
{
using namespace delay;

void DelayEngine::advanceReverseHeads (const float (&positions)[2][maxChunk], float (&phases)[2][maxChunk],
                                       float (&windows)[2][maxChunk], int n) noexcept
{
    // Stereo reverse: each side plays the other side's line backwards, in a window of its delay.
    const bool swap = profile->playback == (int)DelayPlayback::stereoReverse;
    for (int c = 0; c < 2; ++c)
    {
        // When swapped, side c takes its window from the other side's delay but still advances its
        // own phase.
        const int source = swap ? 1 - c : c;
        float phase = channels[c].reversePhase;
        // No clamped window can equal -1, so the first sample always works out the step.
        float window = -1.0f, step = 0.0f; // one division per window, not per sample
        for (int j = 0; j < n; ++j)
        {
            // The upper limit keeps the farthest head inside the line: a head reaches at most 1 +
            // 2 * window, which is maxDelaySamples - 3 at the largest window. The lower one keeps
            // the step at 1/64 or less.
            windows[c][j] = std::clamp (positions[source][j], 64.0f, (maxDelaySamples - 4.0f) * 0.5f);
            if (windows[c][j] != window)
            {
                window = windows[c][j];
                step = 1.0f / window;
            }
            // A window of 4800 samples takes 4800 samples per cycle, while a head's delay climbs
            // from 1 towards 9601. That is two samples of delay per sample of time, so the read
            // moves backwards at normal speed.
            phase = wrapUnit (phase + step);
            phases[c][j] = phase;
        }
        channels[c].reversePhase = phase;
    }
}

void DelayEngine::advanceScrambler (const float* positions, ScrambledRun& run, int n) noexcept
{
    auto& s = scrambler;
    for (int j = 0; j < n; ++j)
    {
        // A segment is a quarter of the current delay, but no shorter than minSegment. A delay of
        // 8000 gives segments of 2000, hence offsets of 0, 2000, 4000 or 6000 and a jump after
        // every 2000 samples.
        const float segmentLength = std::max (0.25f * positions[j], s.minSegment);
        s.counter += 1.0f;
        if (s.counter >= segmentLength)
        {
            s.previousSegment = s.currentSegment;
            // From segment 3 with a remainder of 1, the next is (3 + 1 + 1) % 4 = 1.
            const uint32_t r = xorshift32 (s.rng);
            s.counter = 0.0f;
            // 1 to 3 segments on, so never the same segment twice in a row.
            s.currentSegment = (s.previousSegment + 1 + (int)(r % 3u)) % 4;
            s.crossfade = 0.0f;
        }
        // The step is added on the jump sample too, so the new segment is already faintly present
        // there. The fade then stays at 1 until the next jump.
        s.crossfade = std::min (s.crossfade + s.crossfadeStep, 1.0f);
        // Offsets use this sample's segment length, so they follow a moving delay between jumps as
        // well.
        run.previousOffset[j] = (float)s.previousSegment * segmentLength;
        run.currentOffset[j] = (float)s.currentSegment * segmentLength;
        run.crossfade[j] = s.crossfade;
    }
}

void DelayEngine::readPlayback (const float (&positions)[2][maxChunk], const bool (&held)[2],
                                const float (&plain)[2][maxChunk], const float* fade,
                                float (&outRead)[2][maxChunk], float (&fbRead)[2][maxChunk], int n) noexcept
{
    const auto& row = *profile;
    for (int c = 0; c < 2; ++c)
    {
        // Both results start as the plain read, and a playback kind overwrites what it changes.
        // Reverse, taps and offsets leave fbRead plain; the scrambler and the chorus blend their
        // read into it by fade.
        std::copy (plain[c], plain[c] + n, fbRead[c]);
        std::copy (plain[c], plain[c] + n, outRead[c]);
    }

    // Sample j of the run reads with the write index still at the run's start: j samples nearer.
    const auto readAt = [this, n] (int c, const float (&delays)[maxChunk], float* out)
    {
        float ahead[maxChunk];
        // A delay of 100 at sample 3 is read as 97 from the fixed write index.
        for (int j = 0; j < n; ++j)
            ahead[j] = delays[j] - (float)j;
        // The fresh count makes slots older than the last clear read as zero.
        kernels->readCubicAt (channels[c].line, ahead, out, n, channels[c].lineFresh.count);
    };

    switch (static_cast<DelayPlayback> (row.playback))
    {
        case DelayPlayback::reverse:
        case DelayPlayback::stereoReverse:
        {
            // Two heads half a cycle apart, each faded out where its delay jumps back to 1.
            const bool swap = row.playback == (int)DelayPlayback::stereoReverse;
            float phases[2][maxChunk], windows[2][maxChunk];
            advanceReverseHeads (positions, phases, windows, n);
            for (int c = 0; c < 2; ++c)
            {
                // The line is picked by source, but the windows stay indexed by c, since
                // advanceReverseHeads has already filled them from the source side.
                const int source = swap ? 1 - c : c;
                float delayA[maxChunk], delayB[maxChunk], weight[maxChunk];
                for (int j = 0; j < n; ++j)
                {
                    const auto heads = crossfadedHeads (phases[c][j]);
                    delayA[j] = 1.0f + 2.0f * heads.otherPhase * windows[c][j];
                    delayB[j] = 1.0f + 2.0f * heads.phase * windows[c][j];
                    weight[j] = heads.weight;
                }
                float a[maxChunk], b[maxChunk];
                readAt (source, delayA, a);
                readAt (source, delayB, b);
                // The two weights add up to 1, so the heads trade places without a change in total
                // gain.
                for (int j = 0; j < n; ++j)
                    outRead[c][j] = b[j] * weight[j] + a[j] * (1.0f - weight[j]);
            }
            return;
        }

        case DelayPlayback::scrambler:
        {
            // Both channels jump together; the read after a jump crossfades from the one before.
            ScrambledRun run;
            // The left delay alone sets the timing and the offsets, which each channel then adds
            // to its own delay.
            advanceScrambler (positions[0], run, n);
            for (int c = 0; c < 2; ++c)
            {
                float delayA[maxChunk], delayB[maxChunk];
                for (int j = 0; j < n; ++j)
                {
                    delayA[j] = positions[c][j] + run.currentOffset[j];
                    delayB[j] = positions[c][j] + run.previousOffset[j];
                }
                float a[maxChunk], b[maxChunk];
                readAt (c, delayA, a);
                readAt (c, delayB, b);
                for (int j = 0; j < n; ++j)
                {
                    // A finished fade takes the new read directly, as b + (a - b) can round to
                    // something other than a.
                    outRead[c][j] = run.crossfade[j] >= 1.0f ? a[j] : b[j] + (a[j] - b[j]) * run.crossfade[j];
                    // A fade of 0 keeps the feedback on the plain read, and 1 gives it the
                    // scrambled one.
                    fbRead[c][j] = plain[c][j] + (outRead[c][j] - plain[c][j]) * fade[j];
                }
            }
            return;
        }

        case DelayPlayback::normal:
        default:
            break;
    }

    // A held run reads consecutive slots; otherwise one read per sample.
    const auto readFrom = [&] (int c, auto&& delayOf, float* out)
    {
        // A held run has one delay throughout, so delayOf is asked once, for the first sample, and
        // the kernel itself steps one sample nearer per read.
        if (held[c])
        {
            kernels->readCubicRun (channels[c].line, delayOf (positions[c][0]), out, n,
                                   channels[c].lineFresh.count);
            return;
        }
        float delays[maxChunk];
        for (int j = 0; j < n; ++j)
            delays[j] = delayOf (positions[c][j]);
        readAt (c, delays, out);
    };

    for (int c = 0; c < 2; ++c)
    {
        const auto& ch = channels[c];
        // Taps take precedence: a channel that has any ignores its offset.
        if (ch.tapCount > 0)
        {
            // The plain copy must go first, as the taps are summed into this buffer.
            std::fill (outRead[c], outRead[c] + n, 0.0f);
            for (int k = 0; k < ch.tapCount; ++k)
            {
                // Each tap sits at a fraction of the current delay, so 0.5 of 10000 samples reads
                // at 5000 and the pattern stretches with the delay time.
                const float fraction = ch.tapPosition[k];
                float tap[maxChunk];
                readFrom (
                    c, [&] (float d) { return std::clamp (d * fraction, 1.0f, maxDelaySamples); }, tap);
                for (int j = 0; j < n; ++j)
                    outRead[c][j] += ch.tapWeight[k] * tap[j];
            }
        }
        else if (ch.offsetSamples > 0.0f)
        {
            readFrom (
                c, [&] (float d) { return std::clamp (d + ch.offsetSamples, 1.0f, maxDelaySamples); },
                outRead[c]);
        }
    }

    // This comes last and sets outRead from the plain and chorus reads alone, replacing what taps
    // or an offset put there.
    if (row.chorusDepth > 0.0f)
    {
        const float fs = sampleRateFloat;
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[c];
            float sweep[maxChunk];
            // The sweep LFO moves on by n samples here, and only in rows with some chorus depth.
            kernels->lfoRun (ch.chorusLfo, sweep, n);

            // With depth 2 and the sweep at its peak of 1, the extra delay is 5 + 0.5 * 2 * 2 = 7
            // ms, or 336 samples at 48 kHz.
            float delays[maxChunk];
            for (int j = 0; j < n; ++j)
            {
                // 5 ms plus 0.5 * depth * (1 + sweep) ms behind the plain read.
                delays[j] = std::min (
                    std::max (positions[c][j] + (0.005f + 0.0005f * row.chorusDepth * (1.0f + sweep[j])) * fs,
                              1.0f),
                    maxDelaySamples);
            }
            float chorusRead[maxChunk];
            readAt (c, delays, chorusRead);
            for (int j = 0; j < n; ++j)
            {
                // The gain of 1.3 goes on outRead only; the feedback gets the bare average, so the
                // boost does not build up with each repeat.
                const float mix = (chorusRead[j] + plain[c][j]) * 0.5f;
                fbRead[c][j] = plain[c][j] + (mix - plain[c][j]) * fade[j];
                outRead[c][j] = 1.3f * mix;
            }
        }
    }
}
} // namespace talvex
