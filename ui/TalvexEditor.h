#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TalvexProcessor;

/** The plug-in's editor. */
class TalvexEditor : public juce::AudioProcessorEditor
{
public:
    explicit TalvexEditor (TalvexProcessor& processor);
    ~TalvexEditor() override;

    void paint (juce::Graphics& g) override;

private:
    TalvexProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvexEditor)
};
