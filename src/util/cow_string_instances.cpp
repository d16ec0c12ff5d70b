// The members of libstdc++'s old, reference-counted std::string that its
// exception classes call (std::logic_error and the others keep their message
// in one), instantiated here instead of taken from libstdc++: its
// cow-string-inst.o holds every member of that class (and brings
// std::random_device along), some 35 KB, for seven of them. See
// string_instances.cpp for why the linker takes an object whole and what a
// member missing here costs.

// The old string is std::string where the old ABI is chosen.
#define _GLIBCXX_USE_CXX11_ABI 0
// As in string_instances.cpp: without libstdc++'s extern declarations, the
// members these call are instantiated here too.
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0
#include <string>

using std::string;

template string::_Rep* string::_Rep::_S_create(string::size_type, string::size_type, const std::allocator<char>&);
template char* string::_Rep::_M_clone(const std::allocator<char>&, string::size_type);
template void string::_Rep::_M_destroy(const std::allocator<char>&);
template void string::_Rep::_M_dispose(const std::allocator<char>&);
template char* string::_S_construct(string::size_type, char, const std::allocator<char>&);
template string& string::assign(const string&);
template void string::swap(string&);
