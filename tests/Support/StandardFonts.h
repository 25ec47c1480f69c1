#pragma once
// The standard fonts as a program that draws text sets them up: the built-in resource document
// (their programs) and their width tables, set up again after a test that stopped the toolkit
// (which drops both).

#include "PDF/Font/Base14.h"
#include "PDF/Quintrel.h"

namespace mvn::test {

inline void UseStandardFonts()
{
    if (!Quintrel::GetResourceDoc()) Quintrel::LoadResourceDoc();
    PDF::Fnt::InitBase14Metrics();
}

}  // namespace mvn::test
