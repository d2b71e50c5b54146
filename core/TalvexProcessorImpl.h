#pragma once

#include "core/Parameters.h"
#include "core/TalvexProcessor.h"
#include "engines/DelayEngine.h"
#include "engines/Ducker.h"
#include "engines/ReverbEngine.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

/** The four block peaks the audio callback gathers over its sub-blocks. */
struct BlockPeaks
{
    float inputLeft = 0.0f;
    float inputRight = 0.0f;
    float outputLeft = 0.0f;
    float outputRight = 0.0f;
};

/** One-pole glide towards a target, stepped once per sample by the loop that uses it; lands
    exactly on the target. */
struct GainSmoother
{
    float coefficient = 0.0f;
    float current = 0.0f;
    float target = 0.0f;

    float next() noexcept
    {
        const float moved = target + (current - target) * coefficient;
        // Once a step is below half a float step the value stops short of its target for ever
        // (a gain of 1 would rest at 0.99999); land on it instead.
        current = moved == current || std::abs (moved - target) < 1.0e-7f ? target : moved;
        return current;
    }

    void snap() noexcept { current = target; }

    /** At rest a step returns the target unchanged, so a caller may use the target as a constant. */
    bool isSettled() const noexcept { return current == target; }
};

/** Calls body (i, gain...) for each of n samples with one step of every smoother. While all of
    them rest at their targets the gains are constants and the loop can be vectorised; the result
    is the same either way. Pass local copies: members could alias the audio pointers. */
template <typename Body, typename... Smoothers>
inline void forEachSmoothedSample (int n, Body&& body, Smoothers&... smoothers) noexcept
{
    if ((smoothers.isSettled() && ...))
    {
        for (int i = 0; i < n; ++i)
            body (i, smoothers.target...);
    }
    else
    {
        for (int i = 0; i < n; ++i)
            body (i, smoothers.next()...);
    }
}

/** An engine's on/off fade; engineActive says whether the engine ran in the current sub-block. */
struct EngineFader : GainSmoother
{
    bool engineActive = false;
};

/** The processor's private signal graph. Allocates only in its constructor and prepare. */
class TalvexProcessor::Impl : public juce::AsyncUpdater
{
public:
    explicit Impl (juce::AudioProcessorValueTreeState& state);
    ~Impl() override;

    /** From prepareToPlay: sizes the work buffers, prepares the engines and the ducker, and
        snaps every smoother and the routing to the current parameters. */
    void prepare (double newSampleRate, int blockSize);
    /** Audio thread, once per block: the targets of the smoothers, faders and routing. */
    void updateParameters() noexcept;
    /** Audio thread, once per block, after updateParameters: the engines' records (tempo sync
        included) and the ducker's settings. */
    void updateEngines (double hostBpm) noexcept;
    /** A raw choice value as an int: non-finite gives 0, halves round away from zero. */
    static int roundParameter (const std::atomic<float>& raw) noexcept;

    /** Replaces the two channels with the output and raises the peaks. n <= subBlockSize. */
    void processSubBlock (float* left, float* right, int n, BlockPeaks& peaks) noexcept;
    /** The routings: read the dry pair, write wetLeft and wetRight. With mayBeSilent (silent input,
        see processSubBlock) they stop once the engines have run if everything their mix would read
        is exact zero, and return true: the wet pair is then left unwritten and the faders and blend
        gains unstepped. */
    bool processParallel (const float* inLeft, const float* inRight, int n,
                          bool mayBeSilent = false) noexcept;
    bool processDelayThenReverb (const float* inLeft, const float* inRight, int n,
                                 bool mayBeSilent = false) noexcept;
    bool processReverbThenDelay (const float* inLeft, const float* inRight, int n,
                                 bool mayBeSilent = false) noexcept;
    /** The law both serial routings share; the first engine is the reverb or the delay. */
    bool processSerial (const float* inLeft, const float* inRight, int n, bool reverbFirst,
                        bool mayBeSilent) noexcept;
    /** Whether every smoother stepped after the input stage rests at its target and no routing
        change is under way: a sub-block of zeros then leaves all of them as they are. */
    bool restsAfterTheInput() const noexcept;
    /** Engine gates: an engine whose fader rests at 0 is not run; one that starts again is
        soft-reset first so no old tail comes back. */
    void processReverbIfActive (float* left, float* right, int n) noexcept;
    void processDelayIfActive (float* left, float* right, int n) noexcept;
    /** Fades the old routing's wet signal out, switches at the end of the silent sub-block and
        fades the new one in. */
    void applyRoutingFade (int n) noexcept;
    /** Folds the block peaks into the meters once per block. */
    void updateMeters (MeterValues& meters, const BlockPeaks& peaks, int numSamples, bool active) noexcept;
    /** The ten work buffers, all of subBlockSize samples once prepared. */
    std::array<std::vector<float>*, 10> workBuffers() noexcept;

    void handleAsyncUpdate() override;

    /** Longest stretch processed at once: max(32, prepared block), never above maxSubBlockSize. */
    static constexpr int maxSubBlockSize = 8192;

    /** Takes an engine's place in the routings while set, so that a test sees only the graph's
        own gains or its clean-up of a faulty wet signal. Null in normal use. */
    struct EngineStandIn
    {
        virtual ~EngineStandIn() = default;
        virtual void process (float* left, float* right, int numSamples) noexcept = 0;
    };

    juce::AudioProcessorValueTreeState& apvts;

    std::atomic<float>* rawParams[talvex::params::numParameters]{};

    std::unique_ptr<talvex::ReverbEngine> reverb;
    std::unique_ptr<talvex::DelayEngine> delay;
    talvex::Ducker ducker;

    // The records last handed to the engines.
    talvex::ReverbParameters reverbParameters;
    talvex::DelayParameters delayParameters;

    EngineStandIn* reverbStandIn = nullptr;
    EngineStandIn* delayStandIn = nullptr;

    /** A sub-block that is silent in, through the engines and out takes a short way (see
        processSubBlock). A test turns it off to hold the short way to the full one, and reads the
        count of sub-blocks that took it. */
    bool silentShortcutAllowed = true;
    std::uint64_t silentSubBlocks = 0;

    double sampleRate = 48000.0;
    int subBlockSize = 0;
    std::vector<float> dryLeft, dryRight;
    std::vector<float> stageALeft, stageARight;
    std::vector<float> stageBLeft, stageBRight;
    std::vector<float> wetLeft, wetRight;
    std::vector<float> faderTrace;
    std::vector<float> monoScratch;

    GainSmoother inputGain, outputGain, dryGain, wetGain, widthGain, blendReverb, blendDelay;
    EngineFader reverbFader, delayFader;

    /** A setting and the gains worked out from it: the pow, sin and cos are taken again only when
        its bits change, which on most blocks they do not. */
    struct MappedSetting
    {
        std::uint32_t bits = 0xffffffffu; // a NaN, which no finite setting matches
        float first = 0.0f, second = 0.0f;

        template <typename Mapping>
        void follow (float setting, Mapping&& mapping) noexcept
        {
            std::uint32_t b;
            std::memcpy (&b, &setting, sizeof (b));
            if (b != bits)
            {
                bits = b;
                mapping (setting, first, second);
            }
        }
    };
    MappedSetting inputSetting, outputSetting, mixSetting, blendSetting;

    /** The meters' decay over a block of meterDecaySamples at this rate (0: not worked out). */
    int meterDecaySamples = 0;
    float meterDecay = 0.0f;

    int currentRouting = 0; // 0 Parallel, 1 Delay > Reverb, 2 Reverb > Delay
    int targetRouting = 0;
    float routingGain = 1.0f;
    float routingStep = 0.001f;

    int rmsWindow = 480;
    int rmsCount = 0;
    double rmsSum = 0.0;

    float rmsHistory[256]{};
    int rmsHistoryCount = 0;

    double tapTempoTimes[4]{};
    int tapTempoCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Impl)

public:
    // State restore (State.cpp). A tree restored off the message thread waits in pendingState
    // until handleAsyncUpdate puts it into apvts; pendingLock guards it and is never held
    // together with the parameter state's own lock.
    juce::CriticalSection pendingLock;
    juce::ValueTree pendingState;

    /** Cleans a "PARAMS" tree and applies it: at once on the message thread (or with no message
        manager), else sets the parameter values at once and hands the tree over. Any thread. */
    void applyState (const juce::ValueTree& state);
    /** A cleaned tree built anew: unknown and repeated entries dropped, each kept entry made
        again from its id and repaired value, missing parameters added in layout order. Any
        thread. */
    juce::ValueTree sanitiseState (const juce::ValueTree& state) const;
    /** While a tree is pending: its "preset_name" (empty when it has none) and true. Any thread. */
    bool pendingPresetName (juce::String& name);
};
