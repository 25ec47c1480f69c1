/*
 * Loads the Function entry of a shading and checks its shape before it can be evaluated. The
 * required and the optional entry points both end in Read(), which accepts an array of
 * single-output functions or one function that gives every component. Eval() does no checks of its
 * own and writes straight into the colour's storage, so the input and output counts verified here
 * are what keep it within bounds.
 */
#include "PDF/Shading/ShadingFunctions.h"

#include <string>

#include "Common/Exception.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Shd {

namespace {

constexpr const char* k_function = "mvn::PDF::Shd::ShadingFunctions::Read";

[[noreturn]] void BadFunction(int shading_type, const char* condition, int line)
{
    const std::string message =
        "Bad Function entry in Type " + std::to_string(shading_type) + " shading";
    throw Common::Exception(message.c_str(), condition, line, __FILE__, k_function);
}

}  // namespace

void ShadingFunctions::ReadRequired(SDF::Obj* shading_obj, int inputs, int components,
                                    int shading_type)
{
    Read(shading_obj->Get("Function").Value(), inputs, components, shading_type);
}

void ShadingFunctions::ReadOptional(SDF::Obj* shading_obj, int components, bool indexed_color,
                                    int shading_type)
{
    // Without the entry nothing is touched, so a fresh object stays empty and IsEmpty() tells the
    // caller that colours come straight from the stream's data.
    SDF::Obj* function_obj = shading_obj->FindObj("Function");
    if (function_obj == nullptr) return;
    // clang-format off
    MVN_ASSERT(!indexed_color, "mvn::PDF::Shd::ShadingFunctions::ReadOptional",
               "Indexed color space is not allowed if evaluation function is present");
    // clang-format on
    Read(function_obj, 1, components, shading_type);
}

void ShadingFunctions::Read(SDF::Obj* function_obj, int inputs, int components, int shading_type)
{
    m_functions.clear();
    // The count stays 0 until every check has passed, so a read that throws leaves GetCount() at
    // 0.
    m_count = 0;
    if (function_obj->IsArray()) {
        // One function per component, each giving that component alone.
        const std::size_t n = function_obj->Size();
        // Three components, for example, need exactly three functions; Eval() takes the number of
        // colorants from the number of functions.
        if (n != static_cast<std::size_t>(components))
            BadFunction(shading_type, "funct_arr->Size() == cs.GetComponentNum()", __LINE__);
        m_functions.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            m_functions.emplace_back(function_obj->GetAt(i));
            const Function& funct = m_functions.back();
            if (funct.IsNull()) BadFunction(shading_type, "funct.IsNotNull()", __LINE__);
            // Eval() hands function i the address of component i, so a second output would land in
            // the next component or past the end.
            if (funct.GetInputCardinality() != inputs || funct.GetOutputCardinality() != 1)
                BadFunction(shading_type,
                            inputs == 1 ? "funct.GetInputCardinality() == 1 && "
                                          "funct.GetOutputCardinality() == 1"
                                        : "funct.GetInputCardinality() == 2 && "
                                          "funct.GetOutputCardinality() == 1",
                            __LINE__);
        }
    } else {
        m_functions.emplace_back(function_obj);
        const Function& funct = m_functions.back();
        if (funct.IsNull()) BadFunction(shading_type, "funct.IsNotNull()", __LINE__);
        // A lone function fills the whole colour in one call, so its outputs must match the
        // component count.
        if (funct.GetInputCardinality() != inputs || funct.GetOutputCardinality() != components)
            BadFunction(shading_type,
                        inputs == 1 ? "funct.GetInputCardinality() == 1 && "
                                      "funct.GetOutputCardinality() == cs.GetComponentNum()"
                                    : "funct.GetInputCardinality() == 2 && "
                                      "funct.GetOutputCardinality() == cs.GetComponentNum()",
                        __LINE__);
    }
    m_count = static_cast<std::int32_t>(m_functions.size());
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
