// mvntool fetch URL OUT [--progressive]: downloads URL through the progressive downloader and
// the HTTP range receiver, and writes the bytes to OUT. By default every chunk is asked for at
// once (five ranges at a time); with --progressive the file is read front to back through the
// downloader as a parser reads it, each read waiting for its chunk only.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "Command.h"
#include "PDF/Download/Downloader.h"
#include "Platform/Http/HttpRangeReceiver.h"

namespace mvntool {
namespace {

using mvn::PDF::Download::Downloader;
using mvn::Platform::Http::HttpRangeReceiver;

// The output file, removed again unless Commit is called.
class Output {
public:
    explicit Output(std::string path) : m_path(std::move(path))
    {
        mp_file = std::fopen(m_path.c_str(), "wb");
        if (!mp_file)
            throw std::runtime_error("cannot write " + m_path + ": " + std::strerror(errno));
    }
    ~Output()
    {
        if (mp_file) {
            std::fclose(mp_file);
            std::remove(m_path.c_str());
        }
    }
    void Write(const std::uint8_t* data, std::size_t n)
    {
        if (std::fwrite(data, 1, n, mp_file) != n)
            throw std::runtime_error("cannot write " + m_path);
    }
    void Commit()
    {
        std::FILE* f = mp_file;
        mp_file = nullptr;
        if (std::fclose(f) != 0) {
            std::remove(m_path.c_str());
            throw std::runtime_error("cannot write " + m_path);
        }
    }

private:
    std::string m_path;
    std::FILE* mp_file = nullptr;
};

int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    const bool progressive = Flag(args, "progressive");
    HttpRangeReceiver receiver(pos[0]);
    const std::uint32_t length = receiver.FetchLength();
    Output out(pos[1]);
    {
        Downloader d(length, &HttpRangeReceiver::Request, &receiver);
        if (progressive) {
            d.Seek(0, mvn::Filters::Filter::e_begin);
            while (const std::size_t n = d.Size()) {
                out.Write(d.Begin(), n);
                d.Consume(n);
            }
        } else {
            d.RequestRange(0, length - 1);
            d.WaitForAll();
            out.Write(d.GetBuffer(), length);
        }
    }
    out.Commit();
    std::printf("%s: %u bytes\n", pos[1].c_str(), length);
    return 0;
}

const Command k_command("fetch", "URL OUT",
                        "Downloads URL (http or https) with byte-range requests through the\n"
                        "progressive downloader and writes it to OUT.\n"
                        "  --progressive  read the file front to back, each read waiting for\n"
                        "                 its chunk only (default: ask for every chunk at once)\n",
                        Run);

}  // namespace
}  // namespace mvntool
