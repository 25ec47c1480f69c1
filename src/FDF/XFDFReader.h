#pragma once
// mvn::FDF::XFDFReader: the XML reader of XFDF form data. Its handlers follow the nesting of
// "field" elements (the name is each element's first attribute) and collect the text of each
// "value" element: when a value ends, the current field path (the names joined with ".") and
// the value's text are recorded, in document order. Element names are compared after their
// namespace (the part after the last "@").

#include <string>
#include <utility>
#include <vector>

#include "Expat/XMLParser.h"

namespace mvn::FDF {

class XFDFReader : public XML::XMLParser {
public:
    using XML::XMLParser::XMLParser;

    // Reads the whole document from its root element; throws "XML Parsing error" for malformed
    // XML and "Not an XFDF document" when the root is not "xfdf".
    void ReadAll();

    // Text of the element being read (cleared at every tag).
    std::string m_text;
    // The last value read, and the path of its field.
    std::string m_value;
    std::string m_field_path;
    // Set when a value element ended.
    std::uint8_t m_value_ready = 0;
    // Every (field path, value) pair read, in document order.
    std::vector<std::pair<std::string, std::string>> m_values;

protected:
    void StartElement(const char* name, const char** attributes) override;
    void EndElement(const char* name) override;
    void CharacterData(const char* text, int length) override;
};

}  // namespace mvn::FDF
