// Names what lies at an address of the running process, from the symbol tables and debug
// information of its modules, with elfutils' libdwfl. The library is loaded only when a Symbols
// is made, at the end of the run, so that the program's start pays nothing for it, and stays
// loaded; where it is missing, nothing is named and all else works.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace timeline {

class Symbols {
public:
    Symbols();
    ~Symbols();
    Symbols(const Symbols&) = delete;
    Symbols& operator=(const Symbols&) = delete;

    // Why nothing can be named; empty where names can be looked up.
    const std::string& unavailable() const { return unavailable_; }

    // The symbol that holds `address`, as its symbol table spells it, and the address's offset in
    // it; empty if none.
    std::string symbol(std::uint64_t address, std::uint64_t* offset = nullptr) const;

    // The code at `address`: its function, demangled, where the symbol table has it, and the
    // address's offset in it; its file and line where the debug information has them.
    struct Code {
        std::string function;  // empty where no symbol holds the address
        std::uint64_t offset = 0;
        std::string file;      // without its directory
        unsigned line = 0;     // 0 where there is none
    };
    Code code(std::uint64_t address) const;
    // The same at `offset` in the module file `path`, in the module's own addresses, where the
    // file is the one whose build ID (in hex) is `build_id`: what a recording's sites are where
    // the run that made it did not name them. Empty where the file is not there or another.
    Code code_in_file(const std::string& path, const std::string& build_id,
                      std::uint64_t offset) const;

private:
    void* module_of(std::uint64_t address) const;
    std::string symbol_at(void* module, std::uint64_t address, std::uint64_t* offset) const;
    Code code_at(void* module, std::uint64_t address) const;
    const char* unit_line(void* module, std::uint64_t address, int& number) const;

    struct Library;
    Library* library_ = nullptr;
    void* dwfl_ = nullptr;
    // A session of libdwfl a module file, each at its own addresses; none for a file that is
    // not the one wanted.
    mutable std::map<std::string, void*> files_;
    std::string unavailable_;
};

// The name of a named critical section from the symbol of its lock, as GCC
// (".gomp_critical_user_NAME") and clang (".gomp_critical_user_NAME.var") make it; empty for
// an unnamed one or another symbol.
inline std::string critical_name(const std::string& symbol)
{
    const std::string prefix = ".gomp_critical_user_";
    const std::string suffix = ".var";
    if (symbol.compare(0, prefix.size(), prefix) != 0)
        return "";
    std::string name = symbol.substr(prefix.size());
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    return name;
}

}  // namespace timeline
