/*
 * Fills date fields from the system clock and formats them as PDF date text for a bound string
 * object.
 */
#include "SDF/PDFDate.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

void PDFDate::SetCurrentTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc) == nullptr) {
        throw std::runtime_error("could not convert calendar time to UTC time");
    }
    // std::tm counts years from 1900 and months from 0: 124 and 2 become 2024 and 3. A failed
    // conversion has thrown before any field changes.
    m_year = static_cast<std::uint16_t>(utc.tm_year + 1900);
    m_month = static_cast<std::uint8_t>(utc.tm_mon + 1);
    m_day = static_cast<std::uint8_t>(utc.tm_mday);
    m_hour = static_cast<std::uint8_t>(utc.tm_hour);
    m_minute = static_cast<std::uint8_t>(utc.tm_min);
    m_second = static_cast<std::uint8_t>(utc.tm_sec);
    m_ut = 'Z';
    m_ut_hour = 0;
    m_ut_minutes = 0;
}

std::string PDFDate::ToString() const
{
    char buf[64];
    // A known relation is followed by its offsets, 'Z' included, as in "Z00'00'"; any other value
    // gives a bare 'Z'.
    if (m_ut == '+' || m_ut == '-' || m_ut == 'Z') {
        std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d'", m_year, m_month,
                      m_day, m_hour, m_minute, m_second, m_ut, m_ut_hour, m_ut_minutes);
    } else {
        std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02dZ", m_year, m_month, m_day,
                      m_hour, m_minute, m_second);
    }
    return buf;
}

bool PDFDate::Update(Obj* str)
{
    // The binding lasts, so later calls without an argument write to the same string.
    if (str) {
        mp_obj = str;
    }
    if (!mp_obj) {
        return false;
    }
    const std::string text = ToString();
    mp_obj->SetString(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return true;
}

}  // namespace SDF
}  // namespace mvn
