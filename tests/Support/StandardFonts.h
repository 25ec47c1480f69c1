#pragma once
// The standard fonts as a program that draws text sets them up: the built-in resource document
// (their programs) and their width tables, once per process.

#include "PDF/Font/Base14.h"
#include "PDF/Quintrel.h"

namespace mvn::test {

inline void UseStandardFonts()
{
    static const bool loaded = [] {
        Quintrel::LoadResourceDoc();
        PDF::Fnt::InitBase14Metrics();
        return true;
    }();
    (void)loaded;
}

}  // namespace mvn::test
