#pragma once
// A content reader for the renderer's tests: it reads a script of content operators (numbers,
// names and operators separated by spaces) and builds each element through the element
// builder's operator handlers, as the real reader does. Forms are scripts of their own, entered
// with FormBegin; streams and pages are mapped to their scripts by object.
//
// Operators: q Q cm w J j M d m l c v y h re f F f* S s B B* b b* n W W* g G rg RG k K BT ET,
// "/Name gs" (ExtGState given with AddResource), "/Name Do" (a form given with AddForm), and
// three of the script's own: "hide" makes the next element invisible under optional content,
// "fail" makes Next throw as a broken operator does, "crash" makes it throw another exception.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/ColorValue.h"
#include "Common/Exception.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/GStateImpl.h"
#include "PDF/IElementReader.h"
#include "PDF/Page.h"
#include "SDF/Obj.h"

namespace mvn::test {

class ScriptReader : public PDF::IPDFElementReader {
public:
    explicit ScriptReader(std::string page_script = "") : m_page_script(std::move(page_script)) {}

    // The content of a page (Begin with a page whose dictionary is `page`) or of a stream
    // (BeginStream).
    void SetScript(SDF::Obj* stream_or_page, std::string script)
    {
        m_scripts[stream_or_page] = std::move(script);
    }
    // A form named by Do: its stream (kept alive by the caller) and its content.
    void AddForm(const std::string& name, SDF::Obj* stream, std::string script)
    {
        m_resources[name] = stream;
        m_scripts[stream] = std::move(script);
    }
    // An ExtGState named by gs.
    void AddResource(const std::string& name, SDF::Obj* obj) { m_resources[name] = obj; }

    // Starts reading a script without a page.
    void Start(const std::string& script)
    {
        m_levels.clear();
        PushLevel(script, nullptr);
    }

    PDF::Element* Next() override
    {
        if (m_levels.empty()) return nullptr;
        Level& level = m_levels.back();
        PDF::ElementBuilderImpl& b = *level.builder;
        b.SetOCVisible(true);
        b.NextElement();
        std::vector<double> nums;
        std::vector<std::string> names;
        bool hide = false;
        while (level.pos < level.tokens.size()) {
            const std::string& t = level.tokens[level.pos++];
            char* end = nullptr;
            const double v = std::strtod(t.c_str(), &end);
            if (!t.empty() && end && *end == 0) {
                nums.push_back(v);
                continue;
            }
            if (t[0] == '/') {
                names.push_back(t.substr(1));
                continue;
            }
            if (t == "[" || t == "]") continue;
            if (t == "hide") {
                hide = true;
                continue;
            }
            if (t == "fail") {
                ++fails;
                MVN_ASSERT(false, "mvn::test::ScriptReader::Next", "Broken operator");
            }
            if (t == "crash") throw std::runtime_error("not a toolkit error");
            const bool more = Dispatch(b, t, nums, names);
            nums.clear();
            names.clear();
            if (!more && b.ElementReady()) {
                if (hide) b.SetOCVisible(false);
                ++elements;
                return &b;
            }
        }
        return nullptr;
    }
    PDF::Element* Current() override
    {
        return m_levels.empty() || !m_levels.back().builder->ElementReady()
                   ? nullptr
                   : m_levels.back().builder.get();
    }
    void FormBegin() override
    {
        PDF::ElementBuilderImpl& parent = *m_levels.back().builder;
        SDF::Obj* form = parent.GetXObject();
        MVN_ASSERT(form && m_scripts.count(form), "mvn::test::ScriptReader::FormBegin",
                   "Failed to open a Form XObject");
        const Common::Matrix2D m = parent.GetFormXObj().GetMatrix();
        const PDF::GStateImpl gs(*parent.GetGStateImpl());
        PushLevel(m_scripts[form], &gs);
        m_levels.back().builder->GetGStateImpl()->Concat(m);
        ++form_begins;
    }
    void SoftMaskBegin(bool = false) override {}
    void PatternBegin(const PDF::GState*, bool, bool = false) override {}
    void Type3FontBegin(const PDF::CharData&) override {}
    void GroupFormBegin() override { FormBegin(); }
    bool End() override
    {
        ++ends;
        if (!m_levels.empty()) m_levels.pop_back();
        return m_levels.empty();
    }
    bool IsFormEmpty() override { return false; }
    Common::Matrix2D GetPatternMatrix(const PDF::GState*, bool) override
    {
        return Common::Matrix2D();
    }
    void BeginStream(SDF::Obj* stream, SDF::Obj*, PDF::OCG::Context*, bool) override
    {
        m_levels.clear();
        ++stream_begins;
        auto it = m_scripts.find(stream);
        PushLevel(it == m_scripts.end() ? std::string() : it->second, nullptr);
    }
    void Begin(const PDF::Page& page, PDF::OCG::Context*) override
    {
        m_levels.clear();
        ++page_begins;
        auto it = m_scripts.find(page.GetSDFObj());
        PushLevel(it == m_scripts.end() ? m_page_script : it->second, nullptr);
    }
    PDF::GStateChangeIterator GetChangesIterator() override
    {
        return m_levels.back().builder->GetGStateImpl()->ChangesBegin();
    }
    PDF::GStateChangeIterator GetChangesIteratorEnd() override
    {
        return m_levels.back().builder->GetGStateImpl()->ChangesEnd();
    }
    bool IsChanged(int attribute) override
    {
        return m_levels.back().builder->GetGStateImpl()->IsChanged(attribute);
    }
    void ClearChangeList() override { m_levels.back().builder->GetGStateImpl()->ClearChangeList(); }

    int Depth() const { return static_cast<int>(m_levels.size()); }

    int page_begins = 0;
    int stream_begins = 0;
    int form_begins = 0;
    int ends = 0;
    int elements = 0;
    int fails = 0;

private:
    struct Level {
        std::vector<std::string> tokens;
        std::size_t pos = 0;
        std::unique_ptr<PDF::ElementBuilderImpl> builder;
    };

    void PushLevel(const std::string& script, const PDF::GStateImpl* gs)
    {
        Level level;
        std::string spaced;
        for (char c : script) {
            if (c == '[' || c == ']') {
                spaced += ' ';
                spaced += c;
                spaced += ' ';
            } else {
                spaced += c;
            }
        }
        std::istringstream in(spaced);
        for (std::string t; in >> t;) level.tokens.push_back(t);
        level.builder = std::make_unique<PDF::ElementBuilderImpl>();
        level.builder->Reset(gs);
        m_levels.push_back(std::move(level));
    }

    // Runs one operator; false when an element may be ready.
    bool Dispatch(PDF::ElementBuilderImpl& b, const std::string& op, const std::vector<double>& n,
                  const std::vector<std::string>& names)
    {
        auto at = [&n](std::size_t i) { return i < n.size() ? n[i] : 0.0; };
        if (op == "q") return b.GSave();
        if (op == "Q") return b.GRestore();
        if (op == "cm") return b.Concat(at(0), at(1), at(2), at(3), at(4), at(5));
        if (op == "w") {
            b.GetGStateImpl()->SetLineWidth(at(0));
            return true;
        }
        if (op == "J") {
            b.GetGStateImpl()->SetLineCap(static_cast<int>(at(0)));
            return true;
        }
        if (op == "j") {
            b.GetGStateImpl()->SetLineJoin(static_cast<int>(at(0)));
            return true;
        }
        if (op == "M") {
            b.GetGStateImpl()->SetMiterLimit(at(0));
            return true;
        }
        if (op == "d") {
            std::vector<double> dashes(n.begin(), n.end() - (n.empty() ? 0 : 1));
            b.GetGStateImpl()->SetDashPattern(dashes, n.empty() ? 0 : n.back());
            return true;
        }
        if (op == "m") return b.MoveTo(at(0), at(1));
        if (op == "l") return b.LineTo(at(0), at(1));
        if (op == "c") return b.CurveTo(at(0), at(1), at(2), at(3), at(4), at(5));
        if (op == "v") return b.CurveToV(at(0), at(1), at(2), at(3));
        if (op == "y") return b.CurveToY(at(0), at(1), at(2), at(3));
        if (op == "h") return b.ClosePath();
        if (op == "re") return b.AddRect(at(0), at(1), at(2), at(3));
        if (op == "f" || op == "F") return b.PaintPath(false, false, true, true);
        if (op == "f*") return b.PaintPath(false, false, true, false);
        if (op == "S") return b.PaintPath(false, true, false, true);
        if (op == "s") return b.PaintPath(true, true, false, true);
        if (op == "B") return b.PaintPath(false, true, true, true);
        if (op == "B*") return b.PaintPath(false, true, true, false);
        if (op == "b") return b.PaintPath(true, true, true, true);
        if (op == "b*") return b.PaintPath(true, true, true, false);
        if (op == "n") return b.PaintPath(false, false, false, true);
        if (op == "W") return b.ClipPath(true);
        if (op == "W*") return b.ClipPath(false);
        if (op == "g") return b.SetFillGray(at(0));
        if (op == "G") return b.SetStrokeGray(at(0));
        if (op == "rg") return b.SetFillRGB(at(0), at(1), at(2));
        if (op == "RG") return b.SetStrokeRGB(at(0), at(1), at(2));
        if (op == "k") return b.SetFillCMYK(at(0), at(1), at(2), at(3));
        if (op == "K") return b.SetStrokeCMYK(at(0), at(1), at(2), at(3));
        if (op == "BT") return b.BeginText();
        if (op == "ET") return b.EndText();
        if (op == "gs") return b.ApplyExtGState(m_resources.at(names.at(0)));
        if (op == "Do") return !b.TakeXObject(m_resources.at(names.at(0)));
        ADD_FAILURE() << "unknown script operator " << op;
        return true;
    }

    std::string m_page_script;
    std::map<SDF::Obj*, std::string> m_scripts;
    std::map<std::string, SDF::Obj*> m_resources;
    std::vector<Level> m_levels;
};

}  // namespace mvn::test
