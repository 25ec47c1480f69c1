#pragma once
// The base encodings of simple fonts and the built-in encodings of Symbol and ZapfDingbats:
// 256 glyph names each (null where a code has none), as PDF defines them.

namespace mvn::PDF::Fnt {

extern const char* const k_standard_encoding[256];
extern const char* const k_win_ansi_encoding[256];
extern const char* const k_mac_roman_encoding[256];
extern const char* const k_mac_expert_encoding[256];
extern const char* const k_symbol_encoding[256];
extern const char* const k_zapf_dingbats_encoding[256];

}  // namespace mvn::PDF::Fnt
