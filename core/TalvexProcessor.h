#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace talvex
{
class PresetManager;
}

/** The effect's audio processor: one per plug-in instance. */
class TalvexProcessor : public juce::AudioProcessor
{
public:
    /** Written by the audio thread after every block, polled by the editor (relaxed atomics). */
    struct MeterValues
    {
        std::atomic<float> inputLeft { 0.0f };
        std::atomic<float> inputRight { 0.0f };
        std::atomic<float> outputLeft { 0.0f };
        std::atomic<float> outputRight { 0.0f };
        std::atomic<float> gainReductionDb { 0.0f };
    };

    /** Single-producer/single-consumer ring of wet RMS values: the audio thread pushes, the
        editor's timer pops. Holds at most capacity - 1 values; a full ring drops new ones. */
    struct LevelFifo
    {
        static constexpr int capacity = 1024;

        std::array<float, capacity> values {};
        std::atomic<int> writeIndex { 0 };
        std::atomic<int> readIndex { 0 };

        /** Producer side. Returns false when the value was dropped. */
        bool push (float value) noexcept
        {
            const int write = writeIndex.load (std::memory_order_relaxed);
            const int next = (write + 1) % capacity;
            if (next == readIndex.load (std::memory_order_acquire))
                return false;
            values[(size_t) write] = value;
            writeIndex.store (next, std::memory_order_release);
            return true;
        }

        /** Consumer side. Returns false when the ring is empty. */
        bool pop (float& value) noexcept
        {
            const int read = readIndex.load (std::memory_order_relaxed);
            if (read == writeIndex.load (std::memory_order_acquire))
                return false;
            value = values[(size_t) read];
            readIndex.store ((read + 1) % capacity, std::memory_order_release);
            return true;
        }
    };

    class Impl;

    TalvexProcessor();
    ~TalvexProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** One tap of the TAP button (message thread): sets "dly_time" from the spacing of the
        last two to four taps and switches "dly_sync" to Free. */
    void tapTempo();
    /** tapTempo with the tap's time given in milliseconds (the clock tapTempo reads). */
    void tapTempoAt (double nowMs);

    /** Sets a parameter from a plain value as one complete user gesture; no gesture when the
        value is already there (within 1e-7 normalised). Message thread. */
    static void setParameterNotifyingHost (juce::RangedAudioParameter* parameter, float plainValue);

    /** The channel fix-up shared by both audio callbacks. */
    void fixChannels (juce::AudioBuffer<float>& buffer);

    /** Stores a copy of the live state in the slot that is not current. Message thread. */
    void copyToOtherSlot();
    /** Stores the live state in the current slot and makes the other slot live; the first switch
        to a slot never filled changes nothing. Message thread. */
    void switchSlot();

    juce::AudioProcessorValueTreeState apvts;
    MeterValues meters;
    LevelFifo levelFifo;

    /** Taken around every write of "preset_name", every replacement of the parameter state tree
        and the state copy that a host may ask for from any thread (the parameter state's own
        lock is private); always before that lock, never on the audio thread. */
    juce::CriticalSection stateLock;

private:
    std::unique_ptr<Impl> impl;

public:
    std::unique_ptr<talvex::PresetManager> presetManager;
    std::atomic<double> hostBpm { 120.0 };
    int currentSlot = 0;

    /** The signal graph, for tests and for the tap-tempo history. */
    Impl& getImpl() noexcept { return *impl; }

private:
    juce::ValueTree slots[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvexProcessor)
};
