#include "Platform/SystemFonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include "Common/Limits.h"
#include "Common/UString.h"

#if defined(__SANITIZE_ADDRESS__)
#define MVN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MVN_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef MVN_ADDRESS_SANITIZER
// fontconfig loses a few hundred bytes while it parses some system configurations (once per
// configuration loaded). The library has no frame pointers, so its leaks are known by the
// library alone; every fontconfig object the toolkit makes is owned by a deleter.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace mvn {
namespace Platform {

namespace {

// fontconfig's state for the toolkit: its own configuration (not fontconfig's global one, so
// that reloading never pulls it from under another library) and the lists read from it.
struct State {
    std::mutex mutex;
    FcConfig* config = nullptr;
    std::map<int, std::shared_ptr<const std::vector<SystemFace>>> lists;
    // What a ranking depends on: family, weight, slant, pitch, character set, generic family.
    using RankingKey = std::tuple<std::u16string, int, bool, bool, int, int>;
    std::map<RankingKey, std::shared_ptr<const SystemFaceRanking>> rankings;
};

State& GetState()
{
    static State state;
    return state;
}

// Under the state's mutex.
FcConfig* Config(State& state)
{
    if (!state.config) state.config = FcInitLoadConfigAndFonts();
    return state.config;
}

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct CharSetDeleter {
    void operator()(FcCharSet* s) const { FcCharSetDestroy(s); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

std::u16string FromUtf8(const FcChar8* text)
{
    if (!text) return {};
    UString s(reinterpret_cast<const char*>(text), UString::e_utf8_bytes);
    return std::u16string(s.GetBuffer(), s.GetLength());
}

std::string ToUtf8(const std::u16string& text)
{
    return UString(text.data(), text.size()).ConvertToUtf8();
}

// The language a character set stands for, or null.
const char* LanguageOf(int charset)
{
    switch (charset) {
    case e_charset_japanese: return "ja";
    case e_charset_korean: return "ko";
    case e_charset_chinese_simplified: return "zh-cn";
    case e_charset_chinese_traditional: return "zh-tw";
    default: return nullptr;
    }
}

bool IsKnownCharset(int charset)
{
    return charset == e_charset_ansi || charset == e_charset_symbol || LanguageOf(charset);
}

bool Covers(FcPattern* p, int charset)
{
    if (charset == e_charset_ansi) return true;
    if (charset == e_charset_symbol) {
        FcBool symbol = FcFalse;
        return FcPatternGetBool(p, FC_SYMBOL, 0, &symbol) == FcResultMatch && symbol;
    }
    const char* lang = LanguageOf(charset);
    FcLangSet* langs = nullptr;
    if (!lang || FcPatternGetLangSet(p, FC_LANG, 0, &langs) != FcResultMatch) return false;
    return FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) != FcLangDifferentLang;
}

// A face from a listed or matched pattern; false for faces that are not listed (bitmap faces,
// named instances of variable fonts, patterns without a file).
bool ReadFace(FcPattern* p, SystemFace& face)
{
    FcBool outline = FcFalse;
    if (FcPatternGetBool(p, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) return false;
    FcChar8* text = nullptr;
    if (FcPatternGetString(p, FC_FILE, 0, &text) != FcResultMatch) return false;
    face.file = reinterpret_cast<const char*>(text);
    int index = 0;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    // The high 16 bits number the named instances of a variable font.
    if (index >> 16) return false;
    face.index = index & 0xFFFF;
    face.family =
        FcPatternGetString(p, FC_FAMILY, 0, &text) == FcResultMatch ? FromUtf8(text) : u"";
    face.style = FcPatternGetString(p, FC_STYLE, 0, &text) == FcResultMatch ? FromUtf8(text) : u"";
    face.full_name =
        FcPatternGetString(p, FC_FULLNAME, 0, &text) == FcResultMatch ? FromUtf8(text) : u"";
    double weight = FC_WEIGHT_REGULAR;
    FcPatternGetDouble(p, FC_WEIGHT, 0, &weight);
    face.weight = std::clamp(FcWeightToOpenType(int(weight)), 1, 1000);
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    face.italic = slant != FC_SLANT_ROMAN;
    int spacing = FC_PROPORTIONAL;
    face.fixed_pitch =
        FcPatternGetInteger(p, FC_SPACING, 0, &spacing) == FcResultMatch && spacing >= FC_MONO;
    return true;
}

std::shared_ptr<const std::vector<SystemFace>> ReadList(FcConfig* config, int charset)
{
    auto faces = std::make_shared<std::vector<SystemFace>>();
    if (!config || !IsKnownCharset(charset)) return faces;
    PatternPtr pattern(FcPatternCreate());
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                         FC_SPACING, FC_SYMBOL, FC_LANG, FC_OUTLINE, nullptr));
    std::unique_ptr<FcFontSet, FontSetDeleter> set(
        FcFontList(config, pattern.get(), objects.get()));
    if (!set) return faces;
    for (int i = 0; i < set->nfont; ++i) {
        SystemFace face;
        if (!Covers(set->fonts[i], charset) || !ReadFace(set->fonts[i], face)) continue;
        face.charset = charset;
        faces->push_back(std::move(face));
    }
    std::sort(faces->begin(), faces->end(), [](const SystemFace& a, const SystemFace& b) {
        return std::tie(a.family, a.weight, a.italic, a.style, a.file, a.index) <
               std::tie(b.family, b.weight, b.italic, b.style, b.file, b.index);
    });
    return faces;
}

// The pattern of a request after the configuration's substitutions and the defaults; null
// when the substitution fails. The coverage characters join it when `with_coverage` is set.
PatternPtr RequestPattern(FcConfig* config, const FontRequest& request, bool with_coverage)
{
    PatternPtr pattern(FcPatternCreate());
    FcPattern* p = pattern.get();
    if (!request.family.empty()) {
        const std::string family = ToUtf8(request.family);
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    }
    // The generic family ranks after the family asked for (and its aliases). A request without
    // a language names the generic family's standard face instead (the face documents expect
    // for an unknown face of that kind, as other systems map it): fontconfig then prefers its
    // metric-compatible faces, and falls back to the generic family it classes that face in.
    static const char* const kGeneric[] = {nullptr, "serif", "sans-serif", "monospace"};
    static const char* const kStandard[] = {nullptr, "Times New Roman", "Arial", "Courier New"};
    if (request.generic > e_generic_none && request.generic <= e_generic_mono) {
        const bool standard = !LanguageOf(request.charset) && request.charset != e_charset_symbol;
        const char* name = standard ? kStandard[request.generic] : kGeneric[request.generic];
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
    }
    FcPatternAddDouble(p, FC_WEIGHT,
                       FcWeightFromOpenTypeDouble(std::clamp(request.weight, 1, 1000)));
    FcPatternAddInteger(p, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (request.fixed_pitch) FcPatternAddInteger(p, FC_SPACING, FC_MONO);
    if (const char* lang = LanguageOf(request.charset)) {
        FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    }
    if (request.charset == e_charset_symbol) FcPatternAddBool(p, FC_SYMBOL, FcTrue);
    if (with_coverage && !request.coverage.empty()) {
        std::unique_ptr<FcCharSet, CharSetDeleter> chars(FcCharSetCreate());
        for (const char32_t c : request.coverage) FcCharSetAddChar(chars.get(), FcChar32(c));
        FcPatternAddCharSet(p, FC_CHARSET, chars.get());
    }
    FcPatternAddBool(p, FC_OUTLINE, FcTrue);
    if (!FcConfigSubstitute(config, p, FcMatchPattern)) return nullptr;
    FcDefaultSubstitute(p);
    return pattern;
}

}  // namespace

std::shared_ptr<const std::vector<SystemFace>> ListSystemFaces(int charset)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto& list = state.lists[charset];
    if (!list) list = ReadList(Config(state), charset);
    return list;
}

std::optional<SystemFace> MatchSystemFace(const FontRequest& request)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    FcConfig* config = Config(state);
    if (!config) return std::nullopt;
    PatternPtr pattern = RequestPattern(config, request, true);
    if (!pattern) return std::nullopt;
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(config, pattern.get(), &result));
    SystemFace face;
    if (!match || result != FcResultMatch) return std::nullopt;
    if (!request.coverage.empty()) {
        FcCharSet* chars = nullptr;
        if (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &chars) != FcResultMatch)
            return std::nullopt;
        for (const char32_t c : request.coverage) {
            if (!FcCharSetHasChar(chars, FcChar32(c))) return std::nullopt;
        }
    }
    // A match may be a named instance of a variable font; its file and face still serve.
    int index = 0;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    FcPatternDel(match.get(), FC_INDEX);
    FcPatternAddInteger(match.get(), FC_INDEX, index & 0xFFFF);
    if (!ReadFace(match.get(), face)) return std::nullopt;
    face.charset = Covers(match.get(), request.charset) ? request.charset : e_charset_ansi;
    return face;
}

// The sorted font set and, for each listed face in it, its pattern and the characters it shows.
// The set holds its patterns (and the caches they live in) for as long as it lives.
struct SystemFaceRanking::Sorted {
    std::unique_ptr<FcFontSet, FontSetDeleter> set;
    std::vector<std::pair<FcPattern*, const FcCharSet*>> faces;
};

SystemFaceRanking::SystemFaceRanking(std::unique_ptr<Sorted> sorted) : mp_sorted(std::move(sorted))
{
}

SystemFaceRanking::~SystemFaceRanking() = default;

std::size_t SystemFaceRanking::GetSize() const { return mp_sorted->faces.size(); }

std::optional<SystemFace> SystemFaceRanking::FindCovering(char32_t character) const
{
    return FindCovering(character, [](const SystemFace&) { return true; });
}

std::optional<SystemFace> SystemFaceRanking::FindCovering(
    char32_t character, const std::function<bool(const SystemFace&)>& accept) const
{
    for (const auto& [pattern, chars] : mp_sorted->faces) {
        if (!FcCharSetHasChar(chars, FcChar32(character))) continue;
        SystemFace face;
        if (ReadFace(pattern, face) && accept(face)) return face;
    }
    return std::nullopt;
}

std::shared_ptr<const SystemFaceRanking> RankSystemFaces(const FontRequest& request)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    const State::RankingKey key{request.family,      request.weight,  request.italic,
                                request.fixed_pitch, request.charset, request.generic};
    if (const auto it = state.rankings.find(key); it != state.rankings.end()) return it->second;
    // Rankings in use stay alive with their holders.
    if (state.rankings.size() >= Limits::kMaxSystemFaceRankings) state.rankings.clear();
    auto& ranking = state.rankings[key];
    auto sorted = std::make_unique<SystemFaceRanking::Sorted>();
    FcConfig* config = Config(state);
    PatternPtr pattern = config ? RequestPattern(config, request, false) : nullptr;
    FcResult result = FcResultNoMatch;
    if (pattern) sorted->set.reset(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
    for (int i = 0; sorted->set && i < sorted->set->nfont; ++i) {
        FcPattern* p = sorted->set->fonts[i];
        FcCharSet* chars = nullptr;
        SystemFace face;
        if (FcPatternGetCharSet(p, FC_CHARSET, 0, &chars) != FcResultMatch || !ReadFace(p, face))
            continue;
        sorted->faces.emplace_back(p, chars);
    }
    ranking.reset(new SystemFaceRanking(std::move(sorted)));
    return ranking;
}

void ReloadSystemFonts()
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.lists.clear();
    state.rankings.clear();
    if (state.config) FcConfigDestroy(state.config);
    state.config = nullptr;
}

}  // namespace Platform
}  // namespace mvn
