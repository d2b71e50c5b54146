/*
 * Edits two frequency parameters with one control, each through its own attachment. The
 * frequencies kept here are copies that follow the parameters, and the handle numbers record what
 * the pointer is doing.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace talvex::ui
{
/** The delay's low cut and high cut as two handles on one logarithmic 20 Hz … 20 kHz track. */
class FilterRange : public juce::Component, public juce::SettableTooltipClient
{
public:
    FilterRange (juce::RangedAudioParameter& low, juce::RangedAudioParameter& high);
    ~FilterRange() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // This and frequencyForX undo each other between 20 Hz and 20 kHz, as long as the track is at
    // least one pixel long.
    float xForFrequency (double hz) const;
    double frequencyForX (float x) const;
    /** 0 (low) or 1 (high): the handle a press at x takes. Never -1. */
    int handleAt (float x) const;
    static juce::String formatFrequency (double hz);

    double getLowHz() const noexcept { return lowHz; }
    double getHighHz() const noexcept { return highHz; }
    int getHoverHandle() const noexcept { return hoverHandle; }
    int getDragHandle() const noexcept { return dragHandle; }

private:
    // partOfGesture may be true only between beginGesture and endGesture of the same handle.
    void setHandle (int handle, double hz, bool partOfGesture);
    // Every number but 0 gives the high attachment, -1 included, so test dragHandle before passing
    // it.
    juce::ParameterAttachment& attachmentFor (int handle)
    {
        return handle == 0 ? lowAttachment : highAttachment;
    }

    // Held by reference, so both parameters must outlive this component.
    juce::RangedAudioParameter& lowParam;
    juce::RangedAudioParameter& highParam;
    double lowHz = 80.0;
    double highHz = 12000.0;
    // 0 is low, 1 is high and -1 is none, here and in hoverHandle.
    int dragHandle = -1;
    int hoverHandle = -1;
    juce::ParameterAttachment lowAttachment;
    juce::ParameterAttachment highAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterRange)
};
} // namespace talvex::ui
