// The main lines and their plain reads: the block loop, runs of samples, the read positions.

#include "engines/delay/DelayInternals.h"

namespace talvex
{
using namespace delay;

double DelayEngine::ReadDelayGlide::next() noexcept
{
    if (current == target)
        return current;
    current += std::clamp ((target - current) * coefficient, -maxStep, maxStep);
    if (std::abs (target - current) < 0.001)
        current = target;
    return current;
}

void DelayEngine::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const auto silence = [numSamples] (float* buffer)
    {
        if (buffer != nullptr)
            std::fill (buffer, buffer + numSamples, 0.0f);
    };

    if (!prepared || left == nullptr || right == nullptr)
    {
        silence (left);
        silence (right);
        return;
    }

    updateReadOffsets();

    if (clearer.active)
    {
        clearer.step (numSamples);
        if (clearer.active)
        {
            silence (left);
            silence (right);
            return;
        }
        resetState();
    }

    // Asleep, the silent samples before the first one with input only move the control state
    // on, and their output is silent; the engine wakes on that first sample.
    int wakeAt = 0;
    if (asleep || fallAsleep (left, right, numSamples))
        wakeAt = firstSoundingSample (left, right, numSamples);

    int i = 0;
    if (asleep && wakeAt > 0 && sleepsQuietly())
    {
        sleepQuietly (wakeAt);
        std::fill (left, left + wakeAt, 0.0f);
        std::fill (right, right + wakeAt, 0.0f);
        i = wakeAt;
    }

    while (i < numSamples)
    {
        if (--controlCountdown <= 0)
            updateControl();

        asleep = asleep && i < wakeAt;
        float fade[maxChunk];
        const int length = startChunk ((asleep ? wakeAt : numSamples) - i, fade, !asleep);
        controlCountdown -= length - 1;
        asleep = asleep && !rowMakesSound(); // a noisy row loaded on this run's first sample
        if (asleep)
        {
            idleChunk (length, fade);
            std::fill (left + i, left + i + length, 0.0f);
            std::fill (right + i, right + i + length, 0.0f);
        }
        else
        {
            processChunk (left + i, right + i, length, fade);
        }
        i += length;
    }
}

int DelayEngine::startChunk (int remaining, float (&fade)[maxChunk], bool reads) noexcept
{
    // The first sample's step of the mode fade; a row loaded on it stands alone, as the next
    // sample runs the control update.
    const int loadedMode = currentMode;
    stepModeFade();
    fade[0] = modeGain;
    if (currentMode != loadedMode)
        return 1;

    // Without reads, nothing limits a run but the control update.
    int length =
        reads ? chunkLength (remaining) : std::max (1, std::min ({ remaining, controlCountdown, maxChunk }));
    for (int j = 1; j < length; ++j)
    {
        // The fade's steps for the rest of the run, which ends before a sample that loads a row.
        if (params.mode != currentMode)
        {
            const float gain = modeGain - modeFadeStep;
            if (!(gain > 0.0f))
                return j;
            modeGain = gain;
        }
        else if (modeGain < 1.0f)
        {
            modeGain = std::min (modeGain + modeFadeStep, 1.0f);
        }
        fade[j] = modeGain;
    }
    return length;
}

int DelayEngine::chunkLength (int remaining) const noexcept
{
    const auto& row = *profile;
    int length = std::min ({ remaining, controlCountdown, maxChunk });
    if (length <= 1)
        return 1;

    // The chunk reads its lines before it writes them, so every read must reach further back than
    // the chunk is long. Bound the shortest read from the glide's step limit and the modulation depth.
    const float depthSamples = (row.wowMs + row.flutterMs + row.driftMs) * 0.001f * sampleRateFloat;
    float shortestPlain = maxDelaySamples;
    for (const auto& ch : channels)
        shortestPlain = std::min (
            shortestPlain, (float)(ch.readDelay.current - ch.readDelay.maxStep * length) - depthSamples);

    float shortestRead = shortestPlain;
    for (const auto& ch : channels)
        for (int k = 0; k < ch.tapCount; ++k)
            shortestRead = std::min (shortestRead, shortestPlain * ch.tapPosition[k]);

    length = std::min (length, (int)shortestRead - 2);
    if (length <= 1)
        return 1;

    if (row.playback == (int)DelayPlayback::reverse || row.playback == (int)DelayPlayback::stereoReverse)
    {
        // A reverse head whose delay jumps back to 1 after the run's first sample would read the
        // run's own writes: the run ends before any head can reach its jump (phase 1 for one head,
        // 0.5 for the other). A jump on the first sample is fine. The phase moves by 1 / window
        // per sample, the window being the read delay held within its bounds; eps covers the
        // roundings of the phase's sums.
        float longestPlain = 0.0f;
        for (const auto& ch : channels)
            longestPlain = std::max (
                longestPlain, (float)(ch.readDelay.current + ch.readDelay.maxStep * length) + depthSamples);
        const auto window = [this] (float position)
        { return std::clamp (position, 64.0f, (maxDelaySamples - 4.0f) * 0.5f); };
        const float fastest = 1.0f / window (shortestPlain);
        const float slowest = 1.0f / window (longestPlain);
        constexpr float eps = 2.0e-6f;
        for (const auto& ch : channels)
        {
            const float p = ch.reversePhase;
            for (const float jump : { 0.5f, 1.0f })
            {
                const float distance = jump - p;
                if (distance <= 0.0f || distance > (float)length * fastest + eps || distance + eps <= slowest)
                    continue; // behind, beyond the run, or surely on its first sample
                length = std::max (1, std::min (length, (int)((distance - eps) / fastest)));
            }
        }
    }
    return length;
}

void DelayEngine::processChunk (float* left, float* right, int length, const float (&fade)[maxChunk]) noexcept
{
    // Stage by stage: read positions, plain reads, playback and cross-feed, then the feedback
    // voices and line writes, then the output voices. For a length above 1, chunkLength made sure
    // that no read needs this chunk's own writes. Short stage loops let successive samples
    // overlap instead of forming one long dependent chain. The lines' write index stays at the
    // chunk start until the writes, so sample j reads at a delay j samples shorter; that is
    // exact, as every delay is a float above the chunk length.
    float feedback[maxChunk];
    float pingPong[maxChunk];
    for (int j = 0; j < length; ++j)
    {
        feedback[j] = feedbackSmoother.next();
        pingPong[j] = pingPongSmoother.next();
    }

    float modulation[2][maxChunk];
    modulationMs (modulation, length);
    float positions[2][maxChunk];
    readPositions (modulation, fade, positions, length);

    bool held[2];
    float plain[2][maxChunk];
    for (int c = 0; c < 2; ++c)
    {
        const float first = positions[c][0];
        held[c] = std::all_of (positions[c], positions[c] + length, [first] (float d) { return d == first; });
        if (held[c])
            kernels->readCubicRun (channels[c].line, first, plain[c], length, channels[c].lineFresh.count);
        else
        {
            float delays[maxChunk];
            for (int j = 0; j < length; ++j)
                delays[j] = positions[c][j] - (float)j;
            kernels->readCubicAt (channels[c].line, delays, plain[c], length, channels[c].lineFresh.count);
        }
    }

    float outRead[2][maxChunk];
    float fbRead[2][maxChunk];
    readPlayback (positions, held, plain, fade, outRead, fbRead, length);

    float lineIn[2][maxChunk];
    crossFeed (left, right, fbRead, feedback, pingPong, lineIn, length);

    float x0[2][maxChunk];
    float hiss[2][maxChunk];
    processVoiceInputs (lineIn, outRead, x0, hiss, length);
    processFeedback (lineIn, x0, hiss, fade, length);
    writeLines (lineIn, length);
    processOutput (outRead, fade, length);
    std::copy (outRead[0], outRead[0] + length, left);
    std::copy (outRead[1], outRead[1] + length, right);
}
void DelayEngine::readPositions (const float (&modulation)[2][maxChunk], const float (&fade)[maxChunk],
                                 float (&positions)[2][maxChunk], int n) noexcept
{
    const float samplesPerMs = 0.001f * sampleRateFloat;
    for (int j = 0; j < n; ++j)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float glide = (float)channels[c].readDelay.next();
            positions[c][j] =
                std::clamp (glide + modulation[c][j] * samplesPerMs * fade[j], 1.0f, maxDelaySamples);
        }
    }
    channels[0].readPosition = positions[0][n - 1];
    channels[1].readPosition = positions[1][n - 1];
}

void DelayEngine::writeLines (const float (&lineIn)[2][maxChunk], int n) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];
        int zeros = 0; // at the end of the run
        for (int j = 0; j < n; ++j)
        {
            ch.line.write (lineIn[c][j]);
            zeros = lineIn[c][j] == 0.0f ? zeros + 1 : 0;
        }
        ch.zeroRun = zeros == n ? std::min (ch.zeroRun + n, ch.lineFresh.reach) : zeros;
        ch.lineFresh.advance (n);
    }
}
} // namespace talvex
