#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace talvex::ui::fonts
{
/** The faces installed on the machine that may stand in for characters the embedded faces lack,
    read from fontconfig once, on the first character that needs one. Shared by the four
    interface typefaces. Any thread (it locks itself); in practice the message thread. */
class SystemFaces : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SystemFaces>;

    SystemFaces();
    ~SystemFaces() override;

    /** An installed face that has character c, at the weight of a uiFont style index, or null
        when no installed face has it. Of the faces that have it, one made for language (a
        fontconfig language tag such as "ja"; empty for none) comes first, then fontconfig's
        order for a sans-serif face of that weight. em is set to the face's em as a share of
        the height that JUCE scales its glyphs to. */
    juce::Typeface::Ptr faceFor (juce::juce_wchar c, const char* language, int style, float& em);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemFaces)
};

/** The language tag of the script that character c belongs to, for choosing a face made for it;
    context is the whole text, which decides for Han ideographs (Japanese when the text has kana,
    Korean with hangul, else Chinese). Null for scripts that need no choice (Latin and symbols). */
const char* scriptLanguage (juce::juce_wchar c, const juce::String& context);

/** An embedded typeface that draws the characters it lacks with an installed face that has them
    (SystemFaces); every other character, and a character that no installed face has (its box
    stays), exactly as the embedded face draws it. */
juce::Typeface::Ptr createTypefaceWithFallback (juce::Typeface::Ptr embedded, const void* fontData,
                                                size_t fontDataSize, int style, SystemFaces::Ptr systemFaces);
} // namespace talvex::ui::fonts
