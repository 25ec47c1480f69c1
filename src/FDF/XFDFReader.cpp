#include "FDF/XFDFReader.h"

#include <cstring>

#include "Common/Exception.h"

namespace mvn::FDF {

namespace {

// The name after its namespace: what follows the last "@".
const char* LocalName(const char* name)
{
    const char* at = std::strrchr(name, '@');
    return at ? at + 1 : name;
}

}  // namespace

void XFDFReader::ReadAll()
{
    m_target_depth = 0;
    MVN_ASSERT(Advance() && std::strcmp(LocalName(mp_element_name), "xfdf") == 0,
               "mvn::FDF::XFDFReader::ReadAll", "Not an XFDF document");
    // Every element below the root passes through the handlers; Advance pauses at each child
    // of the root and ends when the root closes.
    m_target_depth = 1;
    while (Advance()) {
    }
}

void XFDFReader::StartElement(const char* name, const char** attributes)
{
    XML::XMLParser::StartElement(name, attributes);
    m_text.clear();
    if (std::strcmp(LocalName(name), "field") == 0) {
        if (!m_field_path.empty()) m_field_path += '.';
        if (attributes && attributes[0] && attributes[1]) m_field_path += attributes[1];
    }
}

void XFDFReader::EndElement(const char* name)
{
    XML::XMLParser::EndElement(name);
    const char* local = LocalName(name);
    if (std::strcmp(local, "field") == 0) {
        const std::size_t dot = m_field_path.rfind('.');
        m_field_path.erase(dot == std::string::npos ? 0 : dot);
    } else if (std::strcmp(local, "value") == 0) {
        m_value = m_text;
        m_value_ready = 1;
        m_values.emplace_back(m_field_path, m_value);
    }
    m_text.clear();
}

void XFDFReader::CharacterData(const char* text, int length)
{
    XML::XMLParser::CharacterData(text, length);
    if (m_depth > m_target_depth && length > 0)
        m_text.append(text, static_cast<std::size_t>(length));
}

}  // namespace mvn::FDF
