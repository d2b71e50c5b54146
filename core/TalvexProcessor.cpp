/*
 * Runs the plug-in's audio callbacks and tap tempo, and ties the parameter tree, the signal graph
 * in impl and the preset manager together for the instance's lifetime. A block first has its
 * channels fixed up, then the host tempo is read, parameters and engines are updated, and the
 * audio goes through impl in sub-blocks; meters and level values for the editor follow last. Taps
 * build up a short history in impl and reach the delay through ordinary parameter changes, so the
 * host sees them too.
 */
#include "core/TalvexProcessor.h"

#include "core/Parameters.h"
#include "core/TalvexProcessorImpl.h"
#include "presets/PresetManager.h"
#include "ui/TalvexEditor.h"

#include <cmath>

TalvexProcessor::TalvexProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "PARAMS", talvex::params::createLayout())
    , impl (std::make_unique<Impl> (apvts))
    , presetManager (std::make_unique<talvex::PresetManager> (apvts, stateLock))
{
    // JUCE lists a new tree's parameters sorted by ID; saved states follow the layout order.
    apvts.replaceState (impl->sanitiseState (juce::ValueTree ("PARAMS")));

    // Both hooks capture this and go through impl, so they can be called only while impl exists.
    presetManager->applyPendingState = [this] { impl->handleUpdateNowIfNeeded(); };
    presetManager->pendingPresetName = [this] (juce::String& name) { return impl->pendingPresetName (name); };
}

TalvexProcessor::~TalvexProcessor()
{
    // Reverse order of construction, as the members own each other's collaborators.
    slots[0] = {};
    slots[1] = {};
    // The manager goes before impl because its two hooks call into impl.
    presetManager.reset();
    impl.reset();
}

const juce::String TalvexProcessor::getName() const
{
    return "Talvex";
}

void TalvexProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    impl->prepare (sampleRate, samplesPerBlock);
    impl->reverb->reset();
    impl->delay->reset();
    impl->ducker.reset();
    setLatencySamples (0);
}

void TalvexProcessor::releaseResources()
{
    impl->reverb->reset();
    impl->delay->reset();
    impl->ducker.reset();
}

void TalvexProcessor::fixChannels (juce::AudioBuffer<float>& buffer)
{
    const int inputs = getTotalNumInputChannels();
    const int channels = buffer.getNumChannels();
    // JUCE does not clear output channels that have no matching input, so they can hold old data.
    // With no input everything is silenced; a mono input is copied to the right channel.
    if (inputs == 0)
        buffer.clear();
    else if (inputs == 1 && channels > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());

    for (int ch = 2; ch < channels; ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

void TalvexProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    if (n <= 0 || c <= 0)
        return;

    // A sub-block size of zero would keep the loop below from ever advancing, so the block is
    // silenced instead.
    if (impl->subBlockSize <= 0)
    {
        buffer.clear();
        return;
    }

    fixChannels (buffer);

    // When the host gives no usable tempo, hostBpm keeps the last good one, or its initial 120.
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm())
                // A host's NaN or infinite tempo is no tempo: the editor's caption shows this value.
                if (*bpm > 0.0 && std::isfinite (*bpm))
                    hostBpm.store (*bpm, std::memory_order_relaxed);

    impl->updateParameters();
    impl->updateEngines (hostBpm.load (std::memory_order_relaxed));

    float* left = buffer.getWritePointer (0);
    float* right = c >= 2 ? buffer.getWritePointer (1) : nullptr;
    BlockPeaks peaks;
    impl->rmsHistoryCount = 0;

    const int s = impl->subBlockSize;
    // The last sub-block takes what remains: 100 samples with a sub-block size of 32 run as 32,
    // 32, 32 and 4.
    for (int start = 0; start < n; start += s)
    {
        const int count = std::min (n - start, s);
        float* rightPart = right != nullptr ? right + start : impl->monoScratch.data();
        // With a single channel the graph still gets two: the right side works on a scratch copy
        // of the left, and its result is dropped.
        if (right == nullptr)
            std::copy (left + start, left + start + count, rightPart);
        impl->processSubBlock (left + start, rightPart, count, peaks);
    }

    impl->updateMeters (meters, peaks, n, true);

    // A full ring drops the value and push returns at once, so a closed or slow editor never holds
    // up the audio thread.
    for (int i = 0; i < impl->rmsHistoryCount; ++i)
        levelFifo.push (impl->rmsHistory[i]);
}

void TalvexProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0)
        return;

    fixChannels (buffer);
    if (impl->subBlockSize > 0)
        impl->updateMeters (meters, BlockPeaks{}, n, false);
}

double TalvexProcessor::getTailLengthSeconds() const
{
    return 77.5;
}
bool TalvexProcessor::acceptsMidi() const
{
    return false;
}
bool TalvexProcessor::producesMidi() const
{
    return false;
}
juce::AudioProcessorEditor* TalvexProcessor::createEditor()
{
    return new TalvexEditor (*this);
}
bool TalvexProcessor::hasEditor() const
{
    return true;
}
int TalvexProcessor::getNumPrograms()
{
    return 1;
}
int TalvexProcessor::getCurrentProgram()
{
    return 0;
}
void TalvexProcessor::setCurrentProgram (int) {}
// Hosts list the one program by name; an empty one shows as a blank entry.
const juce::String TalvexProcessor::getProgramName (int)
{
    return "Default";
}
void TalvexProcessor::changeProgramName (int, const juce::String&) {}

bool TalvexProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    // Mono input is accepted because fixChannels spreads it over both output channels.
    return out == juce::AudioChannelSet::stereo() &&
           (in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono());
}

void TalvexProcessor::tapTempo()
{
    tapTempoAt (juce::Time::getMillisecondCounterHiRes());
}

void TalvexProcessor::tapTempoAt (double now)
{
    auto& times = impl->tapTempoTimes;
    auto& count = impl->tapTempoCount;

    // A pause of more than two seconds starts a new series, with this tap as its first.
    if (count > 0 && now - times[count - 1] > 2000.0)
    {
        count = 0;
    }
    else if (count == 4)
    {
        // Only the last four taps count, so the oldest is shifted out to make room.
        std::copy (times + 1, times + 4, times);
        count = 3;
    }

    times[count] = now;
    ++count;

    if (count < 2)
        return;

    // The mean gap depends only on the first and last tap: taps at 0, 480, 1010 and 1500 ms give
    // 1500 / 3 = 500 ms.
    double interval = (times[count - 1] - times[0]) / (double)(count - 1);
    if (interval <= 0.0)
        return;
    interval = juce::jlimit (1.0, 2000.0, interval);

    setParameterNotifyingHost (apvts.getParameter ("dly_time"), (float)interval);
    setParameterNotifyingHost (apvts.getParameter ("dly_sync"), 0.0f);
}

void TalvexProcessor::setParameterNotifyingHost (juce::RangedAudioParameter* parameter, float plainValue)
{
    if (parameter == nullptr)
        return;

    // Snapping comes before the comparison, so a request that lands on the current legal value
    // counts as no change.
    const auto& range = parameter->getNormalisableRange();
    const float v = range.convertTo0to1 (range.snapToLegalValue (plainValue));
    if (std::abs (parameter->getValue() - v) < 1.0e-7f)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (v);
    parameter->endChangeGesture();
}
