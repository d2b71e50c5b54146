#pragma once

#include "ui/Knob.h"
#include "ui/Meters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace talvex::ui
{
/** The footer: input and output gain with their readouts, the two level meters and the logo. */
class BottomStrip : public juce::Component
{
public:
    explicit BottomStrip (juce::AudioProcessorValueTreeState& state);
    ~BottomStrip() override;

    /** Linear peaks of the processor's meter block, once per timer tick. */
    void setLevels (float inLeft, float inRight, float outLeft, float outRight);
    /** A gain readout: "+0.0 dB", "-6.0 dB"; values that round to zero get the plus sign. */
    static juce::String formatDb (double gainDb);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Rectangle<int> getInputReadoutArea() const noexcept { return inputReadoutArea; }
    juce::Rectangle<int> getOutputReadoutArea() const noexcept { return outputReadoutArea; }
    juce::Rectangle<int> getInputLabelArea() const noexcept { return inputLabelArea; }
    juce::Rectangle<int> getOutputLabelArea() const noexcept { return outputLabelArea; }
    bool hasLogo() const noexcept { return logo != nullptr; }

    Knob inputKnob;
    Knob outputKnob;
    LevelMeter inputMeter;
    LevelMeter outputMeter;

private:
    std::unique_ptr<juce::Drawable> logo;
    juce::Rectangle<int> inputReadoutArea;
    juce::Rectangle<int> outputReadoutArea;
    juce::Rectangle<int> inputLabelArea;
    juce::Rectangle<int> outputLabelArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomStrip)
};
} // namespace talvex::ui
