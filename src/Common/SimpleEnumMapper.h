#pragma once
// mvn::SimpleEnumMapper: maps the PDF names of an enumeration to its values. A mapper is
// created and filled once (registration runs before main), then only read. An unregistered
// name maps to the highest registered value, which every table keeps for "Unknown".
//
// The registry reports misuse with std::logic_error, not with the toolkit's exception.

namespace mvn {

class SimpleEnumMapperImpl;

// A handle to one mapper; null until Create.
class SimpleEnumMapper {
public:
    SimpleEnumMapper() = default;
    // Destroys the mapper, if any.
    ~SimpleEnumMapper();
    SimpleEnumMapper(const SimpleEnumMapper&) = delete;
    SimpleEnumMapper& operator=(const SimpleEnumMapper&) = delete;

    // Gives the handle a new, empty mapper (the throw flag off); an earlier one is destroyed.
    static void Create(SimpleEnumMapper& handle);
    // Adds value -> name unless the value is registered, and name -> value unless the name
    // is: the first registration wins in each direction. `name` must outlive the mapper.
    static void Register(const char* name, SimpleEnumMapper& handle, int value);
    // Ends registration; when the values are exactly 0..n-1 the names are kept by index.
    // Nothing happens on a null handle.
    static void Finish(SimpleEnumMapper& handle);
    // The value of `name` (exact, case-sensitive); an unknown name gives the highest value,
    // or throws once TurnOnThrowing was called.
    static int GetType(const char* name, const SimpleEnumMapper& handle);
    static void TurnOnThrowing(SimpleEnumMapper& handle);
    // Deletes the mapper and leaves the handle null.
    static void Destroy(SimpleEnumMapper& handle);

    bool IsNull() const { return mp_impl == nullptr; }

private:
    SimpleEnumMapperImpl* mp_impl = nullptr;
};

}  // namespace mvn
