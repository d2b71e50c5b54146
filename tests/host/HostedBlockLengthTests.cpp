#include "tests/host/HostedPlugin.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// The SDK's own headers, for calling the component as a host does; JUCE builds them with these
// warnings off too.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <algorithm>

namespace
{
constexpr double rate = 48000.0;

// A hosted instance prepared for blocks of at most maximum samples, with the delay on beside the
// reverb and more of the wet signal, so that every sample depends on all that came before. The
// host hands the parameter changes over with the first block.
std::unique_ptr<juce::AudioPluginInstance> preparedPlugin (int maximum)
{
    juce::PluginDescription description;
    auto plugin = talvex::test::loadBuiltPlugin (description, rate, maximum);
    if (plugin == nullptr)
        return nullptr;
    plugin->prepareToPlay (rate, maximum);
    for (auto* parameter : plugin->getParameters())
    {
        if (parameter->getName (100) == "Delay On")
            parameter->setValueNotifyingHost (1.0f);
        else if (parameter->getName (100) == "Mix")
            parameter->setValueNotifyingHost (0.6f);
    }
    return plugin;
}

juce::AudioBuffer<float> noise (int length)
{
    juce::Random random (21);
    juce::AudioBuffer<float> buffer (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

/** The first sample where two buffers differ, as "channel c, sample i", or empty. */
std::string firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return "channel " + std::to_string (ch) + ", sample " + std::to_string (i);
    return {};
}
} // namespace

TEST (HostedBlockLength, ABlockLongerThanTheAnnouncedMaximumSoundsAsItsSlices)
{
    // Hosts should not, but some do send more than the maxSamplesPerBlock of setupProcessing.
    struct Case
    {
        int maximum;
        int length;
    };
    const Case cases[] = { { 256, 256 }, { 256, 257 }, { 256, 600 }, { 256, 4096 }, { 256, 131072 },
                           { 512, 512 }, { 512, 513 }, { 512, 600 }, { 512, 4096 }, { 512, 131072 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("maximum " + std::to_string (c.maximum) + ", block " + std::to_string (c.length));
        auto whole = preparedPlugin (c.maximum);
        auto sliced = preparedPlugin (c.maximum);
        ASSERT_NE (whole, nullptr);
        ASSERT_NE (sliced, nullptr);

        const auto input = noise (c.length);
        juce::AudioBuffer<float> wholeOut (input), slicedOut (input);
        juce::MidiBuffer midi;
        whole->processBlock (wholeOut, midi);
        for (int start = 0; start < c.length; start += c.maximum)
        {
            juce::AudioBuffer<float> slice (slicedOut.getArrayOfWritePointers(), 2, start,
                                            std::min (c.maximum, c.length - start));
            sliced->processBlock (slice, midi);
        }
        EXPECT_EQ (firstDifference (wholeOut, slicedOut), "");
        EXPECT_NE (firstDifference (wholeOut, input), ""); // the effect was heard

        // Both go on alike with the next block.
        auto nextWhole = noise (c.maximum), nextSliced = noise (c.maximum);
        whole->processBlock (nextWhole, midi);
        sliced->processBlock (nextSliced, midi);
        EXPECT_EQ (firstDifference (nextWhole, nextSliced), "") << "the block after";
    }
}

TEST (HostedBlockLength, ANegativeLengthIsIgnored)
{
    auto plugin = preparedPlugin (256);
    ASSERT_NE (plugin, nullptr);
    auto* component = talvex::test::componentOf (*plugin);
    ASSERT_NE (component, nullptr);
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**)&processor),
               Steinberg::kResultOk);

    float in[2][256]{}, out[2][256];
    std::fill (&out[0][0], &out[0][0] + 2 * 256, 0.25f);
    float* inChannels[] = { in[0], in[1] };
    float* outChannels[] = { out[0], out[1] };
    Steinberg::Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = outputBus.numChannels = 2;
    inputBus.channelBuffers32 = inChannels;
    outputBus.channelBuffers32 = outChannels;

    Steinberg::Vst::ProcessData data;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = -1;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    processor->process (data);
    processor->release();

    EXPECT_TRUE (std::all_of (&out[0][0], &out[0][0] + 2 * 256, [] (float s) { return s == 0.25f; }));
}
