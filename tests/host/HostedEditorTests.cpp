#include "core/TalvexProcessor.h"
#include "tests/host/HostedPlugin.h"
#include "tests/support/EditorHelpers.h"
#include "ui/TalvexEditor.h"

#include <gtest/gtest.h>

// The built plug-in, loaded through JUCE's VST3 hosting, opens this editor for its host.
TEST (MainViewInTheBuiltPlugin, OpensWhenTheHostAsksForAnEditor)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    auto plugin = talvex::test::loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    // Opening one of our own editors first puts the X error handler in place that a window
    // manager-less display needs.
    TalvexProcessor local;
    talvex::test::withEditor (local, [] (TalvexEditor&) {});

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 600);

    editor->addToDesktop (0);
    editor->setVisible (true);
    talvex::test::pumpMessages (200);
    EXPECT_TRUE (editor->isShowing());

    editor.reset();
    plugin.reset();
}
