/*
 * Wraps an embedded typeface so that characters it lacks are drawn by installed faces.
 * readCoverage lists what the embedded font can draw; for other characters the wrapper finds a
 * language from the script or the surrounding text and asks the shared SystemFaces for a face.
 * SystemFaces walks fontconfig's sorted list and opens a font file through FreeType when it is
 * first needed. The wrapper packs a slot number for that face into the glyph numbers it hands out,
 * so that later drawing calls can find the face again. Wrapper and SystemFaces each lock their own
 * caches, in that order.
 */
#include "ui/FontFallback.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

namespace talvex::ui::fonts
{
namespace
{
    /** A face's em as a share of the height JUCE scales it to (ascender to descender). */
    float emFraction (FT_Face face)
    {
        // FreeType gives the descender as a negative number below the baseline, so the subtraction
        // adds the two parts. With 2000 units per em, ascender 2000 and descender -500, the result
        // is 2000 / 2500 = 0.8.
        const auto height = (float)(face->ascender - face->descender);
        return height > 0.0f ? (float)face->units_per_EM / height : 1.0f;
    }

    // Owns one FreeType library handle. The handle stays null when FreeType does not start, so
    // users test it before opening a face. A face must be closed before the library it came from,
    // which both users here arrange by the order of their clean-up.
    class FreeTypeLibrary
    {
    public:
        FreeTypeLibrary()
        {
            if (FT_Init_FreeType (&library) != 0)
                library = nullptr;
        }

        ~FreeTypeLibrary()
        {
            if (library != nullptr)
                FT_Done_FreeType (library);
        }

        FT_Library library = nullptr;

        // A copy would release the same handle a second time.
        JUCE_DECLARE_NON_COPYABLE (FreeTypeLibrary)
    };

    /** The characters a font file maps to glyphs, and its em. */
    struct Coverage
    {
        std::vector<juce::juce_wchar> characters; // sorted
        // Keeps this value when the font cannot be opened, so the scale worked out from it stays
        // finite.
        float em = 1.0f;

        bool has (juce::juce_wchar c) const
        {
            // The binary search relies on readCoverage having sorted the list.
            return std::binary_search (characters.begin(), characters.end(), c);
        }
    };

    // Reads the character map once, up front, so that later lookups need no FreeType call.
    // FreeType reads the bytes in place, but the face is closed before returning, so data has to
    // stay valid only during the call. A font that does not open gives an empty list, and then
    // each character is looked for among the installed faces.
    Coverage readCoverage (const void* data, size_t size)
    {
        Coverage coverage;
        FreeTypeLibrary freeType;
        FT_Face face = nullptr;
        if (freeType.library == nullptr ||
            FT_New_Memory_Face (freeType.library, static_cast<const FT_Byte*> (data), (FT_Long)size, 0,
                                &face) != 0)
            return coverage;

        // Without a Unicode map the list stays empty, but the em is still read below.
        if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) == 0)
        {
            FT_UInt glyph = 0;
            // The walk ends when FreeType reports glyph 0, not at a particular character code; an
            // empty map ends it before the first step.
            for (auto c = FT_Get_First_Char (face, &glyph); glyph != 0;
                 c = FT_Get_Next_Char (face, c, &glyph))
                coverage.characters.push_back ((juce::juce_wchar)c);
            std::sort (coverage.characters.begin(), coverage.characters.end());
        }
        coverage.em = emFraction (face);
        // Has to come before freeType goes out of scope, which shuts down the library that owns
        // the face.
        FT_Done_Face (face);
        return coverage;
    }

    // Styles 1, 2 and unknown numbers share the regular weight. weightIndex must group the styles
    // in the same way, because a list sorted for one weight is kept under that index.
    int fontconfigWeight (int style)
    {
        switch (style)
        {
            case 0:
                return FC_WEIGHT_LIGHT;
            case 3:
                return FC_WEIGHT_DEMIBOLD;
            case 4:
                return FC_WEIGHT_BOLD;
            default:
                return FC_WEIGHT_REGULAR;
        }
    }

    // Index into the four lists of SystemFaces::Impl: style 0 gives 0, 3 gives 2, 4 gives 3, and
    // the rest, such as 1, 2 or 7, give 1.
    int weightIndex (int style)
    {
        return style == 0 ? 0 : style == 3 ? 2 : style == 4 ? 3 : 1;
    }

    /** A face from a font file (one face of a collection), its glyphs loaded through FreeType
        as they are first drawn. JUCE's own list of typefaces reads neither collections nor
        every folder fontconfig knows, so the stand-in faces are loaded here. */
    class InstalledFace : public juce::CustomTypeface
    {
    public:
        // Opens face number index of the file. On failure the object still exists but face is
        // null, so the caller checks isValid() before using it.
        InstalledFace (const juce::String& file, int index)
        {
            if (freeType.library == nullptr ||
                FT_New_Face (freeType.library, file.toRawUTF8(), index, &face) != 0)
            {
                face = nullptr;
                return;
            }
            // Characters are looked up by Unicode value, so a face without such a map is of no use
            // here. A height of zero or less would make the scale below infinite or negative.
            if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0 || face->ascender - face->descender <= 0)
            {
                FT_Done_Face (face);
                face = nullptr;
                return;
            }

            // Brings font units to a total height of 1, the size at which CustomTypeface keeps its
            // glyphs. With ascender 800 and descender -200 the scale is 0.001 and the ascent
            // passed on below is 0.8.
            scale = 1.0f / (float)(face->ascender - face->descender);
            em = emFraction (face);
            setCharacteristics (juce::String::fromUTF8 (face->family_name),
                                juce::String::fromUTF8 (face->style_name), (float)face->ascender * scale,
                                L' ');
        }

        // The body runs before the freeType member is destroyed, so the face is closed while its
        // library still exists.
        ~InstalledFace() override
        {
            if (face != nullptr)
                FT_Done_Face (face);
        }

        bool isValid() const noexcept { return face != nullptr; }
        float getEm() const noexcept { return em; }

        // Called by CustomTypeface for a character it has no glyph for yet. addGlyph stores the
        // result in the base class under the character code, so a loaded glyph is not decomposed
        // again, and these character codes become the glyph numbers that TypefaceWithFallback
        // combines with a slot.
        bool loadGlyphIfPossible (juce::juce_wchar c) override
        {
            if (face == nullptr)
                return false;
            // Index 0 is the font's missing-glyph box; it is refused here rather than stored as if
            // it were the character.
            const auto index = FT_Get_Char_Index (face, (FT_ULong)c);
            // FT_LOAD_NO_SCALE delivers the outline and metrics in font units, so no pixel size
            // has to be set first. The format check matters because only outlines can be
            // decomposed below.
            if (index == 0 ||
                FT_Load_Glyph (face, index,
                               FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING |
                                   FT_LOAD_IGNORE_TRANSFORM) != 0 ||
                face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
                return false;

            // Collects the path while FreeType calls the four functions below, which receive this
            // object as their user pointer.
            Outline outline{ {}, scale };
            FT_Outline_Funcs funcs{};
            funcs.move_to = &Outline::moveTo;
            funcs.line_to = &Outline::lineTo;
            funcs.conic_to = &Outline::conicTo;
            funcs.cubic_to = &Outline::cubicTo;
            if (FT_Outline_Decompose (&face->glyph->outline, &funcs, &outline) != 0)
                return false;
            // moveTo closes a contour when the next one starts, so the last contour is still open
            // here.
            outline.path.closeSubPath();

            // The advance is in font units like the outline and takes the same scale: 600 units at
            // 0.001 give a width of 0.6.
            addGlyph (c, outline.path, (float)face->glyph->metrics.horiAdvance * scale);
            return true;
        }

    private:
        // FreeType's outline in font units, turned into a path of height 1 with y pointing down.
        struct Outline
        {
            juce::Path path;
            float scale;

            // FreeType's y axis points up and JUCE's points down, hence the minus sign: (500, 700)
            // at scale 0.001 becomes (0.5, -0.7), above the baseline.
            juce::Point<float> at (const FT_Vector* v) const
            {
                return { (float)v->x * scale, -(float)v->y * scale };
            }

            // Like the other callbacks, it is static because FreeType takes plain function
            // pointers, and it returns 0 because any other value would stop the decomposition.
            static int moveTo (const FT_Vector* to, void* user)
            {
                auto& o = *static_cast<Outline*> (user);
                // A glyph such as "o" has several contours; each has to be closed before the next
                // one begins.
                if (!o.path.isEmpty())
                    o.path.closeSubPath();
                o.path.startNewSubPath (o.at (to));
                return 0;
            }
            static int lineTo (const FT_Vector* to, void* user)
            {
                auto& o = *static_cast<Outline*> (user);
                o.path.lineTo (o.at (to));
                return 0;
            }
            static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
            {
                auto& o = *static_cast<Outline*> (user);
                o.path.quadraticTo (o.at (control), o.at (to));
                return 0;
            }
            static int cubicTo (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to,
                                void* user)
            {
                auto& o = *static_cast<Outline*> (user);
                o.path.cubicTo (o.at (control1), o.at (control2), o.at (to));
                return 0;
            }
        };

        FreeTypeLibrary freeType;
        FT_Face face = nullptr;
        float scale = 1.0f, em = 1.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstalledFace)
    };
} // namespace

//==============================================================================
struct SystemFaces::Impl
{
    // One installed face. The two fontconfig sets are owned copies, released in ~Impl and not by
    // this struct, so the vector can move candidates about as it grows without releasing a set
    // twice.
    struct Candidate
    {
        FcCharSet* characters = nullptr;
        FcLangSet* languages = nullptr;
        juce::String file;
        int index = 0;

        // Tells a face not tried yet from one that failed to load; face is null in both cases.
        bool loaded = false;
        juce::Typeface::Ptr face;
        float em = 1.0f;
    };

    ~Impl()
    {
        for (auto& list : candidates)
            for (auto& candidate : list)
            {
                FcCharSetDestroy (candidate.characters);
                FcLangSetDestroy (candidate.languages);
            }
        if (config != nullptr)
            FcConfigDestroy (config);
    }

    // Returns the candidates for the style's weight, building the list on the first call. The
    // caller must hold lock, as faceFor does. A finished list is not changed in length again, so
    // references into it stay valid.
    std::vector<Candidate>& listFor (int style)
    {
        auto& list = candidates[(size_t)weightIndex (style)];
        if (listed[(size_t)weightIndex (style)])
            return list;
        // Set before any work, so a failure below leaves an empty list that is returned from then
        // on instead of being tried again.
        listed[(size_t)weightIndex (style)] = true;

        // Loading the configuration scans the installed fonts, which is slow, so it is tried once
        // for all four weights, even if it fails.
        if (config == nullptr && !configTried)
        {
            configTried = true;
            config = FcInitLoadConfigAndFonts();
        }
        if (config == nullptr)
            return list;

        // Every installed face in fontconfig's order of preference for a sans-serif face of this
        // weight (not trimmed: a face made for a script may come after one that covers it too).
        auto* pattern = FcPatternCreate();
        FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
        FcPatternAddInteger (pattern, FC_WEIGHT, fontconfigWeight (style));
        // FcFontSort expects a pattern that has been through both substitutions: the first applies
        // the configuration's rules, such as what "sans-serif" stands for, and the second fills in
        // the values still missing.
        FcConfigSubstitute (config, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);
        FcResult result = FcResultNoMatch;
        auto* sorted = FcFontSort (config, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy (pattern);
        if (sorted == nullptr)
            return list;

        for (int i = 0; i < sorted->nfont; ++i)
        {
            auto* font = sorted->fonts[i];
            FcBool outline = FcFalse, colour = FcFalse;
            FcCharSet* characters = nullptr;
            FcLangSet* languages = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            // JUCE draws outlines only: bitmap and colour (emoji) faces would draw nothing.
            if (FcPatternGetBool (font, FC_OUTLINE, 0, &outline) != FcResultMatch || outline == FcFalse ||
                (FcPatternGetBool (font, FC_COLOR, 0, &colour) == FcResultMatch && colour != FcFalse) ||
                FcPatternGetCharSet (font, FC_CHARSET, 0, &characters) != FcResultMatch ||
                FcPatternGetString (font, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            // Keeps 0, the first face in the file, when the pattern has no index.
            FcPatternGetInteger (font, FC_INDEX, 0, &index);
            FcPatternGetLangSet (font, FC_LANG, 0, &languages);

            Candidate candidate;
            // The sets and the file name read above belong to the pattern and go when sorted is
            // destroyed after the loop, so the candidate takes its own copies.
            candidate.characters = FcCharSetCopy (characters);
            // An empty set takes the place of missing languages, so faceFor can query the set
            // without a null check. Such a face is passed over in the language pass and can still
            // be chosen in the second one.
            candidate.languages = languages != nullptr ? FcLangSetCopy (languages) : FcLangSetCreate();
            candidate.file = juce::String::fromUTF8 (reinterpret_cast<const char*> (file));
            candidate.index = index;
            list.push_back (std::move (candidate));
        }
        FcFontSetDestroy (sorted);
        return list;
    }

    /** The candidate's face, loaded on first use; null when the file does not load. */
    juce::Typeface::Ptr load (Candidate& candidate)
    {
        if (!candidate.loaded)
        {
            // Marked before the attempt, so a file that does not open is not opened again for each
            // later character.
            candidate.loaded = true;
            auto face = std::make_unique<InstalledFace> (candidate.file, candidate.index);
            if (face->isValid())
            {
                candidate.em = face->getEm();
                // The reference-counted pointer takes over ownership. The same object is returned
                // on later calls, which lets slotFor recognise a face it already has.
                candidate.face = face.release();
            }
        }
        return candidate.face;
    }

    FcConfig* config = nullptr;
    bool configTried = false;
    // Both arrays are indexed by weightIndex, not by the style number itself.
    std::array<std::vector<Candidate>, 4> candidates;
    std::array<bool, 4> listed{};
    juce::CriticalSection lock;
};

SystemFaces::SystemFaces()
    : impl (std::make_unique<Impl>())
{
}

SystemFaces::~SystemFaces() = default;

juce::Typeface::Ptr SystemFaces::faceFor (juce::juce_wchar c, const char* language, int style, float& em)
{
    // Held for the whole search, including loading a file, because listFor and load change the
    // lists and the candidates.
    const juce::ScopedLock scope (impl->lock);
    auto& list = impl->listFor (style);

    // First the faces made for the script's language, then any face that has the character.
    for (const bool madeForLanguage : { true, false })
    {
        // Without a language the first pass has nothing to compare, so the search goes straight to
        // the second.
        if (madeForLanguage && language == nullptr)
            continue;

        // A candidate that claims the character but does not load is skipped and the search goes
        // on. The language test rejects only an entirely different language, so a face tagged
        // zh-cn is accepted for "zh".
        for (auto& candidate : list)
            if (FcCharSetHasChar (candidate.characters, (FcChar32)c) &&
                (!madeForLanguage ||
                 FcLangSetHasLang (candidate.languages, reinterpret_cast<const FcChar8*> (language)) !=
                     FcLangDifferentLang))
                if (auto face = impl->load (candidate))
                {
                    // Written only on success; when null is returned the caller's value is left as
                    // it was.
                    em = candidate.em;
                    return face;
                }
    }
    return nullptr;
}

//==============================================================================
namespace
{
    struct Script
    {
        // Both ends belong to the range.
        juce::juce_wchar first, last;
        const char* language;
    };

    // Scripts whose faces are usually made for one language.
    constexpr Script scripts[] = {
        { 0x0370, 0x03ff, "el" }, { 0x0400, 0x052f, "ru" }, { 0x0530, 0x058f, "hy" },
        { 0x0590, 0x05ff, "he" }, { 0x0600, 0x06ff, "ar" }, { 0x0750, 0x077f, "ar" },
        { 0x0900, 0x097f, "hi" }, { 0x0980, 0x09ff, "bn" }, { 0x0a00, 0x0a7f, "pa" },
        { 0x0a80, 0x0aff, "gu" }, { 0x0b80, 0x0bff, "ta" }, { 0x0c00, 0x0c7f, "te" },
        { 0x0c80, 0x0cff, "kn" }, { 0x0d00, 0x0d7f, "ml" }, { 0x0d80, 0x0dff, "si" },
        { 0x0e00, 0x0e7f, "th" }, { 0x0e80, 0x0eff, "lo" }, { 0x0f00, 0x0fff, "bo" },
        { 0x1000, 0x109f, "my" }, { 0x10a0, 0x10ff, "ka" }, { 0x1100, 0x11ff, "ko" },
        { 0x1200, 0x137f, "am" }, { 0x1780, 0x17ff, "km" }, { 0x3040, 0x30ff, "ja" },
        { 0x3130, 0x318f, "ko" }, { 0x31f0, 0x31ff, "ja" }, { 0xac00, 0xd7af, "ko" },
        { 0xff66, 0xff9f, "ja" },
    };

    // Han ideographs and the punctuation and forms around them, shared by Chinese, Japanese and
    // Korean: the text around them decides.
    constexpr Script han[] = {
        { 0x2e80, 0x2fdf, nullptr },   { 0x3000, 0x303f, nullptr }, { 0x3190, 0x31bf, nullptr },
        { 0x3200, 0x33ff, nullptr },   { 0x3400, 0x4dbf, nullptr }, { 0x4e00, 0x9fff, nullptr },
        { 0xf900, 0xfaff, nullptr },   { 0xfe30, 0xfe4f, nullptr }, { 0xff00, 0xff65, nullptr },
        { 0x20000, 0x3134f, nullptr },
    };

    // Returns the entry whose range holds c, or null. An entry from han has a null language, so
    // callers must test the returned pointer to learn whether c was found.
    template <size_t n>
    const Script* find (const Script (&table)[n], juce::juce_wchar c)
    {
        for (const auto& script : table)
            if (c >= script.first && c <= script.last)
                return &script;
        return nullptr;
    }

    /** Japanese when the text has kana, Korean when it has hangul, else Chinese. */
    const char* hanLanguage (const juce::String& text)
    {
        // The first kana or hangul character decides, and other scripts are passed over. A text of
        // two ideographs followed by U+306E gives "ja"; the same two ideographs alone give "zh".
        for (auto t = text.getCharPointer(); !t.isEmpty();)
            if (const auto* script = find (scripts, t.getAndAdvance()))
                if (std::strcmp (script->language, "ja") == 0 || std::strcmp (script->language, "ko") == 0)
                    return script->language;
        return "zh";
    }

    /** The languages of one text's characters; the text is read for Han at most once. */
    struct TextLanguages
    {
        // A reference, so the text must outlive this object; it is used within a single call.
        const juce::String& text;
        // Null means that the text has not been read yet. hanLanguage does not return null, so one
        // reading is enough.
        const char* hanText = nullptr;

        const char* of (juce::juce_wchar c)
        {
            // Scripts with a language of their own are settled without looking at the text.
            // Characters in neither table, such as Latin letters, get null and need no preference.
            if (const auto* script = find (scripts, c))
                return script->language;
            if (find (han, c) == nullptr)
                return nullptr;
            if (hanText == nullptr)
                hanText = hanLanguage (text);
            return hanText;
        }
    };
} // namespace

const char* scriptLanguage (juce::juce_wchar c, const juce::String& context)
{
    // The helper lives for this one call, so its saved answer is not reused: each call for a Han
    // character reads the context again.
    return TextLanguages{ context }.of (c);
}

//==============================================================================
namespace
{
    /** Glyph numbers: the embedded face's own (its character codes) for its glyphs, and for a
        stand-in face's glyph the character code with the face's slot (1, 2, ...) above it. */
    constexpr int slotShift = 21; // above the highest code point, 0x10ffff
    // Ten bits remain above the character code without touching the sign bit, which gives 1023
    // slots. The largest glyph number is then 0x7fffffff and still positive.
    constexpr int maxSlots = (1 << (31 - slotShift)) - 1;

    // Splits text into runs by slot, lets the face behind each slot lay out its own run and joins
    // the results. As an example of the numbering, U+3042 in slot 2 becomes (2 << 21) | 0x3042 =
    // 0x403042; shifting right by 21 gives back the slot and masking the low 21 bits gives back
    // the character.
    class TypefaceWithFallback : public juce::Typeface
    {
    public:
        // embeddedFace must not be null: the base class, which is initialised first, reads its
        // name and style before the pointer is moved into the member.
        TypefaceWithFallback (juce::Typeface::Ptr embeddedFace, Coverage embeddedCoverage, int uiStyle,
                              SystemFaces::Ptr faces)
            : juce::Typeface (embeddedFace->getName(), embeddedFace->getStyle())
            , embedded (std::move (embeddedFace))
            , coverage (std::move (embeddedCoverage))
            , style (uiStyle)
            , systemFaces (std::move (faces))
        {
        }

        float getAscent() const override { return embedded->getAscent(); }
        float getDescent() const override { return embedded->getDescent(); }
        float getHeightToPointsFactor() const override { return embedded->getHeightToPointsFactor(); }
        bool isHinted() const override { return embedded->isHinted(); }
        bool isSuitableForFont (const juce::Font& font) const override
        {
            return embedded->isSuitableForFont (font);
        }

        float getStringWidth (const juce::String& text) override
        {
            if (allEmbedded (text))
                return embedded->getStringWidth (text);

            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            getGlyphPositions (text, glyphs, offsets);
            // The offsets hold one entry more than the glyphs, so the last one is where the text
            // ends.
            return offsets.getLast();
        }

        void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                juce::Array<float>& xOffsets) override
        {
            if (allEmbedded (text))
            {
                embedded->getGlyphPositions (text, glyphs, xOffsets);
                return;
            }

            // Runs of characters drawn by one face; the embedded face's runs keep their kerning.
            TextLanguages languages{ text };
            // The starting position. From here on one offset is added per glyph, for its
            // right-hand edge; the shortcut above skips this because the embedded face fills the
            // arrays itself.
            xOffsets.add (0.0f);
            float x = 0.0f;
            auto t = text.getCharPointer();
            while (!t.isEmpty())
            {
                const auto runStart = t;
                const int slot = slotFor (*t, languages);
                int length = 0;
                // The first test repeats the lookup just made, so a run takes at least one
                // character and the outer loop moves forward.
                while (!t.isEmpty() && slotFor (*t, languages) == slot)
                {
                    t.getAndAdvance();
                    ++length;
                }

                // The length counts characters, not bytes, which matters for text outside ASCII.
                const juce::String run (runStart, (size_t)length);
                juce::Array<int> runGlyphs;
                juce::Array<float> runOffsets;
                // Shifting the slot up makes a glyph number with character 0, which standInOf
                // takes apart again; slot 0 gives null and so the embedded face.
                const auto* face = standInOf (slot << slotShift);
                (face == nullptr ? embedded : face->face)->getGlyphPositions (run, runGlyphs, runOffsets);
                const float scale = face == nullptr ? 1.0f : face->scale;

                for (int i = 0; i < runGlyphs.size(); ++i)
                {
                    glyphs.add (face == nullptr ? runGlyphs[i] : (slot << slotShift) | runGlyphs[i]);
                    xOffsets.add (x + scale * runOffsets[i + 1]);
                }
                x += scale * runOffsets[runGlyphs.size()];
            }
        }

        bool getOutlineForGlyph (int glyph, juce::Path& path) override
        {
            const auto* face = standInOf (glyph);
            if (face == nullptr)
                return embedded->getOutlineForGlyph (glyph, path);

            if (!face->face->getOutlineForGlyph (glyph & ((1 << slotShift) - 1), path))
                return false;
            // Scales about the origin, which lies on the baseline, so the glyph changes size
            // without leaving the line.
            path.applyTransform (juce::AffineTransform::scale (face->scale));
            return true;
        }

        juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform,
                                               float fontHeight) override
        {
            const auto* face = standInOf (glyph);
            if (face == nullptr)
                return embedded->getEdgeTableForGlyph (glyph, transform, fontHeight);

            // The face's scale goes before the caller's transform, so it resizes the glyph and not
            // its position on the page. The height is scaled too, to match the size really drawn.
            return face->face->getEdgeTableForGlyph (
                glyph & ((1 << slotShift) - 1),
                juce::AffineTransform::scale (face->scale).followedBy (transform), fontHeight * face->scale);
        }

    private:
        struct StandIn
        {
            juce::Typeface::Ptr face;
            float scale; // makes its em the embedded face's em
        };

        // True for empty text, and also when the missing characters have no installed face, since
        // those get slot 0 as well. It may load faces and fill the slot cache on the way.
        bool allEmbedded (const juce::String& text)
        {
            TextLanguages languages{ text };
            for (auto t = text.getCharPointer(); !t.isEmpty();)
                if (slotFor (t.getAndAdvance(), languages) != 0)
                    return false;
            return true;
        }

        /** 0 for the embedded face (its glyph or, when no installed face has the character,
            its box), else the slot of the installed face that draws c. */
        int slotFor (juce::juce_wchar c, TextLanguages& languages)
        {
            // Needs no lock, because coverage does not change after construction.
            if (coverage.has (c))
                return 0;

            const auto* language = languages.of (c);
            // The character fills the low 32 bits and up to four bytes of the language tag the
            // bits above. U+4E00 gives 0x616a00004e00 with "ja" and 0x687a00004e00 with "zh", so
            // one ideograph can have a different face in Japanese and in Chinese text.
            juce::uint64 key = (juce::uint64)c;
            for (int i = 0; language != nullptr && language[i] != 0 && i < 4; ++i)
                key |= (juce::uint64) (unsigned char)language[i] << (32 + 8 * i);
            // Stays held while faceFor takes the lock of SystemFaces. SystemFaces does not call
            // back into this class, so the two locks are taken in one order.
            const juce::ScopedLock scope (lock);
            if (const auto found = slots.find (key); found != slots.end())
                return found->second;

            // Stays 0 when no face is found or the slots are used up. That answer is cached too,
            // so the installed faces are not searched again for the same key.
            int slot = 0;
            float em = 1.0f;
            if (auto face = systemFaces->faceFor (c, language, style, em))
            {
                // One face usually serves many characters, so it is looked up by identity before a
                // new slot is spent on it.
                const auto same = std::find_if (standIns.begin(), standIns.end(),
                                                [&] (const StandIn& s) { return s.face == face; });
                if (same != standIns.end())
                    slot = (int)(same - standIns.begin()) + 1;
                else if ((int)standIns.size() < maxSlots)
                {
                    standIns.push_back ({ face, coverage.em / em });
                    slot = (int)standIns.size();
                }
            }

            // Text from files is anyone's: do not let an endless variety of characters grow this.
            if (slots.size() >= 4096)
                slots.clear();
            slots.emplace (key, slot);
            return slot;
        }

        // Returns null for the embedded face and for a slot that was not handed out. The pointer
        // outlives the lock because standIns only grows at its end, which does not move a deque's
        // elements, and its entries are not altered.
        const StandIn* standInOf (int glyph)
        {
            const int slot = glyph >> slotShift;
            if (slot <= 0)
                return nullptr;
            const juce::ScopedLock scope (lock);
            return slot <= (int)standIns.size() ? &standIns[(size_t)slot - 1] : nullptr;
        }

        const juce::Typeface::Ptr embedded;
        const Coverage coverage;
        const int style;
        const SystemFaces::Ptr systemFaces;

        // Guards slots and standIns; the members above it are const.
        juce::CriticalSection lock;
        std::unordered_map<juce::uint64, int> slots;
        std::deque<StandIn> standIns; // stays where it is while it grows: glyphs point into it

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypefaceWithFallback)
    };
} // namespace

juce::Typeface::Ptr createTypefaceWithFallback (juce::Typeface::Ptr embedded, const void* fontData,
                                                size_t fontDataSize, int style, SystemFaces::Ptr systemFaces)
{
    if (embedded == nullptr)
        return nullptr;
    // fontData must be the font that embedded was made from, or the coverage would not match what
    // that face can draw.
    return new TypefaceWithFallback (std::move (embedded), readCoverage (fontData, fontDataSize), style,
                                     std::move (systemFaces));
}
} // namespace talvex::ui::fonts
