/*
 * Loads the built plug-in bundle and checks it from the host's side: entry points, description,
 * parameter texts, audio, saved state and parsing of typed values. Apart from the layout test,
 * which opens the binary directly, each test builds its own instance with loadBuiltPlugin and
 * asserts that it is not null, so no plug-in state passes between tests. Tests that process audio
 * call prepareToPlay first. Parameters are reached by index, 0 to 30 for the plug-in's own and 31
 * for Bypass, so their order is part of what is checked.
 */
#include "tests/host/HostedPlugin.h"
#include "tests/support/HostileFileNames.h"
#include "tests/support/ParameterTable.h"
#include "tests/support/ScopedPresetFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// The SDK's own headers, for the program list; JUCE builds them with these warnings off too.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor")
#include <pluginterfaces/vst/ivstunits.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
using talvex::test::builtBundle;
using talvex::test::loadBuiltPlugin;

/** The names of the plug-in's program list as a VST3 host reads them from the component. */
juce::StringArray programNames (juce::AudioPluginInstance& plugin)
{
    juce::StringArray names;
    auto* component = talvex::test::componentOf (plugin);
    Steinberg::Vst::IUnitInfo* units = nullptr;
    // A successful query hands over a reference, which release() gives back at the end. On failure
    // there is nothing to release, and the empty list makes the caller's comparison fail.
    if (component == nullptr ||
        component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**)&units) != Steinberg::kResultOk)
        return names;

    for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        // Zeroed first, so that a call that fills nothing in leaves programCount at 0 and the
        // inner loop does not run. The list is asked for by index but its names by info.id, hence
        // this step before the names.
        Steinberg::Vst::ProgramListInfo info{};
        units->getProgramListInfo (list, info);
        for (Steinberg::int32 i = 0; i < info.programCount; ++i)
        {
            Steinberg::Vst::String128 name{};
            units->getProgramName (info.id, i, name);
            names.add (juce::String (juce::CharPointer_UTF16 ((juce::CharPointer_UTF16::CharType*)name)));
        }
    }
    units->release();
    return names;
}

// Largest absolute sample over all channels, 0 for silence.
float peak (const juce::AudioBuffer<float>& buffer)
{
    float p = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        p = std::max (p, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    return p;
}
} // namespace

TEST (HostLoad, BundleHasTheLinuxLayout)
{
    EXPECT_EQ (builtBundle().getFileName(), "Talvex.vst3");
    const auto binary = builtBundle().getChildFile ("Contents/x86_64-linux/Talvex.so");
    ASSERT_TRUE (binary.existsAsFile());

    // The Linux entry points a VST3 host looks up.
    void* module = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves undefined functions at load, so a missing one fails here with the loader's
    // message. The test must stop on null: glibc takes a null handle as RTLD_DEFAULT, and dlsym
    // would then search the whole process.
    ASSERT_NE (module, nullptr) << dlerror();
    for (auto* symbol : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE (dlsym (module, symbol), nullptr) << symbol;
    dlclose (module);
}

TEST (HostLoad, ReportsIdentityAndParameters)
{
    juce::PluginDescription description;
    auto plugin = loadBuiltPlugin (description, 44100.0, 512);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (description.name, "Talvex");
    EXPECT_EQ (description.manufacturerName, "TalvexAudio");
    EXPECT_EQ (description.version, "1.0.3");
    EXPECT_EQ (description.category, "Fx|Reverb|Delay");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.pluginFormatName, "VST3");

    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 32); // ours, then the wrapper's Bypass
    for (int i = 0; i < 31; ++i)
    {
        const auto& row = talvex::test::parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* p = parameters[i];
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        // getText formats the normalised value it is given and leaves the parameter alone, so both
        // ends and the middle of the range can be checked without setting anything.
        EXPECT_EQ (p->getText (0.0f, 100), row.textAt0);
        EXPECT_EQ (p->getText (0.5f, 100), row.textAtHalf);
        EXPECT_EQ (p->getText (1.0f, 100), row.textAt1);
    }
    EXPECT_EQ (parameters[31]->getName (100), "Bypass");

    // Joining the names also checks their count: a second program would give "Default|" and its
    // name.
    EXPECT_EQ (programNames (*plugin).joinIntoString ("|"), "Default"); // one program, named
}

TEST (HostLoad, ProcessesStereoAndMonoInputAt44And96kHz)
{
    struct Case
    {
        double sampleRate;
        bool monoInput;
    };
    for (const auto& c :
         { Case{ 44100.0, false }, Case{ 44100.0, true }, Case{ 96000.0, false }, Case{ 96000.0, true } })
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + (c.monoInput ? " mono in" : " stereo in"));
        juce::PluginDescription description;
        auto plugin = loadBuiltPlugin (description, c.sampleRate, 256);
        ASSERT_NE (plugin, nullptr);

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        // The layout has to be settled before prepareToPlay sets the instance up for processing.
        ASSERT_TRUE (plugin->setBusesLayout (layout));
        plugin->prepareToPlay (c.sampleRate, 256);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        float loudest = 0.0f;
        bool finite = true;
        for (int block = 0; block < 40; ++block)
        {
            for (int i = 0; i < 256; ++i)
            {
                // Four blocks of sine (1024 samples), then 36 of silence in which a tail can
                // sound. The phase runs on across blocks: block 1 starts at sample 256.
                const float s = block < 4 ? 0.5f * (float)std::sin (0.05 * (block * 256 + i)) : 0.0f;
                buffer.setSample (0, i, s);
                // Processing is in place, so channel 1 still holds the last output and must be
                // cleared when the input is mono.
                buffer.setSample (1, i, c.monoInput ? 0.0f : s);
            }
            plugin->processBlock (buffer, midi);
            loudest = std::max (loudest, peak (buffer));
            // Checked apart from the peak, because std::max (loudest, NaN) returns loudest and
            // would hide a NaN.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    finite = finite && std::isfinite (buffer.getSample (ch, i));
        }
        EXPECT_TRUE (finite);
        EXPECT_GT (loudest, 0.05f);
        EXPECT_LT (loudest, 4.0f);
        plugin->releaseResources();
    }
}

TEST (HostLoad, MixZeroSetByTheHostPassesTheInputBitForBit)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    juce::PluginDescription description;
    auto plugin = loadBuiltPlugin (description, rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (rate, blockSize);

    auto* mix = plugin->getParameters()[2];
    ASSERT_EQ (mix->getName (100), "Mix");
    mix->setValueNotifyingHost (0.0f); // the reverb stays on

    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    juce::MidiBuffer midi;
    int sample = 0;
    // The sample counter advances once per frame, so the sine has no jumps between blocks. Channel
    // 1 runs one radian ahead, so swapped or mixed channels would show. The input buffer keeps the
    // reference while the other is overwritten.
    auto nextBlock = [&]
    {
        for (int i = 0; i < blockSize; ++i, ++sample)
            for (int ch = 0; ch < 2; ++ch)
                input.setSample (ch, i, 0.5f * (float)std::sin (0.031 * sample + ch));
        buffer.makeCopyOf (input);
        plugin->processBlock (buffer, midi);
    };

    // Whole blocks only: 48000 / 512 = 93.75, so 94 blocks run uncompared, and the block after
    // them is the one checked.
    while (sample < (int)rate) // one second for the mix to glide there
        nextBlock();
    nextBlock();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i))
                << "channel " << ch << " sample " << i;
    plugin->releaseResources();
}

TEST (HostLoad, RoundTripsItsState)
{
    juce::PluginDescription description;
    auto first = loadBuiltPlugin (description, 48000.0, 256);
    ASSERT_NE (first, nullptr);
    auto& parameters = first->getParameters();
    // Used in a cycle of four, so neighbouring parameters get different values and a mix-up
    // between them shows.
    const float values[] = { 0.1f, 0.9f, 0.25f, 0.75f };
    for (int i = 0; i < 31; ++i)
        parameters[i]->setValueNotifyingHost (values[i % 4]);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);

    // A fresh instance has seen none of the values set above, so agreement has to come from the
    // state.
    auto second = loadBuiltPlugin (description, 48000.0, 256);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int)state.getSize());
    // Compared as displayed text, so differences below the shown precision pass.
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ (second->getParameters()[i]->getText (second->getParameters()[i]->getValue(), 100),
                   parameters[i]->getText (parameters[i]->getValue(), 100))
            << parameters[i]->getName (100);
}

TEST (HostLoad, ValueTextsWithHugeExponentsClampAsOtherAbsurdValues)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* mix = plugin->getParameters()[2];
    ASSERT_EQ (mix->getName (100), "Mix");
    // JUCE's reader wraps these exponents round, to 10 and 100.
    for (auto* text : { "1e4294967297", "1e4294967298", "1e999" })
        EXPECT_EQ (mix->getValueForText (text), 1.0f) << text;
    // The first lies far below the range; the second is positive but too small for a float and
    // reads as zero.
    for (auto* text : { "-1e4294967297", "1e-4294967297" })
        EXPECT_EQ (mix->getValueForText (text), 0.0f) << text;
}

TEST (HostLoad, LoadsWithNamesThatAreNotUtf8InItsPresetFolder)
{
    // The instance scans Documents/Talvex/Presets of the home folder as it is built.
    const talvex::test::ScopedPresetFolder home;
    const auto presets = home.root().getChildFile ("Documents/Talvex/Presets");
    ASSERT_TRUE (presets.createDirectory().wasOk());
    for (const auto& name : talvex::test::hostileFileNames (".talvexpreset"))
        ASSERT_TRUE (talvex::test::writeFileNamedInBytes (presets, name.bytes, "<TalvexPreset/>"))
            << name.what;

    // Copied into a String, since setenv may invalidate the pointer that getenv returned.
    const juce::String realHome (std::getenv ("HOME"));
    setenv ("HOME", home.root().getFullPathName().toRawUTF8(), 1);
    auto plugin = loadBuiltPlugin();
    // Restored before the assertion below, so that a failed load does not leave later tests with
    // the temporary home.
    setenv ("HOME", realHome.toRawUTF8(), 1);

    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    EXPECT_EQ (peak (buffer), 0.0f);
}
