#include "ui/TalvexEditor.h"

#include "core/TalvexProcessor.h"

TalvexEditor::TalvexEditor (TalvexProcessor& p) : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (960, 600);
}

TalvexEditor::~TalvexEditor() = default;

void TalvexEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15171c));
    g.setColour (juce::Colours::white);
    g.drawText ("Talvex", getLocalBounds(), juce::Justification::centred);
}
