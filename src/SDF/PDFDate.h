#pragma once
// mvn::SDF::PDFDate: a calendar date and time in the fields of a PDF date string
// ("D:YYYYMMDDHHmmSS" with an optional relation to universal time), bound to the string object
// that receives its text.

#include <cstdint>
#include <string>

namespace mvn {
namespace SDF {

class Obj;

class PDFDate {
public:
    // Year 0, January 1, midnight, no relation to universal time, not bound.
    PDFDate() = default;

    // The current time in universal time, relation 'Z' with both offsets 0. Throws
    // std::runtime_error "could not convert calendar time to UTC time" when the clock's value
    // has no calendar form.
    void SetCurrentTime();
    // Binds to `str` when given; then writes the text into the bound string. False, writing
    // nothing, when no string is bound.
    bool Update(Obj* str = nullptr);
    // The text Update writes.
    std::string ToString() const;

    std::uint16_t m_year = 0;
    std::uint8_t m_month = 1;
    std::uint8_t m_day = 1;
    std::uint8_t m_hour = 0;
    std::uint8_t m_minute = 0;
    std::uint8_t m_second = 0;
    // '+', '-', 'Z', or 0 for none.
    char m_ut = 0;
    std::uint8_t m_ut_hour = 0;
    std::uint8_t m_ut_minutes = 0;

private:
    Obj* mp_obj = nullptr;
};

}  // namespace SDF
}  // namespace mvn
