#pragma once
// JPEG 2000 data made in memory for the tests: lossless codestreams encoded by OpenJPEG from
// samples the test gives, and JP2 files put together around them with the header boxes a case
// needs (a palette and its component mapping, channel definitions).

#include <openjpeg.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace mvn::test {

namespace jp2_detail {

// Where the encoder writes: a growing buffer it may also seek in.
struct Sink {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
};

inline OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T n, void* user)
{
    Sink& s = *static_cast<Sink*>(user);
    if (s.bytes.size() < s.pos + n) s.bytes.resize(s.pos + n);
    std::memcpy(s.bytes.data() + s.pos, buffer, n);
    s.pos += n;
    return n;
}

inline OPJ_OFF_T Skip(OPJ_OFF_T n, void* user)
{
    Sink& s = *static_cast<Sink*>(user);
    s.pos = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(s.pos) + n);
    return n;
}

inline OPJ_BOOL Seek(OPJ_OFF_T to, void* user)
{
    static_cast<Sink*>(user)->pos = static_cast<std::size_t>(to);
    return OPJ_TRUE;
}

inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

inline void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

}  // namespace jp2_detail

// A lossless codestream of w x h pixels with `components` unsigned components of `bits`
// precision; `samples` holds each pixel's components in turn, row after row. Empty when the
// encoder refuses.
inline std::vector<std::uint8_t> EncodeCodestream(std::uint32_t w, std::uint32_t h, int components,
                                                  int bits, const std::vector<int>& samples)
{
    std::vector<opj_image_cmptparm_t> parms(static_cast<std::size_t>(components));
    for (opj_image_cmptparm_t& p : parms) {
        std::memset(&p, 0, sizeof p);
        p.dx = p.dy = 1;
        p.w = w;
        p.h = h;
        p.prec = static_cast<OPJ_UINT32>(bits);
    }
    std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(
        opj_image_create(static_cast<OPJ_UINT32>(components), parms.data(),
                         components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY),
        opj_image_destroy);
    if (!image) return {};
    image->x1 = w;
    image->y1 = h;
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
        for (std::size_t c = 0; c < parms.size(); ++c)
            image->comps[c].data[i] = samples[i * parms.size() + c];

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.numresolution = 1;  // no wavelet levels: any size encodes
    params.tcp_numlayers = 1;
    params.tcp_rates[0] = 0;  // lossless
    params.cp_disto_alloc = 1;
    params.tcp_mct = components >= 3 ? 1 : 0;

    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_compress(OPJ_CODEC_J2K),
                                                               opj_destroy_codec);
    if (!codec || !opj_setup_encoder(codec.get(), &params, image.get())) return {};
    jp2_detail::Sink sink;
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
        opj_stream_create(1 << 16, OPJ_FALSE), opj_stream_destroy);
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(stream.get(), jp2_detail::Write);
    opj_stream_set_skip_function(stream.get(), jp2_detail::Skip);
    opj_stream_set_seek_function(stream.get(), jp2_detail::Seek);
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
        return {};
    return sink.bytes;
}

// A box: length, four-character type, payload.
inline std::vector<std::uint8_t> Jp2Box(const char (&type)[5],
                                        const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> out;
    out.reserve(8 + payload.size());
    jp2_detail::Put32(out, static_cast<std::uint32_t>(8 + payload.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A JP2 file around `codestream`: signature, file type, a header of an image header (the
// codestream's size, components and precision), an enumerated colour space (16 sRGB,
// 17 greyscale) and the boxes `extra`, then the codestream.
inline std::vector<std::uint8_t> Jp2File(const std::vector<std::uint8_t>& codestream,
                                         std::uint32_t w, std::uint32_t h, int components, int bits,
                                         std::uint32_t enum_cs,
                                         const std::vector<std::uint8_t>& extra = {})
{
    using jp2_detail::Put16;
    using jp2_detail::Put32;
    std::vector<std::uint8_t> ihdr;
    Put32(ihdr, h);
    Put32(ihdr, w);
    Put16(ihdr, static_cast<std::uint32_t>(components));
    ihdr.insert(ihdr.end(), {std::uint8_t(bits - 1), 7, 0, 0});
    std::vector<std::uint8_t> colr = {1, 0, 0};
    Put32(colr, enum_cs);
    std::vector<std::uint8_t> header = Jp2Box("ihdr", ihdr);
    for (const auto& b : {Jp2Box("colr", colr), extra})
        header.insert(header.end(), b.begin(), b.end());

    std::vector<std::uint8_t> out = Jp2Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A});
    for (const auto& b : {Jp2Box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '}),
                          Jp2Box("jp2h", header), Jp2Box("jp2c", codestream)})
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A palette of 8-bit RGB entries and the component mapping that looks codestream component 0
// up in it.
inline std::vector<std::uint8_t> PaletteBoxes(
    const std::vector<std::array<std::uint8_t, 3>>& entries)
{
    std::vector<std::uint8_t> pclr;
    jp2_detail::Put16(pclr, static_cast<std::uint32_t>(entries.size()));
    pclr.insert(pclr.end(), {3, 7, 7, 7});
    for (const auto& e : entries) pclr.insert(pclr.end(), e.begin(), e.end());
    std::vector<std::uint8_t> cmap;
    for (std::uint8_t column = 0; column < 3; ++column) cmap.insert(cmap.end(), {0, 0, 1, column});
    std::vector<std::uint8_t> out = Jp2Box("pclr", pclr);
    const std::vector<std::uint8_t> mapping = Jp2Box("cmap", cmap);
    out.insert(out.end(), mapping.begin(), mapping.end());
    return out;
}

// Channel definitions: channel i is a colour (types[i] 0, associated with colours 1, 2, ... in
// order) or opacity (1) of the whole image.
inline std::vector<std::uint8_t> ChannelDefinitionBox(const std::vector<int>& types)
{
    std::vector<std::uint8_t> cdef;
    jp2_detail::Put16(cdef, static_cast<std::uint32_t>(types.size()));
    std::uint32_t colour = 0;
    for (std::size_t i = 0; i < types.size(); ++i) {
        jp2_detail::Put16(cdef, static_cast<std::uint32_t>(i));
        jp2_detail::Put16(cdef, static_cast<std::uint32_t>(types[i]));
        jp2_detail::Put16(cdef, types[i] == 0 ? ++colour : 0);
    }
    return Jp2Box("cdef", cdef);
}

}  // namespace mvn::test
