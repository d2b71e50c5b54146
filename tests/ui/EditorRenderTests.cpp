#include "tests/support/ImageApproval.h"
#include "tests/support/ProcessorHelpers.h"
#include "ui/TalvexEditor.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// The editor's painting at 960 x 600, pinned by approved renders in tests/ui/approved/. After an
// intended change of the look, scripts/approve-renders.sh renders them anew; look at them before
// committing.

namespace
{
// Renders come from JUCE's software renderer and the embedded faces: on one build they are the
// same to the bit, also with the machine's fonts hidden. The tolerance only absorbs edges that
// another compiler may anti-alias a level or two differently: a pixel differs when a channel is
// off by more than 4, and 0.002 % of the pixels (11) may differ. Removing the smallest caption,
// "DRY", makes 66 pixels differ, the delay-rate caption 114 to 178, and moving one palette
// colour by 16 in one channel (textDim, textCaption, accentDelay) over 1000 in a state that
// shows it.
constexpr talvex::test::RenderTolerance tolerance{ 4, 0.00002 };

struct RenderState
{
    const char* name;
    std::vector<std::pair<const char*, float>> parameters;
    double hostBpm = 120.0;
    float level = 0.0f; // the wet level and the meters' readings of every tick
    float gainReductionDb = 0.0f;
    bool reverbBrowserOpen = false;
};

const RenderState states[] = {
    { "default", {} },
    { "engines-on-host-tempo-ducking",
      { { "delay_on", 1.0f }, { "dly_sync", 1.0f }, { "duck_amount", 60.0f }, { "routing", 1.0f } },
      137.6,
      0.4f,
      -9.0f },
    { "reverb-off", { { "reverb_on", 0.0f }, { "delay_on", 1.0f }, { "dly_sync", 0.0f } }, 120.0, 0.2f },
    { "reverb-browser", { { "rev_mode", 4.0f }, { "dly_sync", 2.0f } }, 120.0, 0.0f, 0.0f, true },
};

void PrintTo (const RenderState& state, std::ostream* os)
{
    *os << state.name;
}

juce::Image render (const RenderState& state)
{
    TalvexProcessor processor;
    for (const auto& [id, value] : state.parameters)
        talvex::test::setPlainValue (processor, id, value);
    processor.hostBpm = state.hostBpm;
    for (auto* meter : { &processor.meters.inputLeft, &processor.meters.inputRight,
                         &processor.meters.outputLeft, &processor.meters.outputRight })
        *meter = state.level;
    processor.meters.gainReductionDb = state.gainReductionDb;

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& view = dynamic_cast<TalvexEditor&> (*editor).getMainView();

    // The editor is on no window and nothing here dispatches messages, so its timer never fires:
    // these ticks are the only ones, and the orb and the meters come out the same every time.
    for (int tick = 0; tick < 3; ++tick)
    {
        processor.levelFifo.push (state.level);
        view.tick();
    }
    if (state.reverbBrowserOpen)
        for (auto* child : view.getChildren())
            if (auto* section = dynamic_cast<talvex::ui::EngineSection*> (child))
            {
                section->getModeSelector().openGrid(); // the first section is the reverb's
                break;
            }

    auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    processor.editorBeingDeleted (editor.get());
    return image;
}

class EditorRenders : public ::testing::TestWithParam<RenderState>
{
};
} // namespace

TEST_P (EditorRenders, MatchTheApprovedImage)
{
    // In the ctest entry that hides the machine's fonts: proof that renders need none of them.
    if (juce::SystemStats::getEnvironmentVariable ("TALVEX_EXPECT_NO_SYSTEM_FONTS", {}).isNotEmpty())
        ASSERT_TRUE (juce::Font::findAllTypefaceNames().isEmpty());

    const auto image = render (GetParam());
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 960, 600));
    EXPECT_TRUE (talvex::test::matchesApprovedImage (image, GetParam().name, tolerance));
}

INSTANTIATE_TEST_SUITE_P (States, EditorRenders, ::testing::ValuesIn (states),
                          [] (const auto& info) {
                              return juce::String (info.param.name).replaceCharacter ('-', '_').toStdString();
                          });
