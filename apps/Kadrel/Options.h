#pragma once
// The converter's command line: the options in their declared order with their help texts, the
// fixed texts of help and version, and the parsing of the arguments.

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>
#include <string>

#include "VistrelOptions.h"

namespace vistrel {

// The version banner: a line feed, the name and version, the maker's notice, a line feed.
extern const char* const kVersionBanner;
// "Usage: vistrel [<options>] file...\n"
extern const char* const kUsageLine;
// A blank line, "Examples:" and six example command lines.
extern const char* const kExamplesText;

// The 35 options, in the order of the help listing; the bound ones write into `opt` when the
// parsed values are notified.
class CommandLine {
public:
    explicit CommandLine(VistrelOptions& opt);

    // Parses UTF-8 arguments (argv[0] is the program) into Values() and notifies the bound
    // fields. Unknown options, ambiguous abbreviations and values of the wrong type throw
    // (boost::program_options::error, a std::exception).
    void Parse(int argc, const char* const* argv);

    const boost::program_options::variables_map& Values() const { return m_values; }
    bool Has(const char* name) const { return m_values.count(name) != 0; }
    // The option listing as the options library prints it, under the caption "OPTIONS".
    std::string Listing() const;

private:
    boost::program_options::options_description m_options;
    boost::program_options::options_description m_more;  // empty, declared beside the options
    boost::program_options::variables_map m_values;
};

}  // namespace vistrel
