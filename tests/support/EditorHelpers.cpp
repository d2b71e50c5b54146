#include "tests/support/EditorHelpers.h"

#include "ui/TalvexEditor.h"

#include <dlfcn.h>

namespace juce
{
// JUCE's own message pump (no public API while modal loops are disabled).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace talvex::test
{
namespace
{
    // JUCE installs its X error handler only in stand-alone applications. A bare Xvfb has no window
    // manager, so some window-manager atoms do not exist and Xlib's default handler would end the
    // test run on the first window property JUCE sets.
    void tolerateX11Errors()
    {
        static const bool installed = []
        {
            using Handler = int (*) (void*, void*);
            using SetHandler = Handler (*) (Handler);
            auto* library = dlopen ("libX11.so.6", RTLD_LAZY);
            auto* setHandler = library != nullptr ? (SetHandler)dlsym (library, "XSetErrorHandler") : nullptr;
            if (setHandler != nullptr)
                setHandler ([] (void*, void*) { return 0; });
            return setHandler != nullptr;
        }();
        juce::ignoreUnused (installed);
    }
} // namespace

bool hasDisplay()
{
    // Without an X server JUCE finds no display, and windows, menus and dialogs crash.
    static const bool found = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    return found;
}

bool runsAloneOnTheDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("TALVEX_POINTER_TESTS", {}).isNotEmpty();
}

bool focusWindowOf (juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;
    peer->grabFocus();
    pumpMessages (100);
    return peer->isFocused() && juce::Process::isForegroundProcess();
}

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

void withEditor (TalvexProcessor& processor, const std::function<void (TalvexEditor&)>& body)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* talvexEditor = dynamic_cast<TalvexEditor*> (editor.get());
    if (talvexEditor == nullptr)
        return;

    tolerateX11Errors();
    editor->addToDesktop (0);
    editor->setVisible (true);
    body (*talvexEditor);

    // As the wrappers do: tell the processor first, then delete the editor.
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

bool saveSnapshotImage (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (TALVEX_BINARY_DIR).getChildFile ("snapshots");
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();

    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}

juce::Image saveSnapshot (juce::Component& component, const juce::String& name)
{
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    saveSnapshotImage (image, name);
    return image;
}

ScopedAssertionCounter::ScopedAssertionCounter()
    : previous (juce::Logger::getCurrentLogger())
{
    juce::Logger::setCurrentLogger (this);
}

ScopedAssertionCounter::~ScopedAssertionCounter()
{
    juce::Logger::setCurrentLogger (previous);
}

void ScopedAssertionCounter::logMessage (const juce::String& message)
{
    if (message.startsWith ("JUCE Assertion failure"))
        ++assertions;
    juce::Logger::outputDebugString (message);
}

void moveMouseTo (juce::Component& component, juce::Point<float> localPosition)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return;

    // The real pointer too, or the next pointer event from the X server would undo the move.
    juce::Desktop::setMousePosition (component.localPointToGlobal (localPosition).roundToInt());

    const auto inPeer = peer->getComponent().getLocalPoint (&component, localPosition);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, {},
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                 juce::ModifierKeys modifiers, int clicks, juce::Point<float> downPosition,
                                 bool wasDragged)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, position, modifiers, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition,
                             now, clicks, wasDragged);
}
} // namespace talvex::test
