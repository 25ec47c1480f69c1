/*
 * Files problems by code: either Add creates the record on first use, Find never does.
 */
#include "SDF/ErrorLog.h"

#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

void ErrorLog::Add(int code) { m_records[code].seen = true; }

void ErrorLog::Add(int code, Obj* obj)
{
    Record& rec = m_records[code];
    rec.seen = true;
    // Duplicates take no room in the set; at the limit of 10, further numbers are dropped.
    if (obj && rec.objects.size() < m_limit) {
        rec.objects.insert(obj->GetObjNum());
    }
}

const ErrorLog::Record* ErrorLog::Find(int code) const
{
    auto it = m_records.find(code);
    return it == m_records.end() ? nullptr : &it->second;
}

}  // namespace SDF
}  // namespace mvn
