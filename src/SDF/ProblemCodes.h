#pragma once
// Every code of a document's problem log, one line each. A code names a finding that does not
// stop reading; one code may name several findings. Codes are recorded through the document's
// `ProblemLog` (reached from any object by `ProblemLogOf`), only when the document collects
// problems.

namespace mvn::SDF {

enum ProblemCode : int {
    // Object layer.
    e_needs_repair = 11,          // damaged cross-reference data, a keyword refused inside an
                                  // array or dictionary or passed over inside a dictionary, a
                                  // newest section whose entry 0 is not free, a loop in the
                                  // outline
    e_content_operands = 12,      // content: bad or missing operands, malformed operator tokens,
                                  // Contents entries that are not streams, operators inside
                                  // arrays or dictionaries, dropped q beyond the depth bound,
                                  // inline images that cannot be read
    e_from_object_stream = 14,    // an object was loaded from an object stream
    e_xref_stream = 15,           // the newest cross-reference section is a stream
    e_header_position = 121,      // no header in the first 1024 bytes, or not at byte 0
    e_header_comment = 122,       // no binary comment line after the header
    e_header_strict = 123,        // the header is not "%PDF-1.<0-7>" as the standard writes it
    e_trailer_id = 131,           // the newest trailer has no ID of two strings
    e_file_end = 133,             // bytes after startxref's "%%EOF"
    e_id_mismatch = 134,          // trailer IDs of the sections differ
    e_subsection_space = 141,     // classic table: spacing of a subsection header
    e_xref_eol = 142,             // classic table: line ends of an entry
    e_odd_hex_digits = 161,       // a hexadecimal string with an odd number of digits
    e_stream_eol = 171,           // "stream" not followed by a line end
    e_header_number_space = 181,  // object header: number not followed by one space
    e_header_generation_space = 182,  // object header: generation not followed by one space
    e_header_line_start = 183,        // object header not at the start of a line
    e_endobj_line_start = 184,        // "endobj" not at the start of a line
    e_obj_eol = 185,                  // "obj" not followed by a line end
    e_endobj_eol = 186,               // "endobj" not followed by a line end
    e_aes_partial_block = 201,        // AES data that does not end on a block boundary
    e_aes_bad_padding = 202,          // AES data whose padding is invalid
    e_array_too_long = 1121,          // more than 8191 array elements
    e_dict_too_long = 1122,           // more than 8190 dictionary entries
    e_name_or_integer = 1123,         // a name above 127 bytes or an integer beyond 32 bits
    e_nesting_too_deep = 1124,        // containers nested beyond Limits::kMaxNesting

    // Colour.
    e_bad_profile = 232,     // an unusable ICC profile, or a version above 2
    e_wrong_channels = 233,  // an ICC profile whose channel count differs from N

    // Content.
    e_do_no_element = 271,         // a Do that yields no element
    e_inline_lzw = 1101,           // an inline image with the LZW filter
    e_inline_filter = 1103,        // an inline image with a filter inline images may not use
    e_unknown_operator = 2101,     // an operator the reader does not know
    e_unknown_blend_mode = 21021,  // a blend-mode name that maps to no mode

    // Fonts.
    e_font_program_load = 321,    // a font program that could not be loaded
    e_font_program_kind = 341,    // a program whose kind does not match the font, or none
    e_glyph_not_installed = 351,  // a character of a font without a program that no installed
                                  // face shows (drawn as the substitute's missing glyph)
};

}  // namespace mvn::SDF
