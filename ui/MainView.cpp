#include "ui/MainView.h"

#include "core/TalvexProcessor.h"
#include "ui/Palette.h"

namespace talvex::ui
{
MainView::MainView (TalvexProcessor& p)
    : processor (p)
{
    setSize (960, 600);
}

MainView::~MainView() = default;

void MainView::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);
}

void MainView::resized() {}
} // namespace talvex::ui
