#include "PDF/FieldFont.h"

#include <cstring>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/FontUtil.h"
#include "Common/UString.h"
#include "PDF/DAParser.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontRegistry.h"
#include "PDF/Font/SystemFontFace.h"
#include "PDF/Font/Type0Font.h"
#include "Platform/FileSystem.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

bool IsSfnt(const std::vector<std::uint8_t>& data)
{
    if (data.size() < 12) return false;
    static const std::uint8_t kVersions[][4] = {
        {0, 1, 0, 0}, {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}, {'t', 't', 'c', 'f'}};
    for (const auto& v : kVersions) {
        if (std::memcmp(data.data(), v, 4) == 0) return true;
    }
    return false;
}

// The registered file for a styled name, as a new composite font.
bool FromRegistry(SDF::SDFDoc& doc, const std::string& styled, Font& font)
{
    UString path;
    std::int32_t index = 0;
    if (!FontRegistry::FindFont(styled, path, index)) return false;
    // The face index is not used: a collection file gives its first font.
    font = Font::CreateCIDTrueTypeFont(doc, path);
    return true;
}

}  // namespace

Font FindOrCreateFieldFont(SDF::SDFDoc& doc, const Font& field_font)
{
    FontImpl& impl = *field_font.GetImpl();
    bool bold = impl.IsForceBold();
    bool italic = impl.IsItalic();
    std::string name = impl.GetName(), style;
    FontRegistry::NormalizeName(name, style, bold, italic);
    if (bold || italic) name += bold ? (italic ? "-BoldItalic" : "-Bold") : "-Italic";
    Font font;
    if (FromRegistry(doc, name, font)) return font;

    if (SDF::Obj* descriptor = impl.GetDescriptor()) {
        SDF::Obj* family = descriptor->FindObj("FontFamily");
        std::string text;
        if (family && family->IsName()) {
            text = family->GetName();
        } else if (family && family->IsString()) {
            UString u;
            family->GetAsPDFText(u);
            text = u.ConvertToUtf8();
        }
        if (!text.empty()) {
            FontRegistry::MakeStyledName(text);
            if (FromRegistry(doc, text, font)) return font;
        }
    }

    FontSubst::LogFont description;
    int alternative_charset = 0;
    if (!FontSubst::MakeLogFont(impl, description, alternative_charset)) return Font();
    // The face name in UTF-8 and the style asked for key the document's private fonts: faces
    // whose names differ only beyond ASCII stay apart, and so do the styles of one family.
    std::string key =
        UString(description.face_name.data(), description.face_name.size()).ConvertToUtf8();
    const bool heavy = description.weight >= 600;
    if (heavy || description.italic)
        key += heavy ? (description.italic ? ",BoldItalic" : ",Bold") : ",Italic";
    if (SDF::Obj* kept = doc.GetPrivateFont(key.c_str())) return Font(kept);
    font = CreateSystemFont(doc, description);
    doc.PutPrivateFont(key.c_str(), font.GetSDFObj());
    return font;
}

Font StandardFieldFont(SDF::SDFDoc& doc, const std::string& name, bool text)
{
    Font::StandardType1Font type = StandardFontOfDAName(name);
    if (type == Font::e_null || (text && (type == Font::e_symbol || type == Font::e_zapf_dingbats)))
        type = Font::e_helvetica;
    // A key no face name takes.
    const std::string key = "Standard font " + std::to_string(static_cast<int>(type));
    if (SDF::Obj* kept = doc.GetPrivateFont(key.c_str())) return Font(kept);
    Font font = Font::Create(doc, type);
    doc.PutPrivateFont(key.c_str(), font.GetSDFObj());
    return font;
}

Font CreateSystemFont(SDF::SDFDoc& doc, const FontSubst::LogFont& description)
{
    return Font::Adopt(CreateTrueTypeFontHelper(doc, description));
}

std::unique_ptr<FontImpl> CreateTrueTypeFontHelper(SDF::SDFDoc& doc,
                                                   const FontSubst::LogFont& description)
{
    std::unique_ptr<Fnt::SystemFontFace> system = Fnt::SystemFontFace::Create(description);
    MVN_ASSERT(system, "mvn::PDF::CreateTrueTypeFontHelper", "Failed to create GDI font.");
    const char* error_msg = nullptr;
    std::unique_ptr<FontImpl> font;
    // The font's data: its file, or for a collection the chosen face cut out of it.
    std::vector<std::uint8_t> data;
    Platform::ReadRegularFile(system->GetSystemFace().file, UINT64_MAX, data);
    if (data.empty()) {
        error_msg =
            "Failed to extract GDI font data.  SelectObject or initial GetFontData call for "
            "buffer size failed.";
    } else if (!IsSfnt(data)) {
        error_msg =
            "Failed to extract GDI font data.  GetFontData call failed, possibly not a "
            "TrueType font.";
    }
    if (!error_msg && std::memcmp(data.data(), "ttcf", 4) == 0) {
        try {
            std::vector<std::uint8_t> face;
            Common::FontUtil::ExtractTtfFromTtc(data.data(), data.size(), face,
                                                std::uint32_t(system->GetSystemFace().index));
            data.swap(face);
        } catch (const Common::Exception&) {
            error_msg = "Failed to extract GDI font data from TrueType Collection.";
        }
    }
    if (!error_msg) {
        try {
            font = Fnt::Type0Font::CreateCIDTrueTypeFont(doc, data.data(), data.size());
        } catch (const Common::Exception&) {
            error_msg = "Failed to embed the font. Possible font licensing restriction.";
        }
    }
    system.reset();
    if (error_msg) {
        // clang-format off
        MVN_ASSERT(!error_msg, "mvn::PDF::CreateTrueTypeFontHelper", error_msg);
        // clang-format on
    }
    return font;
}

}  // namespace PDF
}  // namespace mvn
