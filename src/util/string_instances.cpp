// The members of std::string and std::wstring that the product's binaries
// call, instantiated here instead of taken from libstdc++.
//
// libstdc++ declares the two classes extern templates: every member that is
// not inlined is called in its own instantiations, string-inst.o and
// wstring-inst.o, which hold all members of the class, some 33 KB each. The
// linker takes an object whole here, since the object's unwind tables keep
// all of its code (--gc-sections cannot drop what nobody calls), so each of
// them came in for a handful of members. With these definitions, which the
// linker sees first, it takes neither.
//
// The list is what the installer and Kvt.dll call (the link map's cross
// references: ld --cref). A member missing here is not an error: the linker
// then takes libstdc++'s object as before, and the binary is some 30 KB
// larger (scripts/bench.sh --installer-size shows string-inst.o among the
// largest objects). The code is the same template code either way.

// libstdc++ declares its own instantiations of the classes extern, which would
// leave the inline members named below, and the members they call, undefined
// here too.
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0
#include <string>

namespace ferncrest_runtime {

// For a member that an explicit instantiation cannot name, since a member
// template of the same name matches it too: its address, taken here, makes
// the compiler emit it.
template <auto Function>
struct Emitted {
  static constexpr auto address = Function;
};

}  // namespace ferncrest_runtime

using std::string;
using std::wstring;

template wstring::basic_string(const wstring&);
template wstring::basic_string(wstring&&);
template void wstring::_M_dispose();
template wstring::pointer wstring::_M_create(wstring::size_type&, wstring::size_type);
template void wstring::_M_construct(wstring::size_type, wchar_t);
template void wstring::_M_set_length(wstring::size_type);
template void wstring::_M_assign(const wstring&);
template wstring& wstring::_M_append(const wchar_t*, wstring::size_type);
template void wstring::_M_erase(wstring::size_type, wstring::size_type);
template wstring& wstring::_M_replace(wstring::size_type, wstring::size_type, const wchar_t*, wstring::size_type);
template wstring& wstring::_M_replace_aux(wstring::size_type, wstring::size_type, wstring::size_type, wchar_t);
template void wstring::_S_copy(wchar_t*, const wchar_t*, wstring::size_type);
template struct ferncrest_runtime::Emitted<static_cast<void (*)(wchar_t*, const wchar_t*, const wchar_t*)>(
    &wstring::_S_copy_chars)>;
template wstring& wstring::append(const wstring&);
template wstring& wstring::append(const wchar_t*);
template wstring& wstring::append(const wchar_t*, wstring::size_type);
template wstring& wstring::insert(wstring::size_type, const wstring&);
template wstring& wstring::insert(wstring::size_type, const wchar_t*);
template void wstring::push_back(wchar_t);
template void wstring::pop_back();
template void wstring::reserve(wstring::size_type);
template void wstring::resize(wstring::size_type);
template wstring::reference wstring::back();
template wstring::const_reference wstring::back() const;
template wstring::iterator wstring::end();
template wstring::const_iterator wstring::end() const;
template int wstring::compare(const wstring&) const;
template int wstring::compare(const wchar_t*) const;
template int wstring::compare(wstring::size_type, wstring::size_type, const wchar_t*) const;
template int wstring::compare(wstring::size_type, wstring::size_type, const wstring&) const;
template void wstring::swap(wstring&);
template wstring::size_type wstring::find(const wstring&, wstring::size_type) const;
template wstring::size_type wstring::find(const wchar_t*, wstring::size_type) const;
template wstring::size_type wstring::find(wchar_t, wstring::size_type) const;
template wstring::size_type wstring::rfind(wchar_t, wstring::size_type) const;
template wstring::size_type wstring::find_first_of(const wstring&, wstring::size_type) const;
template wstring::size_type wstring::find_first_of(const wchar_t*, wstring::size_type) const;
template wstring::size_type wstring::find_first_not_of(const wstring&, wstring::size_type) const;
template wstring::size_type wstring::find_first_not_of(const wchar_t*, wstring::size_type) const;
template wstring::size_type wstring::find_last_of(const wchar_t*, wstring::size_type) const;
template wstring::size_type wstring::find_last_not_of(const wstring&, wstring::size_type) const;
template wstring wstring::substr(wstring::size_type, wstring::size_type) const;

template string::basic_string(const string&);
template string::basic_string(string&&);
template void string::_M_dispose();
template string::pointer string::_M_create(string::size_type&, string::size_type);
template void string::_M_construct(string::size_type, char);
template void string::_M_assign(const string&);
template string& string::_M_append(const char*, string::size_type);
template void string::_M_erase(string::size_type, string::size_type);
template string& string::_M_replace(string::size_type, string::size_type, const char*, string::size_type);
template void string::_S_copy(char*, const char*, string::size_type);
template struct ferncrest_runtime::Emitted<static_cast<void (*)(char*, const char*, const char*)>(
    &string::_S_copy_chars)>;
template string& string::append(const string&);
template string& string::append(const char*);
template string& string::append(const char*, string::size_type);
template string& string::insert(string::size_type, const string&);
template string& string::insert(string::size_type, const char*);
template string::iterator string::erase(string::const_iterator, string::const_iterator);
template void string::push_back(char);
template void string::pop_back();
template void string::reserve();
template void string::reserve(string::size_type);
template void string::resize(string::size_type);
template void string::resize(string::size_type, char);
template int string::compare(const string&) const;
template int string::compare(const char*) const;
template int string::compare(string::size_type, string::size_type, const char*) const;
template int string::compare(string::size_type, string::size_type, const char*, string::size_type) const;
template string::size_type string::find(const string&, string::size_type) const;
template string::size_type string::find(const char*, string::size_type) const;
template string::size_type string::find(char, string::size_type) const;
template string::size_type string::rfind(char, string::size_type) const;
template string::size_type string::find_first_of(const string&, string::size_type) const;
template string::size_type string::find_first_of(const char*, string::size_type) const;
template string::size_type string::find_first_not_of(const string&, string::size_type) const;
template string::size_type string::find_first_not_of(const char*, string::size_type) const;
template string string::substr(string::size_type, string::size_type) const;
