// The terminate handler of the product's binaries. libstdc++'s default one
// writes the type of the exception to stderr and then calls abort(); this
// one only calls abort(). A window program has no stderr to read, and that
// writer (the C++ name demangler with a printf) is some 50 KB of every binary.
//
// It takes the name of libstdc++'s default handler, which std::terminate
// runs when nothing else is set. Linked as an object file, not from the
// library, so the linker has this definition before it looks into libstdc++
// and never takes libstdc++'s own (vterminate.o) in.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
