// Sleeping while silent. When the input is exact zero and nothing the engine holds can reach its
// output (both lines hold only zeros since their last clear, every filter, blocker and phaser
// state is below 1e-20), the engine zeroes those states and skips the audio work: it would only
// compute zeros. The control-rate state moves on exactly as it would have (smoothers, glides,
// the mode fade, LFO phases, the phaser sweep, the reverse heads and the scrambler, the
// decimator and pitch phases, the write positions), so that on the first sample with input the
// engine goes on as if it had never slept. Rows that make sound of their own (hiss, crackle)
// never sleep.

#include "engines/delay/DelayInternals.h"

namespace talvex
{
using namespace delay;

namespace
{
    /** n zeros written into the line, as n calls of DelayLine::write (0) would leave it. */
    void writeSilence (DelayLine& line, FreshCount& fresh, int& zeroRun, int n) noexcept
    {
        // A line written through with zeros holds nothing else: only its write position moves.
        const int size = line.mask + 1;
        const bool allZero = fresh.writtenThrough() && zeroRun >= size;
        for (int left = allZero ? 0 : n, from = (line.writeIndex + 1) & line.mask; left > 0;)
        {
            const int run = std::min (left, size - from);
            std::fill_n (line.buffer.begin() + from, run, 0.0f);
            left -= run;
            from = 0;
        }
        line.writeIndex = (int)(((long long)line.writeIndex + n) & line.mask);
        fresh.advance (n);
        zeroRun = std::min (zeroRun + std::min (n, fresh.reach), fresh.reach);
    }

    /** count LFOs moved on n samples side by side, so that their chains overlap. */
    template <int count>
    void advanceTogether (Lfo* const* lfos, int n) noexcept
    {
        float phase[count], increment[count]; // a fixed count keeps them in registers
        for (int k = 0; k < count; ++k)
        {
            phase[k] = lfos[k]->phase;
            increment[k] = lfos[k]->increment;
        }
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < count; ++k)
            {
                const float p = phase[k] + increment[k]; // as Lfo::advance
                phase[k] = p >= 1.0f ? p - 1.0f : p;
            }
        for (int k = 0; k < count; ++k)
            lfos[k]->phase = phase[k];
    }

    void advanceTogether (Lfo* const* lfos, int count, int n) noexcept
    {
        for (; count >= 4; count -= 4, lfos += 4)
            advanceTogether<4> (lfos, n);
        if (count >= 2)
            advanceTogether<2> (lfos, n);
        if (count % 2 == 1)
            advanceTogether<1> (lfos + count - 1, n);
    }

    template <typename Smoother>
    void glide (Smoother& smoother, int n) noexcept
    {
        for (int j = 0; j < n && smoother.current != smoother.target; ++j)
            smoother.next();
    }
} // namespace

bool DelayEngine::fallAsleep (const float* left, const float* right, int n) noexcept
{
    if (!sleepAllowed || rowMakesSound())
        return false;
    if (firstSoundingSample (left, right, n) < n)
        return false;

    // A line holds only zeros when every write since its last clear was zero.
    const bool pitchInUse = profile->usesPitchShifter();
    for (const auto& ch : channels)
        if (ch.zeroRun < ch.lineFresh.count || (pitchInUse && ch.pitchZeroRun < ch.pitchFresh.count))
            return false;

    float* states[2 * 27];
    int count = 0;
    for (auto& ch : channels)
    {
        for (auto* f : { &ch.lowCutFilter, &ch.highCutFilter, &ch.bandHighPass, &ch.bandLowPass })
        {
            states[count++] = &f->ic1;
            states[count++] = &f->ic2;
        }
        // Not the hiss filter: it runs only in rows with hiss, which never sleep, and the next such
        // row goes on from its state.
        for (auto* f : { &ch.onePoleHighPass, &ch.onePoleLowPass, &ch.shelfSplit })
            states[count++] = &f->state;
        for (auto* b : { &ch.feedbackDcBlocker, &ch.outputDcBlocker })
        {
            states[count++] = &b->lastInput;
            states[count++] = &b->lastOutput;
        }
        for (auto& stage : ch.phaserStageState)
            states[count++] = &stage;
        for (auto* v : { &ch.phaserFeedbackState, &ch.decimatorHeld, &ch.envelope, &ch.crackleImpulse })
            states[count++] = v;
    }
    for (int k = 0; k < count; ++k)
        if (std::abs (*states[k]) >= 1.0e-20f)
            return false;
    for (int k = 0; k < count; ++k)
        *states[k] = 0.0f;
    asleep = true;
    return true;
}

void DelayEngine::idleChunk (int n, const float (&fade)[maxChunk], bool pitchToo) noexcept
{
    const auto& row = *profile;
    glide (feedbackSmoother, n);
    glide (pingPongSmoother, n);

    // The read positions only where the playback's own state follows them; else the LFOs' phases.
    const bool reverse =
        row.playback == (int)DelayPlayback::reverse || row.playback == (int)DelayPlayback::stereoReverse;
    const bool scrambled = row.playback == (int)DelayPlayback::scrambler;
    Lfo* lfos[6];
    int lfoCount = 0;
    if (reverse || scrambled || row.driftMs > 0.0f)
    {
        float modulation[2][maxChunk];
        modulationMs (modulation, n);
        float positions[2][maxChunk];
        readPositions (modulation, fade, positions, n);
        if (reverse)
        {
            float phases[2][maxChunk], windows[2][maxChunk];
            advanceReverseHeads (positions, phases, windows, n);
        }
        if (scrambled)
        {
            ScrambledRun run;
            advanceScrambler (positions[0], run, n);
        }
    }
    else
    {
        for (auto& ch : channels)
        {
            if (row.wowMs > 0.0f)
                lfos[lfoCount++] = &ch.wowLfo;
            if (row.flutterMs > 0.0f)
                lfos[lfoCount++] = &ch.flutterLfo;
            glide (ch.readDelay, n);
        }
    }
    if (row.playback == (int)DelayPlayback::normal && row.chorusDepth > 0.0f)
        for (auto& ch : channels)
            lfos[lfoCount++] = &ch.chorusLfo;
    advanceTogether (lfos, lfoCount, n);

    for (auto& ch : channels)
    {
        // The sweep moves on tick by tick; only the last tick's coefficient is kept.
        if (row.phaserStages > 0 && ch.phaserStageCount > 0)
        {
            int firstTick = 0;
            if (const int ticks = phaserTicks (ch, n, firstTick); ticks > 0)
            {
                ch.phaserLfo.advance (ticks - 1);
                const float sweep = sinTurns (ch.phaserLfo.phase);
                ch.phaserLfo.advance (1);
                ch.phaserCoefficient = phaserAllpass (
                    phaserSweepHz (ch.phaserMinHz, ch.phaserLog2Ratio, sweep), ch.phaserSampleRate);
            }
        }
    }

    if (row.decimateHz > 0.0f)
    {
        // Both channels' decimators hold on the same samples, so one chain serves both where they
        // agree. Below a ratio of 1 the phase never reaches 2, and floor is 1 where it wraps.
        const float ratio = decimationRatio;
        const auto advance = [ratio, n] (float phase)
        {
            if (ratio < 1.0f)
                for (int j = 0; j < n; ++j)
                {
                    const float p = phase + ratio;
                    phase = p >= 1.0f ? p - 1.0f : p;
                }
            else
                for (int j = 0; j < n; ++j)
                {
                    phase += ratio;
                    if (phase >= 1.0f)
                        phase -= floorSmall (phase);
                }
            return phase;
        };
        const bool same = channels[0].decimatorPhase == channels[1].decimatorPhase;
        channels[0].decimatorPhase = advance (channels[0].decimatorPhase);
        channels[1].decimatorPhase = same ? channels[0].decimatorPhase : advance (channels[1].decimatorPhase);
    }

    if (pitchToo && row.usesPitchShifter())
        idlePitch (n);

    for (auto& ch : channels)
        writeSilence (ch.line, ch.lineFresh, ch.zeroRun, n);
}

void DelayEngine::idlePitch (int n) noexcept
{
    idlePitchHeads (n);
    for (auto& ch : channels)
        writeSilence (ch.pitchLine, ch.pitchFresh, ch.pitchZeroRun, n);
}

void DelayEngine::idlePitchHeads (int n) noexcept
{
    // Both channels' head phases at the ratio of the last control update.
    for (auto& ch : channels)
        ch.pitchPhase = wrapUnitSteps (ch.pitchPhase, (1.0f - ch.pitchRatio) / ch.pitchWindow, n);
}

bool DelayEngine::sleepsQuietly() const noexcept
{
    // No fade and no cut-off in motion: a control update changes nothing but the pitch ratio.
    return params.mode == currentMode && modeGain == 1.0f &&
           lowCutSmoother.current == lowCutSmoother.target &&
           highCutSmoother.current == highCutSmoother.target && appliedLowCutLog2 == lowCutSmoother.current &&
           appliedHighCutLog2 == highCutSmoother.current;
}

void DelayEngine::sleepQuietly (int n) noexcept
{
    const auto& row = *profile;
    if (row.usesPitchShifter())
    {
        // The pitch heads move on between control updates, each of which sets the pitch ratio.
        for (int left = n; left > 0;)
        {
            if (--controlCountdown <= 0)
                updateControl();
            const int run = std::min (left, controlCountdown);
            controlCountdown -= run - 1;
            idlePitchHeads (run);
            left -= run;
        }
        // Zeros written in one go are the same as in runs.
        for (auto& ch : channels)
            writeSilence (ch.pitchLine, ch.pitchFresh, ch.pitchZeroRun, n);
    }
    else
    {
        // The control updates change nothing but the countdown: one falls due on each sample on
        // which it reaches 0, and sets it back to controlInterval.
        const int countdown = std::max (controlCountdown, 1);
        controlCountdown =
            n < countdown ? countdown - n : controlInterval - (n - countdown) % controlInterval;
    }

    const bool held = channels[0].readDelay.current == channels[0].readDelay.target &&
                      channels[1].readDelay.current == channels[1].readDelay.target;
    const bool plainHeads = held && row.playback != (int)DelayPlayback::normal && row.wowMs == 0.0f &&
                            row.flutterMs == 0.0f && row.driftMs == 0.0f && row.phaserStages == 0 &&
                            row.decimateHz == 0.0f;
    if (!plainHeads)
    {
        // In runs: their state depends on the sample only, not on how the samples are grouped.
        float fade[maxChunk];
        std::fill (std::begin (fade), std::end (fade), 1.0f);
        const bool perRun = row.playback != (int)DelayPlayback::normal || row.driftMs > 0.0f;
        for (int done = 0; done < n;)
        {
            const int length = perRun ? std::min (n - done, maxChunk) : n - done;
            idleChunk (length, fade, false);
            done += length;
        }
        return;
    }

    // Reverse and the scrambler read where the held read delays are, the same on every sample.
    float position[2];
    for (int c = 0; c < 2; ++c)
        position[c] = std::clamp ((float)channels[c].readDelay.current, 1.0f, maxDelaySamples);
    if (row.playback == (int)DelayPlayback::scrambler)
    {
        auto& s = scrambler;
        const float segmentLength = std::max (0.25f * position[0], s.minSegment);
        for (int left = n; left > 0;)
        {
            // Whole samples on the counter add exactly; a run without a jump and with the
            // crossfade done moves it at once.
            if (s.crossfade >= 1.0f && s.counter + (float)left < segmentLength)
            {
                s.counter += (float)left;
                break;
            }
            ScrambledRun run;
            const int length = std::min (left, maxChunk);
            float positions[maxChunk];
            std::fill_n (positions, length, position[0]);
            advanceScrambler (positions, run, length);
            left -= length;
        }
    }
    else
    {
        const bool swap = row.playback == (int)DelayPlayback::stereoReverse;
        for (int c = 0; c < 2; ++c)
        {
            const float step =
                1.0f / std::clamp (position[swap ? 1 - c : c], 64.0f, (maxDelaySamples - 4.0f) * 0.5f);
            channels[c].reversePhase = wrapUnitSteps (channels[c].reversePhase, step, n);
        }
    }
    glide (feedbackSmoother, n);
    glide (pingPongSmoother, n);
    for (auto& ch : channels)
        writeSilence (ch.line, ch.lineFresh, ch.zeroRun, n);
}
} // namespace talvex
