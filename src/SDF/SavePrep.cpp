// The preparation of a document's objects before a save (mvn::SDF::DocImpl::PrepareForSave):
// catalog entries a changed file must not keep, TrueType programs replaced by subsets with
// tagged names, the toolkit's private catalog data dropped, and the Encrypt dictionary brought
// up to date.

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "Filters/Filter.h"
#include "Filters/FlateEncode.h"
#include "Platform/Random.h"
#include "SDF/DocImpl.h"
#include "SDF/FontSubsetter.h"
#include "SDF/Indirect.h"
#include "SDF/JBIG2Compress.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"
#include "SDF/SaveProgress.h"
#include "SDF/SecurityHandler.h"

namespace mvn {
namespace SDF {

namespace {

// The toolkit's private dictionary key, in the catalog and in fonts.
const char kPrivate[] = "__quintrel_private";

// Erases `key` from `dict` when it is there (an absent key changes nothing).
void EraseIfPresent(Obj* dict, const char* key)
{
    if (dict->IsContainer() && dict->Find(key) != dict->DictEnd()) {
        dict->Erase(key);
    }
}

// A value from 0 to 32767.
int Random15()
{
    std::uint8_t bytes[2];
    Platform::RandomBytes(bytes, sizeof bytes);
    return ((bytes[0] << 8) | bytes[1]) & 0x7FFF;
}

// Six capital letters and '+': the tag of a subset font's name.
std::string SubsetTag()
{
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        tag.push_back(static_cast<char>(static_cast<int>(Random15() / 32767.0 * 25 + 65)));
    }
    return tag + "+";
}

// The glyph numbers of a font's private "Subset" list; numbers outside 0..65535 are no glyph
// numbers and are dropped.
std::set<std::int32_t> GlyphSet(Obj* list)
{
    std::set<std::int32_t> glyphs;
    const std::size_t n = list->Size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t g = Common::TruncToInt32(list->GetAt(i)->GetNumber());
        if (g >= 0 && g <= 65535) {
            glyphs.insert(g);
        }
    }
    return glyphs;
}

// Replaces the TrueType program of font `font` (its descendant's for a Type0 font) by the subset
// of `glyphs`, and gives it a tagged name.
void SubsetFont(SDFDoc& doc, FontSubsetter& subsetter, Obj* font, std::set<std::int32_t> glyphs)
{
    Obj* descendant = font;
    Obj* subtype = font->Get("Subtype").Value();
    if (subtype->IsName() && std::strcmp(subtype->GetName(), "Type0") == 0) {
        descendant = font->Get("DescendantFonts").Value()->GetAt(0);
    }
    Obj* descriptor = descendant->FindObj("FontDescriptor");
    Obj* program = descriptor ? descriptor->FindObj("FontFile2") : nullptr;
    if (!program) {
        return;
    }
    // The program as the subsetter reads it: decoded (a program stored compressed would not
    // parse), starting where the filter stands.
    std::unique_ptr<Filters::Filter> input(program->GetDecodedStream());
    const std::int32_t base =
        input->CanSeek() ? static_cast<std::int32_t>(input->Tell()) : std::int32_t(0);
    std::uint32_t size = 0;
    const std::uint8_t* bytes =
        subsetter.CreateSubset(size, input.release(), std::move(glyphs), base, true);
    Obj* subset = doc.CreateIndirectStream(bytes, size, new Filters::FlateEncode(nullptr));
    subset->PutNumber("Length1", size);
    descriptor->Put("FontFile2", subset);

    const std::string name = SubsetTag() + font->Get("BaseFont").Value()->GetName();
    font->PutName("BaseFont", name.c_str());
    if (descendant != font) {
        descendant->PutName("BaseFont", name.c_str());
    }
    descriptor->PutName("FontName", name.c_str());
}

}  // namespace

Obj* DocImpl::PrepareForSave(SaveProgress* progress)
{
    // Images queued for JBIG2 re-encoding are replaced first, so that what follows sees the
    // new streams.
    Filters::JBIG2::JBIG2Compress(*mp_owner);
    Obj* catalog = GetTrailer()->FindObj("Root");
    if (catalog && catalog->IsDict()) {
        if (Obj* prefs = catalog->FindObj("ViewerPreferences")) {
            EraseIfPresent(prefs, "Rights");
        }
        EraseIfPresent(catalog, "Perm");
        Obj* priv = catalog->FindObj(kPrivate);
        if (priv && priv->IsDict()) {
            Obj* list = priv->FindObj("Subset");
            if (list && list->IsArray()) {
                std::unique_ptr<FontSubsetter> subsetter = FontSubsetter::Create();
                const std::size_t n = list->Size();
                for (std::size_t i = 0; i < n; ++i) {
                    Obj* font = list->GetAt(i);
                    Obj* font_priv = font->FindObj(kPrivate);
                    if (!font_priv) {
                        continue;
                    }
                    Obj* glyphs = font_priv->FindObj("Subset");
                    if (subsetter) {
                        SubsetFont(*mp_owner, *subsetter, font,
                                   glyphs && glyphs->IsArray() ? GlyphSet(glyphs)
                                                               : std::set<std::int32_t>());
                    }
                    EraseIfPresent(font, kPrivate);
                }
            }
        }
        EraseIfPresent(catalog, kPrivate);
    }

    Obj* encrypt = nullptr;
    if (mp_sec_handler) {
        encrypt = mp_sec_handler->CreateEncryptDict(mp_owner);
    } else {
        EraseIfPresent(GetTrailer()->Resolve(), "Encrypt");
    }
    if (progress) {
        progress->SetRange(0, static_cast<int>(m_xref.size()));
        progress->SetFlag(1);
    }
    return encrypt;
}

}  // namespace SDF
}  // namespace mvn
