#pragma once
// mvn::SDF::ObjVisitor: one operation per object kind. Every object's Accept calls the
// operation of its kind; the defaults forward to Visit, which does nothing, and VisitIndirect
// loads the entry's target and lets the target accept the visitor.

namespace mvn {
namespace SDF {

class Array;
class Bool;
class Dict;
class Indirect;
class Name;
class Null;
class Number;
class Obj;
class Str;
class Stream;

class ObjVisitor {
public:
    ObjVisitor() = default;
    virtual ~ObjVisitor();

    virtual void Visit(Obj& obj);
    virtual void VisitBool(Bool& obj);
    virtual void VisitNumber(Number& obj);
    virtual void VisitNull(Null& obj);
    virtual void VisitString(Str& obj);
    virtual void VisitName(Name& obj);
    virtual void VisitArray(Array& obj);
    virtual void VisitDict(Dict& obj);
    virtual void VisitStream(Stream& obj);
    virtual void VisitIndirect(Indirect& entry);
};

}  // namespace SDF
}  // namespace mvn
