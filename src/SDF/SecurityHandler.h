#pragma once
// mvn::SDF::SecurityHandler: the interface of every security handler. A handler decides
// whether an operation on an encrypted document is permitted and supplies the transforms of
// strings and the cipher filters of streams with which objects are decrypted while reading
// and encrypted while saving.
//
// A document keeps two handlers: the one it authorised (used when saving) and a clone of it
// (used to decrypt the input).

#include <cstdint>
#include <string>
#include <vector>

namespace mvn {
namespace Filters {
class Filter;
}

namespace SDF {

class Obj;
class SDFDoc;
class StdSecurityHandler;

class SecurityHandler {
public:
    // The permissions a handler is asked about. Any other number is not permitted.
    enum Permission : int {
        e_owner_access = 1,        // the owner password was proven
        e_doc_open = 2,            // a user or owner password is valid
        e_doc_change = 3,          // modify the contents
        e_doc_print = 4,           // print
        e_print_full_quality = 5,  // print at full quality
        e_copy_content = 6,        // copy or extract text and graphics
        e_annotate = 7,            // add or modify annotations, fill forms
        e_form_fill_in = 8,        // fill in existing form fields
        e_accessible_copy = 9,     // extract for accessibility
        e_page_assembly = 10       // assemble the document
    };

    // `key_length_bits` becomes the key length in bytes, (bits + 7) / 8.
    SecurityHandler(int key_length_bits, int crypt_version, const char* filter_name);
    // Copies the filter name, V and key length; the owner flag is set, the modified flag clear.
    SecurityHandler(const SecurityHandler& other);
    SecurityHandler& operator=(const SecurityHandler&) = delete;
    virtual ~SecurityHandler();

    // Called after each refused round of new credentials; nothing here.
    virtual void OnAuthorizationFailed();
    // Tests one permission with the credentials at hand.
    virtual bool TestPermission(Permission p) = 0;
    // Obtains new credentials; true when there is something new to test.
    virtual bool RequestAuthorization(Permission p) = 0;
    // A yes/no question to the caller about a permission.
    virtual bool AskPermission(Permission p) = 0;
    // Brings the document's Encrypt dictionary up to date before a save and returns it.
    virtual Obj* CreateEncryptDict(SDFDoc* doc) = 0;
    // Reads the handler's settings from an existing Encrypt dictionary.
    virtual void Initialize(SDFDoc* doc, Obj* encrypt_dict, StdSecurityHandler* parent) = 0;
    // TestPermission; when refused, up to three rounds of RequestAuthorization and
    // TestPermission, each refused round followed by OnAuthorizationFailed.
    virtual bool GetPermission(Permission p);
    // An input filter delivering the encryption (decryption) of what `input` delivers, with the
    // key of the given object; `input` is taken over, the result belongs to the caller.
    virtual Filters::Filter* CreateEncryptFilter(Filters::Filter* input, std::uint32_t obj_num,
                                                 std::uint16_t gen_num) = 0;
    virtual Filters::Filter* CreateDecryptFilter(Filters::Filter* input, std::uint32_t obj_num,
                                                 std::uint16_t gen_num) = 0;
    // Replace the bytes of a string of the given object by their encrypted (decrypted) form.
    virtual void EncryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                               std::uint16_t gen_num) = 0;
    virtual void DecryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                               std::uint16_t gen_num) = 0;
    // A new handler owned by the caller.
    virtual SecurityHandler* Clone() = 0;
    // In bytes.
    virtual int GetKeyLength();
    virtual int GetCryptVersion();
    virtual const char* GetFilterName();
    virtual bool IsModified();
    virtual void SetModified(bool modified);

protected:
    bool m_modified = false;
    std::string m_filter_name;
    int m_crypt_version;
    int m_key_length;
    bool m_owner = true;
};

}  // namespace SDF
}  // namespace mvn
