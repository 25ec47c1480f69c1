#include "SDF/StreamEnd.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

#include "Common/Exception.h"
#include "SDF/CharClass.h"

namespace mvn {
namespace SDF {

namespace {

constexpr char kEndStream[] = "endstream";

// A reader that counts the bytes it consumes and remembers the last three of them.
class CountingReader {
public:
    explicit CountingReader(Filters::FilterReader& reader) : m_reader(reader) {}

    int Peek() { return m_reader.Peek(); }
    int Get()
    {
        const int c = m_reader.Get();
        if (c != -1) {
            ++m_count;
            m_history[2] = m_history[1];
            m_history[1] = m_history[0];
            m_history[0] = c;
        }
        return c;
    }
    // Consumes the bytes of `word` from index `from` on while they match; returns the index
    // reached (the length of `word` when all matched).
    int Match(const char* word, int from)
    {
        int i = from;
        for (; word[i]; ++i) {
            if (Peek() != static_cast<unsigned char>(word[i])) {
                break;
            }
            Get();
        }
        return i;
    }
    // One or more bytes of a class (decimal digits, white space).
    template <class Pred>
    bool Run(Pred in_class)
    {
        if (!in_class(Peek())) {
            return false;
        }
        while (in_class(Peek())) {
            Get();
        }
        return true;
    }
    void SkipWhiteAndComments()
    {
        for (;;) {
            const int c = Peek();
            if (IsWhiteSpace(c)) {
                Get();
            } else if (c == '%') {
                int d;
                do {
                    d = Get();
                } while (d != -1 && d != '\n' && d != '\r');
            } else {
                return;
            }
        }
    }

    // Consumes the bytes before the next `byte` (all the rest when it does not come).
    void SkipTo(std::uint8_t byte)
    {
        int last[2] = {m_history[0], m_history[1]};
        const std::size_t n = m_reader.SkipTo(byte, last);
        // (The third byte back is not kept over a skip: it is read only after a Get.)
        m_history[1] = last[1];
        m_history[0] = last[0];
        m_count += static_cast<std::int64_t>(n);
    }

    std::int64_t Count() const { return m_count; }
    // The byte consumed `back` bytes before the last one (0: the last), -1 before the start.
    int Before(int back) const { return m_history[back]; }

private:
    Filters::FilterReader& m_reader;
    std::int64_t m_count = 0;
    int m_history[3] = {-1, -1, -1};
};

enum class AfterEndstream {
    e_end,             // what follows closes the stream
    e_data,            // the "endstream" was part of the data
    e_another_keyword  // a further "endstream" follows, just consumed
};

// Looks at what follows an "endstream" (white space and comments already skipped).
AfterEndstream Classify(CountingReader& in)
{
    const int c = in.Peek();
    if (c == -1) {
        return AfterEndstream::e_end;
    }
    if (c == 'e') {
        const int k = in.Match("endobj", 0);
        if (k == 6) {
            return AfterEndstream::e_end;
        }
        // "end" and then "stream": a further "endstream".
        if (k == 3 && in.Match(kEndStream, 3) == 9) {
            return AfterEndstream::e_another_keyword;
        }
        return AfterEndstream::e_data;
    }
    if (c == 'x') {
        return in.Match("xref", 0) == 4 ? AfterEndstream::e_end : AfterEndstream::e_data;
    }
    if (c == 't') {
        return in.Match("trailer", 0) == 7 ? AfterEndstream::e_end : AfterEndstream::e_data;
    }
    if (c == 's') {
        return in.Match("startxref", 0) == 9 ? AfterEndstream::e_end : AfterEndstream::e_data;
    }
    // The header of the next object: the previous one lacks its "endobj".
    auto digit = [](int d) { return d >= '0' && d <= '9'; };
    auto white = [](int d) { return IsWhiteSpace(d); };
    if (in.Run(digit) && in.Run(white) && in.Run(digit) && in.Run(white) &&
        in.Match("obj", 0) == 3) {
        return AfterEndstream::e_end;
    }
    return AfterEndstream::e_data;
}

}  // namespace

StreamEnd ScanStreamEnd(Filters::FilterReader& reader, const char* function)
{
    CountingReader in(reader);
    for (;;) {
        in.SkipTo('e');
        const int byte = in.Get();
        MVN_ASSERT(byte != EOF, function, "Unexpected end of stream");
        // The candidate's start, and the end of line before it, which is not data.
        std::int64_t start = in.Count() - 1;
        int eol[2] = {in.Before(1), in.Before(2)};  // the last byte before it first
        if (in.Match(kEndStream, 1) != 9) {
            continue;
        }
        for (;;) {
            const std::int64_t keyword_end = in.Count();
            in.SkipWhiteAndComments();
            // The bytes before what follows: the end of line of a further "endstream".
            const int next_eol[2] = {in.Before(0), in.Before(1)};
            const AfterEndstream after = Classify(in);
            if (after == AfterEndstream::e_end) {
                std::int64_t length = start;
                if (eol[0] == '\n') {
                    length -= eol[1] == '\r' ? 2 : 1;
                } else if (eol[0] == '\r') {
                    length -= 1;
                }
                return StreamEnd{length > 0 ? length : 0, keyword_end};
            }
            if (after == AfterEndstream::e_data) {
                break;
            }
            // A further "endstream" right after: it is the candidate now, and what lies
            // between the two keywords is data.
            start = in.Count() - 9;
            eol[0] = next_eol[0];
            eol[1] = next_eol[1];
        }
    }
}

std::optional<std::int64_t> FindNextObjectLine(Filters::FilterReader& reader, std::int64_t limit,
                                               bool endobj_too)
{
    CountingReader in(reader);
    for (;;) {
        if (in.Count() >= limit) {
            return std::nullopt;
        }
        const int byte = in.Get();
        if (byte == -1) {
            return std::nullopt;
        }
        if (byte != '\n' && byte != '\r') {
            continue;
        }
        const std::int64_t line = in.Count();
        if (line >= limit) {
            return std::nullopt;
        }
        const int c = in.Peek();
        const bool candidate =
            (c >= '0' && c <= '9') || c == 't' || c == 'x' || c == 's' || (endobj_too && c == 'e');
        if (candidate && Classify(in) == AfterEndstream::e_end) {
            return line;
        }
    }
}

bool IsPlausibleStreamEnd(Filters::FilterReader& reader, bool after_eol)
{
    // Writers put an end of line (sometimes more white space) before the keyword; it may be
    // counted in the Length or not.
    bool eol = after_eol;
    int c = reader.Peek();
    for (int skipped = 0; IsWhiteSpace(c) && skipped < 64; ++skipped) {
        eol = eol || c == '\n' || c == '\r';
        reader.Get();
        c = reader.Peek();
    }
    // The keyword's letters (a few more than "endstream" has, to see where it ends).
    char word[12];
    std::size_t n = 0;
    while (n < sizeof word && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
        word[n++] = static_cast<char>(c);
        reader.Get();
        c = reader.Peek();
    }
    if (n >= 9 && std::memcmp(word, kEndStream, 9) == 0) {
        return true;
    }
    if (!eol) {
        return false;
    }
    if (n == 6 && std::memcmp(word, "endobj", 6) == 0) {
        return true;  // "endstream" is missing
    }
    if (n < 7 || n > 11) {
        return false;
    }
    // A damaged "endstream": compared letter by letter from its start or from its end.
    int from_start = 0;
    int from_end = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        from_start += i >= n || word[i] != kEndStream[i];
        from_end += i >= n || word[n - 1 - i] != kEndStream[8 - i];
    }
    return from_start <= 2 || from_end <= 2;
}

}  // namespace SDF
}  // namespace mvn
