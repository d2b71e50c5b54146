#include "ui/Fonts.h"

#include "TalvexBinaryData.h"

#include <juce_events/juce_events.h>

#include <array>

namespace talvex::ui::fonts
{
namespace
{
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

    // The loaded faces, made on first use and released when JUCE shuts down, before static
    // destruction, so JUCE's leak checks see the glyphs they cached go.
    class EmbeddedFaces : public juce::DeletedAtShutdown
    {
    public:
        EmbeddedFaces()
            : faces{ load (TalvexBinaryData::OpenSansLight_ttf, TalvexBinaryData::OpenSansLight_ttfSize),
                     load (TalvexBinaryData::OpenSansRegular_ttf, TalvexBinaryData::OpenSansRegular_ttfSize),
                     load (TalvexBinaryData::OpenSansSemibold_ttf,
                           TalvexBinaryData::OpenSansSemibold_ttfSize),
                     load (TalvexBinaryData::OpenSansBold_ttf, TalvexBinaryData::OpenSansBold_ttfSize) }
        {
        }

        ~EmbeddedFaces() override { clearSingletonInstance(); }

        const std::array<juce::Typeface::Ptr, numFaces> faces;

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
} // namespace talvex::ui::fonts
