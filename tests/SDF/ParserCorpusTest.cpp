#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "SDF/Null.h"
#include "SDF/Parser.h"
#include "SDFTestUtil.h"
#include "Support/Corpus.h"

namespace mvn {
namespace SDF {
namespace {

// References become nulls; that is all the whole-file read below needs of them.
class LooseParser : public Parser {
public:
    explicit LooseParser(Filters::Filter* in) : Parser(in, nullptr) {}
    bool ContainerOperator(const char* keyword) override
    {
        if (keyword[0] != 'R' || keyword[1] != 0 || GetStackSize() < GetContainerBase() + 2)
            return false;
        delete PopObj();
        delete PopObj();
        Push(new Null());
        return true;
    }
};

// Every file of the corpus read from its first byte to its last as one stream of objects and
// keywords (stream data included): nothing crashes, hangs or leaks, and every object read writes
// back as text that reads as one object of the same kind.
TEST(ParserCorpus, WholeFilesAsTokenStreams)
{
    namespace fs = std::filesystem;
    MVN_SKIP_WITHOUT_CORPUS();
    const fs::path root = test::CorpusDir();
    std::size_t files = 0, operators = 0, objects = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".pdf") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        ++files;
        const auto start = std::chrono::steady_clock::now();
        Filters::ExtBufInputFilter input(reinterpret_cast<const std::uint8_t*>(data.data()),
                                         data.size());
        LooseParser parser(&input);
        for (;;) {
            const char* op = "";
            try {
                op = parser.GetNextOperator(true);
            } catch (const Common::Exception&) {
                continue;  // the parse goes on after the bad bytes
            }
            for (std::size_t i = 0; i < parser.GetStackSize(); ++i) {
                Obj* obj = parser.GetStackItem(i);
                const std::string text = test::WriteText(*obj);
                test::Parsed again(text);
                Obj* back = again.Next();
                ASSERT_NE(back, nullptr) << entry.path() << ": " << text.substr(0, 200);
                EXPECT_EQ(back->GetType(), obj->GetType()) << entry.path();
                EXPECT_EQ(back->Size(), obj->Size()) << entry.path();
                ++objects;
            }
            if (!*op) break;
            ++operators;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 20.0) << entry.path();
    }
    EXPECT_GT(files, 0u);
    RecordProperty("operators", static_cast<int>(operators));
    RecordProperty("objects", static_cast<int>(objects));
}

}  // namespace
}  // namespace SDF
}  // namespace mvn
