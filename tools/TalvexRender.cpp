// Renders factory presets offline: a pink-noise burst and a tail of silence through each preset,
// printing peak and tail levels and writing one WAV per preset for listening.
//
//     TalvexRender <output folder> [preset index ...]    (no index: every preset)

#include "presets/FactoryPresets.h"
#include "presets/PresetManager.h"
#include "tools/PresetRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int)buffer.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns the stream now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace

int main (int argc, char** argv)
{
    // An option such as --help is no folder name: answer with the usage instead of rendering into it.
    if (argc < 2 || argv[1][0] == '-')
    {
        std::cerr << "usage: TalvexRender <output folder> [preset index ...]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto& table = talvex::getFactoryPresets();
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (!folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    std::vector<int> indexes;
    for (int i = 2; i < argc; ++i)
        indexes.push_back (juce::String (argv[i]).getIntValue());
    if (indexes.empty())
        for (int i = 0; i < (int)table.size(); ++i)
            indexes.push_back (i);

    const talvex::render::Settings settings;
    const int second = (int)settings.sampleRate;
    const int burstEnd = (int)(settings.burstSeconds * settings.sampleRate);
    int failures = 0;

    for (int index : indexes)
    {
        if (index < 0 || index >= (int)table.size())
        {
            std::cerr << "no preset " << index << "\n";
            ++failures;
            continue;
        }

        const auto& preset = table[(size_t)index];
        TalvexProcessor processor;
        processor.presetManager->loadPreset (index);
        const auto output = talvex::render::renderBurst (processor, settings);

        std::cout << juce::String (index).paddedLeft ('0', 3) << "  "
                  << juce::String (preset.name).paddedRight (' ', 26) << " peak "
                  << juce::String (talvex::render::peakDb (output), 1) << " dB  tail";
        for (int start = burstEnd; start + second <= output.getNumSamples(); start += second)
            std::cout << " " << juce::String (talvex::render::rmsDb (output, start, second), 1);
        std::cout << "\n";

        const auto name =
            juce::String (index).paddedLeft ('0', 3) + " " + juce::File::createLegalFileName (preset.name);
        if (!writeWav (folder.getChildFile (name + ".wav"), output, settings.sampleRate))
        {
            std::cerr << "cannot write " << name << ".wav\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
