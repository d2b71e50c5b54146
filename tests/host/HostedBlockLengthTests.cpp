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
#include <limits>
#include <optional>
#include <vector>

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

namespace
{
/** One bus of a host's block: its channel count, as the host reports it, and its buffers. */
struct HostBus
{
    Steinberg::int32 numChannels;
    enum Buffers
    {
        all,
        noChannelList, // channelBuffers32 is null
        firstMissing   // the first channel's pointer is null
    } buffers = all;
};

/** A block as a host's ProcessData describes it. */
struct HostBlock
{
    Steinberg::int32 numSamples;
    std::vector<HostBus> inputs, outputs;
    std::optional<Steinberg::int32> numInputs = {}, numOutputs = {}; // by default the sizes of the lists
    bool inputList = true, outputList = true;                        // false: a count without a list
};

/** Hands the block straight to the component's IAudioProcessor, its output channels filled with
    a marker first, and says whether the plug-in wrote to any of them (or cleared them). */
bool writesOutput (Steinberg::Vst::IAudioProcessor& processor, const HostBlock& block)
{
    constexpr float marker = 0.25f;
    constexpr size_t longest = 1024;
    // Moving a vector keeps its storage: the pointers stay good as the lists grow.
    std::vector<std::vector<float>> inputSamples, outputSamples;
    std::vector<std::vector<float*>> pointerLists;
    auto busesFor = [&pointerLists, longest] (const std::vector<HostBus>& buses,
                                              std::vector<std::vector<float>>& samples, float fill)
    {
        std::vector<Steinberg::Vst::AudioBusBuffers> result (buses.size());
        for (size_t b = 0; b < buses.size(); ++b)
        {
            auto& pointers = pointerLists.emplace_back();
            for (Steinberg::int32 c = 0; c < std::max (buses[b].numChannels, 0); ++c)
                pointers.push_back (c == 0 && buses[b].buffers == HostBus::firstMissing
                                        ? nullptr
                                        : samples.emplace_back (longest, fill).data());
            pointers.push_back (nullptr); // so that even a bus of no channels has a list
            result[b].numChannels = buses[b].numChannels;
            result[b].channelBuffers32 =
                buses[b].buffers == HostBus::noChannelList ? nullptr : pointers.data();
        }
        return result;
    };
    auto inputs = busesFor (block.inputs, inputSamples, 0.0f);
    auto outputs = busesFor (block.outputs, outputSamples, marker);

    Steinberg::Vst::ProcessData data;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = block.numSamples;
    data.numInputs = block.numInputs.value_or ((Steinberg::int32)inputs.size());
    data.numOutputs = block.numOutputs.value_or ((Steinberg::int32)outputs.size());
    data.inputs = block.inputList ? inputs.data() : nullptr;
    data.outputs = block.outputList ? outputs.data() : nullptr;
    processor.process (data);

    return std::any_of (
        outputSamples.begin(), outputSamples.end(),
        [] (const auto& channel)
        { return std::any_of (channel.begin(), channel.end(), [] (float s) { return s != marker; }); });
}

/** The IAudioProcessor of a hosted instance, or null; the caller releases it. */
Steinberg::Vst::IAudioProcessor* audioProcessorOf (juce::AudioPluginInstance& plugin)
{
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    if (auto* component = talvex::test::componentOf (plugin))
        if (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**)&processor) !=
            Steinberg::kResultOk)
            processor = nullptr;
    return processor;
}
} // namespace

TEST (HostedBlockLength, ABlockWhoseLengthOrBusListsDoNotAddUpIsLeftAlone)
{
    // Prepared for 256 samples: 600 goes through in slices, whose bus and channel lists are
    // fixed (16 buses each way, 64 channels in all).
    const std::vector<HostBus> stereo{ { 2 } };
    const std::vector<HostBus> sixteen (16, { 2 }), seventeen (17, { 2 });
    constexpr auto int32Min = std::numeric_limits<Steinberg::int32>::min();
    struct Case
    {
        const char* what;
        HostBlock block;
        bool written;
        Steinberg::int32 maximum = 256; // the maxSamplesPerBlock of setupProcessing
    };
    const Case cases[] = {
        { "-1 samples", { -1, stereo, stereo }, false },
        { "-2^31 samples", { int32Min, stereo, stereo }, false },
        { "the prepared length", { 256, stereo, stereo }, true },
        { "one sample past it", { 257, stereo, stereo }, true },
        { "16 input buses", { 600, sixteen, stereo }, true },
        { "17 input buses", { 600, seventeen, stereo }, false },
        { "16 output buses", { 600, stereo, sixteen }, true },
        { "17 output buses", { 600, stereo, seventeen }, false },
        { "64 channels", { 600, { { 62 } }, stereo }, true },
        { "65 channels", { 600, { { 63 } }, stereo }, false },
        { "65 channels beside a bus of -1", { 600, { { 63 }, { -1 } }, stereo }, false },
        // JUCE's own reading refuses these layouts and writes silence.
        { "a bus of -1 channels", { 600, { { -1 } }, stereo }, true },
        { "an input bus without channel buffers", { 600, { { 2, HostBus::noChannelList } }, stereo }, true },
        { "an input channel without a buffer", { 600, { { 2, HostBus::firstMissing } }, stereo }, true },
        { "an output channel without a buffer", { 600, stereo, { { 2, HostBus::firstMissing } } }, true },
        // Lists that do not add up, in slices and at the prepared length.
        { "a negative input bus count", { 600, stereo, stereo, -1 }, false },
        { "a negative output bus count", { 600, stereo, stereo, {}, -1 }, false },
        { "an input bus count without a list", { 600, stereo, stereo, {}, {}, false }, false },
        { "an output bus count without a list", { 600, stereo, stereo, {}, {}, true, false }, false },
        { "a negative input bus count, not sliced", { 256, stereo, stereo, -1 }, false },
        { "a negative output bus count, not sliced", { 256, stereo, stereo, {}, -1 }, false },
        { "an input bus count without a list, not sliced", { 256, stereo, stereo, {}, {}, false }, false },
        { "an output bus count without a list, not sliced",
          { 256, stereo, stereo, {}, {}, true, false },
          false },
        { "no input buses", { 256, {}, stereo }, true },
        // A maximum beyond what can be allocated is held to one that can; below 1, no block fits.
        { "a maximum of 2^31 - 1",
          { 600, stereo, stereo },
          true,
          std::numeric_limits<Steinberg::int32>::max() },
        { "a maximum of 1", { 64, stereo, stereo }, true, 1 },
        { "a maximum of 0", { 64, stereo, stereo }, false, 0 },
        { "a maximum of -1", { 64, stereo, stereo }, false, -1 },
        { "a maximum of -2^31", { 64, stereo, stereo }, false, int32Min },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = preparedPlugin (256);
        ASSERT_NE (plugin, nullptr);
        auto* processor = audioProcessorOf (*plugin);
        ASSERT_NE (processor, nullptr);
        if (c.maximum != 256)
        {
            auto* component = talvex::test::componentOf (*plugin);
            component->setActive (false);
            Steinberg::Vst::ProcessSetup setup{ Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32,
                                                c.maximum, rate };
            EXPECT_EQ (processor->setupProcessing (setup), Steinberg::kResultOk);
            component->setActive (true);
        }
        EXPECT_EQ (writesOutput (*processor, c.block), c.written);
        processor->release();
    }
}
