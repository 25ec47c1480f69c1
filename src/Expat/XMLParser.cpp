/*
 * Turns expat's callbacks into a pull interface by suspending the parser inside a handler. Advance
 * first resumes a suspended parse, then feeds chunks from the filter until a handler suspends it
 * or the input ends. The static callbacks forward to the virtual handlers, which keep the depth
 * and tell Advance the outcome through m_finished.
 */
#include "Expat/XMLParser.h"

#include <expat.h>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace XML {

namespace {
constexpr int kChunkSize = 4000;
constexpr XML_Char kNamespaceSeparator = 64;  // '@'
}  // namespace

XMLParser::XMLParser(Filters::FilterReader& reader)
    : mp_input(&reader), m_parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator))
{
    MVN_ASSERT(m_parser, "mvn::XML::XMLParser::XMLParser", "XML parser create");
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &XMLParser::OnStartElement, &XMLParser::OnEndElement);
    XML_SetCharacterDataHandler(m_parser, &XMLParser::OnCharacterData);
}

XMLParser::~XMLParser() { XML_ParserFree(m_parser); }

void XMLParser::OnStartElement(void* user_data, const char* name, const char** attributes)
{
    static_cast<XMLParser*>(user_data)->StartElement(name, attributes);
}

void XMLParser::OnEndElement(void* user_data, const char* name)
{
    static_cast<XMLParser*>(user_data)->EndElement(name);
}

void XMLParser::OnCharacterData(void* user_data, const char* text, int length)
{
    static_cast<XMLParser*>(user_data)->CharacterData(text, length);
}

void XMLParser::StartElement(const char* name, const char** attributes)
{
    XMLParser& self = *this;
    if (self.m_depth == self.m_target_depth) {
        self.m_name = name;
        self.m_attribute_texts.clear();
        for (const char** a = attributes; a && *a; ++a) self.m_attribute_texts.emplace_back(*a);
        self.m_attribute_list.clear();
        // Pointers are collected only once all the strings are stored: growth of m_attribute_texts
        // may move them and leave earlier pointers dangling.
        for (const std::string& text : self.m_attribute_texts)
            self.m_attribute_list.push_back(text.c_str());
        self.m_attribute_list.push_back(nullptr);
        self.mp_element_name = self.m_name.c_str();
        self.mp_attributes = self.m_attribute_list.data();
        self.m_event_depth = self.m_depth;
        XML_StopParser(self.m_parser, XML_TRUE);
    }
    // Counted after the comparison, so the root is matched at depth 0 and its children at 1.
    ++self.m_depth;
}

void XMLParser::EndElement(const char* /*name*/)
{
    XMLParser& self = *this;
    --self.m_depth;
    // With a target of 1, the root's end tag takes the depth from 1 to 0 and ends the level; its
    // children's end tags only return it to 1.
    if (self.m_depth < self.m_target_depth) {
        self.m_finished = true;
        XML_StopParser(self.m_parser, XML_TRUE);
    }
}

void XMLParser::CharacterData(const char* /*text*/, int /*length*/) {}

bool XMLParser::Advance()
{
    m_finished = false;
    XML_ParsingStatus status;
    XML_GetParsingStatus(m_parser, &status);
    if (status.parsing == XML_SUSPENDED) {
        // The rest of the last chunk may hold further elements, so it is parsed before new input
        // is read; expat gives out no buffer while suspended.
        switch (XML_ResumeParser(m_parser)) {
        case XML_STATUS_SUSPENDED: return !m_finished;
        case XML_STATUS_ERROR:
            MVN_ASSERT(false, "mvn::XML::XMLParser::Advance", "XML Parsing error");
            break;
        default: break;
        }
        XML_GetParsingStatus(m_parser, &status);
    }
    // The document ended earlier (the final chunk was parsed, possibly while suspended):
    // nothing more to read.
    if (status.parsing == XML_FINISHED) {
        m_finished = true;
        return false;
    }
    for (;;) {
        void* buffer = XML_GetBuffer(m_parser, kChunkSize);
        MVN_ASSERT(buffer, "mvn::XML::XMLParser::Advance",
                   "could not allocate buffer to hold XML data");
        const std::size_t got = mp_input->Read(static_cast<std::uint8_t*>(buffer), kChunkSize);
        // A read of zero bytes marks the final chunk, which makes expat report an incomplete
        // document as an error.
        const XML_Status result = XML_ParseBuffer(m_parser, static_cast<int>(got), got == 0);
        if (result == XML_STATUS_SUSPENDED) break;
        if (result == XML_STATUS_ERROR)
            MVN_ASSERT(false, "mvn::XML::XMLParser::Advance", "XML Parsing error");
        if (got == 0) {
            m_finished = true;
            break;
        }
    }
    return !m_finished;
}

}  // namespace XML
}  // namespace mvn
