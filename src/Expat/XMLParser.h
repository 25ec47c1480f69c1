#pragma once
// mvn::XML::XMLParser: a pull reader of XML elements over a filter. Each Advance runs expat
// until the next start tag at the target depth and leaves that element's name and attributes
// in the reader. Character data is never reported.
//
// Reading level by level: call Advance while it returns true; to enter the children of the
// reported element, raise m_target_depth by one; when Advance returns false, lower it by one
// and go on at the parent's level. After Advance, m_depth == m_event_depth means the element
// was an empty-element tag (<x/>), m_depth == m_event_depth + 1 that it is still open.
//
// A derived reader sees every start tag, end tag and piece of character data through the
// virtual handlers, at any depth; each override runs the reader's own handler first. The
// reader's own character-data handler does nothing: only derived readers consume text.
//
// Errors of expat (malformed XML, no element, unexpected end) throw "XML Parsing error";
// errors of the input filter propagate. After an exception the reader is not used again.
// A reader belongs to one thread.

#include <cstdint>
#include <string>
#include <vector>

struct XML_ParserStruct;

namespace mvn {
namespace Filters {
class FilterReader;
}

namespace XML {

class XMLParser {
public:
    // Namespaced names read as the namespace URI, '@' and the local name. The reader is not
    // owned and must outlive the parser.
    explicit XMLParser(Filters::FilterReader& reader);
    virtual ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    // True when an element at the target depth was found; false when the document ended or
    // the element enclosing the target depth closed.
    bool Advance();

    // Read by the caller (m_target_depth also set by it). The name and the attributes stay
    // valid until the next Advance.
    Filters::FilterReader* mp_input;
    bool m_finished = false;
    std::int32_t m_depth = 0;               // 0 outside the root; +1 per open element
    std::int32_t m_event_depth = 0;         // depth at which the current element was reported
    std::int32_t m_target_depth = 0;        // depth whose start tags are reported (0: the root)
    const char* mp_element_name = nullptr;  // UTF-8
    const char** mp_attributes = nullptr;   // name, value, ..., null (UTF-8)

protected:
    // Called for every start tag: reports it when it is at the target depth, then counts the
    // level.
    virtual void StartElement(const char* name, const char** attributes);
    // Called for every end tag: uncounts the level and ends Advance when the element enclosing
    // the target depth closed.
    virtual void EndElement(const char* name);
    // Called for every piece of character data (UTF-8, not terminated; one text may come in
    // several pieces).
    virtual void CharacterData(const char* text, int length);

private:
    static void OnStartElement(void* user_data, const char* name, const char** attributes);
    static void OnEndElement(void* user_data, const char* name);
    static void OnCharacterData(void* user_data, const char* text, int length);

    XML_ParserStruct* m_parser;
    // Copies of what expat reported, which it may reuse once the handler returns.
    std::string m_name;
    std::vector<std::string> m_attribute_texts;
    std::vector<const char*> m_attribute_list;
};

}  // namespace XML
}  // namespace mvn
