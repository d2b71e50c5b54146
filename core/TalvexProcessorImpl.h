#pragma once

#include "core/TalvexProcessor.h"
#include "engines/DelayEngine.h"
#include "engines/Ducker.h"
#include "engines/ReverbEngine.h"

#include <vector>

/** The four block peaks the audio callback gathers over its sub-blocks. */
struct BlockPeaks
{
    float inputLeft = 0.0f;
    float inputRight = 0.0f;
    float outputLeft = 0.0f;
    float outputRight = 0.0f;
};

/** The processor's private signal graph. Allocates only in its constructor and prepare. */
class TalvexProcessor::Impl : public juce::AsyncUpdater
{
public:
    explicit Impl (juce::AudioProcessorValueTreeState& state);
    ~Impl() override;

    /** From prepareToPlay: sizes the work buffers and prepares the engines. */
    void prepare (double newSampleRate, int blockSize);
    /** Audio thread, once per block. */
    void updateParameters() noexcept;
    /** Audio thread, once per block, after updateParameters. */
    void updateEngines (double hostBpm) noexcept;
    /** Replaces the two channels with the output and raises the peaks. n <= subBlockSize. */
    void processSubBlock (float* left, float* right, int n, BlockPeaks& peaks) noexcept;
    /** Folds the block peaks into the meters once per block. */
    void updateMeters (MeterValues& meters, const BlockPeaks& peaks, int numSamples, bool active) noexcept;

    void handleAsyncUpdate() override;

    /** Longest stretch processed at once: max(32, prepared block), never above maxSubBlockSize. */
    static constexpr int maxSubBlockSize = 8192;

    juce::AudioProcessorValueTreeState& apvts;

    std::unique_ptr<talvex::ReverbEngine> reverb;
    std::unique_ptr<talvex::DelayEngine> delay;
    talvex::Ducker ducker;

    double sampleRate = 48000.0;
    int subBlockSize = 0;
    std::vector<float> monoScratch;

    float rmsHistory[256] {};
    int rmsHistoryCount = 0;

    double tapTempoTimes[4] {};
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
    /** A cleaned deep copy: unknown and repeated entries dropped, values repaired, missing
        parameters added in layout order. Any thread. */
    juce::ValueTree sanitiseState (const juce::ValueTree& state) const;
    /** Whether one of the first index children is a "PARAM" with that exact "id". */
    static bool hasEarlierParam (const juce::ValueTree& state, const juce::String& paramID, int index);
    /** While a tree is pending: its "preset_name" (empty when it has none) and true. Any thread. */
    bool pendingPresetName (juce::String& name);
};
