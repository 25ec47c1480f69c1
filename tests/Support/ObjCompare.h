#pragma once
// Comparing the objects of two documents by value, for round trips through a save: numbers,
// names, strings and containers by value, references by object number, streams by their
// dictionaries (Length aside) and their decoded data.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Stream.h"

namespace mvn::test {

namespace detail {

// The decoded data of a stream; the raw data (decrypted) when it cannot be decoded.
inline std::vector<std::uint8_t> StreamBytes(SDF::Obj* stream)
{
    std::vector<std::uint8_t> out;
    try {
        std::unique_ptr<Filters::Filter> f(stream->GetDecodedStream());
        Filters::FilterReader reader(*f);
        reader.ReadAll(out);
        return out;
    } catch (const Common::Exception&) {
    }
    out.clear();
    try {
        std::unique_ptr<Filters::Filter> f(stream->GetRawStream(true));
        Filters::FilterReader reader(*f);
        reader.ReadAll(out);
    } catch (const Common::Exception&) {
        out.assign({'?'});
    }
    return out;
}

// Reals are written with six significant digits (integers up to 2^51 exactly), and magnitudes
// below 1e-38 as 0.
inline bool SameNumber(double a, double b)
{
    if (a == b || (std::isnan(a) && std::isnan(b))) return true;
    return std::fabs(a - b) <= 1e-5 * std::fabs(a) + 1e-37;
}

}  // namespace detail

// Whether a and b have the same value; `why` receives the first difference.
inline bool SameValue(SDF::Obj* a, SDF::Obj* b, std::string& why)
{
    // A reference to a free object is the null object (it is read back as one).
    auto is_null = [](SDF::Obj* o) {
        return o->IsIndirect() ? o->IsFree() && o->GetObjNum() != 0
                               : o->GetType() == SDF::Obj::e_null;
    };
    if (is_null(a) || is_null(b)) {
        if (is_null(a) != is_null(b)) {
            why = "null and not null";
            return false;
        }
        return true;
    }
    if (a->IsIndirect() || b->IsIndirect()) {
        if (!a->IsIndirect() || !b->IsIndirect() || a->GetObjNum() != b->GetObjNum()) {
            auto text = [](SDF::Obj* o) {
                return o->IsIndirect() ? std::to_string(o->GetObjNum()) + " R"
                                       : "type " + std::to_string(o->GetType());
            };
            why = "references differ: " + text(a) + " and " + text(b);
            return false;
        }
        return true;
    }
    if (a->GetType() != b->GetType()) {
        why = "types " + std::to_string(a->GetType()) + " and " + std::to_string(b->GetType());
        return false;
    }
    switch (a->GetType()) {
    case SDF::Obj::e_null: return true;
    case SDF::Obj::e_bool:
        if (a->GetBool() != b->GetBool()) why = "booleans differ";
        return a->GetBool() == b->GetBool();
    case SDF::Obj::e_number:
        if (!detail::SameNumber(a->GetNumber(), b->GetNumber())) {
            why = "numbers " + std::to_string(a->GetNumber()) + " and " +
                  std::to_string(b->GetNumber());
            return false;
        }
        return true;
    case SDF::Obj::e_name:
        if (std::strcmp(a->GetName(), b->GetName()) != 0) why = "names differ";
        return std::strcmp(a->GetName(), b->GetName()) == 0;
    case SDF::Obj::e_string:
        if (a->Size() != b->Size() || std::memcmp(a->GetBuffer(), b->GetBuffer(), a->Size())) {
            why = "strings differ";
            return false;
        }
        return true;
    case SDF::Obj::e_array:
        if (a->Size() != b->Size()) {
            why = "array sizes differ";
            return false;
        }
        for (std::size_t i = 0; i < a->Size(); ++i) {
            if (!SameValue(a->GetAt(i), b->GetAt(i), why)) {
                why = "[" + std::to_string(i) + "] " + why;
                return false;
            }
        }
        return true;
    case SDF::Obj::e_dict:
    case SDF::Obj::e_stream: {
        const bool stream = a->GetType() == SDF::Obj::e_stream;
        auto ia = a->DictBegin();
        auto ib = b->DictBegin();
        for (;;) {
            // The Length of a stream follows its data and its encryption.
            while (stream && ia != a->DictEnd() && !std::strcmp(ia->first->GetName(), "Length"))
                ++ia;
            while (stream && ib != b->DictEnd() && !std::strcmp(ib->first->GetName(), "Length"))
                ++ib;
            if (ia == a->DictEnd() || ib == b->DictEnd()) {
                break;
            }
            if (std::strcmp(ia->first->GetName(), ib->first->GetName()) != 0) {
                why =
                    std::string("keys /") + ia->first->GetName() + " and /" + ib->first->GetName();
                return false;
            }
            if (!SameValue(ia->second, ib->second, why)) {
                why = std::string("/") + ia->first->GetName() + " " + why;
                return false;
            }
            ++ia;
            ++ib;
        }
        if (ia != a->DictEnd() || ib != b->DictEnd()) {
            why = "dictionary sizes differ";
            return false;
        }
        if (stream && detail::StreamBytes(a) != detail::StreamBytes(b)) {
            why = "stream data differ";
            return false;
        }
        return true;
    }
    }
    return true;
}

// Whether an object is one that a save writes anew in another form: an object stream or a
// cross-reference stream read from the input.
inline bool IsStructural(SDF::Obj* obj)
{
    if (!obj->IsStream()) return false;
    SDF::Obj* type = obj->FindObj("Type");
    return type && type->IsName() &&
           (!std::strcmp(type->GetName(), "ObjStm") || !std::strcmp(type->GetName(), "XRef"));
}

// Compares every object of `src` that loads (structural streams aside) with the object of the
// same number in `out`. Returns "" when all match, else the first difference.
inline std::string CompareDocuments(SDF::SDFDoc& src, SDF::SDFDoc& out)
{
    for (std::size_t n = 1; n < src.XRefSize(); ++n) {
        SDF::Obj* e = src.GetObj(static_cast<std::uint32_t>(n));
        if (e->GetObjNum() != n || e->IsFree()) {
            continue;
        }
        SDF::Obj* a = nullptr;
        try {
            a = static_cast<SDF::Indirect*>(e)->Load();
        } catch (const Common::Exception&) {
            continue;
        }
        if (IsStructural(a)) {
            continue;
        }
        const std::string where = "object " + std::to_string(n) + ": ";
        if (n >= out.XRefSize()) {
            return where + "missing";
        }
        SDF::Obj* f = out.GetObj(static_cast<std::uint32_t>(n));
        if (f->GetObjNum() != n || f->IsFree()) {
            return where + "free in the output";
        }
        SDF::Obj* b = nullptr;
        try {
            b = static_cast<SDF::Indirect*>(f)->Load();
        } catch (const Common::Exception& ex) {
            return where + "does not load: " + ex.GetMessage();
        }
        std::string why;
        if (!SameValue(a, b, why)) {
            return where + why;
        }
    }
    return "";
}

}  // namespace mvn::test
