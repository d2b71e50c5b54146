#pragma once

#include "ui/LookAndFeel.h"
#include "ui/MainView.h"

#include <juce_audio_processors/juce_audio_processors.h>

class TalvexProcessor;

/** The plug-in's editor: owns the look-and-feel, the main view and the tooltip window, and scales
    the main view's fixed 960 x 600 layout to its own size. */
class TalvexEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 960;
    static constexpr int designHeight = 600;

    explicit TalvexEditor (TalvexProcessor& processor);
    ~TalvexEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    talvex::ui::MainView& getMainView() noexcept { return mainView; }

private:
    talvex::ui::TalvexLookAndFeel lookAndFeel;
    talvex::ui::MainView mainView;
    juce::TooltipWindow tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvexEditor)
};
