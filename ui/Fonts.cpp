/*
 * Holds the four compiled-in weights, each as a plain face and as one with fallback, in a
 * singleton that is built on the first request. The public functions turn a style index into one
 * of the four weights and return the stored object, so repeated calls share one typeface and its
 * glyph cache. The fallback versions share a single SystemFaces, so the installed fonts are listed
 * once for all of them.
 */
#include "ui/Fonts.h"

#include "TalvexBinaryData.h"
#include "ui/FontFallback.h"

#include <juce_events/juce_events.h>

#include <array>

namespace talvex::ui::fonts
{
namespace
{
    // The order is shared by fontData, styleOfFace, the two arrays of EmbeddedFaces and the names
    // in styleName, so a change here has to be made in all of them.
    enum Face
    {
        light,
        regular,
        semibold,
        bold,
        numFaces
    };

    Face faceForStyle (int style)
    {
        switch (style)
        {
            case 0:
                return light;
            case 3:
                return semibold;
            case 4:
                return bold;
            default:
                return regular;
        }
    }

    juce::Typeface::Ptr load (const char* data, int size)
    {
        auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t)size);
        // A face that FreeType could not read has no name and would draw nothing.
        return face != nullptr && face->getName().isNotEmpty() ? face : nullptr;
    }

    struct FontData
    {
        const char* data;
        int size;
    };

    const FontData fontData[numFaces] = {
        { TalvexBinaryData::OpenSansLight_ttf, TalvexBinaryData::OpenSansLight_ttfSize },
        { TalvexBinaryData::OpenSansRegular_ttf, TalvexBinaryData::OpenSansRegular_ttfSize },
        { TalvexBinaryData::OpenSansSemibold_ttf, TalvexBinaryData::OpenSansSemibold_ttfSize },
        { TalvexBinaryData::OpenSansBold_ttf, TalvexBinaryData::OpenSansBold_ttfSize },
    };

    // Leads back from a Face to a style index that faceForStyle maps to it; regular uses 1, though
    // 2 would give the same face.
    constexpr int styleOfFace[numFaces] = { 0, 1, 3, 4 };

    // The loaded faces, made on first use and released when JUCE shuts down, before static
    // destruction, so JUCE's leak checks see the glyphs they cached go.
    class EmbeddedFaces : public juce::DeletedAtShutdown
    {
    public:
        EmbeddedFaces()
        {
            for (int i = 0; i < numFaces; ++i)
            {
                faces[(size_t)i] = load (fontData[i].data, fontData[i].size);
                // A face that did not load is null and stays null here, so both arrays have the
                // same gaps.
                withFallback[(size_t)i] =
                    createTypefaceWithFallback (faces[(size_t)i], fontData[i].data, (size_t)fontData[i].size,
                                                styleOfFace[i], systemFaces);
            }
        }

        // Resets the singleton's pointer, so getInstance() does not return the deleted object.
        ~EmbeddedFaces() override { clearSingletonInstance(); }

        const SystemFaces::Ptr systemFaces{ new SystemFaces() };
        std::array<juce::Typeface::Ptr, numFaces> faces;
        std::array<juce::Typeface::Ptr, numFaces> withFallback;

        JUCE_DECLARE_SINGLETON (EmbeddedFaces, false)
    };

    JUCE_IMPLEMENT_SINGLETON (EmbeddedFaces)
} // namespace

juce::String styleName (int style)
{
    static const char* const names[] = { "Light", "Regular", "Semibold", "Bold" };
    return names[faceForStyle (style)];
}

juce::Typeface::Ptr embeddedTypeface (int style)
{
    return EmbeddedFaces::getInstance()->faces[(size_t)faceForStyle (style)];
}

juce::Typeface::Ptr interfaceTypeface (int style)
{
    return EmbeddedFaces::getInstance()->withFallback[(size_t)faceForStyle (style)];
}
} // namespace talvex::ui::fonts
