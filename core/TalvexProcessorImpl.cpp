#include "core/TalvexProcessorImpl.h"

#include "engines/DspBlocks.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Positions in talvex::params::ids (layout order).
enum ParamIndex : int
{
    pInputGain,
    pOutputGain,
    pMix,
    pWidth,
    pRouting,
    pBlend,
    pReverbOn,
    pDelayOn,
    pRevMode,
    pRevTime,
    pRevFreeze,
    pRevPredelay,
    pRevPredelaySync,
    pRevPredelayDiv,
    pRevLowColor,
    pRevHighColor,
    pRevDepth,
    pRevSize,
    pRevDiffusion,
    pRevMod,
    pDlyMode,
    pDlyTime,
    pDlySync,
    pDlyDiv,
    pDlyBpm,
    pDlyFeedback,
    pDlyPingPong,
    pDlyLowCut,
    pDlyHighCut,
    pDuckAmount,
    pDuckShape,
    numParamIndexes
};
static_assert (numParamIndexes == talvex::params::numParameters);

constexpr float halfPi = 1.5707964f;

float finiteOr (const std::atomic<float>& raw, float fallback) noexcept
{
    const float v = raw.load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}

// NaN counts as off.
bool switchedOn (const std::atomic<float>& raw) noexcept
{
    return raw.load (std::memory_order_relaxed) >= 0.5f;
}

float decibelsToGain (float db) noexcept
{
    return std::pow (10.0f, 0.05f * db);
}

/** Largest magnitude in the buffer, found with the vectorised min/max search. */
float absolutePeak (const float* samples, int n) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, n);
    return std::max (-range.getStart(), range.getEnd());
}

/** Whether the engine behind the fader runs in this sub-block. */
bool faderIsOpen (const EngineFader& fader) noexcept
{
    return fader.target > 0.0f || fader.current > 0.0f;
}

/** Runs the 10 ms RMS window on over n samples, across sub-blocks and blocks, and records a value
    for each window it completes. segmentPower (start, end) is the summed power of a stretch that
    lies within one window; a silent sub-block passes 0, which leaves the sum exactly as it is. */
template <typename SegmentPower>
void advanceRmsWindow (TalvexProcessor::Impl& graph, int n, SegmentPower&& segmentPower) noexcept
{
    int count = graph.rmsCount;
    double sum = graph.rmsSum;
    for (int start = 0; start < n;)
    {
        const int end = std::min (n, start + (graph.rmsWindow - count));
        sum += segmentPower (start, end);
        count += end - start;
        start = end;

        if (count >= graph.rmsWindow)
        {
            // Past 256 values in one block the last slot keeps the newest.
            graph.rmsHistory[std::min (graph.rmsHistoryCount, 255)] = (float)std::sqrt (sum / count);
            graph.rmsHistoryCount = std::min (graph.rmsHistoryCount + 1, 256);
            sum = 0.0;
            count = 0;
        }
    }
    graph.rmsCount = count;
    graph.rmsSum = sum;
}

template <typename Engine>
void runEngineIfActive (EngineFader& fader, Engine& engine, TalvexProcessor::Impl::EngineStandIn* standIn,
                        float* left, float* right, int n) noexcept
{
    if (!faderIsOpen (fader))
    {
        fader.engineActive = false;
        return;
    }

    if (!fader.engineActive)
    {
        engine.softReset();
        fader.engineActive = true;
    }

    if (standIn != nullptr)
        standIn->process (left, right, n);
    else
        engine.process (left, right, n);
}
} // namespace

TalvexProcessor::Impl::Impl (juce::AudioProcessorValueTreeState& state)
    : apvts (state)
    , reverb (std::make_unique<talvex::ReverbEngine>())
    , delay (std::make_unique<talvex::DelayEngine>())
{
    for (int i = 0; i < talvex::params::numParameters; ++i)
    {
        rawParams[i] = apvts.getRawParameterValue (talvex::params::ids[i]);
        jassert (rawParams[i] != nullptr);
    }
    // ParamIndex mirrors the layout order; its last entry catches a shifted list.
    jassert (juce::String (talvex::params::ids[pDuckShape]) == "duck_shape");
}

std::array<std::vector<float>*, 10> TalvexProcessor::Impl::workBuffers() noexcept
{
    return { &dryLeft,     &dryRight, &stageALeft, &stageARight, &stageBLeft,
             &stageBRight, &wetLeft,  &wetRight,   &faderTrace,  &monoScratch };
}

TalvexProcessor::Impl::~Impl()
{
    cancelPendingUpdate();
    for (auto* buffer : workBuffers())
        std::vector<float>().swap (*buffer);
    delay.reset();
    reverb.reset();
}

void TalvexProcessor::Impl::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // Capped so that a host announcing an absurd block cannot make us allocate without bound;
    // longer blocks are simply walked in more sub-blocks.
    subBlockSize = juce::jlimit (32, maxSubBlockSize, blockSize);

    for (auto* buffer : workBuffers())
        buffer->assign ((size_t)subBlockSize, 0.0f);
    meterDecaySamples = 0; // the rate may have changed

    reverb->prepare (sampleRate, subBlockSize);
    delay->prepare (sampleRate, subBlockSize);
    ducker.prepare (sampleRate);

    const float coefficient = std::exp (-1.0f / ((float)sampleRate * 10.0f * 0.001f));
    GainSmoother* smoothers[] = { &inputGain,   &outputGain, &dryGain,     &wetGain,   &widthGain,
                                  &blendReverb, &blendDelay, &reverbFader, &delayFader };
    for (auto* smoother : smoothers)
        smoother->coefficient = coefficient;

    updateParameters();

    currentRouting = targetRouting;
    routingGain = 1.0f;
    routingStep = 1.0f / ((float)sampleRate * 15.0f * 0.001f);

    for (auto* smoother : smoothers)
        smoother->snap();

    reverbFader.engineActive = false;
    delayFader.engineActive = false;

    rmsWindow = std::max (1, (int)(sampleRate * 0.01));
    rmsCount = 0;
    rmsSum = 0.0;
    rmsHistoryCount = 0;
}

int TalvexProcessor::Impl::roundParameter (const std::atomic<float>& raw) noexcept
{
    const float value = raw.load (std::memory_order_relaxed);
    if (!std::isfinite (value))
        return 0;
    return (int)std::round (juce::jlimit (-1000.0f, 1000.0f, value));
}

void TalvexProcessor::Impl::updateParameters() noexcept
{
    auto value = [this] (int index, float fallback) { return finiteOr (*rawParams[index], fallback); };
    auto isOn = [this] (int index) { return switchedOn (*rawParams[index]); };

    const auto gainOf = [] (float db, float& gain, float&) { gain = decibelsToGain (db); };
    inputSetting.follow (value (pInputGain, 0.0f), gainOf);
    outputSetting.follow (value (pOutputGain, 0.0f), gainOf);
    inputGain.target = inputSetting.first;
    outputGain.target = outputSetting.first;

    // Equal-power pairs: first the cosine, then the sine of the setting's quarter turn.
    const auto equalPower = [] (float percent, float& cosine, float& sine)
    {
        const float angle = juce::jlimit (0.0f, 1.0f, percent * 0.01f) * halfPi;
        cosine = std::cos (angle);
        sine = std::sin (angle);
    };
    mixSetting.follow (value (pMix, 35.0f), equalPower);
    dryGain.target = mixSetting.first;
    wetGain.target = mixSetting.second;

    widthGain.target = juce::jlimit (0.0f, 2.0f, value (pWidth, 100.0f) * 0.01f);

    blendSetting.follow (value (pBlend, 70.0f), equalPower);
    blendReverb.target = blendSetting.second;
    blendDelay.target = blendSetting.first;

    reverbFader.target = isOn (pReverbOn) ? 1.0f : 0.0f;
    delayFader.target = isOn (pDelayOn) ? 1.0f : 0.0f;

    targetRouting = juce::jlimit (0, 2, roundParameter (*rawParams[pRouting]));
}

void TalvexProcessor::Impl::updateEngines (double hostBpm) noexcept
{
    auto value = [this] (int index, float fallback) { return finiteOr (*rawParams[index], fallback); };
    auto isOn = [this] (int index) { return switchedOn (*rawParams[index]); };
    auto fraction = [&value] (int index, float fallback, float low, float high)
    { return juce::jlimit (low, high, value (index, fallback) * 0.01f); };
    auto noteMs = [this] (int divIndex, double bpm)
    { return talvex::params::noteDivisionToBeats (roundParameter (*rawParams[divIndex])) * 60000.0 / bpm; };

    // NaN fails every comparison, so it lands on the lower limit here instead of passing through.
    const double tempo = hostBpm >= 20.0 ? std::min (hostBpm, 999.0) : 20.0;

    auto& r = reverbParameters;
    r.mode = juce::jlimit (0, talvex::numReverbModes - 1, roundParameter (*rawParams[pRevMode]));
    r.timeSeconds = juce::jlimit (0.2f, 75.0f, value (pRevTime, 2.5f));
    r.freeze = isOn (pRevFreeze);
    const float preDelayMs =
        isOn (pRevPredelaySync) ? (float)noteMs (pRevPredelayDiv, tempo) : value (pRevPredelay, 20.0f);
    r.preDelayMs = juce::jlimit (0.0f, 500.0f, preDelayMs);
    r.lowColor = fraction (pRevLowColor, 0.0f, -1.0f, 1.0f);
    r.highColor = fraction (pRevHighColor, 0.0f, -1.0f, 1.0f);
    r.depth = fraction (pRevDepth, 50.0f, 0.0f, 1.0f);
    r.size = fraction (pRevSize, 50.0f, 0.0f, 1.0f);
    r.diffusion = fraction (pRevDiffusion, 50.0f, 0.0f, 1.0f);
    r.modulation = fraction (pRevMod, 50.0f, 0.0f, 1.0f);
    reverb->setParameters (r);

    auto& d = delayParameters;
    d.mode = juce::jlimit (0, talvex::numDelayModes - 1, roundParameter (*rawParams[pDlyMode]));
    const int sync = juce::jlimit (0, 2, roundParameter (*rawParams[pDlySync]));
    double timeMs = value (pDlyTime, 375.0f);
    if (sync == 1)
        timeMs = noteMs (pDlyDiv, tempo);
    else if (sync == 2)
        timeMs = noteMs (pDlyDiv, juce::jlimit (40.0, 300.0, (double)value (pDlyBpm, 120.0f)));
    d.timeMs = (float)juce::jlimit (1.0, 2000.0, timeMs);
    d.feedback = fraction (pDlyFeedback, 35.0f, 0.0f, 1.1f);
    d.pingPong = isOn (pDlyPingPong);
    d.lowCutHz = juce::jlimit (20.0f, 2000.0f, value (pDlyLowCut, 80.0f));
    d.highCutHz = juce::jlimit (1000.0f, 20000.0f, value (pDlyHighCut, 12000.0f));
    delay->setParameters (d);

    ducker.setParameters (fraction (pDuckAmount, 0.0f, 0.0f, 1.0f), fraction (pDuckShape, 50.0f, 0.0f, 1.0f));
}

void TalvexProcessor::Impl::processReverbIfActive (float* left, float* right, int n) noexcept
{
    runEngineIfActive (reverbFader, *reverb, reverbStandIn, left, right, n);
}

void TalvexProcessor::Impl::processDelayIfActive (float* left, float* right, int n) noexcept
{
    runEngineIfActive (delayFader, *delay, delayStandIn, left, right, n);
}

// The per-sample loops below work on local copies of the smoothers, peaks and RMS state and store
// them back afterwards: the channel pointers could alias members, which would otherwise force a
// store and reload of every state variable on every sample.

bool TalvexProcessor::Impl::processParallel (const float* inLeft, const float* inRight, int n,
                                             bool mayBeSilent) noexcept
{
    float* aL = stageALeft.data();
    float* aR = stageARight.data();
    float* bL = stageBLeft.data();
    float* bR = stageBRight.data();
    // A stage whose engine will not run is not read below, so it needs no copy of the input.
    if (faderIsOpen (reverbFader))
    {
        std::copy (inLeft, inLeft + n, aL);
        std::copy (inRight, inRight + n, aR);
    }
    if (faderIsOpen (delayFader))
    {
        std::copy (inLeft, inLeft + n, bL);
        std::copy (inRight, inRight + n, bR);
    }

    processReverbIfActive (aL, aR, n);
    processDelayIfActive (bL, bR, n);

    const bool revOn = reverbFader.engineActive;
    const bool dlyOn = delayFader.engineActive;
    if (mayBeSilent && (!revOn || talvex::holdsOnlyZeros (aL, aR, n)) &&
        (!dlyOn || talvex::holdsOnlyZeros (bL, bR, n)))
        return true;

    GainSmoother fa = reverbFader, fb = delayFader, gr = blendReverb, gd = blendDelay;
    float* outL = wetLeft.data();
    float* outR = wetRight.data();

    forEachSmoothedSample (
        n,
        [=] (int i, float a, float b, float blendR, float blendD)
        {
            // An engine alone is heard at full level; the blend applies as the other one fades in.
            const float reverbWeight = a * (1.0f + (blendR - 1.0f) * b);
            const float delayWeight = b * (1.0f + (blendD - 1.0f) * a);
            outL[i] = (revOn ? reverbWeight * aL[i] : 0.0f) + (dlyOn ? delayWeight * bL[i] : 0.0f);
            outR[i] = (revOn ? reverbWeight * aR[i] : 0.0f) + (dlyOn ? delayWeight * bR[i] : 0.0f);
        },
        fa, fb, gr, gd);

    static_cast<GainSmoother&> (reverbFader) = fa;
    static_cast<GainSmoother&> (delayFader) = fb;
    blendReverb = gr;
    blendDelay = gd;
    return false;
}

bool TalvexProcessor::Impl::processDelayThenReverb (const float* inLeft, const float* inRight, int n,
                                                    bool mayBeSilent) noexcept
{
    return processSerial (inLeft, inRight, n, false, mayBeSilent);
}

bool TalvexProcessor::Impl::processReverbThenDelay (const float* inLeft, const float* inRight, int n,
                                                    bool mayBeSilent) noexcept
{
    return processSerial (inLeft, inRight, n, true, mayBeSilent);
}

bool TalvexProcessor::Impl::processSerial (const float* inLeft, const float* inRight, int n, bool reverbFirst,
                                           bool mayBeSilent) noexcept
{
    EngineFader& f1 = reverbFirst ? reverbFader : delayFader;
    EngineFader& f2 = reverbFirst ? delayFader : reverbFader;
    float* aL = stageALeft.data();
    float* aR = stageARight.data();
    float* bL = stageBLeft.data();
    float* bR = stageBRight.data();
    float* trace = faderTrace.data();

    auto runStage =
        [this, n] (const float* fromL, const float* fromR, float* toL, float* toR, bool reverbStage)
    {
        // As in parallel, a stage whose engine will not run is not read (its engine is inactive).
        if (faderIsOpen (reverbStage ? reverbFader : delayFader))
        {
            std::copy (fromL, fromL + n, toL);
            std::copy (fromR, fromR + n, toR);
        }
        if (reverbStage)
            processReverbIfActive (toL, toR, n);
        else
            processDelayIfActive (toL, toR, n);
    };

    runStage (inLeft, inRight, aL, aR, reverbFirst);
    const bool e1On = f1.engineActive;

    // The second engine hears a crossfade from the dry input to the first engine's output.
    GainSmoother first = f1;
    forEachSmoothedSample (
        n,
        [=] (int i, float a1)
        {
            trace[i] = a1;
            aL[i] = (1.0f - a1) * inLeft[i] + (e1On ? a1 * aL[i] : 0.0f);
            aR[i] = (1.0f - a1) * inRight[i] + (e1On ? a1 * aR[i] : 0.0f);
        },
        first);
    static_cast<GainSmoother&> (f1) = first;

    runStage (aL, aR, bL, bR, !reverbFirst);
    const bool e2On = f2.engineActive;
    if (mayBeSilent && talvex::holdsOnlyZeros (aL, aR, n) && (!e2On || talvex::holdsOnlyZeros (bL, bR, n)))
        return true;

    GainSmoother second = f2, gr = blendReverb, gd = blendDelay;
    float* outL = wetLeft.data();
    float* outR = wetRight.data();
    forEachSmoothedSample (
        n,
        [=] (int i, float a2, float blendR, float blendD)
        {
            const float a1 = trace[i];
            const float g1 = reverbFirst ? blendR : blendD;
            const float g2 = reverbFirst ? blendD : blendR;
            const float yL = e2On ? bL[i] : 0.0f;
            const float yR = e2On ? bR[i] : 0.0f;
            outL[i] = a2 * (a1 * (g1 * aL[i] + g2 * yL) + (1.0f - a1) * yL) + (1.0f - a2) * a1 * aL[i];
            outR[i] = a2 * (a1 * (g1 * aR[i] + g2 * yR) + (1.0f - a1) * yR) + (1.0f - a2) * a1 * aR[i];
        },
        second, gr, gd);
    static_cast<GainSmoother&> (f2) = second;
    blendReverb = gr;
    blendDelay = gd;
    return false;
}

bool TalvexProcessor::Impl::restsAfterTheInput() const noexcept
{
    return reverbFader.isSettled() && delayFader.isSettled() && blendReverb.isSettled() &&
           blendDelay.isSettled() && widthGain.isSettled() && dryGain.isSettled() && wetGain.isSettled() &&
           outputGain.isSettled() && currentRouting == targetRouting && routingGain >= 1.0f;
}

void TalvexProcessor::Impl::applyRoutingFade (int n) noexcept
{
    float* outL = wetLeft.data();
    float* outR = wetRight.data();
    float gain = routingGain;
    const float step = routingStep;
    const bool switching = currentRouting != targetRouting;
    if (!switching && gain >= 1.0f)
        return; // settled: a gain of exactly 1

    bool silent = false;

    for (int i = 0; i < n; ++i)
    {
        if (switching || silent)
        {
            gain = std::max (gain - step, 0.0f);
            silent = gain <= 0.0f;
        }
        else
        {
            gain = std::min (gain + step, 1.0f);
        }
        outL[i] *= gain;
        outR[i] *= gain;
    }

    routingGain = gain;
    if (silent)
        currentRouting = targetRouting;
}

void TalvexProcessor::Impl::processSubBlock (float* left, float* right, int n, BlockPeaks& peaks) noexcept
{
    float* dryL = dryLeft.data();
    float* dryR = dryRight.data();
    float* wetL = wetLeft.data();
    float* wetR = wetRight.data();
    BlockPeaks p = peaks;

    // A non-finite input sample would reach the output through the dry path at any mix. A finite
    // but absurd one (a faulty upstream plug-in) would drive the engines far past full scale for
    // seconds, so it is held at +36 dBFS, far above anything a mix makes.
    static constexpr float maxInput = 64.0f;
    auto tame = [] (float x)
    { return std::isfinite (x) ? std::min (std::max (x, -maxInput), maxInput) : 0.0f; };
    float inputPeakLeft = 0.0f, inputPeakRight = 0.0f;
    if (silentShortcutAllowed && inputGain.isSettled() && talvex::holdsOnlyZeros (left, right, n))
    {
        // Zeros times a resting (positive) gain are the same zeros, signs and all: no peak.
        std::copy (left, left + n, dryL);
        std::copy (right, right + n, dryR);
    }
    else
    {
        GainSmoother in = inputGain;
        forEachSmoothedSample (
            n,
            [&] (int i, float g)
            {
                const float l = tame (left[i] * g);
                const float r = tame (right[i] * g);
                dryL[i] = l;
                dryR[i] = r;
            },
            in);
        inputGain = in;
        inputPeakLeft = absolutePeak (dryL, n);
        inputPeakRight = absolutePeak (dryR, n);
    }
    p.inputLeft = std::max (p.inputLeft, inputPeakLeft);
    p.inputRight = std::max (p.inputRight, inputPeakRight);

    // An idle instance: silence in and nothing in motion. If the engines (which still run, to move
    // their own state on) give exact zeros as well, every stage after them would turn zeros into
    // zeros and leave its state as it was; the clean-up makes every wet sample +0, so the output
    // is +0 whatever the signs of the zeros. The routing stops early, and only the ducker (which
    // may still be releasing) and the RMS window move on.
    const bool mayBeSilent =
        silentShortcutAllowed && inputPeakLeft == 0.0f && inputPeakRight == 0.0f && restsAfterTheInput();
    bool silent = false;
    switch (currentRouting)
    {
        case 1:
            silent = processDelayThenReverb (dryL, dryR, n, mayBeSilent);
            break;
        case 2:
            silent = processReverbThenDelay (dryL, dryR, n, mayBeSilent);
            break;
        default:
            silent = processParallel (dryL, dryR, n, mayBeSilent);
            break;
    }

    if (silent)
    {
        // The ducker's state follows the key alone; what it scales in the wet pair is not read.
        ducker.process (dryL, dryR, wetL, wetR, n);
        advanceRmsWindow (*this, n, [] (int, int) { return 0.0; });
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        ++silentSubBlocks;
        peaks = p; // a zero output raises no peak
        return;
    }

    applyRoutingFade (n);

    GainSmoother width = widthGain;
    forEachSmoothedSample (
        n,
        [=] (int i, float w)
        {
            const float mid = (wetL[i] + wetR[i]) * 0.5f;
            const float side = (wetL[i] - wetR[i]) * 0.5f * w;
            wetL[i] = mid + side;
            wetR[i] = mid - side;
        },
        width);
    widthGain = width;

    ducker.process (dryL, dryR, wetL, wetR, n);

    // Wet clean-up in place: tiny and non-finite samples become 0 before the RMS and the mix.
    for (int i = 0; i < n; ++i)
    {
        wetL[i] = std::isfinite (wetL[i]) && std::abs (wetL[i]) >= 1.0e-20f ? wetL[i] : 0.0f;
        wetR[i] = std::isfinite (wetR[i]) && std::abs (wetR[i]) >= 1.0e-20f ? wetR[i] : 0.0f;
    }

    // Each window segment's sum in four partial sums, so that the additions do not wait on each
    // other.
    auto power = [wetL, wetR] (int i)
    { return ((double)wetL[i] * wetL[i] + (double)wetR[i] * wetR[i]) * 0.5; };
    advanceRmsWindow (*this, n,
                      [power] (int start, int end)
                      {
                          double partial[4] = {};
                          int i = start;
                          for (; i + 3 < end; i += 4)
                          {
                              partial[0] += power (i);
                              partial[1] += power (i + 1);
                              partial[2] += power (i + 2);
                              partial[3] += power (i + 3);
                          }
                          for (; i < end; ++i)
                              partial[0] += power (i);
                          return (partial[0] + partial[1]) + (partial[2] + partial[3]);
                      });

    GainSmoother dry = dryGain, wet = wetGain, out = outputGain;
    forEachSmoothedSample (
        n,
        [&] (int i, float d, float w, float o)
        {
            left[i] = (d * dryL[i] + w * wetL[i]) * o;
            right[i] = (d * dryR[i] + w * wetR[i]) * o;
        },
        dry, wet, out);
    p.outputLeft = std::max (p.outputLeft, absolutePeak (left, n));
    p.outputRight = std::max (p.outputRight, absolutePeak (right, n));

    dryGain = dry;
    wetGain = wet;
    outputGain = out;
    peaks = p;
}

void TalvexProcessor::Impl::updateMeters (MeterValues& meters, const BlockPeaks& peaks, int numSamples,
                                          bool active) noexcept
{
    if (numSamples != meterDecaySamples)
    {
        meterDecaySamples = numSamples;
        meterDecay = std::exp ((float)numSamples / (float)sampleRate * -6.9f / 0.3f);
    }
    const float k = meterDecay;

    auto fold = [k] (std::atomic<float>& meter, float blockPeak)
    {
        float decayed = meter.load (std::memory_order_relaxed) * k;
        if (decayed < 1.0e-6f)
            decayed = 0.0f;
        if (!std::isfinite (blockPeak))
            blockPeak = 0.0f;
        meter.store (std::max (decayed, blockPeak), std::memory_order_relaxed);
    };

    fold (meters.inputLeft, peaks.inputLeft);
    fold (meters.inputRight, peaks.inputRight);
    fold (meters.outputLeft, peaks.outputLeft);
    fold (meters.outputRight, peaks.outputRight);
    meters.gainReductionDb.store (active ? ducker.getGainReductionDb() : 0.0f, std::memory_order_relaxed);
}
