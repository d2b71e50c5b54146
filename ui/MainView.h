#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TalvexProcessor;

namespace talvex::ui
{
/** The whole interface, laid out once in a fixed 960 x 600 space; the editor only scales it. */
class MainView : public juce::Component
{
public:
    explicit MainView (TalvexProcessor& processor);
    ~MainView() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    TalvexProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainView)
};
} // namespace talvex::ui
